#include "core/server/server_core.h"

#include "core/alerts/event_log_files.h"
#include "core/alerts/events.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/smtp_sender.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/model/server_init.h"
#include "core/model/thresholds.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/lang_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>

namespace kvl {

namespace {

// The texts of start-up and shutdown.
constexpr int kTextStartedIn = 200000;
constexpr int kTextExitQuestion = 200038;
constexpr int kTextServerStarted = 200228;
constexpr int kTextServerStopped = 200229;

// The language indexes the configuration offers, English being 0.
constexpr int kLastOfferedLanguage = 26;

} // namespace

TServerCore::TServerCore(TServerCoreOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_mailSender(std::make_unique<TMailSender>(m_settings, nullptr, nullptr, SystemClock())),
      m_mailQueue(std::make_unique<TMailQueue>(*m_mailSender, m_settings, SystemClock()))
{
    if (m_options.ProgramFolder.isEmpty())
        m_options.ProgramFolder = GetProgramFolder();
    m_pollTimer.setInterval(PollTimerMs);
    m_mailTimer.setInterval(MailTimerMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &TServerCore::PollTick);
    connect(&m_mailTimer, &QTimer::timeout, this, &TServerCore::MailTick);
    connect(&m_mailTimer, &QTimer::timeout, this,
            [this] { m_mailQueue->TimerSendUnsentMessagesTimer(MonitoringRunning()); });
    ShutdownWaitStep = [] {
        QEventLoop loop;
        QTimer::singleShot(ShutdownWaitStepMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
}

TServerCore::~TServerCore() = default;

void TServerCore::Step(TStartupStep step)
{
    if (OnStartupStep)
        OnStartupStep(step);
}

TLanguageInitResult TServerCore::Create()
{
    m_startClock.start();
    // The event logs and the loader take their files from the data folder chosen by now.
    m_events = std::make_unique<TEventProcessor>(m_model, m_settings, m_delivery, SystemClock());
    m_events->SetPollListCountSource([this] { return int(PollList.size()); });
    m_loader = std::make_unique<TReportLoader>(m_model, m_settings, *m_events);
    ServerStartTime = QDateTime::currentDateTime();
    IconLogFile = GetDataFolder() + QLatin1String(kIconLogFileName);
    TerminateRequested = false;
    AlertHistory.clear();
    PacketList.clear();

    Step(TStartupStep::MailQueue);
    m_mailQueue->InitMailQueue();
    PollList.clear();

    Step(TStartupStep::WindowState);
    m_windowState = TWindowState::LoadFromFile(DriveListColumnCount);

    Step(TStartupStep::Settings);
    TSettingsLoadOptions loadOptions = TServerSettings::DefaultLoadOptions();
    loadOptions.ProgramFolder = m_options.ProgramFolder;
    m_settings = TServerSettings::LoadFromFile(SettingsFilePath(), loadOptions);
    SetUILanguageCode(m_settings.Lang != -1 ? LanguageCode(m_settings.Lang) : QString());
    TempUnitSuffix = m_settings.TempUnitSuffix();
    PollFrequency = m_settings.PollFrequency();

    Step(TStartupStep::Language);
    const TLanguageInitResult language = InitLanguage(m_options.Arguments, SystemLocaleInfo());
    if (!language.IsOk())
        return language;
    ChooseLanguageIndex();

    Step(TStartupStep::ClientPackages);
    m_clientPackages = GetClientVersion(m_options.ProgramFolder);

    Step(TStartupStep::Customization);
    LoadCustomization();

    Step(TStartupStep::RemovalList);

    Step(TStartupStep::HostDataFolder);
    HostDataFolder = GetHostDataRoot();
    QDir().mkpath(HostDataFolder);

    Step(TStartupStep::GlobalLog);
    GlobalLogFile = m_events->GlobalLogFile();
    m_events->LoadGlobalLog();

    Step(TStartupStep::PollList);
    PollListFile = ResolveFileNoCase(GetDataFolder(), QString::fromLatin1(kPollListFileName));
    LoadPollList();

    Step(TStartupStep::TrayIcons);
    Step(TStartupStep::LoadReports);
    InitializeServer(m_model, *m_loader, HostDataFolder);
    Step(TStartupStep::Pipe);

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

void TServerCore::LoadPollList()
{
    // A poll list that cannot be read leaves the list empty; start-up goes on.
    for (const QString &line : LoadEventLogFile(PollListFile).ValueOr({}))
        if (!line.trimmed().isEmpty())
            PollList.append(line);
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
    if (m_settings.AutoStart)
        StartMonitoring();
    else if (PollList.isEmpty() && !HasPushedHost())
        emit IntroRequested();
}

void TServerCore::TerminateServer()
{
    if (m_instance)
        m_instance->Release();
}

void TServerCore::StartMonitoring()
{
    if (MonitoringRunning())
        return;
    m_pollTimer.start();
    m_mailTimer.start();
    emit MonitoringChanged(true);
}

void TServerCore::StopMonitoring()
{
    if (!MonitoringRunning())
        return;
    m_pollTimer.stop();
    emit MonitoringChanged(false);
}

void TServerCore::PauseMonitoring()
{
    m_pollTimer.stop();
}

void TServerCore::ContinueMonitoring()
{
    m_pollTimer.start();
}

void TServerCore::TaskFinished()
{
    if (m_runningTasks > 0)
        --m_runningTasks;
}

int TServerCore::WaitForRunningTasks()
{
    int steps = 0;
    while (m_runningTasks > 0 && steps < ShutdownWaitSteps) {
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

void TServerCore::Shutdown()
{
    ShutdownInProgress = true;
    StopMonitoring();
    WaitForRunningTasks();
    m_mailTimer.stop();
    m_windowState.SaveToFile();
    AddEntryToGlobalLog(LangText(kTextServerStopped), kServerStoppedCode);
    TerminateServer();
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

void TServerCore::TDelivery::ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon)
{
    if (Front)
        Front->ShowBalloon(title, text, timeoutSeconds, icon);
}

void TServerCore::TDelivery::StartAlertSound(bool repeat)
{
    if (Front)
        Front->StartAlertSound(repeat);
}

void TServerCore::TDelivery::ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    if (Front)
        Front->ShowPopup(title, text, critical, timeText);
}

void TServerCore::TDelivery::SendNetworkMessage(const QString &recipients, const QString &text)
{
    if (Front)
        Front->SendNetworkMessage(recipients, text);
}

void TServerCore::TDelivery::QueueMail(const QString &alertText)
{
    m_core.m_mailQueue->AddMailQueue(alertText);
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

} // namespace kvl
