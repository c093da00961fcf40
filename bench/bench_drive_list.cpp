// The drive list at fleet scale: 10,000 hosts of four drives and four volumes each, 50
// disk models, per-model threshold lists of 40 entries, all in memory.
//
// - Sort: a full sort by each column with the cached keys against the rule applied
//   naively (every value computed afresh at each comparison) to the same list.
// - Per report: one poll cycle in which every host reports once (its drives change, pass
//   the filter verdict, are marked) and the merged refresh runs once per poll tick (600
//   ticks per cycle); the time per report at 40,000 drives against 4,000.
// - Churn: the same cycle with every report taking a drive away and bringing a new one
//   (disks that come and go); its time per report at 40,000 drives against 4,000 is held
//   to the same bound.
// - Filters: the full pass of a filter change (every verdict, the rows rebuilt and
//   sorted, the refresh) for every entry with the per-model lists against the same
//   without them; the verdicts alone are shown too. The summary walk (UpdateValues)
//   against one verdict pass of "Not perfect (hot)" with the lists.
// - Repaint: a model reset and repaint of the list offscreen against filling a
//   QTreeWidget with the same texts.
//
// Usage: bench_drive_list [hosts]   (default 10000; the small fleet is a tenth of it)
#include "bench_fleet.h"
#include "bench_support.h"
#include "console/drive_list_view.h"
#include "core/alerts/drive_event_sink.h"
#include "core/model/drive_filter.h"
#include "core/model/fleet_summary.h"
#include "core/model/report_loader.h"
#include "core/server/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <random>

using namespace kvl;

namespace {

constexpr double kSortTarget = 1.0 / 3.0;
constexpr double kSortTargetColumn3 = 1.0 / 15.0;
constexpr double kPerReportGrowth = 3.0;
constexpr double kRepaintTarget = 1.0 / 20.0;
constexpr double kFilterListsTarget = 3.0;
constexpr double kSummaryTarget = 2.0;
constexpr int kFilterRounds = 5;
constexpr int kTicksPerCycle = 600; // a 300-second cycle of 500-ms ticks
constexpr int kThresholdEntries = 40;
// Runs of the repaint and of the tree widget's fill, the best of each taken: a repaint
// lasts a few milliseconds, and one run of a shared machine's pauses would decide the ratio.
constexpr int kRepaintRuns = 11;

struct TFleet {
    TDataModel Model;
};

TDriveListSettings BenchSettings()
{
    TDriveListSettings settings;
    settings.Thresholds.EnableModelSpecificThresholds = true;
    settings.Thresholds.EnableModelSpecificHealthThresholds = true;
    QStringList temps, health;
    for (int i = 0; i < kThresholdEntries; ++i) {
        temps.append(QStringLiteral("%1*:%2:%3").arg(bench::ModelName(i * 3)).arg(40 + i % 5).arg(50 + i % 5));
        health.append(QStringLiteral("%1*:%2:%3").arg(bench::ModelName(i * 3 + 1)).arg(80 + i % 9).arg(40 + i % 9));
    }
    settings.Thresholds.ModelSpecificThresholdsC = temps.join(QLatin1Char(','));
    settings.Thresholds.ModelSpecificHealthThresholds = health.join(QLatin1Char(','));
    return settings;
}

double Ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The rule read from the records at every comparison (ties by position, so std::sort
// meets a consistent order).
void NaiveSort(const TDataModel &model, QList<int> &list, int column, int order)
{
    std::sort(list.begin(), list.end(), [&](int a, int b) {
        const TDriveRecord *x = model.DriveList.At(a), *y = model.DriveList.At(b);
        int result = CompareDrives(column, x, y);
        for (int c = 0; result == 0 && c < DriveListColumnCount; ++c)
            result = CompareDrives(c, x, y);
        result *= order;
        if (result == 0)
            result = (a > b) - (a < b);
        return result < 0;
    });
}

struct TSortFigures {
    double WorstRatio = 0;
    int WorstColumn = 0;
    double Column3Ratio = 0;
    double CachedMs = 0; // the slowest column
};

TSortFigures MeasureSorts(TDataModel &model, TDriveListDisplay &display, QTextStream &out)
{
    TSortFigures figures;
    display.Refresh();
    for (int column = 0; column < DriveListColumnCount; ++column) {
        // Best of three runs of the cached sort, best of two of the naive one where it is
        // short enough to repeat.
        double cached = 1e9;
        for (int run = 0; run < 3; ++run) {
            display.SetSortState(column, -1);
            QElapsedTimer timer;
            timer.start();
            display.SortDriveIndexList(column); // the call flips the order to ascending
            cached = std::min(cached, Ms(timer));
        }
        double naiveMs = 1e9;
        QList<int> naive;
        for (int run = 0; run < 2 && naiveMs > 500; ++run) {
            naive = model.DriveIndexList;
            std::shuffle(naive.begin(), naive.end(), std::mt19937(run));
            QElapsedTimer timer;
            timer.start();
            NaiveSort(model, naive, column, 1);
            naiveMs = std::min(naiveMs, Ms(timer));
        }
        if (naive != model.DriveIndexList)
            qFatal("column %d: the cached order differs from the rule's", column);
        const double ratio = cached / naiveMs;
        out << "sort_ms_column_" << column << ' ' << QString::number(cached, 'f', 2) << " naive "
            << QString::number(naiveMs, 'f', 1) << '\n';
        if (column == 3)
            figures.Column3Ratio = ratio;
        if (ratio > figures.WorstRatio) {
            figures.WorstRatio = ratio;
            figures.WorstColumn = column;
        }
        figures.CachedMs = std::max(figures.CachedMs, cached);
    }
    return figures;
}

// What one host's report does to the drive records, under HostDataLock.
using TReportStep = std::function<void(TDataModel &, TDriveListDisplay &, THostData *)>;

// One poll cycle: every host reports once, in a shuffled order; the merged refresh runs
// at each poll tick.
double CycleMsPerReport(int hosts, const TReportStep &report)
{
    TDataModel model;
    bench::BuildFleet(model, hosts);
    TServerSettings settings;
    bench::TNoEvents events;
    TReportLoader loader(model, settings, events);
    TDriveListDisplay display(model);
    display.SetSettings(BenchSettings());
    display.InstallInto(loader);
    display.SetSortState(6, 1);
    display.Refresh();
    QList<THostData *> order(model.HostList.begin(), model.HostList.end());
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // The filter the loader applies to every drive it loads.
    display.SetFilterVerdict([](const TDriveRecord &drive) { return drive.Health >= 0; });
    const double reportsPerTick = double(hosts) / kTicksPerCycle;
    double untilTick = reportsPerTick;
    QElapsedTimer timer;
    timer.start();
    for (THostData *host : std::as_const(order)) {
        {
            QMutexLocker lock(&model.HostDataLock);
            report(model, display, host);
            loader.RebuildAndSortDriveIndexList();
        }
        display.CompletionDone();
        untilTick -= 1.0;
        if (untilTick <= 0) {
            display.RefreshTick();
            untilTick += reportsPerTick;
        }
    }
    display.RefreshTick();
    return Ms(timer) / hosts;
}

// Every report brings new values for each of the host's drives.
double PerReportMs(int hosts)
{
    QRandomGenerator random(5);
    return CycleMsPerReport(hosts, [&random](TDataModel &model, TDriveListDisplay &display, THostData *host) {
        for (TDriveRecord *drive : model.DriveList.DrivesOfHost(host)) {
            drive->PrevHealth = drive->Health;
            drive->Health = std::clamp(drive->Health + int(random.bounded(5)) - 2, 0, 100);
            drive->Temperature = 28 + int(random.bounded(25));
            drive->FilterMatch = display.FilterVerdict(*drive);
            display.DriveChanged(drive);
        }
    });
}

// Every report takes one drive away and brings a new one, as in a fleet whose disks come
// and go: the deletion, the new drive and the list's rows follow at each report.
double PerChurnReportMs(int hosts)
{
    int serial = 0;
    return CycleMsPerReport(hosts, [&serial](TDataModel &model, TDriveListDisplay &display, THostData *host) {
        const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
        auto drive = std::make_unique<TDriveRecord>(*drives.first());
        drive->Serial = QStringLiteral("NEW-%1").arg(serial++);
        drive->FilterMatch = display.FilterVerdict(*drive);
        model.DriveList.DeleteDrives({drives.first()});
        display.DriveChanged(model.DriveList.At(model.DriveList.Append(host->HostKey, std::move(drive))));
    });
}

struct TRepaintFigures {
    double ResetAndRepaintMs = 0;
    double TreeWidgetMs = 0;
};

TRepaintFigures MeasureRepaint(TDataModel &model, TDriveListDisplay &display)
{
    TRepaintFigures figures;
    TDriveListView view(display);
    view.resize(1200, 800);
    view.show();
    QApplication::processEvents();
    display.Refresh();
    view.viewport()->repaint();

    const int columns = TWindowState::DefaultVisibleColumns;
    QList<QStringList> texts;
    texts.reserve(model.DriveIndexList.size());
    for (int row = 0; row < model.DriveIndexList.size(); ++row) {
        QStringList line;
        for (int column = 0; column < columns; ++column)
            line.append(display.Cells().GetPDNodeText(display.GetPDriveRecordForNode(row), column));
        texts.append(line);
    }

    // The two are measured in turns, so that a slow spell of a shared machine falls on both
    // rather than on all the runs of one; the best run of each is taken.
    QElapsedTimer timer;
    figures.ResetAndRepaintMs = 1e9;
    figures.TreeWidgetMs = 1e9;
    for (int run = 0; run < kRepaintRuns; ++run) {
        // The reset that a change of rows brings, as the display announces it.
        for (int again = 0; again < 2; ++again) {
            timer.start();
            view.ListModel().DriveListAboutToChange(TDriveListChange::Rows);
            view.ListModel().DriveListChanged(TDriveListChange::Rows);
            view.viewport()->repaint();
            figures.ResetAndRepaintMs = std::min(figures.ResetAndRepaintMs, Ms(timer));
        }

        QTreeWidget widget;
        widget.setColumnCount(columns);
        widget.setUniformRowHeights(true);
        widget.resize(1200, 800);
        widget.show();
        QApplication::processEvents();
        timer.start();
        QList<QTreeWidgetItem *> items;
        items.reserve(texts.size());
        for (const QStringList &line : std::as_const(texts))
            items.append(new QTreeWidgetItem(line));
        widget.addTopLevelItems(items);
        widget.viewport()->repaint();
        figures.TreeWidgetMs = std::min(figures.TreeWidgetMs, Ms(timer));
    }
    return figures;
}

struct TFilterFigures {
    double FullWithListsMs = 0;
    double FullWithoutListsMs = 0;
    double WithListsMs = 0;
    double WithoutListsMs = 0;
    double OnePassMs = 0; // "Not perfect (hot)" with the lists
    double SummaryMs = 0;
};

// Every drive's verdict for one entry, stored as ApplyFilters stores it.
double VerdictPassMs(TDataModel &model, const TDriveCells &cells, int entry)
{
    TDisplayFilter filter;
    filter.SetValues(FilterValuesFor(entry, true, false, QString(), cells.Settings()));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < model.DriveList.Count(); ++i) {
        TDriveRecord *drive = model.DriveList.At(i);
        drive->FilterMatch = filter.CheckDriveFilter(*drive, cells);
    }
    return Ms(timer);
}

// ApplyFilters of every entry in turn, with the per-model lists or without them.
double FullPassesMs(TDataModel &model, const TDriveListSettings &settings)
{
    TDriveListDisplay display(model);
    display.SetSettings(settings);
    TDriveListFilter filter(display);
    display.Refresh();
    QElapsedTimer timer;
    timer.start();
    for (int entry = 0; entry < DriveFilterCount; ++entry)
        filter.SetValues(FilterValuesFor(entry, true, false, QString(), settings));
    return Ms(timer);
}

TFilterFigures MeasureFilters(TDataModel &model, TDriveListDisplay &mainDisplay)
{
    TFilterFigures figures;
    for (int round = 0; round < kFilterRounds; ++round) {
        figures.FullWithListsMs += FullPassesMs(model, BenchSettings());
        figures.FullWithoutListsMs += FullPassesMs(model, TDriveListSettings());
    }
    const TDriveCells withLists(BenchSettings());
    const TDriveCells withoutLists{TDriveListSettings()};
    for (int round = 0; round < kFilterRounds; ++round)
        for (int entry = 0; entry < DriveFilterCount; ++entry) {
            figures.WithListsMs += VerdictPassMs(model, withLists, entry);
            figures.WithoutListsMs += VerdictPassMs(model, withoutLists, entry);
        }
    // Every drive listed, as "Display All" lists them, for the summary.
    for (int i = 0; i < model.DriveList.Count(); ++i)
        model.DriveList.At(i)->FilterMatch = true;
    RebuildDriveIndexList(model);
    TFleetSummary summary;
    for (int round = 0; round < kFilterRounds; ++round) {
        figures.OnePassMs += VerdictPassMs(model, withLists, FilterNotPerfectHot);
        QElapsedTimer timer;
        timer.start();
        summary.UpdateValues(model, withLists, model.HostList.Count(), true);
        figures.SummaryMs += Ms(timer);
    }
    for (int i = 0; i < model.DriveList.Count(); ++i)
        model.DriveList.At(i)->FilterMatch = true;
    RebuildDriveIndexList(model);
    mainDisplay.Refresh();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int hosts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    if (hosts < 100)
        qFatal("at least 100 hosts");
    QTextStream out(stdout);

    TDataModel model;
    bench::BuildFleet(model, hosts);
    TDriveListDisplay display(model);
    display.SetSettings(BenchSettings());
    const TSortFigures sorts = MeasureSorts(model, display, out);

    PerReportMs(hosts / 10); // warm-up
    const double smallPerReport = PerReportMs(hosts / 10);
    const double largePerReport = PerReportMs(hosts);
    const double growth = largePerReport / smallPerReport;
    PerChurnReportMs(hosts / 10); // warm-up
    const double smallChurn = PerChurnReportMs(hosts / 10);
    const double largeChurn = PerChurnReportMs(hosts);
    const double churnGrowth = largeChurn / smallChurn;

    const TFilterFigures filters = MeasureFilters(model, display);
    const double filterListsRatio = filters.FullWithListsMs / filters.FullWithoutListsMs;
    const double summaryRatio = filters.SummaryMs / filters.OnePassMs;

    const TRepaintFigures repaint = MeasureRepaint(model, display);
    const double repaintRatio = repaint.ResetAndRepaintMs / repaint.TreeWidgetMs;

    const int drives = model.DriveList.Count();
    bench::TTargets targets(out);
    out << "drives " << drives << '\n'
        << "sort_ms " << QString::number(sorts.CachedMs, 'f', 2) << '\n'
        << "sort_worst_column " << sorts.WorstColumn << '\n';
    targets.AtMost("sort_ratio_worst", sorts.WorstRatio, kSortTarget, 3);
    targets.AtMost("sort_ratio_column_3", sorts.Column3Ratio, kSortTargetColumn3, 4);
    out << "per_report_ms_" << drives / 10 << ' ' << QString::number(smallPerReport, 'f', 4) << '\n'
        << "per_report_ms " << QString::number(largePerReport, 'f', 4) << '\n';
    targets.AtMost("per_report_growth", growth, kPerReportGrowth);
    out << "per_churn_report_ms_" << drives / 10 << ' ' << QString::number(smallChurn, 'f', 4) << '\n'
        << "per_churn_report_ms " << QString::number(largeChurn, 'f', 4) << '\n';
    targets.AtMost("per_churn_report_growth", churnGrowth, kPerReportGrowth);
    out << "filter_full_pass_ms " << QString::number(filters.FullWithListsMs / (kFilterRounds * DriveFilterCount), 'f', 2) << '\n';
    targets.AtMost("filter_lists_ratio", filterListsRatio, kFilterListsTarget);
    out << "filter_verdicts_ms " << QString::number(filters.WithListsMs / (kFilterRounds * DriveFilterCount), 'f', 2)
        << " without_lists " << QString::number(filters.WithoutListsMs / (kFilterRounds * DriveFilterCount), 'f', 2) << '\n'
        << "summary_ms " << QString::number(filters.SummaryMs / kFilterRounds, 'f', 2) << '\n';
    targets.AtMost("summary_ratio", summaryRatio, kSummaryTarget);
    out << "repaint_ms " << QString::number(repaint.ResetAndRepaintMs, 'f', 2) << '\n'
        << "tree_widget_fill_ms " << QString::number(repaint.TreeWidgetMs, 'f', 1) << '\n';
    targets.AtMost("repaint_ratio", repaintRatio, kRepaintTarget, 4);
    return targets.Finish();
}
