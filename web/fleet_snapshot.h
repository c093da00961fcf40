#pragma once
// A copy of the records for the web view, taken on the web view's own thread the way the
// pipe queries read: under HostDataLock, but in short turns, so that the main thread never
// waits for it longer than a turn. The copy is a data model of its own, so that the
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
    // The longest the lock is held at a time.
    qint64 TurnNs = 300000;
};

class TFleetSnapshot {
public:
    TDataModel Model; // DriveIndexList: every drive, in DriveList order
    TDriveCells Cells;
    int PollListCount = 0;
    QDateTime TakenAt;
    qint64 TakenAtMs = 0; // monotonic
    // Turns the lock was taken in, and the longest hold, for the benchmark.
    int Turns = 0;
    qint64 LongestHoldNs = 0;
    // The same in the thread's CPU time: the work under the lock, without the spells in
    // which a busy machine left the thread waiting for a processor.
    qint64 LongestHoldCpuNs = 0;

    // Sort keys by DriveList position, made on first use.
    const std::vector<TDriveSortKey> &Keys();
    // DriveList position of a drive id, -1 when unknown.
    int PositionOfId(const QString &id);
    PHostData HostByKey(const QString &hostKey) const { return Model.HostList.FirstWithKey(hostKey); }

    // Orders sorted once per snapshot: column and direction, ties as the console breaks them.
    const std::vector<int> &SortedPositions(int column, int order);

private:
    std::vector<TDriveSortKey> m_keys;
    QHash<QString, int> m_ids;
    QHash<int, std::vector<int>> m_sorted;
};

using PFleetSnapshot = std::shared_ptr<TFleetSnapshot>;

// Copies hosts and drives out of the live model. Call without holding HostDataLock.
PFleetSnapshot TakeFleetSnapshot(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                                 const TFleetSnapshotOptions &options = {});

// A host record's values without its report document, for a copy.
std::unique_ptr<THostData> CopyHostValues(const THostData &host);
void CopyHostValuesInto(const THostData &host, THostData *into);

} // namespace kvl
