// The server core without any window: start-up order and what it loads, the start of
// monitoring, the close rules and the wait for running tasks, and the client package list.
#include "core/server/server_core.h"

#include "core/alerts/events.h"
#include "core/model/drive_database.h"
#include "core/model/report_readers.h"
#include "core/model/model_test_files.h"
#include "core/server/completion_queue.h"
#include "core/server/pipe_server.h"
#include "core/server/push_server.h"
#include "pipe_fixture.h"
#include "foundation/data_folder.h"
#include "foundation/ini_file.h"
#include "support/file_bytes.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <tuple>
#include <thread>

using namespace kvl;
using test::WriteFile;

namespace {

// Reads the whole file as UTF-8 and splits it on '\n' alone, dropping empty pieces. Blank lines
// therefore vanish, and a CRLF file keeps a trailing '\r' on each line. A file that is missing or
// cannot be opened gives an empty list, which the size checks below then read as zero lines.
QStringList LinesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Fixture for every TEST_F and every parameterised suite here. Each test gets a new
// TTempDataFolder object, and every file a test writes or checks is named through it.
class ServerCore : public ::testing::Test {
protected:
    // Root of every path here: settings, poll list, customisation and log files are written and
    // read through data.File, and Options puts the program folder under it too.
    test::TTempDataFolder data;

    // Builds the options every core here is made with. The push endpoint listens on loopback only,
    // and arguments are the command line the core parses, such as /RAID. The program folder is
    // "program/" inside the data folder. The clock and download hooks are passed on as given: null
    // unless a test drives time or holds downloads itself.
    TServerCoreOptions Options(const QStringList &arguments = {}, const IClock *clock = nullptr,
                               IReportDownloads *downloads = nullptr) const
    {
        TServerCoreOptions options;
        options.PushListenAddress = QStringLiteral("127.0.0.1");
        options.Arguments = arguments;
        options.ProgramFolder = data.File(QStringLiteral("program/"));
        options.Clock = clock;
        options.Downloads = downloads;
        return options;
    }

    // Makes a core with the given command line but does not call Create; each test does that and
    // checks its result. ShutdownWaitStep is replaced with a no-op, which leaves what happens in
    // each shutdown wait step to the test. ServerCoreShutdown puts a counting hook in its place.
    std::unique_ptr<TServerCore> Make(const QStringList &arguments = {})
    {
        auto core = std::make_unique<TServerCore>(Options(arguments));
        core->ShutdownWaitStep = [] {};
        return core;
    }

    // A core that polls a web-service stub on loopback `port` (provider "acme"), monitoring.
    std::unique_ptr<TServerCore> MakeWithWebService(int port)
    {
        // The settings set Freq=14. The customisation file's [Remote] section turns the service on
        // with Update=1, and its server address carries the /svc path the stub's handlers are
        // registered under.
        WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[General]\r\nFreq=14\r\n");
        WriteFile(data.File(QStringLiteral("KVLServer.cus")),
                  QStringLiteral("[Remote]\r\nEnable=1\r\nServer=127.0.0.1:%1/svc\r\nProvider=acme\r\nUpdate=1\r\n")
                      .arg(port)
                      .toUtf8());
        auto core = Make();
        // Null instead of a failed core, so callers stop at ASSERT_TRUE(core) rather than testing
        // a half-started one.
        if (!core->Create().IsOk())
            return nullptr;
        // With external ticks set, the tests drive each poll themselves through Timer1Timer or
        // PollSingleHost, so a poll happens exactly when the test calls it.
        core->Schedule().SetExternalTicks(true);
        core->StartMonitoring();
        return core;
    }
    // The event loop until every task the core started has ended.
    static void SettleTasks(TServerCore &core)
    {
        // Gives the core's tasks up to 20 s. The 20 ms timer wakes WaitForMoreEvents at least that
        // often, so the task count and the deadline are rechecked even when the tasks post
        // nothing.
        const QDeadlineTimer deadline(20000);
        QTimer wake;
        wake.start(20);
        while (core.RunningTasks() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // An ASSERT in a void helper returns from the helper only; gtest still marks the test
        // failed, and the caller goes on.
        ASSERT_EQ(core.RunningTasks(), 0);
    }
    // The HostOffline lines of the global log.
    static int OfflineEvents(TServerCore &core)
    {
        // A global log line is date, time, event code and text, as in "20240101 101010 01 older
        // line". section(' ', 2, 2) takes the third field, so a line "20240101 101010 02 ..." adds
        // one.
        int count = 0;
        for (const QString &line : core.Model().GlobalLog.Lines())
            count += line.section(QLatin1Char(' '), 2, 2) == QLatin1String("02") ? 1 : 0;
        return count;
    }
};

// The report a web-service stub hands out for one client.
std::string ClientReportText(const QString &client)
{
    // The stub's report for client id X has computer name "PC-X" and one disk made from X. The
    // web-service tests then expect that disk's serial to equal X.
    test::TReportSpec spec;
    spec.ComputerName = QStringLiteral("PC-") + client;
    spec.Disks = {test::MakeDisk(client)};
    return test::BuildReport(spec).toStdString();
}

TEST_F(ServerCore, StartsUpInItsFixedOrder)
{
    const auto core = Make();
    std::vector<TStartupStep> steps;
    bool folderBeforeReports = false;
    // Records each step in the order the core reports it. At LoadReports it also notes whether
    // HostDataFolder already exists as a directory.
    core->OnStartupStep = [&](TStartupStep step) {
        steps.push_back(step);
        if (step == TStartupStep::LoadReports)
            folderBeforeReports = QFileInfo(core->HostDataFolder).isDir();
    };
    ASSERT_TRUE(core->Create().IsOk());
    const std::vector<TStartupStep> expected{
        TStartupStep::MailQueue,     TStartupStep::WindowState,    TStartupStep::Settings,
        TStartupStep::Language,      TStartupStep::ClientPackages, TStartupStep::Customization,
        TStartupStep::RemovalList,   TStartupStep::HostDataFolder, TStartupStep::GlobalLog,
        TStartupStep::PollList,      TStartupStep::TrayIcons,      TStartupStep::LoadReports,
        TStartupStep::Pipe,          TStartupStep::Started};
    // The whole sequence must match, so adding, dropping or reordering a step fails here.
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(folderBeforeReports);
    // StartupStatus must end up set, with its "%1" placeholder filled in rather than left raw.
    EXPECT_FALSE(core->StartupStatus.isEmpty());
    EXPECT_FALSE(core->StartupStatus.contains(QLatin1String("%1")));
}

TEST_F(ServerCore, ServicePipeAnswersFromStartUpAndASecondServerLeavesItToTheFirst)
{
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    ASSERT_NE(core->PipeServer(), nullptr);
    // The folder name joins host and port with '_'. The pipe answer below expects host "Nas7" for
    // the folder "Nas7_61230".
    QDir().mkpath(core->HostDataFolder + QStringLiteral("/Nas7_61230"));
    ASSERT_TRUE(InitEmptyHostData(core->Model(), core->HostDataFolder + QStringLiteral("/Nas7_61230/*")).IsOk());
    {
        // The drive index is rebuilt while HostDataLock is held. The lock is scoped to this block,
        // so it is released before the pipe client queries the model.
        QMutexLocker lock(&core->Model().HostDataLock);
        RebuildDriveIndexList(core->Model());
    }
    // Runs the pipe client as a separate process with the arguments "drive 0", against the first
    // core's pipe name. Finish returns the client's stdout and stderr, both printed on failure.
    test::TPipeClientProcess tool(core->PipeServer()->PipeName(), {QStringLiteral("drive"), QStringLiteral("0")});
    const test::TClientRun run = tool.Finish();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("host: Nas7\n"))) << run.Out.toStdString() << run.Err.toStdString();

    // A second core on the same data folder must start without a pipe server of its own and log
    // kPipeExistsError to Log.txt. The first core's server must keep serving.
    const auto second = Make();
    ASSERT_TRUE(second->Create().IsOk());
    EXPECT_EQ(second->PipeServer(), nullptr);
    EXPECT_TRUE(LinesOf(data.File(QStringLiteral("Log.txt"))).join(QLatin1Char('\n')).contains(QLatin1String(kPipeExistsError)));
    EXPECT_TRUE(core->PipeServer()->IsServing());
}

TEST_F(ServerCore, StartRemovesStaleSummaryFilesAndReadsTheDiskEngineSwitches)
{
    const QString summaries = data.File(QString::fromLatin1(kDatabaseSummaryFolder));
    // The stale file sits in the summary folder with the summary prefix and a .tmp suffix, holding
    // a minimal XML body.
    const QString stale = summaries + QStringLiteral("/") + QString::fromLatin1(kSummaryFilePrefix) + QStringLiteral("0123.tmp");
    WriteFile(stale, "<Korvanel/>");
    // /RAID and /NOIOCTL are passed as command-line arguments. The test expects UseIOCTL off,
    // SCSIErrorEmu off and a RAID log of two lines.
    const auto core = Make({QStringLiteral("/RAID"), QStringLiteral("/NOIOCTL")});
    ASSERT_TRUE(core->Create().IsOk());
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(core->DiskEngine().UseIOCTL);
    EXPECT_FALSE(core->DiskEngine().SCSIErrorEmu);
    const QStringList raid = LinesOf(data.File(QString::fromLatin1(kRAIDLogFileName)));
    ASSERT_EQ(raid.size(), 2);
    // LinesOf splits on '\n' only, so this CRLF line keeps its '\r' and the check includes it.
    EXPECT_TRUE(raid.first().endsWith(QStringLiteral("-- Starting --\r")));
}

TEST_F(ServerCore, AFreshStartMakesNoDatabaseFolder)
{
    // The summaries' folder is made by the first upload, which needs StoreInDatabase=1.
    const auto core = Make({});
    ASSERT_TRUE(core->Create().IsOk());
    EXPECT_FALSE(QFileInfo::exists(data.File(QString::fromLatin1(kDatabaseSummaryFolder))));
}

TEST_F(ServerCore, LoadsSettingsListsAndLogsAndLogsItsStart)
{
    // Freq=0, TempUnit=1 and Lang=-1. The checks below compare against GetTempUnitSuffix(1),
    // GetPollFrequencySeconds(0) and UILanguageCode() rather than against fixed values.
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[General]\r\nFreq=0\r\nTempUnit=1\r\nLang=-1\r\n");
    // Three hosts and a blank line. Each entry keeps its quotes and trailing comma as its name in
    // the poll list.
    WriteFile(data.File(QStringLiteral("HOSTS.CFG")), "\"alpha\",61230,\r\n\r\n\"gamma\",61230,\r\n\"beta\",61230,\r\n");
    // The removal entry is host*port, so "gamma",61230 is dropped, and the list keeps alpha and
    // beta in file order.
    WriteFile(data.File(QStringLiteral("pollremove.dat")), "[Remove]\r\nHosts=gamma*61230\r\n");
    // One older global log line. After Create the log must hold it plus the start entry, in that
    // order.
    WriteFile(data.File(QStringLiteral("hostlog.txt")), "20240101 101010 01 older line\n");
    // Readable by every local user, as copied in by hand.
    const QString settingsFile = data.File(QStringLiteral("korvanel-server.ini"));
    // Group and others get read access before the start; after Create, IsOwnerOnly must hold.
    ASSERT_TRUE(QFile::setPermissions(settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());

    // It holds the mail server's password: its owner's alone from the start on.
    EXPECT_TRUE(test::IsOwnerOnly(settingsFile));
    // A host on the removal list leaves the poll list at start-up.
    EXPECT_EQ(core->Schedule().PollList().Names(),
              QStringList({QStringLiteral("\"alpha\",61230,"), QStringLiteral("\"beta\",61230,")}));
    EXPECT_EQ(core->TempUnitSuffix, GetTempUnitSuffix(1));
    EXPECT_EQ(core->PollFrequency, GetPollFrequencySeconds(0));
    // Without a chosen language the index follows the language start-up chose.
    EXPECT_EQ(LanguageCode(core->Settings().Lang), UILanguageCode());

    const QStringList log = core->Model().GlobalLog.Lines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("20240101 101010 01 older line"));
    // The event code starts at column 16, after "20240101 101010 " (8 + 1 + 6 + 1 characters), so
    // mid(16, 3) takes the code and its trailing space.
    EXPECT_EQ(log[1].mid(16, 3), QStringLiteral("F2 "));
    // The file on disk must hold the same two lines, so the start entry is written out and not
    // only kept in memory.
    EXPECT_EQ(LinesOf(core->GlobalLogFile).size(), 2);
}

// A settings file written by hand before the first start (the few keys the user needed,
// a comment, a key of another program) is completed at the start: every other setting is
// added at its default, and what was written stays as written, in its place.
TEST_F(ServerCore, AHandWrittenSettingsFileIsCompletedWithTheDefaults)
{
    const QString file = data.File(QStringLiteral("korvanel-server.ini"));
    // Every written value, ConnectionPort=+80 with its sign included, must read back unchanged,
    // compared as strings.
    WriteFile(file, "; mine\r\n[General]\r\nAutoStart=1\r\nFreq=1\r\nPushAllowed=127.0.0.1\r\nConnectionPort=+80\r\n"
                    "Other=kept\r\n");
    {
        // This core lives only in this block, so the file is checked after the core is destroyed.
        const auto core = Make();
        ASSERT_TRUE(core->Create().IsOk());
    }
    IniFile ini(file);
    ASSERT_TRUE(ini.Load());
    const QString G = QStringLiteral("General");
    const std::pair<const char *, const char *> written[] = {
        {"AutoStart", "1"}, {"Freq", "1"}, {"PushAllowed", "127.0.0.1"}, {"ConnectionPort", "+80"}, {"Other", "kept"}};
    for (const auto &[key, value] : written)
        EXPECT_EQ(ini.ReadString(G, QLatin1String(key)), QLatin1String(value)) << key;
    // A sample of keys from several sections that the start must add, each with its default.
    const std::tuple<const char *, const char *, const char *> added[] = {
        {"General", "HICond", "90"},   {"General", "AcceptConnections", "1"}, {"Log", "EventCount", "1000"},
        {"Alert", "RedTemp", "0"},     {"AlertCfg", "MailSMTPPort", "25"},    {"TrayIcon", "General", "1"},
        {"FilterGUID", "FilterOut", "0"}};
    for (const auto &[section, key, value] : added)
        EXPECT_EQ(ini.ReadString(QLatin1String(section), QLatin1String(key)), QLatin1String(value)) << key;
    const QByteArray text = test::ReadBytes(file);
    // The file's start must equal what was written, in either line ending, so the comment and the
    // first keys keep their place.
    EXPECT_TRUE(text.startsWith("; mine\r\n[General]\r\nAutoStart=1\r\n") || text.startsWith("; mine\n[General]\nAutoStart=1\n"))
        << text.toStdString();

    // A complete file is not written again.
    const QDateTime before = QFileInfo(file).lastModified();
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
    EXPECT_EQ(test::ReadBytes(file), text);
}

// Values a hand can write that are no number or Boolean: each keeps its key's default
// and is named once in the log with that default, in whatever section it stands.
TEST_F(ServerCore, SettingsThatCannotBeReadAreLoggedOnceWithTheDefaultUsed)
{
    // Freq, AutoStart, ConnectionPort, EventCount and SortOrder hold unreadable values, EventCount
    // with an ESC control sequence before its digits. HICond=80 and ExitConfirm=0 are valid and
    // must be taken as written.
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")),
              "[General]\r\nFreq=banana\r\nAutoStart=yes\r\nConnectionPort=abc\r\nHICond=80\r\nExitConfirm=0\r\n"
              "[Log]\r\nEventCount=\x1b[2J25\r\n[GUI]\r\nSortOrder=down\r\n");
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());

    const TServerSettings &settings = core->Settings();
    // Freq falls back to 6, AutoStart to false and EventCount to 1000: the defaults the log lines
    // below name.
    EXPECT_EQ(settings.Freq, 6);
    EXPECT_FALSE(settings.AutoStart);
    // A port that is no port is refused by whoever uses it, not read as the default.
    EXPECT_EQ(settings.ConnectionPort, 0);
    EXPECT_EQ(settings.EventCount, 1000);
    EXPECT_EQ(settings.HICond, 80);
    EXPECT_FALSE(settings.ExitConfirm);
    const QString log = QString::fromUtf8(test::ReadBytes(data.File(QStringLiteral("Log.txt"))));
    const QString file = data.File(QStringLiteral("korvanel-server.ini"));
    // Each expected line is "Settings file <path>: " followed by section, key and raw value. The
    // ESC byte must appear escaped as \x1B, and each line must appear exactly once.
    for (const char *said : {"[General] Freq=banana is not a number: the default 6 is used",
                             "[General] AutoStart=yes is not 0 or 1: the default 0 is used",
                             "[Log] EventCount=\\x1B[2J25 is not a number: the default 1000 is used",
                             "[GUI] SortOrder=down is not a number: the default 1 is used"})
        EXPECT_EQ(log.count(QStringLiteral("Settings file %1: %2").arg(file, QString::fromLatin1(said))), 1)
            << said << "\n" << log.toStdString();
    // Valid values and ConnectionPort leave no log line, and no raw ESC byte reaches Log.txt.
    EXPECT_FALSE(log.contains(QLatin1String("HICond")));
    EXPECT_FALSE(log.contains(QLatin1String("ConnectionPort")));
    EXPECT_FALSE(log.contains(QLatin1Char('\x1b')));
}

// One start-up case for ServerCoreInit: the settings and poll-list file contents, the expected
// outcome of InitServer, and whether a pushed host's report is stored first.
struct TInitCase {
    const char *Title;
    QByteArray Settings;
    QByteArray PollList;
    // Whether MonitoringRunning must be true after InitServer.
    bool Monitoring;
    // Whether InitServer must emit IntroRequested, once.
    bool Intro;
    bool PushedHost = false; // a pushed host's stored report in the host data
};

class ServerCoreInit : public ServerCore, public ::testing::WithParamInterface<TInitCase> {};

TEST_P(ServerCoreInit, StartsMonitoringOrOffersTheFirstRun)
{
    const TInitCase &c = GetParam();
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), c.Settings);
    // An empty PollList writes no hosts.cfg at all.
    if (!c.PollList.isEmpty())
        WriteFile(data.File(QStringLiteral("hosts.cfg")), c.PollList);
    if (c.PushedHost) {
        test::TReportSpec report;
        report.ComputerName = QStringLiteral("PC-PUSHED");
        report.Disks = {test::MakeDisk(QStringLiteral("P1"))};
        // The report is stored in a .GUID- folder under HostData, and Create must load it as the
        // one host.
        WriteFile(data.File(QStringLiteral("HostData/.GUID-PUSHED/data_2026_01_15.xml")), test::BuildReport(report));
    }
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    EXPECT_EQ(core->Model().HostList.Count(), c.PushedHost ? 1 : 0) << "stored reports are loaded";
    // The spy is attached after Create, so only what InitServer emits is counted.
    QSignalSpy intro(core.get(), &TServerCore::IntroRequested);
    core->InitServer();
    EXPECT_EQ(core->MonitoringRunning(), c.Monitoring) << c.Title;
    EXPECT_EQ(intro.count(), c.Intro ? 1 : 0) << c.Title;
}

// AutoStart=1 starts monitoring even with no hosts, and AutoStart=0 never starts it. The intro is
// asked for only when no host is known: no poll list and no stored host.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCoreInit,
    ::testing::Values(TInitCase{"auto start", "[General]\r\nAutoStart=1\r\n", "\"alpha\",61230,\r\n", true, false},
                      TInitCase{"auto start, empty list", "[General]\r\nAutoStart=1\r\n", "", true, false},
                      TInitCase{"first run", "[General]\r\nAutoStart=0\r\n", "", false, true},
                      TInitCase{"hosts but no auto start", "[General]\r\nAutoStart=0\r\n", "\"alpha\",61230,\r\n", false,
                                false},
                      TInitCase{"only a pushed host", "[General]\r\nAutoStart=0\r\n", "", false, false, true}));

TEST_F(ServerCore, ExitQuestionIsAskedUnlessTerminatedAndIsShortWhileStopped)
{
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    // The built-in English question is one line; translations add a second one.
    const QString full = LangText(200038);
    EXPECT_TRUE(core->NeedsExitQuestion());
    // While monitoring is stopped, the question is the text before its first '\r'. For a one-line
    // question that is the whole text.
    EXPECT_EQ(core->ExitQuestion(), full.section(QLatin1Char('\r'), 0, 0));
    core->StartMonitoring();
    // Once monitoring runs, the full text is used.
    EXPECT_EQ(core->ExitQuestion(), full);

    // TerminateRequested and ExitConfirm=false each suppress the question. The flag is reset
    // before the second check, so only ExitConfirm is tested there.
    core->TerminateRequested = true;
    EXPECT_FALSE(core->NeedsExitQuestion());
    core->TerminateRequested = false;
    core->Settings().ExitConfirm = false;
    EXPECT_FALSE(core->NeedsExitQuestion());
}

TEST_F(ServerCore, TerminateCommandSkipsTheQuestionAndAsksToClose)
{
    // No Create is called: instance commands are handled on a core that has not started.
    const auto core = Make();
    QSignalSpy close(core.get(), &TServerCore::CloseRequested);
    QSignalSpy show(core.get(), &TServerCore::ShowRequested);
    // Show only emits ShowRequested and leaves TerminateRequested unset.
    core->HandleInstanceCommand(TInstanceCommand::Show);
    EXPECT_EQ(show.count(), 1);
    EXPECT_FALSE(core->TerminateRequested);
    // Terminate emits CloseRequested and sets TerminateRequested, the flag NeedsExitQuestion reads
    // in the test above.
    core->HandleInstanceCommand(TInstanceCommand::Terminate);
    EXPECT_EQ(close.count(), 1);
    EXPECT_TRUE(core->TerminateRequested);
}

// One shutdown case: tasks running when Shutdown is called, the wait step at which they end, and
// how many wait steps Shutdown must take.
struct TWaitCase {
    // Tasks counted as running through TaskStarted before Shutdown.
    int Tasks;
    int FinishAfterSteps; // -1: never
    // How many times Shutdown must call ShutdownWaitStep.
    int ExpectedSteps;
};

class ServerCoreShutdown : public ServerCore, public ::testing::WithParamInterface<TWaitCase> {};

TEST_P(ServerCoreShutdown, WaitsForTheTasksItStartedUpToTheLimit)
{
    const TWaitCase &c = GetParam();
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    core->StartMonitoring();
    // Each TaskStarted here is matched by one TaskFinished in the hook, so the count returns to
    // zero at step FinishAfterSteps.
    for (int i = 0; i < c.Tasks; ++i)
        core->TaskStarted();
    int steps = 0;
    // The hook counts every wait step and finishes all tasks at step FinishAfterSteps. With -1
    // they never finish.
    core->ShutdownWaitStep = [&] {
        ++steps;
        if (steps == c.FinishAfterSteps)
            for (int i = 0; i < c.Tasks; ++i)
                core->TaskFinished();
    };
    // Set before Shutdown, so the saved window state can be checked by reading it back from file.
    core->WindowState().Filter = 3;
    core->Shutdown();

    EXPECT_EQ(steps, c.ExpectedSteps);
    EXPECT_FALSE(core->MonitoringRunning());
    EXPECT_TRUE(core->ShutdownInProgress);
    // LoadFromFile reads back the window state Shutdown saved; Filter 3 shows it was written.
    EXPECT_EQ(TWindowState::LoadFromFile(TServerCore::DriveListColumnCount).Filter, 3);
    const QStringList log = LinesOf(core->GlobalLogFile);
    ASSERT_FALSE(log.isEmpty());
    // The last global log entry must carry code F3 at column 16, the entry written at shutdown.
    EXPECT_EQ(log.last().mid(16, 3), QStringLiteral("F3 "));
}

TEST_F(ServerCore, PushEndpointRunsWhileMonitoringRunsAndThroughAPause)
{
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    // The push endpoint is inactive after Create until monitoring starts. It stays active through
    // a pause and ends only with StopMonitoring.
    EXPECT_FALSE(core->Push().IsActive());
    core->StartMonitoring();
    EXPECT_TRUE(core->Push().IsActive());
    core->PauseMonitoring();
    EXPECT_TRUE(core->Push().IsActive());
    core->StopMonitoring();
    EXPECT_FALSE(core->Push().IsActive());
}

// With no tasks, Shutdown never calls the hook. Two tasks finished at step 3 end the wait after
// exactly 3 steps. A task that never ends is waited for ShutdownWaitSteps steps and no more.
INSTANTIATE_TEST_SUITE_P(Cases, ServerCoreShutdown,
                         ::testing::Values(TWaitCase{0, -1, 0}, TWaitCase{2, 3, 3},
                                           TWaitCase{1, -1, TServerCore::ShutdownWaitSteps}));

TEST_F(ServerCore, PauseStopsOnlyThePollTimer)
{
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    core->StartMonitoring();
    // A pause counts as not running, and ContinueMonitoring makes it run again; the push test
    // above shows the endpoint lives through the same pause.
    core->PauseMonitoring();
    EXPECT_FALSE(core->MonitoringRunning());
    core->ContinueMonitoring();
    EXPECT_TRUE(core->MonitoringRunning());
}

// Downloads that end only when the test says so.
class THeldDownloads : public IReportDownloads {
public:
    // Keeps the request and its callback; nothing completes until FinishAll or PostAll.
    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        m_pending.append({request, std::move(done)});
    }
    void FinishAll()
    {
        // std::exchange empties m_pending before any callback runs, so downloads a callback starts
        // are kept for the next call instead of run in this loop. Each callback gets a default
        // outcome carrying only its request, which the tests treat as a failure.
        for (const auto &[request, done] : std::exchange(m_pending, {})) {
            TDownloadOutcome failed;
            failed.Request = request;
            done(failed);
        }
    }
    // Every pending download fails at once, its outcome posted as a download thread posts
    // it: a burst of outcomes waits for the event loop.
    void PostAll()
    {
        for (auto &[request, done] : std::exchange(m_pending, {})) {
            TDownloadOutcome failed;
            failed.Request = request;
            // Each callback is queued to the application object and runs only when posted events
            // are delivered. done is moved into the lambda, and the outcome is copied.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done = std::move(done), failed] { done(failed); },
                Qt::QueuedConnection);
        }
    }
    int Pending() const { return int(m_pending.size()); }

private:
    // Pending downloads in arrival order; FinishAll and PostAll complete them in that order.
    QList<std::pair<TDownloadRequest, TDownloadDone>> m_pending;
};

TEST_F(ServerCore, CountsScheduledDownloadsAndHoldsHostOnlineAlertsUntilTheFirstRegularPoll)
{
    // Freq=0 and one host. The manual clock and held downloads let the test decide when time
    // passes and when each download ends.
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[General]\r\nFreq=0\r\n");
    WriteFile(data.File(QStringLiteral("hosts.cfg")), "\"alpha\",61230,\r\n");
    TManualClock clock;
    THeldDownloads downloads;
    TServerCore core(Options({}, &clock, &downloads));
    ASSERT_TRUE(core.Create().IsOk());
    core.Schedule().SetExternalTicks(true);
    // Read after each step below, to follow when host-online alerts are held or released.
    const auto held = [&] { return core.Events().Alerts().HostOnlineAlertsHeld(); };

    core.StartMonitoring();
    // The first call after StartMonitoring is the sweep. It makes one download for alpha, counted
    // as one running task, and the alerts stay held.
    core.Schedule().Timer1Timer(); // the first sweep
    EXPECT_EQ(core.RunningTasks(), 1);
    EXPECT_TRUE(held());
    // Ending the download brings the task count back to zero.
    downloads.FinishAll();
    EXPECT_EQ(core.RunningTasks(), 0);

    // One second on the manual clock is enough for the next call to run the first regular poll,
    // which releases the held alerts.
    clock.AdvanceMs(1000);
    core.Schedule().Timer1Timer(); // the first regular poll
    EXPECT_EQ(core.RunningTasks(), 1);
    EXPECT_FALSE(held());

    // A pause keeps the release; a poll of one host holds them again until the next
    // regular poll, and so does a new start.
    core.PauseMonitoring();
    core.ContinueMonitoring();
    EXPECT_FALSE(held());
    downloads.FinishAll();
    THostData alpha;
    alpha.HostName = QStringLiteral("Alpha");
    alpha.Port = 61230;
    // A poll of one host starts its download at once, without a tick, and holds the alerts again.
    core.Schedule().ToolButtonUpdateHostInfoClick(&alpha);
    EXPECT_EQ(core.RunningTasks(), 1);
    EXPECT_TRUE(held());
    downloads.FinishAll();
    clock.AdvanceMs(1000);
    core.Schedule().Timer1Timer();
    EXPECT_FALSE(held());
    downloads.FinishAll();
    // After a stop and a start, the next tick is a sweep again, so the alerts stay held until a
    // later regular poll.
    core.StopMonitoring();
    core.StartMonitoring();
    EXPECT_TRUE(held());
    core.Schedule().Timer1Timer();
    downloads.FinishAll();
    EXPECT_EQ(core.RunningTasks(), 0);
    clock.AdvanceMs(1000);
    core.Schedule().Timer1Timer();
    EXPECT_FALSE(held());
    downloads.FinishAll();

    // A one-off sweep while monitoring is stopped announces no host either.
    core.StopMonitoring();
    // Without a host, the click asks for a sweep. The test expects one running task after the next
    // tick even though monitoring is stopped.
    core.Schedule().ToolButtonUpdateHostInfoClick();
    EXPECT_TRUE(held());
    core.Schedule().Timer1Timer();
    EXPECT_EQ(core.RunningTasks(), 1);
    downloads.FinishAll();
}

// A burst of outcomes that takes longer than a slice of the event loop's time is applied
// over several passes of it, so its timers and painting are never held up by the whole
// burst; nothing is lost and the order stays.
TEST_F(ServerCore, ABurstOfCompletionsRunsInTurnsThatLeaveTheEventLoopItsShare)
{
    // Six hosts, each with one held download, so the burst has six outcomes to apply.
    const QStringList hosts = {"h1", "h2", "h3", "h4", "h5", "h6"};
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[General]\r\nFreq=0\r\n");
    QByteArray pollList;
    for (const QString &host : hosts)
        pollList += "\"" + host.toUtf8() + "\",61230,\r\n";
    WriteFile(data.File(QStringLiteral("hosts.cfg")), pollList);
    TManualClock clock;
    THeldDownloads downloads;
    TServerCore core(Options({}, &clock, &downloads));
    core.ShutdownWaitStep = [] {};
    ASSERT_TRUE(core.Create().IsOk());
    core.Schedule().SetExternalTicks(true);
    core.StartMonitoring();
    // Ticks until all six downloads are pending, twelve ticks at most, since the sweep may start
    // them over several calls.
    for (int tick = 0; tick < 2 * hosts.size() && downloads.Pending() < hosts.size(); ++tick)
        core.Schedule().Timer1Timer(); // the first sweep
    ASSERT_EQ(downloads.Pending(), hosts.size());
    // Delivers whatever the sweep posted, so the passes counted below carry only the download
    // outcomes.
    QCoreApplication::processEvents();

    // Each outcome takes a little more than half a slice while it is applied.
    QStringList applied;
    // An ActivityLog line containing " Conn: " marks one outcome applied. The line's first word is
    // the host, and the manual clock moves on each time.
    QObject::connect(&core, &TServerCore::ActivityLog, &core, [&](const QString &text) {
        if (text.contains(QLatin1String(" Conn: "))) {
            applied.append(text.trimmed().section(QLatin1Char(' '), 0, 0));
            // After one outcome, SliceMs / 2 - 1 ms of the slice are left. After two, the slice is
            // exceeded by 2 ms, so a pass must stop after two.
            clock.AdvanceMs(TCompletionQueue::SliceMs / 2 + 1);
        }
    });
    // All six outcomes are posted at once. Each sendPostedEvents call below stands for one pass of
    // the event loop.
    downloads.PostAll();
    QCoreApplication::sendPostedEvents();
    // After the first pass two are applied and four tasks still run. The second pass applies two
    // more, in host order.
    EXPECT_EQ(applied, hosts.mid(0, 2)) << "the first pass of the event loop ends after two";
    EXPECT_EQ(core.RunningTasks(), hosts.size() - 2);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(applied, hosts.mid(0, 4));
    // Up to ten more passes finish the rest. All six must be applied in order, with no task and no
    // download left over.
    for (int pass = 0; pass < 10 && core.RunningTasks() > 0; ++pass)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(applied, hosts);
    EXPECT_EQ(core.RunningTasks(), 0);
    EXPECT_EQ(core.Schedule().RunningDownloads(), 0);
    core.StopMonitoring();
}

// The web-service path whole: its address from the customisation file, its entry polled
// like any other, each client's report a host of its own. The service runs on loopback.
TEST_F(ServerCore, WebServiceEntriesBringTheirClientsReports)
{
    // A loopback HTTP stub with the two endpoints the core requests under /svc.
    httplib::Server service;
    std::string provider;
    // Records the provider parameter and answers with two client ids, separated by CRLF.
    service.Get("/svc/se-getclients.php", [&](const httplib::Request &req, httplib::Response &res) {
        provider = req.get_param_value("provider");
        res.set_content("4F2A-01\r\n7C00-02\r\n", "text/plain");
    });
    service.Get("/svc/se-getclientdata.php", [](const httplib::Request &req, httplib::Response &res) {
        // Drops the first two characters of the client parameter to get the id the test looks the
        // host up by.
        const QString client = QString::fromStdString(req.get_param_value("client")).mid(2);
        res.set_content(ClientReportText(client), "text/xml");
    });
    // Binds to a free loopback port; the server loop runs on its own thread.
    const int port = service.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { service.listen_after_bind(); });

    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[General]\r\nFreq=0\r\n");
    // Provider is written as (acme). The poll list must show the one entry "CLOUD:acme", and the
    // stub must receive provider "p_acme".
    WriteFile(data.File(QStringLiteral("KVLServer.cus")),
              QStringLiteral("[Remote]\r\nEnable=1\r\nServer=127.0.0.1:%1/svc\r\nProvider=(acme)\r\nUpdate=1\r\n")
                  .arg(port)
                  .toUtf8());
    const auto core = Make();
    ASSERT_TRUE(core->Create().IsOk());
    ASSERT_EQ(core->Schedule().PollList().Names(), QStringList({"CLOUD:acme"}));
    core->Schedule().SetExternalTicks(true);
    core->StartMonitoring();
    core->Schedule().Timer1Timer();
    // The same wait as SettleTasks, written inline. The service is stopped and its thread joined
    // before the checks.
    const QDeadlineTimer deadline(20000);
    QTimer wake;
    wake.start(20);
    while (core->RunningTasks() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    service.stop();
    serving.join();

    EXPECT_EQ(provider, "p_acme");
    EXPECT_EQ(core->RunningTasks(), 0);
    for (const char *client : {"4F2A-01", "7C00-02"}) {
        SCOPED_TRACE(client);
        // Each client must be a host keyed ".GUID-" plus its id, with the report's computer name,
        // online, and with one drive whose serial is the id and a report file on disk.
        const PHostData host = core->Model().HostList.FirstWithKey(QStringLiteral(".GUID-") + QLatin1String(client));
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->ComputerName, QStringLiteral("PC-") + QLatin1String(client));
        EXPECT_TRUE(host->Online);
        const QList<PDriveRecord> drives = core->Model().DriveList.DrivesOfHost(host);
        ASSERT_EQ(drives.size(), 1);
        EXPECT_EQ(drives.first()->Serial, QLatin1String(client));
        EXPECT_TRUE(QFileInfo(host->ReportFile).isFile());
    }
    EXPECT_EQ(core->Model().HostList.Count(), 2) << "the entry itself is no host";
    core->StopMonitoring();
}

// Failures of the web service leave a trace: a client whose report cannot be fetched and
// every client of an entry whose list cannot be fetched go offline with a HostOffline
// event, as a polled host that does not answer, and Log.txt names each failure with its
// reason once, until it answers again.
TEST_F(ServerCore, WebServiceFailuresAreLoggedOnceAndTakeTheClientsOffline)
{
    // Atomic because the handler reads it on the server's thread while the test sets it.
    std::atomic_bool missing{false}; // the second client's data answers 404
    httplib::Server service;
    service.Get("/svc/se-getclients.php", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("4F2A-01\r\n7C00-02\r\n", "text/plain");
    });
    service.Get("/svc/se-getclientdata.php", [&](const httplib::Request &req, httplib::Response &res) {
        const QString client = QString::fromStdString(req.get_param_value("client")).mid(2);
        if (missing && client == QLatin1String("7C00-02")) {
            res.status = 404;
            return;
        }
        res.set_content(ClientReportText(client), "text/xml");
    });
    const int port = service.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { service.listen_after_bind(); });
    // Stops and joins only while the thread is joinable, so a second call does nothing.
    const auto stopService = [&] {
        if (serving.joinable()) {
            service.stop();
            serving.join();
        }
    };

    const auto core = MakeWithWebService(port);
    ASSERT_TRUE(core);
    // A sweep goes through Timer1Timer, any other poll through PollSingleHost(0, 0). Both then
    // wait for every task to end.
    const auto poll = [&](bool sweep) {
        if (sweep)
            core->Schedule().Timer1Timer();
        else
            core->Schedule().PollSingleHost(0, 0);
        SettleTasks(*core);
    };
    const auto online = [&](const char *client) {
        const PHostData host = core->Model().HostList.FirstWithKey(QStringLiteral(".GUID-") + QLatin1String(client));
        return host && host->Online;
    };
    const auto offlineEvents = [&] { return OfflineEvents(*core); };
    const auto logLines = [&] { return LinesOf(data.File(QStringLiteral("Log.txt"))); };

    // The first poll is a sweep and brings both clients online. The Log.txt line count after it is
    // the baseline.
    poll(true);
    ASSERT_TRUE(online("4F2A-01"));
    ASSERT_TRUE(online("7C00-02"));
    const int logged = int(logLines().size());

    // From here on the second client's data answers 404. The second round must add no offline
    // event and no log line, so the failure is reported once.
    missing = true;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        poll(false);
        EXPECT_TRUE(online("4F2A-01"));
        EXPECT_FALSE(online("7C00-02"));
        EXPECT_EQ(offlineEvents(), 1);
        // Exactly one line past the baseline, naming the client and the HTTP status.
        ASSERT_EQ(logLines().size(), logged + 1);
        EXPECT_TRUE(logLines().last().contains(QStringLiteral("7C00-02"))) << logLines().last().toStdString();
        EXPECT_TRUE(logLines().last().contains(QStringLiteral("HTTP status 404"))) << logLines().last().toStdString();
    }

    // With the service gone the list fetch fails too. The first client goes offline, the event
    // count rises to 2, and one more line names the provider and the connection error.
    stopService();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        poll(false);
        EXPECT_FALSE(online("4F2A-01"));
        EXPECT_EQ(offlineEvents(), 2);
        ASSERT_EQ(logLines().size(), logged + 2);
        EXPECT_TRUE(logLines().last().contains(QStringLiteral("provider acme"))) << logLines().last().toStdString();
        EXPECT_TRUE(logLines().last().contains(QStringLiteral("Couldn't connect to server")))
            << logLines().last().toStdString();
    }
    core->StopMonitoring();
}

// A web service that answers 200 with no usable answer: a page or nothing in place of the
// client list, a list without one of its clients, a page in place of a client's report, a
// report that does not parse. Each is logged once by client id and provider, never by the
// internal host key, and once more when the service answers again.
struct TWebAnswerCase {
    // The case's test name, used by the name generator at the end of the suite.
    const char *Name;
    const char *List;       // the client list's body; null: both clients
    const char *ClientData; // the second client's data; null: its report
    // Whether each client must be offline while the fault lasts.
    bool FirstOffline;
    bool SecondOffline;
    const char *Failure;    // in the one Log.txt line of the episode
    const char *Again;      // in the one line when it answers again
};

class ServerCoreWebAnswers : public ServerCore, public ::testing::WithParamInterface<TWebAnswerCase> {};

TEST_P(ServerCoreWebAnswers, UnusableAnswersTakeTheirClientsOfflineAndAreLoggedOnce)
{
    const TWebAnswerCase &c = GetParam();
    std::atomic_bool faulty{false};
    // The fixture report that does not parse, or an empty body if the file cannot be read.
    const std::string broken = [] {
        QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/broken_mismatched.xml"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }();
    httplib::Server service;
    service.Get("/svc/se-getclients.php", [&](const httplib::Request &, httplib::Response &res) {
        // While faulty, a case with a List serves it in place of the two ids.
        res.set_content(faulty && c.List ? c.List : "4F2A-01\r\n7C00-02\r\n", "text/plain");
    });
    service.Get("/svc/se-getclientdata.php", [&](const httplib::Request &req, httplib::Response &res) {
        const QString client = QString::fromStdString(req.get_param_value("client")).mid(2);
        // While faulty, a case with ClientData serves it, as text/html, for the second client
        // only. The word "broken" stands for the fixture's content.
        if (faulty && c.ClientData && client == QLatin1String("7C00-02"))
            res.set_content(std::string(c.ClientData) == "broken" ? broken : std::string(c.ClientData), "text/html");
        else
            res.set_content(ClientReportText(client), "text/xml");
    });
    const int port = service.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { service.listen_after_bind(); });
    // Stops and joins the stub on every way out of the test, failed assertions included.
    const auto stopService = qScopeGuard([&] {
        service.stop();
        serving.join();
    });

    const auto core = MakeWithWebService(port);
    ASSERT_TRUE(core);
    const auto poll = [&] {
        core->Schedule().PollSingleHost(0, 0);
        SettleTasks(*core);
    };
    const auto host = [&](const char *client) {
        return core->Model().HostList.FirstWithKey(QStringLiteral(".GUID-") + QLatin1String(client));
    };
    const auto offlineEvents = [&] { return OfflineEvents(*core); };
    // Returns only the Log.txt lines added since its last call, keeping the count seen in the
    // mutable capture. The call after the first poll sets the baseline.
    auto newLines = [&, seen = qsizetype(0)]() mutable {
        const QStringList lines = LinesOf(data.File(QStringLiteral("Log.txt")));
        const QStringList added = lines.mid(seen);
        seen = lines.size();
        return added;
    };

    poll();
    ASSERT_TRUE(host("4F2A-01") && host("4F2A-01")->Online);
    ASSERT_TRUE(host("7C00-02") && host("7C00-02")->Online);
    newLines();

    faulty = true;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        poll();
        EXPECT_EQ(host("4F2A-01")->Online, !c.FirstOffline);
        EXPECT_EQ(host("7C00-02")->Online, !c.SecondOffline);
        // Each client taken offline adds one HostOffline event, and the second round adds none.
        EXPECT_EQ(offlineEvents(), int(c.FirstOffline) + int(c.SecondOffline));
        // In every case the second client keeps its one drive, whatever the answer.
        EXPECT_EQ(core->Model().DriveList.DrivesOfHost(host("7C00-02")).size(), 1) << "its drive is kept";
        const QStringList lines = newLines();
        // One line in the first round and none in the second.
        ASSERT_EQ(lines.size(), round == 0 ? 1 : 0) << lines.join('\n').toStdString();
        for (const QString &line : lines) {
            EXPECT_TRUE(line.contains(QLatin1String(c.Failure))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("provider acme"))) << line.toStdString();
            // The client is named by its id, not by the key it is kept under (its folder's name).
            EXPECT_FALSE(line.section(QStringLiteral(" kept as "), 0, 0).contains(QStringLiteral(".GUID-")))
                << line.toStdString();
        }
    }

    // The service answers well again. Two polls must give exactly one line, so recovery is also
    // logged once.
    faulty = false;
    poll();
    poll();
    EXPECT_TRUE(host("4F2A-01")->Online);
    EXPECT_TRUE(host("7C00-02")->Online);
    const QStringList lines = newLines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().contains(QLatin1String(c.Again))) << lines.last().toStdString();
    core->StopMonitoring();
}

// A page or an empty list takes both clients offline, and a list lacking a client takes only that
// client offline. A page in place of a client's data takes that client offline too. A report that
// does not parse is refused, and its client stays online. The last argument names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCoreWebAnswers,
    ::testing::Values(
        TWebAnswerCase{"ListIsAPage", "<!DOCTYPE html>\r\n<html><body>Down for maintenance</body></html>\r\n", nullptr,
                       true, true, "(an HTML page instead of the client list)",
                       "Web-service provider acme answers again"},
        TWebAnswerCase{"ListIsEmpty", "", nullptr, true, true, "(the client list is empty)",
                       "Web-service provider acme answers again"},
        TWebAnswerCase{"ListLacksAClient", "4F2A-01\r\n", nullptr, false, true,
                       "Web-service client 7C00-02 of provider acme: no longer in the provider's client list",
                       "Web-service client 7C00-02 of provider acme answers again"},
        TWebAnswerCase{"ClientDataIsAPage", nullptr, "<html><body><h1>Error</h1></body></html>", false, true,
                       "Web-service client 7C00-02 of provider acme: its report could not be fetched: an HTML page",
                       "Web-service client 7C00-02 of provider acme answers again"},
        TWebAnswerCase{"ClientReportDoesNotParse", nullptr, "broken", false, false,
                       "Report from web-service client 7C00-02 of provider acme refused: it is not well-formed XML",
                       "Reports from web-service client 7C00-02 of provider acme are usable again"}),
    [](const ::testing::TestParamInfo<TWebAnswerCase> &info) { return std::string(info.param.Name); });

TEST(ClientPackages, ListedFilesAreFoundInClientThenInTheParentFolder)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("program"));
    // The first line is the client version, then one "path,size" line per file; a blank line, a
    // bad size, a missing file and a ".." entry are mixed in.
    WriteFile(program + QStringLiteral("/client/FileList.dat"),
              "7.2.1\r\nsub/dir/Agent.exe,1234\r\n\r\nother.dll,abc\r\nmissing.bin,5\r\n..,3\r\n");
    WriteFile(program + QStringLiteral("/client/Agent.exe"), "x");
    WriteFile(root.filePath(QStringLiteral("other.dll")), "y");
    // Expected: sub/dir/Agent.exe is found as client/Agent.exe, without its directory part.
    // other.dll is found in the folder above program. missing.bin and ".." are dropped.
    const TClientPackages packages = GetClientVersion(program);
    EXPECT_EQ(packages.ClientVersion, QStringLiteral("7.2.1"));
    ASSERT_EQ(packages.ClientFileList.size(), 2);
    EXPECT_EQ(packages.ClientFileList[0].Path, program + QStringLiteral("/client/Agent.exe"));
    // The size comes from the list, 1234, not from the one-byte file.
    EXPECT_EQ(packages.ClientFileList[0].Size, 1234);
    EXPECT_EQ(packages.ClientFileList[1].Path, root.filePath(QStringLiteral("other.dll")));
    // A size that is no number, "abc", gives 0 and still keeps the entry.
    EXPECT_EQ(packages.ClientFileList[1].Size, 0);

    // A program folder that does not exist gives an empty version and no files.
    const TClientPackages none = GetClientVersion(root.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(none.ClientVersion.isEmpty());
    EXPECT_TRUE(none.ClientFileList.isEmpty());
}
