#include "core/server/poll_schedule.h"

#include "core/model/containers.h"
#include "core/model/date_serial.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/server/settings.h"
#include "core/transport/tcp_download.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/save_file.h"

#include <QFileInfo>
#include <QEventLoop>
#include <QPointer>
#include <QSaveFile>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>

namespace kvl {
namespace {

const QLatin1String kMarkLogFile("polllist.txt");
const QLatin1String kMarkDebugCopy("polllist2.txt");
const QLatin1String kWaitLogFile("!DETTHR.LOG");

constexpr int kTextWaiting = 200010;
constexpr int kTextMonitoring = 200032;
constexpr int kTextStopped = 200033;
constexpr int kTextPaused = 200034;
constexpr int kTextRemoved = 200174;

// Tells the schedule when a download's completion was thrown away without running, so
// that the download no longer counts as running and its mark can age.
struct TDoneToken {
    std::function<void()> Gone;
    bool Called = false;
    ~TDoneToken()
    {
        if (!Called && Gone)
            Gone();
    }
};

QString BusyKey(const QString &host, int port)
{
    return host.trimmed().toUpper() + QLatin1Char('*') + QString::number(port);
}

} // namespace

TPollSchedule::TPollSchedule(TDataModel &model, const TServerSettings &settings, IReportDownloads &downloads,
                             const IClock &clock, QObject *parent)
    : QObject(parent), m_model(model), m_settings(settings), m_downloads(downloads), m_clock(clock)
{
    m_timer.setInterval(TickInterval);
    // A coarse timer may fire up to 5 % late, which a host due just after a tick adds to
    // its wait for the next one.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TPollSchedule::Timer1Timer);
}

TPollSchedule::~TPollSchedule() = default;

void TPollSchedule::SetExternalTicks(bool external)
{
    m_externalTicks = external;
    if (external) {
        m_timer.stop();
    } else if (m_timerOn) {
        m_timerStartMs = m_clock.MonotonicMs();
        m_timer.start();
    }
}

void TPollSchedule::SetWaitLimits(int stepMs, int maxSteps)
{
    m_waitStepMs = stepMs;
    m_waitMaxSteps = maxSteps;
}

void TPollSchedule::LoadPollList(const TCustomization &customization)
{
    m_removeList.LoadPollRemoveFile();
    LoadPollListAtStartup(m_pollList, m_removeList, customization);
    InitPollList(customization);
}

void TPollSchedule::InitPollList(const TCustomization &customization)
{
    AddCloudEntries(m_pollList, customization);
    emit StateChanged(m_state);
}

bool TPollSchedule::CanStart() const
{
    return !m_pollList.IsEmpty() || m_settings.AcceptConnections;
}

int TPollSchedule::PollFrequency() const
{
    return GetPollFrequencySeconds(m_settings.Freq);
}

int TPollSchedule::SweepHostsPerTick() const
{
    const qint64 ticks = qint64(PollFrequency()) * 1000 / TickInterval;
    const qint64 count = m_pollList.Count();
    if (ticks <= 0 || count <= ticks)
        return 1;
    // The last hosts are asked for a tick before the cycle ends, so that their reports are
    // in within it.
    const qint64 sweepTicks = std::max<qint64>(1, ticks - 1);
    return int((count + sweepTicks - 1) / sweepTicks);
}

void TPollSchedule::WriteMarkLog(const QString &line)
{
    WriteLog(line, kMarkLogFile);
    // The copy holds every entry: within a tick, which may check many hosts whose
    // downloads still run, it is written once, at the tick's end.
    m_markCopyDue = true;
    if (!m_inTick)
        WriteMarkCopy();
}

void TPollSchedule::WriteMarkCopy()
{
    if (!m_markCopyDue)
        return;
    m_markCopyDue = false;
    // A debugging copy, replaced again and again: not worth forcing to the disk.
    WriteNewFileWhole(ResolveFileNoCase(GetDataFolder(), kMarkDebugCopy), m_pollList.DebugText().toUtf8(), true);
}

bool TPollSchedule::HostBusy(const TPollEntry &entry) const
{
    return m_busyHosts.value(BusyKey(entry.Host(), entry.Port())) > 0;
}

bool TPollSchedule::IsPollActive(int index)
{
    if (!m_pollList.IsValidIndex(index)) {
        WriteLog(QStringLiteral("Invalid hostindex: %1 (%2)").arg(index).arg(m_pollList.Count()), kMarkLogFile);
        return false;
    }
    const TPollEntry &entry = m_pollList.At(index);
    if (!entry.Mark)
        // A download whose mark a stop took away may still run; the host waits for it.
        return HostBusy(entry);
    const qint64 seconds = (m_clock.MonotonicMs() - entry.Mark->StartMs) / 1000;
    const bool running = m_running.contains(entry.Mark->DownloadId);
    if (!running && seconds > MarkMaxAgeSeconds) {
        WriteMarkLog(QStringLiteral("Inactive host: %1 / %2 sec").arg(entry.Name).arg(seconds));
        return false;
    }
    WriteMarkLog(QStringLiteral("Active host: %1 / %2 sec").arg(entry.Name).arg(seconds));
    return true;
}

QString TPollSchedule::HostFolderOf(const TPollEntry &entry)
{
    const Result<QString> name = MakeHostFolderName(entry.Host(), entry.PortText());
    if (!name) {
        m_localFailures.Report(QStringLiteral("no host folder for a poll-list entry: ") + name.Error(), entry.Name,
                               entry.Name);
        return QString();
    }
    QString folder;
    if (!m_hostFolders.Make(name.Value(), folder)) {
        m_localFailures.Report(QStringLiteral("a host folder cannot be created"), QFileInfo(folder).absoluteFilePath(),
                               folder);
        return QString();
    }
    return folder;
}

bool TPollSchedule::MakePollRequest(int index, TDownloadRequest &request)
{
    const TPollEntry &entry = m_pollList.At(index);
    request.Host = entry.Host();
    request.Port = entry.Port();
    request.Index = index;
    // The clients of a web-service entry are stored under keys of their own.
    if (IsWebServiceEntry(request.Host))
        return true;
    const QString folder = HostFolderOf(entry);
    if (folder.isEmpty())
        return false;
    request.TargetFile = folder + QLatin1Char('/') + DownloadFileName(EpochMsToLocal(m_clock.WallMs()).first);
    return true;
}

void TPollSchedule::PollSingleHost(int index, int startFlag)
{
    if (!m_pollList.IsValidIndex(index) || IsPollActive(index))
        return;
    const TPollEntry &entry = m_pollList.At(index);
    if (m_removeList.IsHostSetPollRemoved(entry.Host(), entry.PortText()))
        return;
    TDownloadRequest request;
    if (!MakePollRequest(index, request))
        return;
    request.Data = PollDataPrefix + QString::number(startFlag);
    emit ActivityLog(QStringLiteral("Downloading ") + entry.Name);
    Launch(request, index);
}

void TPollSchedule::StartDownload(const TDownloadRequest &request)
{
    const QString busyKey = BusyKey(request.Host, request.Port);
    if (m_busyHosts.value(busyKey) > 0) {
        // Two downloads of one host would share its target file: the newest waits for
        // the running one, and an older waiting one is superseded.
        m_waitingDownloads.insert(busyKey, request);
        return;
    }
    Launch(request, -1);
}

void TPollSchedule::Launch(const TDownloadRequest &request, int markIndex)
{
    const quint64 id = ++m_nextDownloadId;
    const QString busyKey = BusyKey(request.Host, request.Port);
    m_running.insert(id, TRunning{busyKey});
    ++m_busyHosts[busyKey];
    if (markIndex >= 0) {
        m_pollList.At(markIndex).Mark =
            TRunMark{id, m_clock.MonotonicMs(), EpochMsToSerial(m_clock.WallMs())};
    }
    QPointer<TPollSchedule> self(this);
    auto token = std::make_shared<TDoneToken>();
    token->Gone = [self, id] {
        if (self)
            self->ForgetDownload(id);
    };
    m_downloads.Start(request, [self, id, token](const TDownloadOutcome &outcome) {
        token->Called = true;
        if (self)
            self->OnDownloadDone(id, outcome);
    });
}

void TPollSchedule::ForgetDownload(quint64 id)
{
    if (!m_running.contains(id))
        return;
    const TRunning running = m_running.take(id);
    if (--m_busyHosts[running.HostKey] <= 0) {
        m_busyHosts.remove(running.HostKey);
        if (m_waitingDownloads.contains(running.HostKey))
            Launch(m_waitingDownloads.take(running.HostKey), -1);
    }
    if (m_waitLoop && m_running.isEmpty())
        m_waitLoop->quit();
}

int TPollSchedule::FindMarkOf(int index, quint64 id) const
{
    const auto owns = [&](int i) { return m_pollList.At(i).Mark && m_pollList.At(i).Mark->DownloadId == id; };
    if (m_pollList.IsValidIndex(index) && owns(index))
        return index;
    // The list may have been rebuilt meanwhile; the mark, not the position, names the entry.
    for (int i = 0; i < m_pollList.Count(); ++i)
        if (owns(i))
            return i;
    return -1;
}

void TPollSchedule::OnDownloadDone(quint64 id, const TDownloadOutcome &outcome)
{
    const int index = outcome.Request.Index;
    const int markIndex = index >= 0 ? FindMarkOf(index, id) : -1;
    const bool dropped = index >= 0 && markIndex < 0;
    if (m_completion)
        m_completion->PollComplete(outcome, dropped);
    if (markIndex >= 0)
        m_pollList.At(markIndex).Mark.reset();
    emit ValuesChanged();
    // Counted as running until its outcome is applied, so a wait sees the drop through.
    ForgetDownload(id);
}

void TPollSchedule::Timer1Timer()
{
    ++m_tickCount;
    // The system's time zone is looked at once a tick: the names and hours a download
    // takes from the local time read the zone as it was then, without a look on disk
    // for each.
    tzset();
    if (!m_pollList.IsEmpty()) {
        m_inTick = true;
        PollHosts();
        m_inTick = false;
        WriteMarkCopy();
    } else {
        m_idleProgress += 10;
        if (m_idleProgress > 100)
            m_idleProgress = 0;
        m_progressPosition = m_idleProgress;
        m_progressCaption.clear();
        emit ProgressChanged(m_progressPosition, m_progressCaption);
    }
    // The silence check walks every host record: the polls due in this tick start first,
    // so that with thousands of hosts none of them waits for it.
    if (m_tickCount % SilenceCheckTicks == 1)
        emit SilenceCheckDue();
    emit Ticked(m_tickCount);
}

void TPollSchedule::PollHosts()
{
    const int count = m_pollList.Count();
    const int frequency = PollFrequency();
    const qint64 now = m_clock.MonotonicMs();

    if (m_forcedIndex >= 0)
        SweepStep(now);
    if (m_forcedIndex != -1 || count == 0)
        return;

    if (m_nextHost >= count) {
        m_nextHost = 0;
        m_cycleStartMs = now;
    }
    const double spacing = double(frequency) / count;
    double due = 0;
    double elapsed = 0;
    // Every entry whose moment has come is polled now, so the moments stay evenly spaced
    // even when a cycle holds more hosts than ticks.
    for (int polled = 0; polled < count; ++polled) {
        due = spacing * (m_nextHost + 1);
        elapsed = double(now - m_cycleStartMs) / 1000.0;
        if (due > elapsed)
            break;
        if (m_scheduleStartTime < 0)
            m_scheduleStartTime = DateTimeToSerial(m_clock.Now());
        PollSingleHost(m_nextHost, 0);
        if (++m_nextHost >= count) {
            m_nextHost = 0;
            // The next cycle begins where this one ends; after a stall of more than a
            // cycle it begins now rather than polling whole cycles in a burst.
            m_cycleStartMs += qint64(frequency) * 1000;
            if (now - m_cycleStartMs > qint64(frequency) * 1000)
                m_cycleStartMs = now;
        }
    }
    due = spacing * (m_nextHost + 1);
    elapsed = double(now - m_cycleStartMs) / 1000.0;
    const QString label = NextHostLabel(m_nextHost);
    if (label != m_nextHostText) {
        m_nextHostText = label;
        emit NextHostChanged(label);
    }
    ShowProgress(due, elapsed, count, frequency);
}

void TPollSchedule::StartSweep()
{
    m_scheduleStartTime = -1;
    m_forcedIndex = 0;
    m_sweepStartMs = m_clock.MonotonicMs();
    m_sweepTicks = 0;
}

void TPollSchedule::SweepStep(qint64 now)
{
    const int count = m_pollList.Count();
    const int perTick = SweepHostsPerTick();
    ++m_sweepTicks;
    qint64 due = m_forcedIndex + 1;
    if (perTick > 1) {
        // A fleet larger than a cycle's ticks: ticks that come late catch up on the clock,
        // so the sweep still ends within the cycle.
        const qint64 ticks = std::max(m_sweepTicks, (now - m_sweepStartMs) / TickInterval);
        due = std::max(due, std::min<qint64>(count, ticks * perTick));
    }
    while (m_forcedIndex < due && m_forcedIndex < count) {
        PollSingleHost(m_forcedIndex, m_startFlag);
        ++m_forcedIndex;
    }
    if (m_forcedIndex >= count) {
        m_forcedIndex = -1;
        m_cycleStartMs = now;
        m_startFlag = 0;
        // A one-off sweep (poll now while not monitoring) ends here.
        if (m_state != TMonitoringState::Running)
            SetTimerOn(false);
    }
}

void TPollSchedule::ShowProgress(double due, double elapsed, int count, int frequency)
{
    const long remaining = std::max(0L, std::lround(due - elapsed));
    int position = 100;
    if (!(due < elapsed || due <= 0 || frequency == 0 || count == 0 || remaining == 0))
        position = 100 - int((due - elapsed) / (double(frequency) / count) * 100);
    position = std::clamp(position, 0, 100);
    const QString caption = QString::number(remaining);
    if (position != m_progressPosition || caption != m_progressCaption) {
        m_progressPosition = position;
        m_progressCaption = caption;
        emit ProgressChanged(position, caption);
    }
}

QString TPollSchedule::NextHostLabel(int index) const
{
    if (!m_pollList.IsValidIndex(index))
        return QString();
    const TPollEntry &entry = m_pollList.At(index);
    const QString host = entry.Host();
    const int port = entry.Port();
    QString text = host;
    if (port != DefaultAgentPort)
        text += QStringLiteral(" (%1)").arg(port);
    if (m_removeList.IsHostSetPollRemoved(host, entry.PortText()))
        text += QStringLiteral(" (%1)").arg(LangText(kTextRemoved));
    if (const THostData *record = m_model.HostList.FindHost(host, port); record && !record->Description.isEmpty())
        text = record->Description + QStringLiteral(" - ") + text;
    return text;
}

void TPollSchedule::SetTimerOn(bool on)
{
    m_timerOn = on;
    if (on && !m_externalTicks) {
        m_timerStartMs = m_clock.MonotonicMs();
        m_timer.start(TickInterval);
    } else {
        m_timer.stop();
    }
}

void TPollSchedule::SetState(TMonitoringState state)
{
    m_state = state;
    emit StateChanged(state);
}

void TPollSchedule::SetStatusText(const QString &text)
{
    m_statusText = text;
    emit StatusTextChanged(text);
}

void TPollSchedule::SetScheduleVisible(bool visible)
{
    if (visible == m_scheduleVisible)
        return;
    m_scheduleVisible = visible;
    emit ScheduleVisibleChanged(visible);
}

void TPollSchedule::Start1Click(TActor actor)
{
    if (m_state != TMonitoringState::Stopped || !CanStart())
        return;
    m_startFlag = actor == TActor::Program ? 1 : 0;
    StartTimer();
    SetState(TMonitoringState::Running);
    SetStatusText(LangText(kTextMonitoring));
    if (actor == TActor::User)
        emit GlobalLogEntry(QStringLiteral("--- %1 ---").arg(LangText(kTextMonitoring)), GlobalLogCodeStart);
}

void TPollSchedule::StartTimer()
{
    SetScheduleVisible(!m_pollList.IsEmpty());
    emit PushEndpointStart();
    StartSweep();
    SetTimerOn(true);
}

void TPollSchedule::DropMarks()
{
    for (int i = 0; i < m_pollList.Count(); ++i)
        m_pollList.At(i).Mark.reset();
}

void TPollSchedule::Stop1Click(TActor actor, bool wait)
{
    if (m_state == TMonitoringState::Running) {
        StopTimer(false);
        SetState(TMonitoringState::Stopped);
        SetStatusText(LangText(kTextStopped));
        emit StopAlertSound();
        if (actor == TActor::User)
            emit GlobalLogEntry(QStringLiteral("--- %1 ---").arg(LangText(kTextStopped)), GlobalLogCodeStop);
        {
            QMutexLocker lock(&m_model.HostDataLock);
            for (int i = 0; i < m_model.DriveList.Count(); ++i)
                if (PDriveRecord drive = m_model.DriveList.At(i))
                    drive->Online = false;
            // Hosts without disks are online by their record alone.
            for (PHostData host : m_model.HostList)
                host->Online = false;
        }
        // Downloads still running find their marks gone and drop their results.
        DropMarks();
        emit ValuesChanged();
    }
    if (wait)
        WaitForDownloads();
}

void TPollSchedule::WaitForDownloads()
{
    int waited = 0;
    if (!CheckAndWaitToAllFinish(&waited))
        WriteLog(QStringLiteral("Detection thread running, wait time: %1").arg(waited), kWaitLogFile);
}

void TPollSchedule::StopTimer(bool wait)
{
    emit PushEndpointStop();
    SetScheduleVisible(false);
    SetTimerOn(false);
    if (wait)
        WaitForDownloads();
}

bool TPollSchedule::CheckAndWaitToAllFinish(int *waitedMs)
{
    int steps = 0;
    if (!m_running.isEmpty()) {
        // The state it told before the wait ("Monitoring stopped") comes back after it.
        const QString before = m_statusText;
        const QString base = LangText(kTextWaiting);
        SetStatusText(base);
        QEventLoop loop;
        QTimer step;
        step.setInterval(m_waitStepMs);
        QString dots;
        connect(&step, &QTimer::timeout, &loop, [&] {
            ++steps;
            if (steps % 5 == 0) {
                dots += QLatin1Char('.');
                SetStatusText(base + dots);
            }
            if (steps >= m_waitMaxSteps)
                loop.quit();
        });
        m_waitLoop = &loop;
        step.start();
        loop.exec();
        m_waitLoop = nullptr;
        SetStatusText(before);
    }
    if (waitedMs)
        *waitedMs = steps * m_waitStepMs;
    return m_running.isEmpty();
}

void TPollSchedule::ToolButtonPauseClick()
{
    const qint64 now = m_clock.MonotonicMs();
    if (m_state == TMonitoringState::Running) {
        m_pauseStartMs = now;
        SetTimerOn(false);
        SetState(TMonitoringState::Paused);
        SetStatusText(LangText(kTextPaused));
    } else if (m_state == TMonitoringState::Paused) {
        // The cycle goes on where it stood, not with every host that fell due meanwhile.
        m_cycleStartMs += now - m_pauseStartMs;
        m_sweepStartMs += now - m_pauseStartMs;
        SetTimerOn(true);
        SetState(TMonitoringState::Running);
        SetStatusText(LangText(kTextMonitoring));
    }
}

void TPollSchedule::ResumeWithSweep()
{
    if (m_state != TMonitoringState::Paused)
        return;
    ToolButtonPauseClick();
    SetScheduleVisible(!m_pollList.IsEmpty());
    // A silent sweep of the program's start still under way goes on as it was.
    if (m_forcedIndex >= 0 || m_pollList.IsEmpty())
        return;
    // No start: alerts wait for no first regular poll.
    const double started = m_scheduleStartTime;
    StartSweep();
    m_scheduleStartTime = started;
    m_startFlag = 0;
}

void TPollSchedule::ToolButtonUpdateHostInfoClick(const THostData *selectedHost)
{
    if (m_pollList.IsEmpty())
        return;
    if (!selectedHost) {
        if (m_timerOn)
            return;
        StartSweep();
        SetTimerOn(true);
        return;
    }
    const QString port = QString::number(selectedHost->Port);
    for (int i = 0; i < m_pollList.Count(); ++i) {
        const TPollEntry &entry = m_pollList.At(i);
        if (entry.Host().compare(selectedHost->HostName.trimmed(), Qt::CaseInsensitive) != 0
            || entry.PortText() != port)
            continue;
        if (IsPollActive(i))
            return;
        m_scheduleStartTime = -1;
        TDownloadRequest request;
        if (!MakePollRequest(i, request))
            return;
        emit ActivityLog(QStringLiteral("Downloading ") + entry.Name);
        Launch(request, i);
        return;
    }
}

} // namespace kvl
