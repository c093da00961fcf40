#pragma once
// One poll cycle over a simulated fleet on loopback. After the forced sweep (run at full
// speed rather than one host a tick), the regular cycle runs on the real 500 ms timer;
// every host must be polled once, none more than one tick after its due moment. The
// server's CPU time (download, storing and loading, all threads) is taken over the cycle
// only; the simulator's is not counted.
#include "bench/bench_support.h"
#include "core/model/containers.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "core/server/tcp_report_downloads.h"
#include "foundation/data_folder.h"
#include "tests/support/agent_sim_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <thread>

namespace kvl::bench {

constexpr int kSweepInFlight = 200;

// One poll of a poll-list entry: when it was asked for and when its outcome had been
// applied (stored and loaded), -1 before.
struct TTimedPoll {
    int Index = -1;
    qint64 StartedMs = 0;
    qint64 AppliedMs = -1;
    bool FirstSweep = false; // a poll of the forced sweep after the program's own start
    bool Success = false;
};

// Notes when each poll-list entry was asked for and counts the outcomes applied.
class TTimedDownloads : public IReportDownloads {
public:
    explicit TTimedDownloads(IReportDownloads &inner) : m_inner(inner) {}
    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        qsizetype poll = -1;
        if (Recording && request.Index >= 0) {
            StartedMs.append({request.Index, Clock.elapsed()});
            poll = Polls.size();
            Polls.append({request.Index, Clock.elapsed(), -1, request.Data == QLatin1String("P:1")});
        }
        m_inner.Start(request, [this, poll, done = std::move(done)](const TDownloadOutcome &outcome) {
            ++Finished;
            Succeeded += outcome.Success;
            done(outcome);
            if (poll >= 0) {
                Polls[poll].AppliedMs = Clock.elapsed();
                Polls[poll].Success = outcome.Success;
                if (Applied)
                    Applied(Polls[poll]);
            }
        });
    }
    QElapsedTimer Clock;
    bool Recording = false;
    // Called after each recorded poll's outcome was applied.
    std::function<void(const TTimedPoll &)> Applied;
    QList<QPair<int, qint64>> StartedMs;
    QList<TTimedPoll> Polls;
    int Finished = 0;
    int Succeeded = 0;

private:
    IReportDownloads &m_inner;
};

struct TCycleFigures {
    int Agents = 0;
    qint64 CycleMs = 0;
    int HostsPolled = 0;      // distinct hosts asked for in the cycle
    qint64 MaxLatenessMs = 0; // after each host's due moment
    int Reports = 0;          // downloads finished in the cycle
    int Received = 0;         // of them, successful
    double CpuSeconds = 0;    // the server's: the work run alongside is not counted
    QList<QByteArray> StoredReports; // the hosts' reports as stored after the cycle
    // Each regular cycle's own figures, the first one's as above.
    struct TCost {
        int Reports = 0;
        int Received = 0;
        double CpuSeconds = 0;
    };
    QList<TCost> Cycles;
};

// Runs the sweep and `cycles` regular cycles of `freq` over `agents` simulated agents; the
// hosts polled and their lateness are those of the first cycle. `alongside`, when given,
// runs on a thread of its own during each cycle, so that what it measures meets the
// machine as the cycle does; it returns the CPU seconds of its thread, which are not the
// server's.
// `withModel`, when given, sees the records before the sweep (a reader of them to start).
inline TCycleFigures RunPollCycle(int agents, int freq, const std::function<double()> &alongside = {},
                                  int cycles = 1, const std::function<void(TDataModel &)> &withModel = {})
{
    QTemporaryDir data;
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());

    test::TAgentSimProcess sim;
    if (!sim.Start(agents, {QStringLiteral("--vary")}))
        qFatal("the agent simulator did not start");

    TDataModel model;
    TServerSettings settings;
    settings.Freq = freq;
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
    if (withModel)
        withModel(model);

    // The forced sweep at full speed; the cycle begins when its last hosts are asked for
    // (the sweep takes several a tick when the fleet is larger than a cycle's ticks), and by
    // then every other download of the sweep has been applied.
    schedule.SetExternalTicks(true);
    schedule.Start1Click(TActor::Program);
    while (schedule.ForcedIndex() >= 0 && schedule.ForcedIndex() + schedule.SweepHostsPerTick() < agents) {
        schedule.Timer1Timer();
        RunUntil([&] { return schedule.RunningDownloads() < kSweepInFlight; }, 60000);
        QCoreApplication::processEvents();
    }
    RunUntil([&] { return schedule.RunningDownloads() == 0; }, 120000);
    const int sweepSucceeded = downloads.Succeeded;

    TCycleFigures figures;
    figures.Agents = agents;
    figures.CycleMs = qint64(GetPollFrequencySeconds(freq)) * 1000;
    int finishedBefore = downloads.Finished;
    int succeededBefore = sweepSucceeded;
    for (int cycle = 0; cycle < std::max(1, cycles); ++cycle) {
        const double cpuBefore = CpuSeconds();
        if (cycle == 0) {
            schedule.Timer1Timer(); // the sweep's last hosts; the cycle starts now
            downloads.Clock.start();
            downloads.Recording = true;
        }
        schedule.SetExternalTicks(false);
        double alongsideCpu = 0;
        std::thread beside;
        if (alongside)
            beside = std::thread([&] { alongsideCpu = alongside(); });
        RunUntil([&] { return downloads.StartedMs.size() >= qsizetype(agents) * (cycle + 1); },
                 int(figures.CycleMs + 10000));
        schedule.SetExternalTicks(true);
        RunUntil([&] { return schedule.RunningDownloads() == 0; }, 60000);
        if (beside.joinable())
            beside.join();
        TCycleFigures::TCost cost;
        cost.CpuSeconds = CpuSeconds() - cpuBefore - alongsideCpu;
        cost.Reports = downloads.Finished - finishedBefore;
        cost.Received = downloads.Succeeded - succeededBefore;
        figures.Cycles.append(cost);
        finishedBefore = downloads.Finished;
        succeededBefore = downloads.Succeeded;
    }
    figures.CpuSeconds = figures.Cycles.first().CpuSeconds;
    figures.Reports = figures.Cycles.first().Reports;
    figures.Received = figures.Cycles.first().Received;

    QSet<int> polled;
    const double spacing = double(figures.CycleMs) / agents;
    for (const auto &[index, startedMs] : downloads.StartedMs) {
        if (polled.contains(index))
            continue;
        polled.insert(index);
        figures.MaxLatenessMs = std::max(figures.MaxLatenessMs, startedMs - qint64(spacing * (index + 1)));
    }
    figures.HostsPolled = int(polled.size());

    for (PHostData host : model.HostList) {
        QFile file(host->ReportFile);
        if (file.open(QIODevice::ReadOnly))
            figures.StoredReports.append(file.readAll());
    }
    return figures;
}

} // namespace kvl::bench
