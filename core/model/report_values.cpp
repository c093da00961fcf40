#include "core/model/report_values.h"

#include "core/model/host_data.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <QLocale>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kvl {

namespace {

constexpr qint64 kMBPerGB = 1024;
constexpr qint64 kMBPerTB = 1024 * 1024;

// Lang text numbers of the volume lines.
constexpr int kTextTotalSpace = 81;
constexpr int kTextFreeSpace = 82;
constexpr int kTextThreshold = 74;

// A plain decimal of up to 15 digits: such an integer is exact in a double, and so is a
// power of ten up to 10^22, so their one quotient is the correctly rounded value, the
// same from_chars gives, at a fraction of its cost. False for any other text.
bool ShortDecimalToDouble(QStringView text, double &value)
{
    constexpr std::array<double, 16> kPowers = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !text.isEmpty() && text.front() == QLatin1Char('-');
    qint64 mantissa = 0;
    int digits = 0;
    int fraction = -1;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15)
                return false;
            mantissa = mantissa * 10 + (c - u'0');
            if (fraction >= 0)
                ++fraction;
        } else if (c == u'.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    const double magnitude = double(mantissa) / kPowers[size_t(std::max(fraction, 0))];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A plain decimal (an optional leading "-", digits and a point) through from_chars;
// false for anything else, which QString::toDouble must judge. Both round correctly, so
// the two agree on every text this takes.
bool PlainDecimalToDouble(QStringView text, double &value)
{
    if (ShortDecimalToDouble(text, value))
        return true;
    std::array<char, 32> buffer;
    const qsizetype size = text.size();
    if (size == 0 || size > qsizetype(buffer.size()))
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0)))
            return false;
        buffer[size_t(i)] = char(c);
    }
    const char *end = buffer.data() + size;
    const auto [stop, error] = std::from_chars(buffer.data(), end, value);
    return error == std::errc() && stop == end;
}

QStringView CutAtComment(QStringView text)
{
    // A report value is a few characters: a plain walk costs less than a call to the search.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('('))
            return text.first(i);
    }
    return text;
}

// A value in Fahrenheit: its number part holds "F" once upper-cased ("f", and the
// ligatures that upper-case to "F..." as well).
bool IsFahrenheit(QStringView number)
{
    bool ascii = true;
    for (const QChar c : number) {
        if (c == QLatin1Char('F') || c == QLatin1Char('f'))
            return true;
        ascii = ascii && c.unicode() < 0x80;
    }
    return !ascii && number.toString().toUpper().contains(QLatin1Char('F'));
}

// ReportNumberToDouble of NormaliseNumberText(text, "."), the text made on the stack.
double NormalisedDecimal(QStringView text, bool *ok)
{
    QVarLengthArray<char16_t, 64> result;
    NormaliseNumberText(text, QLatin1Char('.'), result);
    return ReportNumberToDouble(QStringView(result.constData(), result.size()), ok);
}

bool IsReportSize(double mb)
{
    return std::isfinite(mb) && std::abs(mb) <= double(kMaxReportSizeMB);
}

// Where the unit ("GB", "TB") first stands in the text, letter case ignored; -1 when
// nowhere. No other character folds to these letters, so plain ASCII comparison finds
// what a case-insensitive search finds.
qsizetype IndexOfUnit(QStringView text, char16_t first, char16_t second)
{
    const auto is = [](QChar c, char16_t upper) { return c.unicode() == upper || c.unicode() == upper + 32; };
    for (qsizetype at = 0; at + 1 < text.size(); ++at) {
        if (is(text[at], first) && is(text[at + 1], second))
            return at;
    }
    return -1;
}

// "1.5 GB" read up to its unit (at `unit`) with "." as the decimal point, times the unit.
QString UnitSizeToMB(QStringView text, qsizetype unit, qint64 factor)
{
    bool ok = false;
    const double mb = ReportNumberToDouble(text.first(unit).trimmed(), &ok) * double(factor);
    if (!ok || !IsReportSize(mb))
        return QString();
    // QString::number of the whole MB, written here: the size fits in 14 digits.
    qint64 whole = qint64(mb);
    std::array<char16_t, 24> digits;
    size_t at = digits.size();
    const bool negative = whole < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(whole) : quint64(whole);
    do {
        digits[--at] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[--at] = u'-';
    return QString(reinterpret_cast<const QChar *>(digits.data() + at), qsizetype(digits.size() - at));
}

bool IsReportTemperature(double celsius)
{
    return celsius >= kMinReportTemperatureC && celsius <= kMaxReportTemperatureC;
}

bool NamesItsDisks(const QString &drive)
{
    const qsizetype open = drive.indexOf(QLatin1Char('('));
    const qsizetype hash = drive.indexOf(QLatin1Char('#'));
    return open >= 0 && hash > open && drive.endsWith(QLatin1Char(')'));
}

} // namespace

double ReportNumberToDouble(QStringView text, bool *ok)
{
    double value = 0;
    if (PlainDecimalToDouble(text, value)) {
        if (ok)
            *ok = true;
        return value;
    }
    return text.toDouble(ok);
}

QString BlankControlChars(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

QString SizeText(qint64 sizeMB)
{
    const QLocale locale;
    if (sizeMB > kMBPerTB)
        return locale.toString(double(sizeMB) / double(kMBPerTB), 'f', 2) + QStringLiteral(" TB");
    if (sizeMB > kMBPerGB)
        return locale.toString(double(sizeMB) / double(kMBPerGB), 'f', 2) + QStringLiteral(" GB");
    return locale.toString(double(sizeMB), 'f', 2) + QStringLiteral(" MB");
}

namespace {

// The rule of SizeTextToMB for a text without a unit, kept for texts of many digits.
QString SizeTextToMBSlowly(QStringView text)
{
    const QString digits = DigitsOnly(text.toString());
    bool ok = false;
    const qint64 mb = digits.toLongLong(&ok);
    return ok && IsReportSize(double(mb)) ? digits : QString();
}

} // namespace

QString SizeTextToMB(QStringView text)
{
    if (const qsizetype unit = IndexOfUnit(text, u'G', u'B'); unit >= 0)
        return UnitSizeToMB(text, unit, kMBPerGB);
    if (const qsizetype unit = IndexOfUnit(text, u'T', u'B'); unit >= 0)
        return UnitSizeToMB(text, unit, kMBPerTB);
    // DigitsOnly and its number made on the stack: every size a report gives is short.
    const QStringView source = text.trimmed();
    std::array<char16_t, 18> digits;
    qsizetype count = 0;
    qint64 mb = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char16_t c = source[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        if (!digit && !(i == 0 && c == u'-'))
            continue;
        if (count == qsizetype(digits.size()))
            return SizeTextToMBSlowly(text);
        digits[size_t(count++)] = c;
        if (digit)
            mb = mb * 10 + (c - u'0');
    }
    const bool negative = count > 0 && digits[0] == u'-';
    if (count == (negative ? 1 : 0))
        return QString();
    return IsReportSize(double(negative ? -mb : mb)) ? QString(reinterpret_cast<const QChar *>(digits.data()), count)
                                                     : QString();
}

bool GetDiskPartitionTotals(const QString &summary, int diskNumber, qint64 &total, bool &noPartitions, bool &isRAID,
                            qint64 &free)
{
    total = 0;
    free = 0;
    isRAID = false;
    bool any = false;
    const QString number = QString::number(diskNumber);
    for (const QString &entry : summary.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString disks = GetField(entry, 1);
        bool belongs = disks == number;
        if (!belongs && disks.contains(QLatin1Char('-')) && disks.split(QLatin1Char('-')).contains(number)) {
            belongs = true;
            isRAID = true;
        }
        if (!belongs)
            continue;
        any = true;
        total += GetField(entry, 3).toLongLong();
        free += GetField(entry, 4).toLongLong();
    }
    noPartitions = !any;
    return any;
}

QList<int> DiskNumbersOfVolume(const QString &drive)
{
    QList<int> numbers;
    const qsizetype hash = drive.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return numbers;
    QString list = drive.mid(hash + 1);
    const qsizetype close = list.indexOf(QLatin1Char(')'));
    if (close >= 0)
        list.truncate(close);
    for (const QString &part : list.split(QLatin1Char('-'))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok)
            numbers.append(n);
    }
    return numbers;
}

QString GetPartitionInfoText(std::span<const TPartitionInfo> volumes, int diskNumber)
{
    const bool everyVolume = std::none_of(volumes.begin(), volumes.end(),
                                          [](const TPartitionInfo &v) { return NamesItsDisks(v.Drive); });
    QStringList lines;
    for (const TPartitionInfo &v : volumes) {
        if (!everyVolume && !DiskNumbersOfVolume(v.Drive).contains(diskNumber))
            continue;
        lines.append(v.Drive + QStringLiteral("  ") + LangText(kTextTotalSpace) + QStringLiteral(": ")
                     + QString::number(v.TotalSpace) + QStringLiteral(" MB, ") + LangText(kTextFreeSpace)
                     + QStringLiteral(": ") + QString::number(v.FreeSpace) + QStringLiteral(" MB (")
                     + LangText(kTextThreshold) + QStringLiteral(": ") + QString::number(v.FreeSpaceLimit)
                     + (v.FreeSpaceLimitMB ? QStringLiteral(" MB)") : QStringLiteral(" %)")));
    }
    return lines.join(QLatin1Char('\r'));
}

QString GetPartitionInfoText(const TDriveRecord &drive)
{
    if (!drive.Host)
        return QString();
    const THostData &host = *drive.Host;
    const int count = std::clamp(host.PartitionCount, 0, MaxPartitions);
    return GetPartitionInfoText(std::span<const TPartitionInfo>(host.Partitions.data(), size_t(count)),
                                drive.DiskNumber);
}

double ReportValueToFloat(QStringView text, bool asDecimal)
{
    const QStringView number = CutAtComment(text);
    bool ok = false;
    double value = 0;
    if (asDecimal) {
        value = NormalisedDecimal(number, &ok);
    } else {
        qint64 digits = 0;
        ok = DigitsOnlyValue(number, digits);
        value = double(digits);
    }
    if (!ok || !std::isfinite(value))
        return -1.0;
    if (IsFahrenheit(number))
        value = (value - 32.0) * 5.0 / 9.0;
    return value;
}

namespace {

// "38.5", "38,5": a point or a comma between two digits. Whole numbers ("41 C", "98 %")
// keep the digit reading they always had.
bool HasDecimalFraction(QStringView number)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (qsizetype i = 1; i + 1 < number.size(); ++i) {
        const QChar c = number[i];
        if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && digit(number[i - 1]) && digit(number[i + 1]))
            return true;
    }
    return false;
}

} // namespace

qint32 ReportValueToInt(QStringView text)
{
    const QStringView number = CutAtComment(text);
    if (HasDecimalFraction(number)) {
        bool ok = false;
        const double value = NormalisedDecimal(number, &ok);
        if (!ok || !std::isfinite(value) || value < 0 || value > double(std::numeric_limits<qint32>::max()))
            return -1;
        // Health 0 is the agent's own word for a predicted failure: a reading above it
        // never rounds down to it.
        return value > 0 ? std::max(qint32(std::nearbyint(value)), qint32(1)) : 0;
    }
    qint64 value = 0;
    return DigitsOnlyValue(number, value) ? ClampToInt32(value) : -1;
}

double ReportTemperatureValueC(QStringView text)
{
    const double value = ReportValueToFloat(text, HasDecimalFraction(CutAtComment(text)));
    return value == -1.0 || !IsReportTemperature(value) ? -1.0 : value;
}

qint32 ReportTemperatureC(QStringView text)
{
    const double value = ReportTemperatureValueC(text);
    return value == -1.0 ? -1 : qint32(std::nearbyint(value));
}

double ReportTemperatureDecimalC(QStringView text)
{
    const double value = ReportValueToFloat(text, true);
    return IsReportTemperature(value) ? value : -1.0;
}

qint64 ParseDuration(const QString &text)
{
    constexpr int kMaxDigits = 10;
    qint64 groups[3] = {0, 0, 0};
    int group = 0;
    int digits = 0;
    bool inGroup = false;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (!inGroup) {
                inGroup = true;
                digits = 0;
            }
            if (digits < kMaxDigits) {
                groups[group] = groups[group] * 10 + (c.unicode() - '0');
                ++digits;
            }
        } else if (inGroup) {
            inGroup = false;
            if (++group == 3)
                break;
        }
    }
    return groups[0] * 1440 + groups[1] * 60 + groups[2];
}

namespace {

// QStringView::toInt of a disk number, plain short digits read without it.
int DiskIndex(QStringView part, bool &ok)
{
    if (part.isEmpty() || part.size() > 3)
        return part.toInt(&ok);
    int n = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return part.toInt(&ok);
        n = n * 10 + (c.unicode() - '0');
    }
    ok = true;
    return n;
}

} // namespace

void ParseDiskIndexSet(QStringView text, std::bitset<MaxDiskNumbers> &disks)
{
    disks.reset();
    QStringView list = text.sliced(text.lastIndexOf(QLatin1Char('#')) + 1);
    if (!list.isEmpty())
        list.chop(1);
    for (const QStringView part : list.tokenize(QLatin1Char('-'))) {
        bool ok = false;
        const int n = DiskIndex(part, ok);
        if (ok && n >= 0 && n < MaxDiskNumbers)
            disks.set(size_t(n));
    }
}

bool IsDriveChangeEventAllowed(const QString &model, int code)
{
    constexpr int kNewDrive = 3;
    constexpr int kRemoveDrive = 4;
    return !((code == kNewDrive || code == kRemoveDrive) && model.toUpper().contains(QLatin1String("MSFT ")));
}

qint64 HexReportValue(QStringView text)
{
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    const QStringView digits = text.trimmed();
    if (digits.isEmpty())
        return -1;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = HexDigitValue(c.unicode());
        if (digit < 0)
            return -1;
        value = value > (kMax >> 4) ? kMax : std::min(kMax, value * 16 + quint64(digit));
    }
    return qint64(value);
}

qint32 ClampToInt32(qint64 value)
{
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace kvl
