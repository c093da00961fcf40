// One poll cycle over a large simulated fleet: 2,000 agents on loopback, a 60-second
// cycle. After the forced sweep (run at full speed rather than one host a tick), the
// regular cycle runs on the real 500 ms timer, and every host must be polled once, none
// more than one tick after its due moment. The server's CPU time per report (download,
// storing and loading, all threads) is set against pugixml alone parsing the same
// reports.
//
// Usage: bench_poll_cycle [agents]   (default 2000)
#include "bench/bench_support.h"
#include "core/model/containers.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "core/server/tcp_report_downloads.h"
#include "foundation/data_folder.h"
#include "tests/support/agent_sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <pugixml.hpp>
#include <sys/resource.h>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kFreq = 4;           // 60 s
constexpr double kTargetRatio = 2.0;
constexpr int kSweepInFlight = 200;

// Notes when each poll-list entry was asked for and counts the outcomes applied.
class TTimedDownloads : public IReportDownloads {
public:
    explicit TTimedDownloads(IReportDownloads &inner) : m_inner(inner) {}
    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        if (Recording && request.Index >= 0)
            StartedMs.append({request.Index, Clock.elapsed()});
        m_inner.Start(request, [this, done = std::move(done)](const TDownloadOutcome &outcome) {
            ++Finished;
            Succeeded += outcome.Success;
            done(outcome);
        });
    }
    QElapsedTimer Clock;
    bool Recording = false;
    QList<QPair<int, qint64>> StartedMs;
    int Finished = 0;
    int Succeeded = 0;

private:
    IReportDownloads &m_inner;
};

double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Mean seconds pugixml takes to parse one of the reports, read from memory.
double ParseSeconds(const QStringList &files)
{
    QList<QByteArray> reports;
    for (const QString &path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            reports.append(file.readAll());
    }
    if (reports.isEmpty())
        qFatal("no stored report to parse");
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &bytes : reports) {
        pugi::xml_document doc;
        if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
            qFatal("pugixml could not parse a stored report");
    }
    return timer.nsecsElapsed() / 1e9 / reports.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int agents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    QTemporaryDir data;
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());

    test::TAgentSimProcess sim;
    if (!sim.Start(agents, {QStringLiteral("--vary")}))
        qFatal("the agent simulator did not start");

    TDataModel model;
    TServerSettings settings;
    settings.Freq = kFreq;
    settings.AcceptConnections = false;
    TNoEvents events;
    TReportLoader loader(model, settings, events);
    TTCPReportDownloads tcp;
    TTimedDownloads downloads(tcp);
    TPollSchedule schedule(model, settings, downloads);
    TReportCompletion completion(model, settings, loader, events, schedule);
    completion.SetDebugCopies(false);
    QStringList lines;
    for (int port : sim.Ports)
        lines.append(MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(port)));
    schedule.PollList().SetNames(lines);

    // The forced sweep at full speed; the cycle begins when its last host is asked for,
    // and by then every other download of the sweep has been applied.
    schedule.SetExternalTicks(true);
    schedule.Start1Click(TActor::Program);
    while (schedule.ForcedIndex() >= 0 && schedule.ForcedIndex() < agents - 1) {
        schedule.Timer1Timer();
        RunUntil([&] { return schedule.RunningDownloads() < kSweepInFlight; }, 60000);
        QCoreApplication::processEvents();
    }
    RunUntil([&] { return schedule.RunningDownloads() == 0; }, 120000);
    const int sweepSucceeded = downloads.Succeeded;

    const int finishedBefore = downloads.Finished;
    const double cpuBefore = CpuSeconds();
    schedule.Timer1Timer(); // the sweep's last host; the cycle starts now
    downloads.Clock.start();
    downloads.Recording = true;
    schedule.SetExternalTicks(false);
    const qint64 cycleMs = qint64(GetPollFrequencySeconds(kFreq)) * 1000;
    RunUntil([&] { return downloads.StartedMs.size() >= agents; }, int(cycleMs + 10000));
    schedule.SetExternalTicks(true);
    RunUntil([&] { return schedule.RunningDownloads() == 0; }, 60000);
    const double cpu = CpuSeconds() - cpuBefore;
    const int reports = downloads.Finished - finishedBefore;
    // A failed download is no report: the cost is shared among the received ones only.
    const int received = downloads.Succeeded - sweepSucceeded;

    QSet<int> polled;
    qint64 lateness = 0;
    const double spacing = double(cycleMs) / agents;
    for (const auto &[index, startedMs] : downloads.StartedMs) {
        if (polled.contains(index))
            continue;
        polled.insert(index);
        lateness = std::max(lateness, startedMs - qint64(spacing * (index + 1)));
    }

    QStringList stored;
    for (PHostData host : model.HostList)
        stored.append(host->ReportFile);
    const double parse = ParseSeconds(stored);
    const double perReport = received > 0 ? cpu / received : 0;
    const double ratio = parse > 0 ? perReport / parse : 0;

    QTextStream out(stdout);
    out << "hosts_polled_in_cycle " << polled.size() << '\n'
        << "max_lateness_ms " << lateness << '\n'
        << "cpu_per_report_ms " << QString::number(perReport * 1000, 'f', 3) << '\n'
        << "parse_per_report_ms " << QString::number(parse * 1000, 'f', 3) << '\n'
        << "ratio " << QString::number(ratio, 'f', 2) << '\n'
        << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n';
    out.flush();

    if (received < reports)
        out << "failed_downloads " << reports - received << '\n';
    const bool met = polled.size() == agents && received == reports && lateness <= TPollSchedule::TickInterval
        && ratio <= kTargetRatio;
    if (!met)
        out << "target missed\n";
    return met ? 0 : 1;
}
