// Pushed reports against polled ones and against a bare HTTP server. 64 agents first
// deliver a 50 KB report by being polled, then push the same report over 64 connections
// to the push endpoint (stored and loaded like a polled one), then to a bare cpp-httplib
// server that answers "OK" and stores nothing. The clients run in a child process, so the
// CPU time measured here is the server's alone.
//
// Targets: the endpoint's throughput (pushes answered per second) at least half the bare
// server's, and the server's CPU time per pushed report (answered, stored and loaded) at
// most 1.2 times its CPU time per polled report. The rate of stored and loaded reports is
// shown beside them.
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
#include "tests/support/agent_sim_process.h"
#include "tests/support/http_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <httplib.h>

#include <atomic>
#include <thread>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kConnections = 64;
constexpr int kPollRounds = 5;
constexpr int kAgentsPerConnection = 4;
constexpr int kReportBytes = 50 * 1024;
constexpr double kThroughputTarget = 0.5;
constexpr double kCpuTarget = 1.2;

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
    const int perConnection = arguments.isEmpty() ? 20 : arguments.value(0).toInt();
    const int pushes = perConnection * kConnections;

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

    // Polled: every agent a few times, all at once.
    QString report;
    double pollCpu = 0;
    int polled = 0;
    {
        test::TAgentSimProcess sim;
        if (!sim.Start(kConnections, {QStringLiteral("--base"), base}))
            qFatal("the agent simulator did not start");
        QStringList lines;
        for (int port : sim.Ports)
            lines.append(MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(port)));
        schedule.PollList().SetNames(lines);
        const auto round = [&] {
            for (int i = 0; i < kConnections; ++i)
                schedule.PollSingleHost(i, 0);
            RunUntil([&] { return schedule.RunningDownloads() == 0; }, 120000);
        };
        round(); // the records exist from here on, as they would for a pushing fleet
        const int before = downloads.Succeeded;
        const double cpuBefore = CpuSeconds();
        for (int r = 0; r < kPollRounds; ++r)
            round();
        pollCpu = CpuSeconds() - cpuBefore;
        polled = downloads.Succeeded - before;
        report = model.HostList.At(0) ? model.HostList.At(0)->ReportFile : QString();
        schedule.PollList().SetNames({});
    }
    if (polled == 0 || report.isEmpty())
        qFatal("no report was polled");
    const qint64 reportBytes = QFileInfo(report).size();
    const QString pushedReport = data.path() + QStringLiteral("/pushed.xml");
    QFile::copy(report, pushedReport);

    // Pushed to the endpoint, stored and loaded; the same count of records as polled.
    TPushServer push(settings, schedule);
    push.SetListenAddress(QStringLiteral("127.0.0.1"), 0);
    push.StartHTTPServer();
    if (!push.IsActive())
        qFatal("the push endpoint did not start");
    // The pushing hosts' records exist before the measured run, as the polled ones did.
    const QString pushUrl = QStringLiteral("http://127.0.0.1:%1/agent-SENDDATA").arg(push.BoundPort());
    const int warmFailed =
        PushRun(pushUrl, kAgentsPerConnection, pushedReport, [&] { return schedule.RunningDownloads() == 0; }).Failed;
    const int storedBefore = downloads.Succeeded;
    int received = 0;
    QObject::connect(&push, &TPushServer::ReportReceived, [&] { ++received; });
    const double pushCpuBefore = CpuSeconds();
    const TRun pushed = PushRun(pushUrl, perConnection, pushedReport, [&] { return schedule.RunningDownloads() == 0; });
    const double pushCpu = CpuSeconds() - pushCpuBefore;
    const int stored = downloads.Succeeded - storedBefore;
    push.StopHTTPServer();

    // The bare server: same threads and limits, the body read and dropped.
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

    const int pushFailed = pushed.Failed;
    const int bareFailed = bareRun.Failed;
    // The endpoint's throughput is the rate it answers at; storing and loading follow in
    // the background and are shown beside it.
    const double pushRate = pushes / pushed.ReplySeconds;
    const double storedRate = stored / pushed.SettledSeconds;
    const double bareRate = pushes / bareRun.ReplySeconds;
    const double throughputRatio = pushRate / bareRate;
    const double pollPerReport = pollCpu / polled;
    const double pushPerReport = stored > 0 ? pushCpu / stored : 0;
    const double cpuRatio = pushPerReport / pollPerReport;

    QTextStream out(stdout);
    out << "report_bytes " << reportBytes << '\n'
        << "pushes " << pushes << '\n'
        << "pushes_handed_over " << received << '\n'
        << "pushed_reports_stored " << stored << '\n'
        << "endpoint_pushes_per_s " << QString::number(pushRate, 'f', 1) << '\n'
        << "endpoint_stored_and_loaded_per_s " << QString::number(storedRate, 'f', 1) << '\n'
        << "bare_server_pushes_per_s " << QString::number(bareRate, 'f', 1) << '\n'
        << "throughput_ratio " << QString::number(throughputRatio, 'f', 2) << '\n'
        << "cpu_per_polled_report_ms " << QString::number(pollPerReport * 1000, 'f', 3) << '\n'
        << "cpu_per_pushed_report_ms " << QString::number(pushPerReport * 1000, 'f', 3) << '\n'
        << "cpu_per_bare_request_ms " << QString::number(bareCpu / pushes * 1000, 'f', 3) << '\n'
        << "cpu_ratio " << QString::number(cpuRatio, 'f', 2) << '\n';
    if (pushFailed != 0 || bareFailed != 0 || warmFailed != 0)
        out << "failed_pushes " << pushFailed << ' ' << bareFailed << '\n';
    const bool met = warmFailed == 0 && pushFailed == 0 && bareFailed == 0 && stored > 0 && throughputRatio >= kThroughputTarget
        && cpuRatio <= kCpuTarget;
    if (!met)
        out << "target missed\n";
    return met ? 0 : 1;
}
