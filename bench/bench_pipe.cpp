// The service pipe at fleet scale. A console reads every drive row ("**PDID") of 6,000
// drives, one request each, against a bare echo of a message of the same size (21,903
// bytes) on the same kind of socket served the same way; then it reads a 1 MB report in
// chunks ("**PHL") again and again while the main thread takes the host-data lock as
// report loading does, and the longest wait of the main thread for the lock is taken.
//
// Targets: the drive rows take at most twice the echo's time; the main thread never
// waits 1 ms or more for the lock while the report goes out.
//
// Usage: bench_pipe [drives]   (default 6000)
#include "bench/bench_support.h"
#include "core/model/containers.h"
#include "core/server/pipe_client.h"
#include "core/server/pipe_query.h"
#include "core/server/pipe_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace kvl;

namespace {

constexpr int kDrivesPerHost = 4;
constexpr double kRowTarget = 2.0;
constexpr double kLockWaitTargetMs = 1.0;
constexpr int kReportBytes = 1024 * 1024;
constexpr int kReportRounds = 20;
constexpr int kTurn = 200;

// Hosts and drives with every text filled, as a fleet's reports leave them.
void FillModel(TDataModel &model, int drives)
{
    QMutexLocker lock(&model.HostDataLock);
    for (int h = 0; h * kDrivesPerHost < drives; ++h) {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        host->HostName = QStringLiteral("workstation-%1.branch.example").arg(h);
        host->Port = 61230;
        host->HostKey = host->HostName.toUpper() + QStringLiteral("_61230");
        host->WindowsVersion = QStringLiteral("Windows 10 Pro 22H2 (10.0.19045)");
        host->InstalledVersion = QStringLiteral("5.4.1");
        host->CPUTypeSpeed = QStringLiteral("Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz");
        host->ComputerName = QStringLiteral("WS%1").arg(h);
        host->PartitionSummary = QStringLiteral("C:#0 237 GB free 120 GB; D:#1 931 GB free 500 GB");
        host->PartitionCount = 2;
        host->Partitions[0].Drive = QStringLiteral("C:#0");
        host->Partitions[1].Drive = QStringLiteral("D:#1");
        for (int d = 0; d < kDrivesPerHost && h * kDrivesPerHost + d < drives; ++d) {
            auto drive = std::make_unique<TDriveRecord>();
            InitDriveRecord(drive.get());
            drive->Host = host.get();
            drive->DiskNumber = d;
            drive->Model = QStringLiteral("Samsung SSD 860 EVO 500GB");
            drive->Firmware = QStringLiteral("RVT04B6Q");
            drive->Serial = QStringLiteral("S3Z2NB0K%1").arg(h * kDrivesPerHost + d);
            drive->Interface = QStringLiteral("S-ATA Gen3, 6 Gbps");
            drive->DescriptionText = QString(1500, QLatin1Char('d'));
            drive->Tip = QStringLiteral("No action needed.");
            drive->PowerOnTime = QStringLiteral("1234 days, 5 hours");
            drive->Health = 100;
            drive->Temperature = 35;
            model.DriveList.Append(host->HostKey, std::move(drive));
        }
        model.HostList.Append(std::move(host));
    }
    RebuildDriveIndexList(model);
}

// Seconds for one request per row, each on its own connection as consoles send them.
double TimeRequests(const QString &socket, int count, const std::function<TPipeMessage(int)> &request, int &failed)
{
    TPipeClient client(socket);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        TPipeMessage reply;
        if (!client.SendMessage(request(i), reply) || reply.Size != 21903)
            ++failed;
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int drives = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 6000;
    QTemporaryDir folder;
    TDataModel model;
    FillModel(model, drives);
    TPipeQueryHandler handler(model);

    TPipeServer server(folder.filePath(QStringLiteral("service")),
                       [&handler](const QString &name, const TPipeMessage &request, TPipeMessage &reply) {
                           return handler.ProcessQuery(name, request, reply);
                       });
    TPipeServer echo(folder.filePath(QStringLiteral("echo")), [](const QString &, const TPipeMessage &request,
                                                                 TPipeMessage &reply) {
        reply = request;
        return TPipeQueryResult::Answered;
    });
    if (!server.CreatePipe() || !echo.CreatePipe()) {
        QTextStream(stdout) << "pipe not created\n";
        return 1;
    }

    // The handler's own share of a drive row, without the socket.
    QElapsedTimer handlerClock;
    handlerClock.start();
    for (int i = 0; i < drives; ++i) {
        TPipeMessage reply;
        handler.ProcessQuery(server.PipeName(), MakeTextMessage(1, "**PDID" + QByteArray::number(i)), reply);
    }
    const double handlerSeconds = handlerClock.nsecsElapsed() / 1e9;

    TPipeMessage echoed = MakeTextMessage(1, QByteArray(21888, 'e'));
    int failed = 0;
    // Warm both paths once.
    TimeRequests(server.PipeName(), 100, [](int i) { return MakeTextMessage(1, "**PDID" + QByteArray::number(i)); },
                 failed);
    TimeRequests(echo.PipeName(), 100, [&](int) { return echoed; }, failed);
    // In turns of a few hundred requests each, so that a change of the machine's load
    // weighs on both alike.
    double rowSeconds = 0;
    double echoSeconds = 0;
    for (int from = 0; from < drives; from += kTurn) {
        const int count = std::min(kTurn, drives - from);
        rowSeconds += TimeRequests(
            server.PipeName(), count,
            [from](int i) { return MakeTextMessage(1, "**PDID" + QByteArray::number(from + i)); }, failed);
        echoSeconds += TimeRequests(echo.PipeName(), count, [&](int) { return echoed; }, failed);
    }

    // A 1 MB report of the first host, read chunk by chunk by a console in another thread.
    const QString reportPath = folder.filePath(QStringLiteral("report.xml"));
    {
        QFile report(reportPath);
        report.open(QIODevice::WriteOnly);
        QByteArray line = "<Line>" + QByteArray(100, 'r') + "</Line>\n";
        for (qsizetype written = 0; written < kReportBytes; written += line.size())
            report.write(line);
    }
    quint32 hostId = 0;
    {
        QMutexLocker lock(&model.HostDataLock);
        PHostData host = *model.HostList.begin();
        host->ReportFile = reportPath;
        hostId = model.HostList.IdentityOf(host);
    }
    std::atomic<bool> reading{true};
    std::atomic<int> chunks{0};
    std::thread console([&] {
        TPipeClient client(server.PipeName());
        for (int round = 0; round < kReportRounds; ++round) {
            for (int k = 0;; ++k) {
                const QByteArray query = QStringLiteral("**PHL%1%2XML")
                                             .arg(hostId, 8, 16, QLatin1Char('0'))
                                             .arg(k, 4, 16, QLatin1Char('0'))
                                             .toUpper()
                                             .toLatin1();
                TPipeMessage reply;
                if (!client.SendMessage(MakeTextMessage(1, query), reply) || reply.Command != 1)
                    break;
                ++chunks;
            }
        }
        reading = false;
    });
    qint64 longestWaitNs = 0;
    int takes = 0;
    while (reading) {
        QElapsedTimer wait;
        wait.start();
        {
            QMutexLocker lock(&model.HostDataLock);
            longestWaitNs = std::max(longestWaitNs, wait.nsecsElapsed());
        }
        ++takes;
        QThread::usleep(200);
    }
    console.join();

    const double ratio = rowSeconds / echoSeconds;
    const double waitMs = longestWaitNs / 1e6;
    QTextStream out(stdout);
    bench::TTargets targets(out);
    out << "drives " << drives << '\n'
        << "drive_rows_ms " << QString::number(rowSeconds * 1000, 'f', 1) << '\n'
        << "echo_ms " << QString::number(echoSeconds * 1000, 'f', 1) << '\n'
        << "drive_row_us " << QString::number(rowSeconds / drives * 1e6, 'f', 1) << '\n'
        << "echo_us " << QString::number(echoSeconds / drives * 1e6, 'f', 1) << '\n'
        << "drive_row_handler_us " << QString::number(handlerSeconds / drives * 1e6, 'f', 1) << '\n';
    targets.Equal("failed_requests", failed, 0);
    targets.AtMost("row_to_echo_ratio", ratio, kRowTarget);
    targets.Holds("report_chunks_sent", chunks > 0);
    out << "report_chunks_sent " << chunks.load() << '\n'
        << "main_thread_lock_takes " << takes << '\n';
    targets.Below("main_thread_lock_wait_max_ms", waitMs, kLockWaitTargetMs, 3);
    return targets.Finish();
}
