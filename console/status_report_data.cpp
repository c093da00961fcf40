/*
 * Gathers the PDF status report's figures from the given rows. CollectReportData resets the
 * object, counts hosts and passes each row to AddReportDrive, which updates the running averages,
 * the extremes and the sorted set of online hosts. It then fixes the summary texts. SummaryLines,
 * RowTexts and DetailPageCount read those results later. AddReportDrive and RowTexts use the model
 * and cells pointers that CollectReportData stores, so CollectReportData must run first, and both
 * objects must stay alive while the data is used.
 */
#include "console/status_report_data.h"

#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_values.h"
#include "core/model/thresholds.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <algorithm>
#include <exception>

namespace kvl {

namespace {

const QString kNoValue = QStringLiteral("-");
const QString kPercent = QStringLiteral(" %");
constexpr int kFirstSummaryLine = 2;
constexpr int kSummaryLineHeight = 20;
constexpr int kSummaryLinesTop = 127;
constexpr int kColumnCapacity = 2;
constexpr int kColumnFree = 3;

} // namespace

bool TStatusReportData::CollectReportData(const TDataModel &model, const TDriveCells &cells,
                                          const QList<PDriveRecord> &rows, int mode, THostCounts hosts)
{
    *this = TStatusReportData();
    m_cells = &cells;
    m_model = &model;

    m_summary.PollListCount = hosts.PollListCount;
    // Every host sets AnyPushedHost, archived ones included even when the count skips them. GUID
    // keys count as pushed hosts, all others as polled.
    for (const THostData *host : model.HostList) {
        const bool pushed = IsGUIDHostKey(host->HostKey);
        m_summary.AnyPushedHost = m_summary.AnyPushedHost || pushed;
        if (host->Archived && !hosts.ShowArchived)
            continue;
        ++(pushed ? m_summary.PushedHosts : m_summary.PolledHosts);
    }

    // An exception from any drive abandons the collection. The texts stay empty, and the drives
    // gathered so far remain.
    try {
        for (const PDriveRecord drive : rows)
            AddReportDrive(drive, mode);
    } catch (const std::exception &) {
        return false;
    }

    const TDriveListSettings &s = cells.Settings();
    // The positions are those AddReportDrive took from the model's drive list.
    const auto driveText = [&](int position) { return DriveText(model.DriveList.At(position)); };
    m_texts.Hosts = m_summary.HostsText();
    // Counts the distinct hosts of the report's online drives, not all hosts.
    m_texts.OnlineHosts = QString::number(m_onlineKeys.size());
    m_texts.Drives = QString::number(m_drives.size());
    m_texts.Failures = QString::number(m_summary.FailCount);
    m_texts.Healthy = QString::number(m_summary.PerfectCount);
    m_texts.AvgTemp = m_summary.AvgTempText(s.TempUnit, s.TempUnitSuffix);
    m_texts.AvgHealth = m_summary.AvgHealthText();
    m_texts.HighestTemp = m_summary.WorstTempText(s.TempUnit, s.TempUnitSuffix);
    m_texts.HottestDrive = driveText(m_summary.HottestPosition);
    m_texts.LowestHealth = m_summary.WorstHealthText();
    m_texts.LowestHealthDrive = driveText(m_summary.LowestHealthPosition);
    m_texts.LowestPerf = m_summary.WorstPerfText();
    m_texts.LowestPerfDrive = driveText(m_summary.LowestPerfPosition);
    return true;
}

void TStatusReportData::AddReportDrive(const TDriveRecord *drive, int mode)
{
    // With mode 1, only rows matching the filter count; any other mode takes every row given.
    if (!drive || (mode == ExportAllRows && !drive->FilterMatch))
        return;
    if (drive->Online && drive->Host) {
        // Inserting at lower_bound only when the key is absent keeps the list sorted and free of
        // duplicates.
        const auto at = std::lower_bound(m_onlineKeys.begin(), m_onlineKeys.end(), drive->Host->HostKey);
        if (at == m_onlineKeys.end() || *at != drive->Host->HostKey)
            m_onlineKeys.insert(at, drive->Host->HostKey);
    }
    const TDriveListSettings &s = m_cells->Settings();
    const TThresholdCache &thresholds = m_cells->Thresholds();
    const int position = m_model->DriveList.IndexOf(drive);
    TFleetSummary &f = m_summary;
    if (drive->Health >= 0) {
        ++f.HealthCount;
        // Running mean: healths 80 and then 100 give 80, then 80 + (100-80)/2 = 90. A negative
        // health is unknown and is skipped entirely.
        f.AvgHealth += (drive->Health - f.AvgHealth) / f.HealthCount;
        // At or below the red threshold counts as failed, otherwise at or above yellow counts as
        // perfect. Health between the two counts as neither.
        if (thresholds.RedHealth(s.LOCond, drive) >= drive->Health)
            ++f.FailCount;
        else if (thresholds.YellowHealth(s.HICond, drive) <= drive->Health)
            ++f.PerfectCount;
        // The strict comparison keeps the first drive among those of equal lowest health; the
        // hottest check works the same way.
        if (drive->Health < f.LowestHealth) {
            f.LowestHealth = drive->Health;
            f.LowestHealthPosition = position;
        }
    }
    if (drive->Performance >= 0 && drive->Performance < f.LowestPerf) {
        f.LowestPerf = drive->Performance;
        f.LowestPerfPosition = position;
    }
    // A temperature of 0 or below stays out of the average and the hottest.
    if (drive->Temperature > 0) {
        ++f.TempCount;
        f.AvgTemp += (drive->Temperature - f.AvgTemp) / f.TempCount;
        if (drive->Temperature > f.HottestTemp) {
            f.HottestTemp = drive->Temperature;
            f.HottestPosition = position;
        }
    }
    // Every drive that passes the filter is kept in the given order, whatever its figures.
    m_drives.append(const_cast<PDriveRecord>(drive));
}

QString TStatusReportData::DriveText(const TDriveRecord *drive)
{
    if (!drive || !drive->Host)
        return QString();
    return HostLabel(*drive->Host) + QStringLiteral(" - ") + drive->Model;
}

QString TStatusReportData::CleanSummaryLabel(const QString &label)
{
    // One colon is removed, and only after trimming, so "temp.: " also gives "Temp.".
    QString text = CapitalizeFirst(label).trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

std::vector<TSummaryLine> TStatusReportData::SummaryLines() const
{
    std::vector<TSummaryLine> lines;
    // Numbering starts at 2, so the first top is 2*20+127 = 167. Each later line, blank ones
    // included, sits 20 lower.
    int counter = kFirstSummaryLine;
    const auto line = [&](const QString &label, const QString &value) {
        lines.push_back({CleanSummaryLabel(label), value, counter * kSummaryLineHeight + kSummaryLinesTop,
                         value.isEmpty() && !label.isEmpty()});
        ++counter;
    };
    const auto section = [&](const QString &title, bool blankLineFirst) {
        if (blankLineFirst)
            line(QString(), QString());
        line(title, QString());
    };
    // Worst figure, two spaces, then the drive it belongs to.
    const auto worst = [](const QString &value, const QString &drive) { return value + QStringLiteral("  ") + drive; };

    section(LangText(200022), false);
    line(LangText(200064), m_texts.Hosts);
    line(LangText(200065), m_texts.OnlineHosts);
    line(LangText(200066), m_texts.Drives);
    line(LangText(200067), m_texts.Failures);
    line(LangText(200068), m_texts.Healthy);
    section(LangText(200023), true);
    line(LangText(350), m_texts.AvgTemp);
    line(LangText(115), m_texts.AvgHealth);
    section(LangText(76), true);
    line(LangText(350), worst(m_texts.HighestTemp, m_texts.HottestDrive));
    line(LangText(115), worst(m_texts.LowestHealth, m_texts.LowestHealthDrive));
    line(LangText(114), worst(m_texts.LowestPerf, m_texts.LowestPerfDrive));
    return lines;
}

std::array<QString, ReportColumnCount> TStatusReportData::RowTexts(const TDriveRecord &drive) const
{
    const TDriveListSettings &s = m_cells->Settings();
    // Only a negative temperature prints "-", so 0 prints as a number. The value is converted to
    // the display unit and its suffix added.
    const QString temp = drive.Temperature < 0
        ? kNoValue
        : QString::number(ConvertTemp(drive.Temperature, s.TempUnit)) + QLatin1Char(' ') + s.TempUnitSuffix;
    const QString health = drive.Health < 0 ? kNoValue : QString::number(drive.Health) + kPercent;
    // The column has no room for a description; the port tells agents on one address apart.
    return {drive.Host ? HostLabel(QString(), drive.Host->HostName, drive.Host->Port) : QString(),
            drive.Model,
            drive.Serial,
            m_cells->GetPDNodeText(&drive, kColumnCapacity),
            m_cells->GetPDNodeText(&drive, kColumnFree),
            temp,
            health,
            drive.PowerOnTime};
}

std::array<QString, ReportColumnCount> TStatusReportData::ColumnHeadings()
{
    // Headings follow RowTexts' column order. The serial heading is fixed text, and Capacity goes
    // through TranslateText instead of a text number.
    return {LangText(200069), LangTextPlain(200009), QStringLiteral("S/N"), TranslateText(QStringLiteral("Capacity")),
            LangText(200073), LangTextPlain(350),    LangTextPlain(115),   LangTextPlain(318)};
}

} // namespace kvl
