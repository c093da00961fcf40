#include "core/model/date_serial.h"

#include <cmath>
#include <ctime>

namespace kvl {
namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

double DateTimeToSerial(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const double days = double(kEpoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

std::pair<QDate, QTime> EpochMsToLocal(qint64 msecsSinceEpoch)
{
    // Whole seconds rounded down, so that the milliseconds are never negative.
    const qint64 seconds = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((999 - msecsSinceEpoch) / 1000);
    const qint64 ms = msecsSinceEpoch - seconds * 1000;
    const time_t when = time_t(seconds);
    tm local {};
    if (qint64(when) != seconds || !localtime_r(&when, &local)) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
        return {moment.date(), moment.time()};
    }
    // Counted from the start of the day: a leap second (only zones that count them have
    // one) has no QTime of its own and runs on into the next minute, as the stored files
    // count it.
    QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    qint64 msOfDay = (qint64(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ms;
    if (msOfDay >= qint64(kMsPerDay)) {
        msOfDay -= qint64(kMsPerDay);
        date = date.addDays(1);
    }
    return {date, QTime::fromMSecsSinceStartOfDay(int(msOfDay))};
}

double EpochMsToSerial(qint64 msecsSinceEpoch)
{
    const auto [date, time] = EpochMsToLocal(msecsSinceEpoch);
    const double days = double(kEpoch.daysTo(date));
    const double fraction = time.msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

std::pair<QDate, QTime> SerialToDateAndTime(double serial)
{
    const double whole = std::trunc(serial);
    qint64 ms = qint64(std::llround(std::fabs(serial - whole) * kMsPerDay));
    QDate date = kEpoch.addDays(qint64(whole));
    if (ms >= qint64(kMsPerDay)) { // rounded up to the next midnight
        ms = 0;
        date = date.addDays(whole >= 0 ? 1 : -1);
    }
    return {date, QTime::fromMSecsSinceStartOfDay(int(ms))};
}

QDateTime SerialToDateTime(double serial)
{
    // Built from wall-clock parts so that a change of daylight-saving time does not shift it.
    const auto [date, time] = SerialToDateAndTime(serial);
    return QDateTime(date, time);
}

} // namespace kvl
