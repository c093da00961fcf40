// The agent's protocol side on loopback, asked by the server's own exchanges (status
// probe, report download, packets, commands with a text reply) and by hostile peers.
#include "agent/agent_log.h"
#include "agent/agent_server.h"
#include "agent/collector.h"
#include "agent/smartctl_runner.h"
#include "agent_test_support.h"
#include "smartctl_fixtures.h"
#include "core/jobs/host_exchanges.h"
#include "core/transport/agent_protocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <future>

using namespace kvl;
using namespace kvl::agent;

namespace {

constexpr int kWaitMs = 20000;
const QString kLoopback = QStringLiteral("127.0.0.1");

TAgentLinkOptions Options(TAgentTimeouts timeouts)
{
    TAgentLinkOptions options;
    options.Timeouts = timeouts;
    return options;
}

class AgentServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_smartctl.IsValid()); }

    // A collected agent listening on a free loopback port.
    void Start(const QByteArray &configText = "[Agent]\nListenAddress=127.0.0.1\nPort=0\n",
               TAgentServerOptions options = {})
    {
        qputenv("KVL_SMARTCTL_DIR", m_smartctl.Path().toUtf8());
        const Result<TAgentConfig> config = ParseAgentConfig(configText);
        ASSERT_TRUE(config) << config.Error().toStdString();
        m_runner = std::make_unique<TSmartctlRunner>(QString::fromLatin1(test::kStandInSmartctl), 10000);
        m_collector = std::make_unique<TCollector>(config.Value(), m_runner.get(), QString());
        m_collector->CollectNow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_collector->LastReport().isEmpty(); }, kWaitMs));
        // A terminal is never made by the agent: the stand-in must exist, as a tty does.
        m_terminal = m_smartctl.FilePath(QStringLiteral("terminal"));
        ASSERT_TRUE(m_smartctl.Write("terminal", QByteArray()));
        if (!options.Terminals)
            options.Terminals = [this] { return QStringList{m_terminal}; };
        options.Uptime = [] { return qint64(90061); };
        m_server = std::make_unique<TAgentServer>(config.Value(), options, m_collector.get(), m_runner.get());
        QString error;
        ASSERT_TRUE(m_server->Listen(&error)) << error.toStdString();
    }

    // Runs a blocking exchange of the server's on a thread while this one serves it.
    template <typename F>
    auto Ask(F exchange) -> decltype(exchange())
    {
        auto future = std::async(std::launch::async, exchange);
        const bool done = QTest::qWaitFor(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 90000);
        EXPECT_TRUE(done);
        return future.get();
    }

    // The report as the server's download reads it.
    Result<QStringList> Report()
    {
        const int port = m_server->Port();
        return Ask([port] {
            TAgentLink link(Options(kReportTimeouts));
            if (const Status connected = link.Connect(kLoopback, port); !connected)
                return Result<QStringList>::Fail(connected.Error());
            link.SendLine(QStringLiteral("CMXML"));
            return link.ReadUntilEndOfData();
        });
    }

    TPacketOutcome Packet(const QStringList &lines, TPacketReplies style)
    {
        const int port = m_server->Port();
        return Ask([=] { return SendPacketLines(kLoopback, port, lines, style, Options(kPacketTimeouts)); });
    }

    test::TSmartctlFolder m_smartctl;
    std::unique_ptr<TSmartctlRunner> m_runner;
    std::unique_ptr<TCollector> m_collector;
    std::unique_ptr<TAgentServer> m_server;
    QString m_terminal;
};

} // namespace

TEST_F(AgentServer, ReportAndStatusAreAnsweredFromTheCollectedReportWithoutSmartctl)
{
    Start();
    const int port = m_server->Port();
    const int callsBefore = m_smartctl.Calls().size();

    const Result<QStringList> report = Report();
    ASSERT_TRUE(report) << report.Error().toStdString();
    const QString text = report.Value().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("ZFN0AB12"))) << text.left(400).toStdString();
    EXPECT_FALSE(report.Value().contains(QString()));

    const Result<TStatusReply> status = Ask([port] { return GetStatus(kLoopback, port, Options(kStatusTimeouts)); });
    ASSERT_TRUE(status) << status.Error().toStdString();
    EXPECT_TRUE(status.Value().Recognised);
    EXPECT_EQ(status.Value().AgentVersion, QStringLiteral(KVL_VERSION));
    EXPECT_FALSE(status.Value().IsService);
    EXPECT_EQ(status.Value().Uptime, QStringLiteral("90061"));

    EXPECT_EQ(m_smartctl.Calls().size(), callsBefore);
}

TEST_F(AgentServer, ReportTravelsAsAsciiWithItsTextIntact)
{
    // A model with letters outside US-ASCII and markup, as a USB bridge may report it.
    QByteArray json = test::AtaDiskJson(false);
    json.replace("\"ST4000DM004-2CV104\"", "\"Disque \\u00e9t\\u00e9 <b>&\"");
    ASSERT_TRUE(m_smartctl.Write("sda_sat.json", json));
    Start();
    const Result<QStringList> report = Report();
    ASSERT_TRUE(report) << report.Error().toStdString();
    const QString text = report.Value().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Disque &#xE9;t&#xE9; &lt;b&gt;&amp;"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Disque ?")));
}

TEST_F(AgentServer, DiskCommandsNameDiskNumbersAndRunSmartctlOnTheirDevice)
{
    Start();
    const TPacketOutcome outcome = Packet({QStringLiteral("CMDISKTEST0001"), QStringLiteral("CMDISKTEST0002"),
                                           QStringLiteral("CMDISKTEST0701"), QStringLiteral("CMDISKTEST0009"),
                                           QStringLiteral("CMDISKTEST/dev/sda"), QStringLiteral("CMACOUSTIC0080"),
                                           QStringLiteral("CMACOUSTIC007F"), QStringLiteral("CMDISKCLEARALERTS00")},
                                          TPacketReplies::PerLine);
    ASSERT_EQ(outcome.Code, kPacketDone) << outcome.ErrorText.toStdString();
    ASSERT_EQ(outcome.Replies.size(), 8);
    EXPECT_EQ(outcome.Replies[0], QStringLiteral("OK"));
    EXPECT_EQ(outcome.Replies[1], QStringLiteral("OK"));
    EXPECT_EQ(outcome.Replies[2], QStringLiteral("ERR: this host has no disk 7"));
    EXPECT_TRUE(outcome.Replies[3].startsWith(QStringLiteral("ERR: unknown self-test type")));
    EXPECT_TRUE(outcome.Replies[4].startsWith(QStringLiteral("ERR: not a command")));
    EXPECT_EQ(outcome.Replies[5], QStringLiteral("OK"));
    EXPECT_TRUE(outcome.Replies[6].startsWith(QStringLiteral("ERR: acoustic level")));
    EXPECT_EQ(outcome.Replies[7], QStringLiteral("OK"));

    const QStringList calls = m_smartctl.Calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("-t short -d sat /dev/sda"))) << calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("-t long -d sat /dev/sda")));
    EXPECT_TRUE(calls.contains(QStringLiteral("-s aam,128 -d sat /dev/sda")));
    EXPECT_EQ(calls.filter(QStringLiteral("/dev/sda")).filter(QStringLiteral("-t ")).size(), 2);

    // smartctl's refusal reaches the console as an error line; the NVMe disk has no acoustic level.
    ASSERT_TRUE(m_smartctl.Write("sda_sat.command.exit", "4"));
    const TPacketOutcome refused =
        Packet({QStringLiteral("CMDISKTEST0001"), QStringLiteral("CMACOUSTIC0180")}, TPacketReplies::PerLine);
    ASSERT_EQ(refused.Replies.size(), 2);
    EXPECT_TRUE(refused.Replies[0].startsWith(QStringLiteral("ERR: short self-test of disk 0 failed"))) << refused.Replies[0].toStdString();
    EXPECT_TRUE(refused.Replies[1].contains(QStringLiteral("no acoustic management"))) << refused.Replies[1].toStdString();
}

TEST_F(AgentServer, MessageReachesTerminalsWithoutControlSequences)
{
    Start();
    const TPacketOutcome outcome =
        Packet({QStringLiteral("CMMSG Backup \x1b[2J\x1b]0;owned\x07tonight\x1b[31m at 22:00\r\x08\x07!")}, TPacketReplies::AtEnd);
    ASSERT_EQ(outcome.Code, kPacketDone) << outcome.ErrorText.toStdString();
    EXPECT_EQ(outcome.Replies, QStringList{QStringLiteral("OK")});
    QFile terminal(m_terminal);
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly));
    const QByteArray written = terminal.readAll();
    EXPECT_TRUE(written.contains("Backup tonight at 22:00!")) << written.constData();
    EXPECT_FALSE(written.contains('\x1b'));
    EXPECT_FALSE(written.contains('\x07'));
    EXPECT_FALSE(written.contains("owned"));
}

TEST_F(AgentServer, OtherCommandsAreAnsweredAsNotSupported)
{
    Start();
    const int port = m_server->Port();
    const Result<QStringList> config = Ask([port] {
        return SendCommandGetReply(kLoopback, port, QStringLiteral("CMGETCFG"), Options(kTextReplyTimeouts));
    });
    ASSERT_TRUE(config) << config.Error().toStdString();
    EXPECT_EQ(config.Value(), QStringList{QLatin1String(kNotSupportedText)});

    // A whole configuration packet is taken and answered once; an update stops at its first section.
    const TPacketOutcome setConfig = Packet({QStringLiteral("CMSETCFG"), QStringLiteral("[KVL]"), QStringLiteral("Load=Yes"),
                                             QStringLiteral(":EOD:")},
                                            TPacketReplies::AtEnd);
    EXPECT_EQ(setConfig.Code, kPacketDone) << setConfig.ErrorText.toStdString();
    EXPECT_EQ(setConfig.Replies, QStringList{QLatin1String(kNotSupportedText)});
    const TPacketOutcome update = Packet({QStringLiteral("CMUPDATE"), QStringLiteral("x"), QStringLiteral(":ES:"),
                                          QStringLiteral("y"), QStringLiteral(":EOD:")},
                                         TPacketReplies::PerSection);
    EXPECT_EQ(update.Replies, QStringList{QLatin1String(kNotSupportedText)});
}

struct THostilePeer {
    const char *Name;
    QByteArray Bytes; // sent at once; the connection must be closed by the agent
};

class AgentServerHostile : public AgentServer, public ::testing::WithParamInterface<THostilePeer> {};

TEST_P(AgentServerHostile, IsClosedWithinTheTimeOutAndTheNextPeerIsServed)
{
    TAgentServerOptions options;
    options.FirstLineTimeoutMs = 500;
    options.IdleTimeoutMs = 500;
    Start("[Agent]\nListenAddress=127.0.0.1\nPort=0\n", options);
    QTcpSocket peer;
    peer.connectToHost(kLoopback, m_server->Port());
    ASSERT_TRUE(peer.waitForConnected(kWaitMs));
    peer.write(GetParam().Bytes);
    // Closed by the agent, not by this side's patience: well within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));

    const int port = m_server->Port();
    const Result<TStatusReply> status = Ask([port] { return GetStatus(kLoopback, port, Options(kStatusTimeouts)); });
    EXPECT_TRUE(status) << status.Error().toStdString();
    EXPECT_EQ(m_server->OpenConnections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, AgentServerHostile,
    ::testing::Values(THostilePeer{"Silent", QByteArray()}, THostilePeer{"MegabyteLine", QByteArray(1024 * 1024, 'A')},
                      THostilePeer{"HalfCommand", QByteArray("CMXM")},
                      THostilePeer{"Garbage", QByteArray("\x01\xff\xfe garbage\r\n\x00\x13 more\r\n", 24)}),
    [](const ::testing::TestParamInfo<THostilePeer> &info) { return std::string(info.param.Name); });

TEST_F(AgentServer, PeerOutsideTheAllowListGetsNotAByteAndIsLogged)
{
    const QString log = m_smartctl.FilePath(QStringLiteral("agent.log"));
    SetAgentLogFile(log);
    Start("[Agent]\nListenAddress=127.0.0.1\nPort=0\nAllowedServers=10.0.0.0/8\n");
    QTcpSocket peer;
    peer.connectToHost(kLoopback, m_server->Port());
    ASSERT_TRUE(peer.waitForConnected(kWaitMs));
    peer.write("CMXML\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_EQ(peer.readAll(), QByteArray());
    SetAgentLogFile(QString());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("127.0.0.1: connection refused: not among the allowed servers"));
}

TEST(AgentCollector, ReadsDisksTheScanLeftOutAndAHungDiskHoldsNobodyElse)
{
    test::TSmartctlFolder smartctl;
    ASSERT_TRUE(smartctl.IsValid());
    qputenv("KVL_SMARTCTL_DIR", smartctl.Path().toUtf8());
    // A fake /sys/block: the virtual disk the scan does not list, and what is no disk at all.
    const QDir block(smartctl.FilePath(QStringLiteral("block")));
    for (const char *name : {"vda", "loop0", "zram0", "dm-0", "sr0", "md127", "nvme0n1", "sda"})
        ASSERT_TRUE(QDir().mkpath(block.filePath(QLatin1String(name))));
    ASSERT_TRUE(smartctl.Write("sda_sat.hang", QByteArray()));

    TSmartctlRunner runner(QString::fromLatin1(test::kStandInSmartctl), 1500);
    TCollector collector(ParseAgentConfig("").Value(), &runner, QString());
    collector.SysBlock = block.path();
    QElapsedTimer clock;
    clock.start();
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !collector.LastReport().isEmpty(); }, kWaitMs));
    const QByteArray report = collector.LastReport();
    // The hung disk costs its own time-out, not one per disk after it.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(report.contains("S5GXNF0R123456"));
    EXPECT_TRUE(report.contains("/dev/vda"));
    for (const char *notDisk : {"/dev/loop0", "/dev/zram0", "/dev/dm-0", "/dev/sr0", "/dev/md127", "/dev/nvme0n1"})
        EXPECT_FALSE(report.contains(notDisk)) << notDisk;
    EXPECT_TRUE(smartctl.Calls().contains(QStringLiteral("--xall --json -n standby /dev/vda")))
        << smartctl.Calls().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(report.contains("timed out") || report.contains("time-out") || report.contains("Timed out"))
        << report.constData();
}

// The reading kept for a disk that goes to sleep is stored without smartctl's indentation,
// and is what the report shows while the disk sleeps.
TEST(AgentCollector, KeepsTheLastReadingCompactAndReportsItWhileTheDiskSleeps)
{
    test::TSmartctlFolder smartctl;
    ASSERT_TRUE(smartctl.IsValid());
    qputenv("KVL_SMARTCTL_DIR", smartctl.Path().toUtf8());
    const QString stateFile = smartctl.FilePath(QStringLiteral("state.json"));
    TSmartctlRunner runner(QString::fromLatin1(test::kStandInSmartctl), 10000);
    TCollector collector(ParseAgentConfig("").Value(), &runner, stateFile);
    collector.SysBlock = smartctl.FilePath(QStringLiteral("no-block-devices"));
    QSignalSpy collected(&collector, &TCollector::Collected);
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return collected.count() == 1; }, kWaitMs));

    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray kept;
    for (const QJsonValue &disk : QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("disks")).toArray())
        if (disk.toObject().value(QLatin1String("key")).toString() == QLatin1String("ZFN0AB12"))
            kept = disk.toObject().value(QLatin1String("json")).toString().toUtf8();
    const QByteArray read = test::AtaDiskJson(false);
    EXPECT_FALSE(kept.contains("\n  ")) << kept.constData();
    EXPECT_LT(kept.size(), read.size());
    EXPECT_EQ(QJsonDocument::fromJson(kept), QJsonDocument::fromJson(read)) << kept.constData();

    ASSERT_TRUE(smartctl.Write("sda_sat.json", agent::testing::SmartctlFixture(QStringLiteral("standby.json"))));
    ASSERT_TRUE(smartctl.Write("sda_sat.exit", "2"));
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return collected.count() == 2; }, kWaitMs));
    const QByteArray report = collector.LastReport();
    EXPECT_TRUE(report.contains("<Current_Temperature>34 C (disk in standby, not woken, read ")) << report.constData();
    EXPECT_TRUE(report.contains("<Hard_Disk_Serial_Number>ZFN0AB12<")) << report.constData();
}
