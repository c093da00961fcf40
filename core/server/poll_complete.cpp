#include "core/server/poll_complete.h"

#include "core/server/server_counters.h"
#include "core/alerts/drive_event_sink.h"
#include "core/model/containers.h"
#include "core/model/date_serial.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/model/report_document.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "core/model/report_values.h"
#include "core/server/settings.h"
#include "core/transport/tcp_download.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/switches.h"
#include "foundation/text_routines.h"
#include "foundation/worker_pool.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace kvl {
namespace {

constexpr int kTextNoHostKey = 100602;
constexpr int kTextCannotLoad = 200002;
constexpr int kTextDownloadFailed = 200004;
constexpr int kTextHostNotReachable = 200005;
constexpr qint64 kMsPerDay = 86400000;
constexpr int kMaxReasonLength = 160;

const QLatin1String kNewSuffix(".new");

// Replaces the destination in one step, so a reader finds the old report or the new one,
// never neither. The file replaced is let go on a worker: freeing its blocks can wait for
// the disk (a file system that discards freed blocks at once does), and this runs on the
// thread that keeps the poll schedule's time. `existed` tells whether there was a file
// to replace.
bool ReplaceFile(const QString &from, const QString &to, bool *existed = nullptr)
{
    const QByteArray target = QFile::encodeName(to);
    const int replaced = ::open(target.constData(), O_PATH | O_CLOEXEC);
    if (existed)
        *existed = replaced >= 0;
    const bool done = std::rename(QFile::encodeName(from).constData(), target.constData()) == 0;
    const int error = errno;
    CloseOnWorker(replaced);
    errno = error;
    return done;
}

// The moment of a new maximum is read only when there is one: the local time costs more
// than the rest of the statistics.
void Accumulate(qint32 value, qint32 &maximum, QString &maximumAt, double &average, qint64 &count,
                const IClock &clock)
{
    if (value > maximum) {
        maximum = value;
        maximumAt = clock.Now().toString(QStringLiteral("MM.dd HH:mm:ss"));
    }
    if (value > 0) {
        average = (average * double(count) + value) / double(count + 1);
        ++count;
    }
}

int StartFlagOf(const QString &data)
{
    if (!data.startsWith(PollDataPrefix))
        return 0;
    bool ok = false;
    const int flag = data.mid(PollDataPrefix.size(), 2).toInt(&ok);
    return ok ? flag : 0;
}

// A host key is formed only from a name that could also name its folder.
bool CanFormHostKey(const QString &host, int port)
{
    if (IsGUIDHostKey(host))
        return MakeHostFolderName(host, QStringLiteral("0")).IsOk();
    return MakeHostFolderName(host.trimmed(), QString::number(port)).IsOk();
}

} // namespace

TReportCompletion::TReportCompletion(TDataModel &model, const TServerSettings &settings, TReportLoader &loader,
                                     IDriveEventSink &events, TPollSchedule &schedule, const IClock &clock,
                                     QObject *parent)
    : QObject(parent), m_model(model), m_settings(settings), m_loader(loader), m_events(events),
      m_schedule(schedule), m_clock(clock), m_debugCopies(HasSwitch(SwitchDebug))
{
    m_schedule.SetCompletion(this);
    connect(&m_schedule, &TPollSchedule::SilenceCheckDue, this, &TReportCompletion::CheckPushedHostsSilence);
}

TReportCompletion::~TReportCompletion()
{
    m_schedule.SetCompletion(nullptr);
}

void TReportCompletion::PollComplete(const TDownloadOutcome &outcome, bool dropped)
{
    const TDownloadRequest &request = outcome.Request;
    if (m_debugCopies && !request.TargetFile.isEmpty())
        QFile::copy(request.TargetFile, request.TargetFile + QStringLiteral("-DEBUG-")
                                            + m_clock.Now().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
    // A result nobody waits for any more (monitoring stopped, or the program stops and
    // cancelled the download) is thrown away, together with the report it may have left.
    if (dropped || outcome.Cancelled) {
        if (!request.TargetFile.isEmpty())
            QFile::remove(request.TargetFile);
        return;
    }

    emit ActivityLog(QStringLiteral("  %1 Conn: %2 ms, Compl: %3 ms")
                         .arg(request.Host)
                         .arg(outcome.ConnectTime)
                         .arg(outcome.CompleteTime));
    UpdateStatistics(outcome);
    ++ServerCounters().Polls;
    if (!outcome.Success)
        ++ServerCounters().FailedPolls;
    if (!outcome.LocalWriteError.isEmpty()) {
        // The host answered; its state stays as it was.
        m_schedule.LocalStoreFailures().Report(outcome.LocalWriteError, QFileInfo(request.TargetFile).absolutePath(),
                                               request.TargetFile);
        if (!request.TargetFile.isEmpty())
            QFile::remove(request.TargetFile);
        return;
    }
    if (IsWebServiceEntry(request.Host)) {
        if (outcome.Success)
            StartWebServiceClients(outcome);
        else
            WebServiceFailed(outcome);
        return;
    }
    if (outcome.Success)
        StoreAndLoad(outcome, StartFlagOf(request.Data));
    else
        HandleFailure(outcome);
}

void TReportCompletion::StartWebServiceClients(const TDownloadOutcome &outcome)
{
    const TWebServiceClients::TAnswer answer = m_webService.ListAnswered(outcome.Request.Host, outcome.WebReports);
    // Each client's report goes the way of a pushed report: stored by a download of its
    // own and then loaded under the client's key.
    const QDate today = m_clock.Now().date();
    for (const TWebServiceReport &report : answer.Reports) {
        const QString key = WebServiceClientHostKey(report.ClientId);
        const Result<QString> folder = GetHostDataFolder(key, QStringLiteral("0"));
        if (!folder)
            continue;
        if (!MakeFolderPath(folder.Value())) {
            m_schedule.LocalStoreFailures().Report(QStringLiteral("a host folder cannot be created"),
                                                   QFileInfo(folder.Value()).absoluteFilePath(), folder.Value());
            continue;
        }
        TDownloadRequest request;
        request.Host = key;
        request.Port = -1;
        request.TargetFile = folder.Value() + QLatin1Char('/') + DownloadFileName(today);
        request.Data = report.Text;
        request.Index = -1;
        m_schedule.StartDownload(request);
    }
    // A client that cannot be fetched, or is no longer listed, goes offline as a polled
    // host that does not answer.
    for (const QString &key : answer.Offline) {
        emit ActivityLog(LangText(kTextDownloadFailed) + QLatin1Char(' ') + key);
        MarkOffline(key, -1);
    }
    if (!answer.Offline.isEmpty())
        emit DisplayChanged();
}

void TReportCompletion::WebServiceFailed(const TDownloadOutcome &outcome)
{
    const QString entry = outcome.Request.Host;
    emit ActivityLog(LangText(kTextDownloadFailed) + QLatin1Char(' ') + entry);
    const QString reason = outcome.ErrorText.isEmpty() ? QStringLiteral("no answer") : outcome.ErrorText;
    for (const QString &key : m_webService.ListFailed(entry, reason))
        MarkOffline(key, -1);
    emit DisplayChanged();
}

void TReportCompletion::UpdateStatistics(const TDownloadOutcome &outcome)
{
    TDownloadStatistics &s = m_statistics;
    Accumulate(outcome.CompleteTime, s.MaxCompleteTime, s.MaxCompleteAt, s.AvgCompleteTime, s.CompleteCount, m_clock);
    Accumulate(outcome.ConnectTime, s.MaxConnectTime, s.MaxConnectAt, s.AvgConnectTime, s.ConnectCount, m_clock);
    emit StatisticsChanged();
}

QString TReportCompletion::ShownName(const TDownloadRequest &request) const
{
    const QString key = MakeHostKey(request.Host, request.Port);
    const QString webClient = m_webService.ClientName(key);
    if (!webClient.isEmpty())
        return QStringLiteral("web-service ") + webClient;
    // A pushed host is named as the window names it, by the computer name of its reports,
    // with the client id it pushes with; before any report only the id names it.
    if (IsGUIDHostKey(key)) {
        const QString client = QStringLiteral("client ") + TextForLogLine(key.mid(key.indexOf(QLatin1Char('-')) + 1));
        const PHostData host = m_model.HostList.FirstWithKey(key);
        const QString name = host && !host->ComputerName.trimmed().isEmpty() ? HostLabel(*host) : QString();
        return name.isEmpty() ? client : QStringLiteral("%1 (%2)").arg(TextForLogLine(name), client);
    }
    return QStringLiteral("%1 (%2)").arg(TextForLogLine(request.Host.trimmed())).arg(request.Port);
}

bool TReportCompletion::AcceptReport(const TDownloadRequest &request, const TStoredReport &report, THostState &state)
{
    const QString received = request.TargetFile;
    QString reason;
    if (!report.Complete)
        reason = QStringLiteral("it is incomplete (no XML, or its root element is not closed)");
    else if (!report.ParseError.isEmpty()) {
        // The parser's message quotes the line it stopped in, which after the repair is the
        // whole report: "xmlparse.txt" has it whole.
        const QString message = TextForLogLine(report.ParseError);
        reason = QStringLiteral("it is not well-formed XML even after the repair (")
            + (message.size() > kMaxReasonLength ? message.left(kMaxReasonLength) + QStringLiteral("...") : message)
            + QLatin1Char(')');
    }
    if (reason.isEmpty()) {
        if (state.Refused)
            WriteLog(QStringLiteral("Reports from %1 are usable again").arg(ShownName(request)));
        state.Refused = false;
        return true;
    }
    // It never takes the place of the day's good report, nor empties the host's drives:
    // it stays as the download's error file, and the host's records stay as they are.
    const QString errorFile = ErrorFileName(received);
    QFile::remove(errorFile);
    if (!ReplaceFile(received, errorFile))
        QFile::remove(received);
    if (!report.ParseError.isEmpty() && report.Complete)
        LogUnrepairedReport(errorFile, report.ParseError);
    if (!state.Refused) {
        // A host's first report has no stored one to stand in for it.
        QString newest, oldest, previous;
        GetReportFileNames(QFileInfo(received).absolutePath(), newest, oldest, previous);
        const QString kept = newest.isEmpty() ? QStringLiteral("no report of it is stored yet")
                                              : QStringLiteral("the stored report stays");
        WriteLog(QStringLiteral("Report from %1 refused: %2; %3, this one is kept as %4")
                     .arg(ShownName(request), reason, kept, errorFile));
    }
    state.Refused = true;
    return false;
}

void TReportCompletion::StoreAndLoad(const TDownloadOutcome &outcome, int startFlag)
{
    const TDownloadRequest &request = outcome.Request;
    const QString received = request.TargetFile;
    if (!CanFormHostKey(request.Host, request.Port) || !received.endsWith(kNewSuffix)) {
        emit ActivityLog(LangText(kTextNoHostKey) + QLatin1Char(' ') + received);
        emit ActivityLog(LangText(kTextCannotLoad) + QLatin1Char(' ') + received);
        if (!received.isEmpty())
            QFile::remove(received);
        return;
    }
    const QString hostKey = MakeHostKey(request.Host, request.Port);
    const QString report = received.chopped(kNewSuffix.size());
    const QString folder = QFileInfo(received).absolutePath();
    THostState &state = m_hosts[hostKey];
    // The bytes the download wrote, when it kept them, spare reading the file back.
    const TStoredReport stored =
        outcome.Report.Raw.isEmpty() ? ReceivedReportOf(ReadReportFile(received).ValueOr(QByteArray())) : outcome.Report;
    if (!AcceptReport(request, stored, state))
        return;
    const int hour = EpochMsToLocal(m_clock.WallMs()).second.hour();
    const QString historyCopy = HistoryCopyName(report, hour);
    if (!historyCopy.isEmpty() && state.HistoryCopy != historyCopy) {
        if (MakeHourlyHistoryCopy(received, report, hour))
            RemoveOldHistory(folder, kKeepHistoryDays, m_clock);
        if (QFileInfo::exists(historyCopy))
            state.HistoryCopy = historyCopy;
    }
    bool reportExisted = false;
    if (!ReplaceFile(received, report, &reportExisted)) {
        m_schedule.LocalStoreFailures().Report(QString::fromLocal8Bit(std::strerror(errno)), folder, report);
        QFile::remove(received);
        return;
    }
    m_schedule.LocalStoreFailures().Succeeded(folder);

    if (m_loader.LoadReceivedReport(report, stored, hostKey, startFlag)) {
        state.LastContactMs = m_clock.MonotonicMs();
        if (state.NeverAnswered) {
            state.NeverAnswered = false;
            WriteLog(QStringLiteral("Host %1 answered for the first time").arg(ShownName(request)));
        }
    }
    // Listing the folder on every report would cost more than the report itself.
    if (!reportExisted || !state.Trimmed) {
        RemoveOldReports(folder, kKeepOldestReports, kKeepReports, QString::fromLatin1(kReportMask));
        state.Trimmed = true;
    }
    emit DisplayChanged();
}

void TReportCompletion::HandleFailure(const TDownloadOutcome &outcome)
{
    const TDownloadRequest &request = outcome.Request;
    if (!QFileInfo::exists(request.TargetFile)) {
        emit ActivityLog(LangText(kTextDownloadFailed) + QLatin1Char(' ') + request.Host);
        if (m_settings.AutoExcludeOfflineHostsFromMonitoring)
            ExcludeLongOfflineHost(outcome);
    } else {
        emit ActivityLog(LangText(kTextCannotLoad) + QLatin1Char(' ') + request.TargetFile);
    }
    if (!request.TargetFile.isEmpty())
        QFile::remove(request.TargetFile);
    NoteNeverAnswered(outcome);
    MarkOffline(request.Host, request.Port);
    emit DisplayChanged();
}

void TReportCompletion::NoteNeverAnswered(const TDownloadOutcome &outcome)
{
    const TDownloadRequest &request = outcome.Request;
    // Pushed hosts fail only through the silence check, after they once pushed.
    if (request.Port < 0 || IsGUIDHostKey(request.Host) || request.TargetFile.isEmpty())
        return;
    THostState &state = m_hosts[MakeHostKey(request.Host, request.Port)];
    if (state.LastContactMs >= 0 || state.FailureSeen)
        return;
    state.FailureSeen = true;
    // A host that answered in an earlier run left its reports; one that never answered,
    // a mistyped name for one, leaves nothing else anywhere.
    QString newest, oldest, previous;
    GetReportFileNames(QFileInfo(request.TargetFile).absolutePath(), newest, oldest, previous);
    if (!newest.isEmpty())
        return;
    state.NeverAnswered = true;
    WriteLog(QStringLiteral("Host %1 has not answered yet: %2")
                 .arg(ShownName(request),
                      outcome.ErrorText.isEmpty() ? QStringLiteral("no report") : TextForLogLine(outcome.ErrorText)));
}

void TReportCompletion::ExcludeLongOfflineHost(const TDownloadOutcome &outcome)
{
    const TDownloadRequest &request = outcome.Request;
    if (request.TargetFile.isEmpty())
        return;
    QString newest, oldest, previous;
    GetReportFileNames(QFileInfo(request.TargetFile).absolutePath(), newest, oldest, previous);
    if (newest.isEmpty())
        return;
    const QDateTime written = QFileInfo(newest).lastModified();
    if (!written.isValid() || written.msecsTo(m_clock.Now()) / kMsPerDay <= m_settings.AutoExcludeOfflineHostsAfterDays)
        return;
    WriteHostArchived(request.Host, QString::number(request.Port), true);
    {
        QMutexLocker lock(&m_model.HostDataLock);
        for (PHostData host : m_model.HostList.AllWithNameAndPort(request.Host, request.Port))
            host->Archived = true;
    }
    m_schedule.RemoveList().SaveHostToBeRemovedFromPollList(request.Host.toUpper(), request.Port);
}

void TReportCompletion::MarkOffline(const QString &host, int port)
{
    const QString key = MakeHostKey(host, port);
    PHostData wentOffline = nullptr;
    // The event sink is called under the lock, as report loading calls it.
    QMutexLocker lock(&m_model.HostDataLock);
    // A host without disks has no drive to go offline; its record alone was online, and
    // its going offline is an event as much as a host's with drives.
    for (PHostData host : m_model.HostList.AllWithKey(key)) {
        if (host->Online)
            wentOffline = host;
        host->Online = false;
    }
    for (int position : m_model.DriveList.PositionsOfKey(key)) {
        PDriveRecord drive = m_model.DriveList.At(position);
        if (!drive || !drive->Online)
            continue;
        drive->Online = false;
        if (drive->Host) {
            drive->Host->Online = false;
            wentOffline = drive->Host;
        }
    }
    // Only now, with the host offline: "Online only" hides its drives.
    for (int position : m_model.DriveList.PositionsOfKey(key))
        if (PDriveRecord drive = m_model.DriveList.At(position))
            m_loader.RefilterDrive(*drive);
    if (wentOffline)
        m_events.DriveEvent(wentOffline, nullptr, LangText(kTextHostNotReachable), HostOffline, true, QString());
    m_loader.RebuildAndSortDriveIndexList();
}

void TReportCompletion::CheckPushedHostsSilence()
{
    const qint64 nowMs = m_clock.MonotonicMs();
    const QDateTime now = m_clock.Now();
    QList<TDownloadRequest> silent;
    for (PHostData host : m_model.HostList) {
        if (!host->Online || !IsGUIDHostKey(host->HostKey))
            continue;
        const QString key = host->HostKey.trimmed().toUpper();
        const qint64 contactMs = m_hosts.value(key).LastContactMs;
        // A host online without a report of this run (none should be) falls back to the
        // stored moment of its last contact.
        const qint64 silentMs =
            contactMs >= 0 ? nowMs - contactMs : SerialToDateTime(host->LastContact).msecsTo(now);
        if (silentMs / 1000 <= 2 * qint64(host->UpdateInterval) + 60)
            continue;
        const Result<QString> folder = GetHostDataFolder(key, QStringLiteral("0"));
        if (!folder || !MakeFolderPath(folder.Value()))
            continue;
        TDownloadRequest request;
        request.Host = key;
        request.Port = -1;
        request.TargetFile = folder.Value() + QLatin1Char('/') + DownloadFileName(now.date());
        request.Data = QString::fromLatin1(kDisconnectData);
        request.Index = -1;
        silent.append(request);
    }
    for (const TDownloadRequest &request : silent)
        m_schedule.StartDownload(request);
}

} // namespace kvl
