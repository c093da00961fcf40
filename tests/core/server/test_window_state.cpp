/*
 * Checks how TWindowState loads and saves the GUI section and how TStatsWindowState loads and
 * saves the Windows section, using IniFile objects built in memory. Loading an empty file and
 * saving it gives the default value of each key. Keys read back regardless of the case of the
 * section and key names. A sort column outside the list falls back to the first column, and a
 * maximised window saves the geometry it had before maximising. The statistics dates default to
 * values taken from the clock passed to Load, and they are saved as ISO dates.
 */
#include "core/server/window_state.h"
#include "foundation/clock.h"

#include <gtest/gtest.h>

using namespace kvl;

// Makes gtest print QStrings as quoted text in failure messages.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

QString Q(const char *utf8) { return QString::fromUtf8(utf8); }

IniFile FromText(const char *text)
{
    IniFile ini;
    ini.LoadFromText(Q(text));
    return ini;
}

// Default is what Save writes after loading an empty file; Other is a value that differs from it,
// used for the round trip.
struct TKeyCase {
    const char *Key;
    const char *Default;
    const char *Other;
};

// Section GUI for a drive list of 13 columns.
const TKeyCase GuiCases[] = {
    {"X", "-1000", "-999"},
    {"Y", "-1000", "20"},
    {"XL", "-1000", "800"},
    {"YL", "-1000", "600"},
    {"Max", "0", "0"},
    {"LRW", "130", "180"},
    {"Left", "1", "0"},
    {"UDH", "400", "350"},
    {"SearchHistory", "", "SRV01,ST3500,lab"},
    {"LPanel1", "1", "0"},
    {"LPanel2", "1", "1"},
    {"LPanel3", "1", "0"},
    {"LPanel4", "1", "1"},
    {"Filter", "0", "2"},
    {"SortCol", "0", "12"},
    {"SortOrder", "1", "-1"},
    {"MainLVColWidth0", "-100", "75"},
    {"MainLVColPos0", "-100", "3"},
    {"MainLVColVisible0", "1", "0"},
    {"MainLVColWidth11", "-100", "-99"},
    {"MainLVColPos11", "-100", "0"},
    {"MainLVColVisible11", "1", "1"},
    {"MainLVColWidth12", "-100", "40"},
    {"MainLVColPos12", "-100", "12"},
    {"MainLVColVisible12", "0", "1"},
    {"ProjectLogSort", "1", "-1"},
    {"ProjectLogColumn", "1", "4"},
    {"LastUserMessageSentToClient", "", "Back up your data, the disk fails soon"},
};

TEST(WindowState, KeysDefaultsAndRoundTrip)
{
    constexpr int columns = 13;
    TWindowState empty;
    empty.Load(IniFile(), columns);
    IniFile defaults;
    empty.Save(defaults);
    IniFile in;
    for (const TKeyCase &c : GuiCases) {
        EXPECT_EQ(defaults.ReadString(Q("GUI"), Q(c.Key)), Q(c.Default)) << c.Key;
        // The section and keys are written in lower case, so the load below passes only if names
        // are matched regardless of case.
        in.WriteString(Q("gui"), Q(c.Key).toLower(), Q(c.Other));
    }
    // 19 fixed keys plus width, position and visibility for each column: 19 + 3 × 13 = 58.
    EXPECT_EQ(defaults.Keys(Q("GUI")).size(), 19 + 3 * columns);

    TWindowState state;
    state.Load(in, columns);
    EXPECT_EQ(state.X, -999);
    EXPECT_EQ(state.SortCol, 12);
    EXPECT_FALSE(state.Columns[0].Visible);
    EXPECT_TRUE(state.Columns[12].Visible);
    IniFile out;
    state.Save(out);
    for (const TKeyCase &c : GuiCases)
        EXPECT_EQ(out.ReadString(Q("GUI"), Q(c.Key)), Q(c.Other)) << c.Key;
}

TEST(WindowState, RulesOfReadingAndWriting)
{
    // A sort column beyond the drive list sorts by the first.
    TWindowState state;
    // With 14 columns, 99 lies beyond the list and -2 is negative, so both load as column 0.
    state.Load(FromText("[GUI]\nSortCol=99\n"), 14);
    EXPECT_EQ(state.SortCol, 0);
    state.Load(FromText("[GUI]\nSortCol=-2\n"), 14);
    EXPECT_EQ(state.SortCol, 0);
    // The last column, index 13 here, loads hidden by default, as index 12 does with 13 columns.
    EXPECT_FALSE(state.Columns[13].Visible);

    // A maximised window keeps the position and size from before it was maximised.
    IniFile ini = FromText("[GUI]\nX=10\nY=20\nXL=640\nYL=480\nMax=0\n");
    state.Load(ini, 14);
    state.Max = true;
    state.X = state.Y = 0;
    state.XL = 1920;
    state.YL = 1080;
    state.Save(ini);
    // While Max is set, the saved X, Y, XL and YL are the values loaded before maximising, not the
    // current 0, 0, 1920 and 1080.
    EXPECT_EQ(ini.SectionLines(Q("GUI")).mid(0, 5),
              (QStringList{Q("X=10"), Q("Y=20"), Q("XL=640"), Q("YL=480"), Q("Max=1")}));
    state.Max = false;
    state.Save(ini);
    EXPECT_EQ(ini.SectionLines(Q("GUI")).mid(0, 5),
              (QStringList{Q("X=0"), Q("Y=0"), Q("XL=1920"), Q("YL=1080"), Q("Max=0")}));
}

TEST(StatsWindowState, DefaultsFollowTheClockAndDatesRoundTrip)
{
    const TManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    TStatsWindowState state;
    state.Load(FromText("[Windows]\nStatsViewOptDate1=5.3.26\n"), clock.Now());
    // "5.3.26" is not taken as a date, so Date1 falls back to seven days before the clock's date:
    // 5 March gives 26 February. Date2 is the clock's day.
    EXPECT_EQ(state.StatsViewOptDate1, QDate(2026, 2, 26));
    EXPECT_EQ(state.StatsViewOptDate2, QDate(2026, 3, 5));
    EXPECT_EQ(state.StatsLeftPos, TStatsWindowState::UnsetGeometry);
    EXPECT_EQ(state.StatsViewOptMostRecent, 2);
    EXPECT_EQ(state.StatsViewOpt, TStatsWindowState::ViewMostRecent);
    EXPECT_TRUE(state.StatsViewMarks);

    state.StatsWidth = 700;
    state.StatsViewOpt = TStatsWindowState::ViewBetweenDates;
    state.StatsViewOptDate1 = QDate(2025, 12, 31);
    IniFile ini;
    state.Save(ini);
    EXPECT_EQ(ini.ReadString(Q("Windows"), Q("StatsViewOptDate1")), Q("2025-12-31"));
    TStatsWindowState back;
    back.Load(ini, clock.Now());
    EXPECT_EQ(back.StatsViewOptDate1, QDate(2025, 12, 31));
    EXPECT_EQ(back.StatsWidth, 700);
    EXPECT_EQ(back.StatsViewOpt, TStatsWindowState::ViewBetweenDates);
    // The saved Windows section holds 9 keys in all.
    EXPECT_EQ(ini.Keys(Q("Windows")).size(), 9);
}

} // namespace
