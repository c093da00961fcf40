#pragma once
// A copy of the records for the web view, taken on the web view's own thread the way the
// pipe queries read: under HostDataLock, but in short turns bounded both in time and in
// drives, so that the main thread never waits for it longer than a turn, whatever the
// fleet's size.
//
// What a page gets: each drive row is copied whole, with its host's values, within one
// turn, so no row mixes two reports. Rows copied in different turns may be a few turns
// apart in time: a report that lands meanwhile shows in later rows and not in earlier
// ones. The set of drives is that of one moment: drives that leave while the copy is
// made start it over. The copy is a data model of its own, so that the
// drive list's cells, sort keys, filters and summary work on it unchanged. Used by one
// thread at a time; its caches are not guarded.
#include "core/model/containers.h"
#include "core/model/drive_cells.h"
#include "core/model/drive_sort_keys.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kvl {

// A drive's name in addresses: the same across refreshes and restarts, as long as its
// host, model, firmware and serial stay.
QString DriveViewId(const TDriveRecord &drive);

struct TFleetSnapshotOptions {
    // The longest the lock is held at a time, and the most drives copied in one hold:
    // a clock the machine stalls cannot then stretch a turn over more work.
    qint64 TurnNs = 300000;
    int DrivesPerTurn = 256;
};

class TFleetSnapshot;
using PFleetSnapshot = std::shared_ptr<TFleetSnapshot>;

class TFleetSnapshot {
public:
    TDataModel Model; // DriveIndexList: every drive, in DriveList order
    TDriveCells Cells;
    int PollListCount = 0;
    QDateTime TakenAt;
    qint64 TakenAtMs = 0; // monotonic
    // No two copies of a run, nor two fillings of one, have the same: what was made from
    // a copy is known to be of it.
    quint64 Generation = 0;
    // Turns the lock was taken in, and the longest hold, for the benchmark.
    int Turns = 0;
    qint64 LongestHoldNs = 0;
    // The same in the thread's CPU time: the work under the lock, without the spells in
    // which a busy machine left the thread waiting for a processor.
    qint64 LongestHoldCpuNs = 0;
    // Drives copied in that turn: a hold long for its drives is the machine's stall, not work.
    int LongestHoldDrives = 0;

    // Sort keys by DriveList position, made on first use.
    const std::vector<TDriveSortKey> &Keys();
    // DriveList position of a drive id, -1 when unknown.
    int PositionOfId(const QString &id);
    PHostData HostByKey(const QString &hostKey) const { return Model.HostList.FirstWithKey(hostKey); }

    // Orders sorted once per snapshot: column and direction, ties as the console breaks them.
    const std::vector<int> &SortedPositions(int column, int order);

private:
    friend class TFleetSnapshotTaker;
    friend PFleetSnapshot TakeFleetSnapshot(TDataModel &, const TDriveListSettings &, int, const TFleetSnapshotOptions &);
    void Begin(const TDriveListSettings &settings, int pollListCount);

    // Where the copy came from, so that the next one can be written over it: the live
    // list's generation, and the live position of each copied drive.
    const TDataModel *m_live = nullptr;
    quint64 m_liveGeneration = 0;
    std::vector<int> m_livePositions;
    std::vector<bool> m_firstOfHost; // the drive whose copy carries its host's values

    std::vector<TDriveSortKey> m_keys;
    QHash<QString, int> m_ids;
    QHash<int, std::vector<int>> m_sorted;
};


// Copies hosts and drives out of the live model into new records. Call without holding
// HostDataLock.
PFleetSnapshot TakeFleetSnapshot(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                                 const TFleetSnapshotOptions &options = {});

// Takes the copies of one reader and keeps the last. A large fleet's copy is tens of
// megabytes of records, strings and indexes; made and freed on every refresh, its pages
// are met fresh each time, which costs more than the copying. So while no one holds the
// last copy any more and the live fleet kept its drives (no drive added or removed), the
// next copy writes the values over it in place, in the same turns. Otherwise, or when the
// fleet changes while it is written, a new copy is made.
class TFleetSnapshotTaker {
public:
    // The caller lets go of the last copy it was given before asking for the next, or
    // that one is made anew.
    PFleetSnapshot Take(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                        const TFleetSnapshotOptions &options = {});
    // Copies written over in place, for the tests and the benchmark.
    int Refreshes() const { return m_refreshes; }

private:
    bool Refresh(TFleetSnapshot &snapshot, TDataModel &live, const TFleetSnapshotOptions &options);

    PFleetSnapshot m_last;
    int m_refreshes = 0;
};

// A host record's values without its report document, for a copy.
std::unique_ptr<THostData> CopyHostValues(const THostData &host);
void CopyHostValuesInto(const THostData &host, THostData *into);

} // namespace kvl
