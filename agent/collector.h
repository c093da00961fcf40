#pragma once
// Collects on the agent's own interval: finds the disks (scan or configured list), reads
// each through smartctl, builds the report and keeps it. Requests are answered from the
// kept report only, so a server's poll never starts disk I/O.
#include "agent/agent_config.h"
#include "agent/report_input.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <optional>

namespace kvl::agent {

class TSmartctlRunner;

// Whole disks under sysBlock that smartctl's scan leaves out (a virtual machine's virtio
// disk, an SD card): each is still a disk of the host and is read and reported, most
// often as one without S.M.A.R.T. Loop, zram, RAM, device-mapper, md, network block and
// optical devices are not disks; an NVMe namespace counts as its controller's.
QList<TScannedDevice> UnscannedBlockDevices(const QList<TScannedDevice> &scanned,
                                            const QString &sysBlock = QStringLiteral("/sys/block"));

// The report with every character outside US-ASCII written as a character reference: the
// agent protocol and the push endpoint carry US-ASCII only, and would turn the bytes of a
// UTF-8 character into question marks. The writer's names are ASCII, so every such
// character stands in text or an attribute value, where a reference means the same.
QByteArray AsciiXml(const QByteArray &utf8);

// Disks read at once: a hung one takes one slot for its time-out while the others go on.
inline constexpr int kParallelDiskReads = 4;

class TCollector : public QObject {
    Q_OBJECT
public:
    // stateFile: where numbers and last values persist; empty keeps them in memory only.
    // saveState false reads the file but never writes it (a one-off run beside the service).
    TCollector(const TAgentConfig &config, TSmartctlRunner *runner, QString stateFile, bool saveState = true,
               QObject *parent = nullptr);

    // The first collection now, then one per interval. Until the first ends, requests are
    // answered from the readings kept in the state file, marked with their time, so that
    // a restart does not take the host off the server's list.
    void Start();
    // A configuration read again (SIGHUP): the next collection reads with it. The state
    // file stays where it was until the next start.
    void SetConfig(const TAgentConfig &config);
    // One collection unless one is running; false when one was running.
    bool CollectNow();
    bool IsCollecting() const { return m_collecting; }

    // Empty until the first collection has ended.
    const QByteArray &LastReport() const { return m_report; }
    // A server took this report whole (a poll answered to its end; a push answered OK):
    // its drive events have reached that server and leave the reports once every server
    // that takes them has had them.
    void Delivered(const QString &recipient, const QByteArray &report);
    // The device of this host's disk with that number in the last collection.
    std::optional<TScannedDevice> DeviceOfDisk(int number) const;
    // The arguments that read a device at the configured standby rule.
    QStringList ReadArguments(const TScannedDevice &device) const;

Q_SIGNALS:
    void Collected(const QByteArray &report);

private:
    void ReadNext();
    void Finish();
    void AnswerFromKeptReadings();
    // The report as the reply of a request, and the drive events it lists.
    void Keep(QByteArray report, QList<TDriveEventRecord> events);

    TAgentConfig m_config;
    TSmartctlRunner *m_runner;
    QString m_stateFile;
    bool m_saveState;
    TAgentState m_state;
    QTimer m_timer;
    bool m_collecting = false;
    TReportInput m_input;
    QList<TScannedDevice> m_pending;
    int m_running = 0;
    QByteArray m_report;
    // The drive events of the last reports, to know what a server took with one of them: a
    // request may have taken the report before last while the last was being built.
    QList<QPair<QByteArray, QList<TDriveEventRecord>>> m_reportEvents;
    QHash<int, TScannedDevice> m_disks;

public:
    // Where UnscannedBlockDevices looks; tests point it at a fake tree.
    QString SysBlock = QStringLiteral("/sys/block");
    // Below which /proc, /sys and /dev are read for the host's facts; tests point it at a
    // fake tree.
    QString SystemRoot;
};

} // namespace kvl::agent
