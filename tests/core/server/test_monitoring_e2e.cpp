// Monitoring from end to end: the poll schedule, real downloads from simulated agents on
// loopback, the completion, report loading and the event logs.
#include "core/model/drive_database.h"
#include "core/model/containers.h"
#include "core/model/report_files.h"
#include "core/transport/agent_protocol.h"
#include "core/transport/scripted_agent.h"
#include "support/poll_chain.h"
#include "support/stand_in_program.h"
#include "core/model/model_test_files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kvl {
namespace {

constexpr int kAgents = 4;

class MonitoringEndToEnd : public ::testing::Test, protected test::TPollChain {
protected:
    MonitoringEndToEnd() { completion.SetDebugCopies(false); }

    void SetUp() override { StartAgents(kAgents); }

    // A whole cycle: every host polled once more.
    void PollCycle()
    {
        for (int i = 0; i < 2; ++i)
            TickAndSettle();
    }

    PHostData Host(int agent) const
    {
        return model.HostList.FirstWithKey(MakeHostKey("127.0.0.1", sim.Ports[agent]));
    }
    QList<PDriveRecord> Drives(int agent) const { return model.DriveList.DrivesOfHost(Host(agent)); }
    int OnlineDrives(int agent) const
    {
        int online = 0;
        for (PDriveRecord drive : Drives(agent))
            online += drive->Online;
        return online;
    }
    // Event codes of the host's log lines ("yyyymmdd hhnnss CC text").
    QList<int> EventCodes(int agent) const
    {
        QList<int> codes;
        for (const QString &line : Host(agent)->EventLog.Lines())
            codes.append(line.section(QLatin1Char(' '), 2, 2).toInt(nullptr, 16));
        return codes;
    }
    QString DiagnosticLog() const
    {
        QFile file(folder.File(QStringLiteral("Log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(MonitoringEndToEnd, ReportsBecomeRecordsAndChangesBecomeEvents)
{
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        TickAndSettle();
    ASSERT_EQ(schedule.ForcedIndex(), -1);

    ASSERT_EQ(model.HostList.Count(), kAgents);
    for (int agent = 0; agent < kAgents; ++agent) {
        const int disks = 3 - agent % 3;
        ASSERT_TRUE(Host(agent)) << agent;
        EXPECT_TRUE(QFile::exists(Host(agent)->ReportFile)) << agent;
        EXPECT_TRUE(QFileInfo(Host(agent)->ReportFile).absolutePath().startsWith(GetHostDataRoot()));
        EXPECT_EQ(Drives(agent).size(), disks) << agent;
        EXPECT_EQ(OnlineDrives(agent), disks) << agent;
        // Monitoring started by the user: each host's first report announces it online.
        EXPECT_EQ(EventCodes(agent).count(HostOnline), 1) << agent;
    }
    EXPECT_FALSE(model.GlobalLog.isEmpty());

    // Temperature up on agent 0, a drive gone on agent 1, agent 2 down, agent 3 garbage.
    ASSERT_TRUE(Control("disk", 0, {{"disk", 0}, {"temperature", 60}}).value("ok").toBool());
    const QJsonObject agent1 = Control("get", 1);
    const int removedDisk =
        agent1.value("agent").toObject().value("disks").toArray().last().toObject().value("disk").toInt(1);
    ASSERT_TRUE(Control("remove_disk", 1, {{"disk", removedDisk}}).value("ok").toBool());
    ASSERT_TRUE(Control("set", 2, {{"fault", "down"}}).value("ok").toBool());
    ASSERT_TRUE(Control("set", 3, {{"fault", "garbage"}}).value("ok").toBool());
    const QString garbageReport = Host(3)->ReportFile;
    PollCycle();

    EXPECT_TRUE(EventCodes(0).contains(RedTemp));
    EXPECT_TRUE(EventCodes(1).contains(RemoveDrive));
    EXPECT_EQ(Drives(1).size(), 1);
    EXPECT_EQ(OnlineDrives(2), 0);
    EXPECT_FALSE(Host(2)->Online);
    EXPECT_EQ(EventCodes(2).count(HostOffline), 1);
    // A reply that is no report changes nothing in the records, nor the day's report:
    // it is kept as the download's error file, and the log says why.
    EXPECT_EQ(Drives(3).size(), 3);
    EXPECT_EQ(OnlineDrives(3), 3);
    EXPECT_TRUE(IsCompleteXMLFile(garbageReport));
    EXPECT_TRUE(QFile::exists(ErrorFileName(garbageReport + QStringLiteral(".new"))));
    EXPECT_FALSE(EventCodes(3).contains(HostOffline));
    // Named with its port: agents on one address are told apart.
    EXPECT_TRUE(DiagnosticLog().contains(QStringLiteral("Report from 127.0.0.1 (%1) refused: it is incomplete").arg(sim.Ports[3])))
        << DiagnosticLog().toStdString();

    // Down once more: no second offline event. Back up: online again.
    PollCycle();
    EXPECT_EQ(EventCodes(2).count(HostOffline), 1);
    ASSERT_TRUE(Control("set", 2, {{"fault", "ok"}}).value("ok").toBool());
    PollCycle();
    EXPECT_EQ(OnlineDrives(2), 1);
    EXPECT_EQ(EventCodes(2).count(HostOnline), 2);

    // The host log is on disk as well as in the record.
    QFile hostLog(QFileInfo(Host(2)->ReportFile).absolutePath() + "/log.txt");
    EXPECT_TRUE(hostLog.exists());
}

TEST_F(MonitoringEndToEnd, ReplacedReportsAreLetGoWithoutHoldingDescriptors)
{
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size(); };
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        TickAndSettle();
    const qsizetype before = openDescriptors();
    // Every cycle replaces each host's report of the day; the file replaced is closed by a
    // later worker, so the reports of a long run hold no more than a handful open.
    for (int cycle = 0; cycle < 15; ++cycle)
        PollCycle();
    EXPECT_LE(openDescriptors(), before + 16);
    for (int agent = 0; agent < kAgents; ++agent) {
        QFile report(Host(agent)->ReportFile);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << agent;
        EXPECT_TRUE(IsCompleteXMLBytes(report.readAll())) << agent;
    }
}

// The agents answer, but this server cannot store what they send: that is logged once
// per cause as the server's own failure, and the hosts stay online without events.
TEST_F(MonitoringEndToEnd, LocalStorageFailuresLeaveHostsOnline)
{
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        TickAndSettle();
    ASSERT_EQ(model.HostList.Count(), kAgents);
    const int hostLines = Host(0)->EventLog.size() + Host(1)->EventLog.size();

    // Agent 0: a file where its folder should be (as root, permissions would not stop
    // the writes). Agent 1: a folder where the received report should go.
    const QString folder0 = QFileInfo(Host(0)->ReportFile).absolutePath();
    ASSERT_TRUE(QDir(folder0).removeRecursively());
    test::WriteFile(folder0, "in the way");
    const QString target1 = QFileInfo(Host(1)->ReportFile).absoluteFilePath() + QStringLiteral(".new");
    ASSERT_TRUE(QDir().mkpath(target1));
    for (int cycle = 0; cycle < 2; ++cycle)
        PollCycle();

    for (int agent : {0, 1}) {
        SCOPED_TRACE(agent);
        EXPECT_EQ(OnlineDrives(agent), 3 - agent % 3);
        EXPECT_TRUE(Host(agent)->Online);
    }
    EXPECT_EQ(Host(0)->EventLog.size() + Host(1)->EventLog.size(), hostLines);
    EXPECT_EQ(DiagnosticLog().count(QLatin1String(kLocalStoreFailureText)), 2) << DiagnosticLog().toStdString();
    EXPECT_TRUE(QFileInfo(target1).isDir());
}

// A host that never answered (a mistyped name, an agent not installed) shows no drives to
// go offline: its first failure is logged with the reason, and so is its first answer.
// A host that answered once and then fails says so through its offline event instead.
TEST_F(MonitoringEndToEnd, AHostThatNeverAnsweredIsLoggedOnceWithItsReason)
{
    ASSERT_TRUE(Control("set", 1, {{"fault", "down"}}).value("ok").toBool());
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        TickAndSettle();
    ASSERT_TRUE(Control("set", 0, {{"fault", "down"}}).value("ok").toBool());
    for (int cycle = 0; cycle < 3; ++cycle)
        PollCycle();
    const QString unreached = QStringLiteral("Host 127.0.0.1 (%1) has not answered yet: ");
    EXPECT_EQ(DiagnosticLog().count(unreached.arg(sim.Ports[1]) + QLatin1String(kConnectionRefusedText)), 1)
        << DiagnosticLog().toStdString();
    EXPECT_FALSE(DiagnosticLog().contains(unreached.arg(sim.Ports[0])));

    ASSERT_TRUE(Control("set", 1, {{"fault", "ok"}}).value("ok").toBool());
    PollCycle();
    PollCycle();
    const QString answered = QStringLiteral("Host 127.0.0.1 (%1) answered for the first time").arg(sim.Ports[1]);
    EXPECT_EQ(DiagnosticLog().count(answered), 1) << DiagnosticLog().toStdString();
    ASSERT_TRUE(Host(1));
    EXPECT_TRUE(Host(1)->Online);
}

TEST_F(MonitoringEndToEnd, StopWhileDownloadsRunDropsTheirResults)
{
    ASSERT_TRUE(Control("set", 0, {{"fault", "slow"}, {"slow_delay", 0.01}}).value("ok").toBool());
    schedule.Start1Click(TActor::User);
    clock.AdvanceMs(TPollSchedule::TickInterval);
    schedule.Timer1Timer();
    // The sweep's first tick: agent 0, slow, among the hosts it asked for.
    ASSERT_EQ(schedule.RunningDownloads(), schedule.SweepHostsPerTick());
    schedule.Stop1Click(TActor::User, true);
    EXPECT_EQ(schedule.RunningDownloads(), 0);
    EXPECT_EQ(model.HostList.Count(), 0);
    const QString hostFolder = GetHostDataRoot() + "/" + MakeHostFolderName("127.0.0.1", QString::number(sim.Ports[0])).Value();
    EXPECT_TRUE(QDir(hostFolder).entryList({"*.xml"}, QDir::Files).isEmpty());
}

TEST_F(MonitoringEndToEnd, ReceivedDrivesReachTheDatabaseProgramFourAtATime)
{
    // The stand-in notes how many of its kind run as it starts, and the drive it got.
    QTemporaryDir programs;
    const QString running = folder.File("running"), counts = folder.File("counts"), drives = folder.File("drives");
    QDir().mkpath(running);
    ASSERT_TRUE(test::WriteStandInProgram(programs.filePath("KorvanelDB.exe"),
                                          "#!/bin/sh\n"
                                          "touch '" + running.toUtf8() + "/'$$\n"
                                          "ls '" + running.toUtf8() + "' | wc -l >> '" + counts.toUtf8() + "'\n"
                                          "for a; do case \"$a\" in /SIFile=*) s=\"${a#/SIFile=}\";; esac; done\n"
                                          "[ -s \"$s\" ] && echo \"$5\" >> '" + drives.toUtf8() + "'\n"
                                          "sleep 0.5\n"
                                          "rm '" + running.toUtf8() + "/'$$\n"));
    TDriveDatabase database(settings, programs.path(), folder.File("dbupload"));
    loader.SetDriveUpload(&database);
    settings.StoreInDatabase = true;

    // The forced sweep alone: every host polled once.
    schedule.Start1Click(TActor::User);
    while (schedule.ForcedIndex() >= 0)
        TickAndSettle();
    const QDeadlineTimer deadline(test::TAgentSimProcess::WaitMs);
    while ((database.Running() > 0 || database.Queued() > 0) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(database.Running(), 0);

    QStringList expected;
    for (int agent = 0; agent < kAgents; ++agent)
        for (PDriveRecord drive : Drives(agent))
            expected.append("/Serial=" + drive->Serial);
    QStringList got = test::ReadFileLines(drives);
    expected.sort();
    got.sort();
    EXPECT_EQ(got, expected) << "every drive once, each with its summary file to read";
    EXPECT_EQ(database.PeakRunning(), TDriveDatabase::MaxRunning);
    for (const QString &count : test::ReadFileLines(counts))
        EXPECT_LE(count.trimmed().toInt(), TDriveDatabase::MaxRunning);
    EXPECT_TRUE(QDir(folder.File("dbupload")).isEmpty()) << "no summary file outlives its program";
}

// One agent on loopback whose reply the test sets, polled by hand as the window's "poll
// now" does: its first report does not belong to the first sweep of monitoring.
class OneAgentMonitoring : public ::testing::Test, protected test::TPollChain {
protected:
    OneAgentMonitoring() { completion.SetDebugCopies(false); }

    static QByteArray Reply(const char *fixture)
    {
        QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QLatin1String(fixture));
        return (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()) + ":EOD:\r\n";
    }
    void PollAndSettle()
    {
        schedule.PollSingleHost(0, 0);
        const QDeadlineTimer deadline(test::TAgentSimProcess::WaitMs);
        QTimer wake;
        wake.start(50);
        while (schedule.RunningDownloads() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_EQ(schedule.RunningDownloads(), 0);
    }
    QString FileText(const QString &name) const
    {
        QFile file(folder.File(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TScriptedAgent agent{Reply("three_disks.xml")};
};

// A new host's first report announces it online in its own logs, not as a host without a
// record; a later report that does not parse even after the repair leaves the stored
// report and the drives as they were, is kept beside them, and is logged once under the
// name the window shows, as is the return of usable reports.
TEST_F(OneAgentMonitoring, ANewHostComesOnlineInItsLogsAndAnUnparsableReportChangesNothing)
{
    schedule.Start1Click(TActor::User);
    schedule.PollList().SetNames({MakePollListLine("127.0.0.1", QString::number(agent.Port()))});
    PollAndSettle();
    const PHostData host = model.HostList.FirstWithKey(MakeHostKey("127.0.0.1", agent.Port()));
    ASSERT_TRUE(host);
    ASSERT_EQ(model.DriveList.DrivesOfHost(host).size(), 3);
    ASSERT_FALSE(host->EventLog.isEmpty());
    EXPECT_EQ(host->EventLog.first().section(QLatin1Char(' '), 2, 2), QStringLiteral("01"));
    EXPECT_EQ(model.GlobalLog.size(), host->EventLog.size());
    const qsizetype events = host->EventLog.size();
    EXPECT_TRUE(QFile::exists(host->EventLogFile));
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("driveevent.log"))));
    QFile stored(host->ReportFile);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray goodReport = stored.readAll();
    stored.close();

    agent.SetReply(Reply("broken_mismatched.xml"));
    PollAndSettle();
    PollAndSettle();
    const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
    ASSERT_EQ(drives.size(), 3);
    for (PDriveRecord drive : drives)
        EXPECT_TRUE(drive->Online);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), goodReport);
    stored.close();
    QFile kept(ErrorFileName(host->ReportFile + QStringLiteral(".new")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("</Performance>"));
    const QString name = QStringLiteral("127.0.0.1 (%1)").arg(agent.Port());
    const QString log = FileText(QStringLiteral("Log.txt"));
    EXPECT_EQ(log.count(QStringLiteral("Report from %1 refused: it is not well-formed XML").arg(name)), 1)
        << log.toStdString();
    EXPECT_EQ(host->EventLog.size(), events) << "no event: the host answered, its conditions were logged today";

    agent.SetReply(Reply("three_disks.xml"));
    PollAndSettle();
    PollAndSettle();
    EXPECT_EQ(FileText(QStringLiteral("Log.txt")).count(QStringLiteral("Reports from %1 are usable again").arg(name)), 1);
}

} // namespace
} // namespace kvl
