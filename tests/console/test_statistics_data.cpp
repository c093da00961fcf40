// The statistics logic over a temporary host folder of reports with an injected clock:
// which files take part, the point of each kind, the drive and volume matching, the
// temperature unit and the value axis.
#include "core/model/statistics_data.h"
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "core/model/thresholds.h"
#include "stats_test_reports.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kvl;
using test::BuildStatsReport;
using test::PlaceReport;
using test::TStatsReport;

namespace {

// The manual clock reports this moment, so "most recent" periods are counted from a fixed day, the
// 15th.
const QDateTime kNow(QDate(2026, 1, 15), QTime(10, 0));

QDateTime At(int day, int hour)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, 0));
}

// The whole history; the day count and the dates are set but these cases do not depend on them.
TStatsPeriod All()
{
    return TStatsPeriod{PeriodAll, 2, QDate(), QDate()};
}

QList<double> Values(const TStatsChart &chart)
{
    QList<double> values;
    for (const TStatsPoint &point : chart.Points)
        values << point.Value;
    return values;
}

} // namespace

struct PeriodCase {
    int Choice;
    const char *Name;
    bool Included;
};

class StatsPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(StatsPeriod, ChoosesFilesByTheDateInTheirName)
{
    const PeriodCase &c = GetParam();
    // Count 2 and the dates 10 to 12 January are both given, but each case's Choice decides which
    // of them is used.
    const TStatsPeriod period{c.Choice, 2, QDate(2026, 1, 10), QDate(2026, 1, 12)};
    EXPECT_EQ(IsStatsFileIncluded(QString::fromLatin1(c.Name), period, kNow), c.Included) << c.Name;
}

// With today the 15th and two days, the limit is midnight at the start of the 13th: the daily file
// of the 13th, dated at that midnight, is left out, and the hourly file of 01:00 on the 13th is
// kept.
INSTANTIATE_TEST_SUITE_P(Boundaries, StatsPeriod, ::testing::Values(
    // The most recent 2 days: after midnight two days before today.
    PeriodCase{PeriodMostRecent, "data_2026_01_13.xml", false},
    PeriodCase{PeriodMostRecent, "data_2026_01_13_01.xm2", true},
    PeriodCase{PeriodMostRecent, "data_2026_01_15.xml", true},
    PeriodCase{PeriodMostRecent, "notes.xml", false},
    // Between dates: both days whole.
    PeriodCase{PeriodBetweenDates, "data_2026_01_10.xml", true},
    PeriodCase{PeriodBetweenDates, "data_2026_01_12_23.xm2", true},
    PeriodCase{PeriodBetweenDates, "data_2026_01_13.xml", false},
    PeriodCase{PeriodBetweenDates, "data_2026_01_09_23.xm2", false},
    // The whole history takes any name, but never a partial or unfinished file.
    PeriodCase{PeriodAll, "notes.xml", true},
    PeriodCase{PeriodAll, "data_2026_01_15.xml.new", false},
    PeriodCase{PeriodAll, "data_2026_01_15.xml-Part", false},
    PeriodCase{PeriodMostRecent, "data_2026_01_15.xml.new", false}));

class StatsFolder : public ::testing::Test {
protected:
    test::TTempDataFolder data;
    TManualClock clock{kNow};
    QString folder;
    TStatisticsRequest request;

    void SetUp() override
    {
        // The request points into the temporary data folder; Folder is the host folder in which
        // the reports are placed.
        request = test::MakeStatsRequest(data.Path());
        folder = request.Folder;
    }

    void Place(const char *name, const TStatsReport &report, const QDateTime &time)
    {
        // Writes the report built from the given fields under this name, with this time, which
        // decides the order of the points.
        PlaceReport(folder, QString::fromLatin1(name), BuildStatsReport(report), time);
    }

    TStatsChart Build(int kind, const TStatsPeriod &period = All(), const TStatsVolume &volume = TStatsVolume())
    {
        // Sets the kind on the shared request and reads the folder afresh each time, so changes to
        // `request` made between calls take effect.
        request.Kind = kind;
        return THistoryStatistics(request, clock).BuildChart(period, volume);
    }
};

TEST_F(StatsFolder, DiskPointsFollowTheDriveInTimeOrder)
{
    TStatsReport other; // another drive in the same position
    other.Serial = QStringLiteral("TW1K9ZC7");
    other.Health = QStringLiteral("50 %");
    TStatsReport daily;
    daily.Health = QStringLiteral("90 %");
    daily.Label = QStringLiteral("2026.01.13 23:00:00");
    TStatsReport hourly;
    hourly.Health = QStringLiteral("85 %");
    hourly.Label = QStringLiteral("2026.01.13 05:00:00");
    TStatsReport receiving;
    receiving.Health = QStringLiteral("10 %");
    TStatsReport lowerCase;
    // Differs from the requested model only in letter case.
    lowerCase.Model = request.Model.toLower();

    // The daily report was rewritten after the hourly copy was taken: by name it comes
    // first, by time last.
    Place("data_2026_01_12.xml", other, At(12, 23));
    Place("data_2026_01_13.xml", daily, At(13, 23));
    Place("data_2026_01_13_05.xm2", hourly, At(13, 5));
    Place("data_2026_01_14.xml.new", receiving, At(14, 1));
    Place("data_2026_01_14_02.xm2", lowerCase, At(14, 2));

    const TStatsChart chart = Build(StatsHealth);
    // Points come in time order (85 at 05:00, then 90 at 23:00). The other serial, the .xml.new
    // file and the lower-case model each give no point.
    EXPECT_EQ(Values(chart), (QList<double>{85, 90}));
    ASSERT_EQ(chart.Points.size(), 2);
    // A point's Time is the time the file was placed with; its Label comes from the report.
    EXPECT_EQ(chart.Points[0].Time, At(13, 5));
    EXPECT_EQ(chart.Points[0].Label, QStringLiteral("2026.01.13 05:00:00"));
    EXPECT_EQ(chart.Points[1].Label, QStringLiteral("2026.01.13 23:00:00"));
    EXPECT_TRUE(chart.Axis.Automatic);

    // The most recent two days begin after midnight of the 13th: the daily report of
    // the 13th is dated at that midnight.
    EXPECT_EQ(Values(Build(StatsHealth, TStatsPeriod{PeriodMostRecent, 2, QDate(), QDate()})), QList<double>{85});
    // Three days move the limit to midnight at the start of the 12th, so the daily report of the
    // 13th is counted again.
    EXPECT_EQ(Values(Build(StatsHealth, TStatsPeriod{PeriodMostRecent, 3, QDate(), QDate()})), (QList<double>{85, 90}));
}

TEST_F(StatsFolder, EachKindReadsItsValue)
{
    Place("data_2026_01_14.xml", TStatsReport(), At(14, 10));
    const struct {
        int Kind;
        double Value;
        // An empty axis means automatic; the two memory kinds have a fixed axis from 0 to the
        // memory total.
        TStatsAxis Axis;
    } cases[] = {
        {StatsHealth, 87, {}},
        {StatsCurrentTemperature, 41, {}},
        {StatsDailyAverage, 33.5, {}},
        {StatsDailyMaximum, 45, {}},
        {StatsDiskActivity, 7, {}},         // the usage when the activity is empty
        {StatsCPUUsage, 14, {}},            // the average over the processors
        {StatsPhysicalMemory, 9120, {false, 0, 16384}},
        {StatsVirtualMemory, 20480, {false, 0, 32768}},
    };
    for (const auto &c : cases) {
        const TStatsChart chart = Build(c.Kind);
        EXPECT_EQ(Values(chart), QList<double>{c.Value}) << c.Kind;
        EXPECT_EQ(chart.Axis.Automatic, c.Axis.Automatic) << c.Kind;
        // Max is only defined for a fixed axis.
        if (!c.Axis.Automatic) {
            EXPECT_EQ(chart.Axis.Max, c.Axis.Max) << c.Kind;
        }
        EXPECT_FALSE(chart.Title.isEmpty()) << c.Kind;
    }
}

// The chart reads a value as the drive list does: a comment after it is no part of it.
TEST_F(StatsFolder, PercentagesWithACommentReadAsReportLoadingReadsThem)
{
    TStatsReport commented;
    commented.Health = QStringLiteral("98 % (was 99 %)");
    commented.Activity = QStringLiteral("12 % (peak 100 %)");
    Place("data_2026_01_14.xml", commented, At(14, 10));
    EXPECT_EQ(Values(Build(StatsHealth)), QList<double>{98});
    EXPECT_EQ(Values(Build(StatsDiskActivity)), QList<double>{12});
}

TEST_F(StatsFolder, TemperaturesInTheDisplayUnit)
{
    // A temperature of "-1" gives no point, while an average of "0 C" gives 0.
    TStatsReport unknown;
    unknown.Temperature = QStringLiteral("-1");
    unknown.DailyAverage = QStringLiteral("0 C");
    TStatsReport empty;
    empty.Temperature.clear();
    empty.DailyMaximum.clear();
    TStatsReport hot;
    hot.Temperature = QStringLiteral("95 C");
    // 104 F is 40 C, which is the third daily average below.
    hot.DailyAverage = QStringLiteral("104 F");
    Place("data_2026_01_12.xml", unknown, At(12, 10));
    Place("data_2026_01_13.xml", empty, At(13, 10));
    Place("data_2026_01_14.xml", hot, At(14, 10));

    EXPECT_EQ(Values(Build(StatsCurrentTemperature)), QList<double>{95});
    EXPECT_EQ(Values(Build(StatsDailyAverage)), (QList<double>{0, 33.5, 40}));
    // The cleared maximum gives no point, so only two of the three reports chart a value.
    EXPECT_EQ(Values(Build(StatsDailyMaximum)), (QList<double>{45, 45}));

    request.TempUnit = TempUnitFahrenheit;
    request.TempUnitSuffix = QStringLiteral("°F");
    const TStatsChart current = Build(StatsCurrentTemperature);
    // 95 C is 95 * 9 / 5 + 32 = 203 F, which is charted as 199.
    EXPECT_EQ(Values(current), QList<double>{199}); // 203 capped
    // The axis title ends with the display unit in brackets.
    EXPECT_TRUE(current.AxisTitle.endsWith(QStringLiteral("[°F]"))) << current.AxisTitle.toStdString();
    // 0 C gives 32 F, the default 33.5 C gives 92.3 F, shown as 92, and 104 F stays 104.
    EXPECT_EQ(Values(Build(StatsDailyAverage)), (QList<double>{32, 92, 104}));
}

// "38.5 C" is charted near 38 degrees, as the drive list shows it, not as 385.
TEST_F(StatsFolder, DecimalTemperaturesReadWithTheirDecimals)
{
    TStatsReport decimal;
    decimal.Temperature = QStringLiteral("38.6 C");
    // A comma as the decimal mark and a time in brackets after the value are both accepted: this
    // charts as 50.
    decimal.DailyMaximum = QStringLiteral("49,5 C (12:30)");
    TStatsReport fahrenheit;
    fahrenheit.Temperature = QStringLiteral("104.5 F");
    fahrenheit.DailyMaximum = QStringLiteral("45 C");
    Place("data_2026_01_13.xml", decimal, At(13, 10));
    Place("data_2026_01_14.xml", fahrenheit, At(14, 10));
    EXPECT_EQ(Values(Build(StatsCurrentTemperature)), (QList<double>{39, 40}));
    EXPECT_EQ(Values(Build(StatsDailyMaximum)), (QList<double>{50, 45}));

    request.TempUnit = TempUnitFahrenheit;
    request.TempUnitSuffix = QStringLiteral("°F");
    // In Fahrenheit, 38.6 C (101.48 F) charts as 101.
    EXPECT_EQ(Values(Build(StatsCurrentTemperature)), (QList<double>{101, 104}));
}

// A health of "45.5 %" is charted as the drive list shows it (46), not as 455.
TEST_F(StatsFolder, DecimalHealthReadWithItsDecimals)
{
    TStatsReport decimal;
    decimal.Health = QStringLiteral("45.5 %");
    // Charted as 12 for disk activity, since the activity of this report is empty.
    decimal.Usage = QStringLiteral("12,5 %");
    TStatsReport whole;
    whole.Health = QStringLiteral("85 % (was 86.5 %)");
    Place("data_2026_01_13.xml", decimal, At(13, 10));
    Place("data_2026_01_14.xml", whole, At(14, 10));
    EXPECT_EQ(Values(Build(StatsHealth)), (QList<double>{46, 85}));
    // The report with whole numbers keeps the default usage, 7.
    EXPECT_EQ(Values(Build(StatsDiskActivity)), (QList<double>{12, 7}));
}

TEST_F(StatsFolder, VolumePointsCompareMegabytes)
{
    TStatsReport grown;
    // 2 TB is 2097152 MB, which differs from the selected volume's 1572864 MB, so this report
    // gives no point.
    grown.Volumes = QStringList{QStringLiteral(R"v(Drive="D: (#1-2)" Total_Space="2 TB" Free_Space="1 TB")v")};
    TStatsReport unreadable;
    // The total matches, but a free space of "?" gives no point.
    unreadable.Volumes = QStringList{QStringLiteral(R"v(Drive="D: (#1-2)" Total_Space="1572864 MB" Free_Space="?")v")};
    Place("data_2026_01_12.xml", TStatsReport(), At(12, 10));
    Place("data_2026_01_13.xml", grown, At(13, 10));
    Place("data_2026_01_14.xml", unreadable, At(14, 10));

    // The line as the drive list shows it, and the total in MB that each report's volume total is
    // compared with.
    const TStatsVolume d{QStringLiteral("D: (#1-2)      Total Space: 1572864 MB      Free Space: 524800 MB"), 1572864};
    const TStatsChart chart = Build(StatsFreeSpace, All(), d);
    EXPECT_EQ(Values(chart), QList<double>{524800});
    EXPECT_FALSE(chart.Axis.Automatic);
    EXPECT_EQ(chart.Axis.Min, 0);
    // In both charts here the maximum is the value rounded up to a multiple of 10000: 524800 gives
    // 530000 and 23456 gives 30000.
    EXPECT_EQ(chart.Axis.Max, 530000);

    const TStatsVolume c{QStringLiteral("C: (#0)      Total Space: 237824 MB      Free Space: 23456 MB"), 237824};
    const TStatsChart small = Build(StatsFreeSpace, All(), c);
    EXPECT_EQ(Values(small), QList<double>{23456});
    EXPECT_EQ(small.Axis.Max, 30000);
}

TEST_F(StatsFolder, AnEmptyFolderGivesTheDefaultAxes)
{
    // The hourly file holds an error text instead of a report, so no kind finds a value.
    PlaceReport(folder, QStringLiteral("data_2026_01_14_03.xm2"), "ERROR 5: access denied\r\n", At(14, 3));
    for (int kind = 0; kind < kStatsKindCount; ++kind) {
        // Set again for each kind; with an unreadable virtual memory text, that axis falls back to
        // 8192.
        request.VirtualMemory = QStringLiteral("unknown");
        const TStatsChart chart = Build(kind);
        EXPECT_TRUE(chart.Points.isEmpty()) << kind;
        EXPECT_FALSE(chart.Axis.Automatic) << kind;
        // Free space and the kinds from StatsPhysicalMemory on start at 0; the others start at
        // -0.05 and end at 1.0.
        const double min = kind == StatsFreeSpace || kind >= StatsPhysicalMemory ? 0 : -0.05;
        const double max = kind == StatsPhysicalMemory ? 16384 : kind == StatsVirtualMemory ? 8192 : 1.0;
        EXPECT_EQ(chart.Axis.Min, min) << kind;
        EXPECT_EQ(chart.Axis.Max, max) << kind;
    }
}

TEST_F(StatsFolder, RequestFromTheDriveAndItsHost)
{
    THostData host;
    host.HostName = QStringLiteral("ws-stats"); // the folder is found whatever its case
    host.Port = 61230;
    host.Description = QStringLiteral("Front desk");
    host.CPUUsage = QStringLiteral("CPU0: 12 %");
    host.PartitionCount = 1;
    host.Partitions[0].Drive = QStringLiteral("D: (#1-2)");
    host.Partitions[0].TotalSpace = 1572864;
    host.Partitions[0].FreeSpace = 524800;
    TDriveRecord drive;
    // The record points at a local host, which stays alive for the whole test.
    drive.Host = &host;
    drive.DiskNumber = 1;
    drive.Model = request.Model;
    drive.Serial = request.Serial;

    TStatisticsRequest made;
    ASSERT_TRUE(MakeStatisticsRequest(StatsFreeSpace, drive, TempUnitFahrenheit, made));
    EXPECT_EQ(made.Folder, folder);
    // Description, host name and port in brackets.
    EXPECT_EQ(made.HostName, QStringLiteral("Front desk - ws-stats (61230)"));
    EXPECT_EQ(made.TempUnitSuffix, QStringLiteral("°F"));
    ASSERT_EQ(made.Volumes.size(), 1);
    // Drive, total and free space in MB, separated by runs of six blanks.
    EXPECT_EQ(made.Volumes[0].Line,
              QStringLiteral("D: (#1-2)      Total Space: 1572864 MB      Free Space: 524800 MB"));
    EXPECT_EQ(made.Volumes[0].TotalMB, 1572864);

    // A host name with a parent-folder step makes the request fail and fills the error text.
    host.HostName = QStringLiteral("../outside");
    QString error;
    EXPECT_FALSE(MakeStatisticsRequest(StatsHealth, drive, TempUnitCelsius, made, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(StatsAxis, MemoryTotalOrTheDefault)
{
    const struct {
        const char *Text;
        double Max;
    } cases[] = {
        {"16384 MB, free: 9120 MB (55 %)", 16384},
        {"16384", 8192},       // no blank
        {"0 MB", 8192},
        {"1000000 MB", 8192},
        {"999999 MB", 999999},
        {"", 8192},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatsMemoryAxisMax(QString::fromLatin1(c.Text)), c.Max) << c.Text;
}

TEST(StatsTexts, SecondLineByKind)
{
    TStatisticsRequest request;
    request.Model = QStringLiteral("Tarrow TH2000-7K");
    request.Serial = QStringLiteral("TW1K9ZB4");
    request.DiskNumber = 1;
    request.CPUTypeSpeed = QStringLiteral("Quadrant Q7");
    request.CPUUsage = QStringLiteral("CPU0: 12 %, CPU1: 8 %");
    // For a disk kind: "#" and the disk number, " : ", then the model and the serial in brackets.
    EXPECT_EQ(StatsDiskName(request), QStringLiteral("#1 : Tarrow TH2000-7K (TW1K9ZB4)"));
    request.Kind = StatsCPUUsage;
    // For CPU usage: the CPU type, followed by the count of processors in brackets when there is
    // more than one.
    EXPECT_EQ(StatsDiskName(request), QStringLiteral("Quadrant Q7 [2]"));
    request.CPUUsage = QStringLiteral("CPU0: 12 %");
    EXPECT_EQ(StatsDiskName(request), QStringLiteral("Quadrant Q7"));
    // The text before the first blank, in upper case: "d:" gives "D:".
    EXPECT_EQ(StatsLogicalDrive(QStringLiteral("d: (#1-2)      Total Space: 1 MB")), QStringLiteral("D:"));
}
