/*
 * Computes the figures of the fleet summary from the data model and the drive list settings, then
 * formats them as texts, hints and light states. UpdateValues resets every field and counts the
 * hosts. It then makes two passes over the drives: one in record order that classifies each listed
 * drive matching the filter, and one in DriveIndexList order that sums these classes into counts,
 * running means and the first worst drives. The text and state methods only read what the last
 * UpdateValues left.
 */
#include "core/model/fleet_summary.h"

#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "core/model/report_values.h"
#include "foundation/lang_text.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace kvl {

namespace {

constexpr int kTextPolledHosts = 200259;
constexpr int kTextPushedHosts = 200260;
const QString kUnknown = QStringLiteral("?");

// Two decimals with a decimal point whatever the locale.
QString TwoDecimals(double value) { return QString::number(value, 'f', 2); }

// Moves the state up and never down, so a warning cannot lower a critical state already reached.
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
    // The reset above drops every figure of the previous call; the fields are only valid after
    // this method has run.
    PollListCount = pollListCount;
    for (const THostData *host : model.HostList) {
        const bool pushed = IsGUIDHostKey(host->HostKey);
        // This is set before the archived test, so a hidden archived pushed host still switches
        // HostsText and HostsHint to the split form.
        AnyPushedHost = AnyPushedHost || pushed;
        if (host->Archived && !showArchived)
            continue;
        ++(pushed ? PushedHosts : PolledHosts);
    }

    const TDriveListSettings &s = cells.Settings();
    const TThresholdCache &thresholds = cells.Thresholds();
    DiskCount = int(model.DriveIndexList.size());

    // First every listed drive's values in the order the records lie in memory, then the
    // running means and the first worst drives in list order over those values alone: in
    // a sorted list neighbouring rows are records far apart, and a fleet's pass was spent
    // waiting for them.
    struct TValues {
        bool Listed = false;
        bool Online = false;
        qint8 HealthClass = 0; // 0 none, 1 perfect, 2 warning, 3 critical
        qint8 TempClass = 0;   // 0 none, 2 warning, 3 critical
        qint8 FreeStatus = 0;
        int Health = -1;
        int Performance = -1;
        int Temperature = -1;
    };
    const int count = model.DriveList.Count();
    // One slot per record, indexed by record position; a negative count gives no slots.
    std::vector<TValues> values(size_t(std::max(count, 0)));
    // Positions outside the record range are skipped here and again in the second pass.
    for (const int position : model.DriveIndexList)
        if (position >= 0 && position < count)
            values[size_t(position)].Listed = true;
    // Distinct host keys: two records can share a key (folders whose names differ only in
    // case), so the keys are what is counted; a host's drives lie together, so its key is
    // taken once per run of them.
    QSet<QString> onlineKeys;
    onlineKeys.reserve(model.HostList.Count());
    const THostData *lastOnlineHost = nullptr;
    for (int position = 0; position < count; ++position) {
        TValues &v = values[size_t(position)];
        if (!v.Listed)
            continue;
        const TDriveRecord *drive = model.DriveList.At(position);
        // A missing record or one that fails the filter is unmarked, so the second pass passes
        // over it.
        if (!drive || !drive->FilterMatch) {
            v.Listed = false;
            continue;
        }
        v.Online = drive->Online;
        // The drives of a host lie together, so the set gets one insert per run of them; a drive
        // without a host inserts every time, and the set drops the duplicates.
        if (v.Online && (!drive->Host || drive->Host != lastOnlineHost)) {
            lastOnlineHost = drive->Host;
            onlineKeys.insert(model.DriveList.KeyAt(position));
        }
        v.Health = drive->Health;
        v.Performance = drive->Performance;
        v.Temperature = drive->Temperature;
        // The limits are fetched only when there is a health or a temperature to classify.
        if (v.Health >= 0 || v.Temperature >= 0) {
            const TThresholdCache::TLimits limits =
                thresholds.Limits({s.HICond, s.LOCond, s.YelTemp, s.RedTemp}, drive, s.TempUnit);
            // For example, with limits[0] 90 and limits[1] 50, a health of 50 is critical, 70 is a
            // warning and 90 is good.
            if (v.Health >= 0)
                v.HealthClass = v.Health <= limits[1] ? SummaryCritical
                    : v.Health >= limits[0]           ? SummaryGood
                                                      : SummaryWarning;
            if (v.Temperature >= 0) {
                // The temperature is compared in s.TempUnit, the same unit in which the limits
                // were requested.
                const int shown = ConvertTemp(v.Temperature, s.TempUnit);
                v.TempClass = shown >= limits[3] ? SummaryCritical : shown >= limits[2] ? SummaryWarning : SummaryNone;
            }
        }
        v.FreeStatus = qint8(GetPhysicalDriveFreeSpaceStatus(*drive));
    }

    // The strict comparisons below keep the first drive in list order among equal worst values.
    for (const int position : model.DriveIndexList) {
        if (position < 0 || position >= count || !values[size_t(position)].Listed)
            continue;
        const TValues &v = values[size_t(position)];
        ++(v.Online ? OnlineDrives : OfflineDrives);
        if (v.Health >= 0) {
            ++HealthCount;
            // A running mean: health 80 and then 90 gives 80, then 80 + (90 - 80) / 2 = 85.
            AvgHealth += (v.Health - AvgHealth) / HealthCount;
            if (v.HealthClass == SummaryCritical) {
                ++FailCount;
                // Critical is set outright, while a warning only raises the state.
                HealthState = SummaryCritical;
            } else if (v.HealthClass == SummaryGood) {
                ++PerfectCount;
            } else {
                Raise(HealthState, SummaryWarning);
            }
            if (v.Health < LowestHealth) {
                LowestHealth = v.Health;
                LowestHealthPosition = position;
            }
        }
        if (v.Performance >= 0 && v.Performance < LowestPerf) {
            LowestPerf = v.Performance;
            LowestPerfPosition = position;
        }
        // An unknown temperature stays below every threshold.
        if (v.TempClass == SummaryCritical)
            TempState = SummaryCritical;
        else if (v.TempClass == SummaryWarning)
            Raise(TempState, SummaryWarning);
        // A temperature of 0 still counts for the classes above but stays out of the mean and the
        // hottest drive.
        if (v.Temperature > 0) {
            ++TempCount;
            AvgTemp += (v.Temperature - AvgTemp) / TempCount;
            if (v.Temperature > HottestTemp) {
                HottestTemp = v.Temperature;
                HottestPosition = position;
            }
        }
        // The hint names the first critical drive; until one is found, it names the first warning
        // drive.
        if (FreeState != SummaryCritical) {
            if (v.FreeStatus == 2) {
                FreeState = SummaryCritical;
                FreeHint = GetPartitionInfoText(*model.DriveList.At(position));
            } else if (v.FreeStatus == 1) {
                if (FreeState == SummaryNone)
                    FreeHint = GetPartitionInfoText(*model.DriveList.At(position));
                FreeState = SummaryWarning;
            }
        }
    }
    OnlineHosts = int(onlineKeys.size());
}

QString TFleetSummary::HostsText() const
{
    // Without pushed hosts the poll list count is shown; with them, the listed polled and pushed
    // hosts are counted instead.
    return QString::number(AnyPushedHost ? PolledHosts + PushedHosts : PollListCount);
}

QString TFleetSummary::HostsHint() const
{
    if (!AnyPushedHost)
        return QString();
    // The two parts are separated by '\r'.
    return LangText(kTextPolledHosts) + QStringLiteral(": ") + QString::number(PollListCount) + QLatin1Char('\r')
        + LangText(kTextPushedHosts) + QStringLiteral(": ") + QString::number(PushedHosts);
}

QString TFleetSummary::AvgTempText(int tempUnit, const QString &suffix) const
{
    // Only the mean is converted; it is shown with two decimals.
    const QString number = TempCount > 0 ? TwoDecimals(ConvertTempF(AvgTemp, tempUnit)) : kUnknown;
    return number + QLatin1Char(' ') + suffix;
}

QString TFleetSummary::AvgHealthText() const
{
    return (HealthCount > 0 ? TwoDecimals(AvgHealth) : kUnknown) + QStringLiteral(" %");
}

QString TFleetSummary::WorstTempText(int tempUnit, const QString &suffix) const
{
    // The hottest temperature is converted first and then rounded to whole degrees.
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
    // LowestPerf is still NoLowest when no drive gave a performance.
    return (LowestPerf < NoLowest ? QString::number(LowestPerf) : kUnknown) + QStringLiteral(" %");
}

QString TFleetSummary::WorstHint(const TDataModel &model, int position)
{
    // A position of -1 or a drive without a host gives an empty hint.
    const TDriveRecord *drive = position >= 0 ? model.DriveList.At(position) : nullptr;
    if (!drive || !drive->Host)
        return QString();
    const QString description = drive->Host->Description.trimmed();
    QString hint = description.isEmpty() ? QString() : description + QStringLiteral(" - ");
    return hint + drive->Host->HostName + QLatin1Char('\r') + drive->Model;
}

int TFleetSummary::LightOf(int state)
{
    // A state with nothing to report shows as good.
    return state == SummaryNone ? SummaryGood : state;
}

int TFleetSummary::ConnectionState() const
{
    // No drives at all gives none, all offline gives critical, and a mix of online and offline
    // gives a warning.
    if (OnlineDrives + OfflineDrives == 0)
        return SummaryNone;
    if (OnlineDrives == 0)
        return SummaryCritical;
    return OfflineDrives == 0 ? SummaryGood : SummaryWarning;
}

} // namespace kvl
