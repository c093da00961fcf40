#include "core/model/report_loader.h"

#include "core/alerts/drive_event_sink.h"
#include "core/model/event_log_file.h"
#include "core/model/date_serial.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_document.h"
#include "core/model/report_fields.h"
#include "core/model/report_files.h"
#include "core/model/report_readers.h"
#include "core/model/thresholds.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/save_file.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace kvl {

TStoredReport StoredReportOf(const QByteArray &raw, qint64 modifiedMs)
{
    TStoredReport report;
    report.Raw = raw;
    report.ModifiedMs = modifiedMs;
    const Result<QByteArray> text = ReportBytesToUtf8(raw);
    if (!text)
        return report;
    report.Text = text.Value();
    report.Complete = IsCompleteReportText(report.Text);
    return report;
}

TStoredReport ReceivedReportOf(const QByteArray &raw)
{
    TStoredReport report = StoredReportOf(raw);
    if (report.Complete) {
        const Status parsed = CheckReportParses(report.Text);
        if (!parsed)
            report.ParseError = parsed.Error();
    }
    return report;
}

namespace {

// Numbered texts of the events and log lines a load writes.
enum TLoadText {
    TextFailurePredicted = 3,
    TextReportSkipped = 100602,
    TextHostOnline = 200006,
    TextNewDrive = 200007,
    TextDriveRemoved = 200008,
    TextDrive = 200009,
    TextAgentNotReady = 200010,
    TextRedHealth = 200011,
    TextYellowHealth = 200012,
    TextRedTemp = 200013,
    TextYellowTemp = 200014,
};

// An agent's time of a drive event: 14 digits, compared as text.
bool IsAgentEventStamp(const QString &stamp)
{
    return stamp.size() == 14 && std::all_of(stamp.begin(), stamp.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

// A report the agent has not finished yet holds this mark somewhere.
const QByteArray kWaitMark = QByteArrayLiteral("<WAIT");
constexpr int kMaxSnapshotNumber = 1000000;

// The mark in any case, searched in the bytes as they are on disk.
bool ReportIsUnfinished(const QByteArray &raw)
{
    const qsizetype rest = kWaitMark.size() - 1;
    const char *data = raw.constData();
    const char *end = data + raw.size();
    // Only a "<" followed by a "W" in any case is compared in full: every tag starts
    // with a "<".
    for (const char *at = data; end - at > rest; ++at) {
        at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at - rest)));
        if (!at)
            return false;
        if ((at[1] == 'W' || at[1] == 'w') && qstrnicmp(at + 1, kWaitMark.constData() + 1, rest) == 0)
            return true;
    }
    return false;
}

// A stored report read once. A file of a listed folder is opened relative to the folder
// the listing holds open.
TStoredReport ReadStoredReport(const QString &fileName, THostFolderListing *listing = nullptr)
{
    const int fd = listing ? listing->OpenFile(fileName)
                           : ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TStoredReport();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    qint64 modifiedMs = 0;
    const Result<QByteArray> raw = ReadOpenReportFile(fd, &modifiedMs);
    if (!raw)
        return TStoredReport();
    return StoredReportOf(raw.Value(), modifiedMs);
}

TReportDocument &HostDocument(THostData &host)
{
    if (!host.XMLDoc)
        host.XMLDoc = std::make_unique<TReportDocument>();
    return *host.XMLDoc;
}

} // namespace

// One disk of the report: its record as the report leaves it, and the known drive it
// replaces (null for a new drive).
struct TDiskReading {
    int Number = 0;
    PDriveRecord Match = nullptr;
    TDriveRecord Fields;
};

// An event of a load, held until its host has a record in HostList.
struct TPendingEvent {
    TDriveRecord *Drive = nullptr;
    QString Text;
    int Code = 0;
    bool LogAlways = true;
    QString Stamp;
};

// The working state of one load; nothing of it is kept afterwards.
struct TReportLoader::TLoad {
    QString FileName;
    QString HostKey;    // empty at start-up
    QString Folder;
    int StartFlag = 0;
    TStoredReport Report;
    TReportDocument *Doc = nullptr;     // the host's own
    QList<PDriveRecord> OldDrives;     // the host's drives before this load, DriveList order
    QList<bool> OldMatched;
    bool HadDummy = false;
    bool AllOffline = false;
    bool AgentEvents = false;
    double ReportTime = -1.0;
    double Now = 0;
    std::unique_ptr<THostData> NewHost; // until it joins HostList
    THostData *Host = nullptr;
    THostData Reading;                  // the host fields the report gives
    QList<TAgentDriveEvent> AgentEventList;
    QList<TDiskReading> Disks;
    bool Unfinished = false;
    TStoredHost *Stored = nullptr;      // records made apart from the model
    QList<TPendingEvent> Pending;       // events of a new host, raised once it is listed
    QString Error;
    // The document as the copies of a load that added or removed drives hold it, written
    // out once for all of them at the first copy; none when it cannot be made active.
    bool CopyTextMade = false;
    std::optional<QByteArray> CopyText;
    // The first copy written by this load; the others are hard links to it.
    QString FirstCopy;
};

TReportLoader::TReportLoader(TDataModel &model, const TServerSettings &settings, IDriveEventSink &events,
                             const IClock &clock)
    : m_model(model), m_settings(settings), m_events(events), m_clock(clock)
{
}

TReportLoader::~TReportLoader() = default;

void TReportLoader::ActivityLog(const QString &text) const
{
    WriteLog(text);
    if (m_activity)
        m_activity(text);
}

Result<PHostData> TReportLoader::LoadAndInitHostData(const QString &fileName, const QString &hostKey, int startFlag)
{
    THostFolderListing listing(QFileInfo(fileName).absolutePath());
    return LoadAndInitHostData(fileName, hostKey, startFlag, listing);
}

Result<PHostData> TReportLoader::LoadAndInitHostData(const QString &fileName, const QString &hostKey, int startFlag,
                                                     THostFolderListing &listing)
{
    if (hostKey.isEmpty()) {
        // Nothing of the model takes part: the records are made apart, then join it.
        Result<TStoredHost> stored = ReadStoredHost(fileName, listing);
        if (!stored)
            return Result<PHostData>::Fail(stored.Error());
        return Result<PHostData>::Ok(AddStoredHost(std::move(stored.Value())));
    }
    TLoad load;
    if (!ReadLoadReport(load, fileName))
        return Result<PHostData>::Fail(load.Error);
    return LoadDownloaded(load, hostKey, startFlag, listing);
}

Result<PHostData> TReportLoader::LoadReceivedReport(const QString &fileName, const TStoredReport &report,
                                                    const QString &hostKey, int startFlag)
{
    TLoad load;
    load.FileName = fileName;
    // The file's time is not needed: a download's drives take the moment of arrival.
    load.Report = report;
    if (!load.Report.Complete) {
        load.Error = QStringLiteral("incomplete report file %1").arg(fileName);
        return Result<PHostData>::Fail(load.Error);
    }
    // It would read as a report without disks and take the host's drives with it.
    if (!load.Report.ParseError.isEmpty()) {
        load.Error = QStringLiteral("report file %1 does not parse").arg(fileName);
        return Result<PHostData>::Fail(load.Error);
    }
    THostFolderListing listing(QFileInfo(fileName).absolutePath());
    return LoadDownloaded(load, hostKey, startFlag, listing);
}

Result<PHostData> TReportLoader::LoadDownloaded(TLoad &load, const QString &hostKey, int startFlag,
                                                THostFolderListing &listing)
{
    load.HostKey = hostKey;
    load.StartFlag = startFlag;

    QMutexLocker lock(&m_model.HostDataLock);
    if (!LoadReport(load, listing))
        return Result<PHostData>::Fail(load.Error);
    if (load.NewHost)
        m_model.HostList.Append(std::move(load.NewHost));
    else
        m_model.HostList.Reindex(load.Host);
    for (const TPendingEvent &event : load.Pending)
        m_events.DriveEvent(load.Host, event.Drive, event.Text, event.Code, event.LogAlways, event.Stamp);
    return Result<PHostData>::Ok(load.Host);
}

Result<TStoredHost> TReportLoader::ReadStoredHost(const QString &fileName, THostFolderListing &listing)
{
    TLoad load;
    if (!ReadLoadReport(load, fileName, &listing))
        return Result<TStoredHost>::Fail(load.Error);
    TStoredHost stored;
    load.Stored = &stored;
    if (!LoadReport(load, listing))
        return Result<TStoredHost>::Fail(load.Error);
    stored.Host = std::move(load.NewHost);
    return Result<TStoredHost>::Ok(std::move(stored));
}

PHostData TReportLoader::AddStoredHost(TStoredHost stored)
{
    QMutexLocker lock(&m_model.HostDataLock);
    for (std::unique_ptr<TDriveRecord> &drive : stored.Drives)
        drive->FilterMatch = m_filter ? m_filter(*drive) : true;
    m_model.DriveList.Append(stored.Host->HostKey, std::move(stored.Drives));
    return m_model.HostList.Append(std::move(stored.Host));
}

bool TReportLoader::ReadLoadReport(TLoad &load, const QString &fileName, THostFolderListing *listing)
{
    load.FileName = fileName;
    load.Report = ReadStoredReport(fileName, listing);
    if (!load.Report.Complete)
        load.Error = QStringLiteral("incomplete report file %1").arg(fileName);
    return load.Report.Complete;
}

bool TReportLoader::LoadReport(TLoad &load, THostFolderListing &listing)
{
    const QString &fileName = load.FileName;
    const QString &hostKey = load.HostKey;
    load.Folder = QFileInfo(fileName).absolutePath();
    if (!hostKey.isEmpty()) // only a download marks drives with the time of its arrival
        load.Now = EpochMsToSerial(m_clock.WallMs());
    try {
        PrepareHost(load, listing);

        // Everything is read from the document before any record changes.
        // A download's drives take the moment of its arrival (LoadDrives) rather than the
        // file's time, which then need not be converted.
        load.ReportTime = hostKey.isEmpty()
            ? EpochMsToSerial(load.Report.ModifiedMs)
            : load.Now;
        load.Doc = &HostDocument(*load.Host);
        LoadReportXMLText(*load.Doc, fileName, load.Report.Text);
        ReadHostFields(load);

        ApplyHostFields(load, listing);
        if (!hostKey.isEmpty() && CameOnline(load) && load.StartFlag != StartFlagFirstSweep)
            RaiseHostEvent(load, LangText(TextHostOnline), HostOnline);
        RaiseAgentDriveEvents(load);
        if (load.Unfinished)
            RaiseHostEvent(load, LangText(TextAgentNotReady), ReportNotFinished);
        LoadDrives(load);
        if (load.Host->DiskCount == 0) {
            // A report without disks after one without disks changes nothing: the dummy
            // stays, so no "! removed" copy is written at every poll. The drives of a
            // report with disks leave with their copies.
            if (load.Stored) {
                load.Stored->Drives.push_back(MakeDummyDrive(*load.Host));
            } else if (!KeepDummy(load)) {
                AddDummyDrive(m_model, *load.Host);
            }
            if (!hostKey.isEmpty()) {
                // The dummy is never online: the host record alone says the host answered.
                load.Host->LastContact = load.Now;
                load.Host->Online = true;
            }
        }
        if (!hostKey.isEmpty()) {
            RemoveVanishedDrives(load);
            RebuildAndSortDriveIndexList();
        }
        // The host keeps its document, released: a later reader parses it again from
        // ReportFile.
        load.Doc->SetActive(false);
        return true;
    } catch (const std::exception &error) {
        load.Error = QString::fromLocal8Bit(error.what());
        ActivityLog(load.Error + QStringLiteral(" - ") + fileName + QLatin1Char(' ') + LangText(TextReportSkipped));
        if (load.Doc)
            load.Doc->SetActive(false);
        if (load.NewHost && !load.Stored)
            m_model.DriveList.DeleteDrives(m_model.DriveList.DrivesOfHost(load.NewHost.get()));
        return false;
    }
}

bool TReportLoader::CameOnline(const TLoad &load) const
{
    // A host without disks has only its dummy, which never goes online: whether it was
    // online already is its record's to say, or it would come online at every report.
    if (load.OldDrives.size() == 1 && load.HadDummy)
        return !load.Host->Online;
    return load.AllOffline;
}

bool TReportLoader::KeepDummy(TLoad &load)
{
    for (qsizetype old = 0; old < load.OldDrives.size(); ++old) {
        if (load.OldMatched[old] || !load.OldDrives[old]->IsDummy())
            continue;
        load.OldMatched[old] = true;
        load.OldDrives[old]->LastUpdate = MakeDummyDrive(*load.Host)->LastUpdate;
        return true;
    }
    return false;
}

void TReportLoader::PrepareHost(TLoad &load, THostFolderListing &listing)
{
    if (!load.HostKey.isEmpty()) {
        load.AllOffline = true;
        for (int position : m_model.DriveList.PositionsOfKey(load.HostKey)) {
            if (load.OldDrives.size() >= MaxDiskNumbers)
                break;
            const PDriveRecord drive = m_model.DriveList.At(position);
            load.OldDrives.append(drive);
            load.HadDummy = load.HadDummy || drive->IsDummy();
            load.AllOffline = load.AllOffline && !drive->Online;
        }
        load.OldMatched = QList<bool>(load.OldDrives.size(), false);
        load.Host = m_model.HostList.FirstWithKey(load.HostKey);
    }
    if (load.Host)
        return;
    // A record just made has its initial values: no InitializeHostData.
    load.NewHost = std::make_unique<THostData>();
    THostData &host = *load.NewHost;
    // Most folders have no log yet: the listing answers without a search of the folder.
    if (!listing.FindNoCase(HostEventLogFileName).isEmpty()) {
        LoadHostEventLog(host, load.Folder);
    } else {
        host.EventLogFile = JoinFolderPath(load.Folder, HostEventLogFileName);
        host.EventLog.clear();
    }
    load.Host = &host;
}

void TReportLoader::ReadHostFields(TLoad &load)
{
    THostData &reading = load.Reading;
    ReadHostReportFields(*load.Doc, reading, m_settings.AgentCodePageName());
    if (!load.HostKey.isEmpty()) {
        load.AgentEventList = ReadAgentDriveEvents(*load.Doc);
        load.AgentEvents = !load.AgentEventList.isEmpty();
        load.Unfinished = ReportIsUnfinished(load.Report.Raw);
    }

    load.Disks.reserve(reading.DiskCount);
    const TReportDisks disks(*load.Doc);
    for (int i = 0; i < reading.DiskCount; ++i) {
        TDiskReading disk;
        disk.Number = reading.DiskNumbers[i];
        TDriveRecord identity;
        if (!load.OldDrives.isEmpty()) // only to match a known drive
            disks.ReadDiskIdentity(disk.Number, identity);
        for (int old = 0; old < load.OldDrives.size(); ++old) {
            if (load.OldMatched[old] || !load.OldDrives[old]->SameDisk(identity))
                continue;
            load.OldMatched[old] = true;
            disk.Match = load.OldDrives[old];
            break;
        }
        // A disk the agent could only name (asleep since before its first reading, its
        // serial from the kernel) had no firmware yet: awake, it is the same disk, not a
        // removed one and an added one.
        for (int old = 0; !disk.Match && !identity.Serial.isEmpty() && old < load.OldDrives.size(); ++old) {
            const PDriveRecord candidate = load.OldDrives[old];
            if (load.OldMatched[old] || !candidate->Firmware.isEmpty() || candidate->Serial != identity.Serial
                || candidate->Model != identity.Model)
                continue;
            load.OldMatched[old] = true;
            disk.Match = candidate;
        }
        if (disk.Match) {
            disk.Fields = *disk.Match;
            disk.Fields.PrevHealth = disk.Match->Health;
            disk.Fields.PrevPerformance = disk.Match->Performance;
            disk.Fields.PrevTemperature = disk.Match->Temperature;
        } else {
            InitDriveRecord(&disk.Fields);
        }
        disks.ReadDriveReportFields(disk.Number, disk.Fields);
        disk.Fields.Host = load.Host;
        disk.Fields.LastUpdate = load.ReportTime;
        load.Disks.append(std::move(disk));
    }
}

void TReportLoader::ApplyHostFields(TLoad &load, THostFolderListing &listing)
{
    THostData &host = *load.Host;
    THostData &reading = load.Reading;
    // The reading ends with this load: its texts and lists move over rather than copy.
    host.ComputerName = std::move(reading.ComputerName);
    host.ReportFile = load.FileName;
    host.DiskCount = reading.DiskCount;
    host.DiskNumbers = reading.DiskNumbers;
    host.PartitionSummary = std::move(reading.PartitionSummary);

    const QString folderName = FileNameOfPath(load.Folder);
    const QString oldKey = host.HostKey;
    host.HostKey = UpperText(folderName);
    if (!load.NewHost && oldKey != host.HostKey)
        m_model.DriveList.RenameKey(oldKey, host.HostKey);
    const TNameNumber nameNumber = SplitNameNumber(ProperCase(folderName, false));
    host.HostName = nameNumber.Name;
    host.Port = nameNumber.Number;
    // A pushed host is shown by its computer name as the report writes it: "LAB-PC07", not
    // "Lab-pc07".
    if (host.Port == 0 && !host.ComputerName.trimmed().isEmpty())
        host.HostName = host.ComputerName.trimmed();
    if (!host.DescriptionLoaded) {
        // The report's own folder is the host's folder, whatever name the host shows.
        const THostIni ini = listing.FindNoCase(HostIniFileName).isEmpty() ? THostIni()
                                                                             : ReadHostIniInFolder(load.Folder);
        host.Description = ini.Description;
        host.Archived = ini.Archived;
        host.AgentEventStamp = ini.AgentEventStamp;
        host.DescriptionLoaded = true;
    }

    host.YellowTempC = reading.YellowTempC;
    host.RedTempC = reading.RedTempC;
    host.YellowHealth = reading.YellowHealth;
    host.RedHealth = reading.RedHealth;
    host.WindowsVersion = std::move(reading.WindowsVersion);
    host.SystemUptime = std::move(reading.SystemUptime);
    host.SystemUpSince = std::move(reading.SystemUpSince);
    host.InstalledVersion = std::move(reading.InstalledVersion);
    host.CPUUsage = std::move(reading.CPUUsage);
    host.PhysicalMemorySize = std::move(reading.PhysicalMemorySize);
    host.VirtualMemory = std::move(reading.VirtualMemory);
    host.CPUTypeSpeed = std::move(reading.CPUTypeSpeed);
    host.UpdateInterval = reading.UpdateInterval;
    host.OpticalDrives = std::move(reading.OpticalDrives);
    host.PartitionCount = reading.PartitionCount;
    host.Partitions = std::move(reading.Partitions);
    host.Projects = std::move(reading.Projects);
}

void TReportLoader::RaiseAgentDriveEvents(TLoad &load)
{
    // The agent lists an event in every report until each server has had it, and a web
    // service may hand the same report back: only events newer than the newest raised
    // for this host are raised. That stamp survives a restart in the host's own file.
    THostData &host = *load.Host;
    QString newest = host.AgentEventStamp;
    int malformed = 0;
    for (const TAgentDriveEvent &event : load.AgentEventList) {
        int code = 0;
        int text = 0;
        if (event.Kind == QLatin1Char('+') || event.Kind == QLatin1Char(' ')) {
            code = NewDrive;
            text = TextNewDrive;
        } else if (event.Kind == QLatin1Char('-')) {
            code = RemoveDrive;
            text = TextDriveRemoved;
        } else {
            continue;
        }
        if (!IsAgentEventStamp(event.Stamp)) {
            ++malformed;
            continue;
        }
        if (event.Stamp <= host.AgentEventStamp)
            continue;
        newest = std::max(newest, event.Stamp);
        RaiseHostEvent(load, LangText(text) + QLatin1Char(' ') + LangText(TextDrive) + QLatin1Char(' ')
                                 + event.Description, code, event.Stamp);
    }
    // Once per host and run: the same report comes at every poll.
    if (malformed && !m_warnedStamps.contains(load.HostKey)) {
        m_warnedStamps.insert(load.HostKey);
        ActivityLog(QStringLiteral("%1 drive events of %2 without a time stamp \"yyyymmddhhnnss\" are not raised")
                        .arg(malformed)
                        .arg(load.HostKey));
    }
    if (newest != host.AgentEventStamp) {
        host.AgentEventStamp = newest;
        WriteHostAgentEventStamp(load.Folder, newest);
    }
}

void TReportLoader::LoadDrives(TLoad &load)
{
    THostData &host = *load.Host;
    const bool afterDownload = !load.HostKey.isEmpty();
    if (load.Stored)
        load.Stored->Drives.reserve(load.Stored->Drives.size() + size_t(load.Disks.size()) + 1);
    for (TDiskReading &disk : load.Disks) {
        PDriveRecord drive = disk.Match;
        std::unique_ptr<TDriveRecord> created;
        if (!drive) {
            created = std::make_unique<TDriveRecord>(std::move(disk.Fields));
            drive = created.get();
        } else {
            *drive = std::move(disk.Fields); // a copy of the drive's own, FilterMatch included
        }
        if (afterDownload) {
            if (!drive->Online || IsGUIDHostKey(load.HostKey))
                drive->OnlineSince = load.Now;
            drive->LastUpdate = load.Now;
            drive->Online = true;
            host.LastContact = drive->LastUpdate;
            host.Online = true;
        }
        if (load.Stored) {
            load.Stored->Drives.push_back(std::move(created)); // filtered when they join the model
            continue;
        }
        const bool passes = m_filter ? m_filter(*drive) : true;
        // A new drive is a new row whatever its verdict: only a listed drive's change of
        // verdict makes the rows be looked at again.
        m_filterVerdictChanged = m_filterVerdictChanged || (!created && passes != drive->FilterMatch);
        drive->FilterMatch = passes;

        if (created) {
            m_model.DriveList.Append(host.HostKey, std::move(created));
            if (afterDownload) {
                if (!load.OldDrives.isEmpty() && !load.HadDummy && !load.AgentEvents)
                    Raise(load, drive, LangText(TextNewDrive), NewDrive, true);
                SaveDriveChangeCopy(load, true);
            }
        }
        if (afterDownload) {
            RaiseConditionEvents(load, *drive);
            UploadDrive(load, *drive, disk.Number);
        }
    }
}

void TReportLoader::RefilterDrive(TDriveRecord &drive)
{
    const bool passes = m_filter ? m_filter(drive) : true;
    m_filterVerdictChanged = m_filterVerdictChanged || passes != drive.FilterMatch;
    drive.FilterMatch = passes;
}

void TReportLoader::RaiseConditionEvents(TLoad &load, TDriveRecord &drive)
{
    const TThresholdSettings thresholds = ThresholdSettingsOf(m_settings);

    if (drive.Health > -1) {
        if (drive.Health == 0)
            Raise(load, &drive, LangText(TextFailurePredicted), FailPred, false);
        else if (drive.Health <= GetRedHealthThreshold(m_settings.LOCond, &drive, thresholds))
            Raise(load, &drive, LangText(TextRedHealth), RedHealth, false);
        else if (drive.Health <= GetYellowHealthThreshold(m_settings.HICond, &drive, thresholds))
            Raise(load, &drive, LangText(TextYellowHealth), YelHealth, false);
    }
    if (drive.Temperature > -1) {
        const int shown = ConvertTemp(drive.Temperature, m_settings.TempUnit);
        if (shown >= GetRedTempThreshold(m_settings.RedTemp, &drive, m_settings.TempUnit, thresholds))
            Raise(load, &drive, LangText(TextRedTemp), RedTemp, false);
        else if (shown >= GetYellowTempThreshold(m_settings.YelTemp, &drive, m_settings.TempUnit, thresholds))
            Raise(load, &drive, LangText(TextYellowTemp), YelTemp, false);
    }
}

void TReportLoader::UploadDrive(TLoad &load, TDriveRecord &drive, int diskNumber)
{
    if (!m_upload || !m_settings.StoreInDatabase || !m_upload->Accepts(drive))
        return;
    QString smartText;
    GetSMARTTableText(*load.Doc, DiskPath(diskNumber), smartText);
    m_upload->Upload(drive, smartText, WriteReportSummaryFile(*load.Doc, m_upload->SummaryFolder()));
}

void TReportLoader::RemoveVanishedDrives(TLoad &load)
{
    const bool announce = !load.AgentEvents && load.Host->DiskCount > 0 && !load.HadDummy;
    QList<PDriveRecord> vanished;
    for (qsizetype old = load.OldDrives.size() - 1; old >= 0; --old) {
        if (load.OldMatched[old])
            continue;
        PDriveRecord drive = load.OldDrives[old];
        if (announce)
            Raise(load, drive, LangText(TextDriveRemoved), RemoveDrive, true);
        vanished.append(drive);
        SaveDriveChangeCopy(load, false);
    }
    m_model.DriveList.DeleteDrives(vanished);
}

void TReportLoader::SaveDriveChangeCopy(TLoad &load, bool added)
{
    const int number = int(QRandomGenerator::global()->bounded(kMaxSnapshotNumber));
    const QString copy = QDir(load.Folder).filePath(DriveChangeCopyName(added, m_clock.Now(), number));
    if (!load.CopyTextMade) {
        load.CopyTextMade = true;
        if (load.Doc->SetActive(true))
            load.CopyText = load.Doc->XMLText().toUtf8();
    }
    // Every copy of one load holds the same document: a host first seen with 50 disks would
    // otherwise write its report 50 times. The names stay one per drive change, the bytes are
    // stored once, as hard links to the first copy (a folder on a file system without them
    // gets whole copies).
    if (!load.FirstCopy.isEmpty()
        && ::link(QFile::encodeName(load.FirstCopy).constData(), QFile::encodeName(copy).constData()) == 0)
        return;
    // A reference copy under a new name: forcing each to the disk would cost a new host more
    // than the rest of its first report.
    if (!load.CopyText || !WriteNewFileWhole(copy, *load.CopyText))
        WriteLog(QStringLiteral("Cannot write ") + copy);
    else if (load.FirstCopy.isEmpty())
        load.FirstCopy = copy;
}

void TReportLoader::RaiseHostEvent(TLoad &load, const QString &text, int code, const QString &stamp)
{
    Raise(load, nullptr, text, code, true, stamp);
}

void TReportLoader::Raise(TLoad &load, TDriveRecord *drive, const QString &text, int code, bool logAlways,
                          const QString &stamp)
{
    // A host seen for the first time joins HostList only when its load succeeded: its
    // events wait for the record, in their order, so that they reach its logs and alerts.
    if (load.NewHost)
        load.Pending.append({drive, text, code, logAlways, stamp});
    else
        m_events.DriveEvent(load.Host, drive, text, code, logAlways, stamp);
}

namespace {

// What an older report says of one disk: enough to know the disk again, and its
// condition then.
struct TPreviousDisk {
    QString Model;
    QString Firmware;
    QString Serial;
    qint32 Health = -1;
    qint32 Performance = -1;
    qint32 Temperature = -1;
};

// The identity and condition of every disk of an older report; false when the report
// cannot be read.
bool ReadPreviousValues(const TStoredReport &report, const QString &fileName,
                        QVarLengthArray<TPreviousDisk, 8> &previous)
{
    if (!report.Complete)
        return false;
    TReportDocument doc;
    LoadReportXMLText(doc, fileName, report.Text);
    std::array<quint8, MaxDiskNumbers> numbers;
    const int count = ListDiskNumbers(doc, std::span<quint8>(numbers));
    const TReportDisks disks(doc);
    // One scratch record read disk after disk: a record is large, and only these few
    // of its fields are kept.
    TDriveRecord values;
    for (int i = 0; i < count; ++i) {
        disks.ReadDiskIdentityAndCondition(numbers[i], values);
        previous.append(TPreviousDisk{values.Model, values.Firmware, values.Serial, values.Health,
                                      values.Performance, values.Temperature});
    }
    return true;
}

// Each older disk gives its values to the first drive that is the same disk.
template <typename TDrives, typename TDriveAt>
void ApplyPreviousValues(const QVarLengthArray<TPreviousDisk, 8> &previous, const TDrives &drives, TDriveAt driveAt)
{
    for (const TPreviousDisk &values : previous) {
        for (const auto &item : drives) {
            TDriveRecord *drive = driveAt(item);
            if (!drive->SameDisk(values.Model, values.Firmware, values.Serial))
                continue;
            drive->PrevHealth = values.Health;
            drive->PrevPerformance = values.Performance;
            drive->PrevTemperature = values.Temperature;
            break;
        }
    }
}

} // namespace

bool TReportLoader::InitPreviousData(const QString &fileName, const THostData *host)
{
    if (!host)
        return false;
    QVarLengthArray<TPreviousDisk, 8> previous;
    if (!ReadPreviousValues(ReadStoredReport(fileName), fileName, previous))
        return false;
    const QString key = QFileInfo(QFileInfo(fileName).absolutePath()).fileName().trimmed().toUpper();
    QMutexLocker lock(&m_model.HostDataLock);
    ApplyPreviousValues(previous, m_model.DriveList.PositionsOfKey(key),
                        [this](int position) { return m_model.DriveList.At(position); });
    return true;
}

bool TReportLoader::ReadPreviousData(const QString &fileName, THostFolderListing &listing, TStoredHost &stored)
{
    QVarLengthArray<TPreviousDisk, 8> previous;
    if (!stored.Host || !ReadPreviousValues(ReadStoredReport(fileName, &listing), fileName, previous))
        return false;
    ApplyPreviousValues(previous, stored.Drives,
                        [](const std::unique_ptr<TDriveRecord> &drive) { return drive.get(); });
    return true;
}

void TReportLoader::RebuildAndSortDriveIndexList()
{
    if (m_reorder) {
        const bool verdictsChanged = m_filterVerdictChanged;
        m_filterVerdictChanged = false;
        m_reorder(verdictsChanged);
        return;
    }
    // Without a display order the list follows DriveList and the filter verdicts alone:
    // most reports change neither, and rebuilding it for each would make a poll cycle
    // cost the square of the fleet.
    if (!m_compare && !m_filterVerdictChanged && m_model.DriveIndexGeneration == m_model.DriveList.Generation())
        return;
    m_filterVerdictChanged = false;
    RebuildDriveIndexList(m_model);
    if (m_compare)
        std::stable_sort(m_model.DriveIndexList.begin(), m_model.DriveIndexList.end(),
                         [this](int a, int b) { return m_compare(a, b) < 0; });
}

} // namespace kvl
