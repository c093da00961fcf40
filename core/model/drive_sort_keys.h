#pragma once
// The sort rule of the drive list, per column, in two forms that give the same order:
// CompareDrives reads the records afresh at every comparison, as the rule is written;
// TDriveSortKey holds what the rule reads, computed once per drive (texts case-folded,
// volume totals summed), so that sorting 40,000 drives parses nothing.
#include "core/model/drive_record.h"

#include <QString>
#include <algorithm>
#include <array>
#include <vector>

namespace kvl {

struct TDriveSortKey {
    QString HostText;        // column 0, case-folded
    qint32 DiskNumber = 0;
    QString Model;           // column 1, case-folded
    qint64 TotalSize = 0;
    qint64 VolumesTotal = 0; // columns 3 and 4: the disk's volumes
    qint64 VolumesFree = 0;
    qint32 Temperature = -1;
    qint32 Health = -1;
    qint32 Performance = -1;
    qint64 PowerOnMinutes = 0;
    bool Online = false;
    double OnlineSince = 0;
    double LastUpdate = 0;
    std::array<QString, 8> Texts; // columns 11 to 14 and 18 to 21, case-folded
    qint64 StartStopCount = 0;
    qint64 LifetimeWrites = 0;
    qint32 BadSectorCount = 0;
};

// The host key text of column 0: Description directly followed by HostName, or for a
// host without description named by a dotted IPv4 address whose computer name is known,
// ComputerName, a blank and HostName.
QString DriveHostSortText(const TDriveRecord &drive);

TDriveSortKey MakeDriveSortKey(const TDriveRecord &drive);

// Negative, 0 or positive as a sorts before, with or after b in ascending order of the
// column; 0 for a column outside the list.
int CompareSortKeys(int column, const TDriveSortKey &a, const TDriveSortKey &b);
// A column ordered by numbers alone, as one comparable value: groups first, then the
// integer, then the real; compares exactly as CompareSortKeys does for that column.
struct TNumericSortValue {
    int Group = 0;
    qint64 Int = 0;
    double Real = 0;
};
inline int CompareNumericSortValues(const TNumericSortValue &a, const TNumericSortValue &b)
{
    if (a.Group != b.Group)
        return a.Group < b.Group ? -1 : 1;
    if (a.Int != b.Int)
        return a.Int < b.Int ? -1 : 1;
    return (b.Real < a.Real) - (a.Real < b.Real);
}
// False for the columns ordered by text.
bool NumericSortValue(int column, const TDriveSortKey &key, TNumericSortValue &value);

// The text a text-ordered column compares (column 0: the host text, before the disk
// number); null for the columns ordered by numbers.
const QString *SortText(int column, const TDriveSortKey &key);

// One drive in a sort by a column: the column's value (a number, or the text itself) and
// the host text side by side, so that the sort reads no key but for ties.
struct TSortEntry {
    TNumericSortValue Value;
    const QString *Text;
    const QString *HostText;
    qint32 DiskNumber;
    int Position;
};
// numeric: NumericSortValue holds for the column.
TSortEntry SortEntryOf(int column, bool numeric, const TDriveSortKey &key, int position);
// The drive list's order: the column, then the host text, the disk number and at last
// tieBreak(positionA, positionB), which applies the direction itself; order is 1 or -1.
template <typename TTieBreak>
void SortEntries(std::vector<TSortEntry> &entries, int column, int order, bool numeric, TTieBreak tieBreak)
{
    std::sort(entries.begin(), entries.end(), [&](const TSortEntry &a, const TSortEntry &b) {
        int result = numeric ? CompareNumericSortValues(a.Value, b.Value)
                             : QString::compare(*a.Text, *b.Text, Qt::CaseSensitive);
        if (result == 0 && column != 0)
            result = QString::compare(*a.HostText, *b.HostText, Qt::CaseSensitive);
        if (result == 0)
            result = (a.DiskNumber > b.DiskNumber) - (a.DiskNumber < b.DiskNumber);
        if (result == 0)
            return tieBreak(a.Position, b.Position) < 0;
        return result * order < 0;
    });
}

// The same from the records (a null drive sorts as equal).
int CompareDrives(int column, const TDriveRecord *a, const TDriveRecord *b);

} // namespace kvl
