#pragma once
// One volume of a host, as its report lists it.
#include <QString>
#include <QtGlobal>
#include <bitset>

namespace kvl {

// Physical disks are numbered 0 to 100 in the records.
constexpr int MaxDiskNumbers = 101;

struct TPartitionInfo {
    QString Drive;               // drive letter and colon, optionally "#" and the disks that hold it
    qint64 TotalSpace = -1;      // MB; -1 unknown
    qint64 FreeSpace = -1;       // MB; -1 unknown
    // Bit n: physical disk n holds the volume. Bits, not Booleans: a host keeps 30 volume
    // slots, and thousands of hosts stay in memory.
    std::bitset<MaxDiskNumbers> Disks;
    qint64 FreeSpaceLimit = 10;  // MB or percent, after FreeSpaceLimitMB
    bool FreeSpaceLimitMB = false;
};

} // namespace kvl
