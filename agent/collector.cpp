/*
 * Collects disk readings on a timer and keeps the last report for requests to read. CollectNow
 * either queues the configured devices or runs a smartctl scan and adds the block devices the scan
 * missed. ReadNext then keeps up to kParallelDiskReads reads running, and each callback pulls the
 * next device. Finish builds the US-ASCII report, keeps it with its drive events, saves the state,
 * maps disk numbers to devices and emits Collected. While m_collecting is set, m_input, m_pending
 * and m_running are shared by every callback of that one collection. Until a collection ends,
 * AnswerFromKeptReadings can serve a report built from the saved state.
 */
#include "agent/collector.h"

#include "agent/name_forms.h"

#include "agent/agent_log.h"
#include "agent/smart_json.h"
#include "agent/smartctl_runner.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <malloc.h>

namespace kvl::agent {

namespace {

// The scan is asked for JSON output, which ParseScanOutput reads.
const QStringList kScanArgs{QStringLiteral("--scan-open"), QStringLiteral("--json")};

} // namespace

// Devices the scan found are skipped by exact path, and an NVMe namespace is also skipped when the
// path of its controller was found.
QList<TScannedDevice> UnscannedBlockDevices(const QList<TScannedDevice> &scanned, const QString &sysBlock)
{
    QStringList known;
    for (const TScannedDevice &device : scanned)
        known << device.Name;
    QList<TScannedDevice> found;
    // Entries are sorted by name, so the devices found come in a stable order from one collection
    // to the next.
    for (const QString &name : QDir(sysBlock).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (HasAnyForm(name, {"loop", "zram", "ram", "dm-", "md", "nbd", "sr", "fd", "zd", "rbd"}, true))
            continue;
        const QString device = QStringLiteral("/dev/") + name;
        const std::optional<QStringView> controller = NvmeControllerOf(name);
        if (known.contains(device) || (controller && known.contains(QStringLiteral("/dev/") + controller->toString())))
            continue;
        // Only the path is set; the other two fields stay empty.
        found.append(TScannedDevice{device, QString(), QString()});
    }
    return found;
}

QByteArray AsciiXml(const QByteArray &utf8)
{
    // When no byte is 0x80 or above, the input is returned as it is.
    const auto high = std::find_if(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) >= 0x80; });
    if (high == utf8.cend())
        return utf8;
    // The ASCII prefix is copied byte for byte, and only the rest is decoded. Example: "café"
    // keeps "caf", and U+00E9 becomes "&#xE9;".
    QByteArray out = utf8.left(high - utf8.cbegin());
    out.reserve(utf8.size() + 64);
    const QString rest = QString::fromUtf8(utf8.mid(high - utf8.cbegin()));
    // Decoding to UCS-4 gives a character outside the BMP as one code point and one reference, for
    // example U+1F600 as "&#x1F600;".
    for (const char32_t c : rest.toUcs4()) {
        if (c < 0x80)
            out += char(c);
        else
            out += "&#x" + QByteArray::number(uint(c), 16).toUpper() + ';';
    }
    return out;
}

TCollector::TCollector(const TAgentConfig &config, TSmartctlRunner *runner, QString stateFile, bool saveState,
                       QObject *parent)
    : QObject(parent), m_config(config), m_runner(runner), m_stateFile(std::move(stateFile)), m_saveState(saveState)
{
    // Load resets the state before it reads, so after a failed load the disks are numbered from an
    // empty state.
    if (!m_stateFile.isEmpty() && QFile::exists(m_stateFile)) {
        QString error;
        if (!m_state.Load(m_stateFile, &error))
            AgentLog(QStringLiteral("state file %1 could not be read (%2); disks are numbered afresh")
                         .arg(m_stateFile, error));
    }
    // The interval is in milliseconds. Each tick calls CollectNow, which refuses while a
    // collection is still running.
    m_timer.setInterval(m_config.IntervalSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!CollectNow())
            AgentLog(QStringLiteral("the previous collection is still running; this interval is skipped"));
    });
}

void TCollector::Start()
{
    // The timer starts here, so the intervals count from the start and not from the end of the
    // first collection.
    m_timer.start();
    // This runs while m_report is still empty, which is the condition it checks. The first real
    // report later replaces it through Keep.
    AnswerFromKeptReadings();
    CollectNow();
}

void TCollector::SetConfig(const TAgentConfig &config)
{
    m_config = config;
    if (m_timer.interval() != m_config.IntervalSeconds * 1000) {
        m_timer.setInterval(m_config.IntervalSeconds * 1000);
        // Restarting an active timer also begins its countdown again at the new interval.
        if (m_timer.isActive())
            m_timer.start();
    }
}

void TCollector::AnswerFromKeptReadings()
{
    // The kept readings are used only when no report exists yet, the state file is written by this
    // process, and the state is marked initialised.
    if (!m_report.isEmpty() || !m_saveState || !m_state.Initialised)
        return;
    TReportInput kept;
    kept.KeptReadings = true;
    kept.UpdateIntervalSeconds = m_config.IntervalSeconds;
    kept.AgentVersion = QStringLiteral(KVL_VERSION);
    kept.HealthWarning = m_config.HealthWarning;
    kept.HealthCritical = m_config.HealthCritical;
    kept.TempWarning = m_config.TempWarning;
    kept.TempCritical = m_config.TempCritical;
    std::vector<const TDiskMemory *> present;
    for (const TDiskMemory &disk : m_state.Disks())
        if (disk.Present && disk.Number >= 0)
            present.push_back(&disk);
    // Disks are listed in the order of their numbers.
    std::sort(present.begin(), present.end(), [](const TDiskMemory *a, const TDiskMemory *b) { return a->Number < b->Number; });
    for (const TDiskMemory *disk : present) {
        // The saved device key is split at '|'. Example: "/dev/sda|sat" gives the name "/dev/sda"
        // and the type "sat".
        TScannedDevice device{disk->LastDevice.section(QLatin1Char('|'), 0, 0), disk->LastDevice.section(QLatin1Char('|'), 1),
                              QString()};
        TSmartctlRun run;
        // The run carries only the kept JSON as its output; every other field keeps its default.
        run.StdOut = disk->LastJson;
        kept.Disks.push_back({device, run});
    }
    // When no disk is kept, no report is made, and requests wait for the first collection.
    if (kept.Disks.empty())
        return;
    kept.System = ReadSystemFacts(SystemRoot);
    // Built on a copy: the kept report changes nothing the first collection goes on from.
    TAgentState copy = m_state;
    QByteArray report = AsciiXml(BuildReport(kept, copy, QDateTime::currentDateTimeUtc()));
    Keep(std::move(report), copy.Events());
    AgentLog(QStringLiteral("answering with the readings kept from before the start until the first collection ends"));
}

void TCollector::Keep(QByteArray report, QList<TDriveEventRecord> events)
{
    m_report = std::move(report);
    m_reportEvents.append({m_report, std::move(events)});
    // Only the last two reports and their events are kept.
    while (m_reportEvents.size() > 2)
        m_reportEvents.removeFirst();
}

void TCollector::Delivered(const QString &recipient, const QByteArray &report)
{
    for (const auto &[sent, events] : std::as_const(m_reportEvents)) {
        // A report is matched by shared data first, which is cheap for the same copy, and then by
        // content.
        if (!sent.isSharedWith(report) && sent != report)
            continue;
        // Every server that takes reports is recorded, with events or not: an event then
        // waits for each of them.
        m_state.MarkDelivered(recipient, events, QDateTime::currentDateTimeUtc());
        return;
    }
}

QStringList TCollector::ReadArguments(const TScannedDevice &device) const
{
    QStringList args = device.SmartctlArgs();
    // Only the word after "-n" is replaced. When there is no "-n", or it is the last argument, the
    // arguments stay as they are.
    const qsizetype at = args.indexOf(QStringLiteral("-n"));
    if (at >= 0 && at + 1 < args.size())
        args[at + 1] = m_config.Standby;
    return args;
}

bool TCollector::CollectNow()
{
    // m_collecting is set here and cleared only at the end of Finish.
    if (m_collecting)
        return false;
    m_collecting = true;
    m_input = TReportInput();
    m_input.UpdateIntervalSeconds = m_config.IntervalSeconds;
    m_input.AgentVersion = QStringLiteral(KVL_VERSION);
    m_input.HealthWarning = m_config.HealthWarning;
    m_input.HealthCritical = m_config.HealthCritical;
    m_input.TempWarning = m_config.TempWarning;
    m_input.TempCritical = m_config.TempCritical;
    m_pending.clear();
    // A configured device list skips the scan entirely.
    if (!m_config.Devices.isEmpty()) {
        for (const TConfiguredDevice &device : m_config.Devices)
            m_pending.append(TScannedDevice{device.Name, device.Type, QString()});
        ReadNext();
        return true;
    }
    m_runner->Run(kScanArgs, [this](const TSmartctlRun &run) {
        QStringList errors;
        m_pending = ParseScanOutput(run, &errors);
        // The scanned list is passed in, so a block device is not added twice.
        m_pending += UnscannedBlockDevices(m_pending, SysBlock);
        // The scan said none, yet there are disks: that is no error worth a line.
        if (!m_pending.isEmpty())
            errors.removeIf([](const QString &e) { return e.contains(QLatin1String("found no device")); });
        // Scan errors go into the report input and are logged by Finish.
        m_input.Errors += errors;
        ReadNext();
    });
    return true;
}

void TCollector::ReadNext()
{
    while (m_running < kParallelDiskReads && !m_pending.isEmpty()) {
        const TScannedDevice device = m_pending.takeFirst();
        // A slot is reserved before the read starts, so the disks stay in queue order whatever
        // order the reads finish in.
        const qsizetype slot = qsizetype(m_input.Disks.size());
        m_input.Disks.push_back(TDiskInput{device, TSmartctlRun()});
        // The count goes up before Run, so a callback that runs at once does not bring it below
        // zero.
        ++m_running;
        m_runner->Run(ReadArguments(device), [this, slot](const TSmartctlRun &run) {
            // The slot is an index rather than a reference, because later push_back calls can move
            // the elements.
            m_input.Disks[size_t(slot)].Run = run;
            --m_running;
            ReadNext();
        });
    }
    // With no devices at all, the collection finishes at once with an empty disk list.
    if (m_running == 0 && m_pending.isEmpty())
        Finish();
}

void TCollector::Finish()
{
    // A nested ReadNext from a callback may already have finished this collection; the outer call
    // then reaches this point again and must do nothing.
    if (!m_collecting)
        return;
    m_input.System = ReadSystemFacts(SystemRoot);
    // This BuildReport works on m_state itself, unlike the kept report, so disk numbers and events
    // are updated here.
    QByteArray report = AsciiXml(BuildReport(m_input, m_state, QDateTime::currentDateTimeUtc()));
    // The events as this report lists them: only once it is built.
    Keep(std::move(report), m_state.Events());
    // Readings are compacted before the save, so the file holds the compact JSON.
    m_state.CompactReadings();
    if (!m_stateFile.isEmpty() && m_saveState) {
        QString error;
        if (!m_state.Save(m_stateFile, &error))
            AgentLog(QStringLiteral("state file %1 could not be written: %2").arg(m_stateFile, error));
    }
    // m_disks is rebuilt for every present, numbered disk from the input whose key equals the
    // disk's last device; DeviceOfDisk reads this map.
    m_disks.clear();
    for (const TDiskMemory &disk : m_state.Disks()) {
        if (!disk.Present || disk.Number < 0)
            continue;
        for (const TDiskInput &input : m_input.Disks) {
            if (input.Device.Key() == disk.LastDevice) {
                // A command to the disk goes by the protocol it was read with: a SATA disk
                // behind a SAS controller is scanned as SCSI and read as ATA.
                TScannedDevice device = input.Device;
                if (const QString read = ReadProtocol(input.Run.StdOut); !read.isEmpty())
                    device.Protocol = read;
                m_disks.insert(disk.Number, device);
            }
        }
    }
    for (const QString &error : m_input.Errors)
        AgentLog(error);
    // The input is dropped first, so its buffers are already freed when malloc_trim runs.
    m_input = TReportInput();
    // A collection's buffers (every disk's output, the parsed documents, the report being
    // written) are freed by now but would stay resident in the heap's holes until the
    // next one: give the pages back for the interval in between.
    malloc_trim(0);
    // The flag is cleared before the signal, so a connected slot can start a new collection.
    m_collecting = false;
    Q_EMIT Collected(m_report);
}

std::optional<TScannedDevice> TCollector::DeviceOfDisk(int number) const
{
    const auto found = m_disks.constFind(number);
    // Numbers that were not present in the last collection give no device.
    if (found == m_disks.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace kvl::agent
