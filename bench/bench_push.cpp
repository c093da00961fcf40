// Pushed reports against polled ones and against a bare HTTP server, and the endpoint
// under load. 64 agents deliver a 50 KB report by being polled and push the same report
// over 64 connections to the push endpoint (stored and loaded like a polled one), in turn,
// six times, each pair giving a CPU ratio, the median of which is the figure; then
// they push to a bare cpp-httplib server that answers "OK" and stores nothing. Then 64
// agents push a report at the body cap all at once, and a push is timed while 200 slow
// peers hold connections open. The clients run in a child process, so the CPU time and
// memory measured here are the server's alone.
//
// Targets: the endpoint's throughput (pushes answered per second) at least half the bare
// server's; the server's CPU time per pushed report (answered, stored and loaded) at most
// 1.2 times its CPU time per polled report (the median pair of blocks); the 64 pushes at
// the cap each answered ("OK", or 503 beyond the budget of body bytes) with the server's
// memory growing by at most 32 MB while every accepted report is in flight (each that
// large streams into its spool file; none is held in memory); the push among slow peers
// answered within 2 s. The rate of stored and loaded reports is shown beside them. Each
// figure is printed with its target.
//
// Usage: bench_push [pushes-per-connection]   (default 20)
#include "bench/bench_support.h"
#include "bench/poll_cycle_run.h"
#include "bench/poll_floor.h"
#include "core/model/containers.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/poll_schedule.h"
#include "core/server/push_server.h"
#include "core/server/settings.h"
#include "core/server/tcp_report_downloads.h"
#include "foundation/data_folder.h"
#include "foundation/worker_pool.h"
#include "tests/support/agent_sim_process.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_connect.h"
#include "tests/support/process_memory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kConnections = 64;
constexpr int kPollRounds = 5;
// Polled and pushed blocks in turn. Each block lasts well under a second, and the
// machine's load moves from second to second: the CPU ratio is that of the median pair of
// blocks, so that one slow block does not decide it.
constexpr int kCpuRepeats = 6;
constexpr int kAgentsPerConnection = 4;
constexpr int kReportBytes = 50 * 1024;
constexpr double kThroughputTarget = 0.5;
constexpr double kCpuTarget = 1.2;
constexpr int kSlowPeers = 200;
constexpr qint64 kCapPeakTargetBytes = 32LL * 1024 * 1024;
constexpr qint64 kSlowPushTargetMs = 2000;

// The fixture report grown to the size of a large fleet member's report by a section of
// its own, which the agents keep.
QString WriteBaseReport(const QString &folder)
{
    QByteArray report = FloorReport();
    QByteArray padding = "<Event_History>\r\n";
    for (int i = 0; report.size() + padding.size() < kReportBytes - 200; ++i)
        padding += "<Event Date=\"2026.01." + QByteArray::number(i % 28 + 10)
            + "\" Text=\"Volume scan finished without errors on the disk of this host\"/>\r\n";
    padding += "</Event_History>\r\n";
    report.replace("</Korvanel>", padding + "</Korvanel>");
    const QString path = folder + QStringLiteral("/base.xml");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(report) != report.size())
        qFatal("base report not written");
    return path;
}

// The client side, run as a child process: every connection pushes its count of reports
// one after another on one kept connection. Prints the replies that were not "OK".
int RunClients(const QStringList &arguments)
{
    const std::string url = arguments.value(0).toStdString();
    const int perConnection = arguments.value(1).toInt();
    QFile file(arguments.value(2));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const std::string report = test::THttpClient::Encode(file.readAll().toStdString());
    std::atomic<int> failed{0};
    std::vector<std::thread> connections;
    for (int c = 0; c < kConnections; ++c) {
        connections.emplace_back([&, c] {
            test::THttpClient client;
            for (int i = 0; i < perConnection; ++i) {
                // Each connection speaks for a few agents in turn, so that an agent's
                // next report comes long after its last, as with a real fleet.
                const std::string body = "client=bench-" + std::to_string(c) + "-" + std::to_string(i % kAgentsPerConnection)
                    + "&data=" + report;
                const test::THttpReply reply = client.Send({"POST", url, body});
                if (reply.Body != "OK" && failed++ == 0)
                    QTextStream(stderr) << "push failed: " << reply.Status << ' ' << reply.Error.c_str() << '\n';
            }
        });
    }
    for (std::thread &connection : connections)
        connection.join();
    QTextStream(stdout) << "failed " << failed.load() << '\n';
    return 0;
}

// One push over a plain socket, the body sent from a buffer that all pushers share; the
// reply's status, or 0 when the exchange failed.
int RawPush(int port, const std::string &target, const std::string &body)
{
    const int fd = test::ConnectLoopbackFrom(port, "127.0.0.1");
    if (fd < 0)
        return 0;
    const std::string head = "POST " + target + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
                                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n";
    bool sent = true;
    for (const std::string *part : {&head, &body}) {
        for (size_t at = 0; sent && at < part->size();) {
            const ssize_t n = ::send(fd, part->data() + at, part->size() - at, MSG_NOSIGNAL);
            sent = n > 0;
            at += sent ? size_t(n) : 0;
        }
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, size_t(n));
    ::close(fd);
    // A push refused early may see its sending cut; the reply still tells.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// The client side of the pushes at the cap: all at once, each for its own agent. Prints
// how many were answered "OK", 503, and otherwise.
int RunCapClients(const QStringList &arguments)
{
    const int port = arguments.value(0).toInt();
    const std::string body = "data=" + std::string(size_t(kMaxPushBodyBytes) - 5, 'r');
    std::atomic<int> ok{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};
    std::vector<std::thread> pushers;
    for (int c = 0; c < kConnections; ++c) {
        pushers.emplace_back([&, c] {
            const int status = RawPush(port, "/agent-SENDDATA?client=cap-" + std::to_string(c), body);
            (status == 200 ? ok : status == 503 ? busy : other)++;
        });
    }
    for (std::thread &pusher : pushers)
        pusher.join();
    QTextStream(stdout) << ok.load() << ' ' << busy.load() << ' ' << other.load() << '\n';
    return 0;
}

// The client side of the slow peers: they connect from other addresses, send part of a
// request and then nothing; once they all are held, one push is timed. Prints its time
// in ms, or -1 when it was not answered "OK".
int RunSlowClients(const QStringList &arguments)
{
    const int port = arguments.value(0).toInt();
    std::vector<int> slow;
    for (int i = 0; i < kSlowPeers; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        const int fd = test::ConnectLoopbackFrom(port, from.c_str());
        const std::string part = i % 2 ? "POST /-SENDDATA HTTP/1.1\r\nHost: x\r\n"
                                       : "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 900\r\n\r\nclient=x&da";
        if (fd >= 0 && ::send(fd, part.data(), part.size(), MSG_NOSIGNAL) == ssize_t(part.size()))
            slow.push_back(fd);
    }
    QElapsedTimer timer;
    timer.start();
    test::THttpClient client;
    test::THttpRequest request{"POST", "http://127.0.0.1:" + std::to_string(port) + "/agent-SENDDATA",
                               "client=among-slow&data=report"};
    request.TimeoutMs = 60000;
    const bool answered = client.Send(request).Body == "OK";
    const qint64 ms = timer.elapsed();
    QTextStream(stdout) << (answered ? ms : -1) << ' ' << slow.size() << '\n';
    for (const int fd : slow)
        ::close(fd);
    return 0;
}

// Read and write calls of this process (sockets and files alike) and the bytes they moved.
struct TFileIo {
    qint64 Reads = 0;
    qint64 Writes = 0;
    qint64 ReadBytes = 0;
    qint64 WrittenBytes = 0;

    TFileIo operator-(const TFileIo &o) const
    {
        return {Reads - o.Reads, Writes - o.Writes, ReadBytes - o.ReadBytes, WrittenBytes - o.WrittenBytes};
    }
    TFileIo &operator+=(const TFileIo &o)
    {
        Reads += o.Reads;
        Writes += o.Writes;
        ReadBytes += o.ReadBytes;
        WrittenBytes += o.WrittenBytes;
        return *this;
    }
};

TFileIo FileIo()
{
    QFile file(QStringLiteral("/proc/self/io"));
    TFileIo io;
    if (!file.open(QIODevice::ReadOnly))
        return io;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        const qint64 value = parts.value(1).trimmed().toLongLong();
        if (parts.value(0) == "syscr")
            io.Reads = value;
        else if (parts.value(0) == "syscw")
            io.Writes = value;
        else if (parts.value(0) == "rchar")
            io.ReadBytes = value;
        else if (parts.value(0) == "wchar")
            io.WrittenBytes = value;
    }
    return io;
}

QString PerReport(const TFileIo &io, int reports)
{
    const double n = std::max(1, reports);
    return QStringLiteral("%1 reads (%2 KB), %3 writes (%4 KB)")
        .arg(io.Reads / n, 0, 'f', 1)
        .arg(io.ReadBytes / n / 1024, 0, 'f', 1)
        .arg(io.Writes / n, 0, 'f', 1)
        .arg(io.WrittenBytes / n / 1024, 0, 'f', 1);
}

// Runs this program as a client child with the arguments and returns what it printed.
QString RunChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    bool ended = false;
    QObject::connect(&child, &QProcess::finished, [&] { ended = true; });
    RunUntil([&] { return ended; }, 600000);
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed();
}

// Downloads that never start: the pushed reports handed over stay waiting.
class THeldDownloads : public IReportDownloads {
public:
    void Start(const TDownloadRequest &request, TDownloadDone) override { Held.push_back(request); }
    std::vector<TDownloadRequest> Held;
};

struct TRun {
    double ReplySeconds = 0;   // until the last reply
    double SettledSeconds = 0; // until `settled` held as well
    int Failed = -1;
};

// Starts the clients; `settled` tells when the server's own work is done too.
TRun PushRun(const QString &url, int perConnection, const QString &reportFile, const std::function<bool()> &settled)
{
    TRun run;
    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    clients.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--clients"), url, QString::number(perConnection), reportFile});
    bool ended = false;
    QObject::connect(&clients, &QProcess::finished, [&] {
        ended = true;
        run.ReplySeconds = timer.nsecsElapsed() / 1e9;
    });
    RunUntil([&] { return ended && settled(); }, 600000);
    run.SettledSeconds = timer.nsecsElapsed() / 1e9;
    const QString out = QString::fromLatin1(clients.readAllStandardOutput());
    if (out.startsWith(QLatin1String("failed ")))
        run.Failed = out.mid(7).trimmed().toInt();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--clients"))
        return RunClients(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--cap-clients"))
        return RunCapClients(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--slow-clients"))
        return RunSlowClients(arguments.mid(1));
    const int perConnection = arguments.isEmpty() ? 20 : arguments.value(0).toInt();
    const int pushes = perConnection * kConnections;

    // As the program does at its start: the push endpoint draws its connections from the
    // descriptors the limit allows.
    RaiseOpenFileLimit();
    QTemporaryDir data;
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());
    const QString base = WriteBaseReport(data.path());

    TDataModel model;
    TServerSettings settings;
    settings.AgentCodePage = QStringLiteral("windows-1252");
    TNoEvents events;
    TReportLoader loader(model, settings, events);
    TTCPReportDownloads tcp;
    tcp.SetServerSettings(&settings);
    TTimedDownloads downloads(tcp);
    TPollSchedule schedule(model, settings, downloads);
    TReportCompletion completion(model, settings, loader, events, schedule);
    completion.SetDebugCopies(false);
    schedule.SetExternalTicks(true);

    // Polled and pushed in turn, several times, so that a change of the machine's load
    // during the run falls on both: polled, every agent a few times, all at once; pushed
    // to the endpoint, stored and loaded, the same records as polled.
    test::TAgentSimProcess sim;
    if (!sim.Start(kConnections, {QStringLiteral("--base"), base}))
        qFatal("the agent simulator did not start");
    QStringList lines;
    for (int port : sim.Ports)
        lines.append(MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(port)));
    schedule.PollList().SetNames(lines);
    const auto pollRound = [&] {
        for (int i = 0; i < kConnections; ++i)
            schedule.PollSingleHost(i, 0);
        RunUntil([&] { return schedule.RunningDownloads() == 0; }, 120000);
    };
    pollRound(); // the records exist from here on, as they would for a pushing fleet
    const QString report = model.HostList.At(0) ? model.HostList.At(0)->ReportFile : QString();
    if (downloads.Succeeded == 0 || report.isEmpty())
        qFatal("no report was polled");
    const qint64 reportBytes = QFileInfo(report).size();
    const QString pushedReport = data.path() + QStringLiteral("/pushed.xml");
    QFile::copy(report, pushedReport);

    TPushServer push(settings, schedule);
    push.SetListenAddress(QStringLiteral("127.0.0.1"), 0);
    push.StartHTTPServer();
    if (!push.IsActive())
        qFatal("the push endpoint did not start");
    // The pushing hosts' records exist before the measured runs, as the polled ones did.
    const QString pushUrl = QStringLiteral("http://127.0.0.1:%1/agent-SENDDATA").arg(push.BoundPort());
    const int warmFailed =
        PushRun(pushUrl, kAgentsPerConnection, pushedReport, [&] { return schedule.RunningDownloads() == 0; }).Failed;
    int received = 0;
    QObject::connect(&push, &TPushServer::ReportReceived, [&] { ++received; });

    double pollCpu = 0;
    int polled = 0;
    double pushCpu = 0;
    TFileIo pollIo;
    TFileIo pushIo;
    int stored = 0;
    int pushFailed = 0;
    TRun pushed;
    QList<double> pairRatios; // pushed ÷ polled CPU per report, one a pair of blocks
    for (int repeat = 0; repeat < kCpuRepeats; ++repeat) {
        int before = downloads.Succeeded;
        double cpuBefore = CpuSeconds();
        TFileIo ioBefore = FileIo();
        for (int r = 0; r < kPollRounds; ++r)
            pollRound();
        const double pairPollCpu = CpuSeconds() - cpuBefore;
        const int pairPolled = downloads.Succeeded - before;
        pollCpu += pairPollCpu;
        pollIo += FileIo() - ioBefore;
        polled += pairPolled;

        before = downloads.Succeeded;
        cpuBefore = CpuSeconds();
        ioBefore = FileIo();
        const TRun run = PushRun(pushUrl, perConnection, pushedReport, [&] { return schedule.RunningDownloads() == 0; });
        const double pairPushCpu = CpuSeconds() - cpuBefore;
        const int pairStored = downloads.Succeeded - before;
        pushCpu += pairPushCpu;
        pushIo += FileIo() - ioBefore;
        stored += pairStored;
        // A pair with nothing polled or stored has no ratio; it fails the run below.
        if (pairPolled > 0 && pairStored > 0 && pairPollCpu > 0)
            pairRatios.append((pairPushCpu / pairStored) / (pairPollCpu / pairPolled));
        pushed.ReplySeconds += run.ReplySeconds;
        pushed.SettledSeconds += run.SettledSeconds;
        pushFailed += run.Failed < 0 ? pushes : run.Failed;
    }
    pushed.Failed = pushFailed;
    const int handedOver = received;
    schedule.PollList().SetNames({});

    // At the cap, all at once, into a schedule whose downloads do not start, so that every
    // accepted report stays in flight: what the endpoint holds of them is what grows here.
    THeldDownloads held;
    TPollSchedule capSchedule(model, settings, held);
    capSchedule.SetExternalTicks(true);
    TPushServer capPush(settings, capSchedule);
    capPush.SetListenAddress(QStringLiteral("127.0.0.1"), 0);
    capPush.StartHTTPServer();
    int capHandedOver = 0;
    QObject::connect(&capPush, &TPushServer::ReportReceived, [&] { ++capHandedOver; });
    test::ResetPeakResident();
    const qint64 capBefore = test::ResidentBytes();
    const QStringList cap =
        RunChild({QStringLiteral("--cap-clients"), QString::number(capPush.BoundPort())}).split(' ');
    const int capOk = cap.value(0).toInt();
    const int capBusy = cap.value(1).toInt();
    const int capOther = cap.size() == 3 ? cap.value(2).toInt() : kConnections;
    RunUntil([&] { return capHandedOver >= capOk; }, 60000);
    const qint64 capPeak = test::PeakResidentBytes() - capBefore;
    qint64 capSpooled = 0;
    for (const TDownloadRequest &request : held.Held)
        capSpooled += request.PushedFile ? request.PushedFile->Size() : 0;
    capPush.StopHTTPServer();
    held.Held.clear();

    // Among slow peers.
    const QStringList slowRun = RunChild({QStringLiteral("--slow-clients"), QString::number(push.BoundPort())}).split(' ');
    const qint64 slowPushMs = slowRun.value(0).toLongLong();
    const int slowHeld = slowRun.value(1).toInt();
    RunUntil([&] { return schedule.RunningDownloads() == 0; }, 120000);
    push.StopHTTPServer();

    // The bare server: a thread for each connection, the endpoint's time limits, the body
    // read and dropped.
    httplib::Server bare;
    const TPushEndpointOptions limits;
    bare.new_task_queue = [] { return new httplib::ThreadPool(size_t(kConnections)); };
    bare.set_read_timeout(limits.RequestTimeoutMs / 1000, 0);
    bare.set_write_timeout(limits.WriteTimeoutMs / 1000, 0);
    bare.set_keep_alive_timeout(limits.KeepAliveMs / 1000);
    bare.set_keep_alive_max_count(size_t(limits.KeepAliveMaxRequests));
    bare.Post(".*", [](const httplib::Request &, httplib::Response &response, const httplib::ContentReader &reader) {
        reader([](const char *, size_t) { return true; });
        response.set_content("OK", "text/plain");
    });
    int bareSocket = -1;
    bare.set_socket_options([&](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        bareSocket = sock;
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    ::listen(bareSocket, SOMAXCONN); // the endpoint's backlog
    std::thread bareThread([&] { bare.listen_after_bind(); });
    while (!bare.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double bareCpuBefore = CpuSeconds();
    const TRun bareRun = PushRun(QStringLiteral("http://127.0.0.1:%1/agent-SENDDATA").arg(barePort), perConnection,
                                 pushedReport, [] { return true; });
    const double bareCpu = CpuSeconds() - bareCpuBefore;
    bare.stop();
    bareThread.join();

    const int bareFailed = bareRun.Failed;
    // The endpoint's throughput is the rate it answers at; storing and loading follow in
    // the background and are shown beside it.
    const double pushRate = kCpuRepeats * pushes / pushed.ReplySeconds;
    const double storedRate = stored / pushed.SettledSeconds;
    const double bareRate = pushes / bareRun.ReplySeconds;
    const double throughputRatio = pushRate / bareRate;
    const double pollPerReport = pollCpu / polled;
    const double pushPerReport = stored > 0 ? pushCpu / stored : 0;
    // The median pair: a block that met a slow moment of the machine moves it no more
    // than any other.
    std::sort(pairRatios.begin(), pairRatios.end());
    const qsizetype middle = pairRatios.size() / 2;
    const double cpuRatio = pairRatios.isEmpty() ? 0
        : pairRatios.size() % 2 ? pairRatios[middle]
                                : (pairRatios[middle - 1] + pairRatios[middle]) / 2;
    QStringList pairTexts;
    for (const double ratio : pairRatios)
        pairTexts.append(QString::number(ratio, 'f', 2));

    QTextStream out(stdout);
    out << "report_bytes " << reportBytes << '\n'
        << "pushes " << kCpuRepeats * pushes << " in " << kCpuRepeats << " runs, polls " << polled << '\n'
        << "pushes_handed_over " << handedOver << '\n'
        << "pushed_reports_stored " << stored << '\n'
        << "endpoint_pushes_per_s " << QString::number(pushRate, 'f', 1) << '\n'
        << "endpoint_stored_and_loaded_per_s " << QString::number(storedRate, 'f', 1) << '\n'
        << "bare_server_pushes_per_s " << QString::number(bareRate, 'f', 1) << '\n'
        << "throughput_ratio " << QString::number(throughputRatio, 'f', 2) << " (target >= " << kThroughputTarget
        << ")\n"
        << "cpu_per_polled_report_ms " << QString::number(pollPerReport * 1000, 'f', 3) << '\n'
        << "cpu_per_pushed_report_ms " << QString::number(pushPerReport * 1000, 'f', 3) << '\n'
        << "cpu_per_bare_request_ms " << QString::number(bareCpu / pushes * 1000, 'f', 3) << '\n'
        << "cpu_ratio_of_each_pair " << pairTexts.join(QLatin1Char(' ')) << '\n'
        << "cpu_ratio " << QString::number(cpuRatio, 'f', 2) << " (target <= " << kCpuTarget << ", median pair)\n"
        << "reads_writes_per_polled_report " << PerReport(pollIo, polled) << '\n'
        << "reads_writes_per_pushed_report " << PerReport(pushIo, stored) << '\n';
    out << "cap_pushes " << kConnections << " of " << kMaxPushBodyBytes << " bytes: ok " << capOk << ", 503 "
        << capBusy << ", other " << capOther << " (target: other 0, ok > 0, each ok handed over: " << capHandedOver
        << ")\n"
        << "cap_reports_in_flight_mb " << QString::number(capSpooled / 1048576.0, 'f', 1) << '\n'
        << "cap_peak_memory_growth_mb " << QString::number(capPeak / 1048576.0, 'f', 1) << " (target <= "
        << kCapPeakTargetBytes / 1048576 << ")\n"
        << "push_among_" << slowHeld << "_slow_peers_ms " << slowPushMs << " (target <= " << kSlowPushTargetMs
        << ", " << kSlowPeers << " peers held)\n";
    if (pairRatios.size() != kCpuRepeats)
        out << "cpu_pairs_measured " << pairRatios.size() << " (target " << kCpuRepeats << ")\n";
    if (pushFailed != 0 || bareFailed != 0 || warmFailed != 0)
        out << "failed_pushes " << pushFailed << ' ' << bareFailed << ' ' << warmFailed << " (target 0)\n";
    const bool met = warmFailed == 0 && pushFailed == 0 && bareFailed == 0 && stored > 0 && throughputRatio >= kThroughputTarget
        && pairRatios.size() == kCpuRepeats && cpuRatio <= kCpuTarget && capOther == 0 && capOk > 0 && capHandedOver == capOk && capPeak <= kCapPeakTargetBytes
        && slowHeld == kSlowPeers && slowPushMs >= 0 && slowPushMs <= kSlowPushTargetMs;
    if (!met)
        out << "target missed\n";
    return met ? 0 : 1;
}
