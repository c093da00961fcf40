#pragma once
// What the agent's collector hands to the report builder, and the builder itself.
// The collector (smartctl runner, scan, intervals) fills TReportInput; the parsers and
// BuildReport work only on those bytes and the state, so that tests feed recorded
// smartctl output and a fake /proc and /sys.
//
// Note for the collector's side: call ParseScanOutput on the `--scan-open --json` run,
// then run `--xall --json -n standby` per device with TScannedDevice::SmartctlArgs(),
// ReadSystemFacts() once per collection, TAgentState::Load before the first
// BuildReport and Save after each one.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QPair>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kvl::agent {

// One smartctl run as the runner saw it.
struct TSmartctlRun {
    QStringList Args;      // full argv after the program name
    QByteArray StdOut;     // JSON text (may be empty, truncated or garbage)
    int ExitStatus = 0;    // smartctl's exit status bits; -1 when it crashed or did not start
    bool TimedOut = false;
    QString StartError;    // non-empty when the program could not be started (missing)
};

// A device as `smartctl --scan-open` names it: "/dev/sda", "sat", "ATA".
// Type may carry a controller slot ("megaraid,3", "sat+megaraid,0").
struct TScannedDevice {
    QString Name;
    QString Type;
    QString Protocol;
    // The argv that reads this device: --xall --json -n standby [-d Type] Name.
    QStringList SmartctlArgs() const;
    // Device plus type: two disks behind one controller share Name.
    QString Key() const { return Type.isEmpty() ? Name : Name + QLatin1Char('|') + Type; }
    bool operator==(const TScannedDevice &) const = default;
};

// Reads `smartctl --scan-open --json`; drops partitions, optical, loop, zram, dm.
// Each problem (run failed, JSON broken, device dropped for a reason worth saying)
// adds one line to errors.
QList<TScannedDevice> ParseScanOutput(const TSmartctlRun &run, QStringList *errors);

struct TMountFacts {
    QString MountPoint;       // "/", "/home"
    QString Source;           // "/dev/mapper/vg-home"
    QString FsType;           // "ext4"
    quint64 TotalBytes = 0;
    quint64 FreeBytes = 0;    // available to unprivileged users
    QStringList PhysicalDevices;  // "/dev/sda", "/dev/nvme0n1": the disks under it
};

// A whole disk as the kernel names it, for a device smartctl cannot identify.
struct TBlockIdentity {
    QString Model;
    QString Serial;
    quint64 SizeBytes = 0;
    quint64 Wwn = 0;                  // 0 when the kernel names none
};

struct TSystemFacts {
    QString HostName;
    QStringList IpAddresses;          // non-loopback, IPv4 first
    qint64 UptimeSeconds = -1;        // -1 when unknown
    // /proc/stat's busy and total ticks per line ("cpu", "cpu0"...); the report turns two
    // samples into a usage.
    QHash<QString, QPair<quint64, quint64>> CpuTicks;
    quint64 MemTotalBytes = 0;
    quint64 MemAvailableBytes = 0;
    quint64 SwapTotalBytes = 0;
    quint64 SwapFreeBytes = 0;
    QString OsName;                   // PRETTY_NAME of os-release
    QString KernelRelease;            // uname -r
    QString Machine;                  // uname -m
    QString CpuModel;
    int CpuCount = 0;
    double CpuMhz = 0;
    std::vector<TMountFacts> Mounts;
    QStringList UsbDevices;           // "/dev/sdc": whole disks attached through USB
    QHash<QString, TBlockIdentity> BlockDevices;  // by "/dev/vda": the whole disks of /sys/block
    QStringList Errors;               // what could not be read, one line each
};

// rootPrefix lets tests point at a fake tree holding proc/, sys/, etc/: every file is
// read below it and each mount point's size is taken from the folder of that name below
// it. The host's addresses are read only without a prefix.
TSystemFacts ReadSystemFacts(const QString &rootPrefix = {});

struct TDiskInput {
    TScannedDevice Device;
    TSmartctlRun Run;
};

struct TReportInput {
    TSystemFacts System;
    std::vector<TDiskInput> Disks;
    QStringList Errors;               // agent-level: smartctl missing, scan failed...
    int UpdateIntervalSeconds = 300;
    QString AgentVersion;
    // The agent's own thresholds (ClientThresholds) when configured.
    std::optional<int> HealthWarning, HealthCritical, TempWarning, TempCritical;
    // The agent has just started: the disks are its kept readings, not read this time.
    bool KeptReadings = false;
};

// What the agent remembers of a disk between runs.
struct TDiskMemory {
    // The serial, or serial + "|" + device key for a second disk of the same serial;
    // "device:" + device key for a disk without one.
    QString Key;
    QString Serial;                   // empty in a state written before it was kept: then the key's
    QString Model;
    quint64 CapacityBytes = 0;        // 0 when not known
    quint64 Wwn = 0;                  // 0 when none, or masked
    bool KernelNamed = false;         // model and size are the kernel's: not read awake yet
    int Number = -1;
    QString LastDevice;               // TScannedDevice::Key() where it was last seen
    QByteArray LastJson;              // the last smartctl output read while awake
    QDateTime LastReadUtc;            // when LastJson was read
    QDateTime LastSeenUtc;            // when it was last in a report, asleep or awake
    bool Present = false;             // in the last report
    QDate TemperatureDay;             // local day of the readings below
    int TemperatureCount = 0;
    qint64 TemperatureSum = 0;
    int TemperatureMax = -1;
};

struct TDriveEventRecord {
    QDateTime WhenUtc;
    bool Added = true;
    QString Text;                     // "#2 ST4000DM004, S/N: Z1 (/dev/sdb)"
    QStringList DeliveredTo;          // the servers that took a report listing it
    bool operator==(const TDriveEventRecord &o) const { return WhenUtc == o.WhenUtc && Added == o.Added && Text == o.Text; }
};

// Persisted between runs in an owner-only file (0600): disk numbers by serial, the last
// values for standby disks, the day's temperature readings and the recent drive events.
class TAgentState {
public:
    // A missing file is an empty state (first run), not an error.
    bool Load(const QString &path, QString *error);
    bool Save(const QString &path, QString *error) const;

    // The number of the disk with this key; a new key takes the lowest free number.
    // Numbers run from 0 to 100, as the report allows.
    int NumberFor(const QString &key, const QString &model, const QDateTime &nowUtc);
    TDiskMemory *Memory(const QString &key);
    TDiskMemory *MemoryByDevice(const QString &deviceKey);
    const std::vector<TDiskMemory> &Disks() const { return DiskList; }
    std::vector<TDiskMemory> &Disks() { return DiskList; }
    const QList<TDriveEventRecord> &Events() const { return EventList; }
    void AddEvent(const QDateTime &whenUtc, bool added, const QString &text);
    // A server (a poll's peer address, or the push target) took a report that listed these
    // events. An event stays in the reports until every server that took a report in the
    // last day has one listing it, and a day at most.
    void MarkDelivered(const QString &recipient, const QList<TDriveEventRecord> &events, const QDateTime &nowUtc);
    // Keeps each disk's last reading without smartctl's indentation (see CompactJson).
    void CompactReadings();
    // Forgets events older than a day or delivered to every recent server, and disks
    // absent longer than ForgetAfterDays.
    void Prune(const QDateTime &nowUtc);
    // Adds a temperature reading to the disk's day, starting a new day when the local
    // date changed.
    static void AddTemperature(TDiskMemory &disk, int celsius, const QDate &localDay);

    // False until the first report was built: the first one announces no disk as new.
    bool Initialised = false;
    // The last /proc/stat sample per CPU line ("cpu", "cpu0"...): busy and total ticks.
    QHash<QString, QPair<quint64, quint64>> CpuTicks;

    static constexpr int MaxDiskNumber = 100;
    static constexpr int ForgetAfterDays = 30;
    static constexpr int EventHours = 24;
    static constexpr int MaxRecipients = 64;

private:
    std::vector<TDiskMemory> DiskList;
    QList<TDriveEventRecord> EventList;
    // When each server last took a report.
    QHash<QString, QDateTime> RecipientList;
};

// Builds the whole report (UTF-8 XML bytes, every text escaped, always well-formed) and
// updates the state (numbers, last values, day readings, drive events).
QByteArray BuildReport(const TReportInput &in, TAgentState &state, const QDateTime &nowUtc);

} // namespace kvl::agent
