/*
 * Tests how smartctl JSON output becomes a device list and per-disk data. Scan tests build a
 * TSmartctlRun positionally and check which devices ParseScanOutput keeps and which error lines it
 * adds. In that run, the second field holds the stdout bytes, the third the exit status, the
 * fourth a time-out flag and the fifth a start error. Disk tests feed ParseSmartctlDisk either
 * fixtures through DiskInput or inline JSON, then inspect the TDiskData fields. Real recordings
 * are also scored with EstimateHealth against a table of expected values.
 */
#include "agent/smart_json.h"

#include "agent/health_estimate.h"
#include "real_recordings.h"
#include "smartctl_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace kvl::agent {
namespace {

using testing::DiskInput;
using testing::SmartctlFixture;

// Six devices must come out of the scan fixture, in the fixture's order, each with its name, type
// and protocol, and anything else in the fixture must not appear.
TEST(ScanOutput, KeepsEveryDiskKindAndDropsWhatIsNotADisk)
{
    // ParseScanOutput appends its complaints to this list; a clean scan must leave it empty.
    QStringList errors;
    const QList<TScannedDevice> devices =
        ParseScanOutput(TSmartctlRun{{}, SmartctlFixture(QStringLiteral("scan_open.json")), 0, false, {}}, &errors);
    const QList<TScannedDevice> expected{
        {QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")},
        {QStringLiteral("/dev/sdb"), QStringLiteral("scsi"), QStringLiteral("SCSI")},
        {QStringLiteral("/dev/sdc"), QStringLiteral("usbjmicron"), QStringLiteral("ATA")},
        {QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"), QStringLiteral("NVMe")},
        {QStringLiteral("/dev/bus/0"), QStringLiteral("sat+megaraid,0"), QStringLiteral("ATA")},
        {QStringLiteral("/dev/bus/0"), QStringLiteral("sat+megaraid,1"), QStringLiteral("ATA")},
    };
    EXPECT_EQ(devices, expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Two disks behind one controller share the device name: the type tells them apart.
    EXPECT_NE(devices[4].Key(), devices[5].Key());
    // The per-disk command asks for everything as JSON, skips a disk in standby instead of waking
    // it, and passes the scanned type with -d. The device name comes last, so the controller slot
    // is addressed through the shared bus name.
    EXPECT_EQ(devices[5].SmartctlArgs(), (QStringList{QStringLiteral("--xall"), QStringLiteral("--json"), QStringLiteral("-n"),
                                                      QStringLiteral("standby"), QStringLiteral("-d"),
                                                      QStringLiteral("sat+megaraid,1"), QStringLiteral("/dev/bus/0")}));
}

// Partitions and virtual block devices hold no S.M.A.R.T. data of their own; whole disks of
// every naming scheme stay.
TEST(ScanOutput, DropsPartitionsAndVirtualDevicesByName)
{
    // nvme0n1 is a whole namespace, while nvme0n1p2 is its partition. sdb1x shows that a digit
    // followed by more letters does not mark a partition; sda1 and sdaa12, which end in digits,
    // are dropped.
    const QStringList kept{QStringLiteral("sda"), QStringLiteral("sdaa"), QStringLiteral("hdb"), QStringLiteral("vda"),
                           QStringLiteral("xvda"), QStringLiteral("nvme0"), QStringLiteral("nvme0n1"),
                           QStringLiteral("mmcblk0"), QStringLiteral("bus/0"), QStringLiteral("sdb1x")};
    const QStringList dropped{QStringLiteral("loop0"), QStringLiteral("zram1"), QStringLiteral("dm-2"), QStringLiteral("sr0"),
                              QStringLiteral("scd0"), QStringLiteral("md127"), QStringLiteral("ram0"), QStringLiteral("nbd3"),
                              QStringLiteral("mapper/vg-root"), QStringLiteral("sda1"), QStringLiteral("sdaa12"),
                              QStringLiteral("hdb3"), QStringLiteral("vda1"), QStringLiteral("xvda2"),
                              QStringLiteral("nvme0n1p2"), QStringLiteral("mmcblk0p1")};
    // Every name is wrapped as a /dev/ entry of type auto, kept names first, so the result also
    // checks that order survives the filter.
    QByteArray json = "{\"devices\": [";
    for (const QString &name : kept + dropped)
        json += "{\"name\": \"/dev/" + name.toLatin1() + "\", \"type\": \"auto\"},";
    // Removes the trailing comma left by the loop, so the array is valid JSON.
    json.chop(1);
    json += "]}";
    QStringList names;
    // A null error list must be accepted. mid(5) strips the "/dev/" prefix so the names compare
    // with the bare list above.
    for (const TScannedDevice &device : ParseScanOutput(TSmartctlRun{{}, json, 0, false, {}}, nullptr))
        names << device.Name.mid(5);
    EXPECT_EQ(names, kept);
}

// Each failure gives an empty device list and exactly one error line naming the cause. The causes
// are a start error, truncated JSON, a non-object root, an empty device array and a time-out.
TEST(ScanOutput, FailedRunsSayWhy)
{
    struct TCase {
        TSmartctlRun Run;
        const char *Expected;
    };
    const TCase cases[] = {
        {{{}, {}, -1, false, QStringLiteral("No such file or directory")}, "could not be started: No such file"},
        {{{}, QByteArrayLiteral("{\"devices\": [ {\"name\": \"/dev/sda\""), 0, false, {}}, "did not parse"},
        {{{}, QByteArrayLiteral("[1, 2]"), 0, false, {}}, "not a JSON object"},
        {{{}, QByteArrayLiteral("{\"devices\": []}"), 0, false, {}}, "found no device"},
        {{{}, {}, -1, true, {}}, "timed out"},
    };
    for (const TCase &c : cases) {
        QStringList errors;
        EXPECT_TRUE(ParseScanOutput(c.Run, &errors).isEmpty());
        ASSERT_EQ(errors.size(), 1) << c.Expected;
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.Expected))) << errors[0].toStdString();
    }
}

// Expected values for one fixture disk. Temperature and hours are compared through value_or(-1),
// so -1 would mean the value is expected to be absent. Rows is the number of table rows the disk
// must produce.
struct TDiskCase {
    const char *Fixture;
    const char *Device;
    const char *Type;
    const char *Model;
    const char *Serial;
    const char *InterfaceStart;
    int Temperature;
    qint64 PowerOnHours;
    quint64 Writes;           // bytes, 0 when unknown
    int Rows;
};

class DiskKinds : public ::testing::TestWithParam<TDiskCase> {};

TEST_P(DiskKinds, IdentityValuesAndTableOfEachKind)
{
    const TDiskCase &c = GetParam();
    const TDiskData d = ParseSmartctlDisk(DiskInput(QLatin1String(c.Fixture), QLatin1String(c.Device), QLatin1String(c.Type)));
    ASSERT_TRUE(d.Parsed) << d.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d.Model, QLatin1String(c.Model));
    EXPECT_EQ(d.Serial, QLatin1String(c.Serial));
    // Only the start of the interface text is checked, so extra detail after it, such as a link
    // speed or a bridge name, does not matter.
    EXPECT_TRUE(d.Interface.startsWith(QLatin1String(c.InterfaceStart))) << d.Interface.toStdString();
    EXPECT_EQ(d.TemperatureC.value_or(-1), c.Temperature);
    EXPECT_EQ(d.PowerOnHours.value_or(-1), c.PowerOnHours);
    EXPECT_EQ(d.LifetimeWritesBytes.value_or(0), c.Writes);
    EXPECT_EQ(int(d.Rows.size()), c.Rows);
    EXPECT_TRUE(d.SmartAvailable);
    EXPECT_FALSE(d.Standby);
}

// ATA writes are raw LBA counts times 512 bytes, for example 104152412800 × 512. A 0 in the writes
// column means no lifetime-write amount is expected for SAS, USB-bridged or RAID-attached disks.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DiskKinds,
    ::testing::Values(
        TDiskCase{"ata_hdd.json", "/dev/sda", "sat", "TARROW TH2000-7K", "TW1K9ZB4", "SATA 3.3, 6.0 Gb/s", 47, 39172,
                  104152412800ull * 512, 14},
        TDiskCase{"sata_ssd.json", "/dev/sdd", "sat", "NORVIK NS500 SSD 500GB", "NV5A00123456", "SATA", 35, 5091,
                  26843545600ull * 512, 8},
        // NVMe data units are thousands of 512-byte blocks.
        TDiskCase{"nvme.json", "/dev/nvme0", "nvme", "ORVANE OP900 1TB", "OV2231X0QK77", "NVMe 1.4", 39, 8760,
                  41287665ull * 512000, 16},
        TDiskCase{"sas.json", "/dev/sdb", "scsi", "BRAVIK BS4000SAS", "Z1Z0A1B2C3D4", "SAS", 33, 30172, 0, 9},
        TDiskCase{"usb_bridge.json", "/dev/sdc", "usbjmicron", "TARROW TH1000-5K", "TW5Q11AC", "USB (SATA", 31, 2210, 0, 4},
        TDiskCase{"megaraid_disk.json", "/dev/bus/0", "sat+megaraid,1", "TARROW TH4000-7K", "TW4R00DD77", "SATA", 38, 17520, 0,
                  5}));

// Checks the counters each disk kind feeds into the health estimate, read from the fixtures.
TEST(DiskData, HealthInputsOfEachKind)
{
    const TDiskData hdd = ParseSmartctlDisk(DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat")));
    EXPECT_EQ(hdd.Reallocated, 16);
    EXPECT_EQ(hdd.Pending, 3);
    EXPECT_EQ(hdd.OfflineUncorrectable, 2);
    EXPECT_EQ(hdd.SmartPassed, true);
    ASSERT_TRUE(hdd.LastShort && hdd.LastExtended);
    EXPECT_EQ(hdd.LastShort->LifetimeHours, 39148);   // the newest short test, not the older one
    EXPECT_EQ(hdd.LastExtended->LifetimeHours, 38650);

    // Three 16-bit counters packed in one raw value: the low one counts time-outs.
    const TDiskData raid = ParseSmartctlDisk(
        DiskInput(QStringLiteral("megaraid_disk.json"), QStringLiteral("/dev/bus/0"), QStringLiteral("sat+megaraid,1")));
    // The low counter of the packed raw value gives five time-outs. The interface text must name
    // the RAID controller together with the -d type used.
    EXPECT_EQ(raid.CommandTimeouts, 5);
    EXPECT_TRUE(raid.Interface.contains(QLatin1String("RAID controller (sat+megaraid,1)"))) << raid.Interface.toStdString();

    const TDiskData failed = ParseSmartctlDisk(DiskInput(QStringLiteral("failed.json"), QStringLiteral("/dev/sde"), QStringLiteral("sat")));
    EXPECT_EQ(failed.SmartPassed, false);
    EXPECT_EQ(failed.FailingNow, 1);
    // The first row is the attribute whose when_failed state is "now".
    EXPECT_EQ(failed.Rows[0].Status, QStringLiteral("Failing now"));
    // The exit status of this fixture sets bit 3, which must be reported in exactly one error
    // line.
    EXPECT_TRUE(failed.Errors.filter(QStringLiteral("bit 3")).size() == 1) << failed.Errors.join(QLatin1Char('\n')).toStdString();

    const TDiskData nvme = ParseSmartctlDisk(DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme")));
    // NVMe health comes from the health log's percentage used, spare, spare threshold and
    // media-error count, not from an attribute table.
    EXPECT_EQ(nvme.PercentageUsed, 4);
    EXPECT_EQ(nvme.AvailableSpare, 100);
    EXPECT_EQ(nvme.AvailableSpareThreshold, 10);
    EXPECT_EQ(nvme.MediaErrors, 0);
    ASSERT_TRUE(nvme.LastShort);
    EXPECT_EQ(nvme.LastShort->LifetimeHours, 8700);

    const TDiskData sas = ParseSmartctlDisk(DiskInput(QStringLiteral("sas.json"), QStringLiteral("/dev/sdb"), QStringLiteral("scsi")));
    // SAS health uses the grown-defect list and the uncorrected-error total instead of ATA
    // attributes.
    EXPECT_EQ(sas.GrownDefects, 12);
    EXPECT_EQ(sas.UncorrectedErrors, 0);
    // The server reads the start-stop count of a SCSI disk by this row's name.
    const auto starts = std::find_if(sas.Rows.begin(), sas.Rows.end(),
                                     [](const TSmartRow &r) { return r.Name == QLatin1String("Accumulated start-stop cycles"); });
    ASSERT_NE(starts, sas.Rows.end());
    EXPECT_EQ(starts->Value, 61);

    const TDiskData ssd = ParseSmartctlDisk(DiskInput(QStringLiteral("sata_ssd.json"), QStringLiteral("/dev/sdd"), QStringLiteral("sat")));
    EXPECT_EQ(ssd.PercentageUsed, 3);   // the device statistics, before the maker's wear attribute
}

// Every case must leave Parsed false. Only the standby fixture sets Standby, and each expected
// text must appear in one of the joined error lines.
TEST(DiskData, UnreadableRunsSayWhatHappened)
{
    struct TCase {
        const char *Fixture;
        QByteArray Bytes;
        int ExitStatus;
        QString StartError;
        bool Standby;
        const char *Expected;       // in one of the error lines; "" for none expected
    };
    const TCase cases[] = {
        {"standby.json", {}, 2, {}, true, ""},
        {"open_failed.json", {}, 2, {}, false, "open device: /dev/sdf failed"},
        {"truncated.json", {}, 0, {}, false, "did not parse"},
        {nullptr, {}, 0, {}, false, "no output"},
        {nullptr, QByteArrayLiteral("\x01\x02<xml>garbage"), 0, {}, false, "did not parse"},
        {nullptr, {}, -1, QStringLiteral("not found"), false, "could not be started: not found"},
        {nullptr, QByteArrayLiteral("{\"smartctl\": {\"exit_status\": 1}}"), 1, {}, false, "no model or serial"},
        // smartctl names the device before it fails to open it.
        {nullptr, QByteArrayLiteral(R"({"device": {"name": "/dev/sdx", "type": "sat", "protocol": "ATA"}})"), 2, {}, false,
         "no model or serial"},
    };
    for (const TCase &c : cases) {
        TDiskInput input;
        // All cases share one scanned device. Fixture cases read their bytes from disk; the rest
        // use the inline bytes, where empty bytes with exit status 0 give "no output".
        input.Device = {QStringLiteral("/dev/sdx"), QStringLiteral("sat"), QStringLiteral("ATA")};
        input.Run.StdOut = c.Fixture ? SmartctlFixture(QLatin1String(c.Fixture)) : c.Bytes;
        input.Run.ExitStatus = c.ExitStatus;
        input.Run.StartError = c.StartError;
        const TDiskData d = ParseSmartctlDisk(input);
        const QString all = d.Errors.join(QLatin1Char('\n'));
        // The failure message names the fixture or, for inline cases, the expected text, to tell
        // the cases apart.
        EXPECT_EQ(d.Standby, c.Standby) << (c.Fixture ? c.Fixture : c.Expected);
        EXPECT_FALSE(d.Parsed) << (c.Fixture ? c.Fixture : c.Expected);
        if (*c.Expected)
            EXPECT_TRUE(all.contains(QLatin1String(c.Expected))) << all.toStdString();
        else
            EXPECT_TRUE(all.isEmpty()) << all.toStdString();
    }
}

// A disk without S.M.A.R.T. still parses and keeps its model and capacity: 53687091200 bytes is 50
// × 1073741824. One error line says S.M.A.R.T. is unavailable.
TEST(DiskData, VirtualDiskWithoutSmartKeepsItsIdentity)
{
    const TDiskData d = ParseSmartctlDisk(DiskInput(QStringLiteral("no_smart.json"), QStringLiteral("/dev/sda"), QStringLiteral("scsi"), {}, 4));
    EXPECT_TRUE(d.Parsed);
    EXPECT_FALSE(d.SmartAvailable);
    EXPECT_EQ(d.Model, QStringLiteral("QEMU QEMU HARDDISK"));
    EXPECT_EQ(d.CapacityBytes, 53687091200ull);
    EXPECT_TRUE(d.Errors.contains(QStringLiteral("/dev/sda: S.M.A.R.T. not available"))) << d.Errors.join(QLatin1Char('\n')).toStdString();
}

// Numbers beyond the target type's range are dropped rather than converted. A temperature of
// 1e300, -5 hours and a capacity of 1e40 leave the temperature and hours empty and the capacity 0.
TEST(DiskData, OutOfRangeNumbersAreAbsentNotWrapped)
{
    TDiskInput input;
    input.Device = {QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
    input.Run.StdOut = QByteArrayLiteral(R"({"device": {"name": "/dev/sda", "protocol": "ATA"}, "model_name": "M",
        "smart_support": {"available": true}, "temperature": {"current": 1e300},
        "power_on_time": {"hours": -5}, "user_capacity": {"bytes": 1e40},
        "ata_smart_attributes": {"table": [{"id": 5, "name": "Reallocated_Sector_Ct", "value": "x", "raw": {"value": 1e25}},
                                          {"id": 9999, "name": "bogus"}, "not an object"]}})");
    // Of the three table entries only one becomes a row; the string entry is not an object. The
    // raw value 1e25 does not fit 64 bits, so the reallocated count stays 0.
    const TDiskData d = ParseSmartctlDisk(input);
    EXPECT_TRUE(d.Parsed);
    EXPECT_FALSE(d.TemperatureC);
    EXPECT_FALSE(d.PowerOnHours);
    EXPECT_EQ(d.CapacityBytes, 0u);
    ASSERT_EQ(d.Rows.size(), 1u);
    EXPECT_EQ(d.Reallocated, 0);
}

TEST(DiskData, FailureStatesReadAsTheirTextAfterEscapesAndBlanks)
{
    const struct {
        const char *WhenFailed;
        const char *Status;
    } cases[] = {
        {"now", "Failing now"},        {"n\\u006fw", "Failing now"}, {" past ", "Failed in the past"},
        {"past", "Failed in the past"}, {"", "OK"},                  {"nowhere", "OK"},
        {"NOW", "OK"},
    };
    for (const auto &c : cases) {
        TDiskInput input;
        input.Device = {QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
        input.Run.StdOut = QByteArray(R"({"smartctl": {"messages": [{"string": "bad", "severity": "erro\u0072"}]},
            "device": {"protocol": "ATA"}, "model_name": "M", "smart_support": {"available": true},
            "ata_smart_attributes": {"table": [{"id": 5, "name": "Reallocated_Sector_Ct", "value": 1, "when_failed": ")")
                           + c.WhenFailed + "\"}]}}";
        const TDiskData d = ParseSmartctlDisk(input);
        ASSERT_EQ(d.Rows.size(), 1u) << c.WhenFailed;
        EXPECT_EQ(d.Rows[0].Status, QLatin1String(c.Status)) << c.WhenFailed;
        EXPECT_TRUE(d.Errors.contains(QStringLiteral("/dev/sda: bad"))) << d.Errors.join(QLatin1Char('\n')).toStdString();
    }
}

// Real outputs of smartmontools 7.0 to 7.4: every one is read as a disk with its data, its
// health by the README's table, its temperature, its lifetime writes by the unit smartctl
// names and every raw value to the last digit.
class RealRecordings : public ::testing::TestWithParam<testing::TRecording> {};

// A table Health of -1 marks a recording without S.M.A.R.T.: such a disk must be unavailable and
// carry a "not available" line, and any other must have neither.
TEST_P(RealRecordings, ReadAsTheDiskMeansIt)
{
    const testing::TRecording &r = GetParam();
    const TDiskInput input = testing::RecordingInput(r.File);
    const TDiskData d = ParseSmartctlDisk(input);
    ASSERT_TRUE(d.Parsed) << d.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d.SmartAvailable, r.Health >= 0) << d.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d.Errors.filter(QStringLiteral("not available")).isEmpty(), r.Health >= 0);
    EXPECT_EQ(EstimateHealth(d).Percent, r.Health);
    EXPECT_EQ(d.TemperatureC.value_or(-1), r.Temperature);
    EXPECT_EQ(d.LifetimeWritesBytes.value_or(0), r.WrittenBytes);

    // Qt keeps a JSON integer that fits 64 bits exactly: each raw value must come out so.
    const QJsonObject root = QJsonDocument::fromJson(input.Run.StdOut).object();
    const QJsonArray table = root.value(QLatin1String("ata_smart_attributes")).toObject().value(QLatin1String("table")).toArray();
    for (const QJsonValue &attribute : table) {
        const int id = attribute.toObject().value(QLatin1String("id")).toInt();
        // Every attribute id in the JSON table must have a row; a missing one stops the test at
        // that id.
        const auto row = std::find_if(d.Rows.begin(), d.Rows.end(), [id](const TSmartRow &row) { return row.Id == id; });
        ASSERT_NE(row, d.Rows.end()) << id;
        EXPECT_EQ(row->Raw, quint64(attribute.toObject().value(QLatin1String("raw")).toObject().value(QLatin1String("value")).toInteger()))
            << "attribute " << id;
    }
}

// Test names are the file names with the last five characters (".json") removed and every
// non-alphanumeric character turned into '_', since gtest names allow only letters, digits and
// underscores. The uchar cast keeps isalnum away from negative char values.
INSTANTIATE_TEST_SUITE_P(SmartmontoolsVersions, RealRecordings, ::testing::ValuesIn(testing::kRecordings),
                         [](const ::testing::TestParamInfo<testing::TRecording> &info) {
                             std::string name = info.param.File;
                             name.erase(name.size() - 5);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uchar(c)); }, '_');
                             return name;
                         });

// The table and the recordings folder must list the same files. Only the table is sorted here, so
// RecordingFiles must already return its list in sorted order.
TEST(RealRecordingsTable, NamesEveryFileOfTheFolder)
{
    QStringList listed;
    for (const testing::TRecording &r : testing::kRecordings)
        listed << QLatin1String(r.File);
    listed.sort();
    EXPECT_EQ(testing::RecordingFiles(), listed);
}

// Whatever form smart_support takes, or none, the data decides.
TEST(DiskData, SmartSupportInEveryFormTheDataDecides)
{
    // Any data member makes S.M.A.R.T. available, even when smart_support says false. These
    // members are a verdict, an attribute table, the NVMe log or SCSI counters or defects. Without
    // data, only a true smart_support counts, and a false or missing one leaves it unavailable.
    const struct {
        const char *Name;
        const char *Support;        // the member as written, "" for none
        const char *Data;           // a data member, "" for none
        bool Available;
    } cases[] = {
        {"7.0/7.1: no smart_support, a verdict", "", R"("smart_status": {"passed": false})", true},
        {"no smart_support, attributes only", "", R"("ata_smart_attributes": {"table": []})", true},
        {"plain boolean true", R"("smart_support": true,)", "", true},
        {"plain boolean false, but a verdict", R"("smart_support": false,)", R"("smart_status": {"passed": true})", true},
        {"object says unavailable, but NVMe log", R"("smart_support": {"available": false},)",
         R"("nvme_smart_health_information_log": {"critical_warning": 0})", true},
        {"SCSI error counters", "", R"("scsi_error_counter_log": {"read": {"total_uncorrected_errors": 0}})", true},
        {"SCSI grown defects", "", R"("scsi_grown_defect_list": 0)", true},
        {"object available", R"("smart_support": {"available": true, "enabled": true},)", "", true},
        {"nothing at all", "", "", false},
        {"plain boolean false alone", R"("smart_support": false,)", "", false},
    };
    for (const auto &c : cases) {
        TDiskInput input;
        input.Device = {QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
        // Support carries its own trailing comma and Data gets one appended, so the serial number
        // can close the object without a dangling comma.
        input.Run.StdOut = QByteArray(R"({"device": {"protocol": "ATA"}, "model_name": "M", )") + c.Support
                           + (*c.Data ? QByteArray(c.Data) + ", " : QByteArray()) + R"("serial_number": "S"})";
        const TDiskData d = ParseSmartctlDisk(input);
        ASSERT_TRUE(d.Parsed) << c.Name << d.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(d.SmartAvailable, c.Available) << c.Name;
    }
}

// Attribute 241 counts in the unit its name gives; a name without one gives no amount.
TEST(DiskData, LifetimeWritesByTheUnitSmartctlNames)
{
    // Each case gives the attribute-241 name, its raw value and the logical block size, and the
    // expected bytes. Names without a unit, or with unrecognized ones, must yield no amount (0
    // through value_or).
    const struct {
        const char *Name;
        quint64 Raw;
        int BlockSize;
        quint64 Bytes;
    } cases[] = {
        {"Total_LBAs_Written", 1000, 512, 512000},
        {"Total_LBAs_Written", 1000, 4096, 4096000},
        {"Host_Writes_32MiB", 3, 512, 3ull << 25},
        {"Host_Writes_MiB", 3, 512, 3ull << 20},
        {"Lifetime_Writes_GiB", 5, 512, 5ull << 30},
        {"Host_Writes_GiB", 5, 4096, 5ull << 30},
        {"Total_Writes_GiB", 5, 512, 5ull << 30},
        {"Total_Writes_GB", 5, 512, 5000000000ull},
        {"Lifetime_Wts_Frm_Hst_GB", 5, 512, 5000000000ull},
        {"Host_Writes", 5, 512, 0},
        {"Total_LBAs_Written_Low", 5, 512, 0},
        {"Nand_Sectors_Written", 5, 512, 0},
        {"Unknown_Attribute", 5, 512, 0},
        // Only the 48 bits of the counter; the two bytes above belong to no count.
        {"Total_LBAs_Written", 0x0102000000000010ull, 512, 16 * 512},
    };
    for (const auto &c : cases) {
        TDiskInput input;
        input.Device = {QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
        // The block size goes into logical_block_size, which the LBA case needs to turn the count
        // into bytes.
        input.Run.StdOut = QByteArray(R"({"device": {"protocol": "ATA"}, "model_name": "M", "logical_block_size": )")
                           + QByteArray::number(c.BlockSize) + R"(, "ata_smart_attributes": {"table": [{"id": 241, "name": ")"
                           + c.Name + R"(", "value": 100, "raw": {"value": )" + QByteArray::number(c.Raw) + "}}]}}";
        const TDiskData d = ParseSmartctlDisk(input);
        EXPECT_EQ(d.LifetimeWritesBytes.value_or(0), c.Bytes) << c.Name << " " << c.BlockSize;
    }
}

// Status 0 gives no lines. 0x18 | 0x40 sets bits 3, 4 and 6, giving three lines, the first of
// which must mention FAILING. A status of -1 must produce a first line about a crash.
TEST(ExitStatus, OneLinePerBit)
{
    EXPECT_TRUE(ExitStatusTexts(0).isEmpty());
    const QStringList lines = ExitStatusTexts(0x18 | 0x40);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QLatin1String("FAILING")));
    EXPECT_TRUE(ExitStatusTexts(-1)[0].contains(QLatin1String("crashed")));
}

} // namespace
} // namespace kvl::agent
