// The agent's costs, each as a ratio measured in one run so that a busy machine weighs on
// both sides: the report of 24 disks against parsing their JSON alone with the agent's own
// reader, the parse the report starts from; a poll against a bare loopback echo of the
// same bytes while 50 connections arrive at once; and the agent's resident memory with 24
// disks. The disks' JSON is smartctl's whole --xall output, as large as real disks give it;
// the report's cost on the tests' small hand-made outputs is printed beside it.
#include "agent/agent_server.h"
#include "agent/collector.h"
#include "agent/json_view.h"
#include "agent/report_input.h"
#include "agent/smartctl_runner.h"
#include "agent/agent_program.h"
#include "agent/agent_test_support.h"
#include "bench_support.h"
#include "smartctl_full_output.h"
#include "support/free_port.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::agent;

namespace {

constexpr int kDisks = 24;
constexpr int kClients = 50;
constexpr int kRounds = 20;

QString DeviceName(int k)
{
    return k % 2 ? QStringLiteral("/dev/nvme%1").arg(k) : QStringLiteral("/dev/sd%1").arg(QChar(u'a' + k));
}

// 24 disks, half SATA and half NVMe, each with its own serial: smartctl's whole output, or
// the few fields of the tests' hand-made one.
QByteArray DiskJson(int k, bool whole)
{
    const QByteArray device = DeviceName(k).toUtf8();
    if (whole)
        return k % 2 ? bench::FullNvmeOutput(device, "S5GXNF0R" + QByteArray::number(k), 41)
                     : bench::FullAtaOutput(device, "ZFN0AB" + QByteArray::number(k), 30 + k);
    QByteArray json = k % 2 ? test::kNvmeDisk : test::AtaDiskJson(false, 30 + k);
    const QByteArray serial = k % 2 ? "S5GXNF0R123456" : "ZFN0AB12";
    return json.replace("\"" + serial + "\"", "\"" + serial + QByteArray::number(k) + "\"");
}

// A thread's news reaches the waiting event loop only with an event of its own.
void WakeMainThread()
{
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

struct TBuildCost {
    double ParseMs = 0, QtParseMs = 0, BuildMs = 0;
    double Ratio = 0;   // build / parse, the median of each turn's pair
    qsizetype JsonBytes = 0, ReportBytes = 0;
};

// 200 turns of the agent's own parse of every disk's JSON and the whole report built from
// it, side by side, in turns that take them in either order; a general document model's
// parse of the same bytes for scale. Each figure is the median of its turns; the ratio is
// the median of each turn's own, so that a slow spell of the machine weighs on both sides.
TBuildCost MeasureBuild(const TReportInput &input, bench::TTargets &targets)
{
    TAgentState state;
    QByteArray report = BuildReport(input, state, QDateTime::currentDateTimeUtc());
    std::vector<double> build, parse, qtParse, ratio;
    for (int turn = 0; turn < 200; ++turn) {
        QElapsedTimer timer;
        int objects = 0;
        const auto parseAll = [&] {
            timer.start();
            for (const TDiskInput &disk : input.Disks) {
                TJsonDocument doc;
                objects += doc.Parse(disk.Run.StdOut) && doc.Root().IsObject();
            }
            parse.push_back(timer.nsecsElapsed() / 1e6);
        };
        const auto buildAll = [&] {
            timer.start();
            // As the collector makes it: the report, then its text made ASCII for the wire.
            report = AsciiXml(BuildReport(input, state, QDateTime::currentDateTimeUtc()));
            build.push_back(timer.nsecsElapsed() / 1e6);
        };
        if (turn % 2) {
            buildAll();
            parseAll();
        } else {
            parseAll();
            buildAll();
        }
        ratio.push_back(build.back() / parse.back());
        targets.Holds("every disk's JSON parses", objects == kDisks);
        timer.start();
        int qtObjects = 0;
        for (const TDiskInput &disk : input.Disks)
            qtObjects += QJsonDocument::fromJson(disk.Run.StdOut).isObject();
        qtParse.push_back(timer.nsecsElapsed() / 1e6);
        targets.Holds("every disk's JSON parses with QJsonDocument", qtObjects == kDisks);
    }
    TBuildCost cost{Percentile(parse, 0.5), Percentile(qtParse, 0.5), Percentile(build, 0.5), Percentile(ratio, 0.5),
                    0, report.size()};
    for (const TDiskInput &disk : input.Disks)
        cost.JsonBytes += disk.Run.StdOut.size();
    // Every disk is in the report with its attribute or health-log rows.
    targets.Holds("the report holds every disk with its rows",
                  report.count("<Hard_Disk_Summary>") == kDisks && report.count("<Attribute ") >= 5 * kDisks);
    return cost;
}

// One exchange as a server's download makes it: connect, the command, everything to the end.
double TimedExchange(int port, qint64 *received)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    static const char command[] = "CMXML\r\n";
    [[maybe_unused]] const ssize_t sent = ::send(fd, command, sizeof command - 1, MSG_NOSIGNAL);
    char buffer[65536];
    qint64 total = 0;
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        total += got;
    ::close(fd);
    *received = total;
    return timer.nsecsElapsed() / 1e6;
}

// kRounds rounds of kClients connections started together; the time of each exchange.
std::vector<double> Burst(int port, qint64 expectedBytes, bool *allWhole)
{
    std::vector<double> times(size_t(kClients * kRounds));
    std::atomic_bool whole{true};
    std::atomic_bool finished{false};
    std::thread driver([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::thread> clients;
            for (int c = 0; c < kClients; ++c)
                clients.emplace_back([&, round, c] {
                    qint64 received = 0;
                    times[size_t(round * kClients + c)] = TimedExchange(port, &received);
                    if (received != expectedBytes)
                        whole = false;
                });
            for (std::thread &client : clients)
                client.join();
        }
        finished = true;
        WakeMainThread();
    });
    bench::RunUntil([&] { return finished.load(); }, 300000);
    driver.join();
    *allWhole = whole;
    return times;
}

// Sends the same bytes the agent sends, to every connection that asks, and nothing more.
class TEchoServer : public QObject {
public:
    explicit TEchoServer(QByteArray reply) : m_reply(std::move(reply))
    {
        m_server.setListenBacklogSize(256);
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    socket->readAll();
                    socket->write(m_reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int Port() const { return m_server.serverPort(); }

private:
    QByteArray m_reply;
    QTcpServer m_server;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    bench::TTargets targets(out);

    // --- the report against the JSON alone
    test::TSmartctlFolder folder;
    QByteArray scan = R"({"json_format_version": [1, 0], "smartctl": {"version": [7, 3], "exit_status": 0}, "devices": [)";
    TReportInput input;
    input.System = ReadSystemFacts();
    for (int k = 0; k < kDisks; ++k) {
        const QString name = DeviceName(k);
        const QString type = k % 2 ? QStringLiteral("nvme") : QStringLiteral("sat");
        TDiskInput disk{TScannedDevice{name, type, k % 2 ? QStringLiteral("NVMe") : QStringLiteral("ATA")}, TSmartctlRun()};
        disk.Run.Args = disk.Device.SmartctlArgs();
        disk.Run.StdOut = DiskJson(k, true);
        input.Disks.push_back(disk);
        folder.Write(QStringLiteral("%1_%2.json").arg(QFileInfo(name).fileName(), type).toLatin1().constData(), disk.Run.StdOut);
        scan += QStringLiteral("%1{\"name\": \"%2\", \"type\": \"%3\", \"protocol\": \"%4\"}")
                    .arg(k ? QStringLiteral(", ") : QString(), name, type, disk.Device.Protocol)
                    .toUtf8();
    }
    folder.Write("scan.json", scan + "]}");

    const TBuildCost whole = MeasureBuild(input, targets);
    TReportInput small = input;
    for (int k = 0; k < kDisks; ++k)
        small.Disks[size_t(k)].Run.StdOut = DiskJson(k, false);
    const TBuildCost hand = MeasureBuild(small, targets);
    out << "parse 24 disks' whole smartctl output (" << whole.JsonBytes << " bytes) " << whole.ParseMs
        << " ms (QJsonDocument " << whole.QtParseMs << " ms), build the report " << whole.BuildMs << " ms ("
        << whole.ReportBytes << " bytes)\n";
    out << "for reference, the tests' hand-made outputs (" << hand.JsonBytes << " bytes): parse " << hand.ParseMs
        << " ms, build " << hand.BuildMs << " ms, build / parse " << QString::number(hand.Ratio, 'f', 2)
        << '\n';
    targets.AtMost("report build / the agent's own JSON parse (median of 200 pairs)", whole.Ratio, 2.0);

    // --- a poll against a bare echo of the same bytes, 50 connections at once
    qputenv("KVL_SMARTCTL_DIR", folder.Path().toUtf8());
    // A networked agent has its allow-list, and a burst of 50 comes from one address here.
    TAgentConfig config = ParseAgentConfig("[Agent]\nListenAddress=127.0.0.1\nAllowedServers=127.0.0.1\nMaxConnections=200\n"
                                           "MaxConnectionsPerAddress=200\n")
                              .Value();
    config.Port = 0;
    TSmartctlRunner runner(QString::fromLatin1(test::kStandInSmartctl), 60000);
    TCollector collector(config, &runner, QString());
    collector.SysBlock = folder.FilePath(QStringLiteral("no-block-devices")); // only the recorded disks
    collector.CollectNow();
    bench::RunUntil([&] { return !collector.LastReport().isEmpty(); }, 60000);
    TAgentServerOptions options;
    options.MaxConnections = 200;
    TAgentServer server(config, options, &collector, &runner);
    QString error;
    targets.Holds("the agent listens", server.Listen(&error));
    // The reply's size as the agent sends it, taken from one poll.
    qint64 replyBytes = 0;
    {
        std::atomic_bool done{false};
        std::thread once([&] {
            TimedExchange(server.Port(), &replyBytes);
            done = true;
            WakeMainThread();
        });
        bench::RunUntil([&] { return done.load(); }, 60000);
        once.join();
    }
    TEchoServer echo(QByteArray(int(replyBytes), 'x'));
    std::vector<double> polls, echoes;
    bool pollsWhole = true, echoesWhole = true;
    // Turns of each, so that a slow spell of the machine falls on both.
    for (int turn = 0; turn < 3; ++turn) {
        bool whole = true;
        const std::vector<double> p = Burst(server.Port(), replyBytes, &whole);
        pollsWhole = pollsWhole && whole;
        polls.insert(polls.end(), p.begin(), p.end());
        const std::vector<double> e = Burst(echo.Port(), replyBytes, &whole);
        echoesWhole = echoesWhole && whole;
        echoes.insert(echoes.end(), e.begin(), e.end());
    }
    targets.Holds("every poll got the whole report", pollsWhole && replyBytes > 1000);
    targets.Holds("every echo got the whole reply", echoesWhole);
    out << "poll median " << Percentile(polls, 0.5) << " ms, p99 " << Percentile(polls, 0.99) << " ms; echo median "
        << Percentile(echoes, 0.5) << " ms, p99 " << Percentile(echoes, 0.99) << " ms (" << replyBytes << " bytes)\n";
    targets.AtMost("poll / echo at the median, 50 at once", Percentile(polls, 0.5) / Percentile(echoes, 0.5), 2.0);
    targets.AtMost("poll / echo at the 99th percentile, 50 at once", Percentile(polls, 0.99) / Percentile(echoes, 0.99), 2.0);

    // --- the agent program's resident memory with 24 disks collected
    QFile conf(folder.FilePath(QStringLiteral("agent.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write("[Agent]\nListenAddress=127.0.0.1\nPort=" + QByteArray::number(test::FreePort()) + "\nSmartctlPath=" + QByteArray(test::kStandInSmartctl)
               + "\nStateFolder=" + folder.FilePath(QStringLiteral("state")).toUtf8() + "\nLogFile=\nDevices="
               + [] {
                     QByteArray devices;
                     for (int k = 0; k < kDisks; ++k)
                         devices += DeviceName(k).toUtf8() + (k % 2 ? " -d nvme; " : " -d sat; ");
                     return devices;
                 }()
               + "\n");
    conf.close();
    QProcess agent;
    agent.start(test::AgentProgramPath(), {QStringLiteral("--config"), conf.fileName()});
    QByteArray agentOutput;
    int agentPort = 0;
    bench::RunUntil(
        [&] {
            agent.waitForReadyRead(100);
            agentOutput += agent.readAllStandardError();
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("port ([0-9]+)")).match(QString::fromUtf8(agentOutput));
            agentPort = m.hasMatch() ? m.captured(1).toInt() : 0;
            return agentPort > 0 || agent.state() == QProcess::NotRunning;
        },
        30000);
    // Polled until it answers with its 24 disks: the collection is over then.
    qint64 agentBytes = 0;
    for (int attempt = 0; attempt < 200 && agentBytes < replyBytes / 2; ++attempt) {
        TimedExchange(agentPort, &agentBytes);
        if (agentBytes < replyBytes / 2)
            QThread::msleep(50);
    }
    targets.Holds("the agent program answered with its disks", agentBytes >= replyBytes / 2);
    // Steady: what it holds between collections. Peak: the most it held at any time, the
    // collection of the 24 disks' whole outputs and their report included.
    qint64 rssKb = -1;
    qint64 peakKb = -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(agent.processId()));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            if (line.startsWith("VmHWM:"))
                peakKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            if (line.startsWith("Rss") || line.startsWith("VmHWM"))
                out << "agent " << line.simplified() << '\n';
        }
    }
    agent.terminate();
    agent.waitForFinished(10000);
    targets.AtMost("agent resident memory with 24 disks (MB)", rssKb / 1024.0, 12.0, 1);
    targets.AtMost("agent peak resident memory collecting 24 disks (MB)", peakKb / 1024.0, 14.0, 1);
    return targets.Finish();
}
