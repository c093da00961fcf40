// The summary of the listed drives: counts at the thresholds, unknown values left out,
// the units of the texts, pushed hosts, and the free-space light.
#include "drive_list_fixture.h"
#include "qt_print.h"
#include "core/model/fleet_summary.h"
#include "core/model/report_values.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <random>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// With nothing listed, the host text is just the count passed in, each mean and worst value prints
// as a question mark with its unit, and no row is marked hottest (-1).
TEST(FleetSummary, NothingListed)
{
    test::TDriveListFixture fixture;
    const TDriveCells cells{TDriveListSettings()};
    TFleetSummary summary;
    summary.UpdateValues(fixture.Model, cells, 3, false);
    EXPECT_EQ(summary.HostsText(), QStringLiteral("3"));
    EXPECT_TRUE(summary.HostsHint().isEmpty());
    EXPECT_EQ(summary.AvgTempText(TempUnitCelsius, QStringLiteral("C")), QStringLiteral("? C"));
    EXPECT_EQ(summary.AvgHealthText(), QStringLiteral("? %"));
    EXPECT_EQ(summary.WorstTempText(TempUnitCelsius, QStringLiteral("C")), QStringLiteral("? C"));
    EXPECT_EQ(summary.WorstHealthText(), QStringLiteral("? %"));
    EXPECT_EQ(summary.WorstPerfText(), QStringLiteral("? %"));
    EXPECT_EQ(summary.ConnectionState(), SummaryNone);
    EXPECT_EQ(summary.HottestPosition, -1);
}

TEST(FleetSummary, CountsAveragesWorstAndStates)
{
    // Under a locale whose decimal sign is a comma, the texts below still use a point, so they are
    // not formatted by the default locale; the C locale is put back once the texts are checked.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // decimal point stays a point
    test::TDriveListFixture fixture;
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    a.Description = QStringLiteral(" Mail ");
    THostData &b = fixture.AddHost(QStringLiteral("ws-02"));
    // Exactly at the critical threshold (50): a failure; exactly at the warning one (90):
    // perfect; between: warning.
    fixture.AddDrive(a, [](TDriveRecord &d) { d.Health = 50; d.Temperature = 41; d.Online = true; d.Performance = 80; });
    // Named "Hot", but its 0 °C keeps it out of the temperatures, so the hottest row is the first
    // drive, whose hint shows the fixture's own model name.
    fixture.AddDrive(a, [](TDriveRecord &d) { d.Health = 90; d.Temperature = 0; d.Online = true; d.Model = QStringLiteral("Hot"); });
    // Health 70 lies between the critical 50 and the warning 90, so it warns; no drive of ws-02 is
    // set online, which leaves ws-01 as the only online host.
    fixture.AddDrive(b, [](TDriveRecord &d) { d.Health = 70; d.Temperature = 35; });
    // Unknown everything: counted as a disk and offline, nothing else.
    fixture.AddDrive(b, [](TDriveRecord &d) { d.Health = -1; d.Temperature = -1; });
    const TDriveCells cells{TDriveListSettings()};
    TFleetSummary summary;
    summary.UpdateValues(fixture.Model, cells, 2, false);
    // All four listed drives count as disks, the one with every value unknown included.
    EXPECT_EQ(summary.DiskCount, 4);
    EXPECT_EQ(summary.OnlineHosts, 1);
    // Only the drive at exactly 50 fails; the one at exactly 90 is the single perfect drive.
    EXPECT_EQ(summary.FailCount, 1);
    {
        // A second record of the same key (a folder named in other case) is the same host.
        test::TDriveListFixture twins;
        // Both hosts' keys differ only in letter case, so their two online drives add one online
        // host.
        THostData &lower = twins.AddHost(QStringLiteral("ws-01"));
        THostData &upper = twins.AddHost(QStringLiteral("WS-01"));
        twins.AddDrive(lower, [](TDriveRecord &d) { d.Online = true; });
        twins.AddDrive(upper, [](TDriveRecord &d) { d.Online = true; });
        TFleetSummary both;
        both.UpdateValues(twins.Model, cells, 2, false);
        EXPECT_EQ(both.OnlineHosts, 1);
    }
    EXPECT_EQ(summary.PerfectCount, 1);
    // The failure at 50 makes the state critical, and the warning from 70 cannot lower it.
    EXPECT_EQ(summary.HealthState, SummaryCritical);
    // A temperature reaches the warning threshold but none reaches the critical one.
    EXPECT_EQ(summary.TempState, SummaryWarning);
    // A warning while online and offline drives are both listed; with only the offline drive left,
    // further down, it turns critical.
    EXPECT_EQ(summary.ConnectionState(), SummaryWarning);
    // (50 + 90 + 70) / 3 = 70; the -1 health is left out, and the text has two decimals with a
    // point.
    EXPECT_EQ(summary.AvgHealthText(), QStringLiteral("70.00 %"));
    // 0 °C is no temperature: the average is over 41 and 35.
    EXPECT_EQ(summary.AvgTempText(TempUnitCelsius, QStringLiteral("C")), QStringLiteral("38.00 C"));
    // Fahrenheit of the design is whole degrees.
    EXPECT_EQ(summary.AvgTempText(TempUnitFahrenheit, QStringLiteral("F")), QStringLiteral("100.00 F"));
    // 41 °C is 105.8 °F, which the whole-degree conversion makes 106, printed without decimals;
    // likewise 38 °C gives 100.4, hence the "100.00 F" mean.
    EXPECT_EQ(summary.WorstTempText(TempUnitFahrenheit, QStringLiteral("F")), QStringLiteral("106 F"));
    EXPECT_EQ(summary.WorstHealthText(), QStringLiteral("50 %"));
    EXPECT_EQ(summary.WorstPerfText(), QStringLiteral("80 %"));
    // The hint joins the trimmed description, " - ", the host name, a carriage return and the
    // drive's model.
    EXPECT_EQ(TFleetSummary::WorstHint(fixture.Model, summary.HottestPosition),
              QStringLiteral("Mail - ws-01\rTarrow TH2000-7K"));
    // The first drive holds both the highest temperature and the lowest health.
    EXPECT_EQ(summary.HottestPosition, summary.LowestHealthPosition);
    QLocale::setDefault(QLocale::c());

    // Only the listed drives count.
    fixture.Model.DriveIndexList = {2};
    // With position 2 as the only listed row, one disk remains, and its health of 70 alone only
    // warns.
    summary.UpdateValues(fixture.Model, cells, 2, false);
    EXPECT_EQ(summary.DiskCount, 1);
    EXPECT_EQ(summary.HealthState, SummaryWarning);
    EXPECT_EQ(summary.ConnectionState(), SummaryCritical);
    // The temperature light of the lone 35 °C drive reads good.
    EXPECT_EQ(TFleetSummary::LightOf(summary.TempState), SummaryGood);
}

// An archived host and a host with its own pushed key sit beside a polled one; with the last
// argument false the host text is 2, with it true 3, and the hint's first line ends in ": 2" while
// its last ends in ": 1".
TEST(FleetSummary, PushedAndArchivedHosts)
{
    test::TDriveListFixture fixture;
    fixture.AddHost(QStringLiteral("ws-01"));
    fixture.AddHost(QStringLiteral("ws-02")).Archived = true;
    THostData &pushed = fixture.AddHost(QStringLiteral("pc"));
    pushed.HostKey = QStringLiteral(".GUID-1234");
    const TDriveCells cells{TDriveListSettings()};
    TFleetSummary summary;
    summary.UpdateValues(fixture.Model, cells, 2, false);
    EXPECT_EQ(summary.HostsText(), QStringLiteral("2")); // one polled, one pushed
    EXPECT_TRUE(summary.HostsHint().section(QLatin1Char('\r'), 0, 0).endsWith(QStringLiteral(": 2")));
    EXPECT_TRUE(summary.HostsHint().endsWith(QStringLiteral(": 1")));
    summary.UpdateValues(fixture.Model, cells, 2, true);
    EXPECT_EQ(summary.HostsText(), QStringLiteral("3"));
}

// Disk 0 lies only on C:, which is low; disk 1 lies on D:, low, and E:, half free; a drive on disk
// 1 alone gives a warning naming D:, and adding a drive on disk 0 turns it critical with a hint
// naming C:.
TEST(FleetSummary, FreeSpaceLight)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws-01"));
    host.PartitionCount = 3;
    for (int i = 0; i < 3; ++i) {
        host.Partitions[size_t(i)].Drive = QString(QChar('C' + i)) + QLatin1Char(':');
        host.Partitions[size_t(i)].TotalSpace = 1000;
        host.Partitions[size_t(i)].FreeSpace = 500;
    }
    host.Partitions[0].Disks.set(0); // disk 0: C: low alone
    host.Partitions[0].FreeSpace = 50;
    host.Partitions[1].Disks.set(1); // disk 1: D: low, E: not
    host.Partitions[1].FreeSpace = 50;
    host.Partitions[2].Disks.set(1);
    fixture.AddDrive(host, [](TDriveRecord &d) { d.DiskNumber = 1; });
    const TDriveCells cells{TDriveListSettings()};
    TFleetSummary summary;
    summary.UpdateValues(fixture.Model, cells, 1, false);
    EXPECT_EQ(summary.FreeState, SummaryWarning);
    EXPECT_TRUE(summary.FreeHint.contains(QStringLiteral("D:"))) << summary.FreeHint.toStdString();
    fixture.AddDrive(host, [](TDriveRecord &d) { d.DiskNumber = 0; });
    summary.UpdateValues(fixture.Model, cells, 1, false);
    EXPECT_EQ(summary.FreeState, SummaryCritical);
    EXPECT_TRUE(summary.FreeHint.contains(QStringLiteral("C:"))) << summary.FreeHint.toStdString();

    // Unknown sizes are never low; a disk number outside the records has no status.
    host.Partitions[0].FreeSpace = -1;
    // The drive at position 1 sits on disk 0, so C: alone decides its status; an unknown free size
    // gives 0.
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
    host.Partitions[0].FreeSpace = 50;
    host.Partitions[0].TotalSpace = -1;
    // An unknown total size gives 0 as well, even with 50 free.
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
    host.Partitions[0].FreeSpaceLimitMB = true;
    host.Partitions[0].FreeSpaceLimit = 100;
    // With a limit of 100 in MB, 50 free is under it and gives 2 although the total is unknown.
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 2);
    fixture.Model.DriveList.At(1)->DiskNumber = 101;
    // Disk 101 matches no partition, so the status is 0.
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
}

// The summary as the list reads, row by row: means run in list order and the first row
// of a worst value holds it. The rows of a sorted list lie in another order than their
// records, so the fleet is shuffled, filtered and changed between rounds.
TEST(FleetSummary, SameAsARowByRowWalkOverAChangingFleet)
{
    // A fixed seed makes every round repeat from run to run.
    std::mt19937 random(20261215);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    test::TDriveListFixture fixture;
    for (int h = 0; h < 60; ++h) {
        THostData &host = fixture.AddHost(QStringLiteral("ws-%1").arg(h));
        // Every seventh host has its own thresholds, so the expected limits must be taken per
        // drive.
        if (h % 7 == 0) { // the client's own thresholds
            host.YellowHealth = 95;
            host.RedHealth = 70;
            host.YellowTempC = 35;
            host.RedTempC = 45;
        }
        // Each host has C: on disk 0 and D: on disk 1, both 1000 in size.
        host.PartitionCount = 2;
        for (int v = 0; v < 2; ++v) {
            host.Partitions[size_t(v)].Drive = QString(QChar('C' + v)) + QLatin1Char(':');
            host.Partitions[size_t(v)].Disks.set(size_t(v));
            host.Partitions[size_t(v)].TotalSpace = 1000;
        }
        // One to four drives per host with disk numbers from 0 up; disks 2 and 3 lie on no
        // partition.
        for (int d = pick(1, 4); d > 0; --d)
            fixture.AddDrive(host, [&](TDriveRecord &drive) { drive.DiskNumber = d - 1; });
    }
    TDataModel &model = fixture.Model;
    const TDriveCells cells{TDriveListSettings()};
    const TDriveListSettings &s = cells.Settings();
    for (int round = 0; round < 20; ++round) {
        for (THostData *host : model.HostList)
            for (int v = 0; v < 2; ++v)
                host->Partitions[size_t(v)].FreeSpace = pick(0, 30) == 0 ? 50 : 500;
        for (int i = 0; i < model.DriveList.Count(); ++i) {
            TDriveRecord &drive = *model.DriveList.At(i);
            // pick -1 gives -15 to -11, all unknown; the highest is 6 * 15 + 4 = 94.
            drive.Health = pick(-1, 6) * 15 + pick(0, 4); // ties, thresholds met exactly now and then
            // -5 is an unknown performance, and 100 the highest.
            drive.Performance = pick(-1, 20) * 5;
            // -1 is unknown, and 0 is no temperature either.
            drive.Temperature = pick(-1, 55);
            drive.Online = pick(0, 3) != 0;
            // Rows that fail the filter stay listed but are skipped for everything except the disk
            // count.
            drive.FilterMatch = pick(0, 9) != 0;
        }
        std::shuffle(model.DriveIndexList.begin(), model.DriveIndexList.end(), random);
        // Every fifth round drops the second half of the shuffled rows.
        if (round % 5 == 4)
            model.DriveIndexList.resize(model.DriveIndexList.size() / 2);

        TFleetSummary want;
        // The disk count takes every listed row, rows that fail the filter included.
        want.DiskCount = int(model.DriveIndexList.size());
        QSet<QString> onlineKeys;
        for (const int position : std::as_const(model.DriveIndexList)) {
            const TDriveRecord &drive = *model.DriveList.At(position);
            if (!drive.FilterMatch)
                continue;
            ++(drive.Online ? want.OnlineDrives : want.OfflineDrives);
            if (drive.Online)
                onlineKeys.insert(model.DriveList.KeyAt(position));
            // From its use, the first two limits are the perfect and failure healths, the last two
            // the warning and critical temperatures.
            const auto limits = cells.Thresholds().Limits({s.HICond, s.LOCond, s.YelTemp, s.RedTemp}, &drive, 0);
            if (drive.Health >= 0) {
                ++want.HealthCount;
                // A running mean: each value moves the mean by its distance over the count so far,
                // so the order of the rows fixes the last bits.
                want.AvgHealth += (drive.Health - want.AvgHealth) / want.HealthCount;
                if (drive.Health <= limits[1]) {
                    ++want.FailCount;
                    want.HealthState = SummaryCritical;
                } else if (drive.Health >= limits[0]) {
                    ++want.PerfectCount;
                } else if (want.HealthState != SummaryCritical) {
                    want.HealthState = SummaryWarning;
                }
                // The strict comparison keeps the first row of a tie.
                if (drive.Health < want.LowestHealth) {
                    want.LowestHealth = drive.Health;
                    want.LowestHealthPosition = position;
                }
            }
            if (drive.Performance >= 0 && drive.Performance < want.LowestPerf) {
                want.LowestPerf = drive.Performance;
                want.LowestPerfPosition = position;
            }
            if (drive.Temperature >= limits[3])
                want.TempState = SummaryCritical;
            else if (drive.Temperature >= limits[2] && want.TempState != SummaryCritical)
                want.TempState = SummaryWarning;
            if (drive.Temperature > 0) {
                ++want.TempCount;
                want.AvgTemp += (drive.Temperature - want.AvgTemp) / want.TempCount;
                // Again strict: the first row with the highest temperature keeps it.
                if (drive.Temperature > want.HottestTemp) {
                    want.HottestTemp = drive.Temperature;
                    want.HottestPosition = position;
                }
            }
            const int free = GetPhysicalDriveFreeSpaceStatus(drive);
            // Once critical, nothing changes; a warning keeps the hint of the first warned row,
            // while a critical row replaces it.
            if (want.FreeState != SummaryCritical && free > 0) {
                if (free == 2 || want.FreeState == SummaryNone)
                    want.FreeHint = GetPartitionInfoText(drive);
                want.FreeState = free == 2 ? SummaryCritical : SummaryWarning;
            }
        }
        want.OnlineHosts = int(onlineKeys.size());

        TFleetSummary got;
        // The host count of 60 only feeds the host text, which the comparison leaves out.
        got.UpdateValues(model, cells, 60, false);
        SCOPED_TRACE(round);
        EXPECT_EQ(got.DiskCount, want.DiskCount);
        EXPECT_EQ(got.OnlineDrives, want.OnlineDrives);
        EXPECT_EQ(got.OfflineDrives, want.OfflineDrives);
        EXPECT_EQ(got.OnlineHosts, want.OnlineHosts);
        EXPECT_EQ(got.FailCount, want.FailCount);
        EXPECT_EQ(got.PerfectCount, want.PerfectCount);
        EXPECT_EQ(got.HealthCount, want.HealthCount);
        EXPECT_EQ(got.TempCount, want.TempCount);
        // Bit for bit: the same means folded in the same order.
        EXPECT_EQ(got.AvgHealth, want.AvgHealth);
        EXPECT_EQ(got.AvgTemp, want.AvgTemp);
        EXPECT_EQ(got.LowestHealth, want.LowestHealth);
        EXPECT_EQ(got.LowestHealthPosition, want.LowestHealthPosition);
        EXPECT_EQ(got.LowestPerf, want.LowestPerf);
        EXPECT_EQ(got.LowestPerfPosition, want.LowestPerfPosition);
        EXPECT_EQ(got.HottestTemp, want.HottestTemp);
        EXPECT_EQ(got.HottestPosition, want.HottestPosition);
        EXPECT_EQ(got.HealthState, want.HealthState);
        EXPECT_EQ(got.TempState, want.TempState);
        EXPECT_EQ(got.FreeState, want.FreeState);
        EXPECT_EQ(got.FreeHint, want.FreeHint);
    }
}

} // namespace
