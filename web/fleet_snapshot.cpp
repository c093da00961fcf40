#include "web/fleet_snapshot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <ctime>
#include <mutex>

namespace kvl {

QString DriveViewId(const TDriveRecord &drive)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QString host = drive.Host ? drive.Host->HostKey : QString();
    for (const QString *part : {&host, &drive.Model, &drive.Firmware, &drive.Serial}) {
        hash.addData(part->toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    hash.addData(QByteArray::number(drive.DiskNumber));
    return QString::fromLatin1(hash.result().left(8).toHex());
}

std::unique_ptr<THostData> CopyHostValues(const THostData &h)
{
    auto c = std::make_unique<THostData>();
    CopyHostValuesInto(h, c.get());
    return c;
}

void CopyHostValuesInto(const THostData &h, THostData *c)
{
    c->ReportFile = h.ReportFile;
    c->HostKey = h.HostKey;
    c->HostName = h.HostName;
    c->Port = h.Port;
    c->WindowsVersion = h.WindowsVersion;
    c->Description = h.Description;
    c->DescriptionLoaded = h.DescriptionLoaded;
    c->InstalledVersion = h.InstalledVersion;
    c->CPUTypeSpeed = h.CPUTypeSpeed;
    c->CPUUsage = h.CPUUsage;
    c->PhysicalMemorySize = h.PhysicalMemorySize;
    c->VirtualMemory = h.VirtualMemory;
    c->OpticalDrives = h.OpticalDrives;
    c->ComputerName = h.ComputerName;
    c->DiskCount = h.DiskCount;
    c->DiskNumbers = h.DiskNumbers;
    c->PartitionSummary = h.PartitionSummary;
    c->Projects = h.Projects;
    c->EventLog = h.EventLog;
    c->EventLogFile = h.EventLogFile;
    c->SystemUptime = h.SystemUptime;
    c->SystemUpSince = h.SystemUpSince;
    c->YellowTempC = h.YellowTempC;
    c->RedTempC = h.RedTempC;
    c->YellowHealth = h.YellowHealth;
    c->RedHealth = h.RedHealth;
    c->LastContact = h.LastContact;
    c->Online = h.Online;
    c->UpdateInterval = h.UpdateInterval;
    c->Archived = h.Archived;
    c->PartitionCount = h.PartitionCount;
    c->Partitions = h.Partitions;
}

namespace {

qint64 ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Drives copied between two looks at the clock.
constexpr int kDrivesPerClockLook = 8;
// A fleet whose drives keep leaving while it is copied is copied from the start again
// this often; then the copy takes what it has, rather than never finishing.
constexpr int kMaxRestarts = 4;
// Records made beyond the counts of the moment, for drives and hosts that join meanwhile.
constexpr int kSpareRecords = 16;

// A copy of a large fleet is tens of megabytes, made and dropped every few seconds. By
// default the allocator gives such memory back to the system when it is dropped and the
// next copy faults it in again page by page, which at 40,000 drives costs more than the
// copying; and it gives each block of a few megabytes mappings of its own, met fresh every
// time. The memory is kept for the next copy instead.
void KeepCopyMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
}

} // namespace

PFleetSnapshot TakeFleetSnapshot(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                                 const TFleetSnapshotOptions &options)
{
    KeepCopyMemory();
    auto snapshot = std::make_shared<TFleetSnapshot>();
    snapshot->Cells.SetSettings(settings);
    snapshot->PollListCount = pollListCount;
    snapshot->TakenAt = QDateTime::currentDateTime();
    QElapsedTimer monotonic;
    monotonic.start();
    snapshot->TakenAtMs = monotonic.msecsSinceReference();

    // The records the copy goes into are made before the lock is taken: making them
    // touches fresh memory, and on a busy machine a page met for the first time can cost
    // more than a turn. A fleet that grew meanwhile gets the rest made under the lock.
    int liveDrives = 0;
    int liveHosts = 0;
    {
        QMutexLocker lock(&live.HostDataLock);
        liveDrives = live.DriveList.Count();
        liveHosts = live.HostList.Count();
    }
    std::vector<std::unique_ptr<TDriveRecord>> drives;
    drives.reserve(size_t(liveDrives) + kSpareRecords);
    for (int i = 0; i < liveDrives + kSpareRecords; ++i)
        drives.push_back(std::make_unique<TDriveRecord>());
    std::vector<std::unique_ptr<THostData>> hostCopies;
    hostCopies.reserve(size_t(liveHosts) + kSpareRecords);
    for (int i = 0; i < liveHosts + kSpareRecords; ++i)
        hostCopies.push_back(std::make_unique<THostData>());
    // Made here rather than reserved: memory reserved is met for the first time under the
    // lock, and a page met for the first time can cost more than a turn.
    std::vector<QString> keys(size_t(liveDrives) + kSpareRecords);
    // Host copies by the live host's identity (never 0); each host is copied once, when
    // its first drive is met, and joins the copy's host list (whose indexes grow in steps
    // that cost milliseconds) only once the lock is given back. An open table made before
    // the lock, so that finding or adding a host allocates nothing under it.
    std::vector<std::pair<quint32, PHostData>> hosts(std::bit_ceil(size_t(liveHosts + kSpareRecords) * 2));
    const auto hostSlot = [&hosts](quint32 identity) -> std::pair<quint32, PHostData> & {
        const size_t mask = hosts.size() - 1;
        size_t slot = (size_t(identity) * 0x9E3779B97F4A7C15ull >> 17) & mask;
        while (hosts[slot].first != 0 && hosts[slot].first != identity)
            slot = (slot + 1) & mask;
        return hosts[slot];
    };
    size_t usedDrives = 0;
    size_t usedHosts = 0;
    int position = 0;
    int restarts = 0;
    quint64 removals = 0;
    bool first = true;
    for (;;) {
        QElapsedTimer hold;
        QMutexLocker lock(&live.HostDataLock);
        hold.start();
        const qint64 cpuStart = ThreadCpuNs();
        ++snapshot->Turns;
        const TDriveList &list = live.DriveList;
        if (first) {
            removals = list.Removals();
            snapshot->Model.GlobalLog = live.GlobalLog;
            first = false;
        } else if (list.Removals() != removals && restarts < kMaxRestarts) {
            // Positions moved: what was copied may name drives twice or miss some.
            ++restarts;
            removals = list.Removals();
            position = 0;
            usedDrives = 0;
            usedHosts = 0;
            std::fill(hosts.begin(), hosts.end(), std::pair<quint32, PHostData>());
        }
        const int count = list.Count();
        while (position < count) {
            const TDriveRecord *drive = list.At(position);
            if (drive) {
                if (usedDrives == drives.size()) {
                    drives.push_back(std::make_unique<TDriveRecord>());
                    keys.emplace_back();
                }
                keys[usedDrives] = list.KeyAt(position);
                TDriveRecord &copy = *drives[usedDrives++];
                copy = *drive;
                copy.Host = nullptr;
                if (drive->Host) {
                    if (usedHosts * 2 >= hosts.size()) {
                        // More hosts joined meanwhile than the table was made for.
                        std::vector<std::pair<quint32, PHostData>> old(hosts.size() * 2);
                        old.swap(hosts);
                        for (const auto &entry : old)
                            if (entry.first != 0)
                                hostSlot(entry.first) = entry;
                    }
                    const quint32 identity = live.HostList.IdentityOf(drive->Host);
                    std::pair<quint32, PHostData> &host = hostSlot(identity);
                    if (!host.second) {
                        if (usedHosts == hostCopies.size())
                            hostCopies.push_back(std::make_unique<THostData>());
                        host = {identity, hostCopies[usedHosts++].get()};
                        CopyHostValuesInto(*drive->Host, host.second);
                    }
                    copy.Host = host.second;
                }
                copy.FilterMatch = true;
            }
            ++position;
            if (position % kDrivesPerClockLook == 0 && hold.nsecsElapsed() >= options.TurnNs)
                break;
        }
        snapshot->LongestHoldNs = std::max(snapshot->LongestHoldNs, hold.nsecsElapsed());
        snapshot->LongestHoldCpuNs = std::max(snapshot->LongestHoldCpuNs, ThreadCpuNs() - cpuStart);
        if (position >= count)
            break;
    }
    drives.resize(usedDrives);
    hostCopies.resize(usedHosts);
    snapshot->Model.HostList.Reserve(qsizetype(hostCopies.size()));
    for (std::unique_ptr<THostData> &host : hostCopies)
        snapshot->Model.HostList.Append(std::move(host));
    // Drives without a host cannot be shown on any page.
    TDriveList &out = snapshot->Model.DriveList;
    out.Reserve(qsizetype(drives.size()), snapshot->Model.HostList.Count());
    for (size_t i = 0; i < drives.size(); ++i)
        if (drives[i]->Host)
            out.Append(keys[i], std::move(drives[i]));
    snapshot->Model.DriveIndexList.reserve(out.Count());
    for (int i = 0; i < out.Count(); ++i)
        snapshot->Model.DriveIndexList.append(i);
    snapshot->Model.DriveIndexGeneration = out.Generation();
    return snapshot;
}

const std::vector<TDriveSortKey> &TFleetSnapshot::Keys()
{
    if (m_keys.empty() && Model.DriveList.Count() > 0) {
        m_keys.reserve(size_t(Model.DriveList.Count()));
        for (int i = 0; i < Model.DriveList.Count(); ++i)
            m_keys.push_back(MakeDriveSortKey(*Model.DriveList.At(i)));
    }
    return m_keys;
}

int TFleetSnapshot::PositionOfId(const QString &id)
{
    if (m_ids.isEmpty())
        for (int i = 0; i < Model.DriveList.Count(); ++i)
            m_ids.insert(DriveViewId(*Model.DriveList.At(i)), i);
    return m_ids.value(id, -1);
}

const std::vector<int> &TFleetSnapshot::SortedPositions(int column, int order)
{
    column = std::clamp(column, 0, DriveListColumnCount - 1);
    order = order < 0 ? -1 : 1;
    const int cacheKey = column * 2 + (order < 0 ? 1 : 0);
    const auto found = m_sorted.constFind(cacheKey);
    if (found != m_sorted.cend())
        return *found;
    const std::vector<TDriveSortKey> &keys = Keys();
    // The console's rule: the column in the direction, then every other column from the
    // first in the same direction, then DriveList order.
    TNumericSortValue probe;
    const bool numeric = !keys.empty() && NumericSortValue(column, keys.front(), probe);
    std::vector<TSortEntry> entries;
    entries.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        entries.push_back(SortEntryOf(column, numeric, keys[i], int(i)));
    SortEntries(entries, column, order, numeric, [&](int a, int b) {
        int result = 0;
        for (int c = 1; result == 0 && c < DriveListColumnCount; ++c)
            if (c != column)
                result = CompareSortKeys(c, keys[size_t(a)], keys[size_t(b)]);
        result *= order;
        return result != 0 ? result : (a > b) - (a < b);
    });
    std::vector<int> positions;
    positions.reserve(entries.size());
    for (const TSortEntry &entry : entries)
        positions.push_back(entry.Position);
    return *m_sorted.insert(cacheKey, std::move(positions));
}

} // namespace kvl
