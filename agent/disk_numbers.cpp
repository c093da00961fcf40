/*
 * Keeps and persists the agent's memory of disks, drive events, report recipients and CPU tick
 * pairs as one compact JSON object. Load resets the state and then reads each section, dropping
 * entries that are malformed; Save writes the same keys back through QSaveFile. NumberFor gives
 * each disk key the lowest free number up to MaxDiskNumber, and takes the number of the disk
 * absent longest when every number is held. MarkDelivered records which recipient has taken which
 * events. Prune drops stale recipients first and then each event that every remaining recipient
 * has, so an event waits only for servers that still take reports.
 */
#include "agent/report_input.h"

#include "agent/json_view.h"

#include <QFile>
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

namespace kvl::agent {
namespace {

// The state file is the agent's own; a bigger one is not ours (or is damaged).
constexpr qint64 MaxStateBytes = 32 * 1024 * 1024;

// An invalid time is written as an empty string, which FromIsoUtc reads back as an invalid time.
QString IsoUtc(const QDateTime &t) { return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString(); }
// Text that does not parse gives an invalid time, and callers skip any event or recipient that has
// one.
QDateTime FromIsoUtc(const QJsonValue &v)
{
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : t;
}

} // namespace

bool TAgentState::Load(const QString &path, QString *error)
{
    *this = TAgentState();
    QFile file(path);
    // A missing file is no error: the state simply starts empty.
    if (!file.exists())
        return true;
    // The size is checked after the open, so "too large" is reported only for a file that did
    // open.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxStateBytes) {
        if (error)
            *error = QStringLiteral("cannot read the state file %1: %2")
                         .arg(path, file.isOpen() ? QStringLiteral("too large") : file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Both a parse error and a top-level value that is not an object reject the whole file.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the state file %1 is damaged (%2); disk numbers start afresh")
                         .arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    // When the key is missing, the state reads as not initialised.
    Initialised = root.value(QLatin1String("initialised")).toBool();
    for (const QJsonValue &v : root.value(QLatin1String("disks")).toArray()) {
        const QJsonObject o = v.toObject();
        TDiskMemory m;
        m.Key = o.value(QLatin1String("key")).toString();
        // A missing number reads as -1 and is rejected below. Of two entries sharing a number or a
        // key, the first one read is kept.
        m.Number = o.value(QLatin1String("number")).toInt(-1);
        // A number out of range, or taken twice, would put two disks on one history.
        if (m.Key.isEmpty() || m.Number < 0 || m.Number > MaxDiskNumber
            || std::any_of(DiskList.begin(), DiskList.end(),
                           [&m](const TDiskMemory &d) { return d.Number == m.Number || d.Key == m.Key; }))
            continue;
        m.Model = o.value(QLatin1String("model")).toString();
        m.Serial = o.value(QLatin1String("serial")).toString();
        // An older entry without a serial takes it from its key. Example: "ZFN0AB12|/dev/sdb"
        // gives the serial "ZFN0AB12", while keys starting "device:" keep the serial empty.
        if (m.Serial.isEmpty() && !m.Key.startsWith(QLatin1String("device:")))
            m.Serial = m.Key.section(QLatin1Char('|'), 0, 0);
        // Size is decimal text and the WWN is hex text, for example "5000c500a1b2c3d4"; text that
        // does not parse gives 0, which means unknown.
        m.CapacityBytes = o.value(QLatin1String("size")).toString().toULongLong();
        m.Wwn = o.value(QLatin1String("wwn")).toString().toULongLong(nullptr, 16);
        m.KernelNamed = o.value(QLatin1String("kernel")).toBool();
        m.LastDevice = o.value(QLatin1String("device")).toString();
        m.LastJson = o.value(QLatin1String("json")).toString().toUtf8();
        m.LastReadUtc = FromIsoUtc(o.value(QLatin1String("read")));
        m.LastSeenUtc = FromIsoUtc(o.value(QLatin1String("seen")));
        m.Present = o.value(QLatin1String("present")).toBool();
        m.TemperatureDay = QDate::fromString(o.value(QLatin1String("day")).toString(), Qt::ISODate);
        // A negative count is clamped to 0.
        m.TemperatureCount = std::max(0, o.value(QLatin1String("count")).toInt());
        m.TemperatureSum = qint64(o.value(QLatin1String("sum")).toDouble());
        // A missing maximum reads as -1, the value AddTemperature sets when a day is reset.
        m.TemperatureMax = o.value(QLatin1String("max")).toInt(-1);
        DiskList.push_back(std::move(m));
    }
    for (const QJsonValue &v : root.value(QLatin1String("events")).toArray()) {
        const QJsonObject o = v.toObject();
        const QDateTime when = FromIsoUtc(o.value(QLatin1String("when")));
        if (!when.isValid())
            continue;
        // Each delivered-to list starts empty and is then filled from the file.
        TDriveEventRecord e{when, o.value(QLatin1String("added")).toBool(), o.value(QLatin1String("text")).toString(), {}};
        for (const QJsonValue &to : o.value(QLatin1String("delivered")).toArray())
            e.DeliveredTo << to.toString();
        EventList.append(std::move(e));
    }
    const QJsonObject recipients = root.value(QLatin1String("recipients")).toObject();
    for (auto it = recipients.begin(); it != recipients.end(); ++it) {
        const QDateTime when = FromIsoUtc(it.value());
        // A recipient without a valid time is dropped.
        if (when.isValid())
            RecipientList.insert(it.key(), when);
    }
    const QJsonObject cpu = root.value(QLatin1String("cpu")).toObject();
    for (auto it = cpu.begin(); it != cpu.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        // A CPU entry is taken only as a pair of two numbers.
        if (pair.size() == 2)
            CpuTicks.insert(it.key(), {quint64(pair[0].toDouble()), quint64(pair[1].toDouble())});
    }
    return true;
}

bool TAgentState::Save(const QString &path, QString *error) const
{
    QJsonArray disks;
    for (const TDiskMemory &m : DiskList) {
        disks.append(QJsonObject{
            {QStringLiteral("key"), m.Key},
            {QStringLiteral("model"), m.Model},
            {QStringLiteral("serial"), m.Serial},
            // As text: a double holds no 64-bit number exactly.
            {QStringLiteral("size"), QString::number(m.CapacityBytes)},
            {QStringLiteral("wwn"), QString::number(m.Wwn, 16)},
            {QStringLiteral("kernel"), m.KernelNamed},
            {QStringLiteral("number"), m.Number},
            {QStringLiteral("device"), m.LastDevice},
            {QStringLiteral("json"), QString::fromUtf8(m.LastJson)},
            {QStringLiteral("read"), IsoUtc(m.LastReadUtc)},
            {QStringLiteral("seen"), IsoUtc(m.LastSeenUtc)},
            {QStringLiteral("present"), m.Present},
            {QStringLiteral("day"), m.TemperatureDay.toString(Qt::ISODate)},
            {QStringLiteral("count"), m.TemperatureCount},
            {QStringLiteral("sum"), double(m.TemperatureSum)},
            {QStringLiteral("max"), m.TemperatureMax},
        });
    }
    QJsonArray events;
    // Each event keeps the list of recipients that already have it, so delivery survives a
    // restart.
    for (const TDriveEventRecord &e : EventList)
        events.append(QJsonObject{{QStringLiteral("when"), IsoUtc(e.WhenUtc)},
                                  {QStringLiteral("added"), e.Added},
                                  {QStringLiteral("text"), e.Text},
                                  {QStringLiteral("delivered"), QJsonArray::fromStringList(e.DeliveredTo)}});
    QJsonObject recipients;
    for (auto it = RecipientList.begin(); it != RecipientList.end(); ++it)
        recipients.insert(it.key(), IsoUtc(it.value()));
    QJsonObject cpu;
    for (auto it = CpuTicks.begin(); it != CpuTicks.end(); ++it)
        cpu.insert(it.key(), QJsonArray{double(it.value().first), double(it.value().second)});
    const QJsonObject root{{QStringLiteral("initialised"), Initialised},
                           {QStringLiteral("disks"), disks},
                           {QStringLiteral("events"), events},
                           {QStringLiteral("recipients"), recipients},
                           {QStringLiteral("cpu"), cpu}};

    // QSaveFile replaces the target only on commit, so a failed write leaves the previous file in
    // place.
    QSaveFile file(path);
    // Owner-only before a byte is written: serials and device paths are nobody else's.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write the state file %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A known key returns its number and updates the model only when one is given. Example: when
// numbers 0, 1 and 3 are held, a new key gets 2.
int TAgentState::NumberFor(const QString &key, const QString &model, const QDateTime &nowUtc)
{
    if (TDiskMemory *known = Memory(key)) {
        if (!model.isEmpty())
            known->Model = model;
        return known->Number;
    }
    // Every stored number lies in 0..MaxDiskNumber, which Load enforces, so indexing this table is
    // in range.
    std::vector<bool> taken(MaxDiskNumber + 1, false);
    for (const TDiskMemory &m : DiskList)
        taken[size_t(m.Number)] = true;
    auto free = std::find(taken.begin(), taken.end(), false);
    if (free == taken.end()) {
        // Every number is held: the disk absent longest gives its number up.
        auto oldest = std::min_element(DiskList.begin(), DiskList.end(), [](const TDiskMemory &a, const TDiskMemory &b) {
            return !a.Present && (b.Present || a.LastSeenUtc < b.LastSeenUtc);
        });
        // -1 when every holder of a number is still present.
        if (oldest == DiskList.end() || oldest->Present)
            return -1;
        const int number = oldest->Number;
        DiskList.erase(oldest);
        taken[size_t(number)] = false;
        // The number given up is the one the new disk receives.
        free = taken.begin() + number;
    }
    TDiskMemory m;
    m.Key = key;
    m.Model = model;
    m.Number = int(free - taken.begin());
    m.LastSeenUtc = nowUtc;
    DiskList.push_back(std::move(m));
    return DiskList.back().Number;
}

TDiskMemory *TAgentState::Memory(const QString &key)
{
    auto it = std::find_if(DiskList.begin(), DiskList.end(), [&key](const TDiskMemory &m) { return m.Key == key; });
    return it == DiskList.end() ? nullptr : &*it;
}

TDiskMemory *TAgentState::MemoryByDevice(const QString &deviceKey)
{
    // The most recently seen disk of that device: a disk swapped in its place is newer.
    TDiskMemory *best = nullptr;
    for (TDiskMemory &m : DiskList)
        if (m.LastDevice == deviceKey && (!best || best->LastSeenUtc < m.LastSeenUtc))
            best = &m;
    return best;
}

// A new event has been delivered to no one yet.
void TAgentState::AddEvent(const QDateTime &whenUtc, bool added, const QString &text)
{
    EventList.append({whenUtc, added, text});
}

void TAgentState::MarkDelivered(const QString &recipient, const QList<TDriveEventRecord> &events, const QDateTime &nowUtc)
{
    // A poll from an address never seen before must not grow the state without end.
    if (!RecipientList.contains(recipient) && RecipientList.size() >= MaxRecipients)
        return;
    // Inserting again refreshes the recipient's time, which Prune compares against EventHours.
    RecipientList.insert(recipient, nowUtc);
    // Only stored events that appear in the given list are marked, and each recipient is added to
    // an event at most once.
    for (TDriveEventRecord &e : EventList)
        if (!e.DeliveredTo.contains(recipient) && events.contains(e))
            e.DeliveredTo << recipient;
}

void TAgentState::CompactReadings()
{
    for (TDiskMemory &disk : DiskList)
        disk.LastJson = CompactJson(disk.LastJson);
}

void TAgentState::Prune(const QDateTime &nowUtc)
{
    // Recipients are dropped first, so events no longer wait for a server that stopped taking
    // reports.
    RecipientList.removeIf([&](QHash<QString, QDateTime>::iterator r) { return r.value().secsTo(nowUtc) > EventHours * 3600; });
    EventList.removeIf([&](const TDriveEventRecord &e) {
        if (e.WhenUtc.secsTo(nowUtc) > EventHours * 3600)
            return true;
        // An event no one has taken stays until it reaches the age limit.
        if (e.DeliveredTo.isEmpty())
            return false;
        // Each server that takes reports gets it once; one that took none for a day is
        // no longer waited for.
        for (auto r = RecipientList.cbegin(); r != RecipientList.cend(); ++r)
            if (!e.DeliveredTo.contains(r.key()))
                return false;
        return true;
    });
    // The report lists at most 501 events; a flapping cable must not grow the state.
    while (EventList.size() > 500)
        EventList.removeFirst();
    // An absent disk without a valid last-seen time is never forgotten.
    std::erase_if(DiskList, [&](const TDiskMemory &m) {
        return !m.Present && m.LastSeenUtc.isValid() && m.LastSeenUtc.daysTo(nowUtc) > ForgetAfterDays;
    });
}

// Temperatures add up per local day, and a new day starts the sums again. Example: count 3, sum
// 120 and max 42, plus a reading of 45, gives count 4, sum 165 and max 45.
void TAgentState::AddTemperature(TDiskMemory &disk, int celsius, const QDate &localDay)
{
    if (disk.TemperatureDay != localDay) {
        disk.TemperatureDay = localDay;
        disk.TemperatureCount = 0;
        disk.TemperatureSum = 0;
        disk.TemperatureMax = -1;
    }
    ++disk.TemperatureCount;
    disk.TemperatureSum += celsius;
    disk.TemperatureMax = std::max(disk.TemperatureMax, celsius);
}

} // namespace kvl::agent
