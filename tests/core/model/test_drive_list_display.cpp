// The order of the drive list: the cached keys give exactly the order of the rule read
// from the records, every sort call reverses the direction, the per-tick re-order ends
// where a full sort would, and the repaint notice goes out merged.
#include "drive_list_fixture.h"
#include "model_test_files.h"
#include "qt_print.h"
#include "core/model/drive_list_display.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/model/report_values.h"
#include "core/server/settings.h"
#include "support/recording_event_sink.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Drives with values drawn from small sets, so that columns tie often and the tie-break
// through the other columns matters.
void RandomFleet(test::TDriveListFixture &fixture, int drives, quint32 seed)
{
    // Fixed seeds make every run draw the same fleet, so a failure can be reproduced.
    QRandomGenerator random(seed);
    const auto pick = [&random](const QStringList &from) { return from.at(int(random.bounded(quint32(from.size())))); };
    // The sets contain names that differ only in case or accent, and addresses whose text order
    // differs from their numeric order.
    const QStringList names = {QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("bravo"),
                               QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.12"), QStringLiteral("\u00C9cole"),
                               QStringLiteral("\u00E9cole"), QStringLiteral("zulu")};
    const QStringList texts = {QString(), QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("Abd"),
                               QStringLiteral("\u00DFtrasse"), QStringLiteral("STRASSE"), QStringLiteral("x")};
    const QStringList durations = {QString(), QStringLiteral("3 days, 2 hours"), QStringLiteral("1 days"),
                                   QStringLiteral("70 days, 1 hours, 5 minutes"), QStringLiteral("garbage")};
    QList<THostData *> hosts;
    // About one host per three drives, so most hosts carry several drives and host columns tie
    // often.
    for (int h = 0; h < drives / 3 + 1; ++h) {
        THostData &host = fixture.AddHost(pick(names), 61230 + h);
        host.Description = pick({QString(), QString(), QStringLiteral("Mail"), QStringLiteral(" "), QStringLiteral("mail")});
        host.ComputerName = pick({QString(), QStringLiteral("PC1"), QStringLiteral("pc1")});
        host.PartitionSummary = pick({QString(), QStringLiteral("0,C,1000,500&1,D,2000,100"),
                                      QStringLiteral("0,C,0,0&1-2,D,300,300"), QStringLiteral("1,C,1000,500")});
        host.WindowsVersion = pick(texts);
        host.SystemUptime = pick(texts);
        hosts.append(&host);
    }
    for (int d = 0; d < drives; ++d) {
        fixture.AddDrive(*hosts.at(int(random.bounded(quint32(hosts.size())))), [&](TDriveRecord &drive) {
            drive.DiskNumber = int(random.bounded(3));
            drive.Model = pick(texts);
            drive.Serial = pick(texts);
            drive.TotalSize = qint64(random.bounded(3)) * 1000;
            // The numeric values are drawn from a few steps, and each includes a negative one for
            // "unknown". Temperature, for example, is -1, 9, 19 or 29.
            drive.Temperature = int(random.bounded(4)) * 10 - 1;
            drive.Health = int(random.bounded(3)) * 50 - 1;
            drive.Performance = int(random.bounded(3)) * 50 - 1;
            drive.PowerOnTime = pick(durations);
            drive.RemainingLifetime = pick(durations);
            drive.Online = random.bounded(2) == 1;
            drive.OnlineSince = double(random.bounded(3));
            drive.LastUpdate = double(random.bounded(3)) - 2.0;
            drive.SelfTestStatus = pick(texts);
            drive.Interface = pick(texts);
            drive.StartStopCount = qint64(random.bounded(3)) - 1;
            drive.LifetimeWrites = qint64(random.bounded(3)) - 1;
            drive.BadSectorCount = int(random.bounded(3)) - 1;
        });
    }
}

// The rule as written, from the records, over DriveList positions.
int PartCompare(const TDataModel &model, int column, int order, int a, int b)
{
    const TDriveRecord *x = model.DriveList.At(a), *y = model.DriveList.At(b);
    int result = CompareDrives(column, x, y);
    for (int c = 0; result == 0 && c < TDriveListDisplay::ColumnCount; ++c)
        result = CompareDrives(c, x, y);
    return result * order;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

class DriveListOrder : public ::testing::Test {
protected:
    test::TDriveListFixture fixture;
    TDriveListDisplay display{fixture.Model};

    void ExpectInPartOrder(const char *when)
    {
        const QList<int> &list = fixture.Model.DriveIndexList;
        for (qsizetype i = 1; i < list.size(); ++i)
            ASSERT_LE(PartCompare(fixture.Model, display.SortColumn(), display.SortOrder(), list[i - 1], list[i]), 0)
                << when << " column " << display.SortColumn() << " order " << display.SortOrder() << " at " << i;
    }
};

TEST_F(DriveListOrder, EveryColumnBothWaysFollowsTheRule)
{
    RandomFleet(fixture, 300, 7);
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column) {
        // Each column is sorted twice. The second call must reverse the direction, and both
        // results must follow the rule.
        display.SortDriveIndexList(column);
        ExpectInPartOrder("first call");
        const int order = display.SortOrder();
        display.SortDriveIndexList(column);
        EXPECT_EQ(display.SortOrder(), -order);
        ExpectInPartOrder("second call");
    }
}

TEST_F(DriveListOrder, CachedKeysCompareAsTheRecords)
{
    RandomFleet(fixture, 200, 11);
    const TDriveList &drives = fixture.Model.DriveList;
    std::vector<TDriveSortKey> keys;
    for (int p = 0; p < drives.Count(); ++p)
        keys.push_back(MakeDriveSortKey(*drives.At(p)));
    QRandomGenerator random(3);
    for (int i = 0; i < 5000; ++i) {
        const int a = int(random.bounded(quint32(drives.Count()))), b = int(random.bounded(quint32(drives.Count())));
        // The column bound includes ColumnCount itself, so that value is compared too. The keys
        // must give the same sign as the records for every drawn pair.
        const int column = int(random.bounded(TDriveListDisplay::ColumnCount + 1));
        ASSERT_EQ(Sign(CompareSortKeys(column, keys[size_t(a)], keys[size_t(b)])),
                  Sign(CompareDrives(column, drives.At(a), drives.At(b))))
            << "column " << column << " drives " << a << ", " << b;
    }
}

TEST_F(DriveListOrder, ComparatorIsATotalOrder)
{
    RandomFleet(fixture, 120, 5);
    const int n = fixture.Model.DriveList.Count();
    for (int column : {0, 4, 8, 10, 13}) {
        // Odd columns are checked descending and even ones ascending.
        display.SetSortState(column, column % 2 ? -1 : 1);
        for (int a = 0; a < n; a += 3)
            for (int b = 0; b < n; b += 2) {
                const int ab = Sign(display.ComparePositions(a, b));
                ASSERT_EQ(ab, -Sign(display.ComparePositions(b, a)));
                // Zero only for a position compared with itself: the comparison never reports two
                // different drives as equal, so the order is total.
                ASSERT_EQ(ab == 0, a == b);
                for (int c = 0; c < n; c += 17) {
                    // Transitivity is sampled on every 17th third position rather than on all
                    // triples.
                    if (ab < 0 && display.ComparePositions(b, c) < 0) {
                        ASSERT_LT(display.ComparePositions(a, c), 0) << column;
                    }
                }
            }
    }
}

TEST_F(DriveListOrder, DirectionFlipsOnEveryCallAndPowerOnColumnsAgree)
{
    RandomFleet(fixture, 150, 9);
    display.SetSortState(3, 1);
    // The column changes from 3 to 5 and the order still flips, from 1 to -1: each call reverses
    // the current direction, whatever the column.
    display.SortDriveIndexList(5);
    EXPECT_EQ(display.SortColumn(), 5);
    EXPECT_EQ(display.SortOrder(), -1);
    display.SortDriveIndexList(99); // kept within the columns
    EXPECT_EQ(display.SortColumn(), TDriveListDisplay::ColumnCount - 1);
    EXPECT_EQ(display.SortOrder(), 1);

    display.SetSortState(8, -1);
    // A call on the same column flips -1 to 1, so both power-on columns are sorted ascending and
    // must give the same list.
    display.SortDriveIndexList(8);
    const QList<int> byPowerOn = fixture.Model.DriveIndexList;
    display.SetSortState(9, -1);
    display.SortDriveIndexList(9);
    EXPECT_EQ(fixture.Model.DriveIndexList, byPowerOn);
    // Ascending puts the longest power-on time first.
    const TDriveRecord *first = display.GetPDriveRecordForNode(0);
    const TDriveRecord *last = display.GetPDriveRecordForNode(int(byPowerOn.size()) - 1);
    EXPECT_GE(ParseDuration(first->PowerOnTime), ParseDuration(last->PowerOnTime));
}

TEST_F(DriveListOrder, PerTickReorderEndsWhereAFullSortWould)
{
    RandomFleet(fixture, 250, 21);
    display.SetSortState(6, 1);
    display.Refresh();
    QRandomGenerator random(4);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 6; ++i) {
            TDriveRecord *drive = fixture.Model.DriveList.At(int(random.bounded(quint32(fixture.Model.DriveList.Count()))));
            drive->Health = int(random.bounded(101));
            drive->Model = QStringLiteral("M%1").arg(random.bounded(5));
            display.DriveChanged(drive);
        }
        // Sorting twice on the same column flips the direction twice, ending in the original
        // direction, and both calls take in the six changes.
        display.SortDriveIndexList(round % 3 == 0 ? 1 : 6);
        display.SortDriveIndexList(round % 3 == 0 ? 1 : 6);
        ExpectInPartOrder("sort");
        for (int i = 0; i < 4; ++i) {
            TDriveRecord *drive = fixture.Model.DriveList.At(int(random.bounded(quint32(fixture.Model.DriveList.Count()))));
            drive->Health = int(random.bounded(101));
            display.DriveChanged(drive);
        }
        // Four more drives changed without a sort. The tick's reorder must put them exactly where
        // the rule places them.
        display.RefreshTick();
        ExpectInPartOrder("tick");
    }
}

// A report marks the drives it loaded; they move into place at the tick, not before.
TEST_F(DriveListOrder, ChangedDrivesMoveIntoPlaceAtTheTick)
{
    RandomFleet(fixture, 100, 2);
    display.SetSortState(6, 1);
    display.Refresh();
    THostData *host = fixture.Model.DriveList.At(0)->Host;
    for (TDriveRecord *drive : fixture.Model.DriveList.DrivesOfHost(host)) {
        // Fleet health is -1, 49 or 99, so every drive of this host moves to 100. The list's
        // length stays the same while the sort keys change.
        drive->Health = drive->Health == 100 ? 0 : 100;
        display.DriveChanged(drive);
    }
    const QList<int> before = fixture.Model.DriveIndexList;
    display.UpdateDisplay();
    // UpdateDisplay alone leaves the marked drives where they were.
    EXPECT_EQ(fixture.Model.DriveIndexList, before);
    display.RefreshTick();
    // Assumes at least one of the changed drives moves, which holds for this seed.
    EXPECT_NE(fixture.Model.DriveIndexList, before);
    ExpectInPartOrder("tick");
}

// Reports that bring new hosts, change values, add and remove disks reach the list through
// report loading: new rows join it at once in their place, and after each tick the list
// is exactly what a full sort by the rule gives, ties (equal host texts, models that
// differ only in case, equal values) included.
struct TDriveListLoads {
    // Connects the display to the loader, so every load reaches the list through the same path as
    // in use.
    TDriveListLoads() { display.InstallInto(loader); }

    void Load(const QString &folder, const test::TReportSpec &spec)
    {
        // The report is written under the host data root, in the folder the test chose for the
        // host.
        const QString path = QDir(GetHostDataRoot()).filePath(folder + QStringLiteral("/data_2026_01_15.xml"));
        test::WriteFile(path, test::BuildReport(spec));
        ASSERT_TRUE(loader.LoadAndInitHostData(path, folder.toUpper(), 0));
        // CompletionDone follows each load, as it would after one in use.
        display.CompletionDone();
    }
    // The drives that pass the filter, ordered by the rule read from the records; drives
    // equal in every column keep their DriveList order.
    QList<int> FullSort() const
    {
        QList<int> expected;
        for (int position = 0; position < model.DriveList.Count(); ++position)
            if (model.DriveList.At(position)->FilterMatch)
                expected.append(position);
        // Positions that tie on every column keep their DriveList order.
        std::sort(expected.begin(), expected.end(), [this](int a, int b) {
            const int result = PartCompare(model, display.SortColumn(), display.SortOrder(), a, b);
            return result != 0 ? result < 0 : a < b;
        });
        return expected;
    }

    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    // A manual clock, so the loader's timestamps do not depend on when the test runs.
    TReportLoader loader{model, settings, events, clock};
    TDriveListDisplay display{model};
};

TEST(DriveListLoads, IncrementalOrderEqualsAFullSort)
{
    struct Case {
        const char *name;
        int column;
        int order;
        quint32 seed;
        bool filter; // drives at 10 % health are hidden
    };
    const Case cases[] = {
        {"host ascending", 0, 1, 1, false},  {"host descending", 0, -1, 2, true},
        {"model", 1, 1, 3, false},           {"health", 6, 1, 4, true},
        {"temperature descending", 5, -1, 5, false}, {"free share", 4, 1, 6, false},
        {"status", 10, -1, 7, true},         {"serial text", 14, 1, 8, false},
    };
    const QStringList names = {QStringLiteral("alpha"), QStringLiteral("ALPHA"), QStringLiteral("bravo")};
    const QStringList models = {QStringLiteral("Tarrow A"), QStringLiteral("tarrow a"), QStringLiteral("Tarrow B")};
    const QStringList healths = {QStringLiteral("100 %"), QStringLiteral("50 %"), QStringLiteral("10 %")};
    const QStringList temperatures = {QStringLiteral("35 C"), QStringLiteral("40 C")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDriveListLoads loads;
        TDriveListDisplay &display = loads.display;
        const TDataModel &model = loads.model;
        display.SetSortState(c.column, c.order);
        // A null verdict lets every drive through.
        display.SetFilterVerdict(c.filter ? std::function<bool(const TDriveRecord &)>(
                                                [](const TDriveRecord &drive) { return drive.Health != 10; })
                                          : nullptr);
        display.Refresh();
        QRandomGenerator random(c.seed);
        const auto pick = [&random](const QStringList &from) { return from.at(int(random.bounded(quint32(from.size())))); };
        const auto disk = [&](const QString &serial) {
            test::TDiskSpec spec = test::MakeDisk(serial, pick(healths), pick(temperatures));
            spec.Model = pick(models);
            return spec;
        };
        QStringList folders;
        QList<test::TReportSpec> reports;
        int serials = 0;
        for (int step = 0; step < 60; ++step) {
            // The first step always adds a host. After that, 0–39 adds a host, 40–64 changes
            // values, 65–79 adds a disk and 80–94 removes one (two from 90). Above 94, or with no
            // disk left to remove, the same report is loaded again.
            const int kind = folders.isEmpty() ? 0 : int(random.bounded(100));
            int host = folders.isEmpty() ? 0 : int(random.bounded(quint32(folders.size())));
            test::TReportSpec *report = folders.isEmpty() ? nullptr : &reports[host];
            if (kind < 40) { // a new host
                folders.append(pick(names) + QLatin1Char('_') + QString::number(61230 + folders.size()));
                reports.append(test::TReportSpec());
                host = int(folders.size()) - 1;
                report = &reports[host];
                // One to three disks, with serials counted across all hosts so that no two disks
                // share one.
                for (int d = 0, n = 1 + int(random.bounded(3)); d < n; ++d)
                    report->Disks.append(disk(QStringLiteral("S%1").arg(serials++)));
            } else if (kind < 65) { // new values
                for (test::TDiskSpec &spec : report->Disks) {
                    spec.Health = pick(healths);
                    spec.Temperature = pick(temperatures);
                }
            } else if (kind < 80) { // a disk joins
                report->Disks.append(disk(QStringLiteral("S%1").arg(serials++)));
            } else if (kind < 95 && !report->Disks.isEmpty()) { // a disk leaves, now and then two
                report->Disks.removeAt(int(random.bounded(quint32(report->Disks.size()))));
                if (kind >= 90 && !report->Disks.isEmpty())
                    report->Disks.removeAt(int(random.bounded(quint32(report->Disks.size()))));
            }
            loads.Load(folders[host], *report);
            // Every drive that passes is a row as soon as its report is loaded, and the list
            // is one the pipe can answer from.
            QList<int> rows = model.DriveIndexList;
            // Compared as sets first: the rows are exactly the passing drives, whatever their
            // order.
            std::sort(rows.begin(), rows.end());
            QList<int> passing = loads.FullSort();
            std::sort(passing.begin(), passing.end());
            ASSERT_EQ(rows, passing) << "step " << step;
            // The index list must carry the DriveList generation it was built from.
            ASSERT_EQ(model.DriveIndexGeneration, model.DriveList.Generation()) << "step " << step;
            // A new host changed no other drive: its rows are in place at once.
            if (kind < 40) {
                ASSERT_EQ(model.DriveIndexList, loads.FullSort()) << "new host, step " << step;
            }
            display.RefreshTick();
            // After the tick, the order matches a full sort exactly, for every kind of step.
            ASSERT_EQ(model.DriveIndexList, loads.FullSort()) << "tick, step " << step;
        }
    }
}

class TRecordingObserver : public IDriveListObserver {
public:
    QStringList Calls;
    void DriveListAboutToChange(TDriveListChange change) override { Calls.append(QStringLiteral("about%1").arg(int(change))); }
    void DriveListChanged(TDriveListChange change) override { Calls.append(QStringLiteral("changed%1").arg(int(change))); }
};

// With Immediate set, the completion runs inside the call. Otherwise it is kept in Done until the
// test runs it.
class TRecordingNotifier : public IRepaintNotifier {
public:
    QStringList Sent;
    std::function<void()> Done;
    bool Immediate = false;
    void SendRepaintNotice(const QString &text, std::function<void()> done) override
    {
        Sent.append(text);
        if (Immediate)
            done();
        else
            Done = std::move(done);
    }
};

TEST(DriveListDisplay, EmptyListStillNamesEveryDriveRecordInTheNotice)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws"));
    for (int i = 0; i < 3; ++i)
        fixture.AddDrive(host, [](TDriveRecord &drive) { drive.FilterMatch = false; });
    RebuildDriveIndexList(fixture.Model);
    TDriveListDisplay display(fixture.Model);
    TRecordingNotifier notifier;
    notifier.Immediate = true;
    display.RepaintNotice().SetNotifier(&notifier);
    display.UpdateDisplay();
    EXPECT_EQ(fixture.Model.DriveIndexList.size(), 0);
    // The notice carries 3, the record count, not the row count of 0.
    EXPECT_EQ(notifier.Sent, QStringList{QStringLiteral("##REPAINT3")});
    EXPECT_GT(display.WorkingSetSize, 0);
    EXPECT_GE(display.MaxWorkingSetSize, display.WorkingSetSize);
}

TEST(DriveListDisplay, RowGuardsAndAnnouncements)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws"));
    fixture.AddDrive(host);
    fixture.AddDrive(host);
    TDriveListDisplay display(fixture.Model);
    TRecordingObserver observer;
    display.SetObserver(&observer);
    // Row -1 and row 2 (one past the last of two rows) both give null.
    EXPECT_EQ(display.GetPDriveRecordForNode(-1), nullptr);
    EXPECT_EQ(display.GetPDriveRecordForNode(2), nullptr);
    EXPECT_NE(display.GetPDriveRecordForNode(1), nullptr);
    // A stale entry (a drive deleted, the list not yet rebuilt) gives no drive.
    fixture.Model.DriveList.Delete(1);
    EXPECT_EQ(display.GetPDriveRecordForNode(1), nullptr);

    RebuildDriveIndexList(fixture.Model);
    display.UpdateDisplay(); // one row fewer than last announced: rows
    display.UpdateDisplay(); // same rows: values
    display.SortDriveIndexList(0);
    // Each change comes as an about/changed pair. The rebuild with one row fewer gives kind 2 and
    // the unchanged update gives kind 0. The sort gives kind 1 followed by kind 0.
    EXPECT_EQ(observer.Calls, (QStringList{"about2", "changed2", "about0", "changed0", "about1", "changed1", "about0",
                                           "changed0"}));
    // One row is left after the rebuild, so the remaining record's identity is row 0.
    EXPECT_EQ(display.RowOfIdentity(IdentityOf(*fixture.Model.DriveList.At(0))), 0);
}

TEST(RepaintNotice, OneInFlightRepeatsMergedIntoTheLatest)
{
    TRecordingNotifier notifier;
    TRepaintNoticeSender sender(&notifier);
    sender.Post(RepaintNoticeText(1));
    sender.Post(RepaintNoticeText(2));
    sender.Post(RepaintNoticeText(3));
    // Only the first notice goes out. The second and third wait while it is in flight.
    EXPECT_EQ(notifier.Sent, QStringList{QStringLiteral("##REPAINT1")});
    EXPECT_TRUE(sender.InFlight());
    // The completion is moved out before it is called. Calling it sends REPAINT3, which stores a
    // new completion in notifier.Done, and that would replace the function object that is running.
    auto done = std::move(notifier.Done);
    done();
    // On completion only the latest waiting notice (3) is sent, and notice 2 is dropped.
    EXPECT_EQ(notifier.Sent, (QStringList{QStringLiteral("##REPAINT1"), QStringLiteral("##REPAINT3")}));
    notifier.Done();
    EXPECT_FALSE(sender.InFlight());
    // A notifier that finishes at once sends every notice.
    notifier.Immediate = true;
    sender.Post(RepaintNoticeText(4));
    sender.Post(RepaintNoticeText(5));
    // With immediate completion nothing is ever in flight, so both 4 and 5 go out, giving four
    // sent in all.
    EXPECT_EQ(notifier.Sent.size(), 4);
    EXPECT_FALSE(sender.InFlight());
}

} // namespace
