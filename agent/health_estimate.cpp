#include "agent/health_estimate.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <utility>

namespace kvl::agent {
namespace {

// The penalty of a raw count: the last step whose lower bound the count reaches.
int Steps(std::optional<qint64> count, std::initializer_list<std::pair<qint64, int>> steps)
{
    int penalty = 0;
    if (count)
        for (const auto &[from, points] : steps)
            if (*count >= from)
                penalty = points;
    return penalty;
}

// "1 reallocated sector", "16 reallocated sectors".
QString Counted(qint64 n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString JoinPhrases(const QStringList &phrases)
{
    if (phrases.size() <= 1)
        return phrases.value(0);
    return phrases.mid(0, phrases.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + phrases.last();
}

bool IsNvme(const TDiskData &d) { return d.Protocol.compare(QLatin1String("NVMe"), Qt::CaseInsensitive) == 0; }

} // namespace

THealthEstimate EstimateHealth(const TDiskData &d)
{
    THealthEstimate out;
    if (!d.Parsed || !d.SmartAvailable) {
        out.Percent = -1;
        out.Description = d.Parsed ? QStringLiteral("S.M.A.R.T. not available: the disk or its controller gives no health data, so its health is unknown.")
                                   : QStringLiteral("The disk could not be read, so its health is unknown.");
        out.Tip = d.Parsed ? QStringLiteral("Check whether S.M.A.R.T. can be enabled for this disk or its controller.")
                           : QStringLiteral("See the Errors section of this report.");
        return out;
    }

    // smartctl calls an NVMe disk FAILED for any critical-warning bit, the temperature bit
    // too: the bits themselves are weighed below. A FAILED verdict with no bit set is the
    // disk's own, as it is for every other kind.
    const bool verdictFromBits = IsNvme(d) && d.CriticalWarning != 0;
    const bool failed = d.SmartPassed == false && !verdictFromBits;

    int penalty = 0;
    int cap = 100;
    QStringList phrases;
    if (failed)
        phrases << QStringLiteral("the disk's own health check says FAILED");
    auto note = [&phrases](std::optional<qint64> n, const char *one, const char *many) {
        if (n && *n > 0)
            phrases << Counted(*n, one, many);
    };

    // Remapped sectors: each step is an order of magnitude.
    const std::optional<qint64> remapped = d.Reallocated ? d.Reallocated : d.GrownDefects;
    penalty += Steps(remapped, {{1, 10}, {10, 20}, {100, 30}, {1000, 40}});
    note(d.Reallocated, "reallocated sector", "reallocated sectors");
    note(d.GrownDefects, "grown defect", "grown defects");
    // Pending and offline-uncorrectable usually count the same unreadable sectors: the
    // larger of the two counts once.
    penalty += std::max(Steps(d.Pending, {{1, 15}, {10, 25}, {100, 35}}),
                        Steps(d.OfflineUncorrectable, {{1, 15}, {10, 25}, {100, 35}}));
    note(d.Pending, "sector waiting for reallocation", "sectors waiting for reallocation");
    note(d.OfflineUncorrectable, "uncorrectable sector", "uncorrectable sectors");
    // Errors the host itself was told could not be corrected.
    std::optional<qint64> uncorrected = d.ReportedUncorrectable;
    if (d.UncorrectedErrors)
        uncorrected = uncorrected.value_or(0) + *d.UncorrectedErrors;
    if (d.MediaErrors)
        uncorrected = uncorrected.value_or(0) + *d.MediaErrors;
    penalty += Steps(uncorrected, {{1, 10}, {10, 20}, {100, 30}});
    note(uncorrected, "uncorrectable read or media error", "uncorrectable read or media errors");
    penalty += Steps(d.CommandTimeouts, {{1, 5}, {100, 10}});
    note(d.CommandTimeouts, "command time-out", "command time-outs");
    if (d.FailedInPast > 0) {
        penalty += 10;
        phrases << (d.FailedInPast == 1 ? QStringLiteral("1 attribute that fell to its failure threshold in the past")
                                        : QStringLiteral("%1 attributes that fell to their failure threshold in the past").arg(d.FailedInPast));
    }

    // Wear alone is announced, not sudden: it gets its own tip when it is all there is.
    int wearPenalty = 0;
    if (d.PercentageUsed) {
        const int used = *d.PercentageUsed;
        wearPenalty = std::min(used, 99) / 5;
        penalty += wearPenalty;
        if (used >= 100)
            cap = std::min(cap, 60);
        if (wearPenalty > 0 || used >= 100)
            phrases << QStringLiteral("used %1 % of its rated endurance").arg(used);
    }
    const bool spareLow = d.AvailableSpare && d.AvailableSpareThreshold && *d.AvailableSpareThreshold > 0
                          && *d.AvailableSpare <= *d.AvailableSpareThreshold;
    if (spareLow) {
        cap = std::min(cap, 20);
        phrases << QStringLiteral("its spare blocks are at %1 %, at or below the threshold of %2 %")
                       .arg(*d.AvailableSpare)
                       .arg(*d.AvailableSpareThreshold);
    }
    if (d.CriticalWarning & 0x01) {
        cap = std::min(cap, 20);
        // The controller's word alone when the figures do not show it (or are not there).
        if (!spareLow)
            phrases << QStringLiteral("the controller reports its spare blocks below their threshold");
    }
    if (d.CriticalWarning & 0x04) {
        cap = std::min(cap, 20);
        phrases << QStringLiteral("the controller reports degraded reliability");
    }
    if (d.CriticalWarning & 0x08) {
        cap = std::min(cap, 10);
        phrases << QStringLiteral("the disk has switched itself to read-only");
    }
    if (d.CriticalWarning & 0x10) {
        penalty += 20;
        phrases << QStringLiteral("its volatile memory backup has failed");
    }
    if (d.FailingNow > 0) {
        cap = std::min(cap, 20);
        phrases << (d.FailingNow == 1 ? QStringLiteral("1 attribute at or below its failure threshold")
                                      : QStringLiteral("%1 attributes at or below their failure threshold").arg(d.FailingNow));
    }
    // Told, but weighed by the temperature thresholds rather than here.
    const bool hot = d.CriticalWarning & 0x02;
    if (hot)
        phrases << QStringLiteral("the controller reports a temperature beyond its limits");

    // The disk's own verdict outranks every count: it is what "failure predicted" means.
    out.Percent = failed ? 0 : std::clamp(100 - penalty, 1, cap);

    if (phrases.isEmpty()) {
        out.Description = QStringLiteral("The disk reports no problem.");
        out.Tip = QStringLiteral("No action needed.");
        return out;
    }
    QString sentence = JoinPhrases(phrases);
    if (!sentence.startsWith(QLatin1String("the ")) && !sentence.startsWith(QLatin1String("its ")))
        sentence = QStringLiteral("the disk has ") + sentence;
    sentence[0] = sentence[0].toUpper();
    out.Description = sentence + QLatin1Char('.');
    const bool wearOnly = wearPenalty > 0 && penalty == wearPenalty && cap == 100;
    if (out.Percent <= 20)
        out.Tip = QStringLiteral("Back up the data now and replace the disk.");
    else if (wearOnly || (cap == 60 && penalty == wearPenalty))
        out.Tip = QStringLiteral("Plan to replace the disk as its rated endurance runs out.");
    else if (out.Percent < 90)
        out.Tip = QStringLiteral("Back up the data, run an extended self-test and watch the disk.");
    else if (penalty == 0 && cap == 100 && hot)
        out.Tip = QStringLiteral("Check the disk's cooling and airflow.");
    else
        out.Tip = QStringLiteral("Watch the disk: if the counts grow, back up the data and replace it.");
    return out;
}

} // namespace kvl::agent
