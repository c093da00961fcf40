// The configuration file as the program reads it: every value checked, a bad one named
// with its key on one line and exit code 2, and the service unit that `install` writes.
#include "agent/agent_config.h"
#include "agent_program.h"
#include "support/stand_in_program.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::agent;

namespace {

TIpAddress Address(const char *text)
{
    return TIpAddress::Parse(QLatin1String(text)).value_or(TIpAddress());
}

class AgentConfigProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(test::AgentProgramPath().isEmpty()) << "korvanel-agent is not built";
    }
    QString WriteConfig(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("agent.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(AgentConfig, ReadsEveryKey)
{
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
    EXPECT_EQ(c.Standby, QStringLiteral("sleep"));
    EXPECT_TRUE(c.LogFile.isEmpty());
    EXPECT_EQ(c.HealthCritical, 40);
    EXPECT_EQ(c.TempCritical, 55);

    // Without an allow-list only this host may ask.
    const TAgentConfig defaults = ParseAgentConfig("").Value();
    EXPECT_TRUE(defaults.IsAllowed(Address("127.0.0.1")));
    EXPECT_TRUE(defaults.IsAllowed(Address("::1")));
    EXPECT_FALSE(defaults.IsAllowed(Address("192.168.1.10")));
    EXPECT_EQ(defaults.Port, 61230);
    EXPECT_EQ(defaults.IntervalSeconds, 300);
}

TEST(AgentConfig, TakesAnHttpsPushAddressWithItsCAFile)
{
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
    EXPECT_TRUE(ParseAgentConfig("").Value().PushCAFile.isEmpty());
}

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
    EXPECT_TRUE(read.Error().contains(QLatin1String(GetParam().Named))) << read.Error().toStdString();
    EXPECT_FALSE(read.Error().contains(QLatin1Char('\n')));
}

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
        TBadValue{"HealthAbove100", "[ClientThresholds]\nHealthWarning=101\n", "HealthWarning=\"101\""},
        TBadValue{"CriticalAboveWarning", "[ClientThresholds]\nHealthWarning=50\nHealthCritical=60\n",
                  "HealthCritical=\"60\""}),
    [](const ::testing::TestParamInfo<TBadValue> &info) { return std::string(info.param.Name); });

TEST_F(AgentConfigProgram, BadValueStopsTheStartWithOneLineAndCode2)
{
    const test::TAgentRun bad = test::RunAgent({QStringLiteral("--config"), WriteConfig("[Agent]\nInterval=5m\n")});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_EQ(bad.StdErr.count('\n'), 1) << bad.StdErr.constData();
    EXPECT_TRUE(bad.StdErr.contains("Interval=\"5m\"")) << bad.StdErr.constData();

    const test::TAgentRun missing = test::RunAgent({QStringLiteral("--config"), m_dir.filePath(QStringLiteral("none.conf"))});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_TRUE(missing.StdErr.contains("none.conf")) << missing.StdErr.constData();

    const test::TAgentRun unknown = test::RunAgent({QStringLiteral("--frobnicate")});
    EXPECT_EQ(unknown.ExitCode, 2);

    const test::TAgentRun good = test::RunAgent(
        {QStringLiteral("--config"), WriteConfig("[Agent]\nInterval=120\nSmartctlPath=" KVL_TESTS_DIR "/support/smartctl_stand_in.sh\n"),
         QStringLiteral("--check-config")});
    EXPECT_EQ(good.ExitCode, 0) << good.StdErr.constData();
    EXPECT_TRUE(good.StdOut.contains("Interval=120\n")) << good.StdOut.constData();
    EXPECT_TRUE(good.StdErr.isEmpty()) << good.StdErr.constData();

    const test::TAgentRun version = test::RunAgent({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_TRUE(version.StdOut.startsWith("korvanel-agent " KVL_VERSION));
}

TEST_F(AgentConfigProgram, InstallWritesAHardenedUnitAndUninstallRemovesIt)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("units")));
    const QString systemctl = m_dir.filePath(QStringLiteral("systemctl"));
    ASSERT_TRUE(test::WriteStandInProgram(systemctl, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls.txt\"\n"));
    const QString config = WriteConfig("[Agent]\nPort=61230\n");
    const QStringList common{QStringLiteral("--unit-folder"), m_dir.filePath(QStringLiteral("units")),
                             QStringLiteral("--systemctl"), systemctl, QStringLiteral("--config"), config};

    const test::TAgentRun install = test::RunAgent(common + QStringList{QStringLiteral("install")});
    ASSERT_EQ(install.ExitCode, 0) << install.StdErr.constData();
    QFile unit(m_dir.filePath(QStringLiteral("units/korvanel-agent.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray text = unit.readAll();
    unit.close();
    EXPECT_TRUE(text.contains("ExecStart=\"" + test::AgentProgramPath().toUtf8() + "\" \"--service\" \"--config\" \""
                              + config.toUtf8() + "\"\n"))
        << text.constData();
    for (const char *line : {"\nNoNewPrivileges=yes\n", "\nProtectSystem=strict\n", "\nStateDirectory=korvanel-agent\n",
                             "\nCapabilityBoundingSet=CAP_SYS_RAWIO CAP_SYS_ADMIN CAP_DAC_OVERRIDE\n"})
        EXPECT_TRUE(text.contains(line)) << line;
    // Every hardening line sits in [Service], before [Install].
    EXPECT_LT(text.indexOf("ProtectSystem="), text.indexOf("[Install]"));

    const test::TAgentRun uninstall = test::RunAgent(common + QStringList{QStringLiteral("uninstall")});
    ASSERT_EQ(uninstall.ExitCode, 0) << uninstall.StdErr.constData();
    EXPECT_FALSE(unit.exists());
    EXPECT_EQ(test::ReadFileLines(m_dir.filePath(QStringLiteral("calls.txt"))),
              (QStringList{QStringLiteral("daemon-reload"), QStringLiteral("enable -- korvanel-agent.service"),
                           QStringLiteral("disable -- korvanel-agent.service"), QStringLiteral("daemon-reload")}));
}

// A monitored host installs Qt Core and nothing more of Qt: the program asks for no other
// Qt library, directly or through another.
TEST_F(AgentConfigProgram, NeedsQtCoreOnly)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {test::AgentProgramPath()});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.constData();
    for (const char *other : {"libQt6Network", "libQt6Gui", "libQt6Widgets", "libGL", "libX11", "libssl", "libcurl"})
        EXPECT_FALSE(libraries.contains(other)) << other << '\n' << libraries.constData();
}
