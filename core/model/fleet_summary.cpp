#include "core/model/fleet_summary.h"

#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "core/model/report_values.h"
#include "foundation/lang_text.h"

#include <QSet>

namespace kvl {

namespace {

constexpr int kTextPolledHosts = 200259;
constexpr int kTextPushedHosts = 200260;
const QString kUnknown = QStringLiteral("?");

// Two decimals with a decimal point whatever the locale.
QString TwoDecimals(double value) { return QString::number(value, 'f', 2); }

void Raise(int &state, int to)
{
    if (state < to)
        state = to;
}

} // namespace

void TFleetSummary::UpdateValues(const TDataModel &model, const TDriveCells &cells, int pollListCount,
                                 bool showArchived)
{
    *this = TFleetSummary();
    PollListCount = pollListCount;
    for (const THostData *host : model.HostList) {
        const bool pushed = IsGUIDHostKey(host->HostKey);
        AnyPushedHost = AnyPushedHost || pushed;
        if (host->Archived && !showArchived)
            continue;
        ++(pushed ? PushedHosts : PolledHosts);
    }

    const TDriveListSettings &s = cells.Settings();
    const TThresholdCache &thresholds = cells.Thresholds();
    // Distinct host keys: two records can share a key (folders whose names differ only in
    // case), so each record's key is noted once, and records are told apart by pointer,
    // which hashes cheaply.
    QSet<const THostData *> seenHosts;
    QSet<QString> onlineKeys;
    DiskCount = int(model.DriveIndexList.size());
    for (const int position : model.DriveIndexList) {
        const TDriveRecord *drive = model.DriveList.At(position);
        if (!drive || !drive->FilterMatch)
            continue;
        if (drive->Online) {
            ++OnlineDrives;
            if (!drive->Host || !seenHosts.contains(drive->Host)) {
                seenHosts.insert(drive->Host);
                onlineKeys.insert(model.DriveList.KeyAt(position));
            }
        } else {
            ++OfflineDrives;
        }
        const TThresholdCache::TLimits limits =
            thresholds.Limits({s.HICond, s.LOCond, s.YelTemp, s.RedTemp}, drive, s.TempUnit);
        if (drive->Health >= 0) {
            ++HealthCount;
            AvgHealth += (drive->Health - AvgHealth) / HealthCount;
            if (drive->Health <= limits[1]) {
                ++FailCount;
                HealthState = SummaryCritical;
            } else if (drive->Health >= limits[0]) {
                ++PerfectCount;
            } else {
                Raise(HealthState, SummaryWarning);
            }
            if (drive->Health < LowestHealth) {
                LowestHealth = drive->Health;
                LowestHealthPosition = position;
            }
        }
        if (drive->Performance >= 0 && drive->Performance < LowestPerf) {
            LowestPerf = drive->Performance;
            LowestPerfPosition = position;
        }
        // An unknown temperature converts to -1 and stays below every threshold.
        const int shown = ConvertTemp(drive->Temperature, s.TempUnit);
        if (drive->Temperature >= 0) {
            if (shown >= limits[3])
                TempState = SummaryCritical;
            else if (shown >= limits[2])
                Raise(TempState, SummaryWarning);
        }
        if (drive->Temperature > 0) {
            ++TempCount;
            AvgTemp += (drive->Temperature - AvgTemp) / TempCount;
            if (drive->Temperature > HottestTemp) {
                HottestTemp = drive->Temperature;
                HottestPosition = position;
            }
        }
        if (FreeState != SummaryCritical) {
            const int status = GetPhysicalDriveFreeSpaceStatus(*drive);
            if (status == 2) {
                FreeState = SummaryCritical;
                FreeHint = GetPartitionInfoText(*drive);
            } else if (status == 1) {
                if (FreeState == SummaryNone)
                    FreeHint = GetPartitionInfoText(*drive);
                FreeState = SummaryWarning;
            }
        }
    }
    OnlineHosts = int(onlineKeys.size());
}

QString TFleetSummary::HostsText() const
{
    return QString::number(AnyPushedHost ? PolledHosts + PushedHosts : PollListCount);
}

QString TFleetSummary::HostsHint() const
{
    if (!AnyPushedHost)
        return QString();
    return LangText(kTextPolledHosts) + QStringLiteral(": ") + QString::number(PollListCount) + QLatin1Char('\r')
        + LangText(kTextPushedHosts) + QStringLiteral(": ") + QString::number(PushedHosts);
}

QString TFleetSummary::AvgTempText(int tempUnit, const QString &suffix) const
{
    const QString number = TempCount > 0 ? TwoDecimals(ConvertTempF(AvgTemp, tempUnit)) : kUnknown;
    return number + QLatin1Char(' ') + suffix;
}

QString TFleetSummary::AvgHealthText() const
{
    return (HealthCount > 0 ? TwoDecimals(AvgHealth) : kUnknown) + QStringLiteral(" %");
}

QString TFleetSummary::WorstTempText(int tempUnit, const QString &suffix) const
{
    const QString number = HottestPosition >= 0 ? QString::number(qRound(ConvertTempF(HottestTemp, tempUnit)))
                                                : kUnknown;
    return number + QLatin1Char(' ') + suffix;
}

QString TFleetSummary::WorstHealthText() const
{
    return (LowestHealthPosition >= 0 ? QString::number(LowestHealth) : kUnknown) + QStringLiteral(" %");
}

QString TFleetSummary::WorstPerfText() const
{
    return (LowestPerf < NoLowest ? QString::number(LowestPerf) : kUnknown) + QStringLiteral(" %");
}

QString TFleetSummary::WorstHint(const TDataModel &model, int position)
{
    const TDriveRecord *drive = position >= 0 ? model.DriveList.At(position) : nullptr;
    if (!drive || !drive->Host)
        return QString();
    const QString description = drive->Host->Description.trimmed();
    QString hint = description.isEmpty() ? QString() : description + QStringLiteral(" - ");
    return hint + drive->Host->HostName + QLatin1Char('\r') + drive->Model;
}

int TFleetSummary::LightOf(int state)
{
    return state == SummaryNone ? SummaryGood : state;
}

int TFleetSummary::ConnectionState() const
{
    if (OnlineDrives + OfflineDrives == 0)
        return SummaryNone;
    if (OnlineDrives == 0)
        return SummaryCritical;
    return OfflineDrives == 0 ? SummaryGood : SummaryWarning;
}

} // namespace kvl
