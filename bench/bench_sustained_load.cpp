// The server under sustained load: a simulated fleet on the 5-second cycle whose drives
// come and go, every event alerted by mail to a mail server that cannot be reached, so
// that alerts pile up in the mail queue. After the start sweep (run at full speed) the
// regular cycle runs on the real timer for the run's length. Resident memory, threads and
// open descriptors are sampled at every cycle; memory must stay flat after the first
// cycle, threads within the download budget.
//
// Usage: bench_sustained_load [agents] [seconds]   (default 2000 agents, 90 seconds)
#include "bench/bench_support.h"
#include "core/alerts/mail_queue.h"
#include "core/server/server_core.h"
#include "foundation/data_folder.h"
#include "foundation/worker_pool.h"
#include "tests/support/agent_sim_process.h"
#include "tests/support/closed_port.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr int kFreq = 1; // 5 s
constexpr int kChurn = 3;
constexpr int kSweepInFlight = 200;
// Growth allowed after the first cycle: what the allocator keeps of a cycle's peaks.
constexpr double kAllowedGrowthMB = 32;
constexpr double kAllowedGrowthShare = 0.15;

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
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 90;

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
    QByteArray settings = "[General]\r\nFreq=" + QByteArray::number(kFreq) + "\r\nAcceptConnections=0\r\n[Alert]\r\n";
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

    // The start sweep at full speed, then the regular cycle on its own timer.
    TPollSchedule &schedule = core.Schedule();
    schedule.SetExternalTicks(true);
    core.StartMonitoring(TActor::Program);
    while (schedule.ForcedIndex() >= 0) {
        schedule.Timer1Timer();
        RunUntil([&] { return schedule.RunningDownloads() < kSweepInFlight; }, 60000);
        QCoreApplication::processEvents();
    }
    schedule.SetExternalTicks(false);

    const int cycleMs = GetPollFrequencySeconds(kFreq) * 1000;
    RunUntil([] { return false; }, cycleMs);
    const double afterFirstCycle = ResidentMB();
    double highest = afterFirstCycle;
    qint64 mostThreads = StatusValue("Threads");
    int mostDescriptors = OpenDescriptors();
    const qint64 cycles = std::max<qint64>(1, qint64(seconds) * 1000 / cycleMs);
    for (qint64 cycle = 0; cycle < cycles; ++cycle) {
        RunUntil([] { return false; }, cycleMs);
        highest = std::max(highest, ResidentMB());
        mostThreads = std::max(mostThreads, StatusValue("Threads"));
        mostDescriptors = std::max(mostDescriptors, OpenDescriptors());
    }
    const double last = ResidentMB();
    const int polls = sim.Control({{"cmd", "stats"}}).value(QStringLiteral("polls")).toInt();
    const qsizetype queued = core.Mail().MailQueue().size();
    core.Shutdown();

    const double growth = last - afterFirstCycle;
    QTextStream out(stdout);
    out << "agents " << agents << '\n'
        << "seconds " << cycles * cycleMs / 1000 << '\n'
        << "polls " << polls << '\n'
        << "resident_mb_after_first_cycle " << QString::number(afterFirstCycle, 'f', 1) << '\n'
        << "resident_mb_highest " << QString::number(highest, 'f', 1) << '\n'
        << "resident_mb_last " << QString::number(last, 'f', 1) << '\n'
        << "growth_mb " << QString::number(growth, 'f', 1) << '\n'
        << "threads_most " << mostThreads << '\n'
        << "thread_budget " << PeerBudget().Threads << '\n'
        << "descriptors_most " << mostDescriptors << '\n'
        << "mail_queue_lines " << queued << '\n';
    const bool met = growth <= std::max(kAllowedGrowthMB, afterFirstCycle * kAllowedGrowthShare)
                     && mostThreads <= PeerBudget().Threads + 32 && queued <= TMailQueue::MaxQueuedLines;
    if (!met)
        out << "target missed\n";
    out.flush();
    return met ? 0 : 1;
}
