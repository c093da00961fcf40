// The summary of the listed drives: counts at the thresholds, unknown values left out,
// the units of the texts, pushed hosts, and the free-space light.
#include "drive_list_fixture.h"
#include "qt_print.h"
#include "core/model/fleet_summary.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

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
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // decimal point stays a point
    test::TDriveListFixture fixture;
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    a.Description = QStringLiteral(" Mail ");
    THostData &b = fixture.AddHost(QStringLiteral("ws-02"));
    // Exactly at the critical threshold (50): a failure; exactly at the warning one (90):
    // perfect; between: warning.
    fixture.AddDrive(a, [](TDriveRecord &d) { d.Health = 50; d.Temperature = 41; d.Online = true; d.Performance = 80; });
    fixture.AddDrive(a, [](TDriveRecord &d) { d.Health = 90; d.Temperature = 0; d.Online = true; d.Model = QStringLiteral("Hot"); });
    fixture.AddDrive(b, [](TDriveRecord &d) { d.Health = 70; d.Temperature = 35; });
    // Unknown everything: counted as a disk and offline, nothing else.
    fixture.AddDrive(b, [](TDriveRecord &d) { d.Health = -1; d.Temperature = -1; });
    const TDriveCells cells{TDriveListSettings()};
    TFleetSummary summary;
    summary.UpdateValues(fixture.Model, cells, 2, false);
    EXPECT_EQ(summary.DiskCount, 4);
    EXPECT_EQ(summary.OnlineHosts, 1);
    EXPECT_EQ(summary.FailCount, 1);
    {
        // A second record of the same key (a folder named in other case) is the same host.
        test::TDriveListFixture twins;
        THostData &lower = twins.AddHost(QStringLiteral("ws-01"));
        THostData &upper = twins.AddHost(QStringLiteral("WS-01"));
        twins.AddDrive(lower, [](TDriveRecord &d) { d.Online = true; });
        twins.AddDrive(upper, [](TDriveRecord &d) { d.Online = true; });
        TFleetSummary both;
        both.UpdateValues(twins.Model, cells, 2, false);
        EXPECT_EQ(both.OnlineHosts, 1);
    }
    EXPECT_EQ(summary.PerfectCount, 1);
    EXPECT_EQ(summary.HealthState, SummaryCritical);
    EXPECT_EQ(summary.TempState, SummaryWarning);
    EXPECT_EQ(summary.ConnectionState(), SummaryWarning);
    EXPECT_EQ(summary.AvgHealthText(), QStringLiteral("70.00 %"));
    // 0 °C is no temperature: the average is over 41 and 35.
    EXPECT_EQ(summary.AvgTempText(TempUnitCelsius, QStringLiteral("C")), QStringLiteral("38.00 C"));
    // Fahrenheit of the design is whole degrees.
    EXPECT_EQ(summary.AvgTempText(TempUnitFahrenheit, QStringLiteral("F")), QStringLiteral("100.00 F"));
    EXPECT_EQ(summary.WorstTempText(TempUnitFahrenheit, QStringLiteral("F")), QStringLiteral("106 F"));
    EXPECT_EQ(summary.WorstHealthText(), QStringLiteral("50 %"));
    EXPECT_EQ(summary.WorstPerfText(), QStringLiteral("80 %"));
    EXPECT_EQ(TFleetSummary::WorstHint(fixture.Model, summary.HottestPosition),
              QStringLiteral("Mail - ws-01\rTarrow TH2000-7K"));
    EXPECT_EQ(summary.HottestPosition, summary.LowestHealthPosition);
    QLocale::setDefault(QLocale::c());

    // Only the listed drives count.
    fixture.Model.DriveIndexList = {2};
    summary.UpdateValues(fixture.Model, cells, 2, false);
    EXPECT_EQ(summary.DiskCount, 1);
    EXPECT_EQ(summary.HealthState, SummaryWarning);
    EXPECT_EQ(summary.ConnectionState(), SummaryCritical);
    EXPECT_EQ(TFleetSummary::LightOf(summary.TempState), SummaryGood);
}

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
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
    host.Partitions[0].FreeSpace = 50;
    host.Partitions[0].TotalSpace = -1;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
    host.Partitions[0].FreeSpaceLimitMB = true;
    host.Partitions[0].FreeSpaceLimit = 100;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 2);
    fixture.Model.DriveList.At(1)->DiskNumber = 101;
    EXPECT_EQ(GetPhysicalDriveFreeSpaceStatus(*fixture.Model.DriveList.At(1)), 0);
}

} // namespace
