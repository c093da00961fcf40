// Start-up load of a large fleet: InitializeServer over generated host folders (four
// drives and two stored reports each) against pugixml alone parsing the same files, in
// the same run. A smaller fleet is loaded as well, so that the cost per host can be
// compared: it must not grow with the fleet. The load reads the folders on as many
// threads as the machine offers; the targets are its elapsed time against the parse and
// its cost per host. Its processor time (all threads) against the single-thread parse is
// printed as a figure, not held to a target: decoding the reports and building the records
// on several threads costs more processor time than one thread's parse whatever is done,
// and what a user waits for is the elapsed time.
//
// Usage: bench_startup_load [hosts]   (default 5000; the small fleet is a tenth of it)
#include "bench/bench_support.h"
#include "core/model/containers.h"
#include "core/model/report_loader.h"
#include "core/model/server_init.h"
#include "core/server/settings.h"
#include "foundation/data_folder.h"
#include "tests/support/report_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <pugixml.hpp>

using namespace kvl;
using namespace kvl::bench;

namespace {

constexpr double kTargetRatio = 1.5;
// Per-host cost of the large fleet against the small one; above this it grows with the fleet.
constexpr double kFlatLimit = 1.5;

// Host folders name_port with two daily reports of four drives each; the stored files.
QStringList GenerateFleet(const QString &root, int hosts)
{
    QStringList files;
    QDir().mkpath(root);
    for (int h = 0; h < hosts; ++h) {
        const QString name = QStringLiteral("ws-%1").arg(h, 5, 10, QLatin1Char('0'));
        const QString folder = QDir(root).filePath(name + QStringLiteral("_61230"));
        QDir().mkpath(folder);
        for (int day = 14; day <= 15; ++day) {
            test::TReportSpec spec;
            spec.ComputerName = name.toUpper();
            spec.FreeSpace = QStringLiteral("GLOBAL=1,DEFAULT=12");
            spec.Volumes = {QStringLiteral("Drive=\"C: (#0)\" Total_Space=\"237824\" Free_Space=\"120345\""),
                            QStringLiteral("Drive=\"D: (#1-2)\" Total_Space=\"1.5 TB\" Free_Space=\"512.5 GB\"")};
            for (int d = 0; d < 4; ++d) {
                spec.Disks.append(test::MakeDisk(QStringLiteral("SN%1-%2").arg(h).arg(d),
                                                 QStringLiteral("%1 %").arg(100 - (h + d + day) % 20),
                                                 QStringLiteral("%1 C").arg(30 + (h + d) % 15)));
            }
            const QString path = QDir(folder).filePath(QStringLiteral("data_2026_01_%1.xml").arg(day));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(test::BuildReport(spec)) < 0)
                qFatal("cannot write %s", qPrintable(path));
            files.append(path);
        }
    }
    return files;
}

double ParseOnlySeconds(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    size_t nodes = 0;
    for (const QString &path : files) {
        pugi::xml_document doc;
        if (doc.load_file(QFile::encodeName(path).constData()))
            nodes += doc.document_element() ? 1 : 0;
    }
    if (nodes != size_t(files.size()))
        qFatal("pugixml could not parse every report");
    return timer.nsecsElapsed() / 1e9;
}

struct TLoadFigures {
    int Hosts = 0;
    int Drives = 0;
    double Seconds = 0;
    double CpuSeconds = 0;
};

TLoadFigures LoadFleet(const QString &root)
{
    TDataModel model;
    TServerSettings settings;
    TNoEvents events;
    TReportLoader loader(model, settings, events);
    const double cpuBefore = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    InitializeServer(model, loader, root);
    TLoadFigures figures;
    figures.Seconds = timer.nsecsElapsed() / 1e9;
    figures.CpuSeconds = CpuSeconds() - cpuBefore;
    figures.Hosts = model.HostList.Count();
    figures.Drives = model.DriveList.Count();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int hosts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    if (hosts < 10)
        qFatal("at least 10 hosts");
    QTemporaryDir data;
    if (!data.isValid())
        qFatal("no temporary folder");
    SetDataFolder(data.path());

    const QString smallRoot = data.filePath(QStringLiteral("small"));
    const QString largeRoot = data.filePath(QStringLiteral("HostData"));
    GenerateFleet(smallRoot, hosts / 10);
    const QStringList files = GenerateFleet(largeRoot, hosts);

    ParseOnlySeconds(files); // both runs find the files in the page cache
    const double parseSeconds = ParseOnlySeconds(files);
    const TLoadFigures small = LoadFleet(smallRoot);
    const TLoadFigures large = LoadFleet(largeRoot);

    const double ratio = large.Seconds / parseSeconds;
    const double cpuRatio = large.CpuSeconds / parseSeconds;
    const double smallPerHost = small.Seconds / small.Hosts * 1000;
    const double largePerHost = large.Seconds / large.Hosts * 1000;
    const double growth = largePerHost / smallPerHost;

    QTextStream out(stdout);
    TTargets targets(out);
    targets.Equal("hosts", large.Hosts, hosts);
    targets.Equal("drives", large.Drives, qint64(hosts) * 4);
    out << "load_seconds " << QString::number(large.Seconds, 'f', 3) << '\n'
        << "parse_only_seconds " << QString::number(parseSeconds, 'f', 3) << '\n';
    targets.AtMost("ratio", ratio, kTargetRatio);
    out << "threads " << QThread::idealThreadCount() << '\n'
        << "load_cpu_seconds " << QString::number(large.CpuSeconds, 'f', 3) << '\n'
        << "load_cpu_ratio " << QString::number(cpuRatio, 'f', 2) << " (no target)\n"
        << "peak_memory_mb " << QString::number(PeakMemoryMB(), 'f', 1) << '\n'
        << "per_host_ms_" << small.Hosts << ' ' << QString::number(smallPerHost, 'f', 4) << '\n'
        << "per_host_ms_" << large.Hosts << ' ' << QString::number(largePerHost, 'f', 4) << '\n';
    targets.AtMost("per_host_growth", growth, kFlatLimit);
    return targets.Finish();
}
