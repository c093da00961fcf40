// The weekday schedule and panic list grids without widgets: rows built from the lists,
// start modes, the storing rules, row deletion and the suspend days on a fixed clock.
#include "hostconfig/model/schedule_grid.h"
#include "hostconfig/model/project_line.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Builds a QString from a UTF-8 literal, so the list lines below read as they stand in the actions
// file.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Members are built in declaration order, and that order is needed here: the file takes the manual
// clock, and both grids take the file. The schedule grid (false) and the panic grid (true) share
// that file, so a store from either grid writes into the same lists.
struct TGrids {
    TManualClock Clock;
    TActionsFile File{Clock};
    TScheduleGrid Schedule{File, false};
    TScheduleGrid Panic{File, true};
    TGrids()
    {
        // Projects A, B and C exist, so rows naming them survive a store. A store drops any row
        // whose project is not in this list.
        File.ProjectList = {Q("A=0,,,0"), Q("B=0,,,0"), Q("C=0,,,0")};
    }
};

} // namespace

// ShowList(1) shows ScheduleLists[0]. The third row is offered the four modes plus one "after
// entry" item for each row above it. Item 5 is "after entry 2", and it is stored as 100 + 2 = 102
// with the time field kept as read.
TEST(ScheduleGrid, AfterEntryItemOfEntryTwoStoresMode102)
{
    TGrids g;
    g.File.ScheduleLists[0] = {Q("A,0,10:00,0,0,1"), Q("B,1,11:00,0,0,1"), Q("C,0,12:00,0,0,1")};
    g.Schedule.ShowList(1, false);
    const std::vector<TStartModeItem> items = g.Schedule.StartModeItems(2);
    ASSERT_EQ(items.size(), 6u);  // four modes, after entry 1, after entry 2
    EXPECT_TRUE(items[5].Caption.endsWith(Q(" 2")));
    g.Schedule.SetStartModeItem(2, 5);
    EXPECT_FALSE(g.Schedule.TimeShown(2));
    EXPECT_FALSE(g.Schedule.MayStartLaterShown(2));
    ASSERT_TRUE(g.Schedule.Store(false));
    EXPECT_EQ(g.File.ScheduleLists[0][2], Q("C,102,12:00,0,0,1"));
}

// ShowList(2) shows ScheduleLists[1]. Each start mode the row cannot be offered is read as mode 0.
TEST(ScheduleGrid, StartModesThatCannotBeOfferedShowTheFirst)
{
    TGrids g;
    g.File.ScheduleLists[1] = {Q("A,3,10:00,1,0,1"), Q("B,50,10:00,0,0,1"), Q("C,103,10:00,0,0,1"),
                               Q("A,109,10:00,0,0,1"), Q("B,101,10:00,0,0,1"), Q("C,x,10:00,0,0,1")};
    g.Schedule.ShowList(2, false);
    // Mode 3 is kept. Mode 50 becomes 0. Mode 103 on row 2 names entry 3, the row itself, so it
    // becomes 0. Mode 109 names no entry and becomes 0. Mode 101 on row 4 is kept. The unreadable
    // "x" becomes 0.
    const int expected[] = {3, 0, 0, 0, 101, 0};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(g.Schedule.Rows()[size_t(row)].StartMode, expected[row]) << row;
    // The later-start box shows for the plain mode 3, but not for the after-entry mode 101.
    EXPECT_TRUE(g.Schedule.MayStartLaterShown(0));
    EXPECT_FALSE(g.Schedule.MayStartLaterShown(4));
    // Panic lists are indexed as shown, without the shift of the weekday lists. A panic row offers
    // a single start mode, so its mode 2 is read as 0.
    g.File.PanicLists[3] = {Q("A,2,10:00,1,0,1")};
    g.Panic.ShowList(3, false);
    EXPECT_EQ(g.Panic.Rows()[0].StartMode, 0);
    EXPECT_EQ(g.Panic.StartModeItems(0).size(), 1u);
}

// A new row starts with no project, mode 0, time 00:00, later start and ask off, and enabled.
// Switching the shown list stores the rows, and a row without a project is dropped then.
TEST(ScheduleGrid, NewRowDefaultsAndARowWithoutProjectIsDroppedOnSwitch)
{
    TGrids g;
    g.File.ScheduleLists[0] = {Q("A,0,10:00,1,1,0")};
    g.Schedule.ShowList(1, false);
    g.Schedule.AddRow();
    g.Schedule.AddRow();
    const TScheduleRow &fresh = g.Schedule.Rows()[1];
    EXPECT_TRUE(fresh.Project.isEmpty());
    EXPECT_EQ(fresh.StartMode, 0);
    EXPECT_EQ(fresh.Time, Q("00:00"));
    EXPECT_FALSE(fresh.MayStartLater);
    EXPECT_FALSE(fresh.Ask);
    EXPECT_TRUE(fresh.Enabled);
    // After the two AddRow calls, row 1 stays empty and row 2 gets project B. Row 1 is the one
    // dropped on the switch.
    g.Schedule.SetProject(2, Q("B"));
    g.Schedule.SetTime(0, Q("7:05"));
    g.Schedule.ShowList(2, false);   // Monday to Tuesday ...
    g.Schedule.ShowList(1, false);   // ... and back
    // The stored time "7:05" has been normalized to 07:05.
    EXPECT_EQ(g.File.ScheduleLists[0], (QStringList{Q("A,0,07:05,1,1,0"), Q("B,0,00:00,0,0,1")}));
    ASSERT_EQ(g.Schedule.RowCount(), 2);
    // A row whose project no longer exists is dropped at the next store.
    g.File.ProjectList.removeAt(1);
    // Once "B=0,,,0" is removed, B is no longer a project, so the B row is left out.
    g.Schedule.Store(false);
    EXPECT_EQ(g.File.ScheduleLists[0], QStringList{Q("A,0,07:05,1,1,0")});
}

// Store does nothing while no list is shown (tag -1). A ShowList that is loading (true) switches
// without storing the rows it leaves. Forget discards the rows without storing them.
TEST(ScheduleGrid, NothingIsStoredWhileLoadingOrBeforeAListIsShown)
{
    TGrids g;
    g.File.ScheduleLists[0] = {Q("A,0,10:00,0,0,1")};
    g.Schedule.AddRow();
    // Store still reports success although it wrote nothing.
    EXPECT_TRUE(g.Schedule.Store(false));  // tag -1
    EXPECT_EQ(g.File.ScheduleLists[0].size(), 1);
    g.Schedule.ShowList(1, false);
    g.Schedule.SetEnabled(0, false);
    g.Schedule.ShowList(3, true);  // the editor is filling its controls
    EXPECT_EQ(g.File.ScheduleLists[0], QStringList{Q("A,0,10:00,0,0,1")});
    g.Schedule.ShowList(1, false);
    g.Schedule.SetEnabled(0, false);
    g.Schedule.Forget();  // Reset: the rows go without being stored
    g.Schedule.ShowList(1, false);
    EXPECT_TRUE(g.Schedule.Rows()[0].Enabled);
}

// Panic rows hide the time, and the time cannot be set. On store the time is written as 00:00 and
// the later-start field as 0, while Ask and Enabled keep their values.
TEST(ScheduleGrid, PanicEntriesAlwaysWrittenWithoutTimeAndLaterStart)
{
    TGrids g;
    g.File.PanicLists[0] = {Q("A,0,12:34,1,1,1")};
    g.Panic.ShowList(0, false);
    EXPECT_FALSE(g.Panic.TimeShown(0));
    EXPECT_FALSE(g.Panic.SetTime(0, Q("aa")));
    g.Panic.Store(false);
    EXPECT_EQ(g.File.PanicLists[0], QStringList{Q("A,0,00:00,0,1,1")});
}

// Accepted: hours 0-23 and exactly two minute digits 00-59, with ':' or '.' as the separator.
// Blanks around the text are trimmed, and a one-digit hour gets a leading zero. Anything else, and
// the empty text, gives an empty result.
TEST(ScheduleGrid, TimesAreCheckedAndWrittenWithAColon)
{
    struct TCase {
        const char *typed;
        const char *stored;  // empty: refused
    } cases[] = {
        {"00:00", "00:00"}, {"23:59", "23:59"}, {"7.30", "07:30"}, {" 9:05 ", "09:05"}, {"24:00", ""},
        {"12:60", ""},      {"1230", ""},       {"ab:cd", ""},      {"", ""},            {"12:5", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(NormalizeScheduleTime(Q(c.typed)), Q(c.stored)) << c.typed;
    TGrids g;
    g.File.ScheduleLists[0] = {Q("A,0,22.15,0,0,1")};  // written with another separator
    g.Schedule.ShowList(1, false);
    EXPECT_EQ(g.Schedule.Rows()[0].Time, Q("22:15"));
    // A refused time returns false and leaves the row's time as it was.
    EXPECT_FALSE(g.Schedule.SetTime(0, Q("25:00")));
    EXPECT_EQ(g.Schedule.Rows()[0].Time, Q("22:15"));
}

// Start modes of 100 + n name entry n of the same list. Deleting entry 2 moves every reference to
// a later entry down by one: 103 becomes 102. A reference to an earlier entry (101) stays. The
// reference to the deleted entry stays at 102.
TEST(ScheduleGrid, DeletingARowRenumbersTheReferencesAboveIt)
{
    TGrids g;
    g.File.ScheduleLists[4] = {Q("A,0,10:00,0,0,1"), Q("B,101,00:00,0,0,1"), Q("C,102,00:00,0,0,1"),
                               Q("A,103,00:00,0,0,1"), Q("B,101,00:00,0,0,1")};
    g.Schedule.ShowList(5, false);
    g.Schedule.DeleteRow(1);
    g.Schedule.Store(false);
    // After entry 3 follows it to 2; after entry 2 (the deleted one) keeps its number.
    EXPECT_EQ(g.File.ScheduleLists[4], (QStringList{Q("A,0,10:00,0,0,1"), Q("C,102,00:00,0,0,1"),
                                                     Q("A,102,00:00,0,0,1"), Q("B,101,00:00,0,0,1")}));

    // Entries removed with their project: the same rule.
    QStringList list = {Q("A,0,1:00,0,0,1"), Q("B,0,1:00,0,0,1"), Q("X,0,1:00,0,0,1"), Q("C,0,1:00,0,0,1"),
                        Q("D,104,1:00,0,0,1"), Q("E,103,1:00,0,0,1")};
    // Indexes are zero-based: A and X, entries 1 and 3, go. D's 104 named C, which becomes entry
    // 2, so D gets 102. E's 103 named X, which is gone, so it stays 103.
    RemoveScheduleEntries(list, {0, 2});
    EXPECT_EQ(list, (QStringList{Q("B,0,1:00,0,0,1"), Q("C,0,1:00,0,0,1"), Q("D,102,1:00,0,0,1"),
                                 Q("E,103,1:00,0,0,1")}));
}

// Suspend days are day serials kept as sorted strings.
TEST(ScheduleGrid, SuspendBoxOnAFixedTuesday)
{
    TManualClock tuesday(QDateTime(QDate(2026, 1, 13), QTime(9, 0)));  // a Tuesday, day 46035
    QStringList days = {Q("46036"), Q("46100")};
    // Weekday 2 is today's weekday, so the next such day is a week ahead: 46035 + 7 = 46042.
    EXPECT_EQ(NextWeekdaySerial(2, tuesday), 46042);  // the Tuesday a week later
    EXPECT_EQ(NextWeekdaySerial(3, tuesday), 46036);  // tomorrow
    EXPECT_TRUE(IsWeekdaySuspended(days, 3, tuesday));
    EXPECT_FALSE(IsWeekdaySuspended(days, 2, tuesday));
    // Toggling on inserts 46042 at its sorted place.
    ToggleWeekdaySuspended(days, 2, tuesday);
    EXPECT_EQ(days, (QStringList{Q("46036"), Q("46042"), Q("46100")}));
    // Weekday 3's next day is 46036, so that serial is removed.
    ToggleWeekdaySuspended(days, 3, tuesday);  // the earliest of the list goes too
    EXPECT_EQ(days, (QStringList{Q("46042"), Q("46100")}));
}

// The 40 disks are numbered 0-39. Only PanicListCount - 1 of them get an item, the last for disk
// 30, each written as "#n: name (size MB)".
TEST(ScheduleGrid, PanicSelectorOffersAtMostTheListsThatExist)
{
    TConfigHost host;
    for (int disk = 0; disk < 40; ++disk)
        host.Drives.push_back({disk, Q("Disk"), Q("S"), Q("F"), 30, 1000});
    const QStringList items = PanicDiskItems(host);
    ASSERT_EQ(items.size(), PanicListCount - 1);
    EXPECT_EQ(items[0], Q("#0: Disk (1000 MB)"));
    EXPECT_EQ(items.last(), Q("#30: Disk (1000 MB)"));
    EXPECT_EQ(WeekdaySelectorNames().size(), WeekdayCount);
}
