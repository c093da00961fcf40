/*
 * Builds the history statistics charts. MakeStatisticsRequest copies a drive's and its host's
 * values into a TStatisticsRequest, and THistoryStatistics::BuildChart lists the host's data
 * folder and keeps the report files that pass the mask and period checks. AddReportPoint loads
 * each kept file, and AddDocumentPoints appends at most one point per report, or one per matching
 * partition for free space. The points are then put in time order, and the axis is fixed for kinds
 * with a known range or a series of zeros. The title and caption helpers only map a kind to text
 * and share no state.
 */
#include "core/model/statistics_data.h"

#include "core/model/xml_report_view.h"
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_document.h"
#include "core/model/report_files.h"
#include "core/model/report_readers.h"
#include "core/model/report_values.h"
#include "core/model/thresholds.h"
#include "core/server/settings.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace kvl {

namespace {

// Every listed file name must match this mask in BuildChart before its period is even checked.
constexpr char kStatsFileMask[] = "*.x*";
// Element paths handed to GetXMLPathText: this one gives every point's label, the next three the
// host values of the CPU and memory kinds.
constexpr char kDateTimePath[] = "<General_Information><Application_Information><Current_Date_And_Time>";
constexpr char kCPUUsagePath[] = "<General_Information><Computer_Information><CPU_Usage>";
constexpr char kPhysicalMemoryPath[] = "<General_Information><System_Information><Physical_Memory_Size>";
constexpr char kVirtualMemoryPath[] = "<General_Information><Computer_Information><Virtual_Memory>";
// Read as records by ReadXMLRecords; fields 2, 3 and 4 of a record carry the drive, total and free
// space after an '='.
constexpr char kPartitionsPath[] = "<Partition_Information>";
// The free space axis grows in whole steps: a free value of 123456 MB raises the maximum to
// (123456 / 10000 + 1) * 10000 = 130000.
constexpr double kFreeSpaceStep = 10000;
// Memory axis maximum used when the host's memory text gives no usable total.
constexpr double kDefaultMemoryMax = 8192;
// Largest memory total StatsMemoryAxisMax accepts as an axis maximum.
constexpr int kMaxMemoryTotal = 999999;
// The value axis of a chart without any value but 0.
constexpr double kEmptyAxisMin = -0.05;
constexpr double kEmptyAxisMax = 1.0;
// Blanks placed between the parts of a volume box line.
constexpr int kVolumeLineGap = 6;

// Wraps the Latin-1 path constants for the QString-based XML readers.
QString Path(const char *path)
{
    return QString::fromLatin1(path);
}

// Relies on the enum order: kinds 0 to 4 are values of the drive itself, kinds 5 to 8 come from
// the host's volumes, CPU and memory.
bool IsDiskKind(int kind)
{
    return kind >= StatsHealth && kind <= StatsDiskActivity;
}

// DigitsOnly read as an integer; -1 when that fails.
qint64 DigitsValue(const QString &text)
{
    // -1 is below every value the callers accept, so it reads as "no value": CPU usage counts it
    // as 0 and memory needs a value above 0.
    qint64 value = -1;
    return DigitsOnlyValue(text, value) ? value : -1;
}



} // namespace

QList<TStatsVolume> StatisticsVolumes(const THostData &host)
{
    // Bounded by MaxPartitions as well, so a PartitionCount above it still stops at MaxPartitions
    // entries.
    QList<TStatsVolume> volumes;
    const QString gap(kVolumeLineGap, QLatin1Char(' '));
    for (int i = 0; i < host.PartitionCount && i < MaxPartitions; ++i) {
        const TPartitionInfo &volume = host.Partitions[size_t(i)];
        // The total rides along as TotalMB so the free space chart can match partition records by
        // size without parsing the line back.
        volumes.append(TStatsVolume{volume.Drive + gap + LangText(81) + QStringLiteral(": ")
                                        + QString::number(volume.TotalSpace) + QStringLiteral(" MB") + gap
                                        + LangText(82) + QStringLiteral(": ") + QString::number(volume.FreeSpace)
                                        + QStringLiteral(" MB"),
                                    volume.TotalSpace});
    }
    return volumes;
}

bool MakeStatisticsRequest(int kind, const TDriveRecord &drive, int tempUnit, TStatisticsRequest &request,
                           QString *error)
{
    // Without a host there is no folder to read, so the request cannot be made.
    const THostData *host = drive.Host;
    if (!host) {
        if (error)
            *error = QStringLiteral("The drive has no host");
        return false;
    }
    // A pushed host (port 0 and a GUID key) keeps its folder under its key with port "0"; any
    // other host's folder is named by its host name and port.
    const bool pushed = host->Port == 0 && IsGUIDHostKey(host->HostKey);
    const Result<QString> folder = pushed ? GetHostDataFolder(host->HostKey, QStringLiteral("0"))
                                          : GetHostDataFolder(host->HostName, QString::number(host->Port));
    // The request is left untouched on failure, since it is reset only below.
    if (!folder) {
        if (error)
            *error = folder.Error();
        return false;
    }
    // Reset first, so fields not set here (LogParseErrors) return to their defaults rather than
    // keep a previous request's values.
    request = TStatisticsRequest();
    request.Kind = kind;
    request.Model = drive.Model;
    request.Serial = drive.Serial;
    request.DiskNumber = drive.DiskNumber;
    request.HostName = HostLabel(*host);
    request.Port = host->Port;
    // The trailing slash lets the folder be joined with file names directly.
    request.Folder = folder.Value() + QLatin1Char('/');
    request.CPUTypeSpeed = host->CPUTypeSpeed;
    request.CPUUsage = host->CPUUsage;
    request.PhysicalMemorySize = host->PhysicalMemorySize;
    request.VirtualMemory = host->VirtualMemory;
    request.Volumes = StatisticsVolumes(*host);
    request.TempUnit = tempUnit;
    request.TempUnitSuffix = GetTempUnitSuffix(tempUnit);
    return true;
}

// An unknown kind gets an empty title.
QString StatsChartTitle(int kind)
{
    const QString separator = QStringLiteral(" : ");
    switch (kind) {
    case StatsHealth:
        return LangText(292) + separator + LangTextPlain(115);
    case StatsCurrentTemperature:
        return LangText(292) + separator + LangTextPlain(109);
    case StatsDailyAverage:
        return LangText(12) + separator + LangTextPlain(259);
    case StatsDailyMaximum:
        return LangText(12) + separator + LangTextPlain(260);
    case StatsDiskActivity:
        return LangTextPlain(46);
    case StatsFreeSpace:
        return LangText(80) + separator + LangTextPlain(82);
    case StatsCPUUsage:
        return LangText(612);
    case StatsPhysicalMemory:
        return LangText(200212);
    case StatsVirtualMemory:
        return LangText(200213);
    default:
        return QString();
    }
}

// All three temperature kinds share one axis title, in the display unit's suffix.
QString StatsAxisTitle(int kind, const QString &tempUnitSuffix)
{
    switch (kind) {
    case StatsHealth:
        return LangTextPlain(115) + QStringLiteral(" [%]");
    case StatsCurrentTemperature:
    case StatsDailyAverage:
    case StatsDailyMaximum:
        return LangTextPlain(12) + QStringLiteral(" [") + tempUnitSuffix + QLatin1Char(']');
    case StatsDiskActivity:
        return LangTextPlain(46) + QStringLiteral(" [%]");
    case StatsFreeSpace:
        return LangTextPlain(82) + QStringLiteral(" [MB]");
    case StatsCPUUsage:
        return LangTextPlain(612) + QStringLiteral(" [%]");
    case StatsPhysicalMemory:
        return LangTextPlain(200212) + QStringLiteral(" [MB]");
    case StatsVirtualMemory:
        return LangTextPlain(200213) + QStringLiteral(" [MB]");
    default:
        return QString();
    }
}

// The default caption covers all five drive kinds and any unknown kind.
QString StatsDiskLabel(int kind)
{
    switch (kind) {
    case StatsFreeSpace:
        return LangText(80);
    case StatsCPUUsage:
        return LangTextPlain(361);
    case StatsPhysicalMemory:
        return LangText(363);
    case StatsVirtualMemory:
        return LangText(200213);
    default:
        return LangText(86);
    }
}

// For CPU usage the processors are counted as the fields of CPUUsage: four fields give the type
// and speed followed by " [4]", a single field the type and speed alone; drive kinds read "#0 :
// model (serial)".
QString StatsDiskName(const TStatisticsRequest &request)
{
    switch (request.Kind) {
    case StatsFreeSpace:
        return QString();
    case StatsCPUUsage: {
        const int processors = CountFields(request.CPUUsage);
        return processors > 1 ? request.CPUTypeSpeed + QStringLiteral(" [%1]").arg(processors) : request.CPUTypeSpeed;
    }
    case StatsPhysicalMemory:
        return request.PhysicalMemorySize;
    case StatsVirtualMemory:
        return request.VirtualMemory;
    default:
        return QStringLiteral("#%1 : %2 (%3)").arg(request.DiskNumber).arg(request.Model, request.Serial);
    }
}

// Both name checks are made on the upper-cased name, so they ignore case.
bool IsStatsFileIncluded(const QString &fileName, const TStatsPeriod &period, const QDateTime &now)
{
    const QString name = QFileInfo(fileName).fileName();
    const QString upper = name.toUpper();
    // A partial transfer, or a report still being received, holds no complete report.
    if (upper.contains(QLatin1String("-PART")) || upper.endsWith(QLatin1String(".NEW")))
        return false;
    // The whole history also takes files whose names carry no date.
    if (period.Choice == PeriodAll)
        return true;
    const QDateTime dated = ReportFileNameToDateTime(name);
    if (!dated.isValid())
        return false;
    // The cutoff is the midnight that starts the day Days days before today, and it is exclusive:
    // with Days = 2, the two previous calendar days and today count.
    if (period.Choice == PeriodMostRecent)
        return QDateTime(now.date().addDays(-period.Days), QTime(0, 0)) < dated;
    // Runs from midnight of From up to, but excluding, the midnight after To, so all of To's day
    // counts.
    if (period.Choice == PeriodBetweenDates)
        return dated >= QDateTime(period.From, QTime(0, 0)) && dated < QDateTime(period.To.addDays(1), QTime(0, 0));
    // An unknown choice includes nothing.
    return false;
}

// The upper-cased text before the first blank, so "c: (#0) ..." gives "C:"; the whole line when it
// has no blank.
QString StatsLogicalDrive(const QString &volumeLine)
{
    const QString upper = volumeLine.toUpper();
    const qsizetype blank = upper.indexOf(QLatin1Char(' '));
    return blank < 0 ? upper : upper.left(blank);
}

// "8192 MB" gives 8192; a text without a blank, a non-number or a total outside 1..999999 gives
// the 8192 default.
double StatsMemoryAxisMax(const QString &memoryText)
{
    const qsizetype blank = memoryText.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return kDefaultMemoryMax;
    bool ok = false;
    const int total = memoryText.left(blank).toInt(&ok);
    return ok && total >= 1 && total <= kMaxMemoryTotal ? double(total) : kDefaultMemoryMax;
}

// Free space starts with a fixed axis from 0 that AddDocumentPoints raises; the memory kinds are
// fixed from 0 to the host's total; every other kind starts automatic.
TStatsChart THistoryStatistics::BuildChart(const TStatsPeriod &period, const TStatsVolume &volume) const
{
    const int kind = m_request.Kind;
    TStatsChart chart;
    chart.Title = StatsChartTitle(kind);
    chart.AxisTitle = StatsAxisTitle(kind, m_request.TempUnitSuffix);
    QString logicalDrive;
    if (kind == StatsFreeSpace) {
        logicalDrive = StatsLogicalDrive(volume.Line);
        // Max starts at 1.0, so the first free value above it lifts the axis to a whole step.
        chart.Axis = TStatsAxis{false, 0, 1.0};
    } else if (kind == StatsPhysicalMemory || kind == StatsVirtualMemory) {
        chart.Axis = TStatsAxis{
            false, 0,
            StatsMemoryAxisMax(kind == StatsPhysicalMemory ? m_request.PhysicalMemorySize : m_request.VirtualMemory)};
    }

    // Taken from the injected clock so the period checks can run against a fixed time.
    const QDateTime now = m_clock.Now();
    const QDir folder(m_request.Folder);
    // Hidden and system files are listed too; the name order matters only for equal times, since
    // the points are re-sorted by time below.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        if (!MatchesMask(file.fileName(), QString::fromLatin1(kStatsFileMask))
            || !IsStatsFileIncluded(file.fileName(), period, now))
            continue;
        // The point's time is the file's modification time, not the date in its name.
        AddReportPoint(file.filePath(), file.lastModified(), chart, logicalDrive, volume.TotalMB);
    }
    // Reports arrive by name, hourly copies beside daily ones: the line follows time.
    std::stable_sort(chart.Points.begin(), chart.Points.end(),
                     [](const TStatsPoint &a, const TStatsPoint &b) { return a.Time < b.Time; });

    // An automatic axis over only zeros, or over no points at all (all_of is true on an empty
    // list), gets the fixed -0.05 to 1.0 range instead.
    if (chart.Axis.Automatic) {
        const bool allZero = std::all_of(chart.Points.begin(), chart.Points.end(),
                                         [](const TStatsPoint &point) { return point.Value == 0; });
        if (allZero)
            chart.Axis = TStatsAxis{false, kEmptyAxisMin, kEmptyAxisMax};
    }
    return chart;
}

void THistoryStatistics::AddReportPoint(const QString &fileName, const QDateTime &fileTime, TStatsChart &chart,
                                        const QString &logicalDrive, qint64 totalMB) const
{
    TReportDocument doc;
    // Parse errors are reported or not as the request's LogParseErrors says.
    LoadXMLFileOrEmpty(doc, fileName, m_request.LogParseErrors);
    AddDocumentPoints(doc, fileTime, chart, logicalDrive, totalMB);
}

void THistoryStatistics::AddDocumentPoints(TReportDocument &doc, const QDateTime &fileTime, TStatsChart &chart,
                                           const QString &logicalDrive, qint64 totalMB) const
{
    const int kind = m_request.Kind;
    // Read once per report and shared by every point this report adds.
    const QString label = GetXMLPathText(doc, Path(kDateTimePath));
    const auto add = [&](double value) { chart.Points.append(TStatsPoint{fileTime, value, label}); };

    if (IsDiskKind(kind)) {
        // The drive's elements are found under the request's disk number.
        const QString disk = DiskPath(m_request.DiskNumber);
        const QString summary = disk + QStringLiteral("<Hard_Disk_Summary>");
        // Another drive may sit in the same position in older reports.
        if (GetXMLPathText(doc, summary + QStringLiteral("<Hard_Disk_Model_ID>")) != m_request.Model
            || GetXMLPathText(doc, summary + QStringLiteral("<Hard_Disk_Serial_Number>")) != m_request.Serial)
            return;
        switch (kind) {
        case StatsHealth:
        case StatsDiskActivity: {
            QString text;
            if (kind == StatsHealth) {
                text = GetXMLPathText(doc, summary + QStringLiteral("<Health>"));
            } else {
                const QString transfer = disk + QStringLiteral("<Transfer_Rate_Information>");
                text = GetXMLPathText(doc, transfer + QStringLiteral("<Current_Disk_Activity>"));
                // Reports without an activity element are read for the disk usage element instead.
                if (text.isEmpty())
                    text = GetXMLPathText(doc, transfer + QStringLiteral("<Current_Disk_Usage>"));
            }
            // Read as report loading reads it: "98 % (was 99 %)" is 98.
            const qint32 value = ReportValueToInt(text);
            // Only values of 0 or more are charted; anything below is dropped.
            if (value > -1)
                add(double(value));
            return;
        }
        case StatsCurrentTemperature:
        case StatsDailyMaximum: {
            const QString element = kind == StatsCurrentTemperature ? QStringLiteral("<Current_Temperature>")
                                                                    : QStringLiteral("<Daily_Maximum>");
            // Celsius as report loading reads it ("38.5 C" with its decimals), converted
            // for a Fahrenheit display (capped like every shown temperature).
            const double value = std::nearbyint(
                ConvertTempF(ReportTemperatureValueC(GetXMLPathText(doc, summary + element)), m_request.TempUnit));
            if (value > -1)
                add(value);
            return;
        }
        // Keeps its decimals, unrounded, and needs a value of 0 or more.
        case StatsDailyAverage: {
            const double value = ConvertTempF(
                ReportTemperatureDecimalC(GetXMLPathText(doc, summary + QStringLiteral("<Daily_Average>"))),
                m_request.TempUnit);
            if (value >= 0.0)
                add(value);
            return;
        }
        default:
            return;
        }
    }

    switch (kind) {
    case StatsFreeSpace: {
        QStringList records;
        ReadXMLRecords(doc, Path(kPartitionsPath), records);
        for (const QString &record : records) {
            // Compared as an upper-cased prefix; an empty logicalDrive, as with no chosen volume,
            // matches every record.
            if (!ValueAfterEquals(GetField(record, 2)).toUpper().startsWith(logicalDrive))
                continue;
            // Totals and free space come in MB, GB or TB: compared and charted in MB.
            bool ok = false;
            const qint64 total = SizeTextToMB(ValueAfterEquals(GetField(record, 3))).toLongLong(&ok);
            // A record whose total differs from the chosen line's TotalMB, such as the volume at
            // another size, is skipped.
            if (!ok || total != totalMB)
                continue;
            const qint64 free = SizeTextToMB(ValueAfterEquals(GetField(record, 4))).toLongLong(&ok);
            if (!ok || free < 0)
                continue;
            // Only raises the axis, so the maximum ends one step above the largest free value of
            // the period.
            if (double(free) > chart.Axis.Max)
                chart.Axis.Max = double((free / qint64(kFreeSpaceStep)) + 1) * kFreeSpaceStep;
            add(double(free));
        }
        return;
    }
    case StatsCPUUsage: {
        // Each field is read after its first colon, or whole when it has none; unreadable fields
        // count as 0 but still divide, so fields reading 20, 40 and nothing give 20.
        const QString text = GetXMLPathText(doc, Path(kCPUUsagePath));
        const int count = CountFields(text);
        if (count < 1)
            return;
        qint64 sum = 0;
        for (int i = 1; i <= count; ++i) {
            QString field = GetField(text, i);
            field = field.mid(field.indexOf(QLatin1Char(':')) + 1);
            sum += std::max<qint64>(DigitsValue(field), 0);
        }
        add(double(sum) / count);
        return;
    }
    case StatsPhysicalMemory:
    case StatsVirtualMemory: {
        QString text = GetXMLPathText(doc, Path(kind == StatsPhysicalMemory ? kPhysicalMemoryPath : kVirtualMemoryPath));
        // Without a colon there is no value; the digits between the colon and any '(' must give
        // more than 0 to be charted.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return;
        text = text.mid(colon + 1);
        const qsizetype bracket = text.indexOf(QLatin1Char('('));
        if (bracket >= 0)
            text = text.left(bracket);
        const qint64 value = DigitsValue(text);
        if (value > 0)
            add(double(value));
        return;
    }
    default:
        return;
    }
}

} // namespace kvl
