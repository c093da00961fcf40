#include "core/model/containers.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "fake_downloads.h"
#include "support/scoped_environment.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Records what the completion is handed.
class TRecordingCompletion : public IDownloadCompletion {
public:
    void PollComplete(const TDownloadOutcome &outcome, bool dropped) override
    {
        (dropped ? Dropped : Applied).append(outcome.Request.Host);
    }
    QStringList Applied;
    QStringList Dropped;
};

class PollSchedule : public ::testing::Test {
protected:
    PollSchedule() : schedule(model, settings, downloads, clock)
    {
        schedule.SetExternalTicks(true);
        schedule.SetCompletion(&completion);
    }

    void SetHosts(int count)
    {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(QStringLiteral("\"h%1\",61230,").arg(i));
        schedule.PollList().SetNames(lines);
    }
    // One tick of the poll timer, 500 ms after the last.
    void Tick()
    {
        clock.AdvanceMs(TPollSchedule::TickInterval);
        schedule.Timer1Timer();
    }
    qint64 Seconds() const { return clock.MonotonicMs() / 1000; }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    test::TFakeDownloads downloads;
    TManualClock clock;
    TRecordingCompletion completion;
    TPollSchedule schedule;
};

TEST_F(PollSchedule, ForcedSweepThenHostsEvenlySpreadOverTheCycle)
{
    settings.Freq = 6; // 300 s
    SetHosts(4);
    schedule.Start1Click(TActor::Program);
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_EQ(downloads.Hosts(), QStringList({"h0", "h1", "h2", "h3"}));
    for (const TDownloadRequest &request : downloads.Requests)
        EXPECT_EQ(request.Data, "P:1"); // a start by the program itself
    downloads.FinishAll(true);
    EXPECT_EQ(schedule.ScheduleStartTime(), -1);

    // The cycle began at the tick that ended the sweep, and the schedule says so: the
    // moments below count from it, as the benchmarks' due moments do.
    const qint64 cycleStart = clock.MonotonicMs();
    EXPECT_EQ(schedule.CycleStartMs(), cycleStart);
    QList<qint64> moments;
    for (int tick = 0; tick < 2 * 600 + 1; ++tick) {
        Tick();
        while (moments.size() < downloads.Requests.size() - 4)
            moments.append((clock.MonotonicMs() - cycleStart) / 1000);
        downloads.FinishAll(true);
    }
    EXPECT_EQ(moments, QList<qint64>({75, 150, 225, 300, 375, 450, 525, 600}));
    EXPECT_EQ(downloads.Requests[4].Data, "P:0");
    EXPECT_NE(schedule.ScheduleStartTime(), -1);
}

// A fleet added in bulk: the sweep keeps one host a tick while the list fits in one
// cycle's ticks and otherwise asks for its last hosts a tick before the cycle ends, so
// that their reports are in within it, in list order; a tick that comes late catches up
// on the clock.
TEST_F(PollSchedule, ForcedSweepEndsWithinOneCycleWhateverTheFleet)
{
    struct Case {
        const char *name;
        int freq;
        int hosts;
        int lateTick;      // this tick comes 2 s late (0: none)
        int perTick;       // hosts asked for in the first tick
        int sweepTicks;    // ticks until the sweep ended
    };
    const Case cases[] = {
        {"fits: one a tick", 1, 10, 0, 1, 10},          // 5 s = 10 ticks
        {"one more than the ticks", 1, 11, 0, 2, 6},
        {"twice the ticks", 1, 20, 0, 3, 7},            // not 2 a tick, ending as the cycle does
        {"a thousand on 30 s", 3, 1000, 0, 17, 59},     // 60 ticks
        {"late tick catches up", 1, 40, 3, 5, 4},       // 5 a tick; tick 3 at 3.5 s counts as 7
        {"late tick, small fleet", 1, 10, 3, 1, 10},    // one a tick stays one a tick
    };
    for (const Case &c : cases) {
        TDataModel caseModel;
        test::TFakeDownloads caseDownloads;
        TManualClock caseClock;
        TServerSettings caseSettings;
        caseSettings.Freq = c.freq;
        TPollSchedule caseSchedule(caseModel, caseSettings, caseDownloads, caseClock);
        caseSchedule.SetExternalTicks(true);
        QStringList lines;
        for (int i = 0; i < c.hosts; ++i)
            lines.append(QStringLiteral("\"h%1\",61230,").arg(i));
        caseSchedule.PollList().SetNames(lines);
        const qint64 startMs = caseClock.MonotonicMs();
        caseSchedule.Start1Click(TActor::Program);
        EXPECT_EQ(caseSchedule.SweepHostsPerTick(), c.perTick) << c.name;
        int ticks = 0;
        while (caseSchedule.ForcedIndex() >= 0 && ticks < 1000) {
            ++ticks;
            caseClock.AdvanceMs(TPollSchedule::TickInterval + (ticks == c.lateTick ? 2000 : 0));
            caseSchedule.Timer1Timer();
            if (ticks == 1) {
                EXPECT_EQ(caseDownloads.Requests.size(), c.perTick) << c.name;
            }
        }
        EXPECT_EQ(ticks, c.sweepTicks) << c.name;
        const qint64 room = c.perTick > 1 ? TPollSchedule::TickInterval : 0;
        EXPECT_LE(caseClock.MonotonicMs() - startMs,
                  qint64(GetPollFrequencySeconds(c.freq)) * 1000 - room + (c.lateTick ? 2000 : 0))
            << c.name;
        ASSERT_EQ(caseDownloads.Requests.size(), c.hosts) << c.name;
        for (int i = 0; i < c.hosts; ++i) {
            EXPECT_EQ(caseDownloads.Requests[i].Host, QStringLiteral("h%1").arg(i)) << c.name;
            EXPECT_EQ(caseDownloads.Requests[i].Data, "P:1") << c.name;
        }
    }

    // A pause holds the sweep where it stood: no burst of the hosts it would have reached.
    settings.Freq = 1;
    SetHosts(40);
    schedule.Start1Click(TActor::User);
    Tick();
    schedule.ToolButtonPauseClick();
    clock.AdvanceMs(60000);
    schedule.ToolButtonPauseClick();
    Tick();
    EXPECT_EQ(downloads.Requests.size(), 2 * schedule.SweepHostsPerTick());
}

TEST_F(PollSchedule, EveryDueHostIsPolledInItsTickWhenTheCycleIsShort)
{
    settings.Freq = 1; // 5 s for 40 hosts: 4 hosts a tick
    SetHosts(40);
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < 40; ++i)
        Tick();
    downloads.FinishAll(true);
    downloads.Requests.clear();
    for (int tick = 0; tick < 10; ++tick) {
        Tick();
        EXPECT_EQ(downloads.Pending.size(), 4) << "tick " << tick;
        downloads.FinishAll(true);
    }
    // One whole cycle polls each host once.
    QStringList polled = downloads.Hosts();
    polled.sort();
    polled.removeDuplicates();
    EXPECT_EQ(downloads.Requests.size(), 40);
    EXPECT_EQ(polled.size(), 40);
}

TEST_F(PollSchedule, MarksAgeOnlyWhenTheirDownloadIsGone)
{
    struct Case {
        const char *name;
        int ageSeconds;
        bool lost; // the download vanished without an outcome
        bool polledAgain;
    };
    const Case cases[] = {
        {"gone, 121 s", 121, true, true},
        {"gone, 120 s", 120, true, false},
        {"running, 300 s", 300, false, false},
    };
    for (const Case &c : cases) {
        TDataModel caseModel;
        test::TFakeDownloads caseDownloads;
        TManualClock caseClock;
        TPollSchedule caseSchedule(caseModel, settings, caseDownloads, caseClock);
        caseSchedule.SetExternalTicks(true);
        caseSchedule.PollList().SetNames({"\"h0\",61230,"});
        caseSchedule.PollSingleHost(0, 0);
        ASSERT_EQ(caseDownloads.Requests.size(), 1);
        if (c.lost)
            caseDownloads.Lose(0);
        caseClock.AdvanceMs(c.ageSeconds * 1000);
        caseSchedule.PollSingleHost(0, 0);
        EXPECT_EQ(caseDownloads.Requests.size(), c.polledAgain ? 2 : 1) << c.name;
    }
    EXPECT_TRUE(QFile::exists(folder.File("polllist.txt")));
    EXPECT_TRUE(QFile::exists(folder.File("polllist2.txt")));
}

TEST_F(PollSchedule, StopDropsResultsOfRunningDownloadsAndWaitsForThem)
{
    SetHosts(3);
    {
        QMutexLocker lock(&model.HostDataLock);
        auto host = std::make_unique<THostData>();
        host->HostKey = "H0_61230";
        PHostData record = model.HostList.Append(std::move(host));
        auto drive = std::make_unique<TDriveRecord>();
        drive->Host = record;
        drive->Online = true;
        model.DriveList.Append(record->HostKey, std::move(drive));
    }
    QSignalSpy logged(&schedule, &TPollSchedule::GlobalLogEntry);
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < 3; ++i)
        Tick();
    ASSERT_EQ(downloads.Pending.size(), 3);

    // Two finish while the stop waits; the third vanishes.
    QTimer::singleShot(0, [&] {
        downloads.Finish(0, true);
        downloads.Finish(0, false);
        downloads.Lose(0);
    });
    schedule.Stop1Click(TActor::User, true);

    EXPECT_EQ(schedule.State(), TMonitoringState::Stopped);
    EXPECT_FALSE(schedule.TimerActive());
    EXPECT_EQ(schedule.RunningDownloads(), 0);
    EXPECT_TRUE(completion.Applied.isEmpty());
    EXPECT_EQ(completion.Dropped, QStringList({"h0", "h1"}));
    EXPECT_FALSE(model.DriveList.At(0)->Online);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(schedule.PollList().At(i).Mark);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0][1].toInt(), GlobalLogCodeStart);
    EXPECT_EQ(logged[1][1].toInt(), GlobalLogCodeStop);
    EXPECT_EQ(logged[1][0].toString(), QStringLiteral("--- %1 ---").arg(LangText(200033)));
}

TEST_F(PollSchedule, HostIsNeverDownloadedTwiceAtOnceAcrossStopAndStart)
{
    SetHosts(2);
    schedule.Start1Click(TActor::User);
    Tick();
    ASSERT_EQ(downloads.Hosts(), QStringList({"h0"}));
    schedule.Stop1Click(TActor::User);
    schedule.Start1Click(TActor::User);
    Tick();
    Tick();
    // h0's first download still runs: the new sweep leaves it alone.
    EXPECT_EQ(downloads.Hosts(), QStringList({"h0", "h1"}));
    downloads.Finish(0, true);
    EXPECT_EQ(completion.Dropped, QStringList({"h0"}));
    // A finished download clears only its own mark: h1's stays.
    EXPECT_TRUE(schedule.PollList().At(1).Mark);
}

TEST_F(PollSchedule, WaitGivesUpAfterItsLimitAndSaysSo)
{
    SetHosts(1);
    schedule.SetWaitLimits(1, 3);
    schedule.Start1Click(TActor::User);
    Tick();
    schedule.Stop1Click(TActor::Program, true);
    EXPECT_EQ(schedule.RunningDownloads(), 1);
    EXPECT_TRUE(QFile::exists(folder.File("!DETTHR.LOG")));
    int waited = -1;
    EXPECT_FALSE(schedule.CheckAndWaitToAllFinish(&waited));
    EXPECT_EQ(waited, 3);
}

TEST_F(PollSchedule, RemovedHostIsSkippedAndMarkedInTheLabel)
{
    settings.Freq = 2; // 10 s
    SetHosts(2);
    schedule.RemoveList().SaveHostToBeRemovedFromPollList("h1", 61230);
    EXPECT_EQ(schedule.NextHostLabel(1), QStringLiteral("h1 (%1)").arg(LangText(200174)));
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < 2 + 40; ++i) {
        Tick();
        downloads.FinishAll(true);
    }
    EXPECT_FALSE(downloads.Hosts().contains("h1"));
    EXPECT_EQ(downloads.Hosts().count("h0"), 3);
}

TEST_F(PollSchedule, NextHostLabelShowsPortAndDescription)
{
    schedule.PollList().SetNames({"\"srv\",61230,", "\"nas\",1000,"});
    auto host = std::make_unique<THostData>();
    host->HostKey = "NAS_1000";
    host->HostName = "Nas";
    host->Port = 1000;
    host->Description = "Storage";
    model.HostList.Append(std::move(host));
    EXPECT_EQ(schedule.NextHostLabel(0), "srv");
    EXPECT_EQ(schedule.NextHostLabel(1), "Storage - nas (1000)");
}

TEST_F(PollSchedule, PollNowWithoutSelectionSweepsOnceAndStaysStopped)
{
    SetHosts(3);
    schedule.ToolButtonUpdateHostInfoClick();
    EXPECT_TRUE(schedule.TimerActive());
    for (int i = 0; i < 5; ++i) {
        Tick();
        downloads.FinishAll(true);
    }
    EXPECT_EQ(downloads.Hosts(), QStringList({"h0", "h1", "h2"}));
    EXPECT_FALSE(schedule.TimerActive());
    EXPECT_EQ(schedule.State(), TMonitoringState::Stopped);
    EXPECT_EQ(completion.Applied.size(), 3);
}

TEST_F(PollSchedule, PollNowOfTheSelectedHost)
{
    schedule.PollList().SetNames({"\"srv\",61230,", "\"nas\",1000,"});
    THostData nas;
    nas.HostName = "NAS";
    nas.Port = 1000;
    schedule.ToolButtonUpdateHostInfoClick(&nas);
    schedule.ToolButtonUpdateHostInfoClick(&nas); // still running: not asked twice
    ASSERT_EQ(downloads.Requests.size(), 1);
    EXPECT_EQ(downloads.Requests[0].Host, "nas");
    EXPECT_EQ(downloads.Requests[0].Port, 1000);
    EXPECT_EQ(downloads.Requests[0].Data, "");
    EXPECT_EQ(downloads.Requests[0].Index, 1);
    EXPECT_TRUE(downloads.Requests[0].TargetFile.endsWith(
        clock.Now().date().toString("'/data_'yyyy_MM_dd'.xml.new'")));
    EXPECT_FALSE(schedule.TimerActive());
}

// A host's folder is found once and kept; one renamed or deleted while the server runs
// is looked for and made again at the next poll, so its report still has a place to go.
TEST_F(PollSchedule, PollWritesIntoTheHostFolderAsItStandsNow)
{
    schedule.PollList().SetNames({"\"srv\",61230,"});
    THostData srv;
    srv.HostName = "srv";
    srv.Port = 61230;
    QDir data(folder.Path());
    const struct {
        const char *change;
        const char *expected; // the folder the next poll writes into
    } cases[] = {{"", "HostData/srv_61230"},
                 {"", "HostData/srv_61230"},
                 {"rename", "HostData/SRV_61230"},
                 {"remove", "HostData/srv_61230"}};
    for (const auto &c : cases) {
        const QString change = c.change;
        if (change == "rename") {
            ASSERT_TRUE(data.rename("HostData/srv_61230", "HostData/SRV_61230"));
        }
        if (change == "remove") {
            ASSERT_TRUE(QDir(folder.File("HostData/SRV_61230")).removeRecursively());
        }
        schedule.ToolButtonUpdateHostInfoClick(&srv);
        ASSERT_EQ(downloads.Pending.size(), 1) << c.change;
        const QString target = downloads.Pending[0].Request.TargetFile;
        EXPECT_EQ(QFileInfo(target).path(), QDir::cleanPath(folder.File(c.expected))) << c.change;
        EXPECT_TRUE(QFileInfo(QFileInfo(target).path()).isDir()) << c.change;
        downloads.Finish(0, true, "<report/>");
        EXPECT_TRUE(QFile::exists(target)) << c.change;
    }
}

// A download is named by the local date, in the zone the system had at the last tick: a
// change of zone is followed from the next tick on.
TEST_F(PollSchedule, DownloadIsNamedByTheLocalDateOfTheZoneAtTheLastTick)
{
    const test::TScopedTimeZone zones;
    clock.SetNow(QDateTime(QDate(2026, 1, 15), QTime(23, 30), Qt::UTC));
    const struct {
        const char *zone;
        const char *host;
        const char *name;
    } cases[] = {{"UTC", "srv", "/data_2026_01_15.xml.new"}, {"Asia/Tokyo", "nas", "/data_2026_01_16.xml.new"}};
    for (const auto &c : cases) {
        zones.Set(c.zone);
        schedule.PollList().SetNames({}); // the tick polls nobody
        Tick();
        schedule.PollList().SetNames({QStringLiteral("\"%1\",61230,").arg(c.host)});
        THostData host;
        host.HostName = c.host;
        host.Port = 61230;
        schedule.ToolButtonUpdateHostInfoClick(&host);
        ASSERT_FALSE(downloads.Requests.isEmpty());
        EXPECT_EQ(downloads.Requests.last().Host, c.host);
        EXPECT_TRUE(downloads.Requests.last().TargetFile.endsWith(c.name))
            << c.zone << ' ' << downloads.Requests.last().TargetFile.toStdString();
    }
}

TEST_F(PollSchedule, PauseHoldsTheCycleWhereItStood)
{
    settings.Freq = 2; // 10 s, 2 hosts: due at 5 s and 10 s
    SetHosts(2);
    schedule.Start1Click(TActor::User);
    Tick();
    Tick();
    downloads.FinishAll(true);
    downloads.Requests.clear();
    for (int i = 0; i < 6; ++i) // 3 s into the cycle
        Tick();
    schedule.ToolButtonPauseClick();
    EXPECT_EQ(schedule.State(), TMonitoringState::Paused);
    EXPECT_FALSE(schedule.TimerActive());
    clock.AdvanceMs(60000);
    schedule.ToolButtonPauseClick();
    EXPECT_EQ(schedule.State(), TMonitoringState::Running);
    for (int i = 0; i < 3; ++i) // 4.5 s
        Tick();
    EXPECT_TRUE(downloads.Requests.isEmpty());
    Tick(); // 5 s
    EXPECT_EQ(downloads.Hosts(), QStringList({"h0"}));
}

TEST_F(PollSchedule, StartNeedsHostsOrThePushEndpoint)
{
    QSignalSpy endpoint(&schedule, &TPollSchedule::PushEndpointStart);
    settings.AcceptConnections = false;
    schedule.Start1Click(TActor::User);
    EXPECT_EQ(schedule.State(), TMonitoringState::Stopped);

    settings.AcceptConnections = true;
    schedule.Start1Click(TActor::User);
    EXPECT_EQ(schedule.State(), TMonitoringState::Running);
    EXPECT_EQ(endpoint.size(), 1);
    EXPECT_FALSE(schedule.ScheduleVisible());
    Tick(); // the idle bar moves
    EXPECT_EQ(schedule.ProgressPosition(), 10);
}

} // namespace
} // namespace kvl
