#include "core/server/server_core.h"

#include "core/alerts/events.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/program_alert.h"
#include "core/alerts/webhook_queue.h"
#include "core/alerts/smtp_sender.h"
#include "core/model/drive_database.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/model/server_init.h"
#include "core/model/thresholds.h"
#include "core/server/command_line.h"
#include "core/server/completion_queue.h"
#include "core/server/pipe_notifier.h"
#include "core/server/pipe_server.h"
#include "core/server/poll_complete.h"
#include "core/server/push_server.h"
#include "core/server/tcp_report_downloads.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/lang_choice.h"
#include "foundation/log.h"
#include "foundation/switches.h"
#include "foundation/worker_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <cstdio>

namespace kvl {

namespace {

// The texts of start-up and shutdown.
constexpr int kTextStartedIn = 200000;
constexpr int kTextExitQuestion = 200038;
constexpr int kTextServerStarted = 200228;
constexpr int kTextServerStopped = 200229;

// The language indexes the configuration offers, English being 0.
constexpr int kLastOfferedLanguage = 26;

// Without a desktop there is nothing to hear: a sound only leaves a line in the log.
class TLogSoundPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &path, TSoundInfoHandler onInfo) override
    {
        WriteLog(QStringLiteral("Alert sound: ") + path);
        if (onInfo)
            onInfo(0, QString());
        return Status::Ok();
    }
    void PlayTones(int frequencyHz, int toneMs, int, int count) override
    {
        WriteLog(QStringLiteral("Alert beep: %1 x %2 Hz, %3 ms").arg(count).arg(frequencyHz).arg(toneMs));
    }
};

// Ends the task of one download once, when its completion ran or was thrown away unrun.
struct TTaskToken {
    QPointer<TServerCore> Core;
    explicit TTaskToken(TServerCore *core) : Core(core) {}
    ~TTaskToken() { Finish(); }
    TTaskToken(const TTaskToken &) = delete;
    TTaskToken &operator=(const TTaskToken &) = delete;
    void Finish()
    {
        if (Core)
            Core->TaskFinished();
        Core = nullptr;
    }
};

// Downloads over TCP that take the package key from the settings as they stand when
// each download starts.
std::unique_ptr<TTCPReportDownloads> TcpDownloadsFollowing(const TServerSettings &settings)
{
    auto downloads = std::make_unique<TTCPReportDownloads>();
    downloads->SetServerSettings(&settings);
    return downloads;
}

} // namespace

class TServerCore::TCountedDownloads : public IReportDownloads {
public:
    TCountedDownloads(TServerCore &core, IReportDownloads &inner, const IClock &clock)
        : m_core(core), m_inner(inner), m_completions(clock)
    {
    }
    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        m_core.TaskStarted();
        auto token = std::make_shared<TTaskToken>(&m_core);
        QPointer<TCompletionQueue> completions(&m_completions);
        m_inner.Start(request, [completions, token, done = std::move(done)](const TDownloadOutcome &outcome) {
            auto complete = [token, done, outcome] {
                done(outcome);
                token->Finish();
            };
            if (completions)
                completions->Deliver(std::move(complete));
            else
                complete();
        });
    }

private:
    TServerCore &m_core;
    IReportDownloads &m_inner;
    TCompletionQueue m_completions;
};

TServerCore::TServerCore(TServerCoreOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_clock(m_options.Clock ? *m_options.Clock : SystemClock()),
      m_mailSender(std::make_unique<TMailSender>(m_settings, nullptr, nullptr, m_clock)),
      m_mailQueue(std::make_unique<TMailQueue>(*m_mailSender, m_settings, m_clock)),
      m_webhooks(std::make_unique<TWebhookQueue>(m_settings.Hooks, m_clock)),
      m_alertProgram(std::make_unique<TAlertProgram>(m_settings.Hooks.Program)),
      m_ownSoundPlayer(m_options.SoundPlayer ? nullptr : std::make_unique<TLogSoundPlayer>()),
      m_sound(m_options.SoundPlayer ? *m_options.SoundPlayer : *m_ownSoundPlayer, m_settings, m_clock),
      m_channels(*m_mailQueue, m_sound),
      m_ownDownloads(m_options.Downloads ? nullptr : TcpDownloadsFollowing(m_settings)),
      m_downloads(std::make_unique<TCountedDownloads>(
          *this, m_options.Downloads ? *m_options.Downloads : *m_ownDownloads, m_clock)),
      m_schedule(std::make_unique<TPollSchedule>(m_model, m_settings, *m_downloads, m_clock)),
      m_push(std::make_unique<TPushServer>(m_settings, *m_schedule, m_clock))
{
    KeepLargeBlocksOutOfArenas();
    if (m_options.ProgramFolder.isEmpty())
        m_options.ProgramFolder = GetProgramFolder();
    if (!m_options.PushListenAddress.isEmpty())
        m_push->SetListenAddress(m_options.PushListenAddress, m_options.PushListenPort);
    m_mailTimer.setInterval(MailTimerMs);
    m_channels.SetEventHooks(&m_settings.Hooks, m_webhooks.get(), m_alertProgram.get());
    m_schedule->LocalStoreFailures().OnNotice = [this](const QString &line) { NoticeLocalFailure(line); };
    m_push->OnStartProblem = [this](const QString &line) {
        if (m_options.ServiceMode)
            std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(line));
    };
    ConnectSchedule();
    // The tick's button state is there before the window hears of the tick.
    connect(&m_mailTimer, &QTimer::timeout, this,
            [this] { m_mailQueue->TimerSendUnsentMessagesTimer(MonitoringRunning()); });
    connect(&m_mailTimer, &QTimer::timeout, this, &TServerCore::MailTick);
    connect(&m_mailTimer, &QTimer::timeout, this, [this] {
        if (MonitoringRunning() && ++m_ticksSinceTrim >= FreeMemoryTicks) {
            m_ticksSinceTrim = 0;
            ReturnFreeMemoryToSystem();
        }
    });
    ShutdownWaitStep = [] {
        QEventLoop loop;
        QTimer::singleShot(ShutdownWaitStepMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
}

TServerCore::~TServerCore()
{
    // A sort the pipe thread waits for would never run now: the wait ends at once.
    if (m_pipeSorter)
        m_pipeSorter->Cancel();
    m_webView.reset();
    m_pipe.reset();
    m_driveList.RepaintNotice().SetNotifier(nullptr);
}

void TServerCore::Step(TStartupStep step)
{
    if (OnStartupStep)
        OnStartupStep(step);
}

TLanguageInitResult TServerCore::Create()
{
    m_startClock.start();
    m_diskEngine = InitDiskEngine(m_options.Arguments);
    // The event logs and the loader take their files from the data folder chosen by now.
    m_events = std::make_unique<TEventProcessor>(m_model, m_settings, m_channels, m_clock);
    m_events->SetPollListCountSource([this] { return m_schedule->PollList().Count(); });
    // Every start of polls (monitoring, poll now, a one-off sweep) clears the schedule's
    // start time; hosts coming online are announced only from its first regular poll on.
    m_events->Alerts().SetHostOnlineHoldSource([this] { return m_schedule->ScheduleStartTime() < 0; });
    m_database = std::make_unique<TDriveDatabase>(m_settings, m_options.ProgramFolder,
                                                  GetDataFolder() + QLatin1String(kDatabaseSummaryFolder));
    m_database->RemoveStaleSummaryFiles();
    m_loader = std::make_unique<TReportLoader>(m_model, m_settings, *m_events, m_clock);
    m_loader->SetDriveUpload(m_database.get());
    m_loader->SetActivityLog([this](const QString &text) { emit ActivityLog(text); });
    m_completion = std::make_unique<TReportCompletion>(m_model, m_settings, *m_loader, *m_events, *m_schedule, m_clock);
    m_completion->SetDebugCopies(HasSwitch(SwitchDebug, m_options.Arguments));
    connect(m_completion.get(), &TReportCompletion::ActivityLog, this, &TServerCore::ActivityLog);
    m_driveList.InstallInto(*m_loader);
    connect(m_completion.get(), &TReportCompletion::DisplayChanged, this, [this] {
        m_driveList.CompletionDone();
        // Without poll ticks (a report pushed while monitoring is stopped or paused) the
        // refresh cannot wait for one.
        if (!MonitoringRunning())
            m_driveList.RefreshTick();
    });
    ServerStartTime = QDateTime::currentDateTime();
    IconLogFile = GetDataFolder() + QLatin1String(kIconLogFileName);
    TerminateRequested = false;
    AlertHistory.clear();

    Step(TStartupStep::MailQueue);
    m_mailQueue->InitMailQueue();

    Step(TStartupStep::WindowState);
    m_windowState = TWindowState::LoadFromFile(DriveListColumnCount);
    m_driveList.SetSortState(m_windowState.SortCol, m_windowState.SortOrder);

    Step(TStartupStep::Settings);
    // A file left readable by others (copied in, or written before it was kept private)
    // is closed at once rather than at its next save.
    if (const Status made = MakeSettingsFilePrivate(); !made)
        WriteLog(made.Error());
    TSettingsLoadOptions loadOptions = TServerSettings::DefaultLoadOptions();
    loadOptions.ProgramFolder = m_options.ProgramFolder;
    const QString settingsPath = SettingsFilePath();
    m_settings = TServerSettings::LoadFromFile(settingsPath, loadOptions);
    // Said once, here: the default stands in for such a value until the configuration is
    // saved, and nobody would learn why the server polls at another pace.
    for (const QString &unreadable : m_windowState.Unreadable + m_settings.Unreadable)
        SayStartProblem(QStringLiteral("Settings file %1: %2").arg(settingsPath, unreadable));
    // Every setting stands in the file where a user can edit it, those of a file written by
    // hand before the first start too, at its default.
    if (const Status completed = TServerSettings::CompleteFile(settingsPath); !completed)
        SayStartProblem(completed.Error());
    // Its targets come from the settings: what the file queued for a target they no
    // longer name is dropped, logged, at the first send.
    m_webhooks->Init();
    SetUILanguageCode(m_settings.Lang != -1 ? LanguageCode(m_settings.Lang) : QString());
    TempUnitSuffix = m_settings.TempUnitSuffix();
    PollFrequency = m_settings.PollFrequency();
    ApplyDriveListSettings();
    m_push->PublishFilters();

    Step(TStartupStep::Language);
    const TLanguageInitResult language = InitLanguage(m_options.Arguments, SystemLocaleInfo());
    if (!language.IsOk())
        return language;
    ChooseLanguageIndex();

    Step(TStartupStep::ClientPackages);
    m_clientPackages = GetClientVersion(m_options.ProgramFolder);

    Step(TStartupStep::Customization);
    const TCustomization &customization = LoadCustomization();
    if (m_ownDownloads && customization.RemoteEnabled)
        m_ownDownloads->SetWebServiceServer(customization.RemoteServer);

    Step(TStartupStep::RemovalList);

    Step(TStartupStep::HostDataFolder);
    HostDataFolder = GetHostDataRoot();
    QDir().mkpath(HostDataFolder);

    Step(TStartupStep::GlobalLog);
    GlobalLogFile = m_events->GlobalLogFile();
    m_events->LoadGlobalLog();

    Step(TStartupStep::PollList);
    PollListFile = ResolveFileNoCase(GetDataFolder(), QString::fromLatin1(kPollListFileName));
    // The removal list is read with the poll list, so removed hosts leave it here.
    m_schedule->LoadPollList(Customization());

    Step(TStartupStep::TrayIcons);
    Step(TStartupStep::LoadReports);
    InitializeServer(m_model, *m_loader, HostDataFolder);
    m_driveList.Refresh();
    Step(TStartupStep::Pipe);
    PreparePipe();
    if (const TServerWebViewMaker &makeWebView = ServerWebViewMaker())
        m_webView = makeWebView(*this, [this](const QString &line) { SayStartProblem(line); });

    StartupStatus = LangText(kTextStartedIn).replace(QLatin1String("%1"), QString::number(m_startClock.elapsed()));
    AddEntryToGlobalLog(LangText(kTextServerStarted), kServerStartedCode);
    Step(TStartupStep::Started);
    return {};
}

void TServerCore::ChooseLanguageIndex()
{
    if (m_settings.Lang != -1)
        return;
    m_settings.Lang = 0;
    const QString code = UILanguageCode();
    for (int index = 1; index <= kLastOfferedLanguage; ++index)
        if (LanguageCode(index) == code)
            m_settings.Lang = index;
}

void TServerCore::ConnectSchedule()
{
    TPollSchedule *schedule = m_schedule.get();
    connect(schedule, &TPollSchedule::GlobalLogEntry, this, &TServerCore::AddEntryToGlobalLog);
    connect(schedule, &TPollSchedule::ActivityLog, this, &TServerCore::ActivityLog);
    connect(schedule, &TPollSchedule::StopAlertSound, &m_sound, &TAlertSound::AcknowledgeSoundAlerts);
    connect(schedule, &TPollSchedule::StateChanged, this, &TServerCore::OnScheduleStateChanged);
    connect(schedule, &TPollSchedule::PushEndpointStart, m_push.get(), &TPushServer::StartHTTPServer);
    connect(schedule, &TPollSchedule::PushEndpointStop, m_push.get(), &TPushServer::StopHTTPServer);
    connect(schedule, &TPollSchedule::Ticked, this, [this] {
        m_sound.PollTick();
        m_driveList.RefreshTick();
        emit PollTick();
    });
}

void TServerCore::OnScheduleStateChanged(TMonitoringState state)
{
    emit MonitoringChanged(state == TMonitoringState::Running);
}

bool TServerCore::HasPushedHost() const
{
    for (const PHostData host : m_model.HostList)
        if (IsGUIDHostKey(host->HostKey))
            return true;
    return false;
}

void TServerCore::InitServer()
{
    // The unsent-mail button tells of queued mail also while monitoring is stopped.
    m_mailTimer.start();
    if (m_settings.AutoStart)
        StartMonitoring(TActor::Program);
    else if (m_schedule->PollList().IsEmpty() && !HasPushedHost())
        emit IntroRequested();
}

void TServerCore::TerminateServer()
{
    if (m_instance)
        m_instance->Release();
}

void TServerCore::StartMonitoring(TActor actor)
{
    m_schedule->Start1Click(actor);
    if (m_schedule->State() != TMonitoringState::Stopped)
        m_mailTimer.start();
}

void TServerCore::StopMonitoring(TActor actor, bool wait)
{
    // The schedule stops only a running cycle: a paused one goes on before it stops.
    ContinueMonitoring();
    m_schedule->Stop1Click(actor, wait);
}

void TServerCore::PauseMonitoring()
{
    if (m_schedule->State() == TMonitoringState::Running)
        m_schedule->ToolButtonPauseClick();
}

void TServerCore::ContinueMonitoring()
{
    if (m_schedule->State() == TMonitoringState::Paused)
        m_schedule->ToolButtonPauseClick();
}

void TServerCore::TaskFinished()
{
    if (m_runningTasks > 0)
        --m_runningTasks;
}

int TServerCore::WaitForRunningTasks(int maxSteps)
{
    int steps = 0;
    while (m_runningTasks > 0 && steps < maxSteps) {
        ShutdownWaitStep();
        ++steps;
    }
    return steps;
}

QString TServerCore::ExitQuestion() const
{
    const QString question = LangText(kTextExitQuestion);
    if (MonitoringRunning())
        return question;
    return question.left(question.indexOf(QLatin1Char('\r')));
}

void TServerCore::PreparePipe()
{
    const QString dataFolder = GetDataFolder();
    m_repaintNotifier =
        std::make_unique<TPipeRepaintNotifier>(LocalSocketName(dataFolder, QString::fromLatin1(kClientPipeName)));
    m_driveList.RepaintNotice().SetNotifier(m_repaintNotifier.get());
    m_pipeSorter = std::make_unique<TMainThreadSorter>([this](int column) { m_driveList.SortDriveIndexList(column); });
    m_pipeQueries = std::make_unique<TPipeQueryHandler>(m_model, m_pipeSorter.get());
    m_pipeQueries->SetAgentCodePage(m_settings.AgentCodePageName());
    TPipeQueryHandler *queries = m_pipeQueries.get();
    auto pipe = std::make_unique<TPipeServer>(
        LocalSocketName(dataFolder, QString::fromLatin1(kServicePipeName)),
        [queries](const QString &name, const TPipeMessage &request, TPipeMessage &reply) {
            return queries->ProcessQuery(name, request, reply);
        });
    // Without a pipe the program runs on; a console program then finds whoever serves it.
    const Status created = pipe->CreatePipe();
    if (!created) {
        WriteLog(created.Error() + QStringLiteral(" ") + pipe->PipeName());
        return;
    }
    m_pipe = std::move(pipe);
}

void TServerCore::ApplyDriveListSettings()
{
    m_driveList.SetSettings(DriveListSettingsOf(m_settings));
    if (m_pipeQueries)
        m_pipeQueries->SetAgentCodePage(m_settings.AgentCodePageName());
}

void TServerCore::Shutdown()
{
    ShutdownInProgress = true;
    // Downloads in flight are cancelled rather than waited for: their results would be
    // dropped anyway, and under load the wait would outlast the service manager's patience.
    if (m_ownDownloads)
        m_ownDownloads->CancelAll();
    StopMonitoring(TActor::Program);
    // The schedule waits for its own downloads; the count covers the rest this server
    // started, within what is left of the one bound of both waits.
    QElapsedTimer waiting;
    waiting.start();
    m_schedule->StopTimer(true);
    WaitForRunningTasks(int(std::max<qint64>(0, ShutdownWaitSteps - waiting.elapsed() / ShutdownWaitStepMs)));
    m_mailTimer.stop();
    m_windowState.SortCol = m_driveList.SortColumn();
    m_windowState.SortOrder = m_driveList.SortOrder();
    if (const Status saved = m_windowState.SaveToFile(); !saved) {
        WriteLog(saved.Error());
        // The window goes now: whoever started the program reads standard error.
        std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(saved.Error()));
        emit LocalStoreNotice(saved.Error());
    }
    AddEntryToGlobalLog(LangText(kTextServerStopped), kServerStoppedCode);
    TerminateServer();
}

void TServerCore::SayStartProblem(const QString &line)
{
    WriteLog(line);
    // The service has no window: the journal keeps its standard error.
    if (m_options.ServiceMode)
        std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(line));
}

void TServerCore::NoticeLocalFailure(const QString &line)
{
    // The service has no window: the journal keeps its standard error.
    if (m_options.ServiceMode)
        std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(line));
    emit LocalStoreNotice(line);
}

void TServerCore::SetSingleInstance(TSingleInstance *instance)
{
    m_instance = instance;
    if (instance)
        connect(instance, &TSingleInstance::CommandReceived, this, &TServerCore::HandleInstanceCommand);
}

void TServerCore::HandleInstanceCommand(TInstanceCommand command)
{
    if (command == TInstanceCommand::Terminate) {
        TerminateRequested = true;
        emit CloseRequested();
    } else if (command == TInstanceCommand::Show) {
        emit ShowRequested();
    }
}

void TServerCore::AddEntryToGlobalLog(const QString &text, int code)
{
    m_events->AddEntryToGlobalLog(text, code, true);
}

int TServerCore::ConvertTemp(int celsius) const
{
    return kvl::ConvertTemp(celsius, m_settings.TempUnit);
}

int TServerCore::ConvertTempBack(int shown) const
{
    return kvl::ConvertTempBack(shown, m_settings.TempUnit);
}

double TServerCore::ConvertTempF(double celsius) const
{
    return kvl::ConvertTempF(celsius, m_settings.TempUnit);
}

void TServerCore::SetBalloonNotifier(IBalloonNotifier *balloons)
{
    m_channels.SetBalloonNotifier(balloons);
    m_mailSender->SetBalloonNotifier(balloons);
}

} // namespace kvl
