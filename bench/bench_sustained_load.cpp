// The server under sustained load: a simulated fleet on the 5-second cycle whose drives
// come and go, every event alerted by mail to a mail server that cannot be reached, so
// that alerts pile up in the mail queue. The start sweep and the regular cycle run on the
// schedule's own timer for the run's length; ten minutes is the figure that counts, a
// shorter run only a quick look.
//
// Resident memory is taken after the first regular cycle and then every minute. Memory
// is flat when the last figure lies within kAllowedGrowthMB of the first and the slope
// over the last minutes (least squares over the minute figures of the second half of the
// run) is at most kAllowedSlopeMBPerMinute. The allowance is what stays resident of the
// worker threads' malloc arenas once the download pool has used all its threads; it does
// not grow with the run's length, whereas anything kept per event (log lines, queued
// alerts) does, which the slope catches. Threads must stay within the download budget and
// the mail queue within its cap. Exit code 1 when a target is missed.
//
// The free memory malloc keeps in its arenas rises and falls by several MB from minute to
// minute, with whichever worker threads ran last and no trend; taken as it stands, it
// decides the last figure and the slope. So each figure is taken once that free memory
// has been given back (malloc_trim), which leaves what the server holds; the resident
// memory as it stood, and the free memory malloc kept before giving it back, are printed
// beside it.
//
// The event logs keep an index entry per line up to their line limits, which a fleet at
// the default limit reaches only after hours: growth toward a limit is no leak, but within
// ten minutes it would read as a slope. The run sets a small limit, which every log
// reaches in the first minutes, and shows each index against its limit ("at cap") beside
// the minute figures, so that the slope is left with what grows without a bound.
//
// Usage: bench_sustained_load [agents] [seconds]   (default 2000 agents, 600 seconds)
#include "bench/bench_support.h"
#include "core/alerts/event_log_lines.h"
#include "core/alerts/mail_queue.h"
#include "core/model/containers.h"
#include "core/server/server_core.h"
#include "foundation/data_folder.h"
#include "foundation/worker_pool.h"
#include "tests/support/agent_sim_process.h"
#include "tests/support/closed_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <malloc.h>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kFreq = 1; // 5 s
constexpr int kChurn = 3;
constexpr double kAllowedGrowthMB = 16;
constexpr double kAllowedSlopeMBPerMinute = 0.5;
constexpr int kSampleMs = 60000;
// Lines an event log keeps (EventCount): small enough to be reached early in the run.
constexpr int kEventCount = 10;

// A value of /proc/self/status ("VmRSS", "Threads"), in its own unit.
qint64 StatusValue(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

double ResidentMB()
{
    return StatusValue("VmRSS") / 1024.0;
}

// Resident memory once malloc has given back the free memory of its arenas.
double HeldMB()
{
    malloc_trim(0);
    return ResidentMB();
}

// Lines the hosts' event logs hold together and the most they may hold; the same of the
// global log.
struct TLogLines {
    qint64 Host = 0;
    qint64 HostCap = 0;
    int HostsAtCap = 0; // hosts whose log holds as many lines as it may
    int Hosts = 0;
    qint64 Global = 0;
    qint64 GlobalCap = 0;
};

TLogLines LogLines(TDataModel &model)
{
    QMutexLocker lock(&model.HostDataLock);
    TLogLines lines;
    for (PHostData host : model.HostList) {
        lines.Host += host->EventLog.size();
        lines.HostsAtCap += host->EventLog.size() >= HostLogLimit(kEventCount);
    }
    lines.Hosts = model.HostList.Count();
    lines.HostCap = qint64(model.HostList.Count()) * HostLogLimit(kEventCount);
    lines.Global = model.GlobalLog.size();
    lines.GlobalCap = GlobalLogLimit(model.HostList.Count(), kEventCount);
    return lines;
}

QString AgainstCap(qint64 lines, qint64 cap)
{
    return QStringLiteral("%1 of %2%3").arg(lines).arg(cap).arg(lines >= cap ? QStringLiteral(" (at cap)") : QString());
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    const int agents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 600;

    QTemporaryDir data;
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());
    test::TAgentSimProcess sim;
    if (!sim.Start(agents, {QStringLiteral("--vary"), QStringLiteral("--churn"), QString::number(kChurn)}))
        qFatal("the agent simulator did not start");
    const test::TClosedPort mailServer;

    QByteArray hosts;
    for (int port : sim.Ports)
        hosts += "\"127.0.0.1\"," + QByteArray::number(port) + ",\r\n";
    WriteText(data.filePath(QStringLiteral("hosts.cfg")), hosts);
    QByteArray settings = "[General]\r\nFreq=" + QByteArray::number(kFreq) + "\r\nAcceptConnections=0\r\n[Log]\r\n"
                          "EventCount=" + QByteArray::number(kEventCount) + "\r\n[Alert]\r\n";
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type)
        settings += TServerSettings::EventKeys[type].latin1() + QByteArray("=16\r\n");
    settings += "[AlertCfg]\r\nMailSenderMail=watch@example.test\r\nMailRcptMail=ops@example.test\r\n"
                "MailSMTPServer=127.0.0.1\r\nMailSMTPPort=" + QByteArray::number(mailServer.Port()) + "\r\n";
    WriteText(data.filePath(QStringLiteral("korvanel-server.ini")), settings);

    TServerCoreOptions options;
    options.ServiceMode = true;
    options.ProgramFolder = data.path() + QStringLiteral("/program/");
    TServerCore core(options);
    if (!core.Create().IsOk())
        qFatal("the server did not start");
    core.InitServer();

    // The start sweep and the regular cycle on the schedule's own timer, as a service starts:
    // the sweep takes as many hosts a tick as it needs to end within one cycle.
    TPollSchedule &schedule = core.Schedule();
    core.StartMonitoring(TActor::Program);
    RunUntil([&] { return schedule.ForcedIndex() < 0; }, 600000);

    const int cycleMs = GetPollFrequencySeconds(kFreq) * 1000;
    RunUntil([] { return false; }, cycleMs);
    QTextStream out(stdout);
    const double residentAfterFirstCycle = ResidentMB();
    const double afterFirstCycle = HeldMB();
    out << "agents " << agents << '\n' << "held_mb_after_first_cycle " << QString::number(afterFirstCycle, 'f', 1)
        << " resident_mb " << QString::number(residentAfterFirstCycle, 'f', 1) << " heap_in_use_mb "
        << QString::number(mallinfo2().uordblks / 1048576.0, 'f', 1) << " threads " << StatusValue("Threads")
        << Qt::endl;
    double highest = residentAfterFirstCycle;
    qint64 mostThreads = StatusValue("Threads");
    int mostDescriptors = OpenDescriptors();
    QList<double> minutes; // memory held at the end of each minute
    QElapsedTimer run;
    run.start();
    const qint64 runMs = qint64(seconds) * 1000;
    while (run.elapsed() < runMs) {
        const qint64 nextSample = (minutes.size() + 1) * qint64(kSampleMs);
        RunUntil([] { return false; }, int(std::min<qint64>({cycleMs, nextSample - run.elapsed(), runMs - run.elapsed()})));
        const double resident = ResidentMB();
        highest = std::max(highest, resident);
        mostThreads = std::max(mostThreads, StatusValue("Threads"));
        mostDescriptors = std::max(mostDescriptors, OpenDescriptors());
        if (run.elapsed() >= nextSample) {
            // What malloc holds for live objects and what it keeps free in its arenas.
            const struct mallinfo2 heap = mallinfo2();
            minutes.append(HeldMB());
            out << "minute " << minutes.size() << " held_mb " << QString::number(minutes.last(), 'f', 1)
                << " resident_mb " << QString::number(resident, 'f', 1) << " heap_in_use_mb "
                << QString::number(heap.uordblks / 1048576.0, 'f', 1) << " heap_free_mb "
                << QString::number(heap.fordblks / 1048576.0, 'f', 1) << " threads "
                << StatusValue("Threads") << " mail_queue_lines "
                << AgainstCap(core.Mail().MailQueue().size(), TMailQueue::MaxQueuedLines) << Qt::endl;
            const TLogLines logs = LogLines(core.Model());
            out << "  host_log_lines " << AgainstCap(logs.Host, logs.HostCap) << " host_logs_at_cap "
                << logs.HostsAtCap << " of " << logs.Hosts << " global_log_lines "
                << AgainstCap(logs.Global, logs.GlobalCap) << Qt::endl;
        }
    }
    highest = std::max(highest, ResidentMB());
    const double last = HeldMB();
    const TLogLines logs = LogLines(core.Model());
    const int polls = sim.Control({{"cmd", "stats"}}).value(QStringLiteral("polls")).toInt();
    const qsizetype queued = core.Mail().MailQueue().size();
    core.Shutdown();

    // Least squares over the second half of the minute figures (at least two).
    double slope = 0;
    const qsizetype from = std::min<qsizetype>(minutes.size() / 2, std::max<qsizetype>(minutes.size() - 2, 0));
    if (minutes.size() - from >= 2) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = double(minutes.size() - from);
        for (qsizetype i = from; i < minutes.size(); ++i) {
            sx += double(i);
            sy += minutes[i];
            sxx += double(i) * double(i);
            sxy += double(i) * minutes[i];
        }
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
    const double growth = last - afterFirstCycle;
    TTargets targets(out);
    out << "seconds " << run.elapsed() / 1000 << '\n'
        << "polls " << polls << '\n'
        << "held_mb_after_first_cycle " << QString::number(afterFirstCycle, 'f', 1) << '\n'
        << "resident_mb_highest " << QString::number(highest, 'f', 1) << '\n'
        << "held_mb_last " << QString::number(last, 'f', 1) << '\n';
    targets.AtMost("growth_mb", growth, kAllowedGrowthMB, 1);
    out << "slope over minutes " << from + 1 << " to " << minutes.size() << '\n';
    targets.AtMost("slope_mb_per_minute", slope, kAllowedSlopeMBPerMinute);
    out << "thread_budget " << PeerBudget().Threads << '\n';
    targets.AtMost("threads_most", double(mostThreads), PeerBudget().Threads + 32, 0);
    out << "descriptors_most " << mostDescriptors << '\n'
        << "host_log_lines " << AgainstCap(logs.Host, logs.HostCap) << " host_logs_at_cap " << logs.HostsAtCap << " of "
        << logs.Hosts << '\n'
        << "global_log_lines " << AgainstCap(logs.Global, logs.GlobalCap) << '\n';
    targets.AtMost("mail_queue_lines", double(queued), TMailQueue::MaxQueuedLines, 0);
    return targets.Finish();
}
