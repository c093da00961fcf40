#pragma once
// The poll schedule: a 500 ms tick that first sweeps over every poll-list entry, one per
// tick (as many per tick as it takes to end within one poll cycle when the list holds
// more entries than a cycle has ticks), and then spreads the entries evenly over the
// poll cycle, plus start, stop and pause of monitoring and the manual polls. Runs in the main thread; the window and the
// service both drive it and follow its state through the signals.
#include "core/model/host_keys.h"
#include "core/server/local_store_failures.h"
#include "core/server/poll_list.h"
#include "core/server/report_downloads.h"
#include "foundation/clock.h"

#include <QHash>
#include <QObject>
#include <QTimer>

class QEventLoop;

namespace kvl {

class THostData;
class TServerSettings;
struct TCustomization;
struct TDataModel;

enum class TMonitoringState { Stopped, Running, Paused };

// Who asked for a start or stop: the user (logged in the global log; a start of the
// user's polls its first sweep as usual) or the program itself (around dialogs, at
// start-up and close; its first sweep does not announce hosts online).
enum class TActor { User, Program };

// Applies the outcome of a finished download (the completion of a poll).
class IDownloadCompletion {
public:
    virtual ~IDownloadCompletion() = default;
    // dropped: the download's mark was taken away meanwhile (monitoring stopped), so
    // nothing of its result may be used.
    virtual void PollComplete(const TDownloadOutcome &outcome, bool dropped) = 0;
};

// Global log codes of a start and stop by the user.
inline constexpr int GlobalLogCodeStart = 0xF0;
inline constexpr int GlobalLogCodeStop = 0xF1;

class TPollSchedule : public QObject {
    Q_OBJECT
public:
    static constexpr int TickInterval = 500;          // ms
    static constexpr int MarkMaxAgeSeconds = 120;     // a mark older than this whose download is gone is stale
    static constexpr int SilenceCheckTicks = 60;
    static constexpr int WaitStepMs = 100;
    static constexpr int WaitMaxSteps = 621;

    TPollSchedule(TDataModel &model, const TServerSettings &settings, IReportDownloads &downloads,
                  const IClock &clock = SystemClock(), QObject *parent = nullptr);
    ~TPollSchedule() override;

    TPollList &PollList() { return m_pollList; }
    const TPollList &PollList() const { return m_pollList; }
    TPollRemoveList &RemoveList() { return m_removeList; }
    // Failures to store reports here, logged once per cause; shared with the completion.
    TLocalStoreFailures &LocalStoreFailures() { return m_localFailures; }
    void SetCompletion(IDownloadCompletion *completion) { m_completion = completion; }
    // The ticks come from the caller (Timer1Timer) instead of the own timer. For tests.
    void SetExternalTicks(bool external);
    // The limits of the wait for running downloads. For tests.
    void SetWaitLimits(int stepMs, int maxSteps);

    // Start-up: "pollremove.dat" and "hosts.cfg" read and brought up to date.
    void LoadPollList(const TCustomization &customization);
    // Web-service entries added; the start controls follow.
    void InitPollList(const TCustomization &customization);

    TMonitoringState State() const { return m_state; }
    // The start control is offered: hosts to poll, or the push endpoint to run.
    bool CanStart() const;
    bool TimerActive() const { return m_timerOn; }
    int PollFrequency() const;
    // Entries the forced sweep polls per tick: one while the list fits in one cycle's
    // ticks, else as many as end the sweep a tick before one cycle has passed.
    int SweepHostsPerTick() const;
    // Day number of the first regular poll after a start; -1 before it.
    double ScheduleStartTime() const { return m_scheduleStartTime; }
    qint64 TickCount() const { return m_tickCount; }
    int ForcedIndex() const { return m_forcedIndex; }
    int NextHost() const { return m_nextHost; }
    // On the schedule's monotonic clock: when the current regular cycle began, and when the
    // poll timer was last switched on (its ticks follow TickInterval apart from then).
    qint64 CycleStartMs() const { return m_cycleStartMs; }
    qint64 TimerStartMs() const { return m_timerStartMs; }
    int RunningDownloads() const { return int(m_running.size()); }

    // What the window shows of the schedule.
    bool ScheduleVisible() const { return m_scheduleVisible; }
    QString NextHostText() const { return m_nextHostText; }
    int ProgressPosition() const { return m_progressPosition; }
    QString ProgressCaption() const { return m_progressCaption; }
    QString StatusText() const { return m_statusText; }

    bool IsPollActive(int index);
    void PollSingleHost(int index, int startFlag);
    // A download that does not come from the poll list (pushed reports, silent hosts):
    // its outcome goes to the completion like every other. While the host has a download
    // running it waits, only the newest waiting one being kept.
    void StartDownload(const TDownloadRequest &request);

    void Timer1Timer();
    void PollHosts();

    void Start1Click(TActor actor);
    // With wait, the downloads still running are waited for (up to WaitMaxSteps steps);
    // their results are dropped either way.
    void Stop1Click(TActor actor, bool wait = false);
    void ToolButtonPauseClick();
    // Ends a pause the program made around a dialog: the cycle goes on where it stood, and
    // a sweep asks every entry at once, so that hosts the dialog added are polled. Unlike
    // the sweep of a start it announces the hosts that come online.
    void ResumeWithSweep();
    void StartTimer();
    void StopTimer(bool wait);
    // Runs the event loop until no download runs or the limit passed; false when it gave up.
    bool CheckAndWaitToAllFinish(int *waitedMs = nullptr);

    // Poll now: without a host a one-off sweep over every entry (when the timer is off),
    // with a host that host's entry alone.
    void ToolButtonUpdateHostInfoClick(const THostData *selectedHost = nullptr);

    // The next-host label's text for an entry.
    QString NextHostLabel(int index) const;

signals:
    void StateChanged(kvl::TMonitoringState state);
    void StatusTextChanged(const QString &text);
    void ScheduleVisibleChanged(bool visible);
    void NextHostChanged(const QString &text);
    void ProgressChanged(int position, const QString &caption);
    void ActivityLog(const QString &text);
    void GlobalLogEntry(const QString &text, int code);
    void PushEndpointStart();
    void PushEndpointStop();
    void StopAlertSound();
    // Every tick, after the schedule step (the repeated alert sound follows it).
    void Ticked(qint64 tickCount);
    void SilenceCheckDue();
    // The summary values are due for a refresh.
    void ValuesChanged();

private:
    struct TRunning {
        QString HostKey;     // host and port of the entry, for the one-download-per-host rule
    };
    void Launch(const TDownloadRequest &request, int markIndex);
    void OnDownloadDone(quint64 id, const TDownloadOutcome &outcome);
    void ForgetDownload(quint64 id);
    int FindMarkOf(int index, quint64 id) const;
    bool HostBusy(const TPollEntry &entry) const;
    // The request of a poll of the entry; false, with the cause logged, when its report
    // would have nowhere to go here.
    bool MakePollRequest(int index, TDownloadRequest &request);
    void WriteMarkLog(const QString &line);
    void WriteMarkCopy();
    void SetTimerOn(bool on);
    void SetState(TMonitoringState state);
    void SetStatusText(const QString &text);
    void SetScheduleVisible(bool visible);
    void ShowProgress(double due, double elapsed, int count, int frequency);
    void DropMarks();
    void WaitForDownloads();
    void StartSweep();
    void SweepStep(qint64 now);
    QString HostFolderOf(const TPollEntry &entry);

    TDataModel &m_model;
    const TServerSettings &m_settings;
    IReportDownloads &m_downloads;
    const IClock &m_clock;
    IDownloadCompletion *m_completion = nullptr;
    TPollList m_pollList;
    TPollRemoveList m_removeList;
    TLocalStoreFailures m_localFailures;
    THostFolders m_hostFolders;
    QTimer m_timer;
    bool m_externalTicks = false;
    bool m_timerOn = false;
    TMonitoringState m_state = TMonitoringState::Stopped;

    qint64 m_tickCount = 0;
    bool m_inTick = false;
    bool m_markCopyDue = false; // "polllist2.txt" is behind the marks
    int m_forcedIndex = -1;
    qint64 m_sweepStartMs = 0;
    qint64 m_sweepTicks = 0;
    int m_nextHost = 0;
    // The regular cycle runs on the monotonic clock rather than on counted ticks, so a
    // late tick never shifts the hosts after it.
    qint64 m_cycleStartMs = 0;
    qint64 m_pauseStartMs = 0;
    qint64 m_timerStartMs = 0;
    double m_scheduleStartTime = -1;
    int m_startFlag = 0;
    int m_idleProgress = 0;

    bool m_scheduleVisible = false;
    QString m_nextHostText;
    int m_progressPosition = 0;
    QString m_progressCaption;
    QString m_statusText;

    quint64 m_nextDownloadId = 0;
    QHash<quint64, TRunning> m_running;
    QHash<QString, int> m_busyHosts;
    QHash<QString, TDownloadRequest> m_waitingDownloads;
    QEventLoop *m_waitLoop = nullptr;
    int m_waitStepMs = WaitStepMs;
    int m_waitMaxSteps = WaitMaxSteps;
};

} // namespace kvl
