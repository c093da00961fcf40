#pragma once
// One disk as smartctl's JSON describes it, reduced to what the report and the health
// estimate need. Pure over the bytes of one run; every problem becomes a line of Errors.
#include "agent/report_input.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kvl::agent {

// The JSON of one run is refused above this size: a real --xall of a disk with long
// logs is a few hundred KB.
inline constexpr qsizetype MaxSmartctlJsonBytes = 8 * 1024 * 1024;

// smartctl's exit status bits (smartctl(8), RETURN VALUES).
enum : int {
    SmartctlBitCommandLine = 0x01,
    SmartctlBitOpenFailed = 0x02,   // also a disk left asleep by -n standby
    SmartctlBitCommandFailed = 0x04,
    SmartctlBitDiskFailing = 0x08,
    SmartctlBitPrefailBelow = 0x10,
    SmartctlBitBelowInPast = 0x20,
    SmartctlBitErrorLog = 0x40,
    SmartctlBitSelfTestErrors = 0x80,
};

// One row of the report's S.M.A.R.T. table. NVMe and SCSI health-log fields use IDs
// of their own (see agent/README.md) so that the table keeps one form.
struct TSmartRow {
    int Id = 0;
    QString Name;
    int Threshold = 0;
    int Value = 0;
    int Worst = 0;
    QString Status;     // "OK", "Failing now", "Failed in the past"
    quint64 Raw = 0;
};

struct TSelfTestEntry {
    QString Result;     // "Completed without error", "Never started"
    std::optional<qint64> LifetimeHours;
};

struct TDiskData {
    bool Parsed = false;        // the JSON parsed and gave the disk's identity
    bool Standby = false;       // left asleep: no values were read this time
    bool IdentityFromKernel = false;  // smartctl could not read it; model and serial are the kernel's
    bool SmartAvailable = false;
    QString Protocol;           // "ATA", "NVMe", "SCSI"
    QString Interface;          // display text: "SATA 3.3, 6.0 Gb/s", "NVMe 1.4", "SAS", "USB (SAT)"
    QString Model, Firmware, Serial, Family, FormFactor;
    quint64 CapacityBytes = 0;
    int LogicalBlockSize = 512;
    std::optional<int> RotationRate;    // 0 for solid state
    std::optional<bool> SmartPassed;    // smartctl's overall verdict
    std::optional<int> TemperatureC;
    std::optional<qint64> PowerOnHours;
    std::optional<quint64> LifetimeWritesBytes;
    std::optional<int> PercentageUsed;  // wear of a solid-state disk, 0..255

    // Inputs of the health estimate (raw counts).
    std::optional<qint64> Reallocated, Pending, OfflineUncorrectable, ReportedUncorrectable, CommandTimeouts;
    int FailingNow = 0;         // normalised value at or below its threshold now
    int FailedInPast = 0;
    std::optional<int> AvailableSpare, AvailableSpareThreshold;
    std::optional<qint64> MediaErrors;
    int CriticalWarning = 0;
    std::optional<qint64> GrownDefects, UncorrectedErrors;

    std::vector<TSmartRow> Rows;
    QString SelfTestStatus;
    std::optional<TSelfTestEntry> LastShort, LastExtended;
    bool SelfTestLogRead = false;   // the output holds the disk's self-test log, empty or not

    int ExitStatus = 0;
    QString ReadFailure;        // why smartctl could not read it, one sentence; empty otherwise
    QStringList Errors;         // what could not be read, one plain line each
};

TDiskData ParseSmartctlDisk(const TDiskInput &input);

// The interface of a whole disk smartctl cannot read, from its kernel name and model:
// "virtio (virtual disk)" for /dev/vda; empty when neither tells.
QString KernelInterface(const QString &device, const QString &model);

// "ATA", "SCSI", "NVMe": the protocol smartctl read the device with, from its output's
// device block; empty when the output names none.
QString ReadProtocol(const QByteArray &json);

// One line per set bit of smartctl's exit status, for the Errors section.
QStringList ExitStatusTexts(int status);

} // namespace kvl::agent
