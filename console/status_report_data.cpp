#include "console/status_report_data.h"

#include "core/model/host_keys.h"
#include "core/model/report_values.h"
#include "core/model/thresholds.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <algorithm>
#include <exception>

namespace kvl {

namespace {

const QString kUnknown = QStringLiteral("?");
const QString kNoValue = QStringLiteral("-");
const QString kPercent = QStringLiteral(" %");
constexpr int kFirstSummaryLine = 2;
constexpr int kSummaryLineHeight = 20;
constexpr int kSummaryLinesTop = 127;
constexpr int kColumnCapacity = 2;
constexpr int kColumnFree = 3;

// Averages keep a decimal point whatever the locale.
QString TwoDecimals(double value) { return QString::number(value, 'f', 2); }

} // namespace

bool TStatusReportData::CollectReportData(const TDataModel &model, const TDriveCells &cells,
                                          const QList<PDriveRecord> &rows, int mode, THostCounts hosts)
{
    *this = TStatusReportData();
    m_cells = &cells;

    bool anyPushed = false;
    int polled = 0;
    int pushed = 0;
    for (const THostData *host : model.HostList) {
        const bool isPushed = IsGUIDHostKey(host->HostKey);
        anyPushed = anyPushed || isPushed;
        if (host->Archived && !hosts.ShowArchived)
            continue;
        ++(isPushed ? pushed : polled);
    }
    m_texts.Hosts = QString::number(anyPushed ? polled + pushed : hosts.PollListCount);

    try {
        for (const PDriveRecord drive : rows)
            AddReportDrive(drive, mode);
    } catch (const std::exception &) {
        return false;
    }

    const TDriveListSettings &s = cells.Settings();
    const QString unit = QLatin1Char(' ') + s.TempUnitSuffix;
    m_texts.OnlineHosts = QString::number(m_onlineKeys.size());
    m_texts.Drives = QString::number(m_drives.size());
    m_texts.Failures = QString::number(m_failures);
    m_texts.Healthy = QString::number(m_healthy);
    m_texts.AvgTemp = (m_tempCount > 0 ? TwoDecimals(ConvertTempF(m_avgTemp, s.TempUnit)) : kUnknown) + unit;
    m_texts.AvgHealth = (m_healthCount > 0 ? TwoDecimals(m_avgHealth) : kUnknown) + kPercent;
    m_texts.HighestTemp = (m_hottestDrive ? QString::number(qRound(ConvertTempF(m_highestTemp, s.TempUnit))) : kUnknown)
        + unit;
    m_texts.HottestDrive = DriveText(m_hottestDrive);
    m_texts.LowestHealth = (m_lowestHealthDrive ? QString::number(m_lowestHealth) : kUnknown) + kPercent;
    m_texts.LowestHealthDrive = DriveText(m_lowestHealthDrive);
    m_texts.LowestPerf = (m_lowestPerf < 101 ? QString::number(m_lowestPerf) : kUnknown) + kPercent;
    m_texts.LowestPerfDrive = DriveText(m_lowestPerfDrive);
    return true;
}

void TStatusReportData::AddReportDrive(const TDriveRecord *drive, int mode)
{
    if (!drive || (mode == ExportAllRows && !drive->FilterMatch))
        return;
    if (drive->Online && drive->Host) {
        const auto at = std::lower_bound(m_onlineKeys.begin(), m_onlineKeys.end(), drive->Host->HostKey);
        if (at == m_onlineKeys.end() || *at != drive->Host->HostKey)
            m_onlineKeys.insert(at, drive->Host->HostKey);
    }
    const TDriveListSettings &s = m_cells->Settings();
    const TThresholdCache &thresholds = m_cells->Thresholds();
    if (drive->Health >= 0) {
        ++m_healthCount;
        m_avgHealth += (drive->Health - m_avgHealth) / m_healthCount;
        if (thresholds.RedHealth(s.LOCond, drive) >= drive->Health)
            ++m_failures;
        else if (thresholds.YellowHealth(s.HICond, drive) <= drive->Health)
            ++m_healthy;
        if (drive->Health < m_lowestHealth) {
            m_lowestHealth = drive->Health;
            m_lowestHealthDrive = drive;
        }
    }
    if (drive->Performance >= 0 && drive->Performance < m_lowestPerf) {
        m_lowestPerf = drive->Performance;
        m_lowestPerfDrive = drive;
    }
    if (drive->Temperature > 0) {
        ++m_tempCount;
        m_avgTemp += (drive->Temperature - m_avgTemp) / m_tempCount;
        if (drive->Temperature > m_highestTemp) {
            m_highestTemp = drive->Temperature;
            m_hottestDrive = drive;
        }
    }
    m_drives.append(const_cast<PDriveRecord>(drive));
}

QString TStatusReportData::DriveText(const TDriveRecord *drive)
{
    if (!drive || !drive->Host)
        return QString();
    const QString description = drive->Host->Description.trimmed();
    QString text = description.isEmpty() ? QString() : description + QStringLiteral(" - ");
    return text + drive->Host->HostName + QStringLiteral(" - ") + drive->Model;
}

QString TStatusReportData::CleanSummaryLabel(const QString &label)
{
    QString text = CapitalizeFirst(label).trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

std::vector<TSummaryLine> TStatusReportData::SummaryLines() const
{
    std::vector<TSummaryLine> lines;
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
    const QString temp = drive.Temperature < 0
        ? kNoValue
        : QString::number(ConvertTemp(drive.Temperature, s.TempUnit)) + QLatin1Char(' ') + s.TempUnitSuffix;
    const QString health = drive.Health < 0 ? kNoValue : QString::number(drive.Health) + kPercent;
    return {drive.Host ? drive.Host->HostName : QString(),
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
    return {LangText(200069), LangTextPlain(200009), QStringLiteral("S/N"), TranslateText(QStringLiteral("Capacity")),
            LangText(200073), LangText(350),         LangTextPlain(115),   LangTextPlain(318)};
}

} // namespace kvl
