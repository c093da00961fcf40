// A fleet of 10,000 simulated agents on the 120-second cycle (about 83 polls a second,
// five times the rate such a fleet needs on the 600-second cycle): after the forced
// sweep, one whole regular cycle, in which every host must be polled once and none more
// than one tick after its due moment. The peak memory of the server is printed; its CPU
// time per report is printed for reference (the simulator's own is not counted).
//
// Usage: bench_poll_scale [agents]   (default 10000)
#include "bench/poll_cycle_run.h"

#include <QTextStream>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kFreq = 5; // 120 s

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int agents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    const TCycleFigures cycle = RunPollCycle(agents, kFreq);
    const double perReport = cycle.Received > 0 ? cycle.CpuSeconds / cycle.Received : 0;

    QTextStream out(stdout);
    TTargets targets(out);
    out << "agents " << agents << '\n'
        << "cycle_seconds " << cycle.CycleMs / 1000 << '\n';
    targets.Equal("hosts_polled_in_cycle", cycle.HostsPolled, cycle.Agents);
    targets.AtMost("max_lateness_ms", double(cycle.MaxLatenessMs), TPollSchedule::TickInterval, 0);
    targets.Equal("failed_downloads", cycle.Reports - cycle.Received, 0);
    out << "cpu_per_report_ms " << QString::number(perReport * 1000, 'f', 3) << '\n'
        << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n';
    return targets.Finish();
}
