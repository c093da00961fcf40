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

QString Counted(qint64 n, const char *what)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what));
}

QString JoinPhrases(const QStringList &phrases)
{
    if (phrases.size() <= 1)
        return phrases.value(0);
    return phrases.mid(0, phrases.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + phrases.last();
}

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

    int penalty = 0;
    int cap = 100;
    QStringList phrases;
    auto note = [&phrases](std::optional<qint64> n, const char *what) {
        if (n && *n > 0)
            phrases << Counted(*n, what);
    };

    // Remapped sectors: each step is an order of magnitude.
    const std::optional<qint64> remapped = d.Reallocated ? d.Reallocated : d.GrownDefects;
    penalty += Steps(remapped, {{1, 10}, {10, 20}, {100, 30}, {1000, 40}});
    note(d.Reallocated, "reallocated sectors");
    note(d.GrownDefects, "grown defects");
    // Pending and offline-uncorrectable usually count the same unreadable sectors: the
    // larger of the two counts once.
    penalty += std::max(Steps(d.Pending, {{1, 15}, {10, 25}, {100, 35}}),
                        Steps(d.OfflineUncorrectable, {{1, 15}, {10, 25}, {100, 35}}));
    note(d.Pending, "sectors waiting for reallocation");
    note(d.OfflineUncorrectable, "uncorrectable sectors");
    // Errors the host itself was told could not be corrected.
    std::optional<qint64> uncorrected = d.ReportedUncorrectable;
    if (d.UncorrectedErrors)
        uncorrected = uncorrected.value_or(0) + *d.UncorrectedErrors;
    if (d.MediaErrors)
        uncorrected = uncorrected.value_or(0) + *d.MediaErrors;
    penalty += Steps(uncorrected, {{1, 10}, {10, 20}, {100, 30}});
    note(uncorrected, "uncorrectable read or media errors");
    penalty += Steps(d.CommandTimeouts, {{1, 5}, {100, 10}});
    note(d.CommandTimeouts, "command time-outs");
    if (d.FailedInPast > 0) {
        penalty += 10;
        phrases << QStringLiteral("%1 attributes that fell to their failure threshold in the past").arg(d.FailedInPast);
    }

    bool worn = false;
    if (d.PercentageUsed) {
        const int used = *d.PercentageUsed;
        penalty += std::min(used, 99) / 5;
        if (used >= 100) {
            cap = std::min(cap, 60);
            worn = true;
            phrases << QStringLiteral("used %1 % of its rated endurance").arg(used);
        } else if (used >= 80) {
            worn = true;
            phrases << QStringLiteral("used %1 % of its rated endurance").arg(used);
        }
    }
    if (d.AvailableSpare && d.AvailableSpareThreshold && *d.AvailableSpareThreshold > 0
        && *d.AvailableSpare <= *d.AvailableSpareThreshold) {
        cap = std::min(cap, 20);
        phrases << QStringLiteral("its spare blocks are at %1 %, at or below the threshold of %2 %")
                       .arg(*d.AvailableSpare)
                       .arg(*d.AvailableSpareThreshold);
    }
    if (d.CriticalWarning & 0x01)
        cap = std::min(cap, 20);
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
        phrases << QStringLiteral("%1 attributes at or below their failure threshold").arg(d.FailingNow);
    }

    out.Percent = std::clamp(100 - penalty, 1, cap);
    // The disk's own verdict outranks every count: it is what "failure predicted" means.
    if (d.SmartPassed == false) {
        out.Percent = 0;
        phrases.prepend(QStringLiteral("the disk's own health check says FAILED"));
    }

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
    if (out.Percent <= 20)
        out.Tip = QStringLiteral("Back up the data now and replace the disk.");
    else if (worn && out.Percent >= 60 && penalty <= 20)
        out.Tip = QStringLiteral("Plan to replace the disk as its rated endurance runs out.");
    else if (out.Percent < 90)
        out.Tip = QStringLiteral("Back up the data, run an extended self-test and watch the disk.");
    else
        out.Tip = QStringLiteral("Watch the disk: if the counts grow, back up the data and replace it.");
    return out;
}

} // namespace kvl::agent
