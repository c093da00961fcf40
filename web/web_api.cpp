/*
 * Builds the web API's JSON answers from one fleet snapshot: the fleet summary, the host list, one
 * host, a filtered, sorted and paged drive list, one drive, and events. Each Api function reads
 * the snapshot it is given. The host and drive pages also read the host's report file and stored
 * statistics from disk on every request. Query values pass through ReadChoice and ReadNumber
 * before use, and a bad one answers 400 with a message naming what is allowed. SelectDrives orders
 * positions through ApiOrder, which uses the snapshot's cached SortedPositions, then applies the
 * online choice and the display filter. Both the summary and the drive list use it. Missing values
 * go out as JSON null, and times go out as ISO text carrying their UTC offset.
 */
#include "web/web_api.h"

#include "core/alerts/event_log_lines.h"
#include "core/model/date_serial.h"
#include "core/model/drive_filter.h"
#include "core/model/event_log_file.h"
#include "core/model/fleet_summary.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_document.h"
#include "core/model/report_values.h"
#include "core/model/statistics_data.h"
#include "core/model/xml_report_view.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// The largest page of drives one request may ask for. A larger limit is refused with 400 rather
// than cut down.
constexpr int kMaxLimit = 1000;
// Bounds both the events a host page lists and the limit parameter of the events route.
constexpr int kMaxEvents = 5000;
// Passed as the report viewer's MaxBytes when the host page reads the report text.
constexpr qint64 kMaxReportTextBytes = 4 * 1024 * 1024;
// Longer than any machine runs: a text that reads as more is no uptime.
constexpr qint64 kMaxUptimeSeconds = 100LL * 366 * 86400;

// A value below `below` becomes null. The default of 0 turns negative "unknown" values into null.
// With `below` 1, zero is null as well: Port 0 gives null, Port 80 gives 80. The value goes out as
// a double, as every JSON number does.
QJsonValue NumberOrNull(qint64 value, qint64 below = 0)
{
    return value < below ? QJsonValue(QJsonValue::Null) : QJsonValue(double(value));
}

// Text that is empty or only whitespace becomes null. Other text goes out trimmed, so " ST4000 "
// gives "ST4000".
QJsonValue TextOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

// The time is re-expressed at its own current offset, so the ISO text always ends with that offset
// (such as +02:00) rather than being left to the time's spec.
QString IsoText(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// What the details viewer shows of a value: without the agent's markers, so that the top
// of the host page reads as the first section of the viewer's text.
QJsonValue ViewerValue(const QString &text)
{
    // The markers are stripped first, so a value holding only markers and spaces becomes null.
    return TextOrNull(StripValueMarkers(text));
}

// What a host's drive records tell of it: how many real drives it has (a host without disk
// data has one dummy drive, which is no disk) and the time of the report they came from.
struct THostDrives {
    // Drives of the host that are not the dummy drive.
    int Count = 0;
    // The largest LastUpdate day serial among the host's drives. It is 0 when there are none or
    // none is positive.
    double ReportTime = 0;
};

// Starting the maximum at 0 keeps negative LastUpdate markers, such as the -2.0 that DriveJson
// reads as never seen, from counting as a report time.
THostDrives HostDrivesOf(const TFleetSnapshot &snapshot, const THostData *host)
{
    THostDrives drives;
    for (const TDriveRecord *d : snapshot.Model.DriveList.DrivesOfHost(host)) {
        drives.Count += d->IsDummy() ? 0 : 1;
        drives.ReportTime = std::max(drives.ReportTime, d->LastUpdate);
    }
    return drives;
}

// When the host's last report arrived, by the server's clock: the last contact, or for a
// report stored before this start the time the loader dated it by (its file's), which its
// drives carry. `reportTime` is that day serial, 0 when unknown.
QDateTime ReportReceivedAt(const THostData &h, double reportTime)
{
    // The host's last contact wins when it is positive. Only otherwise is the drives' report time
    // used.
    const double serial = h.LastContact > 0 ? h.LastContact : reportTime;
    // An invalid time means neither serial was positive; callers turn it into null.
    return serial > 0 ? SerialToDateTime(serial) : QDateTime();
}

// The moment the host started. The agent's own "up since" text is its local time with no
// zone, and its "current time" likewise, so neither can be placed without knowing the
// agent's zone and how far its clock is off. The uptime is a duration and holds whatever
// the agent's zone or clock: taken back from when the server received the report, by the
// server's clock, it gives the instant (off by the report's time in transit, seconds).
QJsonValue UpSinceJson(const THostData &h, double reportTime, qint64 uptimeSeconds)
{
    // A negative uptime is UptimeTextToSeconds' answer for a text it could not read.
    if (uptimeSeconds < 0)
        return QJsonValue(QJsonValue::Null);
    const QDateTime received = ReportReceivedAt(h, reportTime);
    // Without a known receive time there is nothing to count the uptime back from.
    if (!received.isValid())
        return QJsonValue(QJsonValue::Null);
    // To the nearest second: the last contact comes back from a day serial a millisecond off.
    const qint64 receivedSeconds = (received.toMSecsSinceEpoch() + 500) / 1000;
    // For example, received at second 1000000 of the epoch with an uptime of 3600 gives second
    // 996400.
    return IsoText(QDateTime::fromSecsSinceEpoch(receivedSeconds - uptimeSeconds));
}

// Each byte is written as two lowercase hex digits, red first. For example, 0x00336699 gives
// "#996633".
QString CssColor(quint32 bgr)
{
    // Settings keep colours as 0x00BBGGRR.
    return QStringLiteral("#%1%2%3")
        .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// The body is compact JSON of the object, and the status defaults to 200.
TWebResponse Json(const QJsonObject &object, int status = 200)
{
    TWebResponse response;
    response.Status = status;
    response.ContentType = "application/json";
    response.Body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// The error body's form is TWebResponse::Error's.
TWebResponse JsonError(int status, const QString &text)
{
    return TWebResponse::Error(status, text);
}

// Any image other than the four named here, including one added later, reads as "unknown".
// ApiSummary presets these same names as keys of its states object, so each appears there even at
// zero.
QString StateOf(int diskImage)
{
    switch (diskImage) {
    case ImageDiskGood: return QStringLiteral("good");
    case ImageDiskWarning: return QStringLiteral("warning");
    case ImageDiskCritical: return QStringLiteral("critical");
    case ImageDiskHot: return QStringLiteral("hot");
    default: return QStringLiteral("unknown");
    }
}

// Null for a cell with no fill. Otherwise the background and text colours come from the cell's
// style as CSS colours.
QJsonValue FillOf(const TCellStyle &style)
{
    if (!style.Filled)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("background"), CssColor(style.FillColor)},
                       {QStringLiteral("color"), CssColor(style.FontColor)}};
}

// Dereferences d.Host without a check. TakeFleetSnapshot keeps only drives that have a host, so
// every drive of a snapshot has one.
QJsonObject DriveJson(const TFleetSnapshot &snapshot, const TDriveRecord &d)
{
    const TDriveCells &cells = snapshot.Cells;
    const THostData &host = *d.Host;
    QJsonArray texts;
    // One text per column, in column order, which is also the order of DriveColumnNames.
    for (int column = 0; column < DriveListColumnCount; ++column)
        texts.append(cells.GetPDNodeText(&d, column));
    qint64 total = 0;
    qint64 free = 0;
    bool noVolumes = true;
    bool raid = false;
    // The totals come back through the reference arguments. When noVolumes comes back true, both
    // volume fields go out as null.
    GetDiskPartitionTotals(host.PartitionSummary, d.DiskNumber, total, noVolumes, raid, free);
    // Empty power-on text is -1 and so null. The parsed duration is taken as minutes and cut to
    // whole hours: 150 minutes gives 2.
    const qint64 powerOnMinutes = d.PowerOnTime.trimmed().isEmpty() ? -1 : ParseDuration(d.PowerOnTime);
    // A drive that is not online reads as "never_seen" only when its LastUpdate is exactly -2.0,
    // and as "offline" otherwise.
    QJsonValue status = QStringLiteral("offline");
    if (d.Online)
        status = QStringLiteral("online");
    else if (d.LastUpdate == -2.0)
        status = QStringLiteral("never_seen");
    // LifetimeWrites is scaled by 1024 × 1024 into bytes, and zero or less gives null. The three
    // fills come from cell columns 4, 5 and 6, which DriveColumnNames calls free_percent,
    // temperature and health. The up-since time falls back on this drive's LastUpdate when the
    // host has no last contact.
    return QJsonObject{
        {QStringLiteral("id"), DriveViewId(d)},
        {QStringLiteral("host"), host.HostKey},
        {QStringLiteral("host_name"), host.HostName},
        {QStringLiteral("host_label"), cells.HostLabel(d)},
        {QStringLiteral("port"), NumberOrNull(host.Port, 1)},
        {QStringLiteral("pushed"), IsGUIDHostKey(host.HostKey)},
        {QStringLiteral("archived"), host.Archived},
        {QStringLiteral("disk"), NumberOrNull(d.DiskNumber)},
        {QStringLiteral("model"), TextOrNull(d.Model)},
        {QStringLiteral("serial"), TextOrNull(d.Serial)},
        {QStringLiteral("firmware"), TextOrNull(d.Firmware)},
        {QStringLiteral("interface"), TextOrNull(d.Interface)},
        {QStringLiteral("health_percent"), NumberOrNull(d.Health)},
        {QStringLiteral("previous_health_percent"), NumberOrNull(d.PrevHealth)},
        {QStringLiteral("performance_percent"), NumberOrNull(d.Performance)},
        {QStringLiteral("temperature_celsius"), NumberOrNull(d.Temperature)},
        {QStringLiteral("previous_temperature_celsius"), NumberOrNull(d.PrevTemperature)},
        {QStringLiteral("capacity_mb"), NumberOrNull(d.TotalSize)},
        {QStringLiteral("volumes_total_mb"), noVolumes ? QJsonValue(QJsonValue::Null) : QJsonValue(double(total))},
        {QStringLiteral("volumes_free_mb"), noVolumes ? QJsonValue(QJsonValue::Null) : QJsonValue(double(free))},
        {QStringLiteral("raid"), raid},
        {QStringLiteral("power_on_hours"),
         powerOnMinutes < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(double(powerOnMinutes / 60))},
        {QStringLiteral("power_on_time"), TextOrNull(d.PowerOnTime)},
        {QStringLiteral("remaining_lifetime"), TextOrNull(d.RemainingLifetime)},
        {QStringLiteral("self_test_status"), TextOrNull(d.SelfTestStatus)},
        {QStringLiteral("start_stop_count"), NumberOrNull(d.StartStopCount, 1)},
        {QStringLiteral("lifetime_writes_bytes"),
         d.LifetimeWrites > 0 ? QJsonValue(double(d.LifetimeWrites) * 1024 * 1024) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("bad_sectors"), NumberOrNull(d.BadSectorCount)},
        {QStringLiteral("pending_sectors"), NumberOrNull(d.PendingSectorCount)},
        {QStringLiteral("online"), d.Online},
        {QStringLiteral("status"), status},
        {QStringLiteral("online_since"), d.Online ? SerialToJson(d.OnlineSince) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("last_update"), SerialToJson(d.LastUpdate)},
        // The agent's own "up since" text has no zone; the page shows the instant in its one zone.
        {QStringLiteral("system_up_since"), UpSinceJson(host, d.LastUpdate, UptimeTextToSeconds(host.SystemUptime))},
        {QStringLiteral("state"), StateOf(cells.DiskImage(d))},
        {QStringLiteral("free_space_state"), GetPhysicalDriveFreeSpaceStatus(d)},
        {QStringLiteral("fills"),
         QJsonObject{{QStringLiteral("free_percent"), FillOf(cells.CellStyle(&d, 4))},
                     {QStringLiteral("temperature"), FillOf(cells.CellStyle(&d, 5))},
                     {QStringLiteral("health"), FillOf(cells.CellStyle(&d, 6))}}},
        {QStringLiteral("cells"), texts},
    };
}

// Used both for the host list and, wrapped with drives, volumes and events, for one host's page.
QJsonObject HostJson(const TFleetSnapshot &snapshot, const THostData &h)
{
    // Counts the host's drives and finds its report time from the snapshot's drive list.
    const THostDrives drives = HostDrivesOf(snapshot, &h);
    // Parsed once for two fields. An unreadable text (-1) makes both of them null.
    const qint64 uptime = UptimeTextToSeconds(h.SystemUptime);
    return QJsonObject{
        {QStringLiteral("key"), h.HostKey},
        {QStringLiteral("name"), h.HostName},
        {QStringLiteral("port"), NumberOrNull(h.Port, 1)},
        {QStringLiteral("pushed"), IsGUIDHostKey(h.HostKey)},
        {QStringLiteral("description"), TextOrNull(h.Description)},
        {QStringLiteral("computer_name"), ViewerValue(h.ComputerName)},
        {QStringLiteral("os_version"), ViewerValue(h.WindowsVersion)},
        {QStringLiteral("agent_version"), ViewerValue(h.InstalledVersion)},
        {QStringLiteral("system_uptime_seconds"), NumberOrNull(uptime)},
        {QStringLiteral("system_up_since"), UpSinceJson(h, drives.ReportTime, uptime)},
        {QStringLiteral("online"), h.Online},
        {QStringLiteral("last_contact"), h.LastContact > 0 ? SerialToJson(h.LastContact) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("report_interval_seconds"), NumberOrNull(h.UpdateInterval, 1)},
        {QStringLiteral("archived"), h.Archived},
        {QStringLiteral("drives"), drives.Count},
    };
}

// The drive's S.M.A.R.T. attributes as its host's last report lists them, read as the
// host page reads it (repaired when it does not parse) and without a line in any log:
// the page asks again at every refresh. `error` says why there are none when the report
// cannot be read.
QJsonArray SmartTable(const THostData &host, int diskNumber, QString &error)
{
    // An array left empty with `error` untouched means there is simply nothing to show.
    QJsonArray rows;
    // No report file or no disk number: no rows and no error.
    if (host.ReportFile.isEmpty() || diskNumber < 0)
        return rows;
    // A read failure's error is carried through the UTF-8 step unchanged, so one check below
    // covers both steps.
    const Result<QByteArray> bytes = ReadReportFile(host.ReportFile);
    const Result<QByteArray> utf8 = bytes ? ReportBytesToUtf8(bytes.Value()) : Result<QByteArray>::Fail(bytes.Error());
    if (!utf8) {
        error = utf8.Error();
        return rows;
    }
    pugi::xml_document doc;
    // A report that fails even when repaired gives a fixed error text.
    if (const Status parsed = ParseReportTextRepaired(doc, utf8.Value()); !parsed) {
        error = QStringLiteral("the last report does not parse, even repaired");
        return rows;
    }
    // The disk's section is named by its number: disk 2 is "Physical_Disk_Information_Disk_2".
    const std::string disk = "Physical_Disk_Information_Disk_" + std::to_string(diskNumber);
    // pugixml returns empty nodes for missing children, so a report without this disk or without
    // its S.M.A.R.T. section gives zero rows and no error.
    for (const pugi::xml_node attribute : doc.document_element().child(disk.c_str()).child("S.M.A.R.T.").children("Attribute")) {
        QJsonObject row;
        // Each attribute becomes a key of the same name in lower case: "id", "name", "threshold"
        // and so on.
        for (const char *name : {"ID", "Name", "Threshold", "Value", "Worst", "Status", "Data"}) {
            const QString text = QString::fromUtf8(attribute.attribute(name).value());
            bool number = false;
            // A text that does not read as a whole number stays text. A missing attribute has
            // empty text and so becomes null.
            const int value = text.toInt(&number);
            // The raw data stays text: it is a hexadecimal field of the drive's own meaning.
            row.insert(QString::fromLatin1(name).toLower(),
                       number && qstrcmp(name, "Data") != 0 ? QJsonValue(value) : TextOrNull(text));
        }
        // Rows keep the report's attribute order.
        rows.append(row);
    }
    return rows;
}

// The line itself gives the time and code, and the log row gives the caption and, when it has one,
// the host label.
QJsonObject EventJson(const QString &line, const TEventLogRow &row)
{
    // A negative code means the line names none, and both code and kind go out as null.
    const int code = EventCodeOfLine(line);
    QJsonValue time(QJsonValue::Null);
    // The line starts with "yyyyMMdd HHmmss", 15 characters. A shorter line, or one whose start
    // does not parse, has a null time.
    if (line.size() >= 15) {
        // The parsed time carries no zone, so IsoText writes it with the server's local offset.
        const QDateTime parsed = QDateTime::fromString(line.left(15), QStringLiteral("yyyyMMdd HHmmss"));
        if (parsed.isValid())
            time = IsoText(parsed);
    }
    QJsonObject object{{QStringLiteral("time"), time},
                       {QStringLiteral("code"), code >= 0 ? QJsonValue(code) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("kind"), code >= 0 ? QJsonValue(EventKindName(code)) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("text"), row.Caption}};
    // Only rows that carry a label get the field. HostLabel being null means the row named none.
    if (!row.HostLabel.isNull())
        object.insert(QStringLiteral("host_label"), row.HostLabel);
    return object;
}

// An absent parameter is no error and leaves `out` untouched, so the caller's default stays.
bool ReadNumber(const TQueryValues &values, const QString &name, int min, int max, int &out, QString &error)
{
    if (!values.contains(name))
        return true;
    // Text that is not a whole number fails just as an out-of-range one does. With limit "0", the
    // message reads "limit must be a number from 1 to 1000".
    bool ok = false;
    const int number = values.value(name).toInt(&ok);
    if (!ok || number < min || number > max) {
        error = QStringLiteral("%1 must be a number from %2 to %3").arg(name).arg(min).arg(max);
        return false;
    }
    out = number;
    return true;
}

// `out` receives the value's index in `allowed`, and the match is exact and case-sensitive. An
// absent parameter keeps the default.
bool ReadChoice(const TQueryValues &values, const QString &name, const QStringList &allowed, int &out, QString &error)
{
    if (!values.contains(name))
        return true;
    // indexOf returns -1 for a value not listed, and that is the error case below.
    const int index = allowed.indexOf(values.value(name));
    if (index < 0) {
        error = QStringLiteral("unknown %1 \"%2\"; allowed: %3").arg(name, values.value(name), allowed.join(QStringLiteral(", ")));
        return false;
    }
    out = index;
    return true;
}

} // namespace

// The host's report time as ReportReceivedAt works it out, with its drives as the fallback.
QDateTime HostLastReportTime(const TFleetSnapshot &snapshot, const THostData &host)
{
    return ReportReceivedAt(host, HostDrivesOf(snapshot, &host).ReportTime);
}

// For a pushed host that the server has not heard from since its start, this judges from the
// stored report whether it would still count as online.
bool HostUp(const TFleetSnapshot &snapshot, const THostData &host)
{
    // A host already marked online needs no further check.
    if (host.Online)
        return true;
    // A pushed host is online from its first push of a run; after the server's start,
    // until it pushes again, its stored report tells whether it still would be: the
    // silence check takes a host offline after twice its report interval and a minute.
    if (!IsGUIDHostKey(host.HostKey) || host.LastContact > 0 || host.Archived)
        return false;
    // The report's arrival time, which is what the silence is measured from.
    const QDateTime received = HostLastReportTime(snapshot, host);
    // Without both times there is no silence to measure, so the host counts as down.
    if (!received.isValid() || !snapshot.TakenAt.isValid())
        return false;
    // A negative span means the report is dated after the snapshot, and that counts as down.
    const qint64 silentSeconds = received.secsTo(snapshot.TakenAt);
    // For example, an UpdateInterval of 300 allows up to 660 seconds of silence.
    return silentSeconds >= 0 && silentSeconds <= 2 * qint64(host.UpdateInterval) + 60;
}

// Returns -1 for any text it cannot read whole, so that callers can send null.
qint64 UptimeTextToSeconds(const QString &text)
{
    struct TUnit {
        const char *Word;
        qint64 Seconds;
    };
    // Words are compared in lower case. "m" means minutes, never months.
    static constexpr TUnit kUnits[] = {
        {"day", 86400}, {"days", 86400},  {"d", 86400},      {"hour", 3600},   {"hours", 3600}, {"hr", 3600},
        {"hrs", 3600},  {"h", 3600},      {"minute", 60},    {"minutes", 60},  {"min", 60},     {"mins", 60},
        {"m", 60},      {"second", 1},    {"seconds", 1},    {"sec", 1},       {"secs", 1},     {"s", 1}};
    // Caps each number at ten digits, so toLongLong cannot overflow. Even 9999999999 days stays
    // inside qint64 before the range check below rejects it.
    constexpr int kMaxDigits = 10;
    // Only ASCII digits start a number, so other scripts' digits count as separators.
    const auto isDigit = [&](qsizetype at) { return text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); };
    QList<qint64> numbers;
    QList<qint64> units; // 0: no word known after the number
    // Characters that are not digits and follow no number are skipped.
    for (qsizetype i = 0; i < text.size();) {
        if (!isDigit(i)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && isDigit(i))
            ++i;
        // A number of more than ten digits makes the whole text unreadable.
        if (i - start > kMaxDigits)
            return -1;
        numbers.append(text.mid(start, i - start).toLongLong());
        // Spaces may sit between a number and its unit: "3 days" and "3days" read alike.
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype wordStart = i;
        // The unit is the run of letters straight after the number and its spaces, so "3 d." reads
        // "d".
        while (i < text.size() && text[i].isLetter())
            ++i;
        const QString word = text.mid(wordStart, i - wordStart).toLower();
        const auto known = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [&](const TUnit &unit) { return word == QLatin1String(unit.Word); });
        // A 0 marks a number whose word is not in the table.
        units.append(known == std::end(kUnits) ? 0 : known->Seconds);
    }
    // Only when no number has a known word, and there are three or four numbers. Then "1 x 2 y 3
    // z" reads as 1 day, 2 hours, 3 minutes, which is 93780 seconds.
    if (units.count(0) == numbers.size() && (numbers.size() == 3 || numbers.size() == 4)) {
        // Words of another language: the agents write days, hours, minutes (and seconds)
        // in that order.
        static constexpr qint64 kInOrder[] = {86400, 3600, 60, 1};
        for (qsizetype n = 0; n < numbers.size(); ++n)
            units[n] = kInOrder[n];
    }
    // No number, or a mix of known and unknown words such as "3 days 4 Stunden", gives -1.
    if (numbers.isEmpty() || units.contains(0))
        return -1;
    // For example, "3 days 4 hours" sums 259200 + 14400 = 273600.
    qint64 seconds = 0;
    for (qsizetype n = 0; n < numbers.size(); ++n) {
        seconds += numbers[n] * units[n];
        // Checked after each step, so the sum never exceeds kMaxUptimeSeconds by more than one
        // term's worth before it is refused.
        if (seconds > kMaxUptimeSeconds)
            return -1;
    }
    return seconds;
}

// Serials of zero or less are "unknown" markers, such as the -2.0 of a drive never seen, and go
// out as null.
QJsonValue SerialToJson(double serial)
{
    if (serial <= 0)
        return QJsonValue(QJsonValue::Null);
    const QDateTime time = SerialToDateTime(serial);
    if (!time.isValid())
        return QJsonValue(QJsonValue::Null);
    return IsoText(time);
}

// A name's index is the column number used by the cells, the sort keys and SortedPositions.
// ApiDrive indexes this list for every column below DriveListColumnCount, so it needs at least
// that many names. power_on_time and lifetime sit at 8 and 9, the constants ApiOrder tests.
const QStringList &DriveColumnNames()
{
    static const QStringList names{
        QStringLiteral("host"),           QStringLiteral("model"),         QStringLiteral("capacity"),
        QStringLiteral("free"),           QStringLiteral("free_percent"),  QStringLiteral("temperature"),
        QStringLiteral("health"),         QStringLiteral("performance"),   QStringLiteral("power_on_time"),
        QStringLiteral("lifetime"),       QStringLiteral("status"),        QStringLiteral("self_test"),
        QStringLiteral("interface"),      QStringLiteral("firmware"),      QStringLiteral("serial"),
        QStringLiteral("start_stop"),     QStringLiteral("lifetime_writes"), QStringLiteral("bad_sectors"),
        QStringLiteral("agent_version"),  QStringLiteral("os_version"),    QStringLiteral("system_uptime"),
        QStringLiteral("system_up_since")};
    return names;
}

// A name's index is the filter number handed to FilterValuesFor. ApiSummary indexes this list up
// to DriveFilterCount, so it needs at least that many names.
const QStringList &DriveFilterNames()
{
    static const QStringList names{QStringLiteral("all"),
                                   QStringLiteral("failure_predicted"),
                                   QStringLiteral("health_critical"),
                                   QStringLiteral("health_warning"),
                                   QStringLiteral("temperature_critical"),
                                   QStringLiteral("temperature_warning"),
                                   QStringLiteral("with_status"),
                                   QStringLiteral("not_perfect"),
                                   QStringLiteral("not_perfect_hot")};
    return names;
}

// Positions 1 to 9 match event codes 1 to 9 directly. Position 10 is "command", 11 is "server",
// and 0 is "other".
const QStringList &EventKindNames()
{
    static const QStringList names{QStringLiteral("other"),           QStringLiteral("host_online"),
                                   QStringLiteral("host_offline"),    QStringLiteral("drive_added"),
                                   QStringLiteral("drive_removed"),   QStringLiteral("failure_predicted"),
                                   QStringLiteral("health_warning"),  QStringLiteral("health_critical"),
                                   QStringLiteral("temperature_warning"), QStringLiteral("temperature_critical"),
                                   QStringLiteral("command"),         QStringLiteral("server")};
    return names;
}

// Maps a code to the name of its kind. The events route filters by comparing these names.
QString EventKindName(int code)
{
    const QStringList &names = EventKindNames();
    // Codes 1 to 9 map by position: code 3 gives "drive_added".
    if (code >= 1 && code <= 9)
        return names[code];
    // Every code in the server's range maps to the one name "server".
    if (code >= EventMonitoringStarted && code <= EventServerStopped)
        return names[11];
    // Every code in the command range maps to "command".
    if (code >= EventCommandPacket && code <= EventTransferError)
        return names[10];
    // Anything else, including the -1 of a line with no code, is "other".
    return names[0];
}

// The query names each route takes. Any other route gets an empty list.
const QStringList &ApiParameters(const QString &route)
{
    static const QStringList none;
    static const QStringList drives{QStringLiteral("sort"),   QStringLiteral("order"),    QStringLiteral("filter"),
                                    QStringLiteral("status"), QStringLiteral("archived"), QStringLiteral("q"),
                                    QStringLiteral("offset"), QStringLiteral("limit")};
    static const QStringList events{QStringLiteral("host"), QStringLiteral("kind"), QStringLiteral("limit")};
    if (route == QLatin1String("drives"))
        return drives;
    if (route == QLatin1String("events"))
        return events;
    return none;
}

// Fills `query` from the request. Parameters that are absent keep the query's own defaults, except
// archived, which is false unless given as "1".
bool ReadDriveQuery(const TQueryValues &values, TDriveQuery &query, QString &error)
{
    int order = 0;
    int archived = 0;
    // The first bad parameter stops the chain, and `error` holds its message alone.
    if (!ReadChoice(values, QStringLiteral("sort"), DriveColumnNames(), query.Column, error)
        || !ReadChoice(values, QStringLiteral("order"), {QStringLiteral("asc"), QStringLiteral("desc")}, order, error)
        || !ReadChoice(values, QStringLiteral("filter"), DriveFilterNames(), query.Filter, error)
        || !ReadChoice(values, QStringLiteral("status"),
                       {QStringLiteral("all"), QStringLiteral("online"), QStringLiteral("offline")}, query.Online, error)
        || !ReadChoice(values, QStringLiteral("archived"), {QStringLiteral("0"), QStringLiteral("1")}, archived, error)
        || !ReadNumber(values, QStringLiteral("offset"), 0, 100000000, query.Offset, error)
        || !ReadNumber(values, QStringLiteral("limit"), 1, kMaxLimit, query.Limit, error))
        return false;
    // "asc" (index 0) is 1 and "desc" is -1. Without the parameter, the query's own order stays.
    if (values.contains(QStringLiteral("order")))
        query.Order = order == 0 ? 1 : -1;
    query.Archived = archived == 1;
    // The search text is passed to the filter as it came.
    query.Text = values.value(QStringLiteral("q"));
    return true;
}

namespace {

// Index of "power_on_time" in DriveColumnNames.
constexpr int kPowerOnTimeColumn = 8;
// Index of "lifetime" in DriveColumnNames.
constexpr int kLifetimeColumn = 9;

// Minutes of the remaining lifetime the agent estimates ("about 240 days"); -1 when its
// text names no number.
qint64 LifetimeMinutes(const QString &text)
{
    // A text with no digit, such as "unknown", is not parsed at all, so it sorts as -1.
    for (const QChar c : text)
        if (c.isDigit())
            return ParseDuration(text);
    return -1;
}

// The API's order means what it says: the console lists the longest power-on time first
// in its ascending order, and its lifetime column sorts by power-on time too. Here
// power_on_time ascending is the shortest first, and lifetime sorts by the remaining
// lifetime (unknown first in ascending order, as the console puts an unknown temperature),
// ties as the console breaks them.
std::vector<int> ApiOrder(TFleetSnapshot &snapshot, int column, int order)
{
    // The console's power-on order is reversed, so ascending here is the shortest first.
    if (column == kPowerOnTimeColumn)
        return snapshot.SortedPositions(column, -order);
    if (column != kLifetimeColumn)
        return snapshot.SortedPositions(column, order);
    // Starts from the host column's order in the same direction. The stable sort below then leaves
    // drives of equal lifetime in that order.
    const std::vector<int> &byHost = snapshot.SortedPositions(0, order);
    std::vector<std::pair<qint64, int>> keyed;
    keyed.reserve(byHost.size());
    for (const int position : byHost)
        keyed.emplace_back(LifetimeMinutes(snapshot.Model.DriveList.At(position)->RemainingLifetime), position);
    // -1 (unknown) sorts first when ascending and last when descending.
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto &a, const auto &b) {
        return order < 0 ? a.first > b.first : a.first < b.first;
    });
    std::vector<int> positions;
    positions.reserve(keyed.size());
    for (const auto &entry : keyed)
        positions.push_back(entry.second);
    return positions;
}

} // namespace

// Returns positions in the snapshot's DriveList, in the query's order, keeping only drives that
// pass both the online choice and the filter.
std::vector<int> SelectDrives(TFleetSnapshot &snapshot, const TDriveQuery &query)
{
    TDisplayFilter filter;
    // Built from the query's filter number, archived choice and text, against the snapshot's own
    // settings.
    filter.SetValues(FilterValuesFor(query.Filter, query.Archived, false, query.Text, snapshot.Cells.Settings()));
    std::vector<int> selected;
    const std::vector<int> sorted = ApiOrder(snapshot, query.Column, query.Order);
    selected.reserve(sorted.size());
    for (const int position : sorted) {
        const TDriveRecord &drive = *snapshot.Model.DriveList.At(position);
        // Online 1 keeps online drives only, 2 keeps offline ones only, and 0 keeps every drive.
        if (query.Online == 1 && !drive.Online)
            continue;
        if (query.Online == 2 && drive.Online)
            continue;
        if (filter.CheckDriveFilter(drive, snapshot.Cells))
            selected.push_back(position);
    }
    return selected;
}

// The counts cover the drives a default query selects, and per-filter counts run over those same
// drives.
TWebResponse ApiSummary(TFleetSnapshot &snapshot)
{
    TDriveQuery all;
    // A query left at its defaults, read as no parameters would leave it.
    const std::vector<int> shown = SelectDrives(snapshot, all);
    // The summary counts the drives in the model's DriveIndexList, so it is set to the selection
    // first. The snapshot keeps this list afterwards.
    snapshot.Model.DriveIndexList = QList<int>(shown.cbegin(), shown.cend());
    TFleetSummary summary;
    summary.UpdateValues(snapshot.Model, snapshot.Cells, snapshot.PollListCount, false);
    // Counts by the state each drive's row shows; the pages put them above the list.
    QJsonObject states{{QStringLiteral("good"), 0},    {QStringLiteral("warning"), 0}, {QStringLiteral("critical"), 0},
                       {QStringLiteral("hot"), 0},     {QStringLiteral("unknown"), 0}};
    QJsonObject filters;
    // One filter per filter number, each without archived hosts and without text, so that every
    // count is of the shown drives alone.
    QList<int> filterCounts(DriveFilterCount, 0);
    QList<TDisplayFilter> filterList(DriveFilterCount);
    for (int i = 0; i < DriveFilterCount; ++i)
        filterList[i].SetValues(FilterValuesFor(i, false, false, QString(), snapshot.Cells.Settings()));
    for (const int position : shown) {
        const TDriveRecord &d = *snapshot.Model.DriveList.At(position);
        const QString state = StateOf(snapshot.Cells.DiskImage(d));
        // QJsonObject has no in-place increment, so the count is read, raised and written back.
        states[state] = states[state].toInt() + 1;
        for (int i = 0; i < DriveFilterCount; ++i)
            filterCounts[i] += filterList[i].CheckDriveFilter(d, snapshot.Cells) ? 1 : 0;
    }
    for (int i = 0; i < DriveFilterCount; ++i)
        filters.insert(DriveFilterNames()[i], filterCounts[i]);
    // Turns a position the summary reports into the drive's id, or null when no record is found
    // there.
    const auto worst = [&](int position) -> QJsonValue {
        const TDriveRecord *d = snapshot.Model.DriveList.At(position);
        return d ? QJsonValue(DriveViewId(*d)) : QJsonValue(QJsonValue::Null);
    };
    // temperature_unit is "F" only for TempUnit 1, and "C" otherwise.
    return Json(QJsonObject{
        {QStringLiteral("generated_at"), IsoText(snapshot.TakenAt)},
        {QStringLiteral("poll_list_hosts"), summary.PollListCount},
        {QStringLiteral("polled_hosts"), summary.PolledHosts},
        {QStringLiteral("pushed_hosts"), summary.PushedHosts},
        {QStringLiteral("online_hosts"), summary.OnlineHosts},
        {QStringLiteral("drives"), summary.DiskCount},
        {QStringLiteral("online_drives"), summary.OnlineDrives},
        {QStringLiteral("offline_drives"), summary.OfflineDrives},
        {QStringLiteral("failed_drives"), summary.FailCount},
        {QStringLiteral("perfect_drives"), summary.PerfectCount},
        {QStringLiteral("average_temperature_celsius"),
         summary.TempCount > 0 ? QJsonValue(summary.AvgTemp) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("average_health_percent"),
         summary.HealthCount > 0 ? QJsonValue(summary.AvgHealth) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("hottest_temperature_celsius"),
         summary.HottestPosition >= 0 ? QJsonValue(summary.HottestTemp) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("hottest_drive"), worst(summary.HottestPosition)},
        {QStringLiteral("lowest_health_percent"),
         summary.LowestHealthPosition >= 0 ? QJsonValue(summary.LowestHealth) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lowest_health_drive"), worst(summary.LowestHealthPosition)},
        {QStringLiteral("states"), states},
        {QStringLiteral("filters"), filters},
        {QStringLiteral("temperature_unit"), snapshot.Cells.Settings().TempUnit == 1 ? QStringLiteral("F") : QStringLiteral("C")},
    });
}

// Hosts go out in the snapshot's HostList order.
TWebResponse ApiHosts(TFleetSnapshot &snapshot)
{
    QJsonArray hosts;
    for (const THostData *h : snapshot.Model.HostList)
        hosts.append(HostJson(snapshot, *h));
    return Json(QJsonObject{{QStringLiteral("hosts"), hosts}});
}

// Answers 404 for a key with no host. Otherwise it adds the host's real drives, its volumes, its
// newest events and its report text.
TWebResponse ApiHost(TFleetSnapshot &snapshot, const QString &hostKey)
{
    const THostData *h = snapshot.HostByKey(hostKey);
    if (!h)
        return JsonError(404, QStringLiteral("no host %1").arg(hostKey));
    QJsonObject object = HostJson(snapshot, *h);
    QJsonArray drives;
    // The dummy drive of a host without disk data is left out, matching the count in HostJson.
    for (const TDriveRecord *d : snapshot.Model.DriveList.DrivesOfHost(h))
        if (!d->IsDummy())
            drives.append(DriveJson(snapshot, *d));
    object.insert(QStringLiteral("drive_list"), drives);
    QJsonArray volumes;
    // Bounded by both the host's count and the array's size, so a count above MaxPartitions cannot
    // read past it.
    for (int i = 0; i < h->PartitionCount && i < MaxPartitions; ++i) {
        const TPartitionInfo &p = h->Partitions[size_t(i)];
        // The limit in MB, or else as a percent of the total. A total of 200000 with a limit of 10
        // gives 20000. A total of zero or less gives -1, and then below_limit is false.
        const double limitMB = p.FreeSpaceLimitMB ? double(p.FreeSpaceLimit)
                                                  : (p.TotalSpace > 0 ? double(p.TotalSpace) * double(p.FreeSpaceLimit) / 100.0 : -1.0);
        volumes.append(QJsonObject{
            {QStringLiteral("drive"), p.Drive},
            {QStringLiteral("total_mb"), NumberOrNull(p.TotalSpace)},
            {QStringLiteral("free_mb"), NumberOrNull(p.FreeSpace)},
            {QStringLiteral("free_limit"), double(p.FreeSpaceLimit)},
            {QStringLiteral("free_limit_unit"), p.FreeSpaceLimitMB ? QStringLiteral("mb") : QStringLiteral("percent")},
            {QStringLiteral("below_limit"), p.FreeSpace >= 0 && limitMB >= 0 && double(p.FreeSpace) < limitMB},
        });
    }
    object.insert(QStringLiteral("volumes"), volumes);
    QJsonArray events;
    // Newest first: row 0 is the log's last line. At most kMaxEvents are listed.
    for (int row = 0; row < h->EventLog.size() && row < kMaxEvents; ++row) {
        const TEventLogRow logRow = HostLogRow(h->EventLog, row);
        events.append(EventJson(h->EventLog.at(h->EventLog.size() - 1 - row), logRow));
    }
    object.insert(QStringLiteral("events"), events);
    // The report as the details viewer's Save writes it: the agent's own sections left
    // out, tables as rows of fixed-width cells. Read here, on the web view's thread.
    QJsonValue reportText(QJsonValue::Null);
    QJsonValue reportError(QJsonValue::Null);
    // Only a report file that exists is read. Otherwise both report fields stay null.
    if (!h->ReportFile.isEmpty() && QFileInfo(h->ReportFile).isFile()) {
        TXMLViewOpening opening;
        opening.MaxBytes = kMaxReportTextBytes;
        opening.LogParseError = false;
        // The text is capped at kMaxReportTextBytes, and a parse failure is not written to any
        // log.
        const Result<QString> text = ReportExportText(h->ReportFile, opening);
        // Exactly one of report_text and report_error is set when a file was read.
        if (text)
            reportText = text.Value();
        else
            reportError = text.Error();
    }
    object.insert(QStringLiteral("report_text"), reportText);
    object.insert(QStringLiteral("report_error"), reportError);
    return Json(object);
}

// Answers 400 for a bad parameter. Otherwise it answers the page of drives from offset, and total
// counts every selected drive.
TWebResponse ApiDrives(TFleetSnapshot &snapshot, const TQueryValues &values)
{
    TDriveQuery query;
    QString error;
    if (!ReadDriveQuery(values, query, error))
        return JsonError(400, error);
    const std::vector<int> selected = SelectDrives(snapshot, query);
    QJsonArray drives;
    // An offset past the selection gives an empty page, while total still reports the full count.
    const size_t end = std::min(selected.size(), size_t(query.Offset) + size_t(query.Limit));
    for (size_t i = size_t(query.Offset); i < end; ++i)
        drives.append(DriveJson(snapshot, *snapshot.Model.DriveList.At(selected[i])));
    return Json(QJsonObject{{QStringLiteral("total"), double(selected.size())},
                            {QStringLiteral("offset"), query.Offset},
                            {QStringLiteral("limit"), query.Limit},
                            {QStringLiteral("sort"), DriveColumnNames()[query.Column]},
                            {QStringLiteral("order"), query.Order < 0 ? QStringLiteral("desc") : QStringLiteral("asc")},
                            {QStringLiteral("drives"), drives}});
}

// Answers 404 for an id no drive of this snapshot has. Otherwise it answers the drive with its
// host, hints, thresholds, S.M.A.R.T. table and history.
TWebResponse ApiDrive(TFleetSnapshot &snapshot, const QString &id)
{
    const int position = snapshot.PositionOfId(id);
    if (position < 0)
        return JsonError(404, QStringLiteral("no drive %1").arg(id));
    const TDriveRecord &d = *snapshot.Model.DriveList.At(position);
    QJsonObject object = DriveJson(snapshot, d);
    // The drive's host is always present in a snapshot, since drives without one are dropped.
    object.insert(QStringLiteral("host_details"), HostJson(snapshot, *d.Host));
    QJsonObject hints;
    // A column whose hint is empty gets no key.
    for (int column = 0; column < DriveListColumnCount; ++column) {
        const QString hint = snapshot.Cells.GetPDHintText(&d, column);
        if (!hint.isEmpty())
            hints.insert(DriveColumnNames()[column], hint);
    }
    object.insert(QStringLiteral("hints"), hints);
    // The drive's own limits, drawn across its chart; temperatures in Celsius as the history.
    const TDriveListSettings &settings = snapshot.Cells.Settings();
    // The limits come from the drive and the display settings, in the settings' temperature unit.
    const TThresholdCache::TLimits limits = snapshot.Cells.Thresholds().Limits(
        {settings.HICond, settings.LOCond, settings.YelTemp, settings.RedTemp}, &d, settings.TempUnit);
    // TempUnit 1 means Fahrenheit, and the value is rounded to whole Celsius: 122 becomes (122 −
    // 32) × 5 / 9 = 50.
    const auto celsius = [&](int value) {
        return settings.TempUnit == 1 ? int(std::lround((value - 32) * 5.0 / 9.0)) : value;
    };
    object.insert(QStringLiteral("thresholds"),
                  QJsonObject{{QStringLiteral("health_warning_percent"), limits[0]},
                              {QStringLiteral("health_critical_percent"), limits[1]},
                              {QStringLiteral("temperature_warning_celsius"), celsius(limits[2])},
                              {QStringLiteral("temperature_critical_celsius"), celsius(limits[3])}});
    object.insert(QStringLiteral("description"), TextOrNull(d.DescriptionText));
    QString smartError;
    // The table comes from the report file, read again on each request.
    object.insert(QStringLiteral("smart"), SmartTable(*d.Host, d.DiskNumber, smartError));
    object.insert(QStringLiteral("smart_error"), TextOrNull(smartError));
    // The statistics window's points: health and temperature, one per stored report.
    QJsonObject history;
    // Two series, health and current temperature, each under its own key.
    for (const auto &[kind, name] : {std::pair{int(StatsHealth), QStringLiteral("health_percent")},
                                     std::pair{int(StatsCurrentTemperature), QStringLiteral("temperature_celsius")}}) {
        QJsonArray points;
        TStatisticsRequest request;
        // A drive the statistics cannot be asked about gets an empty array.
        if (MakeStatisticsRequest(kind, d, 0, request)) {
            request.LogParseErrors = false;
            TStatsPeriod period;
            // The whole stored history, with no period cut.
            period.Choice = PeriodAll;
            const TStatsChart chart = THistoryStatistics(request).BuildChart(period);
            for (const TStatsPoint &point : chart.Points)
                points.append(QJsonObject{
                    {QStringLiteral("time"), IsoText(point.Time)},
                    {QStringLiteral("value"), point.Value}});
        }
        history.insert(name, points);
    }
    object.insert(QStringLiteral("history"), history);
    return Json(object);
}

// Lists events newest first, up to limit, from one host's own log when host is given and from the
// global log otherwise. A kind narrows them to one name.
TWebResponse ApiEvents(TFleetSnapshot &snapshot, const TQueryValues &values)
{
    QString error;
    // -1 means every kind.
    int kind = -1;
    // The default page when limit is not given.
    int limit = 500;
    if (!ReadChoice(values, QStringLiteral("kind"), EventKindNames(), kind, error)
        || !ReadNumber(values, QStringLiteral("limit"), 1, kMaxEvents, limit, error))
        return JsonError(400, error);
    const auto wanted = [&](const QString &line) {
        // Compares names, not codes, so any code of the server range matches "server".
        return kind < 0 || EventKindName(EventCodeOfLine(line)) == EventKindNames()[kind];
    };
    QJsonArray events;
    // With a host named, only that host's own log is read.
    if (values.contains(QStringLiteral("host"))) {
        // One host's events are its own log's: the global log names hosts by their label,
        // which several hosts may share (pushed hosts with one computer name).
        const THostData *h = snapshot.HostByKey(values.value(QStringLiteral("host")));
        if (!h)
            return JsonError(404, QStringLiteral("no host %1").arg(values.value(QStringLiteral("host"))));
        const TEventLogList &log = h->EventLog;
        // Every row is labelled with the host's one label, since rows of its own log name no host.
        const QString label = HostLabel(*h);
        // Only kept lines count toward the limit, so a rare kind may walk the whole log.
        for (qsizetype row = 0; row < log.size() && events.size() < limit; ++row) {
            const QString line = log.at(log.size() - 1 - row);
            if (!wanted(line))
                continue;
            // The row is asked for by the same newest-first index as the line.
            TEventLogRow logRow = HostLogRow(log, int(row));
            logRow.HostLabel = label;
            QJsonObject event = EventJson(line, logRow);
            event.insert(QStringLiteral("host"), h->HostKey);
            events.append(event);
        }
        return Json(QJsonObject{{QStringLiteral("events"), events}});
    }
    // The snapshot's copy of the global log, taken in the snapshot's first turn.
    const TEventLogList &log = snapshot.Model.GlobalLog;
    for (qsizetype row = 0; row < log.size() && events.size() < limit; ++row) {
        const QString line = log.at(log.size() - 1 - row);
        if (wanted(line))
            events.append(EventJson(line, GlobalLogRow(log, int(row))));
    }
    return Json(QJsonObject{{QStringLiteral("events"), events}});
}

} // namespace kvl
