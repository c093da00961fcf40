#pragma once
// The monitoring server without any window: the window of the application and the
// service each own one. It brings the server up in a fixed order, starts and stops
// monitoring, and takes it down again, waiting for the downloads and jobs it started.
#include "core/alerts/alert_channels.h"
#include "core/alerts/alert_sound.h"
#include "core/model/containers.h"
#include "core/model/drive_filter.h"
#include "core/model/drive_list_display.h"
#include "core/server/client_packages.h"
#include "core/server/poll_schedule.h"
#include "core/server/server_web_view.h"
#include "core/server/settings.h"
#include "core/server/single_instance.h"
#include "core/server/window_state.h"
#include "foundation/disk_engine.h"
#include "foundation/lang_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace kvl {

class TEventProcessor;
class TMailQueue;
class TMailSender;
class TWebhookQueue;
class TAlertProgram;
class IBalloonNotifier;
class TReportCompletion;
class TPushServer;
class TTCPReportDownloads;
class TMainThreadSorter;
class TPipeQueryHandler;
class TPipeServer;
class TPipeRepaintNotifier;
class TReportLoader;
class TDriveDatabase;
class TTCPReportDownloads;

inline constexpr char kPollListFileName[] = "hosts.cfg";
inline constexpr char kIconLogFileName[] = "iconlog.txt";

// Global log codes of the server's own start and end.
inline constexpr int kServerStartedCode = 0xF2;
inline constexpr int kServerStoppedCode = 0xF3;

// The steps of start-up, in the order they run.
enum class TStartupStep {
    MailQueue,
    WindowState,
    Settings,
    Language,
    ClientPackages,
    Customization,
    RemovalList,
    HostDataFolder,
    GlobalLog,
    PollList,
    TrayIcons, // the window prepares its tray icons and pictures here
    LoadReports,
    Pipe,
    Started,
};

struct TServerCoreOptions {
    QStringList Arguments; // the command line without the program path
    bool ServiceMode = false;
    QString ProgramFolder; // read-only files beside the program; GetProgramFolder() when empty
    // Plays the alert sound; without one (the service) the sound only leaves log lines.
    IAlertSoundPlayer *SoundPlayer = nullptr;
    // Starts report downloads; without one they run over TCP. Tests hand in their own.
    IReportDownloads *Downloads = nullptr;
    // The clock of monitoring and alerts; the system clock when none. Tests hand in their own.
    const IClock *Clock = nullptr;
    // Where the push endpoint listens; every IPv4 address on ConnectionPort when empty.
    // Tests keep it on loopback (port 0: any free port).
    QString PushListenAddress;
    int PushListenPort = 0;
};

class TServerCore : public QObject {
    Q_OBJECT
public:
    static constexpr int DriveListColumnCount = 22;
    static constexpr int MailTimerMs = 1000;
    // Ticks of the mail timer between two returns of free memory while monitoring runs.
    static constexpr int FreeMemoryTicks = 60;
    // Closing waits this many steps of this length for running downloads and jobs, all
    // waits of a close together.
    static constexpr int ShutdownWaitStepMs = 100;
    static constexpr int ShutdownWaitSteps = 621;
    // The longest a stop of the service may take: that wait, and time beside it to end
    // the push endpoint and the mail sender and to save and log. The installed service
    // unit gives the service manager this long before it kills the service.
    static constexpr int StopTimeoutSeconds = ShutdownWaitSteps * ShutdownWaitStepMs / 1000 + 30;

    explicit TServerCore(TServerCoreOptions options, QObject *parent = nullptr);
    ~TServerCore() override;
    TServerCore(const TServerCore &) = delete;
    TServerCore &operator=(const TServerCore &) = delete;

    // Called before each start-up step runs.
    std::function<void(TStartupStep)> OnStartupStep;

    // Start-up in its fixed order. Fails only when no language file can be used: the
    // caller shows the message and ends with its exit code.
    TLanguageInitResult Create();
    // Finishes start-up: with AutoStart monitoring starts; otherwise an empty poll list
    // without any pushed host asks for the first-run dialog (IntroRequested).
    void InitServer();
    // What is left after the event loop ended by itself: the instance lock goes.
    void TerminateServer();

    // Monitoring through the poll schedule; a paused schedule does not count as running.
    void StartMonitoring(TActor actor = TActor::User);
    // With wait, the downloads still running are waited for.
    void StopMonitoring(TActor actor = TActor::User, bool wait = false);
    bool MonitoringRunning() const { return m_schedule->State() == TMonitoringState::Running; }
    void PauseMonitoring();
    void ContinueMonitoring();

    // Downloads and jobs this server started and that still run. Closing waits for them.
    void TaskStarted() { ++m_runningTasks; }
    void TaskFinished();
    int RunningTasks() const { return m_runningTasks; }
    // One wait step of closing (ShutdownWaitStepMs); by default the event loop runs for
    // that long, so that completions arrive. Tests hand in their own.
    std::function<void()> ShutdownWaitStep;
    // Waits while tasks run, at most maxSteps steps; gives the steps waited.
    int WaitForRunningTasks(int maxSteps = ShutdownWaitSteps);

    // Shutdown. The window asks its question first when NeedsExitQuestion holds.
    bool ShutdownInProgress = false;
    bool TerminateRequested = false;
    bool NeedsExitQuestion() const { return m_settings.ExitConfirm && !TerminateRequested; }
    // The exit question; while monitoring is stopped only its first line.
    QString ExitQuestion() const;
    // Stops monitoring, cancels the report downloads in flight (their results are dropped),
    // waits for running tasks, saves the window state, logs the end and gives up the
    // instance lock.
    void Shutdown();

    // The single instance of this run, if the caller took one; its commands arrive here.
    void SetSingleInstance(TSingleInstance *instance);
    void HandleInstanceCommand(TInstanceCommand command);

    // One line of the global event log with its event code and the time.
    void AddEntryToGlobalLog(const QString &text, int code);
    // Where alerts go: the window sets the balloon notifier and the pop-up; the service
    // leaves them unset and those channels only log.
    TAlertChannels &Channels() { return m_channels; }
    // The desktop's balloons: alert balloons and the results of mail sends.
    void SetBalloonNotifier(IBalloonNotifier *balloons);
    TAlertSound &Sound() { return m_sound; }
    const IClock &Clock() const { return m_clock; }
    TPollSchedule &Schedule() { return *m_schedule; }
    // Exists from Create on.
    TReportCompletion &Completion() { return *m_completion; }
    // The push endpoint; runs while monitoring runs. Whoever changes section FilterGUID
    // of the settings calls its PublishFilters.
    TPushServer &Push() { return *m_push; }

    TDataModel &Model() { return m_model; }
    // The drive list's order and refresh, for the window and the pipe's sort query.
    TDriveListDisplay &DriveListDisplay() { return m_driveList; }
    TDriveListFilter &DriveListFilter() { return m_driveFilter; }
    // The drive list and the pipe take the settings again (after the configuration changed
    // them).
    void ApplyDriveListSettings();
    // The service pipe: started at start-up in both modes, unless another process serves
    // its name already (then null).
    TPipeServer *PipeServer() { return m_pipe.get(); }
    // The web view, made at start-up when the program handed in its maker; else null.
    IServerWebView *WebView() { return m_webView.get(); }
    // Both exist from Create on.
    TReportLoader &Loader() { return *m_loader; }
    TEventProcessor &Events() { return *m_events; }
    // The drive database the loader hands received drives to; exists from Create on.
    TDriveDatabase &Database() { return *m_database; }
    // The disk engine's state, read at the start of Create.
    const TDiskEngine &DiskEngine() const { return m_diskEngine; }
    TMailQueue &Mail() { return *m_mailQueue; }
    // The webhook deliveries and the alert program; their targets are Settings().Hooks.
    TWebhookQueue &Webhooks() { return *m_webhooks; }
    TAlertProgram &AlertProgram() { return *m_alertProgram; }
    TServerSettings &Settings() { return m_settings; }
    const TServerSettings &Settings() const { return m_settings; }
    TWindowState &WindowState() { return m_windowState; }
    bool IsServiceMode() const { return m_options.ServiceMode; }
    const QStringList &Arguments() const { return m_options.Arguments; }
    // Where the read-only files beside the program lie.
    const QString &ProgramFolder() const { return m_options.ProgramFolder; }

    QStringList AlertHistory;
    const TClientPackages &ClientPackages() const { return m_clientPackages; }
    QString TempUnitSuffix;
    int PollFrequency = 0;
    QString GlobalLogFile;
    QString PollListFile;
    QString HostDataFolder;
    QString IconLogFile;
    QDateTime ServerStartTime;
    // The status line text after start-up ("started in n ms").
    QString StartupStatus;

    // Temperatures in the display unit of the settings.
    int ConvertTemp(int celsius) const;
    int ConvertTempBack(int shown) const;
    double ConvertTempF(double celsius) const;

signals:
    void ShowRequested();
    void CloseRequested();
    void IntroRequested();
    void MonitoringChanged(bool running);
    void PollTick();
    void MailTick();
    // A line of the activity log: downloads started and finished, reports that could not
    // be loaded. May be sent from the start-up's reading threads.
    void ActivityLog(const QString &text);
    // This server cannot store what it must (reports, its settings at the end), or can
    // again: once per episode. The window shows it in its status bar; the service has
    // written it to standard error already.
    void LocalStoreNotice(const QString &text);

private:
    void Step(TStartupStep step);
    void NoticeLocalFailure(const QString &line);
    // A problem met while starting: the diagnostic log, and standard error in service mode.
    void SayStartProblem(const QString &line);
    void ChooseLanguageIndex();
    void PreparePipe();
    void ConnectSchedule();
    void OnScheduleStateChanged(TMonitoringState state);
    bool HasPushedHost() const;

    TServerCoreOptions m_options;
    const IClock &m_clock;
    TDataModel m_model;
    TDriveListDisplay m_driveList{m_model};
    TDriveListFilter m_driveFilter{m_driveList};
    TServerSettings m_settings;
    TWindowState m_windowState;
    TClientPackages m_clientPackages;
    std::unique_ptr<TMailSender> m_mailSender;
    std::unique_ptr<TMailQueue> m_mailQueue;
    std::unique_ptr<TWebhookQueue> m_webhooks;
    std::unique_ptr<TAlertProgram> m_alertProgram;
    // Counts every download the schedule starts as a running task, until its completion
    // ran; completions run in turns that leave the event loop its share.
    class TCountedDownloads;
    std::unique_ptr<IAlertSoundPlayer> m_ownSoundPlayer;
    TAlertSound m_sound;
    TAlertChannels m_channels;
    std::unique_ptr<TEventProcessor> m_events;
    TDiskEngine m_diskEngine;
    std::unique_ptr<TDriveDatabase> m_database; // outlives the loader that uses it
    std::unique_ptr<TReportLoader> m_loader;
    std::unique_ptr<TTCPReportDownloads> m_ownDownloads;
    std::unique_ptr<TCountedDownloads> m_downloads;
    std::unique_ptr<TPollSchedule> m_schedule;
    std::unique_ptr<TReportCompletion> m_completion;
    std::unique_ptr<TPushServer> m_push;
    TSingleInstance *m_instance = nullptr;
    int m_ticksSinceTrim = 0;
    std::unique_ptr<TPipeRepaintNotifier> m_repaintNotifier;
    std::unique_ptr<TMainThreadSorter> m_pipeSorter;
    std::unique_ptr<TPipeQueryHandler> m_pipeQueries;
    // Declared last: its thread ends before anything it reads goes.
    std::unique_ptr<TPipeServer> m_pipe;
    // Its listener reads the records as the pipe does: it goes first.
    std::unique_ptr<IServerWebView> m_webView;
    QTimer m_mailTimer;
    QElapsedTimer m_startClock;
    int m_runningTasks = 0;
};

} // namespace kvl
