#pragma once
// One volume of a host, as its report lists it.
#include <QString>
#include <QtGlobal>
#include <array>

namespace kvl {

// Physical disks are numbered 0 to 100 in the records.
constexpr int MaxDiskNumbers = 101;

struct TPartitionInfo {
    QString Drive;               // drive letter and colon, optionally "#" and the disks that hold it
    qint64 TotalSpace = -1;      // MB; -1 unknown
    qint64 FreeSpace = -1;       // MB; -1 unknown
    std::array<bool, MaxDiskNumbers> Disks{}; // entry n: physical disk n holds the volume
    qint64 FreeSpaceLimit = 10;  // MB or percent, after FreeSpaceLimitMB
    bool FreeSpaceLimitMB = false;
};

} // namespace kvl
