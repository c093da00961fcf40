// One poll cycle over a large simulated fleet: 2,000 agents on loopback, a 60-second
// cycle; every host must be polled once, none more than one tick after its due moment.
// The server's CPU time per report (download, storing and loading, all threads) is set
// against the floor measured beside it, during the same cycle: the least CPU one report's
// system calls cost on this machine, with the agent sending one line per packet and the
// polls spaced as in the cycle. Measured at the same time, both meet the machine in the
// same state (its file system's costs vary from minute to minute). The ratio lies near its
// target and the machine's state moves it from minute to minute, so the regular cycle
// runs kCycles times, each with its own floor, and the median ratio is the figure; every
// cycle's is printed. pugixml's parse time of the same reports is printed beside them.
//
// Usage: bench_poll_cycle [agents]   (default 2000)
#include "bench/poll_cycle_run.h"
#include "bench/poll_floor.h"

#include <QTextStream>

#include <algorithm>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kFreq = 4; // 60 s
constexpr double kTargetRatio = 1.5;
constexpr double kFloorShare = 0.9;
constexpr int kCycles = 5;

} // namespace

int main(int argc, char **argv)
{
    const TFloorAgent floorAgent(FloorReport() + kFloorEndOfData, true);
    QCoreApplication app(argc, argv);
    const int agents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;

    QTemporaryDir floorFolder;
    if (!floorFolder.isValid())
        qFatal("no temporary folder");
    const int cycleMs = GetPollFrequencySeconds(kFreq) * 1000;
    const int spacingMs = std::max(1, cycleMs / std::max(1, agents));
    // As many polls as end within the cycle, each taking a little more than its spacing.
    const int floorPolls = std::max(1, int(cycleMs * kFloorShare / spacingMs));
    QList<double> floors; // one a cycle
    const TCycleFigures cycle = RunPollCycle(
        agents, kFreq,
        [&] {
            const double before = CpuSeconds(RUSAGE_THREAD);
            floors.append(MeasureFloor(floorAgent, floorPolls, spacingMs, floorFolder.path()));
            return CpuSeconds(RUSAGE_THREAD) - before;
        },
        kCycles);
    const double parse = ParseSeconds(cycle.StoredReports);

    QTextStream out(stdout);
    TTargets targets(out);
    targets.Equal("hosts_polled_in_cycle", cycle.HostsPolled, cycle.Agents);
    targets.AtMost("max_lateness_ms", double(cycle.MaxLatenessMs), TPollSchedule::TickInterval, 0);
    int failed = 0;
    QList<double> ratios;
    for (qsizetype i = 0; i < cycle.Cycles.size(); ++i) {
        const TCycleFigures::TCost &cost = cycle.Cycles[i];
        failed += cost.Reports - cost.Received;
        // A failed download is no report: the cost is shared among the received ones only.
        const double perReport = cost.Received > 0 ? cost.CpuSeconds / cost.Received : 0;
        const double floor = i < floors.size() ? floors[i] : 0;
        ratios.append(floor > 0 ? perReport / floor : 0);
        out << "cycle " << i + 1 << " cpu_per_report_ms " << QString::number(perReport * 1000, 'f', 3)
            << " floor_per_report_ms " << QString::number(floor * 1000, 'f', 3) << " ratio "
            << QString::number(ratios.last(), 'f', 2) << '\n';
    }
    targets.Equal("failed_downloads", failed, 0);
    std::sort(ratios.begin(), ratios.end());
    targets.AtMost("floor_ratio_median", ratios[ratios.size() / 2], kTargetRatio);
    out << "parse_per_report_ms " << QString::number(parse * 1000, 'f', 3) << '\n'
        << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n';
    return targets.Finish();
}
