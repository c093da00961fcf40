#include "core/model/drive_list_display.h"

#include "core/model/report_loader.h"
#include "foundation/process.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>

namespace kvl {

size_t qHash(const TDriveIdentity &identity, size_t seed)
{
    return qHashMulti(seed, identity.HostKey, identity.Model, identity.Firmware, identity.Serial);
}

TDriveIdentity IdentityOf(const TDriveRecord &drive)
{
    return {drive.Host ? drive.Host->HostKey : QString(), drive.Model, drive.Firmware, drive.Serial};
}

TDriveListDisplay::TDriveListDisplay(TDataModel &model) : m_model(model)
{
}

void TDriveListDisplay::SetSortState(int column, int order)
{
    m_sortColumn = std::clamp(column, 0, ColumnCount - 1);
    m_sortOrder = order < 0 ? -1 : 1;
}

void TDriveListDisplay::InstallInto(TReportLoader &loader)
{
    loader.SetDriveFilter([this](const TDriveRecord &drive) {
        DriveChanged(&drive);
        return FilterVerdict(drive);
    });
    loader.SetDriveIndexReorder([this](bool verdictsChanged) { LoaderReorder(verdictsChanged); });
}

void TDriveListDisplay::DriveChanged(const TDriveRecord *drive)
{
    if (!drive)
        return;
    m_staleDrives.insert(drive);
    m_drivesLoaded = true;
    m_orderDue = true;
    m_displayDue = true;
}

PDriveRecord TDriveListDisplay::GetPDriveRecordForNode(int row) const
{
    if (row < 0 || row >= m_model.DriveIndexList.size())
        return nullptr;
    return m_model.DriveList.At(m_model.DriveIndexList.at(row));
}

int TDriveListDisplay::RowOfIdentity(const TDriveIdentity &identity) const
{
    for (int row = 0; row < m_model.DriveIndexList.size(); ++row) {
        const PDriveRecord drive = GetPDriveRecordForNode(row);
        if (drive && drive->Serial == identity.Serial && drive->Model == identity.Model &&
            drive->Firmware == identity.Firmware && drive->Host && drive->Host->HostKey == identity.HostKey)
            return row;
    }
    return -1;
}

// ---- keys and comparisons

void TDriveSortKeys::resize(size_t count)
{
    const size_t had = m_keys.size();
    m_keys.resize(count);
    for (size_t position = had; position < count; ++position)
        m_keys[position] = std::make_unique<TDriveSortKey>();
}

bool TDriveListDisplay::EnsureKeys(std::vector<int> *changedPositions)
{
    const TDriveList &drives = m_model.DriveList;
    std::vector<int> local;
    std::vector<int> &changed = changedPositions ? *changedPositions : local;
    if (m_allKeysStale || (m_keysGeneration != drives.Generation() && !AppendNewKeys(changed))) {
        MakeAllKeys();
        if (!changedPositions) {
            // Nobody re-orders with these keys now: the next tick sorts the whole list.
            m_resortDue = true;
            m_orderDue = true;
        }
        return true;
    }
    for (const TDriveRecord *drive : std::as_const(m_staleDrives)) {
        const int position = drives.IndexOf(drive);
        if (position < 0)
            continue;
        m_keys[size_t(position)] = MakeDriveSortKey(*drive);
        changed.push_back(position);
    }
    m_staleDrives.clear();
    if (m_onlineStale) {
        RefreshOnlineKeys(changed);
        m_onlineStale = false;
    }
    if (!changedPositions)
        for (int position : local)
            m_unplacedDrives.insert(drives.At(position));
    return false;
}

void TDriveListDisplay::MakeAllKeys()
{
    const TDriveList &drives = m_model.DriveList;
    const int count = drives.Count();
    m_keys.resize(size_t(count));
    m_keyIdentities.resize(size_t(count));
    for (int position = 0; position < count; ++position) {
        m_keys[size_t(position)] = MakeDriveSortKey(*drives.At(position));
        m_keyIdentities[size_t(position)] = drives.IdentityAt(position);
    }
    m_keysGeneration = drives.Generation();
    m_keysRemovals = drives.Removals();
    m_allKeysStale = false;
    m_onlineStale = false;
    m_staleDrives.clear();
    m_unplacedDrives.clear();
}

bool TDriveListDisplay::AppendNewKeys(std::vector<int> &added)
{
    const TDriveList &drives = m_model.DriveList;
    const int count = drives.Count();
    if (m_keysRemovals != drives.Removals() || count < int(m_keys.size()))
        return false;
    for (int position = int(m_keys.size()); position < count; ++position) {
        const PDriveRecord drive = drives.At(position);
        m_keys.push_back(MakeDriveSortKey(*drive));
        m_keyIdentities.push_back(drives.IdentityAt(position));
        // Its key is new: the loader's mark of it needs no second one.
        m_staleDrives.remove(drive);
        added.push_back(position);
    }
    m_keysGeneration = drives.Generation();
    return true;
}

// Deletions keep the order of the drives that stay, and drives join only at the end: the
// old and the new positions pair up in one pass by the drives' identities. The keys
// before the first deletion stay where they are; those after it move down.
void TDriveListDisplay::FollowRemovals(std::vector<int> &removed, std::vector<int> &added)
{
    const TDriveList &drives = m_model.DriveList;
    const std::vector<quint32> &now = drives.Identities();
    const int count = drives.Count();
    const int had = int(m_keys.size());
    const int common = std::min(count, had);
    int kept = int(std::mismatch(now.cbegin(), now.cbegin() + common, m_keyIdentities.cbegin()).first - now.cbegin());
    int old = kept;
    for (; kept < count; ++kept) {
        const quint32 identity = now[size_t(kept)];
        while (old < had && m_keyIdentities[size_t(old)] != identity)
            removed.push_back(old++);
        if (old >= had)
            break;
        m_keys.MoveTo(size_t(kept), size_t(old));
        m_keyIdentities[size_t(kept)] = identity;
        ++old;
    }
    while (old < had)
        removed.push_back(old++);
    m_keys.resize(size_t(kept));
    m_keyIdentities.resize(size_t(kept));
    for (int position = kept; position < count; ++position) {
        const PDriveRecord drive = drives.At(position);
        m_keys.push_back(MakeDriveSortKey(*drive));
        m_keyIdentities.push_back(now[size_t(position)]);
        m_staleDrives.remove(drive);
        added.push_back(position);
    }
    m_keysGeneration = drives.Generation();
    m_keysRemovals = drives.Removals();
}

// A failed download takes a host's drives offline without loading them; only their
// status fields can have changed, which are read without any text work.
void TDriveListDisplay::RefreshOnlineKeys(std::vector<int> &changedPositions)
{
    const TDriveList &drives = m_model.DriveList;
    for (int position = 0; position < drives.Count(); ++position) {
        const TDriveRecord &drive = *drives.At(position);
        TDriveSortKey &key = m_keys[size_t(position)];
        if (key.Online == drive.Online && key.OnlineSince == drive.OnlineSince && key.LastUpdate == drive.LastUpdate)
            continue;
        key.Online = drive.Online;
        key.OnlineSince = drive.OnlineSince;
        key.LastUpdate = drive.LastUpdate;
        changedPositions.push_back(position);
    }
}

int TDriveListDisplay::ColumnCompare(int column, int positionA, int positionB) const
{
    const int count = int(m_keys.size());
    if (positionA < 0 || positionB < 0 || positionA >= count || positionB >= count)
        return 0;
    return CompareSortKeys(column, m_keys[size_t(positionA)], m_keys[size_t(positionB)]);
}

int TDriveListDisplay::ComparePositions(int positionA, int positionB)
{
    const int result = ColumnCompare(m_sortColumn, positionA, positionB);
    return result != 0 ? result * m_sortOrder : TieBreak(0, positionA, positionB);
}

// The sort column compared equal: columns from the first on (the sort column itself
// again gives nothing), then DriveList order.
int TDriveListDisplay::TieBreak(int firstColumn, int positionA, int positionB) const
{
    int result = 0;
    for (int column = firstColumn; result == 0 && column < ColumnCount; ++column)
        if (column != m_sortColumn)
            result = ColumnCompare(column, positionA, positionB);
    result *= m_sortOrder;
    if (result == 0)
        result = (positionA > positionB) - (positionA < positionB);
    return result;
}

int TDriveListDisplay::CompareDrives(int column, int index1, int index2)
{
    const QList<int> &list = m_model.DriveIndexList;
    if (index1 < 0 || index2 < 0 || index1 >= list.size() || index2 >= list.size())
        return 0;
    EnsureKeys(nullptr);
    return ColumnCompare(column, list.at(index1), list.at(index2));
}

int TDriveListDisplay::DriveIndexListCompare(int index1, int index2)
{
    int result = CompareDrives(m_sortColumn, index1, index2);
    for (int column = 0; result == 0 && column < ColumnCount; ++column)
        result = CompareDrives(column, index1, index2);
    return result * m_sortOrder;
}

QList<int> TDriveListDisplay::SortedList(const QList<int> &list)
{
    // The sort column's value of each drive side by side (a number, or the text itself),
    // so that the sort reads no key but for ties, which go on by the host text of column 0
    // and only then through the keys.
    static const QString none;
    const int column = m_sortColumn;
    TNumericSortValue probe;
    const bool numeric = !m_keys.empty() && NumericSortValue(column, m_keys.front(), probe);
    // The keys are read in DriveList order, one after the other, not in the list's order,
    // which after any sort jumps about the memory; the result is the same since the order
    // is total.
    const int count = int(m_keys.size());
    std::vector<int> listed(size_t(count), 0);
    std::vector<TSortEntry> entries;
    entries.reserve(size_t(list.size()));
    for (int position : list) {
        if (position >= 0 && position < count)
            ++listed[size_t(position)];
        else
            entries.push_back({{}, &none, &none, 0, position});
    }
    for (int position = 0; position < count; ++position) {
        if (listed[size_t(position)] == 0)
            continue;
        const TSortEntry entry = SortEntryOf(column, numeric, m_keys[size_t(position)], position);
        for (int copy = 0; copy < listed[size_t(position)]; ++copy)
            entries.push_back(entry);
    }
    SortEntries(entries, column, m_sortOrder, numeric, [this](int a, int b) { return TieBreak(1, a, b); });
    QList<int> sorted;
    sorted.reserve(qsizetype(entries.size()));
    for (const TSortEntry &entry : entries)
        sorted.append(entry.Position);
    return sorted;
}

// Only the drives whose keys changed can be out of place: the rest keep their order and
// the changed ones are put in by binary search. Should the rest be out of order (the
// list was changed elsewhere since this display ordered it), the whole list is sorted.
QList<int> TDriveListDisplay::MergedList(const QList<int> &list, const std::vector<int> &changedPositions)
{
    const auto less = [this](int a, int b) { return ComparePositions(a, b) < 0; };
    const bool ordered = list.constData() == m_lastOrder.constData() && list.size() == m_lastOrder.size();
    if (changedPositions.empty() && (ordered || std::is_sorted(list.cbegin(), list.cend(), less)))
        return list;
    std::vector<char> moved(m_keys.size(), 0);
    for (int position : changedPositions)
        moved[size_t(position)] = 1;
    QList<int> stay;
    QList<int> moving;
    stay.reserve(list.size());
    for (int position : list) {
        if (position >= 0 && position < int(moved.size()) && moved[size_t(position)])
            moving.append(position);
        else
            stay.append(position);
    }
    if (!ordered && !std::is_sorted(stay.cbegin(), stay.cend(), less))
        return SortedList(list);
    std::sort(moving.begin(), moving.end(), less);
    QList<int> merged;
    merged.reserve(list.size());
    auto from = stay.cbegin();
    for (int position : std::as_const(moving)) {
        const auto at = std::lower_bound(from, stay.cend(), position, less);
        merged.append(from, at);
        merged.append(position);
        from = at;
    }
    merged.append(from, stay.cend());
    return merged;
}

// ---- changes of the list

void TDriveListDisplay::Announce(TDriveListChange change, const std::function<void()> &changeIt)
{
    if (m_observer)
        m_observer->DriveListAboutToChange(change);
    if (changeIt) {
        QMutexLocker lock(&m_model.HostDataLock);
        changeIt();
        m_lastOrder = m_model.DriveIndexList;
    }
    m_announcedRows = m_model.DriveIndexList.size();
    if (m_observer)
        m_observer->DriveListChanged(change);
}

void TDriveListDisplay::ApplyOrder(QList<int> order)
{
    const TDriveListChange change = m_rowsDue ? TDriveListChange::Rows : TDriveListChange::Order;
    m_rowsDue = false;
    Announce(change, [this, &order] { m_model.DriveIndexList = std::move(order); });
}

void TDriveListDisplay::LoaderReorder(bool verdictsChanged)
{
    // The caller holds HostDataLock. A re-order that follows no loaded drive comes from a
    // failed download, which takes drives offline.
    if (!m_drivesLoaded)
        m_onlineStale = true;
    m_drivesLoaded = false;
    m_displayDue = true;
    if (!verdictsChanged && m_model.DriveIndexGeneration == m_model.DriveList.Generation()) {
        m_orderDue = true;
        return;
    }
    // Rows came or went: the list is in display order now; the display learns of it when
    // the completion is done.
    if (verdictsChanged) {
        RebuildDriveIndexList(m_model);
        m_model.DriveIndexList = SortAll();
    } else {
        JoinNewRows();
    }
    m_lastOrder = m_model.DriveIndexList;
    m_rowsDue = true;
}

void TDriveListDisplay::JoinNewRows()
{
    TDriveList &drives = m_model.DriveList;
    QList<int> &list = m_model.DriveIndexList;
    // The rows stay in place only when they are the ones this display put in order, for
    // the positions its keys know, and no key changed since without its drive moving.
    const bool known = !m_allKeysStale && !m_resortDue && m_unplacedDrives.isEmpty()
        && m_model.DriveIndexGeneration == m_keysGeneration && list.constData() == m_lastOrder.constData()
        && list.size() == m_lastOrder.size();
    if (!known) {
        RebuildDriveIndexList(m_model);
        list = SortAll();
        return;
    }
    std::vector<int> added;
    if (!AppendNewKeys(added)) {
        const int had = int(m_keys.size());
        std::vector<int> removed;
        FollowRemovals(removed, added);
        // Each row moves down by the number of drives that left before it. One drive
        // leaving is the usual case, and needs no table.
        std::vector<int> oldToNew;
        if (removed.size() > 1) {
            oldToNew.resize(size_t(had));
            size_t next = 0;
            for (int old = 0; old < had; ++old) {
                const bool gone = next < removed.size() && removed[next] == old;
                oldToNew[size_t(old)] = gone ? -1 : old - int(next);
                next += gone;
            }
        }
        const int gone = removed.empty() ? -1 : removed.front();
        QList<int> kept(list.size());
        int *out = kept.data();
        for (const int position : std::as_const(list)) {
            if (position < 0 || position >= had)
                continue;
            const int now = oldToNew.empty() ? (position == gone ? -1 : position - (gone >= 0 && position > gone))
                                             : oldToNew[size_t(position)];
            if (now >= 0)
                *out++ = now;
        }
        kept.resize(out - kept.data());
        list = std::move(kept);
    }
    const auto less = [this](int a, int b) { return ComparePositions(a, b) < 0; };
    std::vector<int> joining;
    for (int position : added)
        if (drives.At(position)->FilterMatch)
            joining.push_back(position);
    std::sort(joining.begin(), joining.end(), less);
    if (!joining.empty()) {
        QList<int> merged;
        merged.reserve(list.size() + qsizetype(joining.size()));
        auto from = list.cbegin();
        for (int position : joining) {
            const auto at = std::lower_bound(from, list.cend(), position, less);
            merged.append(from, at);
            merged.append(position);
            from = at;
        }
        merged.append(from, list.cend());
        list = std::move(merged);
    }
    m_model.DriveIndexGeneration = drives.Generation();
}

QList<int> TDriveListDisplay::SortAll()
{
    EnsureKeys(nullptr);
    m_unplacedDrives.clear();
    m_resortDue = false;
    return SortedList(m_model.DriveIndexList);
}

void TDriveListDisplay::SortDriveIndexList(int column)
{
    m_sortColumn = std::clamp(column, 0, ColumnCount - 1);
    m_sortOrder = -m_sortOrder;
    ApplyOrder(SortAll());
    m_orderDue = false;
    UpdateDisplay();
}

void TDriveListDisplay::UpdateDisplay()
{
    // A list rebuilt elsewhere may hold other rows than the display knows of.
    const bool rows = m_rowsDue || m_model.DriveIndexList.size() != m_announcedRows;
    const TDriveListChange change = rows ? TDriveListChange::Rows : TDriveListChange::Values;
    m_rowsDue = false;
    m_displayDue = false;
    Announce(change);
    m_notice.Post(RepaintNoticeText(m_model.DriveList.Count()));
    qint64 workingSet = 0;
    int threads = 0;
    if (GetProcessStats(QCoreApplication::applicationPid(), workingSet, threads)) {
        WorkingSetSize = workingSet;
        ThreadCount = threads;
        MaxWorkingSetSize = std::max(MaxWorkingSetSize, workingSet);
    }
}

void TDriveListDisplay::Refresh()
{
    m_allKeysStale = true;
    RowsRefiltered();
}

void TDriveListDisplay::RowsRefiltered()
{
    m_orderDue = false;
    m_rowsDue = true;
    ApplyOrder(SortAll());
    UpdateDisplay();
}

void TDriveListDisplay::CompletionDone()
{
    if (m_rowsDue)
        UpdateDisplay();
}

void TDriveListDisplay::RefreshTick()
{
    if (m_orderDue) {
        m_orderDue = false;
        std::vector<int> changed;
        const bool all = EnsureKeys(&changed) || m_resortDue;
        m_resortDue = false;
        for (const TDriveRecord *drive : std::as_const(m_unplacedDrives))
            if (const int position = m_model.DriveList.IndexOf(drive); position >= 0)
                changed.push_back(position);
        m_unplacedDrives.clear();
        const QList<int> &list = m_model.DriveIndexList;
        QList<int> order = all ? SortedList(list) : MergedList(list, changed);
        if (order != list || m_rowsDue)
            ApplyOrder(std::move(order));
        m_displayDue = true;
    }
    if (m_displayDue || m_rowsDue)
        UpdateDisplay();
}

} // namespace kvl
