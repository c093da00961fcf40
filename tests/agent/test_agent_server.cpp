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
#include "support/loopback_connect.h"
#include "support/stand_in_program.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <future>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::agent;

namespace {

// Upper bound in milliseconds for the waits in these tests.
constexpr int kWaitMs = 20000;
const QString kLoopback = QStringLiteral("127.0.0.1");

// Only the time-outs are set; every other link option keeps its default.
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
    // The configuration names no port: the server listens on any free one.
    void Start(const QByteArray &configText = "[Agent]\nListenAddress=127.0.0.1\n", TAgentServerOptions options = {})
    {
        // This changes the test process's own environment, which the smartctl runs started through
        // TSmartctlRunner inherit. It stays set after the test ends.
        qputenv("KVL_SMARTCTL_DIR", m_smartctl.Path().toUtf8());
        Result<TAgentConfig> config = ParseAgentConfig(configText);
        ASSERT_TRUE(config) << config.Error().toStdString();
        // Port is forced to 0 whatever the text says, so the listener takes any free port, read
        // back through m_server->Port().
        config.Value().Port = 0;
        m_runner = std::make_unique<TSmartctlRunner>(QString::fromLatin1(test::kStandInSmartctl), 10000);
        m_collector = std::make_unique<TCollector>(config.Value(), m_runner.get(), QString());
        // The server answers reports and status from the collector's last report, so the first
        // collection must finish before listening.
        m_collector->CollectNow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_collector->LastReport().isEmpty(); }, kWaitMs));
        // A terminal is never made by the agent: the stand-in must exist, as a tty does.
        m_terminal = m_smartctl.FilePath(QStringLiteral("terminal"));
        ASSERT_TRUE(m_smartctl.Write("terminal", QByteArray()));
        if (!options.Terminals)
            options.Terminals = [this] { return QStringList{m_terminal}; };
        // The fixed uptime lets the status test compare an exact string.
        options.Uptime = [] { return qint64(90061); };
        m_server = std::make_unique<TAgentServer>(config.Value(), options, m_collector.get(), m_runner.get());
        QString error;
        ASSERT_TRUE(m_server->Listen(&error)) << error.toStdString();
    }

    // Runs a blocking exchange of the server's on a thread while this one serves it.
    template <typename F>
    auto Ask(F exchange) -> decltype(exchange())
    {
        // The exchanges block their thread, while the agent server runs on this thread's event
        // loop. qWaitFor keeps that loop turning as it polls the future. If 90 s pass, the failure
        // is recorded and get() still waits for the exchange to finish.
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
        // The link is made on the worker thread. A failed connect comes back as a failed result
        // carrying its error.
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
        // [=] copies lines, style and port into the worker thread, so nothing it reads belongs to
        // this frame.
        return Ask([=] { return SendPacketLines(kLoopback, port, lines, style, Options(kPacketTimeouts)); });
    }

    test::TSmartctlFolder m_smartctl;
    std::unique_ptr<TSmartctlRunner> m_runner;
    std::unique_ptr<TCollector> m_collector;
    std::unique_ptr<TAgentServer> m_server;
    QString m_terminal;
};

// The agent closed it: the end of the stream is there to read.
bool ClosedByPeer(int fd)
{
    // recv returns 0 only after an orderly close. With MSG_DONTWAIT, an open quiet socket gives -1
    // and one with data waiting gives 1, and both count as not closed.
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

QByteArray ReadLog(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends a command from a child process running as `uid` and returns what came back
// (nothing when the agent closed without a byte); "(failed)" when it could not connect.
QByteArray AskAsUser(uid_t uid, int port, const QByteArray &command)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "(failed)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The gid is changed first, because a process that has dropped its uid can no longer
        // change its gid. The uid doubles as gid. Exit codes 2 and 3 come back to the caller as
        // "(failed)".
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = test::ConnectLoopbackFrom(port);
        if (fd < 0)
            ::_exit(3);
        // With MSG_NOSIGNAL, a peer that already closed gives an error instead of SIGPIPE ending
        // the child. Only the reply read below is judged.
        [[maybe_unused]] ssize_t put = ::send(fd, command.constData(), size_t(command.size()), MSG_NOSIGNAL);
        char chunk[4096];
        ssize_t got;
        // Every reply byte is copied into the pipe until the agent closes or recv fails.
        while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            put = ::write(pipeFds[1], chunk, size_t(got));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The agent runs on this thread's loop: read without blocking it.
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    QByteArray out;
    // status starts at -1, which is not a normal exit. A child never reaped within kWaitMs
    // therefore yields "(failed)".
    int status = -1;
    // Reading while waiting also keeps the child from blocking on a full pipe when the reply is
    // larger than the pipe buffer.
    QTest::qWaitFor([&] {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
            out.append(chunk, got);
        return ::waitpid(child, &status, WNOHANG) == child;
    }, kWaitMs);
    // Drains bytes the child wrote just before it exited.
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, got);
    ::close(pipeFds[0]);
    // Empty output after a clean exit means the agent closed without a byte. This stays distinct
    // from "(failed)", which means the connection never happened.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : QByteArray("(failed)");
}

} // namespace

TEST_F(AgentServer, ReportAndStatusAreAnsweredFromTheCollectedReportWithoutSmartctl)
{
    Start();
    const int port = m_server->Port();
    // Counted after Start, so the collection's own runs are excluded. Equality at the end shows
    // that neither request ran smartctl.
    const int callsBefore = m_smartctl.Calls().size();

    const Result<QStringList> report = Report();
    ASSERT_TRUE(report) << report.Error().toStdString();
    const QString text = report.Value().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("ZFN0AB12"))) << text.left(400).toStdString();
    // No line of the report is empty.
    EXPECT_FALSE(report.Value().contains(QString()));

    const Result<TStatusReply> status = Ask([port] { return GetStatus(kLoopback, port, Options(kStatusTimeouts)); });
    ASSERT_TRUE(status) << status.Error().toStdString();
    EXPECT_TRUE(status.Value().Recognised);
    EXPECT_EQ(status.Value().AgentVersion, QStringLiteral(KVL_VERSION));
    EXPECT_FALSE(status.Value().IsService);
    // The uptime is the fixed value from Start, passed on as text.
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
    // Non-ASCII letters arrive as hex character references and markup as entities, so the report
    // stays ASCII. "Disque ?" would mean é had been replaced by a question mark.
    EXPECT_TRUE(text.contains(QStringLiteral("Disque &#xE9;t&#xE9; &lt;b&gt;&amp;"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Disque ?")));
}

TEST_F(AgentServer, DiskCommandsNameDiskNumbersAndRunSmartctlOnTheirDevice)
{
    Start();
    // Going by the expected replies, the two hex digits after the command name are the disk
    // number, so 0701 names disk 7. The next two are the self-test type (01 short, 02 long, 09
    // unknown) or the acoustic level. 0080 asks disk 0 for level 0x80, which smartctl receives as
    // aam,128, while 7F is refused.
    const TPacketOutcome outcome = Packet({QStringLiteral("CMDISKTEST0001"), QStringLiteral("CMDISKTEST0002"),
                                           QStringLiteral("CMDISKTEST0701"), QStringLiteral("CMDISKTEST0009"),
                                           QStringLiteral("CMDISKTEST/dev/sda"), QStringLiteral("CMACOUSTIC0080"),
                                           QStringLiteral("CMACOUSTIC007F"), QStringLiteral("CMDISKCLEARALERTS00")},
                                          TPacketReplies::PerLine);
    // PerLine gives one reply per line, in order.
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
    // Exactly two self-tests ran on sda, so the refused lines never reached smartctl.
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
    // With AtEnd, the whole packet gets one reply.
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
        // A text-reply command gets a single line, kNotSupportedText.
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
    // The update has two sections but gets one reply: the agent answers at the first :ES: and
    // takes nothing more.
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
    // Half-second time-outs make the agent close each peer quickly, well within kWaitMs.
    options.FirstLineTimeoutMs = 500;
    options.IdleTimeoutMs = 500;
    Start("[Agent]\nListenAddress=127.0.0.1\n", options);
    QTcpSocket peer;
    peer.connectToHost(kLoopback, m_server->Port());
    ASSERT_TRUE(peer.waitForConnected(kWaitMs));
    peer.write(GetParam().Bytes);
    // Closed by the agent, not by this side's patience: well within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));

    const int port = m_server->Port();
    const Result<TStatusReply> status = Ask([port] { return GetStatus(kLoopback, port, Options(kStatusTimeouts)); });
    EXPECT_TRUE(status) << status.Error().toStdString();
    // No connection is left open after the status exchange ends, so the hostile one was fully
    // released.
    EXPECT_EQ(m_server->OpenConnections(), 0);
}

// Silent sends nothing. MegabyteLine is 1 MiB with no line end, and HalfCommand is an unfinished
// command with no line end. Garbage is given an explicit length so its NUL byte is sent instead of
// ending the data.
INSTANTIATE_TEST_SUITE_P(
    Peers, AgentServerHostile,
    ::testing::Values(THostilePeer{"Silent", QByteArray()}, THostilePeer{"MegabyteLine", QByteArray(1024 * 1024, 'A')},
                      THostilePeer{"HalfCommand", QByteArray("CMXM")},
                      THostilePeer{"Garbage", QByteArray("\x01\xff\xfe garbage\r\n\x00\x13 more\r\n", 24)}),
    [](const ::testing::TestParamInfo<THostilePeer> &info) { return std::string(info.param.Name); });

TEST_F(AgentServer, PeerOutsideTheAllowListGetsNotAByteAndIsLogged)
{
    const QString log = m_smartctl.FilePath(QStringLiteral("agent.log"));
    // SetAgentLogFile is a free function, so the path it sets is process-wide. It is cleared again
    // before the file is read.
    SetAgentLogFile(log);
    Start("[Agent]\nListenAddress=127.0.0.1\nAllowedServers=10.0.0.0/8\n");
    QTcpSocket peer;
    peer.connectToHost(kLoopback, m_server->Port());
    ASSERT_TRUE(peer.waitForConnected(kWaitMs));
    peer.write("CMXML\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    // Not a single byte of reply reaches the refused peer.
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
    // The report must name /dev/vda, which only this folder lists, and none of the other device
    // names checked below.
    for (const char *name : {"vda", "loop0", "zram0", "dm-0", "sr0", "md127", "nvme0n1", "sda"})
        ASSERT_TRUE(QDir().mkpath(block.filePath(QLatin1String(name))));
    // sda's reading hangs, so its run ends only at the runner's 1500 time-out.
    ASSERT_TRUE(smartctl.Write("sda_sat.hang", QByteArray()));

    TSmartctlRunner runner(QString::fromLatin1(test::kStandInSmartctl), 1500);
    TCollector collector(ParseAgentConfig("").Value(), &runner, QString());
    // SysBlock is read in place of the real /sys/block.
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
    // S5GXNF0R123456 must be in the report while /dev/nvme0n1 is absent.
    for (const char *notDisk : {"/dev/loop0", "/dev/zram0", "/dev/dm-0", "/dev/sr0", "/dev/md127", "/dev/nvme0n1"})
        EXPECT_FALSE(report.contains(notDisk)) << notDisk;
    // vda is read with the default -n standby, like any other disk.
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
    // With a state file, each collection keeps its per-disk readings under "disks", each entry
    // holding a "key" and a "json" text.
    TCollector collector(ParseAgentConfig("").Value(), &runner, stateFile);
    // This folder does not exist, so only the scan's disks are read.
    collector.SysBlock = smartctl.FilePath(QStringLiteral("no-block-devices"));
    // The spy counts Collected signals, so each later wait expects the next count.
    QSignalSpy collected(&collector, &TCollector::Collected);
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return collected.count() == 1; }, kWaitMs));

    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray kept;
    // kept stays empty if ZFN0AB12 is missing, and the equality check below then fails.
    for (const QJsonValue &disk : QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("disks")).toArray())
        if (disk.toObject().value(QLatin1String("key")).toString() == QLatin1String("ZFN0AB12"))
            kept = disk.toObject().value(QLatin1String("json")).toString().toUtf8();
    const QByteArray read = test::AtaDiskJson(false);
    // No newline followed by two spaces and a smaller size, yet the same JSON as the reading.
    EXPECT_FALSE(kept.contains("\n  ")) << kept.constData();
    EXPECT_LT(kept.size(), read.size());
    EXPECT_EQ(QJsonDocument::fromJson(kept), QJsonDocument::fromJson(read)) << kept.constData();

    ASSERT_TRUE(smartctl.Write("sda_sat.json", agent::testing::SmartctlFixture(QStringLiteral("standby.json"))));
    // The standby reading with exit status 2 is the disk asleep; the kept reading must then fill
    // in the report.
    ASSERT_TRUE(smartctl.Write("sda_sat.exit", "2"));
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return collected.count() == 2; }, kWaitMs));
    const QByteArray report = collector.LastReport();
    EXPECT_TRUE(report.contains("<Current_Temperature>34 C (disk in standby, not woken, read ")) << report.constData();
    EXPECT_TRUE(report.contains("<Hard_Disk_Serial_Number>ZFN0AB12<")) << report.constData();
}

// Without an allow-list, "this host" is its administrator: the agent finds who owns the
// peer's socket in the kernel's socket table, and only root's may ask.
struct TLocalPeer {
    const char *Name;
    uid_t Uid;
    bool EmptyTable; // the owner cannot be found: refused too
    // Served: the peer is expected to receive the report.
    bool Served;
};

class AgentServerLocalPeer : public AgentServer, public ::testing::WithParamInterface<TLocalPeer> {};

TEST_P(AgentServerLocalPeer, IsServedOnlyWhenRootOwnsItsSocket)
{
    const QString log = m_smartctl.FilePath(QStringLiteral("agent.log"));
    SetAgentLogFile(log);
    TAgentServerOptions options;
    if (GetParam().EmptyTable) {
        // The table has its header line only and no rows, so no socket's owner can be found.
        ASSERT_TRUE(m_smartctl.Write("tcp", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"));
        // Points the owner lookup at this file alone.
        options.SocketTables = {m_smartctl.FilePath(QStringLiteral("tcp"))};
    }
    Start("[Agent]\nListenAddress=127.0.0.1\n", options);
    // The child's setuid needs root privileges, so these cases rely on the test running as root.
    const QByteArray answer = AskAsUser(GetParam().Uid, m_server->Port(), "CMXML\r\n");
    SetAgentLogFile(QString());
    ASSERT_NE(answer, QByteArray("(failed)"));
    if (GetParam().Served) {
        EXPECT_TRUE(answer.contains("ZFN0AB12")) << answer.left(300).constData();
        EXPECT_EQ(m_server->Refused(), 0);
    } else {
        EXPECT_EQ(answer, QByteArray());
        // Exactly one refusal: this peer's.
        EXPECT_EQ(m_server->Refused(), 1);
        EXPECT_TRUE(ReadLog(log).contains("connection refused: a local user other than root")) << ReadLog(log).constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, AgentServerLocalPeer,
                         ::testing::Values(TLocalPeer{"Root", 0, false, true}, TLocalPeer{"Nobody", 65534, false, false},
                                           TLocalPeer{"DaemonUser", 1, false, false},
                                           TLocalPeer{"RootNotInTheTable", 0, true, false}),
                         [](const ::testing::TestParamInfo<TLocalPeer> &info) { return std::string(info.param.Name); });

// Idle connections of one address, however many, leave room for another address's poll;
// the overall cap gives way by the address holding the most.
TEST_F(AgentServer, IdleConnectionsOfOneAddressNeverKeepAnotherOut)
{
    TAgentServerOptions options;
    // Ten minutes, so no idle connection ends by time-out during the test.
    options.FirstLineTimeoutMs = 600000;
    options.IdleTimeoutMs = 600000;
    Start("[Agent]\nListenAddress=127.0.0.1\nAllowedServers=127.0.0.0/8\nMaxConnections=6\nMaxConnectionsPerAddress=3\n",
          options);
    const int port = m_server->Port();
    std::vector<int> idle;
    for (const char *from : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 10; ++i) {
            const int fd = test::ConnectLoopbackFrom(port, from);
            ASSERT_GE(fd, 0);
            idle.push_back(fd);
        }
    }
    // Each address keeps its newest three; the older ones are closed for them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < idle.size(); ++i)
                if (i % 10 < 7 && !ClosedByPeer(idle[i]))
                    return false;
            // Three kept per address, 3 + 3 = 6, which is the whole cap.
            return m_server->OpenConnections() == 6;
        },
        kWaitMs))
        << m_server->OpenConnections();
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_EQ(ClosedByPeer(idle[i]), i % 10 < 7) << i;
    // The newest of each address are the ones kept; the server's polls come in beside them.
    for (int poll = 0; poll < 3; ++poll) {
        const Result<TStatusReply> status = Ask([port] { return GetStatus(kLoopback, port, Options(kStatusTimeouts)); });
        EXPECT_TRUE(status) << status.Error().toStdString();
        EXPECT_LE(m_server->OpenConnections(), 6);
    }
    const Result<QStringList> report = Report();
    EXPECT_TRUE(report) << report.Error().toStdString();
    for (const int fd : idle)
        ::close(fd);
}

// 2,000 refused connections and a burst of closes cost the log a few lines, not one each,
// and the log file is appended to, never rewritten.
TEST_F(AgentServer, FloodsOfRefusalsAndClosesAreSummarised)
{
    const QString log = m_smartctl.FilePath(QStringLiteral("agent.log"));
    SetAgentLogFile(log);
    TAgentServerOptions options;
    // A 50 ms first-line time-out makes the silent peers below close quickly.
    options.FirstLineTimeoutMs = 50;
    Start("[Agent]\nListenAddress=127.0.0.1\nAllowedServers=10.0.0.0/8, 127.0.0.9\n", options);
    const int port = m_server->Port();
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 100; ++i) {
            const int fd = test::ConnectLoopbackFrom(port, batch % 2 ? "127.0.0.1" : "127.0.0.2");
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        // Waiting after each batch keeps the count exact: after batch b there are (b + 1) * 100
        // refusals, 2000 after the last batch.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->Refused() == (batch + 1) * 100; }, kWaitMs)) << m_server->Refused();
    }
    // Silent peers of the one allowed address, each closed by the agent at its time-out.
    std::vector<int> silent;
    for (int i = 0; i < 30; ++i)
        silent.push_back(test::ConnectLoopbackFrom(port, "127.0.0.9"));
    // Each silent socket must be closed by the agent, not by this side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(silent.begin(), silent.end(), ClosedByPeer); }, kWaitMs));
    for (const int fd : silent)
        ::close(fd);
    // The spell's count is said when it ends, at the latest when the agent stops.
    m_server.reset();
    SetAgentLogFile(QString());
    const QByteArray text = ReadLog(log);
    // 2030 logged events fit in under 2 KiB.
    EXPECT_LT(text.size(), 2048) << text.constData();
    // The first refusal is logged alone and the other 1999 of 2000 in one summary. The summary's
    // "connections refused" does not contain "connection refused", so the count is 1. Closes work
    // the same way: 1 + 29 = 30 silent peers.
    EXPECT_EQ(text.count("connection refused"), 1) << text.constData();
    EXPECT_TRUE(text.contains("1999 more connections refused from 2 addresses in the last minute")) << text.constData();
    EXPECT_EQ(text.count("connection closed"), 1) << text.constData();
    EXPECT_TRUE(text.contains("29 more connections closed by the agent from 1 address in the last minute")) << text.constData();
}

TEST_F(AgentServer, MessageIsReadInTheServersCodePage)
{
    Start();
    const int port = m_server->Port();
    TAgentLinkOptions options = Options(kPacketTimeouts);
    // The link sends text in windows-1252, where é and € each take one byte.
    options.CodePage = "windows-1252";
    const TPacketOutcome outcome = Ask([=] {
        return SendPacketLines(kLoopback, port, {QStringLiteral("CMMSG h\u00e9llo \u20ac5")}, TPacketReplies::AtEnd, options);
    });
    ASSERT_EQ(outcome.Code, kPacketDone) << outcome.ErrorText.toStdString();
    QFile terminal(m_terminal);
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly));
    const QByteArray written = terminal.readAll();
    // The terminal receives the message as UTF-8, so the agent read it in the server's code page.
    EXPECT_TRUE(written.contains(QStringLiteral("h\u00e9llo \u20ac5").toUtf8())) << written.constData();
}

// A SATA disk behind a MegaRAID controller: the scan says SCSI, smartctl reads it as ATA,
// and the acoustic level goes by what it was read with; a SAS disk there has none.
TEST_F(AgentServer, AcousticLevelGoesByTheProtocolTheDiskWasReadWith)
{
    // Both disks sit under one device path as SCSI and are told apart only by their type.
    ASSERT_TRUE(m_smartctl.Write("scan.json", R"({"json_format_version": [1, 0], "devices": [
        {"name": "/dev/bus/0", "info_name": "/dev/bus/0 [megaraid_disk_00]", "type": "megaraid,0", "protocol": "SCSI"},
        {"name": "/dev/bus/0", "info_name": "/dev/bus/0 [megaraid_disk_01]", "type": "megaraid,1", "protocol": "SCSI"}]})"));
    QByteArray sata = test::AtaDiskJson(false);
    // The SATA disk's reading says ATA with type sat+megaraid,0.
    sata.replace(R"("device": {"name": "/dev/sda", "info_name": "/dev/sda [SAT]", "type": "sat", "protocol": "ATA"})",
                 R"("device": {"name": "/dev/bus/0", "info_name": "/dev/bus/0 [megaraid_disk_00] [SAT]", "type": "sat+megaraid,0", "protocol": "ATA"})");
    // Each reading file is named after the device's last path part and its type.
    ASSERT_TRUE(m_smartctl.Write("0_megaraid_0.json", sata));
    ASSERT_TRUE(m_smartctl.Write("0_megaraid_1.json", R"({"json_format_version": [1, 0],
        "device": {"name": "/dev/bus/0", "info_name": "/dev/bus/0 [megaraid_disk_01]", "type": "megaraid,1", "protocol": "SCSI"},
        "scsi_vendor": "SEAGATE", "scsi_product": "ST1200MM0009", "scsi_model_name": "SEAGATE ST1200MM0009",
        "serial_number": "W3B0AB12", "user_capacity": {"bytes": 1200243695616}, "smart_status": {"passed": true}})"));
    Start();
    const QByteArray report = m_collector->LastReport();
    ASSERT_TRUE(report.contains("ZFN0AB12") && report.contains("W3B0AB12")) << report.constData();
    // The disk's number as its summary gives it, from the section that names the serial.
    const auto number = [&](const char *serial) {
        // current holds the last Hard_Disk_Number seen, and a serial piece returns it. This relies
        // on each disk's number coming before its serial. The result is -1 when the serial is
        // absent or no number came before it. 17 is the length of "Hard_Disk_Number>".
        int current = -1;
        for (const QByteArray &piece : report.split('<')) {
            if (piece.startsWith("Hard_Disk_Number>"))
                current = piece.mid(17).toInt();
            if (piece.contains(serial) && piece.startsWith("Hard_Disk_Serial_Number>"))
                return current;
        }
        return -1;
    };
    const int sataNumber = number("ZFN0AB12");
    const int sasNumber = number("W3B0AB12");
    ASSERT_GE(sataNumber, 0);
    ASSERT_GE(sasNumber, 0);
    // Two upper-case hex digits, e.g. 0 gives "00" and 10 gives "0A".
    const auto hex = [](int n) { return QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(); };
    const TPacketOutcome outcome = Packet({QStringLiteral("CMACOUSTIC") + hex(sataNumber) + QStringLiteral("80"),
                                           QStringLiteral("CMACOUSTIC") + hex(sasNumber) + QStringLiteral("80")},
                                          TPacketReplies::PerLine);
    ASSERT_EQ(outcome.Replies.size(), 2) << outcome.ErrorText.toStdString();
    EXPECT_EQ(outcome.Replies[0], QStringLiteral("OK"));
    EXPECT_TRUE(outcome.Replies[1].contains(QStringLiteral("no acoustic management"))) << outcome.Replies[1].toStdString();
    // The command goes with the controller type megaraid,0, not the sat+megaraid,0 of the reading.
    EXPECT_TRUE(m_smartctl.Calls().contains(QStringLiteral("-s aam,128 -d megaraid,0 /dev/bus/0")))
        << m_smartctl.Calls().join(QLatin1Char('|')).toStdString();
}

// What smartctl's own words mean when a disk cannot be read, as the collector meets them
// through a stand-in smartctl: one plain cause in Description and Errors each, never the
// misleading exit status bit beside it.
struct TReadFailureCase {
    const char *Name;
    const char *Device;      // "/dev/NAME"
    QByteArray Json;         // what the stand-in prints; empty: nothing
    int ExitStatus;
    const char *Program;     // another smartctl than the stand-in; nullptr: the stand-in
    // Hangs writes NAME.hang, so the reading never ends and the runner's time-out stops it.
    bool Hangs;
    const char *Description; // in the disk's Description
    const char *Error;       // in the report's Errors
    // Texts that must appear nowhere in the report; case is ignored.
    std::vector<const char *> NotSaid;
};

QByteArray SmartctlMessage(const char *device, const char *message, const char *severity, int status)
{
    // argv carries "-n idle" to match Standby=idle in the test's config. message and severity are
    // put between quotes as they are, so they must hold no quote or backslash.
    return QByteArray(R"j({"json_format_version": [1, 0], "smartctl": {"version": [7, 3], "svn_revision": "5338",
        "platform_info": "x86_64-linux-6.1.0-18-amd64", "build_info": "(local build)",
        "argv": ["smartctl", "--xall", "--json", "-n", "idle", ")j") + device + R"j("],
        "messages": [{"string": ")j" + message + R"j(", "severity": ")j" + severity + R"j("}],
        "exit_status": )j" + QByteArray::number(status) + "}}";
}

class AgentCollectorReadFailure : public ::testing::TestWithParam<TReadFailureCase> {};

TEST_P(AgentCollectorReadFailure, NamesTheCauseOnce)
{
    const TReadFailureCase &c = GetParam();
    test::TSmartctlFolder smartctl;
    ASSERT_TRUE(smartctl.IsValid());
    qputenv("KVL_SMARTCTL_DIR", smartctl.Path().toUtf8());
    // For example, "/dev/sda" gives "sda". The files are NAME.json, NAME.exit and NAME.hang, with
    // no type part, because Devices names the disk without one.
    const QByteArray name = QByteArray(c.Device).mid(5);
    if (!c.Json.isEmpty())
        ASSERT_TRUE(smartctl.Write((name + ".json").constData(), c.Json));
    if (c.ExitStatus)
        ASSERT_TRUE(smartctl.Write((name + ".exit").constData(), QByteArray::number(c.ExitStatus)));
    if (c.Hangs)
        ASSERT_TRUE(smartctl.Write((name + ".hang").constData(), QByteArray()));
    TSmartctlRunner runner(c.Program ? QString::fromLatin1(c.Program) : QString::fromLatin1(test::kStandInSmartctl), 1500);
    TCollector collector(ParseAgentConfig("[Agent]\nStandby=idle\nDevices=" + QByteArray(c.Device) + "\n").Value(), &runner, QString());
    collector.CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !collector.LastReport().isEmpty(); }, kWaitMs));
    const QString report = QString::fromUtf8(collector.LastReport());
    // The description is the text after the first <Description> up to the next '<', and errors is
    // the whole Errors content. An empty expected text is contained in anything, so IdleB checks
    // no error text and UnknownJsonFormat no description.
    const QString description = report.section(QStringLiteral("<Description>"), 1, 1).section(QLatin1Char('<'), 0, 0);
    const QString errors = report.section(QStringLiteral("<Errors>"), 1, 1).section(QStringLiteral("</Errors>"), 0, 0);
    EXPECT_TRUE(description.contains(QLatin1String(c.Description))) << description.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String(c.Error))) << errors.toStdString();
    for (const char *wrong : c.NotSaid)
        EXPECT_FALSE(report.contains(QLatin1String(wrong), Qt::CaseInsensitive)) << wrong << '\n' << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, AgentCollectorReadFailure,
    ::testing::Values(
        TReadFailureCase{"SmartctlMissing", "/dev/sda", {}, 0, "/nonexistent/smartctl", false,
                         "smartctl could not be run: install smartmontools", "/nonexistent/smartctl",
                         {"did not parse", "crashed"}},
        TReadFailureCase{"SmartctlNotExecutable", "/dev/sda", {}, 0, KVL_TESTS_DIR "/agent/agent_test_support.h", false,
                         "smartctl could not be run", "could not be started", {"did not parse", "crashed"}},
        TReadFailureCase{"TimedOut", "/dev/sda", {}, 0, nullptr, true, "did not answer within its time-out",
                         "smartctl timed out", {"did not parse", "crashed", "no model or serial"}},
        TReadFailureCase{"PermissionDenied", "/dev/sdb",
                         SmartctlMessage("/dev/sdb", "Smartctl open device: /dev/sdb failed: Permission denied", "error", 2), 2,
                         nullptr, false, "permission denied", "/dev/sdb failed: Permission denied",
                         {"low-power mode", "no model or serial"}},
        TReadFailureCase{"VirtioDiskOfUnknownType", "/dev/vda",
                         SmartctlMessage("/dev/vda", "/dev/vda: Unable to detect device type", "error", 1), 1, nullptr, false,
                         "does not know this kind of device", "/dev/vda: Unable to detect device type",
                         {"command line did not parse", "no model or serial"}},
        TReadFailureCase{"IdleB", "/dev/sda", SmartctlMessage("/dev/sda", "Device is in IDLE_B mode, exit(2)", "information", 2),
                         2, nullptr, false, "in standby and was not woken", "", {"could not be opened", "no model"}},
        TReadFailureCase{"UnknownJsonFormat", "/dev/sda",
                         test::AtaDiskJson(false).replace("\"json_format_version\": [1, 0]", "\"json_format_version\": [2, 1]"), 0,
                         nullptr, false, "", "smartctl writes JSON format version 2.1, which this agent does not know", {}}),
    [](const ::testing::TestParamInfo<TReadFailureCase> &info) { return std::string(info.param.Name); });

// A smartctl that hangs with a helper of its own: the time-out ends both, not only the
// process the agent started.
TEST(AgentSmartctlRunner, TimeOutEndsTheWholeProcessGroup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("smartctl"));
    const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
    // The script starts sleep in the background, writes its pid and waits for it. The 500 time-out
    // ends the script, while the sleep is a separate process of the same group.
    ASSERT_TRUE(test::WriteStandInProgram(program, "#!/bin/sh\nsleep 3600 &\necho $! > \"" + pidFile.toUtf8() + "\"\nwait\n"));
    TSmartctlRunner runner(program, 500);
    const TSmartctlRun run = runner.RunAndWait({QStringLiteral("--xall"), QStringLiteral("/dev/sda")});
    EXPECT_TRUE(run.TimedOut);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pid = file.readAll().trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Gone, or a zombie waiting for whoever adopted it: either way no longer running.
    const auto running = [&] {
        // In /proc/PID/stat the state letter follows "(comm) ". lastIndexOf(')') is used because
        // the command name may itself hold ')', and +2 skips ") ". A missing file means the
        // process is gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, kWaitMs));
    // Kills the sleep if it is still there, so a failing test does not leave it running for an
    // hour.
    if (running())
        ::kill(pid_t(pid.toInt()), SIGKILL);
}
