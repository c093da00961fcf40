#include "agent/health_estimate.h"

#include "core/server/settings.h"
#include "smartctl_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace kvl::agent {
namespace {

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
    std::function<void(TDiskData &)> Change;
    int Expected;
};

TEST(HealthEstimate, EachInputHasItsDocumentedEffect)
{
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
    for (const THealthCase &c : cases) {
        TDiskData d = Healthy();
        c.Change(d);
        const THealthEstimate h = EstimateHealth(d);
        EXPECT_EQ(h.Percent, c.Expected) << c.Name;
        EXPECT_FALSE(h.Description.isEmpty()) << c.Name;
        EXPECT_FALSE(h.Tip.isEmpty()) << c.Name;
    }
}

TEST(HealthEstimate, FailedFixtureFallsBelowTheServersDefaultCriticalLimit)
{
    const TDiskData d = ParseSmartctlDisk(
        testing::DiskInput(QStringLiteral("failed.json"), QStringLiteral("/dev/sde"), QStringLiteral("sat")));
    const THealthEstimate h = EstimateHealth(d);
    EXPECT_LT(h.Percent, TServerSettings().LOCond);
    EXPECT_TRUE(h.Description.startsWith(QLatin1String("The disk's own health check says FAILED"))) << h.Description.toStdString();
    EXPECT_EQ(h.Tip, QStringLiteral("Back up the data now and replace the disk."));
}

} // namespace
} // namespace kvl::agent
