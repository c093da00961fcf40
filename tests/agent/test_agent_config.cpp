// The configuration file as the program reads it: every value checked, a bad one named
// with its key on one line and exit code 2, and the service unit that `install` writes.
#include "agent/agent_config.h"
#include "agent/agent_log.h"
#include "agent_program.h"
#include "agent_test_support.h"
#include "support/free_port.h"
#include "support/stand_in_program.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::agent;

namespace {

// Turns text into an address for the allow-list checks; text that does not parse becomes a
// default-constructed TIpAddress instead of stopping the test.
TIpAddress Address(const char *text)
{
    return TIpAddress::Parse(QLatin1String(text)).value_or(TIpAddress());
}

class AgentConfigProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both checks stop the test early, because without a temporary folder or a built program
        // none of the runs below can mean anything.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(test::AgentProgramPath().isEmpty()) << "korvanel-agent is not built";
    }
    // Writes agent.conf into the temporary folder and returns its path; every call overwrites the
    // same file, which the SIGHUP test relies on to change the configuration under a running
    // agent.
    QString WriteConfig(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("agent.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes when it goes out of scope at the return, so the text is on disk before
        // the caller starts the program.
        file.write(text);
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(AgentConfig, ReadsEveryKey)
{
    // CRLF line ends, spaces around '=', comma and space separators, CIDR prefixes and a dotted
    // netmask all sit in one text, so a single parse covers each accepted form.
    const Result<TAgentConfig> read = ParseAgentConfig(
        "[Agent]\r\n"
        "ListenAddress = 127.0.0.1\r\nPort=61231\r\nAllowedServers=192.168.1.10, 10.0.0.0/8 fd00::/8 172.16.0.0/255.240.0.0\r\n"
        "Interval=600\r\nSmartctlPath=/usr/sbin/smartctl\r\nSmartctlTimeout=30\r\n"
        "Devices=/dev/sdb -d sat; /dev/bus/0 -d megaraid,3\r\nStandby=Sleep\r\n"
        "StateFolder=/var/lib/kvl\r\nLogFile=\r\nPushAddress=http://server:61280/\r\n"
        "[ClientThresholds]\r\nHealthWarning=80\r\nHealthCritical=40\r\nTempWarning=45\r\nTempCritical=55\r\n");
    ASSERT_TRUE(read) << read.Error().toStdString();
    const TAgentConfig &c = read.Value();
    EXPECT_EQ(c.ListenAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.Port, 61231);
    ASSERT_EQ(c.AllowedServers.size(), 4);
    for (const char *allowed : {"192.168.1.10", "::ffff:10.2.3.4" /* a dual-stack listener's view */, "fd12::5", "172.31.255.1"})
        EXPECT_TRUE(c.IsAllowed(Address(allowed))) << allowed;
    for (const char *refused : {"192.168.1.11", "127.0.0.1", "11.0.0.1", "fe00::1", "172.32.0.1", "::ffff:192.168.1.11"})
        EXPECT_FALSE(c.IsAllowed(Address(refused))) << refused;
    EXPECT_EQ(c.IntervalSeconds, 600);
    EXPECT_EQ(c.SmartctlTimeoutSeconds, 30);
    ASSERT_EQ(c.Devices.size(), 2);
    EXPECT_EQ(c.Devices[1].Name, QStringLiteral("/dev/bus/0"));
    EXPECT_EQ(c.Devices[1].Type, QStringLiteral("megaraid,3"));
    // Given as "Sleep", expected back as "sleep", so the parser folds the case of this value.
    EXPECT_EQ(c.Standby, QStringLiteral("sleep"));
    // LogFile= with nothing after it is kept as empty text.
    EXPECT_TRUE(c.LogFile.isEmpty());
    EXPECT_EQ(c.HealthCritical, 40);
    EXPECT_EQ(c.TempCritical, 55);

    // Without an allow-list only this host may ask.
    const TAgentConfig defaults = ParseAgentConfig("").Value();
    // With no AllowedServers key both loopback forms, IPv4 and IPv6, are allowed and a LAN address
    // is not.
    EXPECT_TRUE(defaults.IsAllowed(Address("127.0.0.1")));
    EXPECT_TRUE(defaults.IsAllowed(Address("::1")));
    EXPECT_FALSE(defaults.IsAllowed(Address("192.168.1.10")));
    EXPECT_EQ(defaults.Port, 61230);
    EXPECT_EQ(defaults.IntervalSeconds, 300);
}

TEST(AgentConfig, TakesAnHttpsPushAddressWithItsCAFile)
{
    // The CA file must exist, so an empty one is made; the PushCAFileMissing case below shows a
    // path that does not exist is refused.
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Result<TAgentConfig> read =
        ParseAgentConfig(("[Agent]\nPushAddress=https://push.example/\nPushCAFile=" + ca + "\n").toUtf8());
    ASSERT_TRUE(read) << read.Error().toStdString();
    EXPECT_EQ(read.Value().PushAddress, QStringLiteral("https://push.example/"));
    EXPECT_EQ(read.Value().PushCAFile, ca);
    // Without the PushCAFile key the CA file stays empty.
    EXPECT_TRUE(ParseAgentConfig("").Value().PushCAFile.isEmpty());
}

// One bad-configuration case: Name becomes the test's name, Text is the whole configuration and
// Named is the text the error must contain.
struct TBadValue {
    const char *Name;
    const char *Text;
    const char *Named; // what the one error line must name
};

class AgentConfigBadValue : public ::testing::TestWithParam<TBadValue> {};

TEST_P(AgentConfigBadValue, IsNamedWithItsKey)
{
    const Result<TAgentConfig> read = ParseAgentConfig(GetParam().Text);
    ASSERT_FALSE(read);
    // The error must name the offending key or value and fit on one line, since the program prints
    // it as its single standard error line and exits with code 2.
    EXPECT_TRUE(read.Error().contains(QLatin1String(GetParam().Named))) << read.Error().toStdString();
    EXPECT_FALSE(read.Error().contains(QLatin1Char('\n')));
}

// The cases cover numbers out of range or with trailing text, malformed networks (prefix 40,
// signed prefixes, a mask with gaps, a host name, IPv4-mapped IPv6), device lines that would
// become options or leave /dev, relative paths, and the strict file structure: unknown keys and
// sections, a threshold key outside its section, duplicates compared without case, a key before
// any section and lines without '='.
INSTANTIATE_TEST_SUITE_P(
    Values, AgentConfigBadValue,
    ::testing::Values(
        TBadValue{"PortNotANumber", "[Agent]\nPort=61230x\n", "Port=\"61230x\""},
        TBadValue{"PortTooHigh", "[Agent]\nPort=70000\n", "Port=\"70000\""},
        TBadValue{"IntervalTooShort", "[Agent]\nInterval=1\n", "Interval=\"1\""},
        TBadValue{"NetworkPrefix", "[Agent]\nAllowedServers=10.0.0.0/40\n", "\"10.0.0.0/40\""},
        TBadValue{"HostNameNotAddress", "[Agent]\nAllowedServers=server.example\n", "AllowedServers=\"server.example\""},
        TBadValue{"NetmaskWithGaps", "[Agent]\nAllowedServers=10.0.0.0/255.0.255.0\n", "\"10.0.0.0/255.0.255.0\""},
        TBadValue{"ListenOnName", "[Agent]\nListenAddress=localhost\n", "ListenAddress=\"localhost\""},
        TBadValue{"DeviceAsOption", "[Agent]\nDevices=--scan\n", "Devices=\"--scan\""},
        TBadValue{"DeviceOutsideDev", "[Agent]\nDevices=/dev/../etc/passwd\n", "Devices="},
        TBadValue{"DeviceTypeWithShell", "[Agent]\nDevices=/dev/sda -d sat;rm\n", "\"rm\""},
        TBadValue{"Standby", "[Agent]\nStandby=sometimes\n", "Standby=\"sometimes\""},
        TBadValue{"RelativeState", "[Agent]\nStateFolder=state\n", "StateFolder=\"state\""},
        TBadValue{"PushNotHttp", "[Agent]\nPushAddress=ftp://server/\n", "PushAddress=\"ftp://server/\""},
        TBadValue{"PushCAFileRelative", "[Agent]\nPushCAFile=ca.pem\n", "PushCAFile=\"ca.pem\""},
        TBadValue{"PushCAFileMissing", "[Agent]\nPushCAFile=/nonexistent/ca.pem\n", "PushCAFile=\"/nonexistent/ca.pem\""},
        TBadValue{"UnknownKey", "[Agent]\nIntervall=300\n", "Intervall="},
        TBadValue{"UnknownSection", "[Agentt]\nPort=1\n", "[Agentt]"},
        TBadValue{"ThresholdInAgent", "[Agent]\nHealthWarning=80\n", "[Agent] HealthWarning=\"80\": unknown key"},
        TBadValue{"KeyBeforeAnySection", "Port=61230\n[Agent]\n", "line 1: Port= stands before any section"},
        TBadValue{"SectionTwice", "[Agent]\nPort=61230\n[ClientThresholds]\n[agent]\nInterval=60\n",
                  "line 4: section [agent] given twice"},
        TBadValue{"KeyTwice", "[Agent]\nPort=61230\nInterval=60\nport=61231\n", "line 4: [Agent] port given twice"},
        TBadValue{"LineWithoutEquals", "[Agent]\nPort 61230\n", "line 2: \"Port 61230\" has no \"=\""},
        TBadValue{"SectionNotClosed", "[Agent\nPort=61230\n", "line 1: \"[Agent\" is no section line"},
        TBadValue{"PortZero", "[Agent]\nPort=0\n", "Port=\"0\""},
        TBadValue{"PrefixMinusZero", "[Agent]\nAllowedServers=10.0.0.1/-0\n", "\"10.0.0.1/-0\""},
        TBadValue{"PrefixWithPlus", "[Agent]\nAllowedServers=10.0.0.0/+8\n", "\"10.0.0.0/+8\""},
        TBadValue{"MappedAllowed", "[Agent]\nAllowedServers=10.0.0.0/8, ::ffff:192.168.1.10\n",
                  "\"::ffff:192.168.1.10\" is an IPv4 address in IPv6 form"},
        TBadValue{"MappedListen", "[Agent]\nListenAddress=::ffff:127.0.0.1\n", "ListenAddress=\"::ffff:127.0.0.1\""},
        TBadValue{"UnknownCodePage", "[Agent]\nCodePage=klingon\n", "CodePage=\"klingon\""},
        TBadValue{"HealthAbove100", "[ClientThresholds]\nHealthWarning=101\n", "HealthWarning=\"101\""},
        TBadValue{"CriticalAboveWarning", "[ClientThresholds]\nHealthWarning=50\nHealthCritical=60\n",
                  "HealthCritical=\"60\""}),
    [](const ::testing::TestParamInfo<TBadValue> &info) { return std::string(info.param.Name); });

// Runs the real program through each way a start can fail, all with exit code 2, which keeps
// configuration errors apart from the code 1 of a refused state folder below; then a good
// --check-config run that exits 0.
TEST_F(AgentConfigProgram, BadValueStopsTheStartWithOneLineAndCode2)
{
    // "5m" is not a whole number of seconds, so the single line names Interval with its quoted
    // value.
    const test::TAgentRun bad = test::RunAgent({QStringLiteral("--config"), WriteConfig("[Agent]\nInterval=5m\n")});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_EQ(bad.StdErr.count('\n'), 1) << bad.StdErr.constData();
    EXPECT_TRUE(bad.StdErr.contains("Interval=\"5m\"")) << bad.StdErr.constData();

    // A file named by --config that does not exist is an error naming that file, unlike the
    // default path, which a later test shows may be absent.
    const test::TAgentRun missing = test::RunAgent({QStringLiteral("--config"), m_dir.filePath(QStringLiteral("none.conf"))});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_TRUE(missing.StdErr.contains("none.conf")) << missing.StdErr.constData();

    // The strict reading stops the program the same way: one line naming the line, code 2.
    const test::TAgentRun twice = test::RunAgent({QStringLiteral("--config"), WriteConfig("[Agent]\nPort=61230\nPort=61231\n"),
                                                  QStringLiteral("--check-config")});
    EXPECT_EQ(twice.ExitCode, 2);
    EXPECT_EQ(twice.StdErr.count('\n'), 1) << twice.StdErr.constData();
    EXPECT_TRUE(twice.StdErr.contains("line 3: [Agent] Port given twice")) << twice.StdErr.constData();

    // An unknown option also ends the start with code 2.
    const test::TAgentRun unknown = test::RunAgent({QStringLiteral("--frobnicate")});
    EXPECT_EQ(unknown.ExitCode, 2);

    const test::TAgentRun good = test::RunAgent(
        {QStringLiteral("--config"),
         WriteConfig("[Agent]\nInterval=120\nSmartctlPath=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\n"
                     "PushAddress=https://push.example/\nPushCAFile=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\n"),
         QStringLiteral("--check-config")});
    EXPECT_EQ(good.ExitCode, 0) << good.StdErr.constData();
    EXPECT_TRUE(good.StdOut.contains("Interval=120\n")) << good.StdOut.constData();
    // Every key read is shown, the CA file of an https push among them.
    EXPECT_TRUE(good.StdOut.contains("PushCAFile=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\n")) << good.StdOut.constData();
    // A good check writes nothing to standard error, only the keys it read to standard output.
    EXPECT_TRUE(good.StdErr.isEmpty()) << good.StdErr.constData();

    const test::TAgentRun version = test::RunAgent({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    // The version line starts with the program name and the version the build was given.
    EXPECT_TRUE(version.StdOut.startsWith("korvanel-agent " KVL_VERSION));
}

// Install writes the unit into the folder given by --unit-folder and calls the systemctl named by
// --systemctl, so the test needs neither root nor a real init system.
TEST_F(AgentConfigProgram, InstallWritesAHardenedUnitAndUninstallRemovesIt)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("units")));
    const QString systemctl = m_dir.filePath(QStringLiteral("systemctl"));
    ASSERT_TRUE(test::WriteStandInProgram(systemctl, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls.txt\"\n"));
    // The state path holds a space, so its ReadWritePaths line must be quoted; the log path has
    // none and is written unquoted.
    const QString state = m_dir.filePath(QStringLiteral("srv/kvl state"));
    const QString logs = m_dir.filePath(QStringLiteral("logs/kvl"));
    const QString config = WriteConfig("[Agent]\nPort=61230\nStateFolder=" + state.toUtf8() + "\nLogFile=" + logs.toUtf8()
                                       + "/agent.log\n");
    // The same options go to install and uninstall, so both act on the same unit folder, systemctl
    // and configuration.
    const QStringList common{QStringLiteral("--unit-folder"), m_dir.filePath(QStringLiteral("units")),
                             QStringLiteral("--systemctl"), systemctl, QStringLiteral("--config"), config};

    const test::TAgentRun install = test::RunAgent(common + QStringList{QStringLiteral("install")});
    ASSERT_EQ(install.ExitCode, 0) << install.StdErr.constData();
    QFile unit(m_dir.filePath(QStringLiteral("units/korvanel-agent.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray text = unit.readAll();
    unit.close();
    // ExecStart quotes the program path and every argument, and carries the --config path that
    // install was given.
    EXPECT_TRUE(text.contains("ExecStart=\"" + test::AgentProgramPath().toUtf8() + "\" \"--service\" \"--config\" \""
                              + config.toUtf8() + "\"\n"))
        << text.constData();
    // smartctl's MegaRAID code makes its controller's device node itself (mknod); the
    // configured folders are writable under the read-only system, and made by install.
    for (const QByteArray &line : {QByteArray("\nNoNewPrivileges=yes\n"), QByteArray("\nProtectSystem=strict\n"),
                                   QByteArray("\nStateDirectory=korvanel-agent\n"),
                                   QByteArray("\nCapabilityBoundingSet=CAP_SYS_RAWIO CAP_SYS_ADMIN CAP_DAC_OVERRIDE CAP_MKNOD\n"),
                                   QByteArray("\nExecReload=/bin/kill -HUP $MAINPID\n"),
                                   "\nReadWritePaths=\"-" + state.toUtf8() + "\"\n", "\nReadWritePaths=-" + logs.toUtf8() + "\n"})
        EXPECT_TRUE(text.contains(line)) << line.constData() << '\n' << text.constData();
    // Install makes the state folder and the log file's folder itself; the state folder must not
    // be writable by group or others, as the start check in AgentStateFolder refuses such a
    // folder.
    EXPECT_TRUE(QFileInfo(state).isDir());
    EXPECT_TRUE(QFileInfo(logs).isDir());
    EXPECT_EQ(QFile::permissions(state) & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    // Every hardening line sits in [Service], before [Install].
    EXPECT_LT(text.indexOf("ProtectSystem="), text.indexOf("[Install]"));

    // Uninstall deletes the unit; the call log shows install ran daemon-reload then enable, and
    // uninstall disable then daemon-reload, with the unit name after "--" so it cannot be read as
    // an option.
    const test::TAgentRun uninstall = test::RunAgent(common + QStringList{QStringLiteral("uninstall")});
    ASSERT_EQ(uninstall.ExitCode, 0) << uninstall.StdErr.constData();
    EXPECT_FALSE(unit.exists());
    EXPECT_EQ(test::ReadFileLines(m_dir.filePath(QStringLiteral("calls.txt"))),
              (QStringList{QStringLiteral("daemon-reload"), QStringLiteral("enable -- korvanel-agent.service"),
                           QStringLiteral("disable -- korvanel-agent.service"), QStringLiteral("daemon-reload")}));
}

// Every key has a default, so the unit for the default file does not name it: the service
// starts on a host where /etc/korvanel-agent.conf was never written.
TEST_F(AgentConfigProgram, UnitForTheDefaultFileStartsWithoutIt)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("units")));
    const QString systemctl = m_dir.filePath(QStringLiteral("systemctl"));
    ASSERT_TRUE(test::WriteStandInProgram(systemctl, "#!/bin/sh\nexit 0\n"));
    // A real default file would be read by the check below, so on such a machine the missing-file
    // case cannot be shown and the test is skipped.
    if (QFileInfo::exists(QLatin1String(kDefaultConfigPath)))
        GTEST_SKIP() << "this machine has " << kDefaultConfigPath;
    const test::TAgentRun install = test::RunAgent({QStringLiteral("--unit-folder"), m_dir.filePath(QStringLiteral("units")),
                                                    QStringLiteral("--systemctl"), systemctl, QStringLiteral("install")});
    ASSERT_EQ(install.ExitCode, 0) << install.StdErr.constData();
    QFile unit(m_dir.filePath(QStringLiteral("units/korvanel-agent.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray text = unit.readAll();
    // Without --config at install, ExecStart carries only --service and no ReadWritePaths line is
    // written.
    EXPECT_TRUE(text.contains("ExecStart=\"" + test::AgentProgramPath().toUtf8() + "\" \"--service\"\n")) << text.constData();
    EXPECT_FALSE(text.contains("ReadWritePaths")) << text.constData();
    // What the unit runs reads the (missing) default file without complaint.
    const test::TAgentRun check = test::RunAgent({QStringLiteral("--service"), QStringLiteral("--check-config")});
    EXPECT_EQ(check.ExitCode, 0) << check.StdErr.constData();
}

// A monitored host installs Qt Core and nothing more of Qt: the program asks for no other
// Qt library, directly or through another.
TEST_F(AgentConfigProgram, NeedsQtCoreOnly)
{
    // ldd lists every shared library the program would load, including those pulled in by its
    // direct dependencies, so a Qt module reached through another library would show up.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {test::AgentProgramPath()});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.constData();
    // Network, GUI, graphics and TLS libraries are each looked for by name; a match anywhere in
    // the output fails the test.
    for (const char *other : {"libQt6Network", "libQt6Gui", "libQt6Widgets", "libGL", "libX11", "libssl", "libcurl"})
        EXPECT_FALSE(libraries.contains(other)) << other << '\n' << libraries.constData();
}

namespace {

// The agent program as the service runs, its standard error kept as it comes.
class TRunningAgent {
public:
    explicit TRunningAgent(const QString &config, const QString &smartctlFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVL_SMARTCTL_DIR"), smartctlFolder);
        m_process.setProcessEnvironment(environment);
        // Standard input is the null device, so the program reads end of file at once if it reads
        // it.
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(test::AgentProgramPath(), {QStringLiteral("--config"), config});
    }
    // terminate sends SIGTERM for an orderly stop; only if the program still runs after 20 seconds
    // is it killed, so no agent outlives the test.
    ~TRunningAgent()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits until standard error holds `text`; false when the program ended first.
    bool WaitFor(const QByteArray &text)
    {
        QElapsedTimer clock;
        clock.start();
        // Polls in 100 ms steps for up to 30 seconds, appending standard error to m_output as it
        // arrives, so lines seen by one call stay visible to later calls and to Output.
        while (!m_output.contains(text) && clock.elapsed() < 30000) {
            // Stops early once the program has ended and nothing is left to read, instead of
            // waiting out the full 30 seconds.
            if (m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable())
                break;
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardError();
        }
        return m_output.contains(text);
    }
    // Sends any signal straight to the process id, as QProcess offers only terminate and kill.
    void Signal(int signal) { ::kill(pid_t(m_process.processId()), signal); }
    const QByteArray &Output() const { return m_output; }
    QProcess &Process() { return m_process; }

private:
    QProcess m_process;
    // All standard error seen so far; WaitFor only ever appends to it.
    QByteArray m_output;
};

} // namespace

// SIGHUP reads the configuration again with one line; a file that no longer reads leaves
// the agent as it was, and says so.
TEST_F(AgentConfigProgram, SighupReloadsAndABrokenFileKeepsTheOldOne)
{
    test::TSmartctlFolder smartctl;
    const QByteArray common = "[Agent]\nListenAddress=127.0.0.1\nPort=" + QByteArray::number(test::FreePort())
                              + "\nSmartctlPath=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\nStateFolder="
                              + m_dir.filePath(QStringLiteral("state")).toUtf8() + "\nLogFile=\n";
    const QString config = WriteConfig(common + "Interval=3600\n");
    TRunningAgent agent(config, smartctl.Path());
    // The start line carrying 3600 proves the first file was read before it is rewritten.
    ASSERT_TRUE(agent.WaitFor("collecting every 3600 s")) << agent.Output().constData();

    // The same path is rewritten and SIGHUP sent; the one reply line must name exactly the two
    // keys that changed.
    WriteConfig(common + "Interval=600\nAllowedServers=127.0.0.1\n");
    agent.Signal(SIGHUP);
    ASSERT_TRUE(agent.WaitFor("SIGHUP: configuration " + config.toUtf8() + " read again (changed: AllowedServers, Interval)"))
        << agent.Output().constData();

    // A second Interval makes the file unreadable under the strict rules; the agent logs the parse
    // error, keeps the old configuration and goes on running.
    WriteConfig(common + "Interval=600\nInterval=700\n");
    agent.Signal(SIGHUP);
    ASSERT_TRUE(agent.WaitFor("SIGHUP: the configuration no longer reads (configuration: line")) << agent.Output().constData();
    EXPECT_TRUE(agent.Output().contains("Interval given twice); the old one is kept")) << agent.Output().constData();
    EXPECT_EQ(agent.Process().state(), QProcess::Running);
    // Exactly two lines mention SIGHUP, one per signal, so neither reload wrote more than one
    // line.
    EXPECT_EQ(agent.Output().count("SIGHUP"), 2) << agent.Output().constData();
}

// A state folder that another user owns or others may write could have its files swapped
// for links: the service refuses it at start with one line.
struct TStateFolderCase {
    // One refused state folder: the owner and mode set on it, and the text the single error line
    // must contain.
    const char *Name;
    uid_t Owner;
    mode_t Mode;
    const char *Said;
};

class AgentStateFolder : public AgentConfigProgram, public ::testing::WithParamInterface<TStateFolderCase> {};

TEST_P(AgentStateFolder, IsRefusedAtStart)
{
    const QString state = m_dir.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkdir(state));
    // chown to user 65534 or to root succeeds only when the tests run as root; otherwise this
    // assertion stops the case.
    ASSERT_EQ(::chown(QFile::encodeName(state).constData(), GetParam().Owner, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), GetParam().Mode), 0);
    const QString config = WriteConfig("[Agent]\nListenAddress=127.0.0.1\nPort=" + QByteArray::number(test::FreePort())
                                       + "\nStateFolder=" + state.toUtf8() + "\nLogFile=\n");
    const test::TAgentRun run = test::RunAgent({QStringLiteral("--config"), config});
    // Exit code 1, not 2: the file itself parses, and the refusal comes when the service checks
    // the folder at start.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.StdErr.count('\n'), 1) << run.StdErr.constData();
    EXPECT_TRUE(run.StdErr.contains(GetParam().Said)) << run.StdErr.constData();
    EXPECT_EQ(QFileInfo(state).ownerId(), GetParam().Owner); // refused, not mended
}

// 0770 is refused like 0777, since write access for the group alone is enough; 0700 passes the
// mode check, so the first case fails on its owner only.
INSTANTIATE_TEST_SUITE_P(Folders, AgentStateFolder,
                         ::testing::Values(TStateFolderCase{"OwnedByAnother", 65534, 0700, "belongs to user 65534"},
                                           TStateFolderCase{"WritableByOthers", 0, 0777, "may be written by other users (mode 0777)"},
                                           TStateFolderCase{"WritableByTheGroup", 0, 0770, "(mode 0770)"}),
                         [](const ::testing::TestParamInfo<TStateFolderCase> &info) { return std::string(info.param.Name); });

// `--once` by a user smartctl refuses: the report says so per disk, and standard error
// says what to do.
TEST_F(AgentConfigProgram, OnceRefusedBySmartctlSaysSoOnStandardError)
{
    test::TSmartctlFolder smartctl;
    ASSERT_TRUE(smartctl.Write("sda.json", R"({"json_format_version": [1, 0], "smartctl": {"version": [7, 3],
        "argv": ["smartctl", "--xall", "--json", "-n", "standby", "/dev/sda"],
        "messages": [{"string": "Smartctl open device: /dev/sda failed: Permission denied", "severity": "error"}],
        "exit_status": 2}})"));
    ASSERT_TRUE(smartctl.Write("sda.exit", "2"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_SMARTCTL_DIR"), smartctl.Path());
    const QString config = WriteConfig("[Agent]\nSmartctlPath=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\nDevices=/dev/sda\n"
                                       "StateFolder=" + m_dir.filePath(QStringLiteral("state")).toUtf8() + "\n");
    // --once runs a single collection, prints the report and exits 0 even though the only disk was
    // refused; the advice goes to standard error.
    const test::TAgentRun run = test::RunAgent({QStringLiteral("--config"), config, QStringLiteral("--once")}, environment);
    EXPECT_EQ(run.ExitCode, 0) << run.StdErr.constData();
    // The report carries the reason in lower case, taken from smartctl's "Permission denied".
    EXPECT_TRUE(run.StdOut.contains("permission denied")) << run.StdOut.constData();
    EXPECT_TRUE(run.StdErr.contains("smartctl was refused access to 1 device (Permission denied); run the agent as root"))
        << run.StdErr.constData();
}

// The log file: ISO time stamps; never written through a link planted in its place; when
// full, set aside whole as .1 in one rename rather than rewritten line by line.
class AgentLogFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The log path and size limit set by a test outlive it, so both are reset: an empty path and a
    // limit of 0.
    void TearDown() override
    {
        SetAgentLogFile(QString());
        SetAgentLogLimitBytes(0);
    }
    QByteArray Read(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

TEST_F(AgentLogFile, LinesCarryAnIsoTimeStamp)
{
    // The logs folder does not exist yet, so the log file's folder is made on the first write.
    SetAgentLogFile(m_dir.filePath(QStringLiteral("logs/agent.log")));
    AgentLog(QStringLiteral("started"));
    const QByteArray text = Read(QStringLiteral("logs/agent.log"));
    // The whole file must be one line: a date, "T", the time to the second, Z or a ±hh:mm offset,
    // two spaces and the message.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)  started\\n$"));
    EXPECT_TRUE(iso.match(QString::fromUtf8(text)).hasMatch()) << text.constData();
}

// Name becomes the test name; HardLink picks a hard link over a symbolic one as the file planted
// at the log path.
struct TPlantedLog {
    const char *Name;
    bool HardLink; // else a symbolic link
};

class AgentLogPlanted : public AgentLogFile, public ::testing::WithParamInterface<TPlantedLog> {};

TEST_P(AgentLogPlanted, IsNotWrittenThrough)
{
    // The file the planted link points to; its contents are compared byte for byte at the end.
    const QString target = m_dir.filePath(QStringLiteral("shadow"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root:x:0:\n");
    }
    const QString log = m_dir.filePath(QStringLiteral("agent.log"));
    // A hard link needs the POSIX call, since QFile::link makes only symbolic links on Unix.
    if (GetParam().HardLink)
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(log).constData()), 0);
    else
        ASSERT_TRUE(QFile::link(target, log));
    SetAgentLogFile(log);
    AgentLog(QStringLiteral("a line"));
    // The target must still hold its single original line, so no log text went through either kind
    // of link.
    EXPECT_EQ(Read(QStringLiteral("shadow")), QByteArray("root:x:0:\n"));
}

INSTANTIATE_TEST_SUITE_P(Links, AgentLogPlanted,
                         ::testing::Values(TPlantedLog{"SymbolicLink", false}, TPlantedLog{"HardLink", true}),
                         [](const ::testing::TestParamInfo<TPlantedLog> &info) { return std::string(info.param.Name); });

TEST_F(AgentLogFile, AFullLogIsSetAsideWholeNotRewritten)
{
    const QString log = m_dir.filePath(QStringLiteral("agent.log"));
    SetAgentLogFile(log);
    // Each line is about 90 to 100 bytes with its time stamp, so about 40 to 45 fit in 4096 bytes
    // and 200 lines fill the file roughly four times, inside the 2 to 6 the test accepts.
    SetAgentLogLimitBytes(4096);
    AgentLog(QStringLiteral("line 0"));
    // The inode number tells a file replaced by a rename from one appended in place; a file that
    // does not exist gives 0.
    const auto inode = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t first = inode(log);
    int setAside = 0;
    ino_t current = first;
    for (int i = 1; i <= 200; ++i) {
        AgentLog(QStringLiteral("line %1 ").arg(i) + QString(60, QLatin1Char('x')));
        // Appended in place, the same file, until it is full; then one rename.
        if (inode(log) != current) {
            ++setAside;
            // The previous file must now be .1 with its inode unchanged, so it was renamed whole
            // rather than copied or rewritten.
            EXPECT_EQ(inode(log + QStringLiteral(".1")), current) << i;
            current = inode(log);
        }
        // Checked after every line: the active file never grows past the limit.
        EXPECT_LE(QFileInfo(log).size(), 4096) << i;
    }
    EXPECT_GE(setAside, 2);
    EXPECT_LE(setAside, 6);
    EXPECT_TRUE(Read(QStringLiteral("agent.log")).contains("line 200 ")) << Read(QStringLiteral("agent.log")).constData();
    // The set-aside file ends with a whole line, so no line was cut when it was moved.
    EXPECT_TRUE(Read(QStringLiteral("agent.log.1")).endsWith("x\n"));
}
