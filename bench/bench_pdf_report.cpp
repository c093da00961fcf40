// The PDF status report at fleet scale: the report of 40,000 drives (10,000 hosts of four
// drives and four volumes) against the report of 4,000, collection and writing together,
// in the same run. The larger may take at most 12 times as long: nothing in the report
// may grow faster than its pages.
//
// Usage: bench_pdf_report [hosts]   (default 10000; the small fleet is a tenth of it)
#include "bench_fleet.h"
#include "console/pdf_report.h"
#include "console/status_report_data.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace kvl;

namespace {

constexpr double kGrowthTarget = 12.0;

// Seconds to collect and write the report of every drive of a fleet.
double ReportSeconds(int hosts, const QString &file)
{
    TDataModel model;
    bench::BuildFleet(model, hosts);
    QList<PDriveRecord> rows;
    for (const int position : model.DriveIndexList)
        rows.append(model.DriveList.At(position));
    const TDriveCells cells{TDriveListSettings()};

    QElapsedTimer timer;
    timer.start();
    TStatusReportData data;
    if (!data.CollectReportData(model, cells, rows, ExportAllRows, {hosts, false}))
        return -1;
    if (const Status written = CreatePDFReport(file, data); !written) {
        QTextStream(stderr) << written.Error() << '\n';
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int hosts = argc > 1 ? std::max(10, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    QTextStream out(stdout);

    // Fonts and the PDF engine are loaded once, before anything is timed.
    ReportSeconds(10, dir.filePath(QStringLiteral("warm.pdf")));
    // The best of three on both sides: a busy machine only ever adds time.
    const auto best = [&](int fleet, const QString &name) {
        double seconds = ReportSeconds(fleet, dir.filePath(name));
        for (int run = 1; run < 3 && seconds > 0; ++run)
            seconds = std::min(seconds, ReportSeconds(fleet, dir.filePath(name)));
        return seconds;
    };
    const double small = best(hosts / 10, QStringLiteral("small.pdf"));
    const double large = best(hosts, QStringLiteral("large.pdf"));
    if (small <= 0 || large <= 0) {
        out << "pdf_report failed\n";
        return 1;
    }
    const double growth = large / small;
    out << "pdf_report_small_drives " << hosts / 10 * bench::kDrivesPerHost << '\n';
    out << "pdf_report_small_s " << small << '\n';
    out << "pdf_report_large_drives " << hosts * bench::kDrivesPerHost << '\n';
    out << "pdf_report_large_s " << large << '\n';
    out << "pdf_report_growth " << growth << " (target <= " << kGrowthTarget << ")\n";
    return growth <= kGrowthTarget ? 0 : 1;
}
