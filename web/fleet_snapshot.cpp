#include "web/fleet_snapshot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <bit>
#include <ctime>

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

namespace {

// A copy written over the last one mostly meets the texts it already shares with the live
// record. Assigning them anyway would write to each text's shared count, a cache line of
// its own for every text of the fleet, under the lock; comparing where they point reads
// only the two records.
void AssignText(QString &to, const QString &from)
{
    if (to.constData() != from.constData() || to.size() != from.size())
        to = from;
}

} // namespace

std::unique_ptr<THostData> CopyHostValues(const THostData &h)
{
    auto c = std::make_unique<THostData>();
    CopyHostValuesInto(h, c.get());
    return c;
}

void CopyHostValuesInto(const THostData &h, THostData *c)
{
    AssignText(c->ReportFile, h.ReportFile);
    AssignText(c->HostKey, h.HostKey);
    AssignText(c->HostName, h.HostName);
    c->Port = h.Port;
    AssignText(c->WindowsVersion, h.WindowsVersion);
    AssignText(c->Description, h.Description);
    c->DescriptionLoaded = h.DescriptionLoaded;
    AssignText(c->InstalledVersion, h.InstalledVersion);
    AssignText(c->CPUTypeSpeed, h.CPUTypeSpeed);
    AssignText(c->CPUUsage, h.CPUUsage);
    AssignText(c->PhysicalMemorySize, h.PhysicalMemorySize);
    AssignText(c->VirtualMemory, h.VirtualMemory);
    AssignText(c->OpticalDrives, h.OpticalDrives);
    AssignText(c->ComputerName, h.ComputerName);
    c->DiskCount = h.DiskCount;
    c->DiskNumbers = h.DiskNumbers;
    AssignText(c->PartitionSummary, h.PartitionSummary);
    if (!c->Projects.isSharedWith(h.Projects))
        c->Projects = h.Projects;
    c->EventLog = h.EventLog;
    AssignText(c->EventLogFile, h.EventLogFile);
    AssignText(c->SystemUptime, h.SystemUptime);
    AssignText(c->SystemUpSince, h.SystemUpSince);
    c->YellowTempC = h.YellowTempC;
    c->RedTempC = h.RedTempC;
    c->YellowHealth = h.YellowHealth;
    c->RedHealth = h.RedHealth;
    c->LastContact = h.LastContact;
    c->Online = h.Online;
    c->UpdateInterval = h.UpdateInterval;
    c->Archived = h.Archived;
    c->PartitionCount = h.PartitionCount;
    static_assert(sizeof(TPartitionInfo) == 72, "TPartitionInfo changed: copy its new fields below");
    for (int i = 0; i < MaxPartitions; ++i) {
        const TPartitionInfo &from = h.Partitions[size_t(i)];
        TPartitionInfo &to = c->Partitions[size_t(i)];
        AssignText(to.Drive, from.Drive);
        to.TotalSpace = from.TotalSpace;
        to.FreeSpace = from.FreeSpace;
        to.Disks = from.Disks;
        to.FreeSpaceLimit = from.FreeSpaceLimit;
        to.FreeSpaceLimitMB = from.FreeSpaceLimitMB;
    }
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

// Every value of the drive but Host, and FilterMatch set: the copy lists all of them.
void CopyDriveValues(const TDriveRecord &d, TDriveRecord &c)
{
    // A field added to the record must be copied here too.
    static_assert(sizeof(TDriveRecord) == 608, "TDriveRecord changed: copy its new fields below");
    c.Reserved = d.Reserved;
    c.DiskNumber = d.DiskNumber;
    for (QString TDriveRecord::*text :
         {&TDriveRecord::Interface, &TDriveRecord::Model, &TDriveRecord::Firmware, &TDriveRecord::Serial,
          &TDriveRecord::DescriptionText, &TDriveRecord::Tip, &TDriveRecord::ActiveUDMAMode,
          &TDriveRecord::MaximumUDMAMode, &TDriveRecord::Spare1, &TDriveRecord::PowerOnTime,
          &TDriveRecord::RemainingLifetime, &TDriveRecord::SelfTestStatus, &TDriveRecord::LastShortSelfTestResult,
          &TDriveRecord::LastShortSelfTestDuration, &TDriveRecord::LastShortSelfTestDate,
          &TDriveRecord::LastExtendedSelfTestResult, &TDriveRecord::LastExtendedSelfTestDuration,
          &TDriveRecord::LastExtendedSelfTestDate, &TDriveRecord::DiskFamily, &TDriveRecord::FormFactor})
        AssignText(c.*text, d.*text);
    c.Health = d.Health;
    c.Performance = d.Performance;
    c.Temperature = d.Temperature;
    c.DailyAverageTemp = d.DailyAverageTemp;
    c.DailyMaximumTemp = d.DailyMaximumTemp;
    c.PrevHealth = d.PrevHealth;
    c.PrevPerformance = d.PrevPerformance;
    c.PrevTemperature = d.PrevTemperature;
    c.CRCErrorCount = d.CRCErrorCount;
    c.TotalSize = d.TotalSize;
    c.FilterMatch = true;
    c.Online = d.Online;
    c.OnlineSince = d.OnlineSince;
    c.LastUpdate = d.LastUpdate;
    c.AcousticLevel = d.AcousticLevel;
    c.RecommendedAcousticLevel = d.RecommendedAcousticLevel;
    c.StartStopCount = d.StartStopCount;
    c.LifetimeWrites = d.LifetimeWrites;
    c.BadSectorCount = d.BadSectorCount;
    c.PendingSectorCount = d.PendingSectorCount;
}

// Records a turn's hold in the copy's figures.
void EndTurn(TFleetSnapshot &snapshot, const QElapsedTimer &hold, qint64 cpuStart, int drives)
{
    snapshot.LongestHoldNs = std::max(snapshot.LongestHoldNs, hold.nsecsElapsed());
    const qint64 cpu = ThreadCpuNs() - cpuStart;
    if (cpu > snapshot.LongestHoldCpuNs) {
        snapshot.LongestHoldCpuNs = cpu;
        snapshot.LongestHoldDrives = drives;
    }
}

// Whether a turn that copied `inTurn` drives so far gives the lock back.
bool TurnIsOver(int inTurn, const QElapsedTimer &hold, const TFleetSnapshotOptions &options)
{
    return inTurn >= options.DrivesPerTurn || (inTurn % kDrivesPerClockLook == 0 && hold.nsecsElapsed() >= options.TurnNs);
}

} // namespace

PFleetSnapshot TakeFleetSnapshot(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                                 const TFleetSnapshotOptions &options)
{
    auto snapshot = std::make_shared<TFleetSnapshot>();
    snapshot->Begin(settings, pollListCount);
    snapshot->m_live = &live;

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
    std::vector<int> livePositions(size_t(liveDrives) + kSpareRecords);
    std::vector<bool> firstOfHost(size_t(liveDrives) + kSpareRecords);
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
        snapshot->m_liveGeneration = list.Generation();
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
        int inTurn = 0;
        while (position < count) {
            const TDriveRecord *drive = list.At(position);
            if (drive) {
                if (usedDrives == drives.size()) {
                    drives.push_back(std::make_unique<TDriveRecord>());
                    keys.emplace_back();
                    livePositions.emplace_back();
                    firstOfHost.emplace_back();
                }
                keys[usedDrives] = list.KeyAt(position);
                livePositions[usedDrives] = position;
                firstOfHost[usedDrives] = false;
                TDriveRecord &copy = *drives[usedDrives++];
                CopyDriveValues(*drive, copy);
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
                        firstOfHost[usedDrives - 1] = true;
                    }
                    copy.Host = host.second;
                }
            }
            ++position;
            if (TurnIsOver(++inTurn, hold, options))
                break;
        }
        EndTurn(*snapshot, hold, cpuStart, inTurn);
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
    snapshot->m_livePositions.reserve(drives.size());
    snapshot->m_firstOfHost.reserve(drives.size());
    for (size_t i = 0; i < drives.size(); ++i) {
        if (drives[i]->Host) {
            out.Append(keys[i], std::move(drives[i]));
            snapshot->m_livePositions.push_back(livePositions[i]);
            snapshot->m_firstOfHost.push_back(firstOfHost[i]);
        }
    }
    snapshot->Model.DriveIndexList.reserve(out.Count());
    for (int i = 0; i < out.Count(); ++i)
        snapshot->Model.DriveIndexList.append(i);
    snapshot->Model.DriveIndexGeneration = out.Generation();
    return snapshot;
}

bool TFleetSnapshotTaker::Refresh(TFleetSnapshot &snapshot, TDataModel &live, const TFleetSnapshotOptions &options)
{
    if (snapshot.m_live != &live)
        return false;
    TDriveList &copies = snapshot.Model.DriveList;
    const int count = copies.Count();
    int i = 0;
    bool first = true;
    while (first || i < count) {
        QElapsedTimer hold;
        QMutexLocker lock(&live.HostDataLock);
        hold.start();
        const qint64 cpuStart = ThreadCpuNs();
        ++snapshot.Turns;
        const TDriveList &list = live.DriveList;
        // Same generation, same drives at the same positions, each with the host it had.
        bool same = list.Generation() == snapshot.m_liveGeneration;
        if (same && first) {
            snapshot.Model.GlobalLog = live.GlobalLog;
            first = false;
        }
        int inTurn = 0;
        while (same && i < count) {
            const TDriveRecord &drive = *list.At(snapshot.m_livePositions[size_t(i)]);
            TDriveRecord &copy = *copies.At(i);
            THostData *host = copy.Host;
            if (snapshot.m_firstOfHost[size_t(i)]) {
                // The copy's indexes and drive keys hold these; a change is met anew.
                const THostData &from = *drive.Host;
                if (host->HostKey != from.HostKey || host->HostName != from.HostName || host->Port != from.Port) {
                    same = false;
                    break;
                }
                CopyHostValuesInto(from, host);
            }
            CopyDriveValues(drive, copy);
            ++i;
            if (TurnIsOver(++inTurn, hold, options))
                break;
        }
        EndTurn(snapshot, hold, cpuStart, inTurn);
        if (!same)
            return false;
    }
    return true;
}

PFleetSnapshot TFleetSnapshotTaker::Take(TDataModel &live, const TDriveListSettings &settings, int pollListCount,
                                         const TFleetSnapshotOptions &options)
{
    qint64 abandonedHoldNs = 0;
    qint64 abandonedHoldCpuNs = 0;
    int abandonedHoldDrives = 0;
    if (m_last && m_last.use_count() == 1) {
        m_last->Begin(settings, pollListCount);
        if (Refresh(*m_last, live, options)) {
            ++m_refreshes;
            return m_last;
        }
        // The turns already taken held the lock all the same.
        abandonedHoldNs = m_last->LongestHoldNs;
        abandonedHoldCpuNs = m_last->LongestHoldCpuNs;
        abandonedHoldDrives = m_last->LongestHoldDrives;
    }
    // Freed first, so that the new copy can reuse its memory.
    m_last.reset();
    m_last = TakeFleetSnapshot(live, settings, pollListCount, options);
    m_last->LongestHoldNs = std::max(m_last->LongestHoldNs, abandonedHoldNs);
    if (abandonedHoldCpuNs > m_last->LongestHoldCpuNs) {
        m_last->LongestHoldCpuNs = abandonedHoldCpuNs;
        m_last->LongestHoldDrives = abandonedHoldDrives;
    }
    return m_last;
}

void TFleetSnapshot::Begin(const TDriveListSettings &settings, int pollListCount)
{
    Cells.SetSettings(settings);
    PollListCount = pollListCount;
    TakenAt = QDateTime::currentDateTime();
    QElapsedTimer monotonic;
    monotonic.start();
    TakenAtMs = monotonic.msecsSinceReference();
    static std::atomic<quint64> generations{0};
    Generation = ++generations;
    Turns = 0;
    LongestHoldNs = 0;
    LongestHoldCpuNs = 0;
    LongestHoldDrives = 0;
    m_keys.clear();
    m_ids.clear();
    m_sorted.clear();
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
