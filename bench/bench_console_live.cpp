// The main window as it runs: the real window (offscreen) over a fleet of hosts with four
// drives each, a display filter and a sort column set, monitoring on, and reports
// arriving through the real completion road at the rate of a 10,000-host fleet on the
// 120-second cycle (about 83 a second). The downloads are stood in for: a worker thread
// writes each host's next report and hands it to the completion in the main thread, as a
// download thread does.
//
// Measured on the main thread: its busy share (its processor time over the run's time)
// and its longest stall (how late a 10 ms timer fires at worst), at both fleet sizes; and
// its cost per report at the large fleet against the same run, at the same rate, at a
// tenth of it.
//
// Intake: the same window over a poll list of new hosts with no record and no stored
// report, as after a fleet was added at once. Monitoring starts, the start sweep asks
// every host for its first report within the first cycle, and the main thread's longest
// stall is measured from the start until every host's first report is in; it must stay
// within the same bound as in the live run.
//
// Exits non-zero when a target is missed.
//
// Usage: bench_console_live [--mode live|intake|all] [--seconds S] [--hosts N]
//        (defaults all, 60 and 10000)
#include "bench_fleet.h"
#include "bench_support.h"
#include "console/drive_list_view.h"
#include "console/main_form.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/poll_list.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "foundation/data_folder.h"
#include "tests/support/report_builder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cmath>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr double kReportsPerSecond = 10000.0 / 120.0;
constexpr int kProbeMs = 10;
constexpr double kBusyTarget = 0.25;
constexpr double kStallTargetMs = 100;
constexpr double kGrowthTarget = 3.0;
constexpr int kSortColumnTemperature = 5;
constexpr int kTemperatureSpread = 10; // 30 to 39 C
constexpr int kFilterWithStatus = 6; // set, and passes every drive of known health: the list stays full

// What a host's drives are known by, so that its reports name the same drives.
struct TFleetDrive {
    QString Model;
    QString Firmware;
    QString Serial;
};

// Stands in for the report downloads: the report is written and read back on a worker
// thread, and the completion runs in the main thread, as after a real download.
class TReportFeed : public IReportDownloads {
public:
    explicit TReportFeed(QObject *mainThread) : m_main(mainThread) { m_pool.setMaxThreadCount(4); }
    ~TReportFeed() override { m_pool.waitForDone(); }

    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        ++Started;
        const int host = HostNumber(request.Host);
        QList<TFleetDrive> drives = host >= 0 && host < Drives.size() ? Drives[host] : QList<TFleetDrive>();
        const int round = m_round++;
        QPointer<QObject> main(m_main);
        m_pool.start([this, request, drives, round, host, done = std::move(done), main]() mutable {
            test::TReportSpec spec;
            spec.ComputerName = request.Host.section(QLatin1Char('.'), 0, 0).toUpper();
            for (int d = 0; d < drives.size(); ++d) {
                test::TDiskSpec disk;
                disk.Model = drives[d].Model;
                disk.Firmware = drives[d].Firmware;
                disk.Serial = drives[d].Serial;
                // As in a kept fleet: one drive in 25 below full health, temperatures
                // under the warning threshold (40 C by default) that move from report to
                // report, so that the sorted column re-orders. Hotter drives would each
                // log a warning on their first warm report of the day, a flood of new log
                // lines only while the bench is young, not the steady state it measures.
                const bool worn = (host * 4 + d) % 25 == 0;
                disk.Health = QStringLiteral("%1 %").arg(worn ? 85 + round % 10 : 100);
                disk.Temperature = QStringLiteral("%1 C").arg(30 + (host + d * 5 + round) % kTemperatureSpread);
                spec.Disks.append(disk);
            }
            const QByteArray raw = test::BuildReport(spec);
            TDownloadOutcome outcome;
            outcome.Request = request;
            outcome.ConnectTime = 1;
            outcome.CompleteTime = 2;
            QFile file(request.TargetFile);
            outcome.Success = file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size();
            file.close();
            if (outcome.Success)
                outcome.Report = StoredReportOf(raw, QFileInfo(request.TargetFile).lastModified().toMSecsSinceEpoch());
            if (main)
                QMetaObject::invokeMethod(main, [this, done = std::move(done), outcome] {
                    done(outcome);
                    ++Completed;
                }, Qt::QueuedConnection);
        });
    }

    QList<QList<TFleetDrive>> Drives; // by host number
    int Started = 0; // downloads asked for, by the schedule's own polls and the bench's alike
    int Completed = 0;

private:
    static int HostNumber(const QString &host)
    {
        bool ok = false;
        const int number = host.section(QLatin1Char('.'), 0, 0).mid(3).toInt(&ok);
        return ok ? number : -1;
    }

    QObject *m_main;
    QThreadPool m_pool;
    std::atomic<int> m_round{0};
};

struct TRunFigures {
    int Hosts = 0;
    int Drives = 0;
    int Rows = 0;
    int Reports = 0;
    int BenchPolls = 0; // of the reports asked for, those the schedule did not poll itself
    double Seconds = 0;
    double MainCpuSeconds = 0;
    double MaxStallMs = 0;
    double Busy() const { return Seconds > 0 ? MainCpuSeconds / Seconds : 0; }
    double ReportsPerSecond() const { return Seconds > 0 ? Reports / Seconds : 0; }
    // Reports arrived at the fleet's rate: neither fell behind nor ran ahead of it.
    // How far the reports' rate lay from the fleet's, as a share of it.
    double RateOffBy() const { return std::abs(ReportsPerSecond() / kReportsPerSecond - 1); }
    double PerReportMs() const { return Reports > 0 ? MainCpuSeconds * 1000 / Reports : 0; }
};

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A probe that notes how late a 10 ms timer fires at worst: the main thread's longest
// stall.
class TStallProbe {
public:
    TStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double late = (now - m_last) / 1e6 - kProbeMs;
            if (m_last > 0 && late > m_max) {
                m_max = late;
                m_maxAtMs = now / 1000000;
            }
            m_last = now;
        });
    }
    void Start()
    {
        m_clock.start();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double MaxStallMs() const { return m_max; }
    // When the longest stall ended, from the start.
    qint64 MaxStallAtMs() const { return m_maxAtMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_max = 0;
    qint64 m_maxAtMs = 0;
};

QString FleetHostName(int h)
{
    return QStringLiteral("ws-%1.corp.example").arg(h, 5, 10, QLatin1Char('0'));
}

// The data folder of a run: the window state with its sort column and display filter, the
// 120-second cycle and the poll list of the fleet.
void WriteFleetSettings(const QTemporaryDir &data, int hosts)
{
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());
    WriteFile(data.filePath(QStringLiteral("korvanel-server.ini")),
              QStringLiteral("[General]\r\nFreq=5\r\n[GUI]\r\nSortCol=%1\r\nSortOrder=1\r\nFilter=%2\r\n")
                  .arg(kSortColumnTemperature)
                  .arg(kFilterWithStatus)
                  .toUtf8());
    QByteArray pollList;
    for (int h = 0; h < hosts; ++h)
        pollList += MakePollListLine(FleetHostName(h), QStringLiteral("61230")).toUtf8() + "\r\n";
    WriteFile(data.filePath(QStringLiteral("hosts.cfg")), pollList);
}

std::unique_ptr<TFormKVLS> OpenWindow(const QTemporaryDir &data, TReportFeed &feed)
{
    TServerCoreOptions options;
    options.ProgramFolder = data.filePath(QStringLiteral("program/"));
    options.Downloads = &feed;
    options.PushListenAddress = QStringLiteral("127.0.0.1");
    auto form = std::make_unique<TFormKVLS>(options);
    form->Core().ShutdownWaitStep = [] {};
    if (!form->FormCreate().IsOk())
        qFatal("the window did not start");
    return form;
}

void CloseWindow(std::unique_ptr<TFormKVLS> form)
{
    form->Core().StopMonitoring(TActor::User);
    RunUntil([&] { return form->Core().Schedule().RunningDownloads() == 0; }, 10000);
    form->Core().Shutdown();
    form.reset();
    QApplication::processEvents();
}

struct TIntakeFigures {
    int Hosts = 0;
    int HostsWithReport = 0;
    int Drives = 0;
    double Seconds = 0;
    double MainCpuSeconds = 0;
    double MaxStallMs = 0;
    qint64 MaxStallAtMs = 0;
    double Busy() const { return Seconds > 0 ? MainCpuSeconds / Seconds : 0; }
};

TIntakeFigures RunIntake(int hosts)
{
    QTemporaryDir data;
    WriteFleetSettings(data, hosts);
    QObject mainThread;
    TReportFeed feed(&mainThread);
    // The agents' drives, known to the feed only: the records start empty.
    feed.Drives.resize(hosts);
    for (int h = 0; h < hosts; ++h)
        for (int d = 0; d < kDrivesPerHost; ++d)
            feed.Drives[h].append({ModelName((h * kDrivesPerHost + d) % kModels), QStringLiteral("CC1"),
                                   QStringLiteral("SN%1-%2").arg(h).arg(d)});
    std::unique_ptr<TFormKVLS> form = OpenWindow(data, feed);
    form->InitServer();
    form->resize(1000, 700);
    form->show();
    form->RefreshFiltersAndSummary();
    QApplication::processEvents();

    TDataModel &model = form->Core().Model();
    TStallProbe probe;
    const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    form->Core().StartMonitoring(TActor::User);
    const int cycleMs = GetPollFrequencySeconds(5) * 1000;
    RunUntil([&] { return feed.Completed >= hosts; }, 3 * cycleMs);
    TIntakeFigures figures;
    figures.MainCpuSeconds = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
    figures.Seconds = clock.nsecsElapsed() / 1e9;
    probe.Stop();
    figures.Hosts = hosts;
    figures.MaxStallMs = probe.MaxStallMs();
    figures.MaxStallAtMs = probe.MaxStallAtMs();
    {
        QMutexLocker lock(&model.HostDataLock);
        figures.Drives = model.DriveList.Count();
        QSet<const THostData *> reported;
        for (int i = 0; i < model.DriveList.Count(); ++i)
            reported.insert(model.DriveList.At(i)->Host);
        figures.HostsWithReport = int(reported.size());
    }
    CloseWindow(std::move(form));
    return figures;
}

TRunFigures RunLive(int hosts, int seconds)
{
    QTemporaryDir data;
    WriteFleetSettings(data, hosts);
    QObject mainThread;
    TReportFeed feed(&mainThread);
    std::unique_ptr<TFormKVLS> form = OpenWindow(data, feed);

    // The fleet joins the records as a start-up load leaves them.
    TDataModel &model = form->Core().Model();
    {
        QMutexLocker lock(&model.HostDataLock);
        BuildFleet(model, hosts);
    }
    feed.Drives.resize(hosts);
    for (int i = 0; i < model.DriveList.Count(); ++i) {
        const TDriveRecord *drive = model.DriveList.At(i);
        const int host = drive->Host->HostName.mid(3, 5).toInt();
        feed.Drives[host].append({drive->Model, drive->Firmware, drive->Serial});
    }
    form->Core().DriveListDisplay().Refresh();
    form->InitServer();
    form->resize(1000, 700);
    form->show();
    form->RefreshFiltersAndSummary();
    form->Core().StartMonitoring(TActor::User);
    QApplication::processEvents();

    TPollSchedule &schedule = form->Core().Schedule();
    TRunFigures figures;
    figures.Hosts = model.HostList.Count();
    figures.Drives = model.DriveList.Count();

    // Reports are asked for at the fleet's rate, counted from the start of the measurement.
    // The schedule polls on its own as well (its first sweep, then its cycle: about the
    // rate itself at 10,000 hosts, a tenth of it at 1,000), so the bench asks only for what
    // it falls short of: the rate holds at either size, never the sum of both. The probe
    // notes how late it fires.
    QElapsedTimer clock;
    int next = 0;
    int startedAtStart = 0;
    int ownPolls = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(kProbeMs);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int due = int(clock.elapsed() * kReportsPerSecond / 1000);
        const int count = schedule.PollList().Count();
        // A host whose download still runs is passed over, as the schedule does.
        for (int tried = 0; feed.Started - startedAtStart < due && tried < count; ++tried) {
            const int before = feed.Started;
            schedule.PollSingleHost(next, 0);
            next = (next + 1) % count;
            ownPolls += feed.Started - before;
        }
    });
    TStallProbe probe;

    // Every host reports once before the run: the first report of a host in a run (and
    // in an hour) stores more than the later ones, and the run measures the later ones.
    {
        QTimer warm;
        int warmed = 0;
        QObject::connect(&warm, &QTimer::timeout, [&] {
            for (int i = 0; i < 20 && warmed < hosts; ++i)
                schedule.PollSingleHost(warmed++, 0);
        });
        warm.start(kProbeMs);
        RunUntil([&] { return warmed >= hosts && schedule.RunningDownloads() == 0; }, 600000);
        warm.stop();
        QApplication::processEvents();
    }
    const int completedBefore = feed.Completed;
    startedAtStart = feed.Started;
    const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
    clock.start();
    feeder.start();
    probe.Start();
    RunUntil([&] { return clock.elapsed() >= qint64(seconds) * 1000; }, seconds * 1000 + 1000);
    figures.MainCpuSeconds = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
    figures.Seconds = clock.nsecsElapsed() / 1e9;
    figures.Reports = feed.Completed - completedBefore;
    figures.BenchPolls = ownPolls;
    figures.MaxStallMs = probe.MaxStallMs();
    figures.Rows = form->DriveListView().model()->rowCount();
    feeder.stop();
    probe.Stop();
    CloseWindow(std::move(form));
    return figures;
}

void Print(QTextStream &out, TTargets &targets, const char *name, const TRunFigures &f)
{
    const auto figure = [name](const char *what) { return QByteArray(name) + '_' + what; };
    out << name << "_hosts " << f.Hosts << '\n'
        << name << "_drives " << f.Drives << '\n'
        << name << "_rows_shown " << f.Rows << '\n'
        << name << "_seconds " << QString::number(f.Seconds, 'f', 1) << '\n'
        << name << "_reports " << f.Reports << '\n';
    out << name << "_reports_per_second " << QString::number(f.ReportsPerSecond(), 'f', 1) << '\n';
    // The reports must arrive at the fleet's rate, within a tenth, for the figures to count.
    targets.AtMost(figure("rate_off_by").constData(), f.RateOffBy(), 0.1, 3);
    out << name << "_polls_by_bench " << f.BenchPolls << '\n';
    targets.AtMost(figure("main_busy_share").constData(), f.Busy(), kBusyTarget, 3);
    targets.AtMost(figure("main_longest_stall_ms").constData(), f.MaxStallMs, kStallTargetMs, 1);
    out << name << "_main_ms_per_report " << QString::number(f.PerReportMs(), 'f', 3) << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 60;
    int hosts = 10000;
    QString mode = QStringLiteral("all");
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds"))
            seconds = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--hosts"))
            hosts = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--mode"))
            mode = arguments[i + 1];
    }
    const bool live = mode == QLatin1String("live") || mode == QLatin1String("all");
    const bool intake = mode == QLatin1String("intake") || mode == QLatin1String("all");
    if (seconds < 1 || hosts < 100 || (!live && !intake))
        qFatal("usage: bench_console_live [--mode live|intake|all] [--seconds S>=1] [--hosts N>=100]");

    QTextStream out(stdout);
    TTargets targets(out);
    if (live) {
        const TRunFigures small = RunLive(hosts / 10, seconds);
        const TRunFigures large = RunLive(hosts, seconds);
        const double growth = large.PerReportMs() / std::max(small.PerReportMs(), 1e-9);
        // The window must stay responsive at either size, and the cost of a report may not
        // grow with the fleet beyond the bound.
        Print(out, targets, "small", small);
        Print(out, targets, "large", large);
        targets.AtMost("per_report_growth", growth, kGrowthTarget);
    }
    if (intake) {
        const TIntakeFigures f = RunIntake(hosts);
        out << "intake_hosts " << f.Hosts << '\n';
        targets.Equal("intake_hosts_with_report", f.HostsWithReport, f.Hosts);
        out << "intake_drives " << f.Drives << '\n'
            << "intake_seconds " << QString::number(f.Seconds, 'f', 1) << '\n'
            << "intake_main_busy_share " << QString::number(f.Busy(), 'f', 3) << '\n';
        targets.AtMost("intake_main_longest_stall_ms", f.MaxStallMs, kStallTargetMs, 1);
        out << "intake_main_longest_stall_at_s " << QString::number(f.MaxStallAtMs / 1000.0, 'f', 1) << '\n';
    }
    out << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n';
    return targets.Finish();
}
