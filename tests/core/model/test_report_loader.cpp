/*
 * Tests for TReportLoader. Each test writes an XML report into a host folder under a temporary
 * data root and loads it through LoadAndInitHostData, as a download would. It then checks the host
 * record, the drive records in the shared TDataModel, the events caught by a recording sink, and
 * the "! added " and "! removed " copies left in that folder. One model, settings object, event
 * sink and manual clock are wired into one loader per test, so state carries from one load to the
 * next: reloading a folder is expected to reuse the host record and match drives by serial.
 * Reports come either from fixture files or from a TReportSpec rendered by BuildReport.
 */
#include "core/model/report_loader.h"

#include "core/alerts/drive_event_sink.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "model_test_files.h"
#include "qt_print.h"
#include "support/recording_event_sink.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <stdexcept>

namespace kvl {
namespace {

using test::BuildReport;
using test::TDiskSpec;
using test::TReportSpec;

// Reads a named report from the fixtures' reports directory. A file that cannot be opened gives an
// empty QByteArray instead of an error, so the load of that content is what the test then sees.
QByteArray Fixture(const char *name)
{
    QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Defaults give a disk at 100 % health and 35 C, so a test writes out only the values it changes.
TDiskSpec Disk(const QString &serial, const QString &health = QStringLiteral("100 %"),
               const QString &temperature = QStringLiteral("35 C"))
{
    return test::MakeDisk(serial, health, temperature);
}

class ReportLoaderTest : public ::testing::Test {
protected:
    // Writes a report into the host's folder; the path.
    QString Put(const QString &folder, const QString &name, const QByteArray &content)
    {
        // The path is data root / folder / name. Download later turns the same folder name into
        // the host key, so the folder picks the host.
        const QString path = QDir(GetHostDataRoot()).filePath(folder + QLatin1Char('/') + name);
        test::WriteFile(path, content);
        return path;
    }
    // Every spec-built report gets the same default name, so repeated Puts in one folder overwrite
    // one file instead of piling up reports.
    QString Put(const QString &folder, const TReportSpec &spec, const QString &name = QStringLiteral("data_2026_01_15.xml"))
    {
        return Put(folder, name, BuildReport(spec));
    }
    // A load after a download of the host whose folder this is.
    Result<PHostData> Download(const QString &file, int startFlag = 0)
    {
        // The host key is the upper-cased name of the report's parent folder; for example
        // ".../ws-alpha_61230/data.xml" gives "WS-ALPHA_61230". startFlag stays 0 unless a test
        // passes StartFlagFirstSweep.
        return loader.LoadAndInitHostData(file, QFileInfo(QFileInfo(file).path()).fileName().toUpper(), startFlag);
    }
    // Drives in the order the model's DriveList keeps for this host; tests index into this order.
    QList<PDriveRecord> Drives(const THostData *host) const { return model.DriveList.DrivesOfHost(host); }
    QStringList Serials(const THostData *host) const
    {
        QStringList serials;
        for (PDriveRecord drive : Drives(host))
            serials.append(drive->Serial);
        return serials;
    }
    // Counts directory names that begin with the prefix. Hard links to one file each count, so
    // this gives names, not stored files.
    int Copies(const QString &folder, const QString &prefix) const
    {
        return int(QDir(QDir(GetHostDataRoot()).filePath(folder)).entryList({prefix + QLatin1Char('*')}).size());
    }
    // How many files the copies of that name take on the disk: copies of one load are links
    // to one file, and each reads as the whole report.
    int StoredCopies(const QString &folder, const QString &prefix) const
    {
        // Each matching name is stat'ed, and its inode goes into a set, so three links to one file
        // count once. A name that cannot be stat'ed, or whose content lacks the disk-0 section of
        // a full report, makes the result -1, which fails any count the test expects.
        const QDir dir(QDir(GetHostDataRoot()).filePath(folder));
        std::set<ino_t> inodes;
        for (const QString &name : dir.entryList({prefix + QLatin1Char('*')})) {
            struct stat info {};
            if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &info) != 0)
                return -1;
            QFile copy(dir.filePath(name));
            if (!copy.open(QIODevice::ReadOnly) || !copy.readAll().contains("Physical_Disk_Information_Disk_0"))
                return -1;
            inodes.insert(info.st_ino);
        }
        return int(inodes.size());
    }

    // Members are built in declaration order, and the loader comes last because it holds
    // references to model, settings, events and clock. The temporary data folder comes first so
    // the data root exists before anything writes to it.
    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    TReportLoader loader{model, settings, events, clock};
};

// The fixture has three disks and three volumes; every host, volume and drive field the loader
// fills is checked against it.
TEST_F(ReportLoaderTest, ThreeDiskFixtureGivesTheValuesOfItsReport)
{
    const QString file = Put(QStringLiteral("ws-alpha_61230"), QStringLiteral("data_2024_03_11.xml"),
                             Fixture("three_disks.xml"));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded) << loaded.Error().toStdString();
    const THostData &host = *loaded.Value();

    // The key is the upper-cased folder name; the port is the number after the underscore; the
    // computer name is upper case; the host name is written "Ws-alpha".
    EXPECT_EQ(host.HostKey, QStringLiteral("WS-ALPHA_61230"));
    EXPECT_EQ(host.HostName, QStringLiteral("Ws-alpha"));
    EXPECT_EQ(host.Port, 61230);
    EXPECT_EQ(host.ComputerName, QStringLiteral("WS-ALPHA"));
    EXPECT_EQ(host.ReportFile, file);
    EXPECT_EQ(host.WindowsVersion, QStringLiteral("Windows 10 Professional 64-bit, build 19045"));
    EXPECT_EQ(host.CPUTypeSpeed, QStringLiteral("Quadrant Q7-4400 @ 3.60 GHz"));
    EXPECT_EQ(host.InstalledVersion, QStringLiteral("6.4.2.0518"));
    EXPECT_EQ(host.UpdateInterval, 600);
    EXPECT_EQ(host.OpticalDrives, QStringLiteral("Fg"));
    EXPECT_EQ(host.SystemUptime, QStringLiteral("3 days, 4 hours, 12 minutes"));
    EXPECT_EQ(host.CPUUsage, QStringLiteral("CPU0: 12 %, CPU1: 8 %, CPU2: 30 %, CPU3: 6 %"));
    EXPECT_EQ(host.PhysicalMemorySize, QStringLiteral("16384 MB, free: 9120 MB (55 %)"));
    EXPECT_EQ(host.VirtualMemory, QStringLiteral("32768 MB, free: 20480 MB (62 %)"));
    EXPECT_EQ(host.YellowTempC, 45);
    EXPECT_EQ(host.RedTempC, 55);
    EXPECT_EQ(host.YellowHealth, 70);
    EXPECT_EQ(host.RedHealth, 30);
    EXPECT_EQ(host.DiskCount, 3);
    // DiskNumbers holds the three disks in slots 0 to 2, and the slot after them holds 255.
    EXPECT_EQ(host.DiskNumbers[0], 0);
    EXPECT_EQ(host.DiskNumbers[2], 2);
    EXPECT_EQ(host.DiskNumbers[3], 255);
    // Each volume is written as disk numbers, letter, total and free, and volumes are joined by
    // "&". "1-2" marks a volume on disks 1 and 2, which the Disks flags below must also show.
    EXPECT_EQ(host.PartitionSummary, QStringLiteral("0,C,237824,120345&1-2,D,1572864,524800&2,E,476928,200000"));
    EXPECT_EQ(host.Projects,
              QStringList({QStringLiteral("Nightly backup D:=Active"), QStringLiteral("Defragment C:=Suspended")}));
    EXPECT_TRUE(host.Online);

    ASSERT_EQ(host.PartitionCount, 3);
    // Each volume's Disks flag n must be true exactly when n is in its list; this is checked for
    // disks 0 to 3.
    const struct { const char *drive; qint64 total, free; QList<int> disks; } volumes[] = {
        {"C: (#0)", 237824, 120345, {0}},
        {"D: (#1-2)", 1572864, 524800, {1, 2}},
        {"E: (#2)", 476928, 200000, {2}},
    };
    for (int i = 0; i < 3; ++i) {
        const TPartitionInfo &volume = host.Partitions[i];
        EXPECT_EQ(volume.Drive, QLatin1String(volumes[i].drive));
        EXPECT_EQ(volume.TotalSpace, volumes[i].total) << i;
        EXPECT_EQ(volume.FreeSpace, volumes[i].free) << i;
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(volume.Disks[n], volumes[i].disks.contains(n)) << i << " disk " << n;
        // All three volumes take a limit of 12, counted in percent because FreeSpaceLimitMB is
        // false.
        EXPECT_EQ(volume.FreeSpaceLimit, 12);
        EXPECT_FALSE(volume.FreeSpaceLimitMB);
    }

    const QList<PDriveRecord> drives = Drives(&host);
    ASSERT_EQ(drives.size(), 3);
    struct TExpected {
        const char *model, *firmware, *serial;
        qint64 size;
        int health, performance, temperature;
        double average;
        int maximum;
        qint64 writes;
        int acoustic, recommended, crc;
        qint64 startStop;
        int bad, pending;
    };
    // In the first row, startStop -1 stands for a value the loader left unknown. The third row's
    // CRC count 2147483647 is the largest int, and its health of 0 is what later raises a
    // condition event.
    const TExpected expected[] = {
        {"Norvik NS500 SSD", "FW1.02", "NV5A00123456", 476940, 100, 100, 35, 33.5, 38, 13107200, 0, 0, 0, -1, 0, 0},
        {"Tarrow TH2000-7K", "CC43", "TW1K9ZB4", 1907729, 62, 100, 47, 44.25, 49, 50855936, 254, 128, 0, 1234, 18, 3},
        {"Tarrow TH2000-7K", "CC43", "TW1K9ZC7", 1907729, 0, 71, 56, 52, 58, 53477376, 128, 128, 2147483647, 2603,
         500, 64},
    };
    for (int i = 0; i < 3; ++i) {
        const TDriveRecord &drive = *drives[i];
        const TExpected &want = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(drive.DiskNumber, i);
        EXPECT_EQ(drive.Host, &host);
        EXPECT_EQ(drive.Model, QLatin1String(want.model));
        EXPECT_EQ(drive.Firmware, QLatin1String(want.firmware));
        EXPECT_EQ(drive.Serial, QLatin1String(want.serial));
        EXPECT_EQ(drive.Interface, QStringLiteral("S-ATA Gen3, 6 Gbps"));
        EXPECT_EQ(drive.TotalSize, want.size);
        EXPECT_EQ(drive.Health, want.health);
        EXPECT_EQ(drive.Performance, want.performance);
        EXPECT_EQ(drive.Temperature, want.temperature);
        EXPECT_DOUBLE_EQ(drive.DailyAverageTemp, want.average);
        EXPECT_EQ(drive.DailyMaximumTemp, want.maximum);
        EXPECT_EQ(drive.LifetimeWrites, want.writes);
        EXPECT_EQ(drive.AcousticLevel, want.acoustic);
        EXPECT_EQ(drive.RecommendedAcousticLevel, want.recommended);
        EXPECT_EQ(drive.CRCErrorCount, want.crc);
        EXPECT_EQ(drive.StartStopCount, want.startStop);
        EXPECT_EQ(drive.BadSectorCount, want.bad);
        EXPECT_EQ(drive.PendingSectorCount, want.pending);
        // On a host's first load there is no earlier value, so PrevHealth stays -1.
        EXPECT_EQ(drive.PrevHealth, -1);
        EXPECT_TRUE(drive.Online);
        EXPECT_FALSE(drive.DescriptionText.isEmpty());
        EXPECT_FALSE(drive.SelfTestStatus.isEmpty());
    }
    EXPECT_EQ(drives[0]->ActiveUDMAMode, QStringLiteral("Ultra DMA Mode 6"));
    EXPECT_EQ(drives[2]->ActiveUDMAMode, QStringLiteral("Ultra DMA Mode 5"));
    EXPECT_EQ(drives[0]->DiskFamily, QStringLiteral("Norvik NS series"));
    EXPECT_EQ(drives[1]->FormFactor, QStringLiteral("3.5 inch"));
    EXPECT_EQ(drives[0]->PowerOnTime, QStringLiteral("212 days, 5 hours"));
    EXPECT_EQ(drives[2]->LastShortSelfTestResult, QStringLiteral("Read failure"));

    // A new host with no drive before: online event, no NewDrive, one copy per disk;
    // the condition events by the agent's own limits.
    EXPECT_EQ(events.Summary(), QStringList({"1:", "6:TW1K9ZB4", "8:TW1K9ZB4", "5:TW1K9ZC7", "9:TW1K9ZC7"}));
    EXPECT_EQ(events.Events[0].Host, &host) << "raised once the record exists";
    EXPECT_EQ(events.Events[0].Text, LangText(200006));
    EXPECT_EQ(events.Events[1].Host, &host);
    // Only the host-level first event is flagged LogAlways; the drive events after it are not.
    EXPECT_TRUE(events.Events[0].LogAlways);
    EXPECT_FALSE(events.Events[1].LogAlways);
    // Three "! added " names exist, one for each new disk, but StoredCopies expects a single inode
    // behind them.
    EXPECT_EQ(Copies(QStringLiteral("ws-alpha_61230"), QStringLiteral("! added ")), 3);
    EXPECT_EQ(StoredCopies(QStringLiteral("ws-alpha_61230"), QStringLiteral("! added ")), 1)
        << "the three copies of one report are stored once";
}

// Comments after values, numbers past every integer type, "nan" and "inf": each value
// reaches its record read up to its comment, clamped or as unknown, never wrapped.
TEST_F(ReportLoaderTest, OddNumbersBecomeClampedOrUnknownValues)
{
    const QString file = Put(QStringLiteral("ws-odd_61230"), QStringLiteral("data_2026_01_15.xml"),
                             Fixture("odd_values.xml"));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded) << loaded.Error().toStdString();
    const THostData &host = *loaded.Value();
    // Both temperature limits from the agent end up -1, while the yellow health limit of 70 is
    // still read.
    EXPECT_EQ(host.YellowTempC, -1);
    EXPECT_EQ(host.RedTempC, -1);
    EXPECT_EQ(host.YellowHealth, 70);
    // Volumes whose sizes could not be read keep empty fields in the summary and -1 in Partitions.
    // Only F, at 2097152 and 524800, is read in full.
    EXPECT_EQ(host.PartitionSummary, QStringLiteral("0,C,,&1,D,,&1,E,,&0,F,2097152,524800"));
    ASSERT_EQ(host.PartitionCount, 4);
    const std::pair<qint64, qint64> volumes[] = {{-1, -1}, {-1, -1}, {-1, -1}, {2097152, 524800}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(host.Partitions[i].TotalSpace, volumes[i].first) << i;
        EXPECT_EQ(host.Partitions[i].FreeSpace, volumes[i].second) << i;
    }

    // Sector counts above qint32 are clamped to this maximum and never wrap to negative values.
    constexpr int kMax = std::numeric_limits<qint32>::max();
    const struct {
        const char *Serial;
        int Health, Performance, Temperature;
        double Average;
        int Maximum;
        qint64 Writes, Size;
        int Bad, Pending;
    } expected[] = {
        // "98 % (was 99 %)", "40 C (Fan failure)", "38.5 C (Fri)", "49 C (12:30)"; sectors
        // 7FFFFFFFFFFFFFFF + 1.
        {"TW1K9ZD1", 98, 97, 40, 38.5, 49, 13107200, 1907729, kMax, kMax},
        // "-2147483648 F", a 401-digit average, "2147483647 F", "nan TB", 20-digit size
        // and health; sectors 7FFFFFFFFFFFFFFF twice.
        {"TW1K9ZD2", -1, 100, -1, -1.0, -1, -1, -1, kMax, -1},
    };
    const QList<PDriveRecord> drives = Drives(&host);
    ASSERT_EQ(drives.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const TDriveRecord &drive = *drives[i];
        SCOPED_TRACE(expected[i].Serial);
        EXPECT_EQ(drive.Serial, QLatin1String(expected[i].Serial));
        EXPECT_EQ(drive.Health, expected[i].Health);
        EXPECT_EQ(drive.Performance, expected[i].Performance);
        EXPECT_EQ(drive.Temperature, expected[i].Temperature);
        EXPECT_DOUBLE_EQ(drive.DailyAverageTemp, expected[i].Average);
        EXPECT_EQ(drive.DailyMaximumTemp, expected[i].Maximum);
        EXPECT_EQ(drive.LifetimeWrites, expected[i].Writes);
        EXPECT_EQ(drive.TotalSize, expected[i].Size);
        EXPECT_EQ(drive.BadSectorCount, expected[i].Bad);
        EXPECT_EQ(drive.PendingSectorCount, expected[i].Pending);
    }
    // Only the real warm disk warns; the agent's impossible limits gave way to the settings'.
    EXPECT_EQ(events.Summary(), QStringList({"1:", "8:TW1K9ZD1"}));
}

TEST_F(ReportLoaderTest, AgentEventsFahrenheitFallbacksAndPerVolumeLimits)
{
    const QString file = Put(QStringLiteral("LAB-PC07_61230"), QStringLiteral("data_2024_03_11.xml"),
                             Fixture("one_disk_events.xml"));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded);
    const THostData &host = *loaded.Value();
    EXPECT_EQ(host.CPUTypeSpeed, QStringLiteral("Quadrant Q2-2100 @ 2.40 GHz"));
    EXPECT_EQ(host.UpdateInterval, 300);
    // A report listing no optical drives gives an empty string, not a placeholder.
    EXPECT_EQ(host.OpticalDrives, QString());
    EXPECT_EQ(host.RedTempC, -1);
    ASSERT_EQ(host.PartitionCount, 2);
    // Per-volume limits: the first volume takes 5 in MB, the second 15 in percent.
    EXPECT_EQ(host.Partitions[0].FreeSpaceLimit, 5);
    EXPECT_TRUE(host.Partitions[0].FreeSpaceLimitMB);
    EXPECT_EQ(host.Partitions[1].FreeSpaceLimit, 15);
    EXPECT_FALSE(host.Partitions[1].FreeSpaceLimitMB);

    ASSERT_EQ(Drives(&host).size(), 1);
    const TDriveRecord &drive = *Drives(&host).first();
    EXPECT_EQ(drive.Firmware, QStringLiteral("FW0.91"));
    EXPECT_EQ(drive.Serial, QStringLiteral("NV2B00998877"));
    EXPECT_EQ(drive.TotalSize, 238475);
    EXPECT_EQ(drive.Health, 97);
    EXPECT_EQ(drive.Temperature, 40);
    // The daily average is given in Fahrenheit and converted: (100.5 - 32) * 5 / 9 is about 38.06
    // C.
    EXPECT_NEAR(drive.DailyAverageTemp, (100.5 - 32) * 5 / 9, 1e-9);
    EXPECT_EQ(drive.DailyMaximumTemp, 41);
    // A missing lifetime-writes value reads as -1 (unknown), not 0.
    EXPECT_EQ(drive.LifetimeWrites, -1);
    EXPECT_EQ(drive.BadSectorCount, 0);
    EXPECT_EQ(drive.PendingSectorCount, -1);

    // The agent's own list replaces the loader's NewDrive; "?" is ignored. The host's
    // first report raises them under its new record; the next one, listing the same
    // events, raises none of them again.
    EXPECT_EQ(events.Codes(), QList<int>({HostOnline, NewDrive, RemoveDrive, NewDrive, YelTemp}));
    EXPECT_EQ(events.Events[1].Host, &host);
    // Stamp carries the agent's own time string for the event, not the load time.
    EXPECT_EQ(events.Events[1].Stamp, QStringLiteral("20240310081500"));
    EXPECT_EQ(events.Events[1].Text, LangText(200007) + QLatin1Char(' ') + LangText(200009)
                                         + QStringLiteral(" Norvik NS250 SSD, S/N NV2B00998877"));
    EXPECT_EQ(events.Events[2].Text.left(LangText(200008).size()), LangText(200008));
    EXPECT_EQ(events.Events[3].Stamp, QStringLiteral("20240311120000"));
    // Loading the same report again raises only YelTemp, which comes from the drive's values; the
    // agent's listed events are not raised a second time.
    events.Clear();
    ASSERT_TRUE(Download(file));
    EXPECT_EQ(events.Codes(), QList<int>({YelTemp}));
    // The second load adds no copy, so one "! added " name remains.
    EXPECT_EQ(Copies(QStringLiteral("LAB-PC07_61230"), QStringLiteral("! added ")), 1);
}

// "38.5 C" is 38 degrees, not 385: read with its decimals and rounded, in Celsius and
// Fahrenheit; whole degrees read as before.
TEST_F(ReportLoaderTest, DecimalTemperaturesAreRounded)
{
    // Each of the three drives gives its temperature, daily average and maximum in decimal or
    // whole-degree form; DC0002's average comes from Fahrenheit.
    const QString file = Put(QStringLiteral("ws-decimal_61230"), QStringLiteral("data_2026_01_15.xml"),
                             Fixture("decimal_temperatures.xml"));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded) << loaded.Error().toStdString();
    const struct {
        const char *Serial;
        int Temperature;
        double Average;
        int Maximum;
    } expected[] = {
        {"DC0001", 38, 37.25, 50},
        {"DC0002", 40, (100.5 - 32) * 5 / 9, 50},
        {"DC0003", 41, 39, 46},
    };
    const QList<PDriveRecord> drives = Drives(loaded.Value());
    ASSERT_EQ(drives.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].Serial);
        EXPECT_EQ(drives[i]->Serial, QLatin1String(expected[i].Serial));
        EXPECT_EQ(drives[i]->Temperature, expected[i].Temperature);
        EXPECT_NEAR(drives[i]->DailyAverageTemp, expected[i].Average, 1e-9);
        EXPECT_EQ(drives[i]->DailyMaximumTemp, expected[i].Maximum);
    }
    // Two drives reach the yellow temperature limit after rounding, and none reaches red.
    EXPECT_EQ(events.Codes(), QList<int>({HostOnline, YelTemp, YelTemp}));
}

// "45.5 %" is 46 %, not 455 %: the health events and the fleet's average follow from it.
TEST_F(ReportLoaderTest, DecimalPercentagesAreRounded)
{
    // Four drives, each with a different way of writing percentages, and the health events that
    // follow from the rounded values.
    const QString file = Put(QStringLiteral("ws-percent_61230"), QStringLiteral("data_2026_01_15.xml"),
                             Fixture("decimal_percentages.xml"));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded) << loaded.Error().toStdString();
    const struct {
        const char *Serial;
        int Health;
        int Performance;
    } expected[] = {
        {"DP0001", 46, 86},  // 45.5 and 85.5: halves to the even neighbour
        {"DP0002", 86, 100}, // a decimal comma, a comment after the value
        {"DP0003", 1, 1},    // never down to 0, which predicts a failure
        {"DP0004", 98, 44},
    };
    const QList<PDriveRecord> drives = Drives(loaded.Value());
    ASSERT_EQ(drives.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].Serial);
        EXPECT_EQ(drives[i]->Serial, QLatin1String(expected[i].Serial));
        EXPECT_EQ(drives[i]->Health, expected[i].Health);
        EXPECT_EQ(drives[i]->Performance, expected[i].Performance);
    }
    // After the online event there are three health events, one for each drive that crosses a
    // limit after rounding.
    EXPECT_EQ(events.Codes(), QList<int>({HostOnline, RedHealth, YelHealth, RedHealth}));
}

TEST_F(ReportLoaderTest, ReportsWithoutUsableDisksGiveTheDummyDrive)
{
    // unfinished marks the fixture that should also raise ReportNotFinished.
    const struct { const char *fixture; bool unfinished; } cases[] = {
        {"no_disks.xml", false},
        {"wait.xml", true},
        {"broken_mismatched.xml", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        events.Clear();
        // The folder is the fixture's base name plus "_1", so "wait.xml" goes to "wait_1"; each
        // case is a separate host.
        const QString folder = QString::fromLatin1(c.fixture).section(QLatin1Char('.'), 0, 0) + QStringLiteral("_1");
        const Result<PHostData> loaded = Download(Put(folder, QStringLiteral("data_2024_03_11.xml"), Fixture(c.fixture)));
        ASSERT_TRUE(loaded);
        // A report with no usable disk still loads. DiskCount is 0, and the host gets exactly one
        // dummy drive record so it still appears in the drive list.
        EXPECT_EQ(loaded.Value()->DiskCount, 0);
        const QList<PDriveRecord> drives = Drives(loaded.Value());
        ASSERT_EQ(drives.size(), 1);
        EXPECT_TRUE(drives.first()->IsDummy());
        EXPECT_EQ(events.Codes().contains(ReportNotFinished), c.unfinished);
    }
}

TEST_F(ReportLoaderTest, IncompleteReportsAreNotLoaded)
{
    // A report cut off part way, or not XML at all, fails to load, and the model is left without
    // any host, drive or event.
    for (const char *fixture : {"broken_cut_off.xml", "broken_not_xml.xml"}) {
        SCOPED_TRACE(fixture);
        const Result<PHostData> loaded = Download(Put(QStringLiteral("WS-CUT_1"), QLatin1String(fixture), Fixture(fixture)));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(model.HostList.Count(), 0);
        EXPECT_EQ(model.DriveList.Count(), 0);
        EXPECT_TRUE(events.Events.isEmpty());
    }
}

// One fixture with a bad character must still load; the Latin-2 fixture and its UTF-8 twin must
// give the same text.
TEST_F(ReportLoaderTest, RepairedReportsAndLegacyEncodingLoad)
{
    const Result<PHostData> badChar =
        Download(Put(QStringLiteral("WS-BADCHAR_1"), QStringLiteral("data.xml"), Fixture("broken_bad_char.xml")));
    ASSERT_TRUE(badChar);
    ASSERT_EQ(Drives(badChar.Value()).size(), 1);
    // After repair, the expected serial and description are plain strings with spaces.
    EXPECT_EQ(Drives(badChar.Value()).first()->Serial, QStringLiteral("TW K7Q2M9"));
    EXPECT_EQ(Drives(badChar.Value()).first()->DescriptionText, QStringLiteral("Backup disk of R D, checked by IT"));

    const Result<PHostData> latin2 = Download(Put(QStringLiteral("KONYVELO_1"), QStringLiteral("data.xml"), Fixture("latin2.xml")));
    const Result<PHostData> utf8 = Download(Put(QStringLiteral("KONYVELO2_1"), QStringLiteral("data.xml"), Fixture("latin2_utf8.xml")));
    ASSERT_TRUE(latin2 && utf8);
    // Latin-2 bytes decode to accented letters such as Ö and Ő. The UTF-8 copy of the same report
    // must give identical names and descriptions.
    EXPECT_EQ(latin2.Value()->ComputerName, QStringLiteral("KÖNYVELŐ-PC"));
    EXPECT_EQ(latin2.Value()->ComputerName, utf8.Value()->ComputerName);
    EXPECT_EQ(Drives(latin2.Value()).first()->Serial, QStringLiteral("NV2B00ÁRVÍZ"));
    EXPECT_EQ(Drives(latin2.Value()).first()->DescriptionText, Drives(utf8.Value()).first()->DescriptionText);
}

// One host through a run of reports: what each does to the records and which events
// it raises.
TEST_F(ReportLoaderTest, SequenceOfReportsKeepsDrivesAndRaisesTheirEvents)
{
    const QString folder = QStringLiteral("ws-seq_61230");
    TReportSpec spec;
    // Two disks to begin with; every step below changes this spec further.
    spec.Disks = {Disk(QStringLiteral("A1")), Disk(QStringLiteral("B2"))};

    struct TStep {
        const char *name;
        std::function<void(TReportSpec &)> change;
        QStringList events;
        QStringList serials;
        int added, removed; // copies saved by this step
    };
    // Each step changes the spec left by the one before it. "a disk replaced" renames index 1,
    // which after "a disk removed" is C3, so C3 goes and D4 comes. "no disks" leaves one serial
    // "", the dummy drive, and its two removed copies are A1 and D4.
    const QList<TStep> steps = {
        {"first report", [](TReportSpec &) {}, {"1:"}, {"A1", "B2"}, 2, 0},
        {"same disks", [](TReportSpec &) {}, {}, {"A1", "B2"}, 0, 0},
        {"a disk added", [](TReportSpec &s) { s.Disks.append(Disk(QStringLiteral("C3"))); },
         {"3:C3"}, {"A1", "B2", "C3"}, 1, 0},
        {"a disk removed", [](TReportSpec &s) { s.Disks.removeAt(1); }, {"4:B2"}, {"A1", "C3"}, 0, 1},
        {"a disk replaced", [](TReportSpec &s) { s.Disks[1].Serial = QStringLiteral("D4"); },
         {"3:D4", "4:C3"}, {"A1", "D4"}, 1, 1},
        {"health falling", [](TReportSpec &s) { s.Disks[0].Health = QStringLiteral("85 %"); },
         {"6:A1"}, {"A1", "D4"}, 0, 0},
        {"health critical", [](TReportSpec &s) { s.Disks[0].Health = QStringLiteral("50 %"); },
         {"7:A1"}, {"A1", "D4"}, 0, 0},
        {"failure predicted", [](TReportSpec &s) { s.Disks[0].Health = QStringLiteral("0 %"); },
         {"5:A1"}, {"A1", "D4"}, 0, 0},
        {"temperature rising", [](TReportSpec &s) { s.Disks[1].Temperature = QStringLiteral("40 C"); },
         {"5:A1", "8:D4"}, {"A1", "D4"}, 0, 0},
        {"temperature critical", [](TReportSpec &s) { s.Disks[1].Temperature = QStringLiteral("50 C"); },
         {"5:A1", "9:D4"}, {"A1", "D4"}, 0, 0},
        {"no disks", [](TReportSpec &s) { s.Disks.clear(); }, {}, {""}, 0, 2},
        // Nothing changed: neither an online event nor a copy at every poll.
        {"still no disks", [](TReportSpec &) {}, {}, {""}, 0, 0},
        {"and again no disks", [](TReportSpec &) {}, {}, {""}, 0, 0},
        // The host answered all along: its disks come back without an online event.
        {"disks again", [](TReportSpec &s) { s.Disks = {Disk(QStringLiteral("A1"))}; }, {}, {"A1"}, 1, 1},
    };
    PHostData host = nullptr;
    int added = 0;
    int removed = 0;
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(spec);
        events.Clear();
        // Every step overwrites the same report file in one folder, so the same host is loaded
        // again.
        const Result<PHostData> loaded = Download(Put(folder, spec));
        ASSERT_TRUE(loaded);
        // After the first step, each load must return the same host pointer, not a new record.
        if (host) {
            EXPECT_EQ(loaded.Value(), host) << "one record for the host";
        }
        host = loaded.Value();
        EXPECT_EQ(events.Summary(), step.events);
        EXPECT_EQ(Serials(host), step.serials);
        // Copies build up in the folder, so the expected counts are running totals over all steps
        // so far.
        added += step.added;
        removed += step.removed;
        EXPECT_EQ(Copies(folder, QStringLiteral("! added ")), added);
        EXPECT_EQ(Copies(folder, QStringLiteral("! removed ")), removed);
        // With no filter set, every drive record has one index entry, including the dummy one.
        EXPECT_EQ(model.DriveIndexList.size(), model.DriveList.Count());
    }
    EXPECT_EQ(model.HostList.Count(), 1);

    // A broken report leaves the host as it was.
    events.Clear();
    // The cut-off fixture fails, and the drives and events from the last good report stay as they
    // were.
    EXPECT_FALSE(Download(Put(folder, QStringLiteral("data_2026_01_15.xml"), Fixture("broken_cut_off.xml"))));
    EXPECT_EQ(Serials(host), QStringList({"A1"}));
    EXPECT_TRUE(events.Events.isEmpty());
}

TEST_F(ReportLoaderTest, MatchedDrivesKeepTheirRecordAndPreviousValues)
{
    const QString folder = QStringLiteral("ws-prev_61230");
    TReportSpec spec;
    // A serial longer than its record's room still matches the stored one.
    const QString longSerial = QString(60, QLatin1Char('S'));
    // One drive at 90 % and 30 C; the second load changes both values so the previous values can
    // be checked.
    spec.Disks = {Disk(longSerial, QStringLiteral("90 %"), QStringLiteral("30 C"))};
    const Result<PHostData> first = Download(Put(folder, spec));
    ASSERT_TRUE(first);
    const PDriveRecord drive = Drives(first.Value()).first();
    // The 60-character serial is stored as 50 characters. Matching on the next load still finds
    // this record.
    EXPECT_EQ(drive->Serial.size(), 50);
    const double onlineSince = drive->OnlineSince;

    // A one-minute step on the manual clock, so LastUpdate can move past OnlineSince.
    clock.AdvanceMs(60000);
    spec.Disks[0].Health = QStringLiteral("80 %");
    spec.Disks[0].Temperature = QStringLiteral("33 C");
    events.Clear();
    ASSERT_TRUE(Download(Put(folder, spec)));
    ASSERT_EQ(Drives(first.Value()), QList<PDriveRecord>({drive}));
    // The matched record keeps the first report's health and temperature as its previous values.
    EXPECT_EQ(drive->PrevHealth, 90);
    EXPECT_EQ(drive->PrevTemperature, 30);
    EXPECT_EQ(drive->Health, 80);
    EXPECT_EQ(drive->OnlineSince, onlineSince) << "an online drive of a polled host stays online since";
    EXPECT_GT(drive->LastUpdate, onlineSince);
    // Health falling from 90 to 80 raises one YelHealth and no other event.
    EXPECT_EQ(events.Codes(), QList<int>({YelHealth}));
}

TEST_F(ReportLoaderTest, OnlineEventsFollowTheStartFlagAndDriveStates)
{
    // One host with one disk, reused for three loads with different start flags and drive states.
    const QString file = Put(QStringLiteral("ws-on_61230"), TReportSpec{QStringLiteral("WS-ON"), {Disk("A1")}});
    // With StartFlagFirstSweep the load raises no online event, and the drive still comes out
    // online.
    ASSERT_TRUE(Download(file, StartFlagFirstSweep));
    EXPECT_TRUE(events.Events.isEmpty()) << "no online event in the first sweep";
    ASSERT_TRUE(Download(file));
    EXPECT_TRUE(events.Events.isEmpty()) << "drives online already";
    // Marking the drive offline by hand makes the next ordinary load raise HostOnline again.
    Drives(model.HostList.At(0)).first()->Online = false;
    ASSERT_TRUE(Download(file));
    EXPECT_EQ(events.Codes(), QList<int>({HostOnline}));
}

TEST_F(ReportLoaderTest, PushedHostsWithOneComputerNameKeepTheirEventsApart)
{
    const TReportSpec spec{QStringLiteral("SHARED-NAME"), {Disk("A1")}};
    // Folders starting with "." hold pushed hosts. Both carry the same computer name but are kept
    // as separate records with port 0.
    const Result<PHostData> first = Download(Put(QStringLiteral(".GUID-AAA"), spec));
    const Result<PHostData> second = Download(Put(QStringLiteral(".GUID-BBB"), spec));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.Value()->HostName, second.Value()->HostName);
    EXPECT_EQ(first.Value()->Port, 0);
    // Each new host's first events go to its own record, not to the other of its name.
    ASSERT_EQ(events.Codes(), QList<int>({HostOnline, HostOnline}));
    EXPECT_EQ(events.Events[0].Host, first.Value());
    EXPECT_EQ(events.Events[1].Host, second.Value());
    events.Clear();
    // All drives of both hosts are set offline, so each reload must raise HostOnline for its own
    // host again.
    for (PDriveRecord drive : Drives(first.Value()) + Drives(second.Value()))
        drive->Online = false;
    ASSERT_TRUE(Download(Put(QStringLiteral(".GUID-AAA"), spec)));
    ASSERT_TRUE(Download(Put(QStringLiteral(".GUID-BBB"), spec)));
    ASSERT_EQ(events.Codes(), QList<int>({HostOnline, HostOnline}));
    EXPECT_EQ(events.Events[0].Host, first.Value());
    EXPECT_EQ(events.Events[1].Host, second.Value());

    // A pushed host's drives come online anew with every report.
    const double since = Drives(first.Value()).first()->OnlineSince;
    // The clock moves one second, so a fresh OnlineSince can be told apart from the old one.
    clock.AdvanceMs(1000);
    ASSERT_TRUE(Download(Put(QStringLiteral(".GUID-AAA"), spec)));
    EXPECT_GT(Drives(first.Value()).first()->OnlineSince, since);
}

TEST_F(ReportLoaderTest, VolumesAreCappedAndTakeTheirLimits)
{
    TReportSpec spec;
    // 35 volumes whose letters run A to Z and then A to I. Each has a total of 1.5 GB and a free
    // value of 512 with no unit.
    for (int i = 0; i < 35; ++i)
        spec.Volumes.append(QStringLiteral("Drive=\"%1: (#0)\" Total_Space=\"1.5 GB\" Free_Space=\"512\"")
                                .arg(QChar(u'A' + i % 26)));
    // A default of 15 percent, plus a 5 MB limit for C:.
    spec.FreeSpace = QStringLiteral("DEFAULT=15,C:=5M");
    const Result<PHostData> loaded = Download(Put(QStringLiteral("ws-vol_1"), spec));
    ASSERT_TRUE(loaded);
    const THostData &host = *loaded.Value();
    // Volumes beyond 30 are dropped.
    EXPECT_EQ(host.PartitionCount, 30);
    // "1.5 GB" reads as 1536 and the bare "512" as 512, so sizes are kept in MB.
    EXPECT_EQ(host.Partitions[0].TotalSpace, 1536);
    EXPECT_EQ(host.Partitions[0].FreeSpace, 512);
    EXPECT_EQ(host.Partitions[2].FreeSpaceLimit, 15) << "without GLOBAL=0 every volume takes the default";
    EXPECT_FALSE(host.Partitions[2].FreeSpaceLimitMB);
}

TEST_F(ReportLoaderTest, DescriptionIsReadFromTheHostFolderOnce)
{
    // A pushed host, whose description is written with WriteHostDescription before the first load.
    const QString file = Put(QStringLiteral(".GUID-DESC"), TReportSpec{QStringLiteral("PC-DESC"), {Disk("A1")}});
    ASSERT_TRUE(WriteHostDescription(QStringLiteral(".GUID-DESC"), QStringLiteral("0"), QStringLiteral("Front desk")));
    const Result<PHostData> loaded = Download(file);
    ASSERT_TRUE(loaded);
    // A pushed host shows its computer name as the report writes it.
    EXPECT_EQ(loaded.Value()->HostName, QStringLiteral("PC-DESC"));
    EXPECT_EQ(loaded.Value()->Description, QStringLiteral("Front desk"));
    // The description is changed after the first load. The same record keeps "Front desk", so the
    // file is read only when the host record is created.
    ASSERT_TRUE(WriteHostDescription(QStringLiteral(".GUID-DESC"), QStringLiteral("0"), QStringLiteral("Changed")));
    ASSERT_TRUE(Download(file));
    EXPECT_EQ(loaded.Value()->Description, QStringLiteral("Front desk"));
}

TEST_F(ReportLoaderTest, AnErrorDiscardsANewHostAndKeepsAKnownOne)
{
    const QString known = Put(QStringLiteral("ws-known_1"), TReportSpec{QStringLiteral("K"), {Disk("A1")}});
    ASSERT_TRUE(Download(known));
    // From here on the drive filter throws on every drive, so each load fails once it reaches
    // filtering.
    loader.SetDriveFilter([](const TDriveRecord &) -> bool { throw std::runtime_error("filter failed"); });

    // The failing load of a new host leaves no host or drives behind: still one host and one
    // drive.
    EXPECT_FALSE(Download(Put(QStringLiteral("ws-new_1"), TReportSpec{QStringLiteral("N"), {Disk("B1"), Disk("B2")}})));
    EXPECT_EQ(model.HostList.Count(), 1);
    EXPECT_EQ(model.DriveList.Count(), 1);

    // The known host's load fails too, but its record and drive A1 stay. HostDataLock must be free
    // afterwards, so an error does not leave it held.
    EXPECT_FALSE(Download(known));
    ASSERT_EQ(model.HostList.Count(), 1);
    EXPECT_EQ(Serials(model.HostList.At(0)), QStringList({"A1"}));
    EXPECT_TRUE(model.HostDataLock.tryLock()) << "the lock is released after an error";
    model.HostDataLock.unlock();
}

TEST_F(ReportLoaderTest, FilterAndOrderHooksShapeTheDriveIndexList)
{
    // The filter hides B2. The compare hook negates QString::compare, so the index list runs in
    // descending serial order: C3 before A1.
    loader.SetDriveFilter([](const TDriveRecord &drive) { return drive.Serial != QStringLiteral("B2"); });
    loader.SetDriveIndexCompare([this](int a, int b) {
        return -QString::compare(model.DriveList.At(a)->Serial, model.DriveList.At(b)->Serial);
    });
    ASSERT_TRUE(Download(Put(QStringLiteral("ws-hook_1"), TReportSpec{QStringLiteral("H"), {Disk("A1"), Disk("B2"), Disk("C3")}})));
    QStringList shown;
    for (int position : model.DriveIndexList)
        shown.append(model.DriveList.At(position)->Serial);
    EXPECT_EQ(shown, QStringList({"C3", "A1"}));
}

TEST_F(ReportLoaderTest, TheDriveIndexListFollowsVerdictsThatChangeWithTheValues)
{
    // Hot drives are hidden: the same drives report again with other temperatures.
    loader.SetDriveFilter([](const TDriveRecord &drive) { return drive.Temperature < 50; });
    const auto shown = [this] {
        QStringList serials;
        for (int position : model.DriveIndexList)
            serials.append(model.DriveList.At(position)->Serial);
        return serials;
    };
    const QString folder = QStringLiteral("ws-heat_1");
    const auto report = [&](const char *a1, const char *b2) {
        return Put(folder, TReportSpec{QStringLiteral("HEAT"), {Disk("A1", "100 %", a1), Disk("B2", "100 %", b2)}});
    };
    ASSERT_TRUE(Download(report("40 C", "40 C")));
    EXPECT_EQ(shown(), QStringList({"A1", "B2"}));
    ASSERT_TRUE(Download(report("40 C", "40 C")));
    EXPECT_EQ(shown(), QStringList({"A1", "B2"}));
    // B2 at 60 C drops out of the index list; at 45 C it comes back, after A1.
    ASSERT_TRUE(Download(report("40 C", "60 C")));
    EXPECT_EQ(shown(), QStringList({"A1"}));
    ASSERT_TRUE(Download(report("40 C", "45 C")));
    EXPECT_EQ(shown(), QStringList({"A1", "B2"}));
}

TEST_F(ReportLoaderTest, PreviousReportGivesPreviousValues)
{
    const QString folder = QStringLiteral("ws-old_1");
    // The older report has A1 at 104 F, and also Z9, which the newer report lacks.
    TReportSpec older{QStringLiteral("OLD"), {Disk("A1", "70 %", "104 F"), Disk("Z9", "10 %")}};
    TReportSpec newer{QStringLiteral("OLD"), {Disk("A1", "60 %", "45 C")}};
    const QString previous = Put(folder, older, QStringLiteral("data_2026_01_14.xml"));
    // An empty host key marks a start-up load: it raises no events and leaves the drives offline.
    const Result<PHostData> loaded = loader.LoadAndInitHostData(Put(folder, newer), QString(), 0);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(events.Events.isEmpty()) << "a load at start-up raises no events";
    EXPECT_FALSE(Drives(loaded.Value()).first()->Online);
    // The previous values come from the older file: health 70, and 104 F converted to 40 C. The
    // current health stays 60.
    ASSERT_TRUE(loader.InitPreviousData(previous, loaded.Value()));
    const TDriveRecord &drive = *Drives(loaded.Value()).first();
    EXPECT_EQ(drive.PrevHealth, 70);
    EXPECT_EQ(drive.PrevTemperature, 40);
    EXPECT_EQ(drive.Health, 60);
    // A null host or a cut-off previous report makes InitPreviousData fail.
    EXPECT_FALSE(loader.InitPreviousData(previous, nullptr));
    EXPECT_FALSE(loader.InitPreviousData(Put(folder, QStringLiteral("cut.xml"), Fixture("broken_cut_off.xml")),
                                         loaded.Value()));
}

} // namespace
} // namespace kvl
