#pragma once
// Which devices of one collection are one disk, and which remembered disk a device is.
// Serials alone do not tell disks apart: controllers mask them, cheap USB bridges report
// one fixed serial for every disk, so a disk is known by its serial, model, size and,
// where the disk names one, its world wide name; disks that still look alike are told
// apart by the device or controller slot they were read through.
#include "agent/report_input.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace kvl::agent {

struct TDiskIdentity {
    QString Serial;
    QString Model;              // empty: not known reliably (the kernel's short form)
    quint64 CapacityBytes = 0;  // 0: not known
    quint64 Wwn = 0;            // 0: none, or masked
};

// smartctl's world wide name ("wwn": NAA, OUI, ID; for SCSI "logical_unit_id") as the
// 64-bit number the kernel writes in hex; 0 when there is none or it is masked (all
// zeros or all ones).
quint64 WwnOfSmartctlOutput(const QByteArray &json);
// "0x5000c500a1b2c3d4", "naa.5000c500a1b2c3d4": the same number; 0 when not one.
quint64 WwnFromText(QStringView text);

// The slot of a controller's -d type ("megaraid,3", "sat+megaraid,3", "cciss,0",
// "areca,1/1"); empty for a type that names no slot.
QString ControllerSlot(const QString &type);

// Whether two devices of one collection are one disk seen twice: the same disk as
// /dev/sda and through a controller's pass-through, or over two paths. Serial, model and
// size must agree, and the world wide names where neither is masked; two slots of one
// controller are two disks whatever they report, and so are two block devices of the
// kernel unless an unmasked world wide name shows they are two paths to one disk.
bool SameDisk(const TScannedDevice &a, const TDiskIdentity &ia, const TScannedDevice &b, const TDiskIdentity &ib);

// The remembered disk of that serial whose identity agrees, preferring the one last seen
// on this device; none when no such disk is remembered or each is taken by another device
// of this collection (keys in `taken`).
TDiskMemory *RememberedDisk(TAgentState &state, const TDiskIdentity &id, const QString &deviceKey,
                            const QSet<QString> &taken);

// The key of a disk seen for the first time: its serial, or, when a different disk of
// that serial is remembered already, the serial and the device.
QString NewDiskKey(const TAgentState &state, const QString &serial, const QString &deviceKey);

// The disk as the server names a drive in its own events: "#3 ST4000DM004-2CV104, S/N:
// ZFN0AB12", followed by the device it was seen on.
QString DriveEventText(int number, const QString &model, const QString &serial, const QString &device);

} // namespace kvl::agent
