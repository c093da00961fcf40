#include "core/model/date_serial.h"

#include <cmath>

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

QDateTime SerialToDateTime(double serial)
{
    const double whole = std::trunc(serial);
    qint64 ms = qint64(std::llround(std::fabs(serial - whole) * kMsPerDay));
    QDate date = kEpoch.addDays(qint64(whole));
    if (ms >= qint64(kMsPerDay)) { // rounded up to the next midnight
        ms = 0;
        date = date.addDays(whole >= 0 ? 1 : -1);
    }
    // Built from wall-clock parts so that a change of daylight-saving time does not shift it.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace kvl
