// A new fleet's first cycle: the server as the service runs it (service mode, monitoring
// started by the program at start-up) over simulated agents on loopback whose hosts have
// no stored report yet.
//
// Intake: 1,000 and then 10,000 agents on the 120-second cycle (Freq 5). Every host must
// be polled and its report stored and loaded within the first cycle after the start (the
// forced sweep included), and in the regular cycle after the sweep none more than one
// tick late. The server's CPU per first report (all threads, from the start until the
// last first report is applied) must stay within 3 times its CPU per repeat report (the
// regular cycle after it), and the CPU per first report at the larger fleet within 2
// times that at the smaller one. The peak memory is printed.
//
// Churn: 2,000 agents on the 5-second cycle (Freq 1), one report in a hundred adding or
// removing a drive, for five minutes after the forced sweep: at least 99 % of the polls
// due must start no more than one tick late.
//
// When a poll is due and how late it started. The moments come from the server's own
// schedule: the regular cycle begins at the tick that ends the sweep (the schedule tells
// that moment), host k of N is due F / N x (k + 1) after each cycle's start, and the next
// cycle begins F after it. A host polls at a tick of the 500 ms timer, so a host that falls
// due between two ticks starts at the next one: that tick is its on-time tick, and "one
// tick late" is the tick after it. Ticks are counted on the timer's own 500 ms grid from
// the moment it was switched on, not from when a late tick came, so a stalled main thread
// shows as lateness: a poll counts in the tick of the grid in which it started. Also
// printed: how many polls started in their on-time tick, and the largest lateness in
// milliseconds after the due moment itself.
//
// The simulator's CPU is not counted (it is a process of its own). The program exits
// non-zero when a target is missed.
//
// Usage: bench_fleet_intake [--mode intake|churn|all] [--agents 1000,10000] [--freq 5]
//                           [--churn-agents 2000] [--churn-freq 1] [--churn-seconds 300]
// Shorter runs while developing, e.g. --agents 200,2000 --freq 3 --churn-seconds 60.
#include "bench/poll_cycle_run.h"
#include "core/server/server_core.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <map>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr double kFirstToRepeatRatio = 3.0;
constexpr double kLargeToSmallRatio = 2.0;
constexpr double kOnTimeShare = 0.99;
constexpr int kChurnEvery = 100; // one report in a hundred adds or removes a drive

QTextStream &Out()
{
    static QTextStream out(stdout);
    return out;
}

QString Ms(double seconds)
{
    return QString::number(seconds * 1000, 'f', 3);
}

// The system share of CpuSeconds: file system and socket calls.
double SystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// A data folder as an administrator leaves it after adding a fleet: the settings with the
// cycle and the start of monitoring at start-up, and the poll list; no host folder yet.
struct TFleetServer {
    QTemporaryDir Data;
    test::TAgentSimProcess Sim;
    TTCPReportDownloads Tcp;
    TTimedDownloads Downloads{Tcp};
    std::unique_ptr<TServerCore> Core;

    TFleetServer(int agents, int freq, const QStringList &simArguments)
    {
        if (!Data.isValid())
            qFatal("no temporary folder");
        SetDataFolder(Data.path());
        if (!Sim.Start(agents, simArguments))
            qFatal("the agent simulator did not start");
        TServerSettings settings;
        settings.Freq = freq;
        settings.AutoStart = true;
        settings.AcceptConnections = false;
        if (!settings.SaveToFile(SettingsFilePath()))
            qFatal("the settings could not be written");
        TPollList list;
        QStringList lines;
        for (int port : Sim.Ports)
            lines.append(MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(port)));
        list.SetNames(lines);
        if (!list.SaveToFile(PollListFilePath()))
            qFatal("the poll list could not be written");

        TServerCoreOptions options;
        options.ServiceMode = true;
        options.Downloads = &Downloads;
        options.ProgramFolder = Data.filePath(QStringLiteral("program/"));
        options.PushListenAddress = QStringLiteral("127.0.0.1");
        Core = std::make_unique<TServerCore>(options);
        if (!Core->Create().IsOk())
            qFatal("the server did not start up");
    }

    ~TFleetServer()
    {
        Core->StopMonitoring(TActor::Program);
        RunUntil([this] { return Core->Schedule().RunningDownloads() == 0; }, 60000);
        Core.reset();
    }

    // Monitoring starts as the service starts it; the clock of the polls starts with it.
    void Start()
    {
        Downloads.Clock.start();
        m_clockOffsetMs = Core->Clock().MonotonicMs() - Downloads.Clock.elapsed();
        Downloads.Recording = true;
        QObject::connect(&Core->Schedule(), &TPollSchedule::Ticked, [this] {
            TickMs.append(Downloads.Clock.elapsed());
            // The tick that ended the sweep began the regular cycle.
            const TPollSchedule &schedule = Core->Schedule();
            if (CycleStartMs < 0 && schedule.ForcedIndex() < 0) {
                CycleStartMs = schedule.CycleStartMs() - m_clockOffsetMs;
                GridStartMs = schedule.TimerStartMs() - m_clockOffsetMs;
            }
        });
        Core->InitServer();
        if (!Core->MonitoringRunning())
            qFatal("monitoring did not start");
    }

    // How much later than its interval the latest tick from `fromMs` on came: what the
    // machine's load adds to every poll's lateness.
    qint64 MaxTickDelayMs(qint64 fromMs) const
    {
        qint64 delay = 0;
        for (qsizetype i = 1; i < TickMs.size(); ++i)
            if (TickMs[i] >= fromMs)
                delay = std::max(delay, TickMs[i] - TickMs[i - 1] - TPollSchedule::TickInterval);
        return delay;
    }

    QList<qint64> TickMs;
    // On the clock of the polls: the start of the first regular cycle after the sweep and
    // the moment the poll timer was switched on.
    qint64 CycleStartMs = -1;
    qint64 GridStartMs = 0;

private:
    qint64 m_clockOffsetMs = 0; // the schedule's clock minus the polls'
};

// Ticks of the timer's grid from a poll's on-time tick (the first at or after its due
// moment) to the tick in which it started: 0 on time, 1 one tick late.
qint64 TicksLate(double dueMs, qint64 startedMs, qint64 gridMs)
{
    const qint64 dueTick = qint64(std::ceil((dueMs - double(gridMs)) / TPollSchedule::TickInterval));
    const qint64 startTick = qint64(std::floor(double(startedMs - gridMs) / TPollSchedule::TickInterval));
    return startTick - dueTick;
}

// Moment the forced sweep ended and the regular cycle began: the last poll of the sweep.
qint64 SweepEndMs(const QList<TTimedPoll> &polls)
{
    qint64 end = 0;
    for (const TTimedPoll &poll : polls)
        if (poll.FirstSweep)
            end = std::max(end, poll.StartedMs);
    return end;
}

struct TIntakeFigures {
    int Agents = 0;
    qint64 CycleMs = 0;
    int FirstStored = 0;        // hosts whose first report was applied
    qint64 LastFirstStoredMs = -1;
    qint64 SweepEndMs = 0;
    int RegularPolled = 0;      // hosts polled in the regular cycle after the sweep
    int RegularStored = 0;
    qint64 MaxTicksLate = 0;    // after each host's on-time tick
    int InDueTick = 0;          // hosts polled in their on-time tick
    qint64 MaxLatenessMs = 0;   // after each host's due moment
    qint64 MaxTickDelayMs = 0;  // in the regular cycle
    double CpuPerFirst = 0;
    double CpuPerRepeat = 0;
    double SystemPerFirst = 0; // of which in the system
    double SystemPerRepeat = 0;
    double PeakMemoryMB = 0;
};

TIntakeFigures RunIntake(int agents, int freq)
{
    TIntakeFigures figures;
    figures.Agents = agents;
    figures.CycleMs = qint64(GetPollFrequencySeconds(freq)) * 1000;
    TFleetServer server(agents, freq, {QStringLiteral("--vary")});
    const QList<TTimedPoll> &polls = server.Downloads.Polls;

    // Counted as the outcomes arrive: the checks of the waits run after every event and
    // would otherwise be counted as the server's CPU.
    QSet<int> regularApplied;
    server.Downloads.Applied = [&](const TTimedPoll &poll) {
        if (poll.FirstSweep)
            figures.FirstStored += poll.Success;
        else
            regularApplied.insert(poll.Index);
    };
    const double cpuStart = CpuSeconds();
    const double systemStart = SystemSeconds();
    server.Start();
    RunUntil([&] { return figures.FirstStored >= agents; }, int(3 * figures.CycleMs + 60000));
    const double cpuFirst = CpuSeconds();
    const double systemFirst = SystemSeconds();
    // The regular cycle: the first poll of each host after the sweep.
    RunUntil([&] { return regularApplied.size() >= agents; }, int(3 * figures.CycleMs + 60000));
    const double cpuRepeat = CpuSeconds();
    const double systemRepeat = SystemSeconds();
    server.Downloads.Applied = nullptr;

    for (const TTimedPoll &poll : polls)
        if (poll.FirstSweep && poll.Success)
            figures.LastFirstStoredMs = std::max(figures.LastFirstStoredMs, poll.AppliedMs);
    figures.SweepEndMs = SweepEndMs(polls);
    if (server.CycleStartMs < 0)
        qFatal("the regular cycle did not begin");
    const double spacing = double(figures.CycleMs) / agents;
    QSet<int> seen;
    int stored = 0;
    for (const TTimedPoll &poll : polls) {
        if (poll.FirstSweep || seen.contains(poll.Index))
            continue;
        seen.insert(poll.Index);
        stored += poll.Success && poll.AppliedMs >= 0;
        const double due = double(server.CycleStartMs) + spacing * (poll.Index + 1);
        const qint64 late = TicksLate(due, poll.StartedMs, server.GridStartMs);
        figures.MaxTicksLate = std::max(figures.MaxTicksLate, late);
        figures.InDueTick += late <= 0;
        figures.MaxLatenessMs = std::max(figures.MaxLatenessMs, qint64(std::ceil(double(poll.StartedMs) - due)));
    }
    figures.MaxTickDelayMs = server.MaxTickDelayMs(server.CycleStartMs);
    figures.RegularPolled = int(seen.size());
    figures.RegularStored = stored;
    figures.CpuPerFirst = (cpuFirst - cpuStart) / std::max(1, figures.FirstStored);
    figures.CpuPerRepeat = (cpuRepeat - cpuFirst) / std::max(1, figures.RegularStored);
    figures.SystemPerFirst = (systemFirst - systemStart) / std::max(1, figures.FirstStored);
    figures.SystemPerRepeat = (systemRepeat - systemFirst) / std::max(1, figures.RegularStored);
    figures.PeakMemoryMB = PeakMemoryMB();
    return figures;
}

struct TChurnFigures {
    int Agents = 0;
    qint64 Due = 0;
    qint64 OnTime = 0;    // started in the on-time tick or the one after it
    qint64 InDueTick = 0; // of them, in the on-time tick
    qint64 MaxLatenessMs = 0;
    qint64 Started = 0;
    int SamplesWithoutPoll = 0; // seconds of the run in which no poll started
    qint64 MaxTickDelayMs = 0;
    double CpuPerReport = 0;
    double Share() const { return Due > 0 ? double(OnTime) / double(Due) : 0; }
};

// The polls due after the sweep follow one another F / N apart, cycle after cycle; each
// counts when its host's poll started no more than one tick late.
TChurnFigures RunChurn(int agents, int freq, int seconds)
{
    TChurnFigures figures;
    figures.Agents = agents;
    TFleetServer server(agents, freq,
                        {QStringLiteral("--vary"), QStringLiteral("--churn"), QString::number(kChurnEvery),
                         QStringLiteral("--churn-spread")});
    const QList<TTimedPoll> &polls = server.Downloads.Polls;
    server.Start();
    RunUntil([&] { return server.CycleStartMs >= 0; }, 120000);
    if (server.CycleStartMs < 0)
        qFatal("the regular cycle did not begin");
    const qint64 sweepEnd = server.CycleStartMs;
    const int finishedBefore = server.Downloads.Succeeded;
    const double cpuBefore = CpuSeconds();
    const qint64 endMs = sweepEnd + qint64(seconds) * 1000;
    RunUntil([&] { return server.Downloads.Clock.elapsed() >= endMs; }, seconds * 1000 + 60000);
    figures.CpuPerReport = (CpuSeconds() - cpuBefore) / std::max(1, server.Downloads.Succeeded - finishedBefore);
    figures.MaxTickDelayMs = server.MaxTickDelayMs(sweepEnd);

    std::map<int, std::vector<qint64>> startsOf;
    std::vector<char> secondHasPoll(size_t(seconds) + 1, 0);
    for (const TTimedPoll &poll : polls) {
        if (poll.FirstSweep || poll.StartedMs > endMs)
            continue;
        startsOf[poll.Index].push_back(poll.StartedMs);
        ++figures.Started;
        const qint64 second = (poll.StartedMs - sweepEnd) / 1000;
        if (second >= 0 && second < qint64(secondHasPoll.size()))
            secondHasPoll[size_t(second)] = 1;
    }
    figures.SamplesWithoutPoll = int(std::count(secondHasPoll.begin(), secondHasPoll.end() - 1, 0));
    const qint64 cycleMs = qint64(GetPollFrequencySeconds(freq)) * 1000;
    const double spacing = double(cycleMs) / agents;
    for (qint64 j = 0;; ++j) {
        const double due = double(sweepEnd + (j / agents) * cycleMs) + spacing * double(j % agents + 1);
        // Polls due so near the end that their late tick falls after it are not counted.
        if (due + 2 * TPollSchedule::TickInterval > double(endMs))
            break;
        ++figures.Due;
        // The two clocks are read a millisecond apart at most.
        const std::vector<qint64> &starts = startsOf[int(j % agents)];
        const auto at = std::lower_bound(starts.begin(), starts.end(), qint64(std::floor(due)) - 1);
        if (at == starts.end())
            continue;
        const qint64 late = TicksLate(due, *at, server.GridStartMs);
        figures.OnTime += late <= 1;
        figures.InDueTick += late <= 0;
        if (late <= 1)
            figures.MaxLatenessMs = std::max(figures.MaxLatenessMs, qint64(std::ceil(double(*at) - due)));
    }
    return figures;
}

QList<int> Numbers(const QString &text)
{
    QList<int> numbers;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers.append(part.trimmed().toInt());
    return numbers;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"mode", "intake, churn or all", "mode", "all"},
                       {"agents", "fleet sizes of the intake, smallest first", "list", "1000,10000"},
                       {"freq", "Freq of the intake", "index", "5"},
                       {"churn-agents", "fleet of the churn run", "count", "2000"},
                       {"churn-freq", "Freq of the churn run", "index", "1"},
                       {"churn-seconds", "length of the churn run after the sweep", "seconds", "300"}});
    parser.process(app);
    const QString mode = parser.value("mode");
    TTargets targets(Out());

    if (mode == "intake" || mode == "all") {
        QList<TIntakeFigures> runs;
        for (int agents : Numbers(parser.value("agents"))) {
            const TIntakeFigures f = RunIntake(agents, parser.value("freq").toInt());
            runs.append(f);
            const double ratio = f.CpuPerRepeat > 0 ? f.CpuPerFirst / f.CpuPerRepeat : 0;
            const QByteArray prefix = "intake_" + QByteArray::number(agents) + '_';
            const auto figure = [&prefix](const char *what) { return prefix + what; };
            Out() << "intake agents " << agents << " cycle_seconds " << f.CycleMs / 1000 << '\n';
            // Every first report stored and loaded within the first cycle.
            targets.Equal(figure("first_reports_stored").constData(), f.FirstStored, agents);
            targets.AtMost(figure("last_first_report_at_ms").constData(), double(f.LastFirstStoredMs),
                           double(f.CycleMs), 0);
            Out() << prefix << "sweep_ended_at_ms " << f.SweepEndMs << '\n';
            // The regular cycle after the sweep: every host polled and stored, none more than
            // one tick late.
            targets.Equal(figure("regular_cycle_hosts_polled").constData(), f.RegularPolled, agents);
            targets.Equal(figure("regular_cycle_hosts_stored").constData(), f.RegularStored, agents);
            targets.AtMost(figure("max_ticks_late").constData(), double(f.MaxTicksLate), 1, 0);
            Out() << prefix << "in_on_time_tick " << f.InDueTick << " max_lateness_ms " << f.MaxLatenessMs
                  << " max_tick_delay_ms " << f.MaxTickDelayMs << '\n'
                  << prefix << "cpu_per_first_report_ms " << Ms(f.CpuPerFirst) << " cpu_per_repeat_report_ms "
                  << Ms(f.CpuPerRepeat) << '\n';
            targets.AtMost(figure("first_to_repeat").constData(), ratio, kFirstToRepeatRatio);
            Out() << prefix << "of_which_system_ms first " << Ms(f.SystemPerFirst) << " repeat "
                  << Ms(f.SystemPerRepeat) << '\n'
                  << prefix << "peak_memory_mb " << QString::number(f.PeakMemoryMB, 'f', 1) << '\n';
            Out().flush();
        }
        if (runs.size() >= 2 && runs.first().CpuPerFirst > 0) {
            const double growth = runs.last().CpuPerFirst / runs.first().CpuPerFirst;
            const QByteArray name = "intake_cpu_per_first_report_" + QByteArray::number(runs.last().Agents) + "_to_"
                + QByteArray::number(runs.first().Agents);
            targets.AtMost(name.constData(), growth, kLargeToSmallRatio);
        }
    }

    if (mode == "churn" || mode == "all") {
        const int agents = parser.value("churn-agents").toInt();
        const int seconds = parser.value("churn-seconds").toInt();
        const TChurnFigures f = RunChurn(agents, parser.value("churn-freq").toInt(), seconds);
        Out() << "churn agents " << agents << " seconds " << seconds << '\n'
              << "churn_polls_due " << f.Due << " started_at_most_one_tick_late " << f.OnTime << '\n';
        targets.AtLeast("churn_on_time_share_percent", f.Share() * 100, kOnTimeShare * 100);
        Out() << "churn_in_on_time_tick " << f.InDueTick << " share "
              << QString::number(f.Due > 0 ? double(f.InDueTick) / double(f.Due) * 100 : 0, 'f', 2)
              << " % max_lateness_ms_of_those_counted " << f.MaxLatenessMs << '\n'
              << "churn_polls_started " << f.Started << " seconds_without_a_poll " << f.SamplesWithoutPoll
              << " cpu_per_report_ms " << Ms(f.CpuPerReport) << " max_tick_delay_ms " << f.MaxTickDelayMs << '\n';
    }
    Out() << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n';
    return targets.Finish();
}
