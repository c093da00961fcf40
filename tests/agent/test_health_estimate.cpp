/*
 * Checks EstimateHealth on a healthy disk changed one input at a time. Each table entry pins the
 * resulting percentage, and the second table also pins the exact wording of the description and
 * tip, or its start when the expected text ends in "...". A recorded failing disk is parsed from
 * JSON and must land below the server's default critical limit with the FAILED description and the
 * replace-now tip. Every case starts from a fresh Healthy() copy, so changes never add up across
 * entries.
 */
#include "agent/health_estimate.h"

#include "core/server/settings.h"
#include "smartctl_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace kvl::agent {
namespace {

// With S.M.A.R.T. passed and every counter at zero, nothing is taken off and the estimate is 100.
// Fields not set here, such as wear or spare figures, stay unset.
TDiskData Healthy()
{
    TDiskData d;
    d.Parsed = true;
    d.SmartAvailable = true;
    d.SmartPassed = true;
    d.Reallocated = d.Pending = d.OfflineUncorrectable = d.ReportedUncorrectable = d.CommandTimeouts = 0;
    return d;
}

struct THealthCase {
    const char *Name;
    // Applied to a fresh healthy disk, so each entry states only what it changes.
    std::function<void(TDiskData &)> Change;
    // A percentage from 0 to 100, or -1 when the health is unknown because the disk offers no
    // S.M.A.R.T.
    int Expected;
};

TEST(HealthEstimate, EachInputHasItsDocumentedEffect)
{
    // The table fixes the scale. One reallocated sector takes 10 points, a failing attribute
    // leaves 20, a read-only NVMe leaves 10, and a FAILED verdict alone gives 0.
    const THealthCase cases[] = {
        {"new healthy disk", [](TDiskData &) {}, 100},
        {"one reallocated sector", [](TDiskData &d) { d.Reallocated = 1; }, 90},
        {"1000 reallocated sectors", [](TDiskData &d) { d.Reallocated = 1000; }, 60},
        {"pending and offline count the same sectors once", [](TDiskData &d) { d.Pending = 12; d.OfflineUncorrectable = 3; }, 75},
        {"reported uncorrectable", [](TDiskData &d) { d.ReportedUncorrectable = 100; }, 70},
        {"a few command time-outs", [](TDiskData &d) { d.CommandTimeouts = 3; }, 95},
        {"failed in the past", [](TDiskData &d) { d.FailedInPast = 1; }, 90},
        {"attribute failing now", [](TDiskData &d) { d.FailingNow = 1; }, 20},
        {"everything at once never reaches 0", [](TDiskData &d) {
             // Thousands of bad sectors, time-outs and past failures together still leave 1, since
             // only a FAILED verdict reaches 0.
             d.Reallocated = d.Pending = d.ReportedUncorrectable = 5000; d.CommandTimeouts = 500; d.FailedInPast = 2; }, 1},
        {"verdict FAILED", [](TDiskData &d) { d.SmartPassed = false; }, 0},
        {"NVMe wear half used", [](TDiskData &d) { d.PercentageUsed = 50; }, 90},
        {"NVMe endurance used up", [](TDiskData &d) { d.PercentageUsed = 120; }, 60},
        {"NVMe spare at its threshold", [](TDiskData &d) { d.AvailableSpare = 10; d.AvailableSpareThreshold = 10; }, 20},
        {"NVMe read-only", [](TDiskData &d) { d.CriticalWarning = 0x08; }, 10},
        {"NVMe temperature warning bit alone", [](TDiskData &d) { d.CriticalWarning = 0x02; }, 100},
        {"NVMe media errors", [](TDiskData &d) { d.MediaErrors = 2; }, 90},
        {"SCSI grown defects", [](TDiskData &d) { d.Reallocated.reset(); d.GrownDefects = 12; }, 80},
        {"SCSI uncorrected errors", [](TDiskData &d) { d.UncorrectedErrors = 10; }, 80},
        {"no S.M.A.R.T.: unknown", [](TDiskData &d) { d.SmartAvailable = false; }, -1},
    };
    // Even the unknown -1 case must give a description and a tip, so the user is never shown a
    // bare figure.
    for (const THealthCase &c : cases) {
        TDiskData d = Healthy();
        c.Change(d);
        const THealthEstimate h = EstimateHealth(d);
        EXPECT_EQ(h.Percent, c.Expected) << c.Name;
        EXPECT_FALSE(h.Description.isEmpty()) << c.Name;
        EXPECT_FALSE(h.Tip.isEmpty()) << c.Name;
    }
}

// What the user reads beside the figure: every penalty that takes the disk below the
// server's default warning (90) is named with what to do, in the singular where it is one,
// and "no problem" is said only of a disk nothing was taken off.
TEST(HealthEstimate, EveryPenaltyIsNamedWithItsTip)
{
    const struct {
        const char *Name;
        std::function<void(TDiskData &)> Change;
        int Percent;
        // For example, "Watch the disk: ..." accepts any tip that starts with "Watch the disk: ",
        // while text without the dots must match whole.
        const char *Description;   // the whole sentence, or its start when it ends in "..."
        const char *Tip;
    } cases[] = {
        {"nothing wrong", [](TDiskData &) {}, 100, "The disk reports no problem.", "No action needed."},
        {"wear too small to count", [](TDiskData &d) { d.PercentageUsed = 4; }, 100, "The disk reports no problem.", "No action needed."},
        {"one reallocated sector", [](TDiskData &d) { d.Reallocated = 1; }, 90, "The disk has 1 reallocated sector.",
         "Watch the disk: if the counts grow, back up the data and replace it."},
        {"one pending sector and one time-out", [](TDiskData &d) { d.Pending = 1; d.CommandTimeouts = 1; }, 80,
         "The disk has 1 sector waiting for reallocation and 1 command time-out.",
         "Back up the data, run an extended self-test and watch the disk."},
        {"many of each", [](TDiskData &d) { d.Reallocated = 16; d.OfflineUncorrectable = 2; }, 65,
         "The disk has 16 reallocated sectors and 2 uncorrectable sectors.",
         "Back up the data, run an extended self-test and watch the disk."},
        {"one attribute failed in the past", [](TDiskData &d) { d.FailedInPast = 1; }, 90,
         "The disk has 1 attribute that fell to its failure threshold in the past.", "Watch the disk: ..."},
        {"one attribute failing now", [](TDiskData &d) { d.FailingNow = 1; }, 20,
         "The disk has 1 attribute at or below its failure threshold.", "Back up the data now and replace the disk."},
        {"wear of 73 %", [](TDiskData &d) { d.PercentageUsed = 73; }, 86, "The disk has used 73 % of its rated endurance.",
         "Plan to replace the disk as its rated endurance runs out."},
        {"wear of 10 %", [](TDiskData &d) { d.PercentageUsed = 10; }, 98, "The disk has used 10 % of its rated endurance.",
         "Plan to replace the disk as its rated endurance runs out."},
        {"endurance used up", [](TDiskData &d) { d.PercentageUsed = 104; }, 60, "The disk has used 104 % of its rated endurance.",
         "Plan to replace the disk as its rated endurance runs out."},
        {"wear with reallocations", [](TDiskData &d) { d.PercentageUsed = 73; d.Reallocated = 2; }, 76, "The disk has 2 reallocated sectors and used 73 %...",
         "Back up the data, run an extended self-test and watch the disk."},
        {"FAILED verdict comes first", [](TDiskData &d) { d.SmartPassed = false; d.Reallocated = 1975; d.FailingNow = 1; }, 0,
         "The disk's own health check says FAILED, 1975 reallocated sectors and 1 attribute...", "Back up the data now and replace the disk."},
        // NVMe: smartctl says FAILED for any critical-warning bit; the bits weigh themselves.
        {"NVMe temperature bit alone", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x02; }, 100,
         "The controller reports a temperature beyond its limits.", "Check the disk's cooling and airflow."},
        {"NVMe volatile memory backup", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x10; }, 80,
         "Its volatile memory backup has failed.", "Back up the data, run an extended self-test and watch the disk."},
        {"NVMe spare bit without spare figures", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x01; }, 20,
         "The controller reports its spare blocks below their threshold.", "Back up the data now and replace the disk."},
        {"NVMe spare bit with the figures", [](TDiskData &d) {
             // A spare of 5 % against a threshold of 10 % is at or below it, which costs the same
             // 20 as the spare bit without figures.
             d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x01; d.AvailableSpare = 5; d.AvailableSpareThreshold = 10; }, 20,
         "Its spare blocks are at 5 %, at or below the threshold of 10 %.", "Back up the data now and replace the disk."},
        {"NVMe reliability degraded", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x04; }, 20,
         "The controller reports degraded reliability.", "Back up the data now and replace the disk."},
        {"NVMe read-only", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; d.CriticalWarning = 0x08; }, 10,
         "The disk has switched itself to read-only.", "Back up the data now and replace the disk."},
        {"NVMe FAILED with no bit set", [](TDiskData &d) { d.Protocol = QStringLiteral("NVMe"); d.SmartPassed = false; }, 0,
         "The disk's own health check says FAILED.", "Back up the data now and replace the disk."},
    };
    for (const auto &c : cases) {
        TDiskData d = Healthy();
        c.Change(d);
        const THealthEstimate h = EstimateHealth(d);
        EXPECT_EQ(h.Percent, c.Percent) << c.Name;
        // chopped(3) drops the dots before the prefix comparison; expected text without the dots
        // is compared for equality.
        const auto matches = [](const QString &text, const char *expected) {
            const QString want = QLatin1String(expected);
            return want.endsWith(QLatin1String("...")) ? text.startsWith(want.chopped(3)) : text == want;
        };
        EXPECT_TRUE(matches(h.Description, c.Description)) << c.Name << ": " << h.Description.toStdString();
        EXPECT_TRUE(matches(h.Tip, c.Tip)) << c.Name << ": " << h.Tip.toStdString();
    }
}

// The server's default critical limit is read from a default-constructed TServerSettings, so the
// test follows any change to that default.
TEST(HealthEstimate, FailedFixtureFallsBelowTheServersDefaultCriticalLimit)
{
    // The failing recording is parsed as an ATA disk behind a SAT bridge, the same way the agent
    // parses a collected reading.
    const TDiskData d = ParseSmartctlDisk(
        testing::DiskInput(QStringLiteral("failed.json"), QStringLiteral("/dev/sde"), QStringLiteral("sat")));
    const THealthEstimate h = EstimateHealth(d);
    EXPECT_LT(h.Percent, TServerSettings().LOCond);
    EXPECT_TRUE(h.Description.startsWith(QLatin1String("The disk's own health check says FAILED"))) << h.Description.toStdString();
    EXPECT_EQ(h.Tip, QStringLiteral("Back up the data now and replace the disk."));
}

} // namespace
} // namespace kvl::agent
