/*
 * Builds a standalone copy of one host's configuration data for the editor from that host's drive
 * records. The host-level fields come from the first record's host. Each non-null record adds one
 * drive entry, and each partition that has drive text adds a volume letter and its total space.
 */
#include "hostconfig/host_config_snapshot.h"

#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "foundation/system_info.h"

namespace kvl {

THostConfigSnapshot MakeHostConfigSnapshot(const QList<TDriveRecord *> &drives)
{
    THostConfigSnapshot snapshot;
    // An empty list or a null first record gives a default snapshot with no drives, even when
    // later records exist.
    const THostData *host = drives.isEmpty() || !drives.first() ? nullptr : drives.first()->Host;
    if (!host)
        return snapshot;
    snapshot.Host.WindowsVersion = host->WindowsVersion.isEmpty() ? QString() : OSVersionFromName(host->WindowsVersion);
    for (const TDriveRecord *drive : drives) {
        if (!drive)
            continue;
        TConfigDrive d;
        d.DiskNumber = drive->DiskNumber;
        d.Model = drive->Model;
        d.Serial = drive->Serial;
        d.Firmware = drive->Firmware;
        d.Temperature = drive->Temperature;
        d.TotalSize = drive->TotalSize;
        snapshot.Host.Drives.push_back(d);
    }
    snapshot.HostName = host->HostName;
    snapshot.HostPort = host->Port;
    snapshot.HostDescription = host->Description;
    snapshot.AgentVersion = host->InstalledVersion;
    // The loop stops at PartitionCount or MaxPartitions, whichever is lower. A partition with
    // empty drive text is skipped for both lists, so VolumeLetters and VolumeTotalSpace keep the
    // same length and the same order.
    for (int i = 0; i < host->PartitionCount && i < MaxPartitions; ++i)
        if (!host->Partitions[size_t(i)].Drive.isEmpty()) {
            snapshot.VolumeLetters += host->Partitions[size_t(i)].Drive.at(0);
            snapshot.VolumeTotalSpace.push_back(host->Partitions[size_t(i)].TotalSpace);
        }
    snapshot.OpticalDriveLetters = host->OpticalDrives;
    return snapshot;
}

} // namespace kvl
