/*
 * Keeps the host and drive records and the indexes that find them. THostList owns its host records
 * and indexes each one by upper-cased trimmed key, by name and port, and by a 32-bit identity,
 * keeping each bucket in append (sequence) order. TDriveList owns its drive records in a list
 * sorted by sequence, with a parallel identity vector and hashes by key and by host; positions
 * shift whenever drives are removed, and Generation changes on every append and removal. The free
 * operations build a host with one placeholder drive from a host folder, load its event log,
 * remove hosts together with their drives, and derive the list of positions of drives that match
 * the filter.
 */
#include "core/model/containers.h"

#include "core/model/date_serial.h"
#include "core/model/event_log_file.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "foundation/data_folder.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace kvl {
namespace {

QString IndexText(const QString &text)
{
    return TrimmedUpper(text);
}

} // namespace

// ---- TRecordIdentities

quint32 TRecordIdentities::Next(const std::function<bool(quint32)> &inUse)
{
    for (;;) {
        // Zero is never handed out; passing it marks the wrap. For example, after 0xFFFFFFFF the
        // next call tries 1 and asks inUse whether it is taken.
        if (++m_last == 0) {
            m_wrapped = true;
            continue;
        }
        // Before the first wrap every number is new; the look-up is needed only after it.
        if (!m_wrapped || !inUse(m_last))
            return m_last;
    }
}

// ---- THostList

THostList::~THostList()
{
    qDeleteAll(m_items);
}

void THostList::Reserve(qsizetype count)
{
    m_items.reserve(count);
    m_indexed.reserve(count);
    m_byKey.reserve(count);
    m_byNamePort.reserve(count);
    m_byIdentity.reserve(count);
}

void THostList::InsertInOrder(QList<PHostData> &bucket, PHostData host, quint64 sequence) const
{
    // A record just appended comes after every other.
    if (bucket.isEmpty() || SequenceOf(bucket.last()) < sequence) {
        bucket.append(host);
        return;
    }
    // Reached from Reindex, which keeps the record's old sequence, so the record goes back to its
    // original place among the others.
    auto at = std::upper_bound(bucket.begin(), bucket.end(), sequence,
                               [this](quint64 s, const THostData *h) { return s < SequenceOf(h); });
    bucket.insert(at, host);
}

void THostList::AddToIndexes(PHostData host, const TIndexed &entry)
{
    m_indexed.insert(host, entry);
    m_byIdentity.insert(entry.Identity, host);
    InsertInOrder(m_byKey[entry.Key], host, entry.Sequence);
    InsertInOrder(m_byNamePort[TNamePort(entry.Name, entry.Port)], host, entry.Sequence);
}

void THostList::RemoveFromIndexes(const THostData *host, const TIndexed &entry)
{
    auto drop = [host](auto &index, const auto &key) {
        auto it = index.find(key);
        if (it == index.end())
            return;
        // The index lists hold non-const pointers, so the const record is cast only to match it.
        it->removeOne(const_cast<PHostData>(host));
        if (it->isEmpty())
            index.erase(it);
    };
    drop(m_byKey, entry.Key);
    drop(m_byNamePort, TNamePort(entry.Name, entry.Port));
    m_byIdentity.remove(entry.Identity);
    m_indexed.remove(host);
}

PHostData THostList::Append(std::unique_ptr<THostData> host)
{
    PHostData record = host.release();
    m_items.append(record);
    // The identity look-up only runs after the counter has wrapped, and then it checks
    // m_byIdentity.
    const quint32 identity = m_identities.Next([this](quint32 id) { return m_byIdentity.contains(id); });
    AddToIndexes(record,
                 {m_nextSequence++, IndexText(record->HostKey), IndexText(record->HostName), record->Port, identity});
    return record;
}

std::unique_ptr<THostData> THostList::Take(const THostData *host)
{
    const auto it = m_indexed.constFind(host);
    if (it == m_indexed.constEnd())
        return nullptr;
    RemoveFromIndexes(host, it.value());
    PHostData record = const_cast<PHostData>(host);
    // A linear search over m_items; the indexes are already cleared above.
    m_items.removeOne(record);
    // Ownership passes to the caller, who deletes the record by dropping the pointer.
    return std::unique_ptr<THostData>(record);
}

void THostList::Reindex(const THostData *host)
{
    const auto it = m_indexed.constFind(host);
    if (it == m_indexed.constEnd())
        return;
    // Sequence and Identity are kept, so the record keeps its place and its identity.
    TIndexed entry = it.value();
    const QString key = IndexText(host->HostKey);
    const QString name = IndexText(host->HostName);
    // A report seldom changes what the host is found by.
    if (entry.Key == key && entry.Name == name && entry.Port == host->Port)
        return;
    RemoveFromIndexes(host, entry);
    entry.Key = key;
    entry.Name = name;
    entry.Port = host->Port;
    AddToIndexes(const_cast<PHostData>(host), entry);
}

QList<PHostData> THostList::AllWithKey(const QString &key) const
{
    QList<PHostData> found;
    // The bucket holds every key that matches after trimming and upper-casing; only exact matches
    // are kept.
    for (PHostData host : m_byKey.value(IndexText(key)))
        if (host->HostKey == key)
            found.append(host);
    return found;
}

PHostData THostList::FirstWithKey(const QString &key) const
{
    const QList<PHostData> found = AllWithKey(key.toUpper());
    return found.isEmpty() ? nullptr : found.first();
}

QList<PHostData> THostList::AllWithNameAndPort(const QString &hostName, int port) const
{
    const QString name = IndexText(hostName);
    QList<PHostData> found;
    for (PHostData host : m_byNamePort.value(TNamePort(name, port)))
        if (host->Port == port && host->HostName.toUpper() == name)
            found.append(host);
    return found;
}

PHostData THostList::FindHost(const QString &host, int port) const
{
    PHostData byKey = nullptr;
    // Only a key-shaped text is looked up by key; any text is also tried as a host name with the
    // port.
    if (IsGUIDHostKey(host)) {
        const QString key = host.toUpper();
        for (PHostData candidate : m_byKey.value(IndexText(key)))
            if (IndexText(candidate->HostKey) == key) {
                byKey = candidate;
                break;
            }
    }
    const QString name = IndexText(host);
    PHostData byName = nullptr;
    for (PHostData candidate : m_byNamePort.value(TNamePort(name, port)))
        if (candidate->Port == port && IndexText(candidate->HostName) == name) {
            byName = candidate;
            break;
        }
    if (!byKey || !byName)
        return byKey ? byKey : byName;
    // Both tests run on every record in list order, so the earlier record wins.
    return m_indexed.value(byKey).Sequence <= m_indexed.value(byName).Sequence ? byKey : byName;
}

// ---- TDriveList

TDriveList::~TDriveList()
{
    for (const TDriveListEntry &entry : m_entries)
        delete entry.Drive;
}

PDriveRecord TDriveList::At(int position) const
{
    // Out-of-range positions give null instead of failing.
    return position >= 0 && position < Count() ? m_entries[position].Drive : nullptr;
}

QString TDriveList::KeyAt(int position) const
{
    return position >= 0 && position < Count() ? m_entries[position].Key : QString();
}

int TDriveList::PositionOfSequence(quint64 sequence) const
{
    // m_entries stays sorted by sequence because appends take increasing sequences and removals
    // keep order, which makes this binary search valid.
    const auto found = std::lower_bound(m_entries.cbegin(), m_entries.cend(), sequence,
                                        [](const TDriveListEntry &entry, quint64 s) { return entry.Sequence < s; });
    return found != m_entries.cend() && found->Sequence == sequence ? int(found - m_entries.cbegin()) : -1;
}

int TDriveList::IndexOf(const TDriveRecord *drive) const
{
    const auto found = m_sequence.constFind(drive);
    // Goes through the sequence because positions shift after removals, while a record's sequence
    // stays fixed.
    return found == m_sequence.cend() ? -1 : PositionOfSequence(*found);
}

QList<int> TDriveList::PositionsOfKey(const QString &key) const
{
    QList<int> positions;
    const auto found = m_byKey.constFind(key);
    if (found == m_byKey.cend())
        return positions;
    positions.reserve(found->size());
    // A drive missing from m_sequence would add -1 here.
    for (const PDriveRecord drive : *found)
        positions.append(IndexOf(drive));
    return positions;
}

void TDriveList::Reserve(qsizetype count, qsizetype hosts)
{
    m_entries.reserve(count);
    m_identityAt.reserve(size_t(count));
    m_sequence.reserve(count);
    m_byKey.reserve(hosts);
    m_byHost.reserve(hosts);
}

int TDriveList::AppendEntry(const QString &key, PDriveRecord record, QList<PDriveRecord> &byKey,
                            QList<PDriveRecord> &byHost)
{
    const int position = Count();
    // Any holder of a position sees the generation change.
    ++m_generation;
    const quint32 identity = m_identities.Next([this](quint32 id) {
        // A linear search over every identity; it only runs after the identity counter has
        // wrapped.
        return std::find(m_identityAt.cbegin(), m_identityAt.cend(), id) != m_identityAt.cend();
    });
    const quint64 sequence = m_nextSequence++;
    m_entries.append({key, record, sequence});
    m_identityAt.push_back(identity);
    m_sequence.insert(record, sequence);
    byKey.append(record);
    byHost.append(record);
    return position;
}

int TDriveList::Append(const QString &key, std::unique_ptr<TDriveRecord> drive)
{
    PDriveRecord record = drive.release();
    return AppendEntry(key, record, m_byKey[key], m_byHost[record->Host]);
}

void TDriveList::Append(const QString &key, std::vector<std::unique_ptr<TDriveRecord>> drives)
{
    if (drives.empty())
        return;
    // The key's and the host's lists are looked up once for the lot.
    QList<PDriveRecord> &byKey = m_byKey[key];
    byKey.reserve(byKey.size() + qsizetype(drives.size()));
    const THostData *host = nullptr;
    QList<PDriveRecord> *byHost = nullptr;
    for (size_t i = 0; i < drives.size(); ++i) {
        PDriveRecord record = drives[i].release();
        // Consecutive drives of the same host reuse the looked-up list; a new host costs one more
        // hash look-up.
        if (!byHost || record->Host != host) {
            host = record->Host;
            byHost = &m_byHost[host];
            byHost->reserve(byHost->size() + qsizetype(drives.size() - i));
        }
        AppendEntry(key, record, byKey, *byHost);
    }
}

void TDriveList::RenameKey(const QString &oldKey, const QString &newKey)
{
    if (oldKey == newKey)
        return;
    // take removes the old key, so an unknown old key changes nothing.
    const QList<PDriveRecord> renamed = m_byKey.take(oldKey);
    if (renamed.isEmpty())
        return;
    for (const PDriveRecord drive : renamed)
        if (const int position = IndexOf(drive); position >= 0)
            m_entries[position].Key = newKey;
    QList<PDriveRecord> &merged = m_byKey[newKey];
    merged += renamed;
    // Sorting by sequence keeps the merged list in append order, as the other index lists are.
    std::sort(merged.begin(), merged.end(),
              [this](PDriveRecord a, PDriveRecord b) { return m_sequence.value(a) < m_sequence.value(b); });
}

void TDriveList::Delete(int position)
{
    if (position < 0 || position >= Count())
        return;
    RemovePositions({position});
}

int TDriveList::DeleteDrives(const QList<PDriveRecord> &drives)
{
    // Most loads remove nothing: a pass over the whole fleet's drives would be wasted.
    if (drives.isEmpty())
        return 0;
    std::vector<int> positions;
    positions.reserve(size_t(drives.size()));
    for (const PDriveRecord drive : drives) {
        const int position = IndexOf(drive);
        if (position >= 0)
            positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    // Duplicate drives in the argument are removed only once, and the count returned counts each
    // only once.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (!positions.empty())
        RemovePositions(positions);
    return int(positions.size());
}

namespace {

// Takes a record out of an index's list; a list left empty leaves the index. False when
// the list did not hold it.
template <typename TKey>
bool RemoveIndexed(QHash<TKey, QList<PDriveRecord>> &index, const TKey &key, PDriveRecord drive)
{
    const auto found = index.find(key);
    if (found == index.end() || !found->removeOne(drive))
        return false;
    if (found->isEmpty())
        index.erase(found);
    return true;
}

// Beyond this many at once a single pass over the entries beats moving the rest down for
// each one.
constexpr size_t kDeletionsMovedOneByOne = 8;

} // namespace

// Expects positions in ascending order without duplicates: both the reverse removal and the
// identity merge below depend on it.
void TDriveList::RemovePositions(const std::vector<int> &positions)
{
    bool indexed = true;
    for (const int position : positions) {
        TDriveListEntry &entry = m_entries[position];
        m_sequence.remove(entry.Drive);
        // The && keeps the first call's result from short-circuiting the later removals.
        indexed = RemoveIndexed(m_byKey, entry.Key, entry.Drive) && indexed;
        indexed = RemoveIndexed(m_byHost, static_cast<const THostData *>(entry.Drive->Host), entry.Drive) && indexed;
        delete entry.Drive;
        // The null marks the entry for the bulk removal below.
        entry.Drive = nullptr;
    }
    if (positions.size() <= kDeletionsMovedOneByOne) {
        // Going from the back keeps the positions still to be removed valid.
        for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
            m_entries.removeAt(*it);
            m_identityAt.erase(m_identityAt.begin() + *it);
        }
    } else {
        m_entries.removeIf([](const TDriveListEntry &entry) { return entry.Drive == nullptr; });
        size_t kept = 0;
        // Walks the identities alongside the sorted positions: with positions {1,3}, [a,b,c,d,e]
        // keeps a, c and e.
        for (size_t position = 0, next = 0; position < m_identityAt.size(); ++position) {
            if (next < positions.size() && size_t(positions[next]) == position)
                ++next;
            else
                m_identityAt[kept++] = m_identityAt[position];
        }
        m_identityAt.resize(kept);
    }
    ++m_generation;
    // Counts removal passes, not drives.
    ++m_removals;
    // A record whose key or host changed behind the list's back: the indexes are made anew.
    if (!indexed)
        RebuildIndexes();
}

// Entries are in sequence order, so the rebuilt lists come out in append order too.
void TDriveList::RebuildIndexes()
{
    m_sequence.clear();
    m_byKey.clear();
    m_byHost.clear();
    for (const TDriveListEntry &entry : std::as_const(m_entries)) {
        m_sequence.insert(entry.Drive, entry.Sequence);
        m_byKey[entry.Key].append(entry.Drive);
        m_byHost[entry.Drive->Host].append(entry.Drive);
    }
}

// ---- operations

std::unique_ptr<TDriveRecord> MakeDummyDrive(THostData &host)
{
    auto drive = std::make_unique<TDriveRecord>();
    InitDriveRecord(drive.get());
    drive->Host = &host;
    const QFileInfo report(host.ReportFile);
    if (!host.ReportFile.isEmpty() && report.isFile()) {
        const QDateTime modified = report.lastModified();
        // Without a report file, LastUpdate keeps the value InitDriveRecord gave it; an unreadable
        // time gives -1.
        drive->LastUpdate = modified.isValid() ? DateTimeToSerial(modified) : -1.0;
    }
    return drive;
}

PDriveRecord AddDummyDrive(TDataModel &model, THostData &host)
{
    std::unique_ptr<TDriveRecord> drive = MakeDummyDrive(host);
    PDriveRecord record = drive.get();
    // Filed under the host's key before the host joins HostList.
    model.DriveList.Append(host.HostKey, std::move(drive));
    return record;
}

Result<PHostData> InitEmptyHostData(TDataModel &model, const QString &fileName)
{
    // Held for the whole build, including the event log and settings reads, and the two list
    // appends.
    QMutexLocker lock(&model.HostDataLock);
    QString folder = QFileInfo(fileName).path();
    // Trailing slashes are dropped so fileName() gives the folder's own name; a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString folderName = QFileInfo(folder).fileName().trimmed();
    if (fileName.isEmpty() || folderName.isEmpty() || folderName == QLatin1String("."))
        return Result<PHostData>::Fail(QStringLiteral("no host folder in \"%1\"").arg(fileName));

    auto host = std::make_unique<THostData>();
    InitializeHostData(*host);
    LoadHostEventLog(*host, folder);
    host->DiskCount = 1;
    // The folder name, upper-cased, is the host key; the proper-cased name is split into host name
    // and port.
    host->HostKey = folderName.toUpper();
    const TNameNumber nameNumber = SplitNameNumber(ProperCase(folderName, false));
    host->HostName = nameNumber.Name;
    host->Port = nameNumber.Number;
    const THostIni ini = ReadHostIniInFolder(folder);
    host->Archived = ini.Archived;
    host->Description = ini.Description;
    host->AgentEventStamp = ini.AgentEventStamp;
    host->DescriptionLoaded = true;

    if (!AddDummyDrive(model, *host))
        return Result<PHostData>::Fail(QStringLiteral("could not add a drive for %1").arg(host->HostKey));
    return Result<PHostData>::Ok(model.HostList.Append(std::move(host)));
}

void LoadHostEventLog(THostData &host, const QString &folder)
{
    host.EventLogFile = ResolveFileNoCase(folder, HostEventLogFileName);
    host.EventLog.clear();
    if (QFileInfo(host.EventLogFile).isFile())
        host.EventLog.Load(host.EventLogFile);
}

int RemoveHostRecords(TDataModel &model, const QString &hostName, const QString &portText, const QString &hostKey)
{
    const QList<PHostData> matches = !hostKey.isEmpty()
        ? model.HostList.AllWithKey(hostKey)
        : model.HostList.AllWithNameAndPort(hostName, ParsePortText(portText).value_or(DefaultAgentPort));
    QList<PDriveRecord> drives;
    for (PHostData host : matches)
        drives += model.DriveList.DrivesOfHost(host);
    // Drives go first, while their host records still exist, since removing a drive reads its
    // Host.
    model.DriveList.DeleteDrives(drives);
    for (PHostData host : matches)
        model.HostList.Take(host); // the record, with its lists, ends here
    return int(matches.size());
}

void RebuildDriveIndexList(TDataModel &model)
{
    // Records which generation of the drive list these positions belong to; any later append or
    // removal changes Generation().
    model.DriveIndexGeneration = model.DriveList.Generation();
    model.DriveIndexList.clear();
    for (int position = 0; position < model.DriveList.Count(); ++position)
        if (model.DriveList.At(position)->FilterMatch)
            model.DriveIndexList.append(position);
}

} // namespace kvl
