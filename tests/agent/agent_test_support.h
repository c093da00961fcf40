#pragma once
// What the agent's tests share: a folder of recorded smartctl output for the stand-in
// smartctl (tests/support/smartctl_stand_in.sh), written from smartctl's documented JSON
// form, and the way to point the agent at it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kvl::test {

// KVL_TESTS_DIR must expand to a string literal, since adjacent literals join here into one path.
inline constexpr char kStandInSmartctl[] = KVL_TESTS_DIR "/support/smartctl_stand_in.sh";

// The file names in TSmartctlFolder pair each device's last path part with its type: sda with sat
// and nvme0 with nvme.
inline const QByteArray kScanTwoDisks = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "argv": ["smartctl", "--scan-open", "--json"], "exit_status": 0},
  "devices": [
    {"name": "/dev/sda", "info_name": "/dev/sda [SAT]", "type": "sat", "protocol": "ATA"},
    {"name": "/dev/nvme0", "info_name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"}
  ]
})";

// An ATA hard disk; `failing` gives it the verdict FAILED and a grown defect list.
inline QByteArray AtaDiskJson(bool failing, int temperature = 34)
{
    // A failing disk reports 2048 reallocated sectors and a normalized value of 3, below its
    // threshold of 10, with when_failed set to now. A healthy one reports 0 and 100.
    const QByteArray reallocated = failing ? "2048" : "0";
    const QByteArray realValue = failing ? "3" : "100";
    // The raw strings are joined around the varying parts, so several pieces begin or end with a
    // quote that the next piece closes. A failing disk also gets exit status 8 instead of 0.
    return QByteArray(R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "argv": ["smartctl", "--xall", "--json", "-n", "standby", "-d", "sat", "/dev/sda"],
               "exit_status": )") + (failing ? "8" : "0") + R"(},
  "device": {"name": "/dev/sda", "info_name": "/dev/sda [SAT]", "type": "sat", "protocol": "ATA"},
  "model_family": "Seagate BarraCuda 3.5",
  "model_name": "ST4000DM004-2CV104",
  "serial_number": "ZFN0AB12",
  "firmware_version": "0001",
  "user_capacity": {"blocks": 7814037168, "bytes": 4000787030016},
  "logical_block_size": 512,
  "physical_block_size": 4096,
  "rotation_rate": 5425,
  "form_factor": {"ata_value": 2, "name": "3.5 inches"},
  "sata_version": {"string": "SATA 3.1", "value": 126},
  "interface_speed": {"max": {"string": "6.0 Gb/s"}, "current": {"string": "6.0 Gb/s"}},
  "smart_support": {"available": true, "enabled": true},
  "smart_status": {"passed": )" + (failing ? "false" : "true") + R"(},
  "ata_smart_data": {"self_test": {"status": {"value": 0, "string": "completed without error", "passed": true}}},
  "ata_smart_attributes": {"revision": 10, "table": [
    {"id": 1, "name": "Raw_Read_Error_Rate", "value": 80, "worst": 64, "thresh": 6, "when_failed": "",
     "flags": {"value": 15, "string": "POSR-- ", "prefailure": true}, "raw": {"value": 91345876, "string": "91345876"}},
    {"id": 5, "name": "Reallocated_Sector_Ct", "value": )" + realValue + R"(, "worst": )" + realValue + R"(, "thresh": 10,
     "when_failed": ")" + (failing ? "now" : "") + R"(", "flags": {"value": 51, "string": "PO--CK ", "prefailure": true},
     "raw": {"value": )" + reallocated + R"(, "string": ")" + reallocated + R"("}},
    {"id": 9, "name": "Power_On_Hours", "value": 88, "worst": 88, "thresh": 0, "when_failed": "",
     "flags": {"value": 50, "string": "-O--CK ", "prefailure": false}, "raw": {"value": 10921, "string": "10921"}},
    {"id": 194, "name": "Temperature_Celsius", "value": 34, "worst": 45, "thresh": 0, "when_failed": "",
     "flags": {"value": 34, "string": "-O---K ", "prefailure": false},
     "raw": {"value": )" + QByteArray::number(temperature) + R"(, "string": ")" + QByteArray::number(temperature) + R"("}},
    {"id": 241, "name": "Total_LBAs_Written", "value": 100, "worst": 253, "thresh": 0, "when_failed": "",
     "flags": {"value": 0, "string": "------ ", "prefailure": false}, "raw": {"value": 19876543210, "string": "19876543210"}}
  ]},
  "power_on_time": {"hours": 10921},
  "power_cycle_count": 412,
  "temperature": {"current": )" + QByteArray::number(temperature) + R"(}
})";
}

// A healthy NVMe disk at 41 degrees. It has no variant, so a test that needs another state writes
// its own nvme0_nvme.json.
inline const QByteArray kNvmeDisk = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "argv": ["smartctl", "--xall", "--json", "-n", "standby", "-d", "nvme", "/dev/nvme0"],
               "exit_status": 0},
  "device": {"name": "/dev/nvme0", "info_name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"},
  "model_name": "Samsung SSD 980 PRO 1TB",
  "serial_number": "S5GXNF0R123456",
  "firmware_version": "5B2QGXA7",
  "nvme_total_capacity": 1000204886016,
  "user_capacity": {"blocks": 1953525168, "bytes": 1000204886016},
  "logical_block_size": 512,
  "smart_support": {"available": true, "enabled": true},
  "smart_status": {"passed": true, "nvme": {"value": 0}},
  "nvme_smart_health_information_log": {
    "critical_warning": 0, "temperature": 41, "available_spare": 100, "available_spare_threshold": 10,
    "percentage_used": 2, "data_units_read": 9127361, "data_units_written": 12345678,
    "host_reads": 110000000, "host_writes": 130000000, "controller_busy_time": 500, "power_cycles": 321,
    "power_on_hours": 4321, "unsafe_shutdowns": 12, "media_errors": 0, "num_err_log_entries": 0
  },
  "temperature": {"current": 41},
  "power_cycle_count": 321,
  "power_on_time": {"hours": 4321}
})";

// A folder of recorded output for the stand-in: scan.json, sda_sat.json, nvme0_nvme.json.
class TSmartctlFolder {
public:
    // If the temporary folder could not be made, each Write below fails without notice, and
    // IsValid reports false.
    TSmartctlFolder()
    {
        Write("scan.json", kScanTwoDisks);
        // The ATA disk starts healthy at 34 degrees. A test that needs a failing disk overwrites
        // this file with AtaDiskJson(true).
        Write("sda_sat.json", AtaDiskJson(false));
        Write("nvme0_nvme.json", kNvmeDisk);
    }
    bool IsValid() const { return m_dir.isValid(); }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }
    bool Write(const char *name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(QLatin1String(name)));
        // True only when the file opened and every byte was written. Opening with WriteOnly
        // truncates an existing file, so a rewrite fully replaces it.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Every call the stand-in saw, one line of arguments each.
    QStringList Calls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls.txt")));
        // A missing calls.txt, for example before the agent has run, gives an empty list rather
        // than an error.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after a final newline and any blank lines.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // QTemporaryDir removes the folder and its files when this object is destroyed, so paths from
    // Path and FilePath are valid only while it lives.
    QTemporaryDir m_dir;
};

} // namespace kvl::test
