// The deployment job step by step over fake remote interfaces (registry, services and
// share of a host; its process list and command lines) with a hand-set clock, the agent's
// own answers coming from the simulator on loopback.
#include "core/jobs/agent_deployment.h"

#include "foundation/clock.h"
#include "support/agent_sim_process.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

// The loopback address stands for the remote host: each fake checks that calls go to it, and Local
// accepts only share paths under its administrative share.
const QString kHost = QStringLiteral("127.0.0.1");
const QString kProgramFiles = QStringLiteral("C:\\Program Files");
// The share folder the deployer is expected to report, built from kHost and kProgramFiles the same
// way AgentShareFolder builds "\\\\pc\\C$\\Program Files\\..." in the last test.
const QString kShare = QStringLiteral("\\\\127.0.0.1\\C$\\Program Files\\Korvanel");
const QString kAgentPath = QStringLiteral("C:\\Program Files\\Korvanel\\Korvanel.exe");

// Flattens a registry key and value name into one hash key, so the fake registry is a plain QHash;
// RegKey("SOFTWARE\\X", "V") gives "SOFTWARE\\X|V".
QString RegKey(const QString &key, const QString &value)
{
    return key + QLatin1Char('|') + value;
}

// The host's registry, service manager and file share kept in memory; RegistryDown and ManagerDown
// make the matching calls report connectFailed, which the deployer logs as unreadable registry or
// unreachable service manager.
class TFakeAdmin : public IRemoteAdmin {
public:
    // Gives an empty string both when the registry is down and when the value is absent; only
    // connectFailed tells the two apart.
    QString ReadRegString(const QString &, const QString &key, const QString &valueName, bool &connectFailed) override
    {
        connectFailed = RegistryDown;
        return RegistryDown ? QString() : Registry.value(RegKey(key, valueName));
    }
    bool WriteRegString(const QString &, const QString &key, const QString &valueName, const QString &value,
                        bool &connectFailed) override
    {
        connectFailed = RegistryDown;
        if (!RegistryDown)
            Registry.insert(RegKey(key, valueName), value);
        return !RegistryDown;
    }
    bool DeleteRegValue(const QString &, const QString &key, const QString &valueName, bool &connectFailed) override
    {
        connectFailed = RegistryDown;
        Registry.remove(RegKey(key, valueName));
        return !RegistryDown;
    }
    // An empty display name reads as "service not installed". With DisplayNames {"", "X"}, the
    // first call takes the empty name and leaves one entry, which is then answered on every later
    // call; that is how a service appears only at the second look.
    QString ServiceDisplayName(const QString &, const QString &serviceName, bool &connectFailed) override
    {
        EXPECT_EQ(serviceName, QStringLiteral("KorvanelService"));
        connectFailed = ManagerDown;
        if (ManagerDown || DisplayNames.isEmpty())
            return QString();
        return DisplayNames.size() > 1 ? DisplayNames.takeFirst() : DisplayNames.first();
    }
    // Each requested folder is recorded and created under ShareRoot, so later copies have a place
    // to land.
    Status CreateFolder(const QString &folder) override
    {
        Folders.append(folder);
        return QDir().mkpath(Local(folder)) ? Status::Ok() : Status::Fail(QStringLiteral("no"));
    }
    // Copies into the local mirror of the share; the progress callback is where the deployer's
    // cancel flag can stop the copy.
    int CopyFile(const QString &source, const QString &target, const TCopyCallback &callback) override
    {
        return CopyFileWithProgress(source, Local(target), callback);
    }
    // Maps a share path to the mirror: the prefix is cut and backslashes become slashes, so kShare
    // turns into ShareRoot + "/Program Files/Korvanel", the folder SharedFiles lists.
    QString Local(const QString &share) const
    {
        EXPECT_TRUE(share.startsWith(QStringLiteral("\\\\127.0.0.1\\C$\\"))) << share.toStdString();
        return ShareRoot + QLatin1Char('/') + share.mid(QStringLiteral("\\\\127.0.0.1\\C$\\").size()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }

    bool RegistryDown = false;
    bool ManagerDown = false;
    QHash<QString, QString> Registry;
    QStringList DisplayNames; // answered in turn, the last one from then on
    QStringList Folders;
    QString ShareRoot;
};

// The remote process list and command runner. Running decides whether the agent's executable shows
// in the list; EmptyAnswers makes the next queries answer with an empty list, as a failed query
// would.
class TFakeExec : public IRemoteExec {
public:
    // Asserts the exact query text and the 10-second time-out; Queries counts every call, empty
    // answers included.
    QStringList WMIQuery(const QString &host, const QString &query, int timeoutMs) override
    {
        EXPECT_EQ(host, kHost);
        EXPECT_EQ(query, QStringLiteral("Select * from Win32_Process"));
        EXPECT_EQ(timeoutMs, 10000);
        ++Queries;
        if (EmptyAnswers > 0) {
            --EmptyAnswers;
            return {};
        }
        QStringList lines;
        for (const char *path : {"C:\\Windows\\System32\\smss.exe", "C:\\Windows\\System32\\csrss.exe",
                                 "C:\\Windows\\explorer.exe"})
            lines.append(Process(QLatin1String(path)));
        // The agent's path is written in lower case, so the deployer only reports it as running if
        // its path comparison ignores case.
        if (Running)
            lines.append(Process(QStringLiteral("c:\\program files\\korvanel\\korvanel.exe")));
        else
            lines.append(Process(QStringLiteral("C:\\Windows\\System32\\svchost.exe")));
        return lines;
    }
    // Records the command line, then lets OnCommand change the fakes the way the command would on
    // a real host, for example clearing Running on /CLOSEAPP.
    void RunCommand(const QString &host, const QString &commandLine) override
    {
        EXPECT_EQ(host, kHost);
        Commands.append(commandLine);
        if (OnCommand)
            OnCommand(commandLine);
    }
    // One line in the text form the deployer parses, with the path after "ExecutablePath = ".
    static QString Process(const QString &path)
    {
        return QStringLiteral("+ WMI Path: \\\\PC\\root\\cimv2:Win32_Process.Handle=\"1\",  + Name = x,\"  + ExecutablePath = %1\"")
            .arg(path);
    }

    bool Running = true;
    int EmptyAnswers = 0;
    int Queries = 0;
    QStringList Commands;
    std::function<void(const QString &)> OnCommand;
};

// One simulator process serves the whole suite. Each test gets a fresh data folder, fresh fakes
// and a fresh clock, but the simulator's agent keeps whatever it was last told.
class AgentDeploymentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<TAgentSimProcess>();
        // Deploy dials the first of the simulator's ports.
        ASSERT_TRUE(s_sim->Start(1));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    // The defaults describe an installed 4.9 agent started from the autorun key, and a 5.0 package
    // of two client files. A test that changes nothing therefore updates the files.
    void SetUp() override
    {
        m_admin.ShareRoot = m_data.File(QStringLiteral("share"));
        m_admin.Registry.insert(RegKey(QStringLiteral("SOFTWARE\\Korvanel"), QStringLiteral("LastVerUsed")), QStringLiteral("4.9"));
        m_admin.Registry.insert(RegKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), QStringLiteral("ProgramFilesDir")),
                                kProgramFiles);
        m_admin.Registry.insert(RegKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"), QStringLiteral("Korvanel")),
                                kAgentPath);
        ASSERT_TRUE(QDir().mkpath(m_data.File(QStringLiteral("Client"))));
        for (const char *name : {"Korvanel.exe", "KVLCtrl.exe"}) {
            const QString path = m_data.File(QStringLiteral("Client/")) + QLatin1String(name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Each file holds 70000 copies of its name's first letter, so its size matches the
            // size listed in ClientFileList.
            file.write(QByteArray(70000, name[0]));
            m_settings.Packages.ClientFileList.append({path, 70000});
        }
        m_settings.Packages.ClientVersion = QStringLiteral("5.0");
        m_settings.Admin = &m_admin;
        m_settings.Exec = &m_exec;
        m_settings.Clock = &m_clock;
        // Sleep never blocks. It adds the delay to m_slept and moves the manual clock by it, so a
        // 20-second stop wait passes at once while the deployer's clock still sees 20 seconds go
        // by.
        m_settings.Sleep = [this](int ms) {
            m_slept += ms;
            m_clock.AdvanceMs(ms);
        };
        m_settings.StatusOptions.Timeouts = {5000, 5000, 0};
        m_settings.CommandOptions.Timeouts = {5000, 5000, 1500};
        // Every test starts with the simulated agent reporting application mode; the simulator's
        // state outlives tests, so this reset is needed.
        SetAgent(false);
    }

    // Sets agent 0's mode and an uptime of 90061, which the status step logs as "Client 90061". A
    // null refuse_section lifts any refusal that an earlier test set.
    static void SetAgent(bool service)
    {
        ASSERT_TRUE(s_sim->Control({{"cmd", "set"}, {"agent", 0}, {"service", service}, {"uptime", 90061},
                                    {"refuse_section", QJsonValue::Null}})
                        .value(QStringLiteral("ok"))
                        .toBool());
    }

    // A new deployer runs on each call with the shared settings. The log is cleared first, so
    // ExpectLog sees only this run's lines.
    int Deploy(bool asService)
    {
        m_log.clear();
        TAgentDeployer deployer(m_settings);
        return deployer.Deploy(kHost, s_sim->Ports.at(0), asService, [this](const QString &text) { m_log.append(text); },
                               m_cancel);
    }

    // Expected lines; one ending in "*" matches any line that begins with the text before it.
    void ExpectLog(const QStringList &expected) const
    {
        // Sizes are checked first, and on a mismatch the whole log is printed, since comparing
        // lines by index would otherwise mislead.
        ASSERT_EQ(m_log.size(), expected.size()) << m_log.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString &e = expected.at(i);
            // For example, "Client is running 4: *" accepts any line that begins with "Client is
            // running 4: ".
            if (e.endsWith(QLatin1Char('*')))
                EXPECT_TRUE(m_log.at(i).startsWith(e.chopped(1))) << i << ": " << m_log.at(i).toStdString();
            else
                EXPECT_EQ(m_log.at(i), e) << i;
        }
    }

    // QDir::Name sorts case-sensitively here, so "KVLCtrl.exe" comes before "Korvanel.exe" because
    // 'V' sorts before 'o'.
    QStringList SharedFiles() const
    {
        return QDir(m_admin.ShareRoot + QStringLiteral("/Program Files/Korvanel")).entryList(QDir::Files, QDir::Name);
    }

    static inline std::unique_ptr<TAgentSimProcess> s_sim;
    TTempDataFolder m_data;
    TFakeAdmin m_admin;
    TFakeExec m_exec;
    TManualClock m_clock;
    qint64 m_slept = 0;
    std::atomic<bool> m_cancel{false};
    TDeploySettings m_settings;
    QStringList m_log;
};

// With both the registry and the service manager unreachable, the host counts as out of reach: no
// process query and no command follow.
TEST_F(AgentDeploymentTest, HostOutOfReachEndsAtOnce)
{
    m_admin.RegistryDown = true;
    m_admin.ManagerDown = true;
    EXPECT_EQ(Deploy(true), 0);
    ExpectLog({"Unable to read installed version from registry", "Unable to access service control manager",
               "Fatal: cannot access host"});
    EXPECT_EQ(m_exec.Queries, 0);
    EXPECT_TRUE(m_exec.Commands.isEmpty());
}

// Without the registry the installed version is empty, so any package counts as newer;
// without the program files folder nothing can be copied.
TEST_F(AgentDeploymentTest, RegistryDownServiceManagerUp)
{
    // A down registry also hides the Program Files location, so the update is logged but nothing
    // can be copied and no autorun entry can be written.
    m_admin.RegistryDown = true;
    m_exec.Running = false;
    EXPECT_EQ(Deploy(false), 1);
    ExpectLog({"Unable to read installed version from registry", "SCM: service not installed",
               "Status: client not running 4: *", "Unable to detect Program Files folder location",
               "Updating files. Source: 5.0, Target: ", "Cannot access installation folder, update not possible.",
               "Cannot add client to registry autorun"});
    EXPECT_TRUE(m_exec.Commands.isEmpty());
}

// An application becomes a service: stopped for the copy, installed by its own program,
// the service found at the second look, its autorun entry removed, the service started.
TEST_F(AgentDeploymentTest, ApplicationToServiceWithNewFiles)
{
    // Mimics each command's effect: /CLOSEAPP stops the process, /INSTALL makes the service
    // visible only at the next look, and /START runs the agent again.
    m_exec.OnCommand = [this](const QString &command) {
        if (command.endsWith(QStringLiteral(" /CLOSEAPP")))
            m_exec.Running = false;
        else if (command.endsWith(QStringLiteral(" /INSTALL /SILENT")))
            m_admin.DisplayNames = {QString(), QStringLiteral("Korvanel Service")};
        else if (command.endsWith(QStringLiteral(" /START")))
            m_exec.Running = true;
    };
    // The simulator must report service mode for the final status to read "Running as service".
    SetAgent(true);
    EXPECT_EQ(Deploy(true), 0);
    ExpectLog({"Registry read OK, installed version: 4.9", "SCM: service not installed", "Client is running 4: *",
               "Program Files folder: C:\\Program Files", "Updating files. Source: 5.0, Target: 4.9", "Stopping client",
               "Client not running", "Installation directory OK: " + kShare, "2 / 2 files updated",
               "Changing application to service mode", "Client not running, try control module", "Installing service",
               "Service installed in 1 seconds", "Client start removed from registry autorun", "Re-starting service",
               "Client running", "Reading status", "Client 90061", "Running as service", "OK"});
    // Program paths are quoted: "Program Files" holds a blank.
    EXPECT_EQ(m_exec.Commands, (QStringList{"\"" + kAgentPath + "\" /CLOSEAPP", "\"" + kAgentPath + "\" /INSTALL /SILENT",
                                            "\"C:\\Program Files\\Korvanel\\KVLctrl.exe\" /START"}));
    EXPECT_EQ(SharedFiles(), (QStringList{"KVLCtrl.exe", "Korvanel.exe"}));
    EXPECT_FALSE(m_admin.Registry.contains(RegKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel")));
}

// A service whose agent does not take the switch command is stopped by its control
// program and started from the autorun entry after the next restart.
TEST_F(AgentDeploymentTest, ServiceToApplicationThroughTheControlProgram)
{
    // The service is installed and its version already equals the package's, so no copy happens;
    // with the autorun entry removed, the deployer has to write it itself.
    m_admin.DisplayNames = {QStringLiteral("Korvanel Service")};
    m_admin.Registry.insert(RegKey("SOFTWARE\\Korvanel", "LastVerUsed"), QStringLiteral("5.0"));
    m_admin.Registry.remove(RegKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel"));
    m_exec.OnCommand = [this](const QString &command) {
        if (command.endsWith(QStringLiteral(" /TERMINATE")))
            m_exec.Running = false;
    };
    // Makes the simulated agent refuse the switch, which the log shows as "S2A Command sent error"
    // and which sends the deployer to the control program.
    ASSERT_TRUE(s_sim->Control({{"cmd", "set"}, {"agent", 0}, {"refuse_section", 0}}).value("ok").toBool());
    EXPECT_EQ(Deploy(false), 1);
    ExpectLog({"Registry read OK, installed version: 5.0", "SCM: service installed (Korvanel Service)",
               "Client is running 4: *", "Program Files folder: C:\\Program Files",
               "No new version available. Source: 5.0, Target: 5.0", "Changing service to application mode",
               "S2A Command sent error, try control module", "Stopping + unintalling service", "Client stopped",
               "Client configured to start automatically from registry", "OK"});
    EXPECT_EQ(m_exec.Commands, QStringList{"\"C:\\Program Files\\Korvanel\\KVLCtrl.exe\" /TERMINATE"});
    // The autorun value is stored with the program path in quotes.
    EXPECT_EQ(m_admin.Registry.value(RegKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel")),
              "\"" + kAgentPath + "\"");
    EXPECT_TRUE(SharedFiles().isEmpty());
}

// A running agent that takes the switch command needs neither its control program nor a
// restart of the host.
TEST_F(AgentDeploymentTest, RunningAgentSwitchesItself)
{
    m_admin.Registry.insert(RegKey("SOFTWARE\\Korvanel", "LastVerUsed"), QStringLiteral("5.0"));
    // Entry 1 is left blank and filled per run, because only the service-manager line differs
    // between the two runs.
    const QStringList head{"Registry read OK, installed version: 5.0", "", "Client is running 4: *",
                           "Program Files folder: C:\\Program Files", "No new version available. Source: 5.0, Target: 5.0"};
    const QStringList tail{"Command sent OK", "Client running", "Reading status", "Client 90061"};

    SetAgent(true);
    m_admin.DisplayNames = {QStringLiteral("Korvanel Service")};
    EXPECT_EQ(Deploy(false), 0);
    QStringList expected = head;
    expected[1] = QStringLiteral("SCM: service installed (Korvanel Service)");
    ExpectLog(expected + QStringList{"Changing service to application mode"} + tail
              + QStringList{"Running as application", "OK"});

    // With no display name, the service reads as not installed for the second run.
    m_admin.DisplayNames.clear();
    EXPECT_EQ(Deploy(true), 0);
    expected[1] = QStringLiteral("SCM: service not installed");
    ExpectLog(expected + QStringList{"Changing application to service mode"} + tail
              + QStringList{"Running as service", "OK"});
    EXPECT_TRUE(m_exec.Commands.isEmpty());
    // The deployer's waits go through Sleep, so at least two seconds pass on the clock while the
    // test itself does not wait.
    EXPECT_GE(m_slept, 2000);
}

// Versions compare as numbers: 10.0 is newer than 9.0.
TEST_F(AgentDeploymentTest, VersionsCompareAsNumbers)
{
    // "9.0" against "10.0" is a case that comparing the versions as text would get wrong; an empty
    // installed version counts as older than any package.
    const struct {
        const char *Installed;
        const char *Package;
        bool Updates;
    } cases[] = {{"4.9", "5.0", true}, {"9.0", "10.0", true}, {"10.0", "9.0", false}, {"5.0", "5.0", false}, {"", "1.0", true}};
    m_exec.Running = false;
    m_admin.ManagerDown = true;
    m_settings.Packages.ClientFileList.clear();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Installed);
        m_admin.Registry.insert(RegKey("SOFTWARE\\Korvanel", "LastVerUsed"), QLatin1String(c.Installed));
        m_settings.Packages.ClientVersion = QLatin1String(c.Package);
        EXPECT_EQ(Deploy(false), 1);
        ASSERT_GE(m_log.size(), 5);
        EXPECT_EQ(m_log.at(4), QLatin1String(c.Updates ? "Updating files. Source: " : "No new version available. Source: ")
                                   + QLatin1String(c.Package) + ", Target: " + QLatin1String(c.Installed));
        if (c.Updates) {
            EXPECT_TRUE(m_log.contains(QStringLiteral("No client files to update.")));
        }
    }
}

// A cancel stops every copy at its first block; nothing arrives and nothing counts.
TEST_F(AgentDeploymentTest, CancelledCopiesAreNotCounted)
{
    m_exec.Running = false;
    // The flag is set before the run starts, so each copy is stopped at its first block.
    m_cancel = true;
    EXPECT_EQ(Deploy(false), 1);
    EXPECT_TRUE(m_log.contains("Cannot copy " + m_settings.Packages.ClientFileList.at(0).Path));
    EXPECT_TRUE(m_log.contains("Cannot copy " + m_settings.Packages.ClientFileList.at(1).Path));
    EXPECT_TRUE(m_log.contains(QStringLiteral("0 / 2 files updated")));
    EXPECT_TRUE(SharedFiles().isEmpty());
}

// An agent that will not stop ends the job after the wait of 20 seconds on the clock.
TEST_F(AgentDeploymentTest, AgentThatKeepsRunningEndsTheJob)
{
    // No OnCommand is set, so /CLOSEAPP changes nothing and the agent keeps running until the stop
    // wait runs out on the clock; the error is the seventh and last line.
    EXPECT_EQ(Deploy(false), 0);
    ASSERT_EQ(m_log.size(), 7);
    EXPECT_EQ(m_log.at(5), QStringLiteral("Stopping client"));
    EXPECT_TRUE(m_log.at(6).startsWith(QStringLiteral("Error: Client running 4: "))) << m_log.at(6).toStdString();
    EXPECT_TRUE(m_log.at(6).endsWith(QStringLiteral(" Timeout, elapsed: 20"))) << m_log.at(6).toStdString();
    EXPECT_TRUE(SharedFiles().isEmpty());
}

TEST_F(AgentDeploymentTest, ProcessCheckWithoutProcessLists)
{
    QString info;
    // This sleep only moves the clock and leaves m_slept alone.
    auto sleep = [this](int ms) { m_clock.AdvanceMs(ms); };
    m_exec.EmptyAnswers = 3;
    // Three empty answers in a row give result 0, after three queries, with the error count
    // written into info.
    EXPECT_EQ(CheckAgentProcess(m_exec, m_clock, sleep, kHost, 20, -1, info), 0);
    EXPECT_EQ(info, QStringLiteral("<NO WMI> Errors: 3"));
    EXPECT_EQ(m_exec.Queries, 3);

    // One look only, however it ends; a full list tells running or not.
    m_exec.EmptyAnswers = 1;
    EXPECT_EQ(CheckAgentProcess(m_exec, m_clock, sleep, kHost, 20, 0, info), 0);
    EXPECT_EQ(info, QStringLiteral("<NO WMI>"));
    // A full process list with the agent in it gives 1, even with these other arguments.
    EXPECT_EQ(CheckAgentProcess(m_exec, m_clock, sleep, kHost, -5, 1, info), 1);
    EXPECT_TRUE(info.startsWith(QStringLiteral("4: + WMI Path: ")));
    EXPECT_EQ(info.size(), 3 + 40);
    // 3 queries from the first call, then 1 from each of the two single looks.
    EXPECT_EQ(m_exec.Queries, 5);
}

TEST(AgentShareFolder, OnlyPlainDrivePaths)
{
    // The drive letter becomes the administrative share (C: to C$), and the agent folder name is
    // appended.
    EXPECT_EQ(AgentShareFolder("pc", "C:\\Program Files"), QStringLiteral("\\\\pc\\C$\\Program Files\\Korvanel"));
    // The drive letter is upper-cased and the trailing backslash is dropped, so no double
    // backslash appears.
    EXPECT_EQ(AgentShareFolder("pc", "d:\\Apps\\"), QStringLiteral("\\\\pc\\D$\\Apps\\Korvanel"));
    // Rejected: an empty folder, a folder without a drive, a UNC path, a ".." step, and paths
    // holding a quote, a semicolon or a newline. Each gives an empty share.
    for (const char *folder : {"", "Program Files", "\\\\other\\share", "C:\\..\\x", "C:\\a\"b", "C:\\a;b", "C:\\a\nb"})
        EXPECT_TRUE(AgentShareFolder("pc", QLatin1String(folder)).isEmpty()) << folder;
}

} // namespace
