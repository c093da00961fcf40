#pragma once
// The containers of the data model and the operations that add and remove records.
// Records are created, changed and removed only in the main thread while holding
// HostDataLock; the pipe server thread reads them under the same lock. The lock is
// never re-entered, so the operations that take it must not be called while holding it.
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "foundation/result.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kvl {

// Identities of records as the service pipe names them: 32-bit, never 0, counted up and
// not given again during a run while any record could still hold the number (after the
// count wraps, numbers still in use are skipped).
class TRecordIdentities {
public:
    // The count goes on after `last`.
    explicit TRecordIdentities(quint32 last = 0) : m_last(last) {}
    quint32 Next(const std::function<bool(quint32)> &inUse);

private:
    quint32 m_last;
    bool m_wrapped = false;
};

// Every host record, in order of creation. Owns its records. Lookups by key and by name
// and port go through indexes, so their cost does not grow with the fleet.
class THostList {
public:
    THostList() = default;
    ~THostList();
    THostList(const THostList &) = delete;
    THostList &operator=(const THostList &) = delete;

    int Count() const { return int(m_items.size()); }
    PHostData At(int index) const { return index >= 0 && index < Count() ? m_items[index] : nullptr; }
    QList<PHostData>::const_iterator begin() const { return m_items.cbegin(); }
    QList<PHostData>::const_iterator end() const { return m_items.cend(); }
    bool Contains(const THostData *host) const { return m_indexed.contains(host); }

    // Room for `count` records in the list and its indexes, when the number to come is
    // known.
    void Reserve(qsizetype count);
    // Takes the record over and appends it.
    PHostData Append(std::unique_ptr<THostData> host);
    // Takes a record out of the list; the caller owns it then. Null when not listed.
    std::unique_ptr<THostData> Take(const THostData *host);
    // Call after HostKey, HostName or Port of a listed record changed.
    void Reindex(const THostData *host);

    // The first record whose HostKey equals the key upper-cased.
    PHostData FirstWithKey(const QString &key) const;
    // The identity of a listed record (0 when not listed), and the listed record of an
    // identity.
    quint32 IdentityOf(const THostData *host) const { return m_indexed.value(host).Identity; }
    PHostData FindByIdentity(quint32 identity) const { return m_byIdentity.value(identity, nullptr); }
    // Every record whose HostKey equals the key exactly, in list order.
    QList<PHostData> AllWithKey(const QString &key) const;
    // Every record whose HostName upper-cased equals the name trimmed and upper-cased
    // and whose Port equals the port, in list order.
    QList<PHostData> AllWithNameAndPort(const QString &hostName, int port) const;
    // For a ".GUID-" name the first record whose key (trimmed, upper-cased) is that name
    // upper-cased; else, or when no key matched, the first record with that name
    // (trimmed, case ignored) and port. Records are tried in list order.
    PHostData FindHost(const QString &host, int port) const;

private:
    struct TIndexed {
        quint64 Sequence = 0;
        QString Key;       // HostKey trimmed and upper-cased, when indexed
        QString Name;      // HostName trimmed and upper-cased, when indexed
        int Port = 0;
        quint32 Identity = 0;
    };
    using TNamePort = QPair<QString, int>;
    void AddToIndexes(PHostData host, const TIndexed &entry);
    void RemoveFromIndexes(const THostData *host, const TIndexed &entry);
    quint64 SequenceOf(const THostData *host) const { return m_indexed.constFind(host)->Sequence; }
    void InsertInOrder(QList<PHostData> &bucket, PHostData host, quint64 sequence) const;

    QList<PHostData> m_items;
    QHash<const THostData *, TIndexed> m_indexed;
    QHash<QString, QList<PHostData>> m_byKey;
    QHash<TNamePort, QList<PHostData>> m_byNamePort;
    QHash<quint32, PHostData> m_byIdentity;
    TRecordIdentities m_identities;
    quint64 m_nextSequence = 0;
};

// One entry of TDriveList: moved about as plain bytes when entries before it leave.
struct TDriveListEntry {
    QString Key;
    PDriveRecord Drive = nullptr;
    quint64 Sequence = 0; // counts up with every entry appended: the list is in its order
};

// Every drive record, each under the HostKey of its host, in order of creation. Owns its
// records. Positions are what DriveIndexList stores; deleting entries shifts them.
//
// Disks come and go on a fleet all the time, so a deletion must not cost what the fleet's
// size costs: the indexes hold records and sequence numbers, which no deletion changes,
// and a position is found by binary search over the entries' sequence numbers.
class TDriveList {
public:
    TDriveList() = default;
    ~TDriveList();
    TDriveList(const TDriveList &) = delete;
    TDriveList &operator=(const TDriveList &) = delete;

    int Count() const { return int(m_entries.size()); }
    // Null or empty beyond the list.
    PDriveRecord At(int position) const;
    QString KeyAt(int position) const;
    // The identity of the record at a position; 0 beyond the list.
    quint32 IdentityAt(int position) const { return position >= 0 && position < Count() ? m_identityAt[size_t(position)] : 0; }
    // The identities of every position, side by side.
    const std::vector<quint32> &Identities() const { return m_identityAt; }
    // Position of a listed record, -1 when it is not listed.
    int IndexOf(const TDriveRecord *drive) const;

    // Room for `count` records in the list and its indexes, for drives of `hosts` hosts.
    void Reserve(qsizetype count, qsizetype hosts);
    // Takes the record over and appends it under the key; its Host must be set already.
    // Returns its position.
    int Append(const QString &key, std::unique_ptr<TDriveRecord> drive);
    // The same for each record in turn, all under one key (those of one host).
    void Append(const QString &key, std::vector<std::unique_ptr<TDriveRecord>> drives);
    // Positions of the entries whose string equals the key exactly, in list order.
    QList<int> PositionsOfKey(const QString &key) const;
    // Drive records whose Host is the host, in list order.
    QList<PDriveRecord> DrivesOfHost(const THostData *host) const { return m_byHost.value(host); }
    // Every entry under the old key gets the new key.
    void RenameKey(const QString &oldKey, const QString &newKey);
    // Frees the record at the position and deletes its entry.
    void Delete(int position);
    // Frees and deletes every listed record in the list; returns how many.
    int DeleteDrives(const QList<PDriveRecord> &drives);
    // Changes whenever a drive is added or deleted, that is whenever positions change.
    quint64 Generation() const { return m_generation; }
    // Changes only when drives are deleted: while it stays, drives only joined at the end
    // and every earlier position still names the same drive.
    quint64 Removals() const { return m_removals; }

private:
    int PositionOfSequence(quint64 sequence) const;
    // Frees the records at these positions (ascending, each once) and deletes their entries.
    void RemovePositions(const std::vector<int> &positions);
    void RebuildIndexes();
    int AppendEntry(const QString &key, PDriveRecord record, QList<PDriveRecord> &byKey, QList<PDriveRecord> &byHost);

    QList<TDriveListEntry> m_entries;
    std::vector<quint32> m_identityAt; // the identity of each entry, by position
    QHash<const TDriveRecord *, quint64> m_sequence;
    QHash<QString, QList<PDriveRecord>> m_byKey;
    QHash<const THostData *, QList<PDriveRecord>> m_byHost;
    TRecordIdentities m_identities;
    quint64 m_nextSequence = 0;
    quint64 m_generation = 1;
    quint64 m_removals = 0;
};

// The data model of the server: one instance, owned by the monitoring core for the
// whole run and handed to whoever reads or changes records.
struct TDataModel {
    THostList HostList;
    TDriveList DriveList;
    // Positions in DriveList of the drives that pass the console's filters, in display
    // order.
    QList<int> DriveIndexList;
    // The DriveList generation that DriveIndexList was built for.
    quint64 DriveIndexGeneration = 0;
    // Lines of the global event log.
    TEventLogList GlobalLog;
    QMutex HostDataLock;
};

// A dummy drive of the host. Its LastUpdate is the modification time of the host's
// ReportFile when that file exists (-1.0 when the time cannot be read).
std::unique_ptr<TDriveRecord> MakeDummyDrive(THostData &host);
// Appends a dummy drive of the host to DriveList (under its HostKey). Null on failure.
PDriveRecord AddDummyDrive(TDataModel &model, THostData &host);

// Creates, under HostDataLock, the record of a host whose folder has no usable report:
// fileName is a path inside the host folder (a report that failed to load, or the folder
// joined with "*"). The record takes its key from the folder name, its name and port from
// that name in proper case, its description and archive flag from "host.ini", its event
// log from "log.txt", and gets one dummy drive.
Result<PHostData> InitEmptyHostData(TDataModel &model, const QString &fileName);

// EventLogFile := "log.txt" of the host folder; EventLog := its lines (empty when the
// file is missing or unreadable).
void LoadHostEventLog(THostData &host, const QString &folder);

// Frees every host record that matches, with its drive records: by key when hostKey is
// not empty, else by name (trimmed, case ignored) and port (DefaultAgentPort when the
// port text is not a number). DriveIndexList is left stale: callers rebuild it before
// the display is used. The caller holds HostDataLock. Returns the number of hosts freed.
int RemoveHostRecords(TDataModel &model, const QString &hostName, const QString &portText, const QString &hostKey);

// DriveIndexList := the positions of the drives whose FilterMatch is set, in DriveList
// order (not sorted).
void RebuildDriveIndexList(TDataModel &model);

} // namespace kvl

Q_DECLARE_TYPEINFO(kvl::TDriveListEntry, Q_RELOCATABLE_TYPE);
