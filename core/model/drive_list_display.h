#pragma once
// The drive list of the console without its window: which drive each row shows, the
// order of DriveIndexList (SortColumn, SortOrder) and the refresh that follows every
// change. The window and the service each own one over the server's data model; the
// window's list listens through IDriveListObserver.
//
// Order is kept cheaply at fleet scale without changing it: each drive's sort key is
// computed once and again only when a report touched the drive; a report only marks
// what it changed, and the re-order and refresh run at most once per poll tick
// (RefreshTick). Drives that came or went change the rows at once, without a sort: the
// others keep their keys and places, and each new drive is put in by binary search, so
// that a new host costs what its own drives cost, not what the fleet's do.
#include "core/model/containers.h"
#include "core/model/drive_cells.h"
#include "core/model/drive_sort_keys.h"
#include "core/model/repaint_notice.h"

#include <QSet>
#include <functional>
#include <memory>
#include <vector>

namespace kvl {

class TReportLoader;

enum class TDriveListChange {
    Values, // the same rows in the same order; cells may show new values
    Order,  // the same rows, re-ordered
    Rows,   // rows came or went: everything may differ
};

class IDriveListObserver {
public:
    virtual ~IDriveListObserver() = default;
    // Order: called while DriveIndexList still holds the old order. Rows: the list may have
    // changed already; nothing may be read between the two calls.
    virtual void DriveListAboutToChange(TDriveListChange change) = 0;
    virtual void DriveListChanged(TDriveListChange change) = 0;
};

// What stays the same drive across refreshes, sorts and reloads.
struct TDriveIdentity {
    QString HostKey;
    QString Model;
    QString Firmware;
    QString Serial;
    bool operator==(const TDriveIdentity &) const = default;
};
size_t qHash(const TDriveIdentity &identity, size_t seed = 0);
TDriveIdentity IdentityOf(const TDriveRecord &drive);

// The sort keys by DriveList position, each held on its own: a key that joins moves no
// other, and when drives leave, only the pointers of the keys after them move down, not
// the keys (a key holds a dozen texts).
class TDriveSortKeys {
public:
    size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    TDriveSortKey &operator[](size_t position) { return *m_keys[position]; }
    const TDriveSortKey &operator[](size_t position) const { return *m_keys[position]; }
    const TDriveSortKey &front() const { return *m_keys.front(); }
    void push_back(TDriveSortKey key) { m_keys.push_back(std::make_unique<TDriveSortKey>(std::move(key))); }
    // New positions get blank keys.
    void resize(size_t count);
    // The key at `from` takes the place of the one at `to`, which leaves the list; `from`
    // holds no key until it is given one or cut off.
    void MoveTo(size_t to, size_t from) { m_keys[to] = std::move(m_keys[from]); }

private:
    std::vector<std::unique_ptr<TDriveSortKey>> m_keys;
};

class TDriveListDisplay {
public:
    static constexpr int ColumnCount = DriveListColumnCount;

    explicit TDriveListDisplay(TDataModel &model);

    TDataModel &Model() { return m_model; }
    const TDriveCells &Cells() const { return m_cells; }
    // Call after every change of the settings: thresholds and units of the cells.
    void SetSettings(const TDriveListSettings &settings) { m_cells.SetSettings(settings); }

    int SortColumn() const { return m_sortColumn; }
    int SortOrder() const { return m_sortOrder; }
    // The stored order of the window state; the column is kept within the list.
    void SetSortState(int column, int order);

    // The display filter's verdict of a drive (its FilterMatch); every drive passes
    // until the filters set one.
    void SetFilterVerdict(std::function<bool(const TDriveRecord &)> verdict) { m_verdict = std::move(verdict); }
    bool FilterVerdict(const TDriveRecord &drive) const { return m_verdict ? m_verdict(drive) : true; }

    // Report loading hands every drive it loads to the filter verdict and marks it
    // changed; its re-order of DriveIndexList comes here.
    void InstallInto(TReportLoader &loader);
    // A drive's values changed: its sort key is computed again and it moves into place
    // at the next tick (or sort).
    void DriveChanged(const TDriveRecord *drive);
    // Host texts or many drives changed: every key is computed again.
    void AllDrivesChanged()
    {
        m_allKeysStale = true;
        m_orderDue = true;
    }

    // The drive of a row, or null for a row outside DriveIndexList or a stale position.
    PDriveRecord GetPDriveRecordForNode(int row) const;
    // Row of a drive of the given identity, -1 when it is not shown.
    int RowOfIdentity(const TDriveIdentity &identity) const;

    // Compare the drives of two DriveIndexList entries by one column, ascending.
    int CompareDrives(int column, int index1, int index2);
    // The same with ties broken by columns 0, 1, 2, ... and SortOrder applied.
    int DriveIndexListCompare(int index1, int index2);
    // DriveIndexListCompare on DriveList positions; drives equal in every column keep
    // their DriveList order, so the order is total.
    int ComparePositions(int positionA, int positionB);

    // Sorts by the column, reversing the direction at every call; repaints and sends the
    // repaint notice.
    void SortDriveIndexList(int column);
    // The rows are announced, the list repainted, the repaint notice posted and the debug
    // figures taken.
    void UpdateDisplay();
    // After DriveIndexList was rebuilt elsewhere or host texts changed: every key again,
    // a full sort, then UpdateDisplay.
    void Refresh();
    // After the filter verdicts changed and DriveIndexList was rebuilt: the rows sorted
    // again on the keys as they stand, then UpdateDisplay.
    void RowsRefiltered();
    // The merged refresh of the poll tick: the changes of the reports since the last
    // tick re-order the list and reach the display once.
    void RefreshTick();
    // A poll completion has finished: rows that came or went are announced now, in the
    // same step that changed them.
    void CompletionDone();

    void SetObserver(IDriveListObserver *observer) { m_observer = observer; }
    TRepaintNoticeSender &RepaintNotice() { return m_notice; }

    // Debug figures of the last UpdateDisplay.
    qint64 WorkingSetSize = 0;
    qint64 MaxWorkingSetSize = 0;
    int ThreadCount = 0;

private:
    // The loader's re-order, under HostDataLock.
    void LoaderReorder(bool verdictsChanged);
    // Sort keys brought up to date; gives the positions whose keys were computed again,
    // true when every key was. Without a list to take them, the drives whose keys changed
    // are kept to be put in place at the next re-order.
    bool EnsureKeys(std::vector<int> *changedPositions);
    void MakeAllKeys();
    // Keys for the drives that joined DriveList since the keys were made; false when
    // drives left it too (positions moved), which this leaves alone.
    bool AppendNewKeys(std::vector<int> &added);
    // After drives left DriveList: the keys of the others follow them to their new
    // positions; gives the old positions that left (ascending) and the new drives.
    void FollowRemovals(std::vector<int> &removed, std::vector<int> &added);
    void RefreshOnlineKeys(std::vector<int> &changedPositions);
    // DriveIndexList in order after drives came or went, the rows kept and the new ones
    // put in; a full sort when the list is not the one this display ordered.
    void JoinNewRows();
    // Every row in order from scratch.
    QList<int> SortAll();
    QList<int> SortedList(const QList<int> &list);
    QList<int> MergedList(const QList<int> &list, const std::vector<int> &changedPositions);
    void ApplyOrder(QList<int> order);
    void Announce(TDriveListChange change, const std::function<void()> &changeIt = {});
    int ColumnCompare(int column, int positionA, int positionB) const;
    int TieBreak(int firstColumn, int positionA, int positionB) const;

    TDataModel &m_model;
    TDriveCells m_cells;
    int m_sortColumn = 0;
    int m_sortOrder = 1;
    std::function<bool(const TDriveRecord &)> m_verdict;
    IDriveListObserver *m_observer = nullptr;
    TRepaintNoticeSender m_notice;

    // By DriveList position.
    TDriveSortKeys m_keys;
    std::vector<quint32> m_keyIdentities; // the drive of each key, by its DriveList identity
    quint64 m_keysGeneration = 0;
    quint64 m_keysRemovals = 0;
    bool m_allKeysStale = true;
    QSet<const TDriveRecord *> m_staleDrives;
    QSet<const TDriveRecord *> m_unplacedDrives; // keyed again, not yet moved into place
    bool m_resortDue = false;                    // every key made again, the list not yet sorted
    bool m_drivesLoaded = false;  // drives came through the loader since its last re-order
    bool m_onlineStale = false;   // a re-order without loaded drives: drives went offline
    bool m_orderDue = false;
    bool m_rowsDue = false;
    bool m_displayDue = false;
    qsizetype m_announcedRows = 0;
    // Shares its data with DriveIndexList while nobody else changed that since this
    // display put it in order: the order is then known to hold.
    QList<int> m_lastOrder;
};

} // namespace kvl
