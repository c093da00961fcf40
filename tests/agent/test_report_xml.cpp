/*
 * Tests BuildReport, which turns a host's facts and smartctl outputs into the XML report, mostly
 * by loading that XML with the server's own TReportLoader into a TDataModel and checking the host,
 * drive and partition records and the events raised. The fixture holds the model, server settings,
 * a recording event sink, a manual clock and one TAgentState. That state carries disk numbers and
 * the day's temperature readings from one BuildReport call to the next, so the calls within a test
 * pass the same state with times that move forward. Other tests search the raw XML for exact
 * element text, or call EscapeXmlText alone.
 */
#include "agent/report_xml.h"

#include "agent/report_input.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/settings.h"
#include "real_recordings.h"
#include "smartctl_fixtures.h"
#include "support/recording_event_sink.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <ctime>

namespace kvl::agent {
namespace {

using testing::DiskInput;
using testing::SmartctlFixture;

// A fixed UTC instant, so every report time below is known in advance; the time-zone test shifts
// it to local time.
const QDateTime kNoon = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

// Reads every token, because QXmlStreamReader only finds an error once it reaches it; the line
// number goes into the message so a failed load points at the bad spot.
bool WellFormed(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return !reader.hasError();
}

// Sizes in bytes as shifts: 100 << 30 is 100 GiB total and 40 << 30 is 40 GiB free, which the
// server stores as 102400 and 40960 MiB.
TMountFacts Mount(const QString &point, const QStringList &devices)
{
    TMountFacts m;
    m.MountPoint = point;
    m.FsType = QStringLiteral("ext4");
    m.TotalBytes = 100ull << 30;
    m.FreeBytes = 40ull << 30;
    m.PhysicalDevices = devices;
    return m;
}

class ReportXmlTest : public ::testing::Test {
protected:
    // A small host with one loopback address and 8 GiB of memory, 2 GiB of it free; tests add
    // disks, mounts, errors and limits to it.
    TReportInput Input(std::vector<TDiskInput> disks) const
    {
        TReportInput in;
        in.System.HostName = QStringLiteral("linux-box");
        in.System.IpAddresses = {QStringLiteral("127.0.0.1")};
        in.System.MemTotalBytes = 8ull << 30;
        in.System.MemAvailableBytes = 2ull << 30;
        in.AgentVersion = QStringLiteral("1.0.0");
        in.Disks = std::move(disks);
        return in;
    }
    // The report as the server stores it after a download, loaded by its own loader.
    PHostData Load(const QByteArray &xml)
    {
        // Writes the XML where the server keeps a downloaded daily report, under the temporary
        // data root, and loads it by the host's upper-case key. On a failed write or load the
        // EXPECTs record the reason and a null PHostData comes back, which the callers'
        // ASSERT_TRUE(host) stops on.
        QString error;
        EXPECT_TRUE(WellFormed(xml, &error)) << error.toStdString();
        const QString folder = QDir(GetHostDataRoot()).filePath(QStringLiteral("linux-box_61230"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/data_2026_12_16.xml");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        file.close();
        const Result<PHostData> loaded = loader.LoadAndInitHostData(path, QStringLiteral("LINUX-BOX_61230"), 0);
        EXPECT_TRUE(loaded) << loaded.Error().toStdString();
        return loaded ? loaded.Value() : PHostData();
    }
    // The codes of drive-change events (added 3, removed 4) in the order raised.
    QList<int> DriveChanges() const
    {
        // Keeps only codes 3 and 4, so other events the loader raises on a first load do not upset
        // the order checks.
        QList<int> codes = events.Codes();
        codes.removeIf([](int code) { return code != 3 && code != 4; });
        return codes;
    }
    TDriveRecord *DriveBySerial(const THostData *host, const QString &serial) const
    {
        // Returns nullptr when no drive of the host has the serial; callers that dereference the
        // result straight away rely on the serial being present.
        for (PDriveRecord drive : model.DriveList.DrivesOfHost(host))
            if (drive->Serial == serial)
                return drive;
        return nullptr;
    }

    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    // Built from the members above it; C++ constructs members in declaration order, so those four
    // must stay declared before this line.
    TReportLoader loader{model, settings, events, clock};
    // One state for the whole test, shared by every BuildReport call in it, just as the agent
    // keeps it between runs.
    TAgentState state;
};

// One smartctl fixture and the values the server must show for it; a Health or Temperature of -1
// means unknown.
struct TKindCase {
    const char *Fixture;
    const char *Device;
    const char *Type;
    const char *Model;
    const char *Serial;
    int Health;
    int Temperature;
};

class ReportOfEachKind : public ReportXmlTest, public ::testing::WithParamInterface<TKindCase> {};

TEST_P(ReportOfEachKind, ServerLoadsTheDiskWithItsValues)
{
    const TKindCase &c = GetParam();
    // A single disk, mounted at "/", so the partition checks at the end have exactly one volume to
    // look at.
    TReportInput in = Input({DiskInput(QLatin1String(c.Fixture), QLatin1String(c.Device), QLatin1String(c.Type))});
    in.System.Mounts.push_back(Mount(QStringLiteral("/"), {QLatin1String(c.Device)}));
    const PHostData host = Load(BuildReport(in, state, kNoon));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->ComputerName, QStringLiteral("linux-box"));
    const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
    ASSERT_EQ(drives.size(), 1);
    const TDriveRecord &drive = *drives[0];
    // The first disk seen on a fresh state gets number 0.
    EXPECT_EQ(drive.DiskNumber, 0);
    EXPECT_EQ(drive.Model, QLatin1String(c.Model));
    EXPECT_EQ(drive.Serial, QLatin1String(c.Serial));
    EXPECT_EQ(drive.Health, c.Health);
    EXPECT_EQ(drive.Temperature, c.Temperature);
    EXPECT_EQ(drive.Performance, -1);     // not measured: unknown, not 0 %
    EXPECT_FALSE(drive.Interface.isEmpty());
    // Only a known temperature feeds the day's maximum and average; with one reading both equal
    // it, for example 47 and 47.0 for the hard disk.
    if (c.Temperature > 0) {
        EXPECT_EQ(drive.DailyMaximumTemp, c.Temperature);
        EXPECT_DOUBLE_EQ(drive.DailyAverageTemp, double(c.Temperature));
    }
    ASSERT_EQ(host->PartitionCount, 1);
    // The volume is named by its mount point and the numbers of the disks under it, and bit 0 of
    // Disks marks disk 0.
    EXPECT_EQ(host->Partitions[0].Drive, QStringLiteral("/: (#0)"));
    EXPECT_TRUE(host->Partitions[0].Disks.test(0));
    // 100 GiB is 100 × 1024 = 102400 MiB, and 40 GiB is 40960 MiB.
    EXPECT_EQ(host->Partitions[0].TotalSpace, 102400);
    EXPECT_EQ(host->Partitions[0].FreeSpace, 40960);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReportOfEachKind,
    ::testing::Values(TKindCase{"ata_hdd.json", "/dev/sda", "sat", "TARROW TH2000-7K", "TW1K9ZB4", 65, 47},
                      TKindCase{"sata_ssd.json", "/dev/sdd", "sat", "NORVIK NS500 SSD 500GB", "NV5A00123456", 100, 35},
                      TKindCase{"nvme.json", "/dev/nvme0", "nvme", "ORVANE OP900 1TB", "OV2231X0QK77", 100, 39},
                      TKindCase{"sas.json", "/dev/sdb", "scsi", "BRAVIK BS4000SAS", "Z1Z0A1B2C3D4", 80, 33},
                      TKindCase{"usb_bridge.json", "/dev/sdc", "usbjmicron", "TARROW TH1000-5K", "TW5Q11AC", 100, 31},
                      TKindCase{"megaraid_disk.json", "/dev/bus/0", "sat+megaraid,1", "TARROW TH4000-7K", "TW4R00DD77", 95, 38},
                      TKindCase{"failed.json", "/dev/sde", "sat", "TARROW TH3000-7K", "TW3F00BAD1", 0, 41},
                      TKindCase{"no_smart.json", "/dev/sda", "scsi", "QEMU QEMU HARDDISK", "", -1, -1}));

TEST_F(ReportXmlTest, FailedDiskRaisesFailurePredictedWithTheAgentsOwnLimits)
{
    TReportInput in = Input({DiskInput(QStringLiteral("failed.json"), QStringLiteral("/dev/sde"), QStringLiteral("sat"))});
    // Limits set on the agent's side travel in the report, and the server takes them for this
    // host.
    in.HealthCritical = 30;
    in.TempWarning = 45;
    in.UpdateIntervalSeconds = 120;
    const PHostData host = Load(BuildReport(in, state, kNoon));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->RedHealth, 30);
    EXPECT_EQ(host->YellowTempC, 45);
    // No health warning limit was given in the input, so the host's yellow health limit stays -1.
    EXPECT_EQ(host->YellowHealth, -1);
    EXPECT_EQ(host->UpdateInterval, 120);
    // Code 5 is the event the loader raises for a disk whose self-assessment FAILED.
    EXPECT_TRUE(events.Codes().contains(5)) << events.Summary().join(QLatin1Char(' ')).toStdString();
    const TDriveRecord *drive = DriveBySerial(host, QStringLiteral("TW3F00BAD1"));
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->DescriptionText.contains(QLatin1String("FAILED"))) << drive->DescriptionText.toStdString();
    EXPECT_EQ(drive->BadSectorCount, 3952 + 88);      // attributes 5 and 198, read back from the hexadecimal Data
    EXPECT_EQ(drive->PendingSectorCount, 88);
}

TEST_F(ReportXmlTest, NumbersFollowTheSerialAcrossRenamesRestartsAndHotPlug)
{
    const QString statePath = data.File(QStringLiteral("agent.state"));
    const auto hdd = [](const char *dev) { return DiskInput(QStringLiteral("ata_hdd.json"), QLatin1String(dev), QStringLiteral("sat")); };
    const auto sas = [](const char *dev) { return DiskInput(QStringLiteral("sas.json"), QLatin1String(dev), QStringLiteral("scsi")); };

    // The first run numbers the hard disk 0 and the SAS disk 1 by their serials; the XML is not
    // needed, only the state it leaves.
    BuildReport(Input({hdd("/dev/sda"), sas("/dev/sdb")}), state, kNoon);
    QString error;
    ASSERT_TRUE(state.Save(statePath, &error)) << error.toStdString();
    // Owner read and write only, no bits for group or others.
    EXPECT_EQ(QFileInfo(statePath).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // After a restart the kernel named them the other way round; the SAS disk went
    // first, so the scan lists it first too.
    TAgentState restarted;
    ASSERT_TRUE(restarted.Load(statePath, &error)) << error.toStdString();
    // Five minutes later, with the device names swapped; the numbers follow the serials, so no
    // drive is seen as added or removed.
    PHostData host = Load(BuildReport(Input({sas("/dev/sda"), hdd("/dev/sdb")}), restarted, kNoon.addSecs(300)));
    ASSERT_TRUE(host);
    EXPECT_EQ(DriveBySerial(host, QStringLiteral("TW1K9ZB4"))->DiskNumber, 0);
    EXPECT_EQ(DriveBySerial(host, QStringLiteral("Z1Z0A1B2C3D4"))->DiskNumber, 1);
    EXPECT_TRUE(DriveChanges().isEmpty()) << events.Summary().join(QLatin1Char(' ')).toStdString();

    // The hard disk is pulled and an NVMe disk plugged: number 0 waits for the hard disk,
    // the newcomer takes the lowest number free.
    host = Load(BuildReport(Input({sas("/dev/sda"), DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"),
                                                                  QStringLiteral("nvme"))}),
                            restarted, kNoon.addSecs(600)));
    ASSERT_TRUE(host);
    // Numbers 0 and 1 are both held, 0 by the missing hard disk, so the NVMe disk gets 2. The
    // events come added first (3), then removed (4).
    EXPECT_EQ(DriveBySerial(host, QStringLiteral("OV2231X0QK77"))->DiskNumber, 2);
    EXPECT_EQ(DriveChanges(), (QList<int>{3, 4})) << events.Summary().join(QLatin1Char(' ')).toStdString();

    // Cleared so the last load is judged on its own events only.
    events.Clear();
    // Back on yet another device name, the hard disk takes its number 0 again.
    host = Load(BuildReport(Input({hdd("/dev/sdc"), sas("/dev/sda")}), restarted, kNoon.addSecs(900)));
    EXPECT_EQ(DriveBySerial(host, QStringLiteral("TW1K9ZB4"))->DiskNumber, 0);
}

// Every time the report writes is the host's local time, in the server's fixed forms.
TEST_F(ReportXmlTest, TimesAreTheHostsLocalTime)
{
    // TZ is saved and restored, and tzset called each time, so the C library rereads it and later
    // tests see the zone they started with.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    // A POSIX TZ string: the -3 puts local time three hours ahead of UTC, so 12:00:59 UTC is
    // written as 15:00:59.
    qputenv("TZ", "KVL-3");   // three hours east of UTC, without a zone file
    tzset();
    const TDiskInput sda = DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"));
    BuildReport(Input({}), state, kNoon);
    TReportInput in = Input({sda});
    // 90061 s is 86400 + 3600 + 60 + 1. Subtracted from 15:00:59 on the 16th it gives 13:59:58 on
    // the 15th, and the uptime text stops at the minute.
    in.System.UptimeSeconds = 90061;   // 1 day, 1 hour, 1 minute, 1 second
    const QByteArray xml = BuildReport(in, state, kNoon.addSecs(59));
    // Restored before the checks, so a failing EXPECT cannot leave the zone changed.
    hadZone ? qputenv("TZ", zone) : qunsetenv("TZ");
    tzset();
    for (const char *expected : {
             "<Current_Date_And_Time>2026.12.16 15:00:59</Current_Date_And_Time>",
             "<System_Up_Since>2026.12.15 13:59:58</System_Up_Since>",
             "<System_Uptime>1 day, 1 hour, 1 minute</System_Uptime>",
             // The drive keeps no clock: its power-on hours then and now, the hour only.
             "<Last_Short_Self_test_Date>2026.12.15 15:00</Last_Short_Self_test_Date>",
             "<Last_Extended_Self_test_Date>2026.11.24 21:00</Last_Extended_Self_test_Date>",
             "<ID0>20261216150059 + #0 TARROW TH2000-7K, S/N: TW1K9ZB4 (/dev/sda)</ID0>",
         })
        EXPECT_TRUE(xml.contains(expected)) << expected << '\n' << xml.constData();
}

TEST_F(ReportXmlTest, DiskInStandbyKeepsItsLastValuesMarkedAndDayReadingsAddUp)
{
    TDiskInput awake = DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"));
    // Two readings while awake: 47 at noon, then 41 five minutes later.
    BuildReport(Input({awake}), state, kNoon);
    awake.Run.StdOut.replace("\"current\": 47", "\"current\": 41");
    BuildReport(Input({awake}), state, kNoon.addSecs(300));

    // The same disk in standby: the last argument marks the run as not woken, and its output holds
    // no values.
    TDiskInput asleep = DiskInput(QStringLiteral("standby.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"), {}, 2);
    const QByteArray xml = BuildReport(Input({asleep}), state, kNoon.addSecs(600));
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    const TDriveRecord *drive = DriveBySerial(host, QStringLiteral("TW1K9ZB4"));
    ASSERT_TRUE(drive);
    // The values of the last run while awake, 41 °C and health 65, are kept and marked as old.
    EXPECT_EQ(drive->Temperature, 41);
    EXPECT_EQ(drive->Health, 65);
    // (47 + 41) / 2 = 44.0; the standby run adds no reading.
    EXPECT_DOUBLE_EQ(drive->DailyAverageTemp, 44.0);   // the readings while awake only
    EXPECT_EQ(drive->DailyMaximumTemp, 47);
    EXPECT_TRUE(drive->DescriptionText.contains(QLatin1String("standby"))) << drive->DescriptionText.toStdString();
    EXPECT_TRUE(xml.contains("<Current_Temperature>41 C (disk in standby, not woken, read ")) << xml.constData();
    // Asleep is not gone.
    EXPECT_FALSE(xml.contains("<DriveEvents>"));

    // A new day starts its own readings.
    awake.Run.StdOut.replace("\"current\": 41", "\"current\": 30");
    // The next day's first reading starts fresh: count 1 and maximum 30, not the 47 from the day
    // before.
    BuildReport(Input({awake}), state, kNoon.addDays(1));
    EXPECT_EQ(state.Disks()[0].TemperatureCount, 1);
    EXPECT_EQ(state.Disks()[0].TemperatureMax, 30);
}

TEST_F(ReportXmlTest, DiskNeverSeenAwakeIsListedAsUnknownAndTheOthersAreReported)
{
    // A disk asleep with no earlier values, one whose smartctl output is cut short, and a readable
    // NVMe disk; the first two must not keep the third out of the report.
    TReportInput in = Input({DiskInput(QStringLiteral("standby.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"), {}, 2),
                             DiskInput(QStringLiteral("truncated.json"), QStringLiteral("/dev/sdb"), QStringLiteral("sat")),
                             DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"))});
    // Markup characters in an error must come out as entities.
    in.Errors << QStringLiteral("smartctl <7.0> & \"friends\"");
    const QByteArray xml = BuildReport(in, state, kNoon);
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
    ASSERT_EQ(drives.size(), 3);
    // With no model or serial known, each unreadable disk is named by its device so it still has
    // its own record.
    EXPECT_EQ(drives[0]->Model, QStringLiteral("Unknown disk on /dev/sda"));
    EXPECT_TRUE(drives[0]->DescriptionText.contains(QLatin1String("standby")));
    EXPECT_EQ(drives[1]->Model, QStringLiteral("Unknown disk on /dev/sdb"));
    EXPECT_EQ(drives[1]->Health, -1);
    EXPECT_EQ(drives[2]->Serial, QStringLiteral("OV2231X0QK77"));
    EXPECT_TRUE(xml.contains("<Error_1>smartctl &lt;7.0&gt; &amp; &quot;friends&quot;</Error_1>")) << xml.constData();
    // The parse error of the cut-short output lands among the report's errors, escaped like any
    // other text.
    EXPECT_TRUE(xml.contains("/dev/sdb: smartctl&apos;s output did not parse")) << xml.constData();
}

TEST_F(ReportXmlTest, DiskAsleepSinceTheFirstRunKeepsItsNumberWhenItWakes)
{
    const auto nvme = DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"));
    // First run: the SAS disk... rather, the standby disk on /dev/sda has never been seen awake,
    // while the NVMe disk is read.
    BuildReport(Input({DiskInput(QStringLiteral("standby.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"), {}, 2), nvme}),
                state, kNoon);
    // Awake on the same device at the next run, it keeps number 0 and is not reported as a disk
    // added.
    const QByteArray xml = BuildReport(Input({DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat")), nvme}),
                                       state, kNoon.addSecs(300));
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    EXPECT_EQ(DriveBySerial(host, QStringLiteral("TW1K9ZB4"))->DiskNumber, 0);
    EXPECT_FALSE(xml.contains("<DriveEvents>")) << xml.constData();
}

TEST_F(ReportXmlTest, DeviceSmartctlCannotReadIsNamedByTheKernel)
{
    // A device smartctl cannot read: exit status 1, and only an error message in its JSON.
    TDiskInput vda;
    vda.Device = {QStringLiteral("/dev/vda"), QString(), QString()};
    vda.Run.ExitStatus = 1;
    vda.Run.StdOut = QByteArrayLiteral(R"({"smartctl": {"exit_status": 1, "messages": [
        {"string": "/dev/vda: Unable to detect device type", "severity": "error"}]}})");
    TReportInput in = Input({vda});
    // What the kernel knows of the device (model, serial, size in bytes) fills the drive record
    // instead; 256 GiB is 256 × 1024 = 262144 MiB.
    in.System.BlockDevices.insert(QStringLiteral("/dev/vda"),
                                  {QStringLiteral("Virtual disk (virtio)"), QStringLiteral("1286631310977"), 256ull << 30});
    const QByteArray xml = BuildReport(in, state, kNoon);
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    const TDriveRecord *drive = DriveBySerial(host, QStringLiteral("1286631310977"));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Model, QStringLiteral("Virtual disk (virtio)"));
    EXPECT_EQ(drive->TotalSize, 262144);
    EXPECT_EQ(drive->Health, -1);
    // Never read by smartctl: its interface is the kernel's word, and a virtual disk is not
    // called ATA.
    EXPECT_EQ(drive->Interface, QStringLiteral("virtio (virtual disk)"));
    EXPECT_TRUE(drive->DescriptionText.startsWith(QLatin1String("S.M.A.R.T. not available"))) << drive->DescriptionText.toStdString();
    EXPECT_TRUE(xml.contains("<Error_1>/dev/vda: Unable to detect device type</Error_1>")) << xml.constData();
}

TEST_F(ReportXmlTest, HostileTextsStayTextAndTheDocumentStaysWellFormed)
{
    TDiskInput disk = DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"));
    // Markup, a control character, an escape sequence, quotes, a lone high surrogate and a CDATA
    // end, all inside the model name.
    disk.Run.StdOut.replace("\"ORVANE OP900 1TB\"", R"("A<b>&\u0001\u001b[31m\"'\ud800]]>Z")");
    disk.Run.StdOut.replace("\"OV2231X0QK77\"", "\"S/N\\r\\n</Hard_Disk_Serial_Number>\"");
    TReportInput in = Input({disk});
    in.System.HostName = QStringLiteral("host\x01<x>");
    in.System.Mounts.push_back(Mount(QStringLiteral("/mnt/a:b \"q\""), {QStringLiteral("/dev/nvme0n1")}));
    const PHostData host = Load(BuildReport(in, state, kNoon));
    ASSERT_TRUE(host);
    const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
    ASSERT_EQ(drives.size(), 1);
    EXPECT_EQ(drives[0]->Model, QStringLiteral("A<b>&  [31m\"'") + QChar(0xFFFD) + QStringLiteral("]]>Z"));
    // CR and LF become two spaces, and the closing tag stays text inside the serial.
    EXPECT_EQ(drives[0]->Serial, QStringLiteral("S/N  </Hard_Disk_Serial_Number>"));
    EXPECT_EQ(host->ComputerName, QStringLiteral("host <x>"));
    // The namespace's volume lives on the controller smartctl reads.
    ASSERT_EQ(host->PartitionCount, 1);
    // In the volume's name the colon of the mount point becomes an underscore, while the quotes
    // stay.
    EXPECT_EQ(host->Partitions[0].Drive, QStringLiteral("/mnt/a_b \"q\": (#0)"));
}

// Each real output of smartmontools 7.0 to 7.4 becomes a disk the server loads with the
// values the agent's README promises; a FAILED disk raises "Failure Predicted".
class RealRecordingReport : public ReportXmlTest, public ::testing::WithParamInterface<testing::TRecording> {};

TEST_P(RealRecordingReport, ServerLoadsTheDiskWithItsValues)
{
    const testing::TRecording &r = GetParam();
    const PHostData host = Load(BuildReport(Input({testing::RecordingInput(r.File)}), state, kNoon));
    ASSERT_TRUE(host);
    const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
    ASSERT_EQ(drives.size(), 1);
    const TDriveRecord &drive = *drives[0];
    EXPECT_EQ(drive.DiskNumber, 0);
    EXPECT_FALSE(drive.Model.isEmpty());
    EXPECT_EQ(drive.Health, r.Health);
    EXPECT_EQ(drive.Temperature, r.Temperature);
    // The failure event is raised exactly when the recording's health is 0.
    EXPECT_EQ(events.Codes().contains(5), r.Health == 0) << events.Summary().join(QLatin1Char(' ')).toStdString();
    // Binary units, as the server counts its megabytes: within the two decimals written.
    if (r.WrittenBytes == 0)
        EXPECT_EQ(drive.LifetimeWrites, -1);
    else
        EXPECT_NEAR(double(drive.LifetimeWrites), double(r.WrittenBytes) / 1048576.0, double(r.WrittenBytes) / 1048576.0 * 0.001 + 1);
    if (r.Health >= 0) {
        // The no-problem text and tip belong to full health only; unknown health (negative) is not
        // checked.
        EXPECT_EQ(drive.DescriptionText == QLatin1String("The disk reports no problem."), r.Health == 100)
            << drive.DescriptionText.toStdString();
        EXPECT_EQ(drive.Tip == QLatin1String("No action needed."), r.Health == 100) << drive.Tip.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SmartmontoolsVersions, RealRecordingReport, ::testing::ValuesIn(testing::kRecordings),
                         [](const ::testing::TestParamInfo<testing::TRecording> &info) {
                             // Test names may hold only letters, digits and underscores: ".json"
                             // (5 characters) is cut and the rest mapped, so
                             // "v73-ata-hdd-WD20EFRX.json" becomes "v73_ata_hdd_WD20EFRX".
                             std::string name = info.param.File;
                             name.erase(name.size() - 5);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); }, '_');
                             return name;
                         });

// The values written from real outputs, some of them changed where a fallback is wanted:
// the temperature from attribute 194 or 190 or the NVMe health log, the power-on time from
// the health log, the remaining lifetime from the wear so far, and the self-test results
// only where a self-test log says what ran.
TEST_F(ReportXmlTest, ValuesOfRealOutputsAsWritten)
{
    // Renames or rewrites keys in a real output so the parser misses them and has to fall back;
    // the EXPECT makes sure every change really hit something in the file.
    const auto without = [](const char *file, std::initializer_list<std::pair<QByteArray, QByteArray>> changes) {
        TDiskInput input = testing::RecordingInput(file);
        for (const auto &[from, to] : changes) {
            EXPECT_TRUE(input.Run.StdOut.contains(from)) << file << ": " << from.constData();
            input.Run.StdOut.replace(from, to);
        }
        return input;
    };
    const struct {
        const char *Name;
        TDiskInput Input;
        std::vector<const char *> Expected;
    } cases[] = {
        {"ATA temperature from attribute 194", without("v73-ata-usb-failed.json", {{"\"temperature\": {", "\"temperature_gone\": {"}}),
         {"<Current_Temperature>27 C</Current_Temperature>"}},
        {"ATA temperature from attribute 190 without 194",
         without("v73-ata-usb-failed.json", {{"\"temperature\": {", "\"temperature_gone\": {"}, {"\"id\": 194", "\"id\": 254"}}),
         {"<Current_Temperature>27 C</Current_Temperature>"}},
        {"NVMe temperature and power-on time from the health log",
         without("v73-nvme-SSDPE2KX010T8.json", {{"\"temperature\": {", "\"temperature_gone\": {"},
                                                 {"\"power_on_time\": {", "\"power_on_time_gone\": {"}}),
         {"<Current_Temperature>36 C</Current_Temperature>", "<Power_on_time>368 days, 11 hours</Power_on_time>",
          "<Estimated_remaining_lifetime>about 136 days</Estimated_remaining_lifetime>",
          "<Lifetime_writes>2406 TiB</Lifetime_writes>"}},
        {"one day and one hour", without("v73-nvme-SSDPE2KX010T8.json", {{"\"hours\": 8843", "\"hours\": 25"}}),
         {"<Power_on_time>1 day, 1 hour</Power_on_time>", "<Estimated_remaining_lifetime>less than 1 day</Estimated_remaining_lifetime>"}},
        {"NVMe lightly worn", testing::RecordingInput("v71-nvme-HUSMR7632BHP301.json"),
         {"<Estimated_remaining_lifetime>about 382 days</Estimated_remaining_lifetime>"}},
        {"SATA SSD wear from its Media_Wearout_Indicator", testing::RecordingInput("v73-ata-ssd-SSDSC2BB480G6.json"),
         {"<Estimated_remaining_lifetime>more than 1000 days</Estimated_remaining_lifetime>",
          "<Lifetime_writes>334.5 TiB</Lifetime_writes>"}},
        // No wear shown in 1335 hours: below 1 % for all of them, so at least 100 times as long.
        {"no wear shown yet", testing::RecordingInput("v72-ata-ssd-xall.json"),
         {"<Estimated_remaining_lifetime>more than 1000 days</Estimated_remaining_lifetime>", "<Lifetime_writes>576.0 GiB</Lifetime_writes>"}},
        {"a hard disk wears no flash", testing::RecordingInput("v73-ata-hdd-WD20EFRX.json"),
         {"<Estimated_remaining_lifetime></Estimated_remaining_lifetime>", "<Lifetime_writes></Lifetime_writes>"}},
        {"a few GiB", testing::RecordingInput("v74-ata-usb.json"), {"<Lifetime_writes>4.850 GiB</Lifetime_writes>"}},
        {"a short test in the log, no extended one", testing::RecordingInput("v70-ata-megaraid.json"),
         {"<Last_Short_Self_test_Result>Completed without error</Last_Short_Self_test_Result>",
          "<Last_Extended_Self_test_Result>Never started</Last_Extended_Self_test_Result>"}},
        {"an empty log", testing::RecordingInput("v71-ata-megaraid.json"),
         {"<Last_Short_Self_test_Result>Never started</Last_Short_Self_test_Result>",
          "<Last_Extended_Self_test_Result>Never started</Last_Extended_Self_test_Result>"}},
        {"no log read: nothing known", testing::RecordingInput("v71-ata-hdd-MG08ACA16TE.json"),
         {"<Last_Short_Self_test_Result></Last_Short_Self_test_Result>",
          "<Last_Extended_Self_test_Result></Last_Extended_Self_test_Result>", "<Total_Size>15259648 MiB</Total_Size>"}},
        // The newest short test is the log's fourth entry, behind two long ones.
        {"SCSI log of four tests", testing::RecordingInput("v74-scsi-extended.json"),
         {"<Last_Extended_Self_test_Result>Completed</Last_Extended_Self_test_Result>",
          "<Last_Short_Self_test_Result>Completed</Last_Short_Self_test_Result>"}},
    };
    for (const auto &c : cases) {
        // A fresh state for each case, so no disk number or reading carries over from the case
        // before.
        TAgentState fresh;
        const QByteArray xml = BuildReport(Input({c.Input}), fresh, kNoon);
        for (const char *expected : c.Expected)
            EXPECT_TRUE(xml.contains(expected)) << c.Name << ": " << expected << '\n' << xml.constData();
    }
}

TEST(EscapeXmlText, MarkupControlsAndBrokenSurrogates)
{
    // A valid surrogate pair, used in both orders below.
    const QChar high(0xD83D), low(0xDE00);
    struct TCase {
        QString In;
        QString Out;
    };
    const TCase cases[] = {
        {QStringLiteral("a&b<c>d\"e'f"), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&apos;f")},
        {QStringLiteral("x\ty\r\nz\x7f"), QStringLiteral("x y  z ")},
        {QString(high) + low, QString(high) + low},           // a pair is one character
        {QString(low) + high, QString(QChar(0xFFFD)) + QChar(0xFFFD)},
        {QString(QChar(0xFFFE)), QString(QChar(0xFFFD))},
        {QString(MaxReportTextChars + 10, QLatin1Char('a')), QString(MaxReportTextChars, QLatin1Char('a'))},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(EscapeXmlText(c.In), c.Out) << c.In.toStdString();
}

} // namespace
} // namespace kvl::agent
