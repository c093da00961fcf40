// Which devices are one disk, and which remembered disk a device is: disks behind a
// controller that masks serials, bridges that report one fixed serial, a disk seen twice
// (as /dev/sda and through the controller), and a sleeping disk whose name changed,
// identified from the kernel without waking it.
#include "agent/disk_identity.h"

#include "agent/report_input.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/settings.h"
#include "smartctl_fixtures.h"
#include "support/recording_event_sink.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QMultiMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace kvl::agent {
namespace {

using testing::DiskInput;
using testing::SmartctlFixture;

// Fixed collection time; later reports add 300 and 600 seconds to it, and its date matches the
// data_2026_12_16.xml file that Load writes.
const QDateTime kNoon = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
constexpr quint64 kAtaWwn = 0x5000c500ef633d01ull;   // ata_hdd.json's NAA 5, OUI 3152, ID 4016258305

// ----- the rule for two devices of one collection

struct TSameCase {
    // Shown in failure output and used as the generated test name, so it must be an identifier
    // without spaces.
    const char *Name;
    // The two devices compared, each paired with the identity read from it; Same must hold in both
    // argument orders.
    TScannedDevice A, B;
    TDiskIdentity IdA, IdB;
    bool Same;
};
// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TSameCase &c, std::ostream *out) { *out << c.Name; }

// Baseline identity with no WWN, since the last field is 0; the cases below vary one field of it
// at a time through With.
const TDiskIdentity kDisk{QStringLiteral("TW4R00DD77"), QStringLiteral("TARROW TH4000-7K"), 4000787030016ull, 0};
// Keeps kDisk's serial, replaces the WWN and optionally the model or size; With(0, kDisk.Model,
// 2000398934016ull) is the same serial on a smaller disk.
TDiskIdentity With(quint64 wwn, QString model = kDisk.Model, quint64 size = kDisk.CapacityBytes)
{
    return {kDisk.Serial, std::move(model), size, wwn};
}
const TScannedDevice kSda{QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
// Same driver type and vendor as kSda under another kernel name, so the pair differs only in path.
const TScannedDevice kSdb{QStringLiteral("/dev/sdb"), QStringLiteral("sat"), QStringLiteral("ATA")};
// Every slot shares one device path and differs only in the megaraid number; Slot(3) has type
// "sat+megaraid,3".
TScannedDevice Slot(int n) { return {QStringLiteral("/dev/bus/0"), QStringLiteral("sat+megaraid,%1").arg(n), QStringLiteral("ATA")}; }

class SameDiskRule : public ::testing::TestWithParam<TSameCase> {};

TEST_P(SameDiskRule, OnlyProvablyOneDiskIsOne)
{
    const TSameCase &c = GetParam();
    // Checked in both orders because the rule must be symmetric: a pair judged one disk from A's
    // side is one disk from B's side too.
    EXPECT_EQ(SameDisk(c.A, c.IdA, c.B, c.IdB), c.Same);
    EXPECT_EQ(SameDisk(c.B, c.IdB, c.A, c.IdA), c.Same);
}

// In this table a kernel device and a pass-through with equal serial, model and size are one disk
// unless their two nonzero WWNs differ. Without a serial nothing joins them. Two slots of one
// controller, or two kernel devices, with equal serials stay apart unless a shared WWN joins them.
INSTANTIATE_TEST_SUITE_P(
    Devices, SameDiskRule,
    ::testing::Values(
        TSameCase{"KernelDeviceAndControllerPassThrough", kSda, Slot(3), kDisk, kDisk, true},
        TSameCase{"PassThroughWithTheSameWwn", kSda, Slot(3), With(kAtaWwn), With(kAtaWwn), true},
        TSameCase{"PassThroughWithOneWwnMasked", kSda, Slot(3), With(kAtaWwn), With(0), true},
        TSameCase{"WwnsDiffer", kSda, Slot(3), With(kAtaWwn), With(kAtaWwn + 1), false},
        TSameCase{"ModelsDiffer", kSda, Slot(3), kDisk, With(0, QStringLiteral("TARROW TH4000-7KX")), false},
        TSameCase{"SizesDiffer", kSda, Slot(3), kDisk, With(0, kDisk.Model, 2000398934016ull), false},
        TSameCase{"NoSerial", kSda, Slot(3), TDiskIdentity{{}, kDisk.Model, kDisk.CapacityBytes, 0},
                  TDiskIdentity{{}, kDisk.Model, kDisk.CapacityBytes, 0}, false},
        TSameCase{"TwoSlotsOfOneControllerWithMaskedSerials", Slot(0), Slot(1), kDisk, kDisk, false},
        TSameCase{"TwoBridgesWithOneFixedSerial", kSda, kSdb, kDisk, kDisk, false},
        TSameCase{"TwoPathsToOneDisk", kSda, kSdb, With(kAtaWwn), With(kAtaWwn), true}),
    [](const ::testing::TestParamInfo<TSameCase> &info) { return std::string(info.param.Name); });

TEST(DiskIdentity, WorldWideNamesFromSmartctlAndTheKernel)
{
    EXPECT_EQ(WwnOfSmartctlOutput(SmartctlFixture(QStringLiteral("ata_hdd.json"))), kAtaWwn);
    EXPECT_EQ(WwnOfSmartctlOutput(R"({"wwn": {"naa": 0, "oui": 0, "id": 0}, "serial_number": "X"})"), 0u);
    // Output without a wwn object can carry the WWN as a hex string in logical_unit_id, parsed to
    // the same 64-bit value.
    EXPECT_EQ(WwnOfSmartctlOutput(R"({"logical_unit_id": "0x5000cca2512b6e4c"})"), 0x5000cca2512b6e4cull);
    EXPECT_EQ(WwnOfSmartctlOutput(R"({"serial_number": "X"})"), 0u);
    // Kernel text with an "naa." prefix parses as hex in upper case too, giving the value smartctl
    // yields for ata_hdd.json. All ones is rejected as 0, and a t10 vendor-and-model name yields
    // 0.
    EXPECT_EQ(WwnFromText(u"naa.5000C500EF633D01"), kAtaWwn);
    EXPECT_EQ(WwnFromText(u"0xffffffffffffffff"), 0u);
    EXPECT_EQ(WwnFromText(u"t10.ATA     TARROW TH2000-7K"), 0u);
}

// ----- the report and the server's records

// ATA output of a disk behind a controller that masks serials and names no WWN.
QByteArray MaskedDisk(const QString &model)
{
    QByteArray json = SmartctlFixture(QStringLiteral("megaraid_disk.json"));
    json.replace("TARROW TH4000-7K", model.toUtf8());
    // Every disk built here gets this one serial, and with the WWN replaced below, neither serial
    // nor WWN can separate the slots.
    json.replace("TW4R00DD77", "0000000000");
    // Static so the pattern is compiled once; it matches the wwn object up to its first closing
    // brace, which works because that object holds no nested braces.
    static const QRegularExpression wwn(QStringLiteral("\"wwn\": \\{[^}]*\\}"));
    return QString::fromUtf8(json).replace(wwn, QStringLiteral("\"wwn\": {\"naa\": 0, \"oui\": 0, \"id\": 0}")).toUtf8();
}

class DiskIdentityReport : public ::testing::Test {
protected:
    // Minimal report input for host linux-box; only the disks vary between calls.
    TReportInput Input(std::vector<TDiskInput> disks) const
    {
        TReportInput in;
        in.System.HostName = QStringLiteral("linux-box");
        in.AgentVersion = QStringLiteral("1.0.0");
        in.Disks = std::move(disks);
        return in;
    }
    // Writes the report into the host folder linux-box_61230 under the data root and loads it
    // through the real loader as LINUX-BOX_61230. On failure it records a test failure and returns
    // an empty pointer, which callers stop on with ASSERT_TRUE(host).
    PHostData Load(const QByteArray &xml)
    {
        const QString folder = QDir(GetHostDataRoot()).filePath(QStringLiteral("linux-box_61230"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/data_2026_12_16.xml"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        file.close();
        const Result<PHostData> loaded = loader.LoadAndInitHostData(file.fileName(), QStringLiteral("LINUX-BOX_61230"), 0);
        EXPECT_TRUE(loaded) << loaded.Error().toStdString();
        return loaded ? loaded.Value() : PHostData();
    }
    // Disk number by model, of every drive the server shows.
    QMultiMap<QString, int> Numbers(const THostData *host) const
    {
        QMultiMap<QString, int> numbers;
        for (PDriveRecord drive : model.DriveList.DrivesOfHost(host))
            numbers.insert(drive->Model, drive->DiskNumber);
        return numbers;
    }

    // Members are built in this order, so the data folder exists before the model, settings and
    // loader, and the loader is destroyed before the objects it is given.
    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    TReportLoader loader{model, settings, events, clock};
    // What the agent remembers between BuildReport calls; every call in a test shares it unless a
    // copy is passed.
    TAgentState state;
};

TEST_F(DiskIdentityReport, TwelveDisksBehindAControllerThatMasksSerialsAreTwelveDrivesWithSteadyNumbers)
{
    std::vector<TDiskInput> disks;
    // Slot % 4 gives four models with three disks each, so model M1 sits in slots 1, 5 and 9.
    for (int slot = 0; slot < 12; ++slot) {
        TDiskInput disk;
        disk.Device = Slot(slot);
        disk.Run.StdOut = MaskedDisk(QStringLiteral("TARROW TH4000-M%1").arg(slot % 4));
        disks.push_back(disk);
    }
    const QByteArray first = BuildReport(Input(disks), state, kNoon);
    EXPECT_FALSE(first.contains("the same disk")) << first.constData();
    PHostData host = Load(first);
    ASSERT_TRUE(host);
    const QMultiMap<QString, int> numbers = Numbers(host);
    ASSERT_EQ(numbers.size(), 12);
    QList<int> second = numbers.values(QStringLiteral("TARROW TH4000-M1"));
    std::sort(second.begin(), second.end());
    // Disk numbers follow slot numbers here: M1's drives are 1, 5 and 9.
    EXPECT_EQ(second, (QList<int>{1, 5, 9}));

    // The next collection reads them in another order: every slot keeps its number, and
    // nothing came or went.
    std::reverse(disks.begin(), disks.end());
    // Same state five minutes later with the input reversed, slot 11 first; the numbers by model
    // must equal the first load's exactly.
    host = Load(BuildReport(Input(disks), state, kNoon.addSecs(300)));
    EXPECT_EQ(Numbers(host), numbers);
    // A third report, ten minutes after the first, must hold no DriveEvents section at all.
    EXPECT_FALSE(BuildReport(Input(disks), state, kNoon.addSecs(600)).contains("<DriveEvents>"));
}

TEST_F(DiskIdentityReport, OneDiskSeenThroughTheKernelAndTheControllerIsReportedOnce)
{
    TDiskInput passThrough = DiskInput(QStringLiteral("megaraid_disk.json"), QStringLiteral("/dev/bus/0"),
                                       QStringLiteral("sat+megaraid,0"));
    TDiskInput kernel = DiskInput(QStringLiteral("megaraid_disk.json"), QStringLiteral("/dev/sdb"), QStringLiteral("sat"));
    const QByteArray xml = BuildReport(Input({kernel, passThrough}), state, kNoon);
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    EXPECT_EQ(model.DriveList.DrivesOfHost(host).size(), 1);
    EXPECT_TRUE(xml.contains("/dev/bus/0: the same disk (serial TW4R00DD77) as /dev/sdb, reported once")) << xml.constData();
}

// The kernel's names of a disk as a test's fake tree gives them to the report.
TBlockIdentity Kernel(const char *model, const char *serial, quint64 size, quint64 wwn = 0)
{
    // Fields in order: model, serial, size in bytes, WWN; the default 0 gives the kernel no WWN.
    return {QLatin1String(model), QLatin1String(serial), size, wwn};
}

TEST_F(DiskIdentityReport, SleepingDiskWhoseNameChangedIsKnownFromTheKernelWithoutWakingIt)
{
    // First collection: the hard disk on /dev/sda and the SSD on /dev/sdb. Only its effect on
    // state matters here.
    BuildReport(Input({DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat")),
                       DiskInput(QStringLiteral("sata_ssd.json"), QStringLiteral("/dev/sdb"), QStringLiteral("sat"))}),
                state, kNoon);

    // After a reboot the kernel named them the other way round, and the hard disk sleeps
    // on the name the solid-state disk had.
    TReportInput in = Input({DiskInput(QStringLiteral("sata_ssd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat")),
                             DiskInput(QStringLiteral("standby.json"), QStringLiteral("/dev/sdb"), QStringLiteral("sat"), {}, 2)});
    // The kernel still gives the sleeping disk's serial and WWN, while smartctl's output is the
    // standby fixture; that is what ties it to the first collection's hard disk.
    in.System.BlockDevices.insert(QStringLiteral("/dev/sdb"), Kernel("TARROW TH2000-7K", "TW1K9ZB4", 2000398934016ull, kAtaWwn));
    in.System.BlockDevices.insert(QStringLiteral("/dev/sda"), Kernel("NORVIK NS500 SSD 500GB", "NV5A00123456", 500107862016ull));
    const QByteArray xml = BuildReport(in, state, kNoon.addSecs(300));
    const PHostData host = Load(xml);
    ASSERT_TRUE(host);
    EXPECT_FALSE(xml.contains("<DriveEvents>")) << xml.constData();
    EXPECT_FALSE(xml.contains("the same disk")) << xml.constData();
    const QMultiMap<QString, int> numbers = Numbers(host);
    EXPECT_EQ(numbers.size(), 2);
    // Numbers stay with the disks, not the names: the hard disk keeps 0 although it now sits on
    // /dev/sdb.
    EXPECT_EQ(numbers.value(QStringLiteral("TARROW TH2000-7K")), 0);
    EXPECT_EQ(numbers.value(QStringLiteral("NORVIK NS500 SSD 500GB")), 1);
    // Its own last values, marked as such: not those of the disk that last had its name.
    EXPECT_TRUE(xml.contains("<Current_Temperature>47 C (disk in standby, not woken, read ")) << xml.constData();
}

TEST_F(DiskIdentityReport, DiskAsleepSinceBeforeTheFirstReadingIsNamedByTheKernelAndWakesWithoutEvents)
{
    const auto nvme = DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"));
    TReportInput asleep = Input({DiskInput(QStringLiteral("standby.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"), {}, 2), nvme});
    // No WWN this time, so the sleeping disk is known by the kernel's model, serial and size
    // alone.
    asleep.System.BlockDevices.insert(QStringLiteral("/dev/sda"), Kernel("TARROW TH2000-7K", "TW1K9ZB4", 2000398934016ull));
    PHostData host = Load(BuildReport(asleep, state, kNoon));
    ASSERT_TRUE(host);
    const TDriveRecord *drive = model.DriveList.DrivesOfHost(host).value(0);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Serial, QStringLiteral("TW1K9ZB4"));
    EXPECT_EQ(drive->Model, QStringLiteral("TARROW TH2000-7K"));
    // This is 2000398934016 bytes in whole mebibytes: 1907729 × 1048576 = 2000398843904, and the
    // remaining 90112 bytes are dropped.
    EXPECT_EQ(drive->TotalSize, 1907729);
    EXPECT_EQ(drive->Health, -1);
    EXPECT_TRUE(drive->DescriptionText.contains(QLatin1String("standby"))) << drive->DescriptionText.toStdString();

    // Asleep through a restart of the agent, then awake: one disk all along.
    TAgentState restarted = state;
    BuildReport(asleep, restarted, kNoon.addSecs(300));
    // Now awake on the same name with full output, the disk must stay number 0, and the report
    // must carry no DriveEvents.
    const QByteArray xml = BuildReport(
        Input({DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat")), nvme}), restarted,
        kNoon.addSecs(600));
    EXPECT_FALSE(xml.contains("<DriveEvents>")) << xml.constData();
    host = Load(xml);
    drive = model.DriveList.DrivesOfHost(host).value(0);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->DiskNumber, 0);
    EXPECT_EQ(drive->Health, 65);
    // No event-sink summary line may begin with 3 or 4 once the disk wakes.
    EXPECT_TRUE(events.Summary().filter(QRegularExpression(QStringLiteral("^[34]:"))).isEmpty())
        << events.Summary().join(QLatin1Char(' ')).toStdString();
}

// ----- the kernel's names, from a fake tree as /sys and /dev hold them

void Put(const QString &path, const QByteArray &bytes)
{
    // Creates missing parent folders first, since opening a QFile for writing does not create
    // them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(KernelDiskNames, SerialFromTheSerialPageAndModelAndWwnFromTheDiskLinks)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Every file below is written under this root, which ReadSystemFacts takes in place of the
    // filesystem root.
    const QString r = root.path();
    // A SATA disk: the kernel's model is "ATA" and cut to 16 characters; the serial is in
    // the unit serial number page, padded.
    Put(r + "/sys/block/sdb/device/model", "TARROW TH2000-7K\n");
    Put(r + "/sys/block/sdb/device/vendor", "ATA     \n");
    // Four header bytes, then the serial behind leading spaces; both must be dropped to give
    // TW1K9ZB4.
    Put(r + "/sys/block/sdb/device/vpd_pg80", QByteArray("\x00\x80\x00\x14", 4) + "            TW1K9ZB4");
    // Size in 512-byte sectors: 3907029168 × 512 = 2000398934016 bytes.
    Put(r + "/sys/block/sdb/size", "3907029168\n");
    // A disk of the kernel with neither page nor links: the kernel's model alone.
    Put(r + "/sys/block/sdc/device/model", "Flash Disk\n");
    Put(r + "/sys/block/sdc/device/vendor", "Generic\n");
    Put(r + "/sys/block/sdc/size", "1024\n");
    QDir().mkpath(r + "/dev/disk/by-id");
    // Each link points back at sdb by a relative path. The -part1 link belongs to a partition, and
    // the wwn- link carries the WWN expected below.
    for (const char *link : {"ata-TARROW_TH2000-7K_TW1K9ZB4", "ata-TARROW_TH2000-7K_TW1K9ZB4-part1", "wwn-0x5000c500ef633d01"})
        ASSERT_TRUE(QFile::link(QStringLiteral("../../sdb"), r + "/dev/disk/by-id/" + QLatin1String(link)));

    const TSystemFacts facts = ReadSystemFacts(r);
    const TBlockIdentity sdb = facts.BlockDevices.value(QStringLiteral("/dev/sdb"));
    EXPECT_EQ(sdb.Serial, QStringLiteral("TW1K9ZB4"));
    EXPECT_EQ(sdb.Model, QStringLiteral("TARROW TH2000-7K"));
    EXPECT_EQ(sdb.SizeBytes, 3907029168ull * 512);
    EXPECT_EQ(sdb.Wwn, kAtaWwn);
    const TBlockIdentity sdc = facts.BlockDevices.value(QStringLiteral("/dev/sdc"));
    // The vendor "ATA" is left off, but any other vendor, as here, is joined before the model with
    // a space.
    EXPECT_EQ(sdc.Model, QStringLiteral("Generic Flash Disk"));
    EXPECT_EQ(sdc.Serial, QString());
}

} // namespace
} // namespace kvl::agent
