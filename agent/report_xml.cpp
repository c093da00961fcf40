/*
 * Builds the agent's XML report from one scan. BuildReport parses each disk's smartctl output and
 * matches it to remembered disk state. When a disk is asleep or unreadable, it falls back to the
 * kept JSON or to the kernel's identity. It then numbers the disk, records add and remove events,
 * and writes the disk into a rootless fragment through WriteDisk. After that it writes the
 * general, threshold, event and partition sections, appends the disk fragment, and adds the errors
 * last. Every element goes through TPiece, which reserves the worst-case byte count of a piece in
 * a TXmlBuffer, writes through a raw pointer, and commits the length it used when it is destroyed.
 */
#include "agent/report_xml.h"

#include "agent/disk_identity.h"
#include "agent/health_estimate.h"
#include "agent/name_forms.h"
#include "agent/report_input.h"
#include "agent/smart_json.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace kvl::agent {
namespace {

// Name of the document's root element; Finish closes it.
constexpr char kRoot[] = "Korvanel";
// Each disk element is this prefix followed by its number, so disk 0 becomes
// "Physical_Disk_Information_Disk_0".
constexpr char kDiskPrefix[] = "Physical_Disk_Information_Disk_";

// Local times of one report, with the zone's offset looked up once: every lookup asks the
// file system for the zone.
struct TLocalTime {
    // Every time is shifted by the offset in force at nowUtc, so a past time on the other side of
    // a daylight-saving change is shown with today's offset. Today is the local date compared
    // against the remembered temperature day.
    explicit TLocalTime(const QDateTime &nowUtc) : Offset(nowUtc.toLocalTime().offsetFromUtc()), Today(Local(nowUtc).date()) {}
    QDateTime Local(const QDateTime &utc) const { return utc.toOffsetFromUtc(Offset); }
    QString Display(const QDateTime &utc) const { return Stamp(utc, "%04d.%02d.%02d %02d:%02d:%02d"); }
    // The local time in a fixed numeric form, formatted directly: QDateTime::toString goes
    // through the locale's machinery for every date of every disk.
    QString Stamp(const QDateTime &utc, const char *format) const
    {
        const QDateTime local = Local(utc);
        const QDate date = local.date();
        const QTime time = local.time();
        char text[48];
        // snprintf returns the length it would have written, or a negative number on failure; the
        // clamp keeps the length passed to fromLatin1 within the buffer. The display format gives
        // 19 characters.
        const int length = std::snprintf(text, sizeof text, format, date.year(), date.month(), date.day(), time.hour(),
                                         time.minute(), time.second());
        return QString::fromLatin1(text, std::clamp(length, 0, int(sizeof text) - 1));
    }
    int Offset;
    QDate Today;
};

// Binary units, labelled so: the server reads "G" and "T" as 1024 and 1024^2 of its
// megabytes of 2^20 bytes, which is what GiB and TiB are. Four significant digits at least,
// so that the amount read back is within 0.05 % of the disk's count.
QString SizeInUnits(quint64 bytes)
{
    // Example: 500107862016 bytes is 476940.02 MiB, which is below 1048576, so it is shown in GiB
    // as 465.76 with two decimals: "465.76 GiB".
    const double mib = double(bytes) / 1048576.0;
    const auto digits = [](double value, const char *unit) {
        // Decimals fall as the value grows, so each form keeps four significant digits: 1.234,
        // 12.34, 123.4, 1234.
        const int decimals = value < 10 ? 3 : value < 100 ? 2 : value < 1000 ? 1 : 0;
        return QString::number(value, 'f', decimals) + QLatin1String(unit);
    };
    if (mib >= 1048576.0)
        return digits(mib / 1048576.0, " TiB");
    if (mib >= 1024.0)
        return digits(mib / 1024.0, " GiB");
    // Below 1024 MiB the amount is shown in whole MiB.
    return QString::number(mib, 'f', 0) + QStringLiteral(" MiB");
}

// "1 day", "2 days".
QString Count(qint64 n, const char *one, const char *many)
{
    // Only exactly 1 takes the singular form, so 0 reads "0 days".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Example: 90061 seconds with minutes gives "1 day, 1 hour, 1 minute"; leftover seconds are
// dropped.
QString Duration(qint64 seconds, bool minutes)
{
    QString text = Count(seconds / 86400, "day", "days") + QStringLiteral(", ") + Count(seconds % 86400 / 3600, "hour", "hours");
    if (minutes)
        text += QStringLiteral(", ") + Count(seconds % 3600 / 60, "minute", "minutes");
    return text;
}

QString MemoryText(quint64 total, quint64 free)
{
    const quint64 totalMb = total / 1048576;
    const quint64 freeMb = free / 1048576;
    // A zero total gives 0 % rather than dividing by zero.
    const int percent = total ? int(std::lround(100.0 * double(free) / double(total))) : 0;
    return QStringLiteral("%1 MB, free: %2 MB (%3 %)").arg(totalMb).arg(freeMb).arg(percent);
}

QString CpuUsageText(const TSystemFacts &facts, const TAgentState &state)
{
    // Busy share of the ticks since the last report, or since boot for the first one.
    std::map<int, int> perCpu;
    for (auto it = facts.CpuTicks.begin(); it != facts.CpuTicks.end(); ++it) {
        bool ok = false;
        // The key past its first three characters must parse as an integer; keys where it does not
        // are left out.
        const int n = QStringView(it.key()).mid(3).toInt(&ok);
        if (!ok)
            continue;
        auto [busy, total] = it.value();
        const auto before = state.CpuTicks.value(it.key(), {0, 0});
        // The previous counts are subtracted only if the total grew and busy did not go back;
        // otherwise the raw counts are used, as for a first report. Example: before {100, 1000},
        // now {150, 1200}: 50 of 200 ticks, 25 %.
        if (before.second < total && before.first <= busy) {
            busy -= before.first;
            total -= before.second;
        }
        perCpu[n] = total ? int(std::lround(100.0 * double(busy) / double(total))) : 0;
    }
    QStringList fields;
    for (const auto &[n, percent] : perCpu)
        fields << QStringLiteral("CPU%1: %2 %").arg(n).arg(percent);
    return fields.join(QStringLiteral(", "));
}

QString CpuText(const TSystemFacts &f)
{
    // The machine name stands in when the model is unknown. The MHz figure is appended only if the
    // text does not already name a speed in Hz.
    QString text = f.CpuModel.isEmpty() ? f.Machine : f.CpuModel;
    if (f.CpuMhz > 0 && !text.contains(QLatin1String("Hz")))
        text += QStringLiteral(" @ %1 MHz").arg(qRound(f.CpuMhz));
    if (f.CpuCount > 1)
        text += QStringLiteral(", %1 logical processors").arg(f.CpuCount);
    return text.trimmed();
}

QString Temperature(int celsius) { return QStringLiteral("%1 C").arg(celsius); }

// When a self-test ran, from the power-on hours then and now: the drive keeps no clock.
QString SelfTestDate(const std::optional<TSelfTestEntry> &entry, const TDiskData &d, const QDateTime &readUtc,
                     const TLocalTime &local)
{
    // "-" when no test is logged or its power-on hour is unknown.
    if (!entry || !entry->LifetimeHours)
        return QStringLiteral("-");
    // Example: read at 1000 power-on hours, test at 990: ten hours before the reading, shown to
    // the hour. If the current hours are unknown or smaller than the test's, the date cannot be
    // derived and the raw hour count is shown.
    if (d.PowerOnHours && *d.PowerOnHours >= *entry->LifetimeHours)
        return local.Stamp(readUtc.addSecs(-3600 * (*d.PowerOnHours - *entry->LifetimeHours)), "%04d.%02d.%02d %02d:00");
    return QStringLiteral("at %1 power-on hours").arg(*entry->LifetimeHours);
}

QString RemainingLifetime(const TDiskData &d)
{
    if (!d.PercentageUsed || !d.PowerOnHours || *d.PowerOnHours <= 0)
        return {};
    const int used = *d.PercentageUsed;
    if (used >= 100)
        return QStringLiteral("rated endurance used up");
    // At least the hours so far per percent of wear; with none shown yet, the wear
    // rate is below one percent for all of them.
    const double days = double(*d.PowerOnHours) / 24.0 * double(100 - used) / double(std::max(used, 1));
    if (days > 1000)
        return QStringLiteral("more than 1000 days");
    if (used == 0)
        return {};
    // Rounds to whole days; anything under half a day reads "less than 1 day".
    return qRound(days) < 1 ? QStringLiteral("less than 1 day") : QStringLiteral("about ") + Count(qRound(days), "day", "days");
}

// What was written for one disk: used to spot a second device path to the same disk and to map
// volumes to disk numbers.
struct TDiskOut {
    int Number = -1;
    TScannedDevice Device;
    TDiskIdentity Identity;
};

// "/dev/nvme0n1" lives on the controller smartctl names "/dev/nvme0".
QString ControllerOf(const QString &device)
{
    // Names outside /dev, and names NvmeControllerOf does not map, come back unchanged.
    if (!device.startsWith(QLatin1String("/dev/")))
        return device;
    const std::optional<QStringView> controller = NvmeControllerOf(QStringView(device).mid(5));
    return controller ? QStringLiteral("/dev/") + controller->toString() : device;
}

// Writes one disk element: a summary, its information, the S.M.A.R.T. rows if any, and the
// self-test details if S.M.A.R.T. is available. A non-empty staleNote means the values are not
// from a fresh reading, and the summary says so.
void WriteDisk(TXmlLines &x, const TLocalTime &local, int number, const TDiskInput &input, const TDiskData &d,
               const QDateTime &readUtc,
               const QString &staleNote, const TDiskMemory &memory)
{
    const THealthEstimate health = EstimateHealth(d);
    const QByteArray element = kDiskPrefix + QByteArray::number(number);
    x.Open(element);
    x.Open("Hard_Disk_Summary");
    x.Text("Hard_Disk_Number", number);
    x.Text("Interface", d.Interface);
    x.Text("Hard_Disk_Model_ID", d.Model);
    x.Text("Firmware_Revision", d.Firmware);
    x.Text("Hard_Disk_Serial_Number", d.Serial);
    // Whole MiB by integer division; a zero capacity leaves the element empty.
    if (d.CapacityBytes)
        x.Text("Total_Size", qint64(d.CapacityBytes / 1048576), "MiB");
    else
        x.Text("Total_Size", QString());
    if (d.PowerOnHours) {
        // Example: 50 hours gives "2 days, 2 hours".
        const qint64 days = *d.PowerOnHours / 24, hours = *d.PowerOnHours % 24;
        x.Text("Power_on_time", days, days == 1 ? "day, " : "days, ", hours, hours == 1 ? "hour" : "hours");
    } else {
        x.Text("Power_on_time", QString());
    }
    x.Text("Estimated_remaining_lifetime", RemainingLifetime(d));
    x.Text("Lifetime_writes", d.LifetimeWritesBytes ? SizeInUnits(*d.LifetimeWritesBytes) : QString());
    // A negative health percent means unknown and leaves the element empty.
    if (health.Percent >= 0)
        x.Text("Health", health.Percent, "%");
    else
        x.Text("Health", QString());
    // Nothing on Linux measures it: empty is unknown, never 0 %.
    x.Text("Performance", QString());
    // A fresh temperature is written as a number with its unit. A stale one has the note appended
    // in parentheses, and a missing one is empty.
    if (d.TemperatureC && staleNote.isEmpty())
        x.Text("Current_Temperature", *d.TemperatureC, "C");
    else
        x.Text("Current_Temperature",
               d.TemperatureC ? Temperature(*d.TemperatureC) + QStringLiteral(" (%1)").arg(staleNote) : QString());
    // The daily figures are written only when samples exist and were taken today by the local
    // date; the average has one decimal.
    const bool today = memory.TemperatureCount > 0 && memory.TemperatureDay == local.Today;
    x.Text("Daily_Average",
           today ? QString::number(double(memory.TemperatureSum) / memory.TemperatureCount, 'f', 1) + QStringLiteral(" C")
                 : QString());
    if (today)
        x.Text("Daily_Maximum", memory.TemperatureMax, "C");
    else
        x.Text("Daily_Maximum", QString());
    QString description = health.Description;
    QString tip = health.Tip;
    // The branches are checked in order: unread standby, kernel-only identity, unread, then stale.
    // Only the first two replace the estimate's tip.
    if (!d.Parsed && d.Standby) {
        description = QStringLiteral("The disk is in standby and was not woken; it has not been read since the agent started.");
        tip = QStringLiteral("Its values appear once it wakes.");
    } else if (d.IdentityFromKernel) {
        // A read failure is a sentence of its own, ending in a full stop.
        description = d.ReadFailure.isEmpty()
                          ? QStringLiteral("S.M.A.R.T. not available: smartctl cannot read this device, so its health is "
                                           "unknown; its model, serial and size are the kernel's.")
                          : QStringLiteral("S.M.A.R.T. not available: ") + d.ReadFailure
                                + QStringLiteral(" Its model, serial and size are the kernel's.");
        tip = QStringLiteral("Check whether smartctl supports the device or its controller (smartctl -d help).");
    } else if (!d.Parsed) {
        description = d.ReadFailure.isEmpty() ? QStringLiteral("The disk could not be read this time; the Errors section says why.")
                                              : QStringLiteral("The disk could not be read: ") + d.ReadFailure;
    } else if (!staleNote.isEmpty()) {
        description = QStringLiteral("The values are from the last reading (%1). ").arg(staleNote) + description;
    }
    x.Text("Description", description);
    x.Text("Tip", tip);
    x.Close("Hard_Disk_Summary");

    x.Open("Disk_Information");
    x.Text("Disk_Family", d.Family);
    x.Text("Form_Factor", d.FormFactor);
    // The device as smartctl's command line names it, with " -d type" when a type was used.
    x.Text("Device", input.Device.Type.isEmpty() ? input.Device.Name
                                                               : input.Device.Name + QStringLiteral(" -d ") + input.Device.Type);
    // Left out when the rate is unknown; a rate of 0 means solid state.
    if (d.RotationRate)
        x.Text("Rotation_Rate", *d.RotationRate == 0 ? QStringLiteral("Solid state")
                                                                     : QStringLiteral("%1 rpm").arg(*d.RotationRate));
    x.Close("Disk_Information");

    if (!d.Rows.empty()) {
        x.Open("S.M.A.R.T.");
        for (const TSmartRow &row : d.Rows) {
            // The raw value goes out in upper-case hex padded to 12 digits, so 0x1F becomes
            // 00000000001F.
            x.Record("Attribute", {{"ID", row.Id},
                                   {"Name", row.Name},
                                   {"Threshold", row.Threshold},
                                   {"Value", row.Value},
                                   {"Worst", row.Worst},
                                   {"Status", row.Status},
                                   TXmlAttribute::Hex("Data", row.Raw, 12)});
        }
        x.Close("S.M.A.R.T.");
    }
    if (d.SmartAvailable) {
        // "Never started" is the log's word: without a log (not read, not kept by the disk)
        // nothing is known.
        auto result = [&d](const std::optional<TSelfTestEntry> &e) {
            // A logged test with no result reads "Unknown". No test with the log read reads "Never
            // started". No log at all gives an empty element.
            return e ? (e->Result.isEmpty() ? QStringLiteral("Unknown") : e->Result)
                     : d.SelfTestLogRead ? QStringLiteral("Never started")
                                         : QString();
        };
        x.Open("S.M.A.R.T._Details");
        x.Text("Self_Test_Execution_Status", d.SelfTestStatus);
        x.Text("Last_Short_Self_test_Result", result(d.LastShort));
        x.Text("Last_Short_Self_test_Date", SelfTestDate(d.LastShort, d, readUtc, local));
        // Both durations are always written as "-".
        x.Text("Last_Short_Self_test_Duration", QStringLiteral("-"));
        x.Text("Last_Extended_Self_test_Result", result(d.LastExtended));
        x.Text("Last_Extended_Self_test_Date", SelfTestDate(d.LastExtended, d, readUtc, local));
        x.Text("Last_Extended_Self_test_Duration", QStringLiteral("-"));
        x.Close("S.M.A.R.T._Details");
    }
    x.Close(element);
}

} // namespace

namespace {

// The printable ASCII characters that markup leaves alone.
constexpr auto kPlainAscii = [] {
    // Control characters, DEL and the five markup characters stay false and take the slow path in
    // Escaped.
    std::array<bool, 128> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[size_t(c)] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return plain;
}();

// The writer reserves the worst case of each piece, writes through a pointer and gives
// back what it did not use: one capacity check per piece rather than one per byte.
class TPiece {
public:
    // Reserve may move the buffer, so only one piece may be open on a buffer at a time. Nothing
    // written through it may exceed `most`, since no write checks capacity. The destructor sets
    // the buffer's used length to wherever writing stopped.
    TPiece(TXmlBuffer &out, qsizetype most) : Out(out), At(out.Reserve(most)) {}
    ~TPiece() { Out.Commit(At); }
    void Put(char c) { *At++ = c; }
    void Put(QByteArrayView bytes)
    {
        std::memcpy(At, bytes.data(), size_t(bytes.size()));
        At += bytes.size();
    }
    void Number(qint64 value)
    {
        char digits[24];
        int n = 0;
        // The magnitude is taken in unsigned arithmetic so the smallest qint64 does not overflow.
        // Digits are collected lowest first and written reversed: -42 collects "24" and writes
        // "-42".
        quint64 v = value < 0 ? 0 - quint64(value) : quint64(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            *At++ = '-';
        while (n)
            *At++ = digits[--n];
    }
    // Zeros pad up to width; a value with more digits than width is written in full.
    void Hex(quint64 value, int width)
    {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while (value);
        for (int pad = width - n; pad > 0; --pad)
            *At++ = '0';
        while (n)
            *At++ = digits[--n];
    }
    // Called only for code points of 0x80 and above, which need two to four bytes. Example: U+00E9
    // gives C3 A9.
    void Utf8(char32_t u)
    {
        if (u < 0x800) {
            *At++ = char(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            *At++ = char(0xE0 | (u >> 12));
            *At++ = char(0x80 | ((u >> 6) & 0x3F));
        } else {
            *At++ = char(0xF0 | (u >> 18));
            *At++ = char(0x80 | ((u >> 12) & 0x3F));
            *At++ = char(0x80 | ((u >> 6) & 0x3F));
        }
        *At++ = char(0x80 | (u & 0x3F));
    }
    // At most 6 bytes per UTF-16 unit ("&quot;"); MaxReportTextChars units at most.
    static qsizetype MostEscaped(QStringView text) { return 6 * std::min(text.size(), MaxReportTextChars); }
    void Escaped(QStringView text)
    {
        // Text beyond MaxReportTextChars UTF-16 units is cut. A surrogate pair whose high half is
        // the last unit kept is still written whole, within the six-byte budget.
        const qsizetype end = std::min(text.size(), MaxReportTextChars);
        const char16_t *u = text.utf16();
        for (qsizetype i = 0; i < end; ++i) {
            const char16_t c = u[i];
            // Nearly every character of a report stands for itself: one look-up for those.
            if (c < 0x80 && kPlainAscii[c]) {
                *At++ = char(c);
            } else if (c < 0x80) {
                switch (c) {
                case '&': Put("&amp;"); break;
                case '<': Put("&lt;"); break;
                case '>': Put("&gt;"); break;
                case '"': Put("&quot;"); break;
                case '\'': Put("&apos;"); break;
                // Tab, line breaks, other control characters and DEL become blanks, because XML
                // 1.0 cannot carry most of them.
                default: Put(c < 0x20 || c == 0x7F ? ' ' : char(c)); break;
                }
            } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(u[i + 1])) {
                Utf8(QChar::surrogateToUcs4(c, u[i + 1]));
                ++i;
            } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
                Utf8(0xFFFD);
            } else {
                Utf8(c);
            }
        }
    }

private:
    TXmlBuffer &Out;
    char *At;
};

// Room for a sign and the 20 decimal digits of the largest 64-bit value.
constexpr qsizetype kNumberBytes = 24;

} // namespace

// Raw bytes, copied with no escaping.
void TXmlBuffer::Add(QByteArrayView bytes)
{
    TPiece p(*this, bytes.size());
    p.Put(bytes);
}

QString EscapeXmlText(const QString &text)
{
    TXmlBuffer out;
    {
        TPiece piece(out, TPiece::MostEscaped(text));
        piece.Escaped(text);
    }
    return QString::fromUtf8(out.View());
}

// With a root, the XML declaration and the root's opening tag come first. An empty root makes a
// fragment, which Finish leaves unclosed. Every line ends in CRLF.
TXmlLines::TXmlLines(const char *root, qsizetype reserve) : Root(root), Out(reserve)
{
    if (!Root.isEmpty())
        Out.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + Root + ">\r\n");
}

void TXmlLines::Open(QByteArrayView name)
{
    // Four bytes on top of the name: '<' plus ">\r\n".
    TPiece p(Out, name.size() + 4);
    p.Put('<');
    p.Put(name);
    p.Put(">\r\n");
}

void TXmlLines::Close(QByteArrayView name)
{
    TPiece p(Out, name.size() + 5);
    p.Put("</");
    p.Put(name);
    p.Put(">\r\n");
}

// An element with its value between the tags; value writes at most `most` bytes.
template <typename TValue>
void WriteElement(TXmlBuffer &out, QByteArrayView name, qsizetype most, TValue value)
{
    // The seven bytes are '<', '>', "</" and ">\r\n" around the two copies of the name.
    TPiece p(out, 2 * name.size() + 7 + most);
    p.Put('<');
    p.Put(name);
    p.Put('>');
    value(p);
    p.Put("</");
    p.Put(name);
    p.Put(">\r\n");
}

void TXmlLines::Text(QByteArrayView name, QStringView value)
{
    // Leading and trailing white space is dropped, so a value of blanks gives an empty element.
    value = value.trimmed();
    WriteElement(Out, name, TPiece::MostEscaped(value), [value](TPiece &p) { p.Escaped(value); });
}

void TXmlLines::Text(QByteArrayView name, qint64 value)
{
    WriteElement(Out, name, kNumberBytes, [value](TPiece &p) { p.Number(value); });
}

void TXmlLines::Text(QByteArrayView name, qint64 first, QByteArrayView firstUnit, qint64 second, QByteArrayView secondUnit)
{
    // Two more bytes for the blanks before the units.
    WriteElement(Out, name, 2 * kNumberBytes + firstUnit.size() + secondUnit.size() + 2,
                 [=](TPiece &p) {
                     p.Number(first);
                     p.Put(' ');
                     p.Put(firstUnit);
                     p.Number(second);
                     p.Put(' ');
                     p.Put(secondUnit);
                 });
}

void TXmlLines::Text(QByteArrayView name, qint64 value, QByteArrayView unit)
{
    WriteElement(Out, name, kNumberBytes + 1 + unit.size(), [value, unit](TPiece &p) {
        p.Number(value);
        p.Put(' ');
        p.Put(unit);
    });
}

void TXmlLines::Record(QByteArrayView name, std::initializer_list<TXmlAttribute> attributes)
{
    qsizetype most = name.size() + 4;
    for (const TXmlAttribute &a : attributes)
        most += a.Key.size() + 4
                + (a.IsText ? TPiece::MostEscaped(a.Text) : std::max<qsizetype>(a.HexDigits, kNumberBytes));
    TPiece p(Out, most);
    p.Put('<');
    p.Put(name);
    for (const TXmlAttribute &a : attributes) {
        p.Put(' ');
        p.Put(a.Key);
        p.Put("=\"");
        if (a.IsText)
            p.Escaped(a.Text);
        else if (a.HexDigits > 0)
            p.Hex(a.Number, a.HexDigits);
        else
            p.Number(qint64(a.Number));
        p.Put('"');
    }
    p.Put("/>\r\n");
}

QByteArray TXmlLines::Finish()
{
    // Take leaves the buffer empty and its used length at zero.
    if (!Root.isEmpty())
        Out.Add("</" + Root + ">\r\n");
    return Out.Take();
}

// Builds one full report and updates state as it goes: disk memories, drive events, CPU ticks and
// Initialised. Every time in the report derives from nowUtc.
QByteArray BuildReport(const TReportInput &in, TAgentState &state, const QDateTime &nowUtc)
{
    const TLocalTime local(nowUtc);
    const QDate today = local.Today;
    const TSystemFacts &sys = in.System;
    // Gathers the input's and the system's errors; per-disk read errors, duplicate disks and
    // overflowing numbers are added below.
    QStringList errors = in.Errors;
    errors += sys.Errors;

    // Disks first: the volumes name their numbers, and the drive events come from them.
    TXmlLines disks("", 8 * 1024 * qsizetype(in.Disks.size() + 1));
    std::vector<TDiskOut> written;
    QSet<QString> keysThisTime;
    for (const TDiskInput &input : in.Disks) {
        TDiskData d = ParseSmartctlDisk(input);
        const QString deviceKey = input.Device.Key();
        // The kept readings were reported with their errors when they were read.
        if (!in.KeptReadings)
            errors += d.Errors;
        QString staleNote;
        QDateTime readUtc = nowUtc;
        TDiskMemory *earlier = nullptr;
        bool kernelNamed = false;
        quint64 wwn = 0;
        // After a restart every disk shows its kept reading and carries a note with that reading's
        // time.
        if (in.KeptReadings) {
            // Just started: the reading kept from before, marked with its time.
            earlier = state.MemoryByDevice(deviceKey);
            if (earlier && earlier->LastReadUtc.isValid())
                readUtc = earlier->LastReadUtc;
            staleNote = QStringLiteral("the agent restarted; reading of %1").arg(local.Display(readUtc));
            wwn = earlier ? earlier->Wwn : 0;
            // A disk not read this time keeps its remembered name and is treated as asleep.
            if (!d.Parsed && earlier) {
                // Never read awake: named as it was.
                d.Model = earlier->Model;
                d.Serial = earlier->Serial;
                d.CapacityBytes = earlier->CapacityBytes;
                d.Standby = true;
            }
        } else if (d.Parsed) {
            wwn = WwnOfSmartctlOutput(input.Run.StdOut);
            earlier = RememberedDisk(state, {d.Serial, d.Model, d.CapacityBytes, wwn}, deviceKey, keysThisTime);
        } else {
            // Asleep, or unreadable this time. The kernel names the disk on this device
            // without waking it: the name it last had may be another disk's by now.
            const QString why = d.Standby ? QStringLiteral("disk in standby, not woken") : QStringLiteral("not readable now");
            const auto kernel = sys.BlockDevices.constFind(input.Device.Name);
            // The kernel knows the disk only if it gave a serial; a kernel entry without one may
            // still name it further down.
            const bool kernelKnows = kernel != sys.BlockDevices.cend() && !kernel->Serial.isEmpty();
            if (kernelKnows) {
                earlier = RememberedDisk(state, {kernel->Serial, QString(), kernel->SizeBytes, kernel->Wwn}, deviceKey, keysThisTime);
                wwn = kernel->Wwn;
            } else {
                earlier = state.MemoryByDevice(deviceKey);
                // A device memory already claimed by another disk in this report is not reused.
                if (earlier && keysThisTime.contains(earlier->Key))
                    earlier = nullptr;
            }
            if (earlier && !earlier->LastJson.isEmpty()) {
                readUtc = earlier->LastReadUtc.isValid() ? earlier->LastReadUtc : nowUtc;
                // The kept JSON is parsed again as if smartctl had just printed it; its errors are
                // cleared because they were reported when it was read.
                d = ParseSmartctlDisk({input.Device, TSmartctlRun{input.Run.Args, earlier->LastJson, 0, false, {}}});
                d.Errors.clear();
                staleNote = QStringLiteral("%1, read %2").arg(why, local.Display(readUtc));
            } else if (earlier) {
                d.Model = earlier->Model;
                d.Serial = earlier->Serial;
                d.CapacityBytes = earlier->CapacityBytes;
                kernelNamed = earlier->KernelNamed;
            } else if (kernel != sys.BlockDevices.cend()) {
                // The kernel-identity description is used only for a disk that is not asleep.
                d.IdentityFromKernel = !d.Standby;
                kernelNamed = true;
                d.Model = kernel->Model;
                d.Serial = kernel->Serial;
                d.CapacityBytes = kernel->SizeBytes;
            }
            if (staleNote.isEmpty() && d.Standby)
                staleNote = why + QStringLiteral("; no earlier reading");
            // Without a name the server would take the section for a host without disks.
            if (d.Model.isEmpty())
                d.Model = QStringLiteral("Unknown disk on ") + input.Device.Name;
            // In this branch the note is never empty, so nothing read here is stored as a fresh
            // reading further down.
            if (staleNote.isEmpty())
                staleNote = why;
        }
        // A disk asleep since the agent's first run, kept by its device as no kernel named
        // it; awake, it keeps the number it had.
        if (!d.Serial.isEmpty() && !earlier && !in.KeptReadings) {
            TDiskMemory *byDevice = state.MemoryByDevice(deviceKey);
            if (byDevice && byDevice->Key.startsWith(QLatin1String("device:")) && byDevice->LastJson.isEmpty()
                && !keysThisTime.contains(byDevice->Key)) {
                byDevice->Key = NewDiskKey(state, d.Serial, deviceKey);
                earlier = byDevice;
            }
        }
        const TDiskIdentity identity{d.Serial, d.Model, d.CapacityBytes, wwn};
        // A second device path to a disk already written is reported once, as an error, and
        // skipped.
        const auto twin = std::find_if(written.begin(), written.end(), [&](const TDiskOut &w) {
            return SameDisk(w.Device, w.Identity, input.Device, identity);
        });
        if (twin != written.end()) {
            errors << QStringLiteral("%1: the same disk (serial %2) as %3, reported once")
                          .arg(input.Device.Name, d.Serial, twin->Device.Name);
            continue;
        }
        // Key order: the matched memory's key, then a new key from the serial, and only without a
        // serial a key from the device.
        const QString key = earlier              ? earlier->Key
                            : !d.Serial.isEmpty() ? NewDiskKey(state, d.Serial, deviceKey)
                                                  : QStringLiteral("device:") + deviceKey;
        const int number = state.NumberFor(key, d.Model, nowUtc);
        // A negative number means no number is left for this disk.
        if (number < 0) {
            errors << QStringLiteral("%1: more than %2 disks, not reported").arg(input.Device.Name).arg(TAgentState::MaxDiskNumber + 1);
            continue;
        }
        keysThisTime.insert(key);
        TDiskMemory &memory = *state.Memory(key);
        // An added event is recorded only after a first report, and only for a disk that was
        // absent before.
        if (state.Initialised && !memory.Present && !in.KeptReadings)
            state.AddEvent(nowUtc, true, DriveEventText(number, d.Model, d.Serial, input.Device.Name));
        memory.Present = true;
        memory.LastSeenUtc = nowUtc;
        memory.LastDevice = deviceKey;
        if (!d.Serial.isEmpty())
            memory.Serial = d.Serial;
        if (d.CapacityBytes)
            memory.CapacityBytes = d.CapacityBytes;
        if (wwn)
            memory.Wwn = wwn;
        // Only a fresh reading replaces the kept JSON, its time and the temperature samples.
        if (d.Parsed && staleNote.isEmpty()) {
            memory.KernelNamed = false;
            // The bytes as smartctl wrote them: parsing them again here would double the
            // cost of a report.
            memory.LastJson = input.Run.StdOut;
            memory.LastReadUtc = nowUtc;
            if (d.TemperatureC)
                TAgentState::AddTemperature(memory, *d.TemperatureC, today);
        } else if (kernelNamed && memory.LastJson.isEmpty()) {
            memory.KernelNamed = true;
        }
        if (d.Interface.isEmpty())
            d.Interface = d.IdentityFromKernel ? KernelInterface(input.Device.Name, d.Model) : input.Device.Protocol;
        WriteDisk(disks, local, number, input, d, readUtc, staleNote, memory);
        written.push_back({number, input.Device, identity});
    }
    // Disks present before but not seen in this scan are marked absent with a removed event; after
    // a restart nothing is removed.
    for (TDiskMemory &m : state.Disks()) {
        if (m.Present && !keysThisTime.contains(m.Key) && !in.KeptReadings) {
            m.Present = false;
            state.AddEvent(nowUtc, false, DriveEventText(m.Number, m.Model, m.Serial, m.LastDevice.section(QLatin1Char('|'), 0, 0)));
        }
    }
    state.Prune(nowUtc);

    // Room for the disks already written, so that they land without the report growing.
    TXmlLines x(kRoot, disks.Size() + 16 * 1024);
    x.Open("General_Information");
    x.Open("Computer_Information");
    x.Text("Computer_Name", sys.HostName);
    // The first address, or an empty element when there is none.
    x.Text("IP_Address", sys.IpAddresses.value(0));
    // A negative uptime means unknown, and both uptime elements are left out.
    if (sys.UptimeSeconds >= 0) {
        x.Text("System_Uptime", Duration(sys.UptimeSeconds, true));
        x.Text("System_Up_Since", local.Display(nowUtc.addSecs(-sys.UptimeSeconds)));
    }
    x.Text("CPU_Usage", CpuUsageText(sys, state));
    // Virtual memory counts RAM and swap together.
    x.Text("Virtual_Memory",
           MemoryText(sys.MemTotalBytes + sys.SwapTotalBytes, sys.MemAvailableBytes + sys.SwapFreeBytes));
    x.Close("Computer_Information");
    x.Open("System_Information");
    QString os = sys.OsName;
    if (!sys.KernelRelease.isEmpty())
        os += QStringLiteral(", kernel ") + sys.KernelRelease;
    if (!sys.Machine.isEmpty())
        os += QStringLiteral(" (%1)").arg(sys.Machine);
    x.Text("Windows_Version", os);
    x.Text("Physical_Memory_Size", MemoryText(sys.MemTotalBytes, sys.MemAvailableBytes));
    x.Text("CPU_Type_Speed", CpuText(sys));
    x.Close("System_Information");
    x.Open("Application_Information");
    x.Text("Installed_version", in.AgentVersion);
    x.Text("Current_Date_And_Time", local.Display(nowUtc));
    x.Close("Application_Information");
    x.Close("General_Information");
    // Saved only after CpuUsageText has read the previous counts, so the next report measures from
    // this one.
    state.CpuTicks = sys.CpuTicks;

    x.Open("Additional_Info");
    x.Text("Update_Interval", in.UpdateIntervalSeconds);
    x.Close("Additional_Info");

    // The section appears only when a limit is set, and holds only the limits that are set.
    if (in.HealthWarning || in.HealthCritical || in.TempWarning || in.TempCritical) {
        x.Open("ClientThresholds");
        const std::pair<const char *, std::optional<int>> limits[] = {{"YellowTempC", in.TempWarning},
                                                                       {"RedTempC", in.TempCritical},
                                                                       {"YellowHealth", in.HealthWarning},
                                                                       {"RedHealth", in.HealthCritical}};
        for (const auto &[name, value] : limits)
            if (value)
                x.Text(name, *value);
        x.Close("ClientThresholds");
    }

    if (!state.Events().isEmpty()) {
        x.Open("DriveEvents");
        int id = 0;
        for (const TDriveEventRecord &e : state.Events())
            x.Text("ID" + QByteArray::number(id++), local.Stamp(e.WhenUtc, "%04d%02d%02d%02d%02d%02d")
                                                        + (e.Added ? QStringLiteral(" + ") : QStringLiteral(" - ")) + e.Text);
        x.Close("DriveEvents");
    }

    x.Open("Partition_Information");
    for (const TMountFacts &m : sys.Mounts) {
        std::vector<int> numbers;
        // A volume's device matches a disk by name or by its NVMe controller's name; the numbers
        // are then sorted and deduplicated.
        for (const QString &device : m.PhysicalDevices)
            for (const TDiskOut &w : written)
                if (w.Device.Name == device || w.Device.Name == ControllerOf(device))
                    numbers.push_back(w.Number);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        QStringList parts;
        for (int n : numbers)
            parts << QString::number(n);
        // The server reads the volume's name up to the first ":".
        QString name = m.MountPoint;
        name.replace(QLatin1Char(':'), QLatin1Char('_'));
        // Example: mount point "/" on disks 0 and 1 gives "/: (#0-1)"; colons inside the mount
        // point become underscores first.
        const QString drive = name + QStringLiteral(": (#") + parts.join(QLatin1Char('-')) + QLatin1Char(')');
        x.Record("Partition", {{"Drive", drive},
                               {"Total_Space", qint64(m.TotalBytes / 1048576)},
                               {"Free_Space", qint64(m.FreeBytes / 1048576)}});
    }
    x.Close("Partition_Information");

    // The disk sections follow the partitions, written from the fragment built at the start.
    x.Append(disks);
    if (!errors.isEmpty()) {
        x.Open("Errors");
        for (qsizetype i = 0; i < errors.size(); ++i)
            x.Text("Error_" + QByteArray::number(i + 1), errors[i]);
        x.Close("Errors");
    }
    const QByteArray out = x.Finish();
    // Set only after the report is built, so the disks of the first report raise no added events.
    state.Initialised = true;
    return out;
}

} // namespace kvl::agent
