// Cell texts, hints, pictures and fills of the drive list, with the locale pinned.
#include "drive_list_fixture.h"
#include "qt_print.h"
#include "core/model/date_serial.h"
#include "core/model/drive_cells.h"
#include "core/model/threshold_cache.h"
#include "foundation/lang_text.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Sets the default QLocale for its lifetime and puts the C locale back when destroyed, so number
// and date formats follow the pinned locale and no test leaves its locale to the next.
class TPinnedLocale {
public:
    explicit TPinnedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TPinnedLocale() { QLocale::setDefault(QLocale::c()); }
};

// One row of the text table: Setup changes host, drive and settings, Column picks the cell, and
// the two texts are expected under the C and the German locale.
struct TCellCase {
    const char *Name;
    std::function<void(THostData &, TDriveRecord &, TDriveListSettings &)> Setup;
    int Column;
    QString InC;
    QString InGerman;
};

class DriveCells : public ::testing::TestWithParam<TCellCase> {};

TEST_P(DriveCells, TextInBothLocales)
{
    const TCellCase &c = GetParam();
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws-01"));
    TDriveRecord &drive = fixture.AddDrive(host);
    TDriveListSettings settings;
    c.Setup(host, drive, settings);
    // The cells are made only after Setup, so the changed settings are in place when the
    // constructor receives them.
    const TDriveCells cells(settings);
    {
        // This pin is destroyed at the block's end, before the German one is set.
        TPinnedLocale pin(QLocale::c());
        EXPECT_EQ(cells.GetPDNodeText(&drive, c.Column), c.InC);
    }
    TPinnedLocale pin(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(cells.GetPDNodeText(&drive, c.Column), c.InGerman);
}

const auto nothing = [](THostData &, TDriveRecord &, TDriveListSettings &) {};
// Volumes are separated by "&", each giving disk numbers, letter, total and free in MB, with "1-2"
// spanning disks 1 and 2. Disk 0 has 506 of 1000 free, 50.6 %. Disk 2 finds the spanning volume,
// marked RAID. Disk 3's 250 free of 100 shows as 100.0 %. Disk 7 is on none and reads N/A.
const QString volumes = QStringLiteral("0,C,1000,506&1-2,D,2000,100&3,E,100,250");
const QString degree = QStringLiteral(u"\u00B0");

// TotalSize is in MB: 1907729 / 1048576 is about 1.819, shown as "1.82 TB". 3 * 1024 - 1 written
// shows as "2", cut to whole gigabytes, not rounded. The German texts differ only by the decimal
// comma.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveCells,
    ::testing::Values(
        TCellCase{"HostNameAlone", nothing, 0, "ws-01", "ws-01"},
        TCellCase{"DescriptionTrimmed",
                  [](THostData &h, TDriveRecord &, TDriveListSettings &) { h.Description = QStringLiteral("  Mail "); },
                  0, "Mail - ws-01", "Mail - ws-01"},
        TCellCase{"ComputerNameForAnAddress",
                  [](THostData &h, TDriveRecord &, TDriveListSettings &) {
                      // An address as host name takes the computer name as its description, unless
                      // AutoHostNameAsDescription is off, as in the next case.
                      h.HostName = QStringLiteral("10.0.0.5");
                      h.ComputerName = QStringLiteral("PC7");
                  },
                  0, "PC7 - 10.0.0.5", "PC7 - 10.0.0.5"},
        TCellCase{"AddressAloneWithoutTheSetting",
                  [](THostData &h, TDriveRecord &, TDriveListSettings &s) {
                      h.HostName = QStringLiteral("10.0.0.5");
                      h.ComputerName = QStringLiteral("PC7");
                      s.AutoHostNameAsDescription = false;
                  },
                  0, "10.0.0.5", "10.0.0.5"},
        TCellCase{"Capacity", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.TotalSize = 1907729; }, 2,
                  "1.82 TB", "1,82 TB"},
        TCellCase{"FreeOfTheDisk",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 0;
                  },
                  3, "506.00 MB", "506,00 MB"},
        TCellCase{"FreeOfASpanningVolume",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 2;
                  },
                  3, "RAID: 100.00 MB", "RAID: 100,00 MB"},
        TCellCase{"NoVolumeFree",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 7;
                  },
                  3, "N/A", "N/A"},
        TCellCase{"NoVolumePercent",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 7;
                  },
                  4, "N/A", "N/A"},
        TCellCase{"FreePercent",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 0;
                  },
                  4, "50.6 %", "50,6 %"},
        TCellCase{"MoreFreeThanTotalIsWhole",
                  [](THostData &h, TDriveRecord &d, TDriveListSettings &) {
                      h.PartitionSummary = volumes;
                      d.DiskNumber = 3;
                  },
                  4, "100.0 %", "100,0 %"},
        TCellCase{"UnknownTemperature", nothing, 5, "? " + degree + "C", "? " + degree + "C"},
        TCellCase{"Temperature", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.Temperature = 35; }, 5,
                  "35 " + degree + "C", "35 " + degree + "C"},
        TCellCase{"Fahrenheit",
                  [](THostData &, TDriveRecord &d, TDriveListSettings &s) {
                      // 35 °C is 35 * 9 / 5 + 32 = 95 °F, and TempUnitSuffix is set to match the
                      // unit.
                      d.Temperature = 35;
                      s.TempUnit = TempUnitFahrenheit;
                      s.TempUnitSuffix = QStringLiteral(u"\u00B0F");
                  },
                  5, "95 " + degree + "F", "95 " + degree + "F"},
        TCellCase{"UnknownHealth", nothing, 6, "? %", "? %"},
        TCellCase{"Performance", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.Performance = 97; }, 7,
                  "97 %", "97 %"},
        TCellCase{"NoStartStop", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.StartStopCount = 0; }, 15,
                  "", ""},
        TCellCase{"StartStop", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.StartStopCount = 1234; },
                  15, "1234", "1234"},
        TCellCase{"WritesInWholeGigabytes",
                  [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.LifetimeWrites = 3 * 1024 - 1; }, 16, "2",
                  "2"},
        TCellCase{"BadAndPending",
                  [](THostData &, TDriveRecord &d, TDriveListSettings &) {
                      // Both sector counts show as "bad / pending". With only a pending count the
                      // cell is just that number, and with neither it is empty.
                      d.BadSectorCount = 3;
                      d.PendingSectorCount = 1;
                  },
                  17, "3 / 1", "3 / 1"},
        TCellCase{"PendingAlone", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.PendingSectorCount = 1; },
                  17, "1", "1"},
        TCellCase{"NoSectorCounts", nothing, 17, "", ""},
        TCellCase{"NeverSeen", nothing, 10, LangText(200237), LangText(200237)},
        TCellCase{"OfflineTimeUnknown", [](THostData &, TDriveRecord &d, TDriveListSettings &) { d.LastUpdate = -1.0; },
                  10, LangText(200004), LangText(200004)},
        TCellCase{"HostColumn",
                  [](THostData &h, TDriveRecord &, TDriveListSettings &) { h.WindowsVersion = QStringLiteral("10.0"); },
                  19, "10.0", "10.0"},
        TCellCase{"BeyondTheColumns", nothing, 22, "", ""}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(DriveCellsStatus, DatesFollowTheLocale)
{
    test::TDriveListFixture fixture;
    TDriveRecord &drive = fixture.AddDrive(fixture.AddHost(QStringLiteral("ws")));
    drive.Online = false;
    drive.LastUpdate = DateTimeToSerial(QDateTime(QDate(2026, 3, 4), QTime(13, 5, 6)));
    const TDriveCells cells;
    TPinnedLocale pin(QLocale(QLocale::German, QLocale::Germany));
    const QString text = cells.GetPDNodeText(&drive, 10);
    EXPECT_TRUE(text.startsWith(LangText(200004) + QLatin1String(", "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("04.03.26 13:05:06"))) << text.toStdString();
    drive.Online = true;
    drive.OnlineSince = drive.LastUpdate;
    EXPECT_EQ(cells.GetPDNodeText(&drive, 10),
              LangText(200151).replace(QLatin1String("%1"), QLatin1String("04.03.26 13:05:06")));
    EXPECT_EQ(cells.GetPDHintText(&drive, 10), cells.GetPDNodeText(&drive, 10));
}

// Hint lines are joined by CR alone. An archived host's hint starts with a starred line, then
// name, port, trimmed description and installed version.
TEST(DriveCellsHints, LinesOfEachColumn)
{
    TPinnedLocale pin(QLocale::c());
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws-01"), 61230);
    TDriveRecord &drive = fixture.AddDrive(host);
    const TDriveCells cells;
    const QChar cr = QLatin1Char('\r');

    host.Archived = true;
    host.Description = QStringLiteral(" Mail ");
    host.InstalledVersion = QStringLiteral("4.2");
    const QStringList hostLines = cells.GetPDHintText(&drive, 0).split(cr);
    ASSERT_EQ(hostLines.size(), 5);
    EXPECT_EQ(hostLines[0], QLatin1String("*** ") + LangText(200174) + QLatin1String(" ***"));
    EXPECT_EQ(hostLines[1], LangText(200015) + QLatin1String(" ws-01"));
    EXPECT_EQ(hostLines[2], LangText(544) + QLatin1String(": 61230"));
    EXPECT_EQ(hostLines[3], LangText(200016) + QLatin1String(" Mail"));
    EXPECT_EQ(hostLines[4], LangText(184) + QLatin1String(" 4.2"));

    // The drive-model hint has five lines, and none at all once the model is empty.
    EXPECT_EQ(cells.GetPDHintText(&drive, 1).count(cr), 4);
    drive.Model.clear();
    EXPECT_EQ(cells.GetPDHintText(&drive, 1), QString());

    // Temperature: previous value, both thresholds, daily average in its shortest form.
    drive.Temperature = 41;
    drive.PrevTemperature = 39;
    drive.DailyAverageTemp = 38.5;
    const QStringList temp = cells.GetPDHintText(&drive, 5).split(cr);
    ASSERT_EQ(temp.size(), 4);
    EXPECT_EQ(temp[0], LangText(200018) + QStringLiteral(u": 39 \u00B0C -> 41 \u00B0C"));
    EXPECT_TRUE(temp[1].endsWith(QStringLiteral(u") 40 \u00B0C")));
    EXPECT_TRUE(temp[2].endsWith(QStringLiteral(u") 50 \u00B0C")));
    EXPECT_EQ(temp[3], LangText(259) + QStringLiteral(u": 38.5 \u00B0C"));
    // A temperature of 0 gives no hint at all.
    drive.Temperature = 0;
    EXPECT_EQ(cells.GetPDHintText(&drive, 5), QString());

    // A description without blanks is not wrapped; health adds the two thresholds.
    drive.DescriptionText = QString(80, QLatin1Char('x'));
    drive.Health = 80;
    const QStringList health = cells.GetPDHintText(&drive, 6).split(cr);
    ASSERT_EQ(health.size(), 3);
    EXPECT_EQ(health[0], drive.DescriptionText);
    // The second health line ends with the default warning threshold of 90.
    EXPECT_TRUE(health[1].endsWith(QLatin1String(") 90 %")));

    drive.SelfTestStatus = QStringLiteral("OK");
    // With a self-test status, column 11 has six lines; column 12 and a null drive give no hint.
    EXPECT_EQ(cells.GetPDHintText(&drive, 11).count(cr), 5);
    EXPECT_EQ(cells.GetPDHintText(&drive, 12), QString());
    EXPECT_EQ(cells.GetPDHintText(nullptr, 0), QString());
}

// One row: health and temperature set on the drive, then the expected picture of column 1 and
// whether and how columns 6 and 5 are filled. Fill colours are compared only when a fill is
// expected.
struct TStyleCase {
    const char *Name;
    int Health;
    int Temperature;
    int DiskImage;
    bool HealthFilled;
    quint32 HealthFill;
    bool TempFilled;
    quint32 TempFill;
};

class DriveCellStyle : public ::testing::TestWithParam<TStyleCase> {};

// Defaults: health warning 90, critical 50; temperature warning 40, critical 50.
TEST_P(DriveCellStyle, PicturesAndFills)
{
    const TStyleCase &c = GetParam();
    test::TDriveListFixture fixture;
    TDriveRecord &drive = fixture.AddDrive(fixture.AddHost(QStringLiteral("ws")));
    drive.Health = c.Health;
    drive.Temperature = c.Temperature;
    TDriveListSettings settings;
    const TDriveCells cells(settings);
    // Column 1 carries the disk picture, 6 the health fill and 5 the temperature fill.
    EXPECT_EQ(cells.CellStyle(&drive, 1).Image, c.DiskImage);
    const TCellStyle health = cells.CellStyle(&drive, 6);
    EXPECT_EQ(health.Filled, c.HealthFilled);
    if (c.HealthFilled) {
        EXPECT_EQ(health.FillColor, c.HealthFill);
    }
    const TCellStyle temp = cells.CellStyle(&drive, 5);
    EXPECT_EQ(temp.Filled, c.TempFilled);
    if (c.TempFilled) {
        EXPECT_EQ(temp.FillColor, c.TempFill);
    }
}

// RB marks the critical and hot cells of the table below, and YB the warning and warm ones.
constexpr quint32 RB = 0xB0B0FF, YB = 0xB0FFFF;
// Health counts as reached at its threshold, 90 warning and 50 critical, and temperature at 40
// warm and 50 hot. Critical health wins the picture over heat (40 and 55). A hot drive with good
// or unknown health shows the hot picture and a warm one the warning picture. Health 0 is
// critical, not unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveCellStyle,
    ::testing::Values(TStyleCase{"AllUnknown", -1, -1, ImageDiskUnknown, false, 0, false, 0},
                      TStyleCase{"UnknownHealthHot", -1, 55, ImageDiskHot, false, 0, true, RB},
                      TStyleCase{"Good", 95, 30, ImageDiskGood, false, 0, false, 0},
                      // At a threshold the picture and the cell agree: it has been reached.
                      TStyleCase{"JustAboveWarningIsGood", 91, 30, ImageDiskGood, false, 0, false, 0},
                      TStyleCase{"AtWarningIsWarning", 90, 30, ImageDiskWarning, true, YB, false, 0},
                      TStyleCase{"Warning", 60, 30, ImageDiskWarning, true, YB, false, 0},
                      TStyleCase{"JustAboveCriticalIsWarning", 51, 30, ImageDiskWarning, true, YB, false, 0},
                      TStyleCase{"AtCriticalIsCritical", 50, 30, ImageDiskCritical, true, RB, false, 0},
                      TStyleCase{"AtWarmIsWarning", 95, 40, ImageDiskWarning, false, 0, true, YB},
                      TStyleCase{"JustBelowWarmIsGood", 95, 39, ImageDiskGood, false, 0, false, 0},
                      TStyleCase{"Critical", 40, 55, ImageDiskCritical, true, RB, true, RB},
                      TStyleCase{"WarmGood", 95, 45, ImageDiskWarning, false, 0, true, YB},
                      TStyleCase{"HotGood", 95, 50, ImageDiskHot, false, 0, true, RB},
                      TStyleCase{"ZeroHealthIsCritical", 0, 30, ImageDiskCritical, true, RB, false, 0}),
    [](const auto &info) { return std::string(info.param.Name); });

// TrendImage takes the previous value first: -1 is unknown, a rise from 39 to 40 is up, and a fall
// from 41 is down. Column 0 shows the offline picture while the drive is offline. Once it is
// online, column 10 shows the online picture, and column 0 the pushed one for a ".GUID-" key.
TEST(DriveCellStyleMore, TrendsOnlineAndFreeSpace)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws"));
    TDriveRecord &drive = fixture.AddDrive(host);
    const TDriveCells cells;
    EXPECT_EQ(TrendImage(-1, 40), ImageTrendUnknown);
    EXPECT_EQ(TrendImage(39, 40), ImageTrendUp);
    EXPECT_EQ(TrendImage(40, 40), ImageTrendSame);
    EXPECT_EQ(TrendImage(41, 40), ImageTrendDown);
    EXPECT_EQ(cells.CellStyle(&drive, 0).Image, ImageOffline);
    drive.Online = true;
    EXPECT_EQ(cells.CellStyle(&drive, 10).Image, ImageOnline);
    host.HostKey = QStringLiteral(".GUID-1234");
    EXPECT_EQ(cells.CellStyle(&drive, 0).Image, ImagePushedOnline);

    // Two volumes on disk 0: one low (10 % of 1000 is 100 MB, 50 free), one not.
    drive.DiskNumber = 0;
    host.PartitionCount = 2;
    host.Partitions[0].Disks.set(0);
    host.Partitions[0].TotalSpace = 1000;
    host.Partitions[0].FreeSpace = 50;
    host.Partitions[1].Disks.set(0);
    host.Partitions[1].TotalSpace = 1000;
    host.Partitions[1].FreeSpace = 500;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(drive), 1);
    EXPECT_EQ(cells.CellStyle(&drive, 4).FillColor, YB);
    // An MB limit of 600 on the second volume, with 500 free, lifts the status to 2 and the fill
    // to RB. Disk 5 is on no volume, so status 0 and no fill.
    host.Partitions[1].FreeSpaceLimitMB = true;
    host.Partitions[1].FreeSpaceLimit = 600;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(drive), 2);
    EXPECT_EQ(cells.CellStyle(&drive, 4).FillColor, RB);
    drive.DiskNumber = 5;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(drive), 0);
    EXPECT_FALSE(cells.CellStyle(&drive, 4).Filled);
}

// The cache is checked against the uncached routines for each kind of entry in the lists: a quoted
// model with a comma, a malformed entry, empty values, a catch-all "*" and an empty model. Each is
// tried with agent thresholds off and on, and in both temperature units.
TEST(ThresholdCache, AnswersAsTheRoutinesDo)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws"));
    TDriveRecord &drive = fixture.AddDrive(host);
    TThresholdSettings settings;
    settings.EnableModelSpecificThresholds = true;
    settings.EnableModelSpecificHealthThresholds = true;
    settings.ModelSpecificThresholdsC = QStringLiteral("Tarrow*:45:55,\"Odd, X\":47:,Bad:x:1,*:41:");
    settings.ModelSpecificHealthThresholds = QStringLiteral("Tarrow TH*::60,Norvik*:80:70");
    for (bool agent : {false, true}) {
        settings.ClientThresholds = agent;
        host.YellowTempC = 44;
        host.RedHealth = 33;
        // A new cache is built on each pass, after ClientThresholds and the host's own thresholds
        // are set.
        const TThresholdCache cache(settings);
        for (const char *model : {"Tarrow TH2000", "Odd, X", "Bad", "Norvik NS1", "Other", ""}) {
            drive.Model = QString::fromUtf8(model);
            for (int unit : {TempUnitCelsius, TempUnitFahrenheit}) {
                SCOPED_TRACE(std::string(model) + (agent ? " agent" : "") + (unit ? " F" : " C"));
                EXPECT_EQ(cache.YellowTemp(40, &drive, unit), GetYellowTempThreshold(40, &drive, unit, settings));
                EXPECT_EQ(cache.RedTemp(50, &drive, unit), GetRedTempThreshold(50, &drive, unit, settings));
            }
            EXPECT_EQ(cache.YellowHealth(90, &drive), GetYellowHealthThreshold(90, &drive, settings));
            EXPECT_EQ(cache.RedHealth(50, &drive), GetRedHealthThreshold(50, &drive, settings));
        }
    }
}

} // namespace
