/*
 * Turns monitoring events into event log lines and alerts. DriveEvent builds the line's time,
 * code, text and drive part and hands it to the alert decision first. It then applies the log
 * flag, the drive-change filter, the host log limit and the once-per-day rule before appending to
 * the host log and the global log. The other entry points append or delete log lines directly,
 * mostly under the model's HostDataLock, and each change is announced through the log-changed
 * signals.
 */
#include "core/alerts/events.h"

#include "core/server/server_counters.h"
#include "core/alerts/event_log_lines.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_files.h"
#include "core/model/report_values.h"
#include "core/model/thresholds.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

#include <QMutexLocker>

namespace kvl {

namespace {

constexpr int kTextHealth = 115;
constexpr int kTextHealthThreshold = 330;
constexpr int kTextCurrentTemperature = 109;
constexpr int kTextTemperatureThreshold = 145;

constexpr QLatin1String kHostNotFound("Host record not found for ");
constexpr QLatin1String kEventProcessingError("Drive event processing: ");
constexpr QLatin1String kGlobalLabelSeparator(" // ");

bool IsConditionEvent(int code)
{
    return code >= FailPred && code <= RedTemp;
}

} // namespace

TEventProcessor::TEventProcessor(TDataModel &model, const TServerSettings &settings, IAlertDelivery &delivery,
                                 const IClock &clock, QObject *parent)
    : QObject(parent),
      m_model(model),
      m_settings(settings),
      m_clock(clock),
      m_alerts(delivery, settings),
      m_globalLogFile(ResolveFileNoCase(GetDataFolder(), GlobalEventLogFileName))
{
}

Status TEventProcessor::LoadGlobalLog()
{
    // Loaded into a local list first: a failed load returns before the model's global log is
    // touched.
    TEventLogList loaded;
    if (const Status status = loaded.Load(m_globalLogFile); !status)
        return status;
    {
        QMutexLocker locker(&m_model.HostDataLock);
        m_model.GlobalLog = std::move(loaded);
    }
    // Emitted after the lock is released.
    emit GlobalLogChanged();
    return Status::Ok();
}

void TEventProcessor::DriveEvent(THostData *host, TDriveRecord *drive, const QString &text, int code,
                                 bool logAlways, const QString &stamp)
{
    // The counter index is masked to the code's low byte.
    ++ServerCounters().Events[size_t(code) & 0xFF];
    if (!host && drive)
        host = drive->Host;
    // With neither a host nor a drive's host, the event only reaches driveevent.log, under the
    // empty-name wording.
    if (!host) {
        HostlessEvent(QString(), text, code);
        return;
    }
    const QString time = EventTimeText(stamp, m_clock.Now());
    QString logText = EventCodeText(code) + QLatin1Char(' ') + text;
    if (drive)
        logText += DrivePart(*drive);
    const bool logged = LogFlagOn(code);
    // Details are built only for logged condition events (5 to 9); the log line otherwise ends
    // with a bare blank.
    const QString details = logged && IsConditionEvent(code) ? EventDetails(code, drive) : QString();

    // The full alert event, with drive values and limits, is built only when an event channel
    // wants this code.
    if (m_alerts.EventChannelsWant(code)) {
        const TAlertEvent event = WholeEvent(*host, drive, time, logText, code);
        m_alerts.MakeAlertIfRequired(*host, time, logText, details, code, logAlways, &event);
    } else {
        m_alerts.MakeAlertIfRequired(*host, time, logText, details, code, logAlways);
    }

    // The alert decision has already run, so an event whose log flag is off, or a drive change the
    // model filter rejects, can still raise an alert.
    if (!logged || (drive && !IsDriveChangeEventAllowed(drive->Model, code)))
        return;
    // Trimmed before the duplicate check and the append, so the host log holds at most the limit
    // once the line is added.
    host->EventLog.Trim(HostLogLimit(m_settings.EventCount));
    // Condition events skip a text already logged on the same date; events with logAlways set are
    // always written.
    if (!logAlways && IsLoggedOnDate(host->EventLog, time, logText))
        return;
    const QString line = time + QLatin1Char(' ') + logText + QLatin1Char(' ') + details;
    AppendHostLine(*host, line);
    m_model.GlobalLog.Trim(GlobalLimit());
    // The global copy is the same line followed by " // " and the host label, which GlobalLogRow
    // splits apart again.
    AppendGlobalLine(line + kGlobalLabelSeparator + HostLabel(*host));
}

void TEventProcessor::HostlessEvent(const QString &hostName, const QString &text, int code)
{
    // An event handed over with neither its host nor its drive has no name to go by: the
    // line says so rather than naming an empty host.
    const QString whose = hostName.trimmed().isEmpty() ? QStringLiteral("Event without a host record")
                                                       : kHostNotFound + hostName;
    WriteLog(whose + QStringLiteral(", event: ") + text + QStringLiteral(", type: ") + QString::number(code),
             DriveEventLogFileName);
}

void TEventProcessor::AddEntryToGlobalLog(const QString &text, int code, bool withTime)
{
    QString line = text;
    // A code of -1 writes no code column. Without withTime the line has no time either, and the
    // view then shows the text as its time.
    if (code != -1)
        line = EventCodeText(code) + QLatin1Char(' ') + line;
    if (withTime)
        line = FormatEventTime(m_clock.Now()) + QLatin1Char(' ') + line;
    QMutexLocker locker(&m_model.HostDataLock);
    AppendGlobalLine(line);
}

void TEventProcessor::AddEntryToHostAndGlobalLog(THostData *host, const QString &codeText, const QString &text,
                                                 const QDateTime &time)
{
    // With no host there is nothing to write; neither log gets the line.
    if (!host)
        return;
    // The code text is written as given, not converted from a number.
    const QString line = FormatEventTime(time) + QLatin1Char(' ') + codeText + QLatin1Char(' ') + text;
    QMutexLocker locker(&m_model.HostDataLock);
    // The host log is trimmed by the host's next event.
    AppendHostLine(*host, line);
    m_model.GlobalLog.Trim(GlobalLimit());
    AppendGlobalLine(line + kGlobalLabelSeparator + HostLabel(*host));
}

bool TEventProcessor::DeleteGlobalLog()
{
    bool deleted = false;
    {
        QMutexLocker locker(&m_model.HostDataLock);
        deleted = m_model.GlobalLog.Delete(m_globalLogFile);
    }
    // The signal is sent only when the file was actually removed.
    if (deleted)
        emit GlobalLogChanged();
    return deleted;
}

bool TEventProcessor::DeleteHostLog(THostData *host)
{
    if (!host)
        return false;
    bool deleted = false;
    {
        QMutexLocker locker(&m_model.HostDataLock);
        // Only the host's own file is deleted; its lines stay in the global log.
        deleted = host->EventLog.Delete(host->EventLogFile);
    }
    if (deleted)
        emit HostLogChanged(host);
    return deleted;
}

void TEventProcessor::DeleteAllLogs()
{
    {
        QMutexLocker locker(&m_model.HostDataLock);
        // Every host's in-memory log is emptied, whether or not its file can be deleted.
        for (THostData *host : m_model.HostList)
            host->EventLog.clear();
        const QString root = GetHostDataRoot();
        // Host log files are deleted only when a host data root is known.
        if (!root.isEmpty())
            DeleteMatchingFiles(root, HostEventLogFileName);
        m_model.GlobalLog.Delete(m_globalLogFile);
    }
    // Both signals are sent whatever the deletions achieved.
    emit AllLogsDeleted();
    emit GlobalLogChanged();
}

QString TEventProcessor::EventDetails(int code, const TDriveRecord *drive) const
{
    // Looked up once before the switch. For FailPred and the other codes the result is -1 and
    // unused.
    const int limit = LimitFor(code, drive);
    switch (code) {
    case FailPred:
        // A failure prediction always reports health as 0 %.
        return LangText(kTextHealth) + QStringLiteral(" 0 %");
    case YelHealth:
    case RedHealth: {
        QString details;
        // Without a drive, only the threshold part is written.
        if (drive)
            details = LangText(kTextHealth) + QLatin1Char(' ') + QString::number(drive->Health) + QStringLiteral(" %, ");
        return details + LangText(kTextHealthThreshold) + QLatin1Char(' ') + QString::number(limit) + QStringLiteral(" %");
    }
    case YelTemp:
    case RedTemp: {
        const QString unit = m_settings.TempUnitSuffix();
        QString details;
        if (drive)
            details = LangText(kTextCurrentTemperature) + QLatin1Char(' ')
                + QString::number(ConvertTemp(drive->Temperature, m_settings.TempUnit)) + QLatin1Char(' ') + unit
                + QStringLiteral(", ");
        return details + LangText(kTextTemperatureThreshold) + QLatin1Char(' ') + QString::number(limit)
            + QLatin1Char(' ') + unit;
    }
    default:
        return QString();
    }
}

TAlertEvent TEventProcessor::WholeEvent(const THostData &host, const TDriveRecord *drive, const QString &time,
                                        const QString &logText, int code) const
{
    TAlertEvent event;
    event.Code = code;
    event.Id = NewAlertEventId();
    // The line time is parsed back into a date-time; a time that does not parse falls back to the
    // clock's now.
    event.Time = QDateTime::fromString(time, QStringLiteral("yyyyMMdd HHmmss"));
    if (!event.Time.isValid())
        event.Time = m_clock.Now();
    event.HostKey = host.HostKey;
    event.Computer = HostLabel(host);
    // Details of a condition are written whether or not the log keeps the event.
    const QString details = IsConditionEvent(code) ? EventDetails(code, drive) : QString();
    // The alert text is built from logText through AlertTextOf with the details added, and the
    // result is trimmed, so it has no trailing blank when the details are empty.
    event.Text = (AlertTextOf(logText) + QLatin1Char(' ') + details).trimmed();
    if (!drive)
        return event;
    event.Drive = drive->DiskNumber;
    event.Model = drive->Model;
    event.Serial = drive->Serial;
    event.Health = drive->Health;
    // A negative temperature leaves HasTemperature false and the temperature fields unset.
    if (drive->Temperature >= 0) {
        event.HasTemperature = true;
        event.Temperature = ConvertTemp(drive->Temperature, m_settings.TempUnit);
        event.TemperatureUnit = m_settings.TempUnitSuffix();
    }
    // All four limits are filled for every drive event, whatever its code.
    event.HealthWarning = LimitFor(YelHealth, drive);
    event.HealthCritical = LimitFor(RedHealth, drive);
    event.TemperatureWarning = LimitFor(YelTemp, drive);
    event.TemperatureCritical = LimitFor(RedTemp, drive);
    return event;
}

int TEventProcessor::LimitFor(int code, const TDriveRecord *drive) const
{
    // A limit source, when set, replaces the settings lookup for every code.
    if (m_limitSource)
        return m_limitSource(code, drive);
    // The same limits the report loading raised the event by: the per-model lists, the
    // agent's own limits, then the program-wide ones.
    const TThresholdSettings thresholds = ThresholdSettingsOf(m_settings);
    const int unit = m_settings.TempUnit;
    switch (code) {
    case YelHealth: return GetYellowHealthThreshold(m_settings.HICond, drive, thresholds);
    case RedHealth: return GetRedHealthThreshold(m_settings.LOCond, drive, thresholds);
    case YelTemp: return GetYellowTempThreshold(m_settings.YelTemp, drive, unit, thresholds);
    case RedTemp: return GetRedTempThreshold(m_settings.RedTemp, drive, unit, thresholds);
    // Codes without a threshold give -1.
    default: return -1;
    }
}

int TEventProcessor::GlobalLimit() const
{
    // Without a poll-list count source the count is 0, which gives the 99999 ceiling.
    return GlobalLogLimit(m_pollListCount ? m_pollListCount() : 0, m_settings.EventCount);
}

bool TEventProcessor::LogFlagOn(int code) const
{
    // Codes outside 1 to EventTypeCount count as not logged.
    return code >= 1 && code <= TServerSettings::EventTypeCount && m_settings.LogFlags[code];
}

void TEventProcessor::AppendHostLine(THostData &host, const QString &line)
{
    // A host without a log file path still gets the line in its list, and a failure naming the
    // host key is logged.
    if (host.EventLogFile.isEmpty()) {
        host.EventLog.Append(QString(), line);
        ReportWriteFailure(Status::Fail(QStringLiteral("no event log file for ") + host.HostKey));
    } else {
        ReportWriteFailure(host.EventLog.Append(host.EventLogFile, line));
    }
    // Sent in both cases, since the list changed either way.
    emit HostLogChanged(&host);
}

void TEventProcessor::AppendGlobalLine(const QString &line)
{
    ReportWriteFailure(m_model.GlobalLog.Append(m_globalLogFile, line));
    emit GlobalLogChanged();
}

void TEventProcessor::ReportWriteFailure(const Status &status) const
{
    // Write failures go only to the program log; the event itself is not undone.
    if (!status)
        WriteLog(kEventProcessingError + status.Error());
}

} // namespace kvl
