// The host list's test jobs against the agent simulator: at most five at once, the count
// "n / total", the row outcomes and images, failed rows handed back for selection, and
// cancel stopping further starts.
#include "console/host_list_jobs.h"

#include "core/jobs/pinger.h"
#include "core/jobs/platform_deployer.h"
#include "foundation/lang_text.h"
#include "core/model/host_keys.h"
#include "support/agent_sim_process.h"
#include "support/closed_port.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Answers ping for the hosts named "reachable" only; loopback cannot stand for a host
// that is down.
class TFakePinger : public IPinger {
public:
    Result<bool> Ping(const QString &host, int) const override { return Result<bool>::Ok(host == QLatin1String("localhost")); }
};

// Each test gets a fresh simulator with six agents, every reply slowed, and settings that ping
// through the fake pinger. Jobs read the rows and these settings by reference, so both must
// outlive the THostListJobs built in the test.
struct HostListJobs : ::testing::Test {
    void SetUp() override
    {
        // Six agents, one per row in the largest tests; sim.Ports[i] is the port of agent i.
        ASSERT_TRUE(sim.Start(6));
        // Slow replies keep the first jobs running while the limit is looked at.
        sim.Control({{"cmd", "set"}, {"agent", "*"}, {"fault", "slow"}, {"slow_delay", 0.05}});
        // Only agent 2 acts as a service with version 7.1, so the version suffix check can tell "
        // (S)" from " (A)".
        sim.Control({{"cmd", "set"}, {"agent", 2}, {"service", true}, {"version", "7.1"}});
        settings.Pinger = &pinger;
        // CancelJobs is process-wide state. Clearing it here keeps a test that set it and then
        // failed before clearing it from cancelling the next test's jobs.
        HostListShared().CancelJobs = false;
    }
    test::TAgentSimProcess sim;
    TFakePinger pinger;
    THostProcessSettings settings;
    THostListRows rows;
};

} // namespace

TEST_F(HostListJobs, SixRowsFiveAtOnceThenTheSixth)
{
    for (int i = 0; i < 6; ++i)
        rows.AddHost(QStringLiteral("127.0.0.1"), sim.Ports[i], {});
    THostListJobs jobs(rows, settings);
    // BatchEnded carries the failed row indices as the first argument of its first emission.
    QSignalSpy ended(&jobs, &THostListJobs::BatchEnded);
    QList<int> runningAtFirstFinish;
    QStringList countTexts;
    // Records every count text. At the first finished job it also records how many jobs are
    // running: with five allowed and six rows, the sixth should already have taken the freed slot,
    // so the value is 5 again.
    QObject::connect(&jobs, &THostListJobs::Progress, &jobs, [&] {
        countTexts.append(jobs.CountText());
        if (jobs.FinishedJobs() == 1)
            runningAtFirstFinish.append(jobs.RunningJobs());
    });
    // Start returns how many rows it accepted. Right after it, five jobs run, row 5 waits in the
    // queued state 1000, and row 0 is in a different state.
    EXPECT_EQ(jobs.Start(QStringLiteral("0000"), {0, 1, 2, 3, 4, 5}), 6);
    EXPECT_EQ(jobs.RunningJobs(), 5);
    EXPECT_EQ(rows.At(5).JobState, 1000);
    EXPECT_EQ(rows.At(0).JobState, 1);
    ASSERT_TRUE(ended.wait(60000));
    // The sixth started when the first ended.
    EXPECT_EQ(runningAtFirstFinish, QList<int>{5});
    EXPECT_EQ(countTexts.value(1), QStringLiteral("1 / 6"));
    EXPECT_EQ(countTexts.last(), QStringLiteral("6 / 6"));
    EXPECT_EQ(jobs.Percent(), 100);
    // An empty failed list means every row succeeded.
    EXPECT_TRUE(ended.first().first().value<QList<int>>().isEmpty());
    for (int i = 0; i < 6; ++i) {
        // After the batch, every row is back to state 0 and keeps a job log.
        EXPECT_EQ(rows.At(i).JobState, 0);
        EXPECT_EQ(rows.At(i).Status, LangText(200122));
        EXPECT_EQ(rows.At(i).StatusImage, kStatusImageOk);
        EXPECT_FALSE(rows.At(i).JobLog.isEmpty());
    }
    // The version text starts with the agent's reported version and ends with " (S)" for the
    // service agent and " (A)" for the others.
    EXPECT_TRUE(rows.At(2).Version.endsWith(QStringLiteral(" (S)")));
    EXPECT_TRUE(rows.At(2).Version.startsWith(QStringLiteral("7.1")));
    EXPECT_TRUE(rows.At(0).Version.endsWith(QStringLiteral(" (A)")));
}

TEST_F(HostListJobs, FailedRowsAreHandedBackWithTheirImages)
{
    // A port with no listener, so any connection to it fails.
    const test::TClosedPort closedPort;
    const int closed = closedPort.Port();
    rows.AddHost(QStringLiteral("127.0.0.1"), sim.Ports[0], {});
    rows.AddHost(QStringLiteral("localhost"), closed, {});  // reachable, no agent
    rows.AddHost(QStringLiteral("127.0.0.1"), closed, {});  // unreachable
    // Row 3 is never started. Its unparsable port text shows that rows outside the batch keep
    // status "-".
    rows.AddHost(QStringLiteral("idle"), 1, {});
    rows.SetPortText({3}, QStringLiteral("not a port"));
    THostListJobs jobs(rows, settings);
    QSignalSpy ended(&jobs, &THostListJobs::BatchEnded);
    QStringList log;
    QObject::connect(&jobs, &THostListJobs::LogLine, &jobs, [&](const QString &line) { log.append(line); });
    ASSERT_EQ(jobs.Start(QStringLiteral("0000"), {0, 1, 2}), 3);
    ASSERT_TRUE(ended.wait(60000));
    // Jobs end in any order, so the failed indices are sorted before the comparison.
    QList<int> failed = ended.first().first().value<QList<int>>();
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (QList<int>{1, 2}));
    // Row 1 answers ping but has no agent, and row 2 answers neither. Each gets its own text and
    // image, and only the unreachable row gets "?" as its version.
    EXPECT_EQ(rows.At(1).Status, LangText(200123));
    EXPECT_EQ(rows.At(1).StatusImage, kStatusImageHostOnly);
    EXPECT_EQ(rows.At(2).Status, LangText(200124));
    EXPECT_EQ(rows.At(2).StatusImage, kStatusImageError);
    EXPECT_EQ(rows.At(2).Version, QStringLiteral("?"));
    EXPECT_EQ(rows.At(3).Status, QStringLiteral("-"));
    EXPECT_FALSE(log.isEmpty());
}

TEST_F(HostListJobs, CancelStopsFurtherStartsAndTheRowsStayAsTheyWere)
{
    for (int i = 0; i < 6; ++i)
        rows.AddHost(QStringLiteral("127.0.0.1"), sim.Ports[i], {});
    THostListJobs jobs(rows, settings);
    QSignalSpy progress(&jobs, &THostListJobs::Progress);
    jobs.Start(QStringLiteral("0000"), {0, 1, 2, 3, 4, 5});
    // Set right after Start, while the first five still wait on their slow replies, so row 5 is
    // never started.
    HostListShared().CancelJobs = true;
    // Only the five started jobs can finish; waiting for a sixth would time out.
    while (jobs.FinishedJobs() < 5)
        ASSERT_TRUE(progress.wait(30000));
    EXPECT_EQ(jobs.RunningJobs(), 0);
    EXPECT_EQ(rows.At(5).JobState, 1000); // never started
    // A cancelled job leaves its row's status as it was.
    EXPECT_EQ(rows.At(0).Status, QStringLiteral("-"));
    EXPECT_FALSE(jobs.IsRunning());
    HostListShared().CancelJobs = false;
}

TEST_F(HostListJobs, DeploymentIsNotAvailableAndLeavesItsLogInTheHostFolder)
{
    test::TTempDataFolder folder;
    rows.AddHost(QStringLiteral("127.0.0.1"), sim.Ports[0], {});
    THostListJobs jobs(rows, settings);
    QSignalSpy ended(&jobs, &THostListJobs::BatchEnded);
    // Job code "0002", with no deployer in the settings.
    ASSERT_EQ(jobs.Start(QStringLiteral("0002"), {0}), 1);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(rows.At(0).JobLog.contains(QLatin1String(kDeployNotAvailableText)));
    EXPECT_EQ(rows.At(0).Status, QStringLiteral("-"));
    // The job's log is also written as deploy.txt inside the folder that GetHostDataFolder gives
    // for this host and port.
    QFile log(GetHostDataFolder(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0])).Value() + QStringLiteral("/deploy.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QLatin1String(kDeploySessionLine)));
    EXPECT_TRUE(text.contains(QLatin1String(kDeployNotAvailableText)));
}

// The platform's deployment through the host list: without Samba account the host cannot
// be reached, and the job's log says so in the row and in the host's folder.
TEST_F(HostListJobs, PlatformDeploymentWithoutAccountCannotReachTheHost)
{
    test::TTempDataFolder folder;
    rows.AddHost(QStringLiteral("127.0.0.1"), sim.Ports[0], {});
    // A deployer with empty settings, so it has no account for the host.
    TPlatformDeployer deployer({}, "windows-1252", folder.File(QStringLiteral("korvanel-server.ini")));
    settings.Deployer = &deployer;
    THostListJobs jobs(rows, settings);
    QSignalSpy ended(&jobs, &THostListJobs::BatchEnded);
    ASSERT_EQ(jobs.Start(QStringLiteral("0001"), {0}), 1);
    ASSERT_TRUE(ended.wait(30000));
    // The row log ends with the fatal line, after a bracketed prefix whose content the test does
    // not fix.
    EXPECT_TRUE(rows.At(0).JobLog.endsWith(QStringLiteral("]: Fatal: cannot access host"))) << rows.At(0).JobLog.toStdString();
    // The reason stands before the failed steps, in the row and in the host's folder.
    const QString reason = QStringLiteral("no account (key User) in section RemoteAdmin");
    EXPECT_TRUE(rows.At(0).JobLog.contains(reason)) << rows.At(0).JobLog.toStdString();
    QFile log(GetHostDataFolder(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0])).Value() + QStringLiteral("/deploy.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Fatal: cannot access host")));
    EXPECT_TRUE(text.contains(reason)) << text.toStdString();
}
