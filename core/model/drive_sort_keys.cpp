/*
 * Builds per-drive sort keys and orders drives by list column, either on those precomputed keys or
 * straight from the drive records. MakeDriveSortKey copies a drive's values and its host's texts
 * into a key, case-folding the texts once. CompareSortKeys, SortText, NumericSortValue and
 * SortEntryOf then read only the key. CompareDrives recomputes everything from the records at each
 * call. Columns 11–14 and 18–21 are the text columns, and any column not handled compares equal.
 */
#include "core/model/drive_sort_keys.h"

#include "core/model/host_data.h"
#include "core/model/report_values.h"
#include "foundation/network.h"

namespace kvl {

namespace {

// Gives -1, 0 or 1 using only operator<, e.g. Three(3, 5) = (5 < 3) - (3 < 5) = 0 - 1 = -1.
template <typename T>
int Three(const T &a, const T &b)
{
    return (b < a) - (a < b);
}

// Maps the text columns to the eight Texts slots, 11–14 to 0–3 and 18–21 to 4–7, so column 19
// gives 5. Every other column gives -1.
int TextIndex(int column)
{
    if (column >= 11 && column <= 14)
        return column - 11;
    if (column >= 18 && column <= 21)
        return column - 14;
    return -1;
}

// A drive without a host reads one shared default host, so its host texts and partition summary
// come out as that host's defaults instead of dereferencing null.
const THostData &HostOf(const TDriveRecord &drive)
{
    static const THostData noHost;
    return drive.Host ? *drive.Host : noHost;
}

// Columns 11–14 come from the drive and 18–21 from its host. Any other column yields an empty
// text.
QString ColumnText(const TDriveRecord &drive, int column)
{
    const THostData &host = HostOf(drive);
    switch (column) {
    case 11: return drive.SelfTestStatus;
    case 12: return drive.Interface;
    case 13: return drive.Firmware;
    case 14: return drive.Serial;
    case 18: return host.InstalledVersion;
    case 19: return host.WindowsVersion;
    case 20: return host.SystemUptime;
    case 21: return host.SystemUpSince;
    default: return QString();
    }
}

struct TVolumeTotals {
    qint64 Total = 0;
    qint64 Free = 0;
};

// Looks up the totals for the drive's disk number in its host's partition summary. The noVolume
// and raid outputs are not used here.
TVolumeTotals VolumeTotals(const TDriveRecord &drive)
{
    TVolumeTotals totals;
    bool noVolume = true, raid = false;
    GetDiskPartitionTotals(HostOf(drive).PartitionSummary, drive.DiskNumber, totals.Total, noVolume, raid, totals.Free);
    return totals;
}

// With both totals positive, the free share decides, e.g. 20 free of 100 (0.2) before 50 of 200
// (0.25). Otherwise the totals alone decide, so a disk without volume space sorts before one with
// some.
int CompareVolumeShare(qint64 totalA, qint64 freeA, qint64 totalB, qint64 freeB)
{
    if (totalA > 0 && totalB > 0)
        return Three(double(freeA) / double(totalA), double(freeB) / double(totalB));
    return Three(totalA, totalB);
}

// Online drives come before offline ones. Online drives order by OnlineSince and offline ones by
// LastUpdate, so a never-updated drive (-2.0) precedes one whose time was unreadable (-1.0).
int CompareStatus(bool onlineA, double sinceA, double updateA, bool onlineB, double sinceB, double updateB)
{
    if (onlineA != onlineB)
        return onlineA ? -1 : 1;
    return onlineA ? Three(sinceA, sinceB) : Three(updateA, updateB);
}

} // namespace

// A host with a blank description whose host name is an IPv4 text and that has a computer name
// sorts as computer name, space, address. Every other host sorts as description followed directly
// by host name.
QString DriveHostSortText(const TDriveRecord &drive)
{
    const THostData &host = HostOf(drive);
    if (host.Description.trimmed().isEmpty() && IsIPv4Text(host.HostName) && !host.ComputerName.isEmpty())
        return host.ComputerName + QLatin1Char(' ') + host.HostName;
    return host.Description + host.HostName;
}

// The key is a copy, so it must be made again whenever the drive or its host texts change. The
// power-on time is parsed once here rather than at every comparison.
TDriveSortKey MakeDriveSortKey(const TDriveRecord &drive)
{
    TDriveSortKey key;
    key.HostText = DriveHostSortText(drive).toCaseFolded();
    key.DiskNumber = drive.DiskNumber;
    key.Model = drive.Model.toCaseFolded();
    key.TotalSize = drive.TotalSize;
    const TVolumeTotals totals = VolumeTotals(drive);
    key.VolumesTotal = totals.Total;
    key.VolumesFree = totals.Free;
    key.Temperature = drive.Temperature;
    key.Health = drive.Health;
    key.Performance = drive.Performance;
    key.PowerOnMinutes = ParseDuration(drive.PowerOnTime);
    key.Online = drive.Online;
    key.OnlineSince = drive.OnlineSince;
    key.LastUpdate = drive.LastUpdate;
    for (int column : {11, 12, 13, 14, 18, 19, 20, 21})
        key.Texts[size_t(TextIndex(column))] = ColumnText(drive, column).toCaseFolded();
    key.StartStopCount = drive.StartStopCount;
    key.LifetimeWrites = drive.LifetimeWrites;
    key.BadSectorCount = drive.BadSectorCount;
    return key;
}

// Uses the same per-column order as CompareDrives, but on the key's copies. The texts were
// case-folded when the key was made, so a case-sensitive comparison still treats case variants
// alike.
int CompareSortKeys(int column, const TDriveSortKey &a, const TDriveSortKey &b)
{
    switch (column) {
    case 0: {
        const int byText = QString::compare(a.HostText, b.HostText, Qt::CaseSensitive);
        // QString::compare may return any magnitude, and Three(byText, 0) narrows it to -1, 0 or
        // 1. Equal host texts fall back to DiskNumber.
        return byText != 0 ? Three(byText, 0) : Three(a.DiskNumber, b.DiskNumber);
    }
    case 1: return Three(QString::compare(a.Model, b.Model, Qt::CaseSensitive), 0);
    case 2: return Three(a.TotalSize, b.TotalSize);
    case 3: return Three(a.VolumesFree, b.VolumesFree);
    case 4: return CompareVolumeShare(a.VolumesTotal, a.VolumesFree, b.VolumesTotal, b.VolumesFree);
    case 5: return Three(a.Temperature, b.Temperature);
    case 6: return Three(a.Health, b.Health);
    case 7: return Three(a.Performance, b.Performance);
    case 8:
    // The arguments are swapped so that the longer power-on time sorts first in ascending order.
    case 9: return Three(b.PowerOnMinutes, a.PowerOnMinutes);
    case 10: return CompareStatus(a.Online, a.OnlineSince, a.LastUpdate, b.Online, b.OnlineSince, b.LastUpdate);
    case 15: return Three(a.StartStopCount, b.StartStopCount);
    case 16: return Three(a.LifetimeWrites, b.LifetimeWrites);
    case 17: return Three(a.BadSectorCount, b.BadSectorCount);
    default: {
        const int text = TextIndex(column);
        return text < 0 ? 0
                        : Three(QString::compare(a.Texts[size_t(text)], b.Texts[size_t(text)], Qt::CaseSensitive), 0);
    }
    }
}

// Returns null for numeric columns. The pointer points into the key, so it is valid only while the
// key lives.
const QString *SortText(int column, const TDriveSortKey &key)
{
    if (column == 0)
        return &key.HostText;
    if (column == 1)
        return &key.Model;
    const int text = TextIndex(column);
    return text < 0 ? nullptr : &key.Texts[size_t(text)];
}

// Returns false for text and unknown columns, leaving the value at its default. For columns 8 and
// 9, negating the minutes matches CompareSortKeys' reversed power-on order. For column 10, Group 0
// for online and 1 for offline mirrors CompareStatus.
bool NumericSortValue(int column, const TDriveSortKey &key, TNumericSortValue &value)
{
    value = TNumericSortValue();
    switch (column) {
    case 2: value.Int = key.TotalSize; return true;
    case 3: value.Int = key.VolumesFree; return true;
    case 4:
        // Disks without volume space order by their totals, before every disk with some,
        // which order by their free share.
        if (key.VolumesTotal > 0) {
            value.Group = 1;
            value.Real = double(key.VolumesFree) / double(key.VolumesTotal);
        } else {
            value.Int = key.VolumesTotal;
        }
        return true;
    case 5: value.Int = key.Temperature; return true;
    case 6: value.Int = key.Health; return true;
    case 7: value.Int = key.Performance; return true;
    case 8:
    case 9: value.Int = -key.PowerOnMinutes; return true;
    case 10:
        value.Group = key.Online ? 0 : 1;
        value.Real = key.Online ? key.OnlineSince : key.LastUpdate;
        return true;
    case 15: value.Int = key.StartStopCount; return true;
    case 16: value.Int = key.LifetimeWrites; return true;
    case 17: value.Int = key.BadSectorCount; return true;
    default: return false;
    }
}

// A null drive on either side compares equal. Host text, volume totals and durations are
// recomputed at each call, and texts are compared case-insensitively rather than through folded
// keys.
int CompareDrives(int column, const TDriveRecord *a, const TDriveRecord *b)
{
    if (!a || !b)
        return 0;
    const auto noCase = [](const QString &x, const QString &y) {
        return Three(QString::compare(x, y, Qt::CaseInsensitive), 0);
    };
    switch (column) {
    case 0: {
        const int byText = noCase(DriveHostSortText(*a), DriveHostSortText(*b));
        return byText != 0 ? byText : Three(a->DiskNumber, b->DiskNumber);
    }
    case 1: return noCase(a->Model, b->Model);
    case 2: return Three(a->TotalSize, b->TotalSize);
    case 3: return Three(VolumeTotals(*a).Free, VolumeTotals(*b).Free);
    case 4: {
        const TVolumeTotals ta = VolumeTotals(*a), tb = VolumeTotals(*b);
        return CompareVolumeShare(ta.Total, ta.Free, tb.Total, tb.Free);
    }
    case 5: return Three(a->Temperature, b->Temperature);
    case 6: return Three(a->Health, b->Health);
    case 7: return Three(a->Performance, b->Performance);
    case 8:
    case 9: return Three(ParseDuration(b->PowerOnTime), ParseDuration(a->PowerOnTime));
    case 10: return CompareStatus(a->Online, a->OnlineSince, a->LastUpdate, b->Online, b->OnlineSince, b->LastUpdate);
    case 15: return Three(a->StartStopCount, b->StartStopCount);
    case 16: return Three(a->LifetimeWrites, b->LifetimeWrites);
    case 17: return Three(a->BadSectorCount, b->BadSectorCount);
    default: return TextIndex(column) < 0 ? 0 : noCase(ColumnText(*a, column), ColumnText(*b, column));
    }
}

// The entry points into the key, so the key must outlive it. For numeric columns only Value is
// filled. A column with no text keeps the shared empty string as its Text.
TSortEntry SortEntryOf(int column, bool numeric, const TDriveSortKey &key, int position)
{
    static const QString none;
    TSortEntry entry{{}, &none, &key.HostText, key.DiskNumber, position};
    if (numeric)
        NumericSortValue(column, key, entry.Value);
    else if (const QString *text = SortText(column, key))
        entry.Text = text;
    return entry;
}

} // namespace kvl
