#include "core/server/service_run.h"

#include "core/model/host_keys.h"
#include "core/server/command_line.h"
#include "core/server/poll_list.h"
#include "core/server/settings.h"
#include "core/server/program_start.h"
#include "core/server/push_server.h"
#include "core/server/server_core.h"
#include "core/server/single_instance.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/platform/service_mode.h"

#include <QDir>

#include <cstdio>

namespace kvl {

void LogMessage(const QString &text)
{
    WriteLog(text, QString::fromLatin1(kServiceLogFileName), kServiceLogLimitKB);
}

void LogServiceMessage(const QString &title, const QString &text)
{
    const QString line = title + QStringLiteral(": ") + text;
    // Whoever started the service reads its standard error (the journal under systemd);
    // the logs inside the data folder may be the very thing that cannot be written.
    std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(line));
    LogMessage(line);
    WriteLog(line);
}

QString ServiceStartLine(TServerCore &core)
{
    const int hosts = core.Schedule().PollList().Count();
    return QStringLiteral("%1 running as the service: data folder %2, %3 %4 in the poll list, monitoring %5, "
                          "poll interval %6 s; %7")
        .arg(VersionText(), GetDataFolder())
        .arg(hosts)
        .arg(hosts == 1 ? QStringLiteral("host") : QStringLiteral("hosts"))
        .arg(core.MonitoringRunning() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(core.PollFrequency)
        .arg(core.Push().ListenState())
        + (core.WebView() && !core.WebView()->Link().isEmpty()
               ? QStringLiteral("; web view %1").arg(core.WebView()->Link())
               : QString());
}

QString ServiceStartAdvice(TServerCore &core)
{
    // Without a window the start line is all a new user sees: it says what to write where.
    QStringList steps;
    if (core.Schedule().PollList().Count() == 0)
        steps << QStringLiteral("add a line \"host-name\",%1, for each agent to %2")
                     .arg(DefaultAgentPort)
                     .arg(PollListFilePath());
    if (!core.MonitoringRunning())
        steps << QStringLiteral("set AutoStart=1 in section [General] of %1").arg(SettingsFilePath());
    if (steps.isEmpty())
        return QString();
    return QStringLiteral("To monitor agents, %1, then restart the service.").arg(steps.join(QStringLiteral(" and ")));
}

void InitService(TServerCore &core)
{
    LogMessage(QStringLiteral("Service started"));
    core.InitServer();
}

void StopService(TServerCore &core)
{
    LogMessage(QStringLiteral("Stopping service"));
    // A stop waits for running downloads and jobs like a close of the application, so
    // that no report is cut off half-written.
    core.Shutdown();
    LogMessage(QStringLiteral("Service stopped"));
}

void PauseService(TServerCore &core)
{
    core.PauseMonitoring();
}

void ContinueService(TServerCore &core)
{
    core.ContinueMonitoring();
}

int RunServiceStart(IServiceControl &control, const QStringList &arguments)
{
    const Status folder = CheckDataFolder(InitDataFolder(arguments, true));
    if (!folder && GetStartKind() != TStartKind::Uninstall) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, qPrintable(folder.Error()));
        return kExitStartFailed;
    }
    return RunAsService(control, arguments.mid(1));
}

int RunAsService(IServiceControl &control, const QStringList &arguments)
{
    TVeyService *service = ServiceInstance();
    if (!service)
        return 1;
    service->Description = QString::fromLatin1(kServiceDescription);
    service->AllowPause = true;
    // The program raises its own soft limit to the hard one; the unit sets both, above
    // the manager's default soft limit of 1,024 that a fleet's downloads outgrow.
    service->OpenFileLimit = kServiceOpenFileLimit;
    service->StopTimeoutSeconds = TServerCore::StopTimeoutSeconds;
    // The installed service runs on the data folder of this command, spelled out: without
    // it the service would choose its own default, another folder than the one meant.
    if (GetStartKind() == TStartKind::Install)
        service->ServiceArguments << QStringLiteral("--data") << QDir::cleanPath(GetDataFolder());
    if (GetStartKind() != TStartKind::Service)
        return ServiceAppRun(control);

    // One server per data folder, or the same hosts would be polled twice. Of a second
    // start's commands the service takes "/TERMINATE" alone: it has no window to show.
    const std::unique_ptr<TSingleInstance> instance = TSingleInstance::ForDataFolder();
    instance->AcceptOnly(TInstanceCommand::Terminate);
    switch (instance->Acquire()) {
    case TInstanceState::OtherRunning:
        LogServiceMessage(QString::fromLatin1(kErrorTitle),
                          QStringLiteral("another Korvanel server already runs on the data folder %1").arg(GetDataFolder()));
        return kExitStartFailed;
    case TInstanceState::Failed:
        LogServiceMessage(QString::fromLatin1(kErrorTitle), instance->ErrorText());
        return kExitStartFailed;
    case TInstanceState::Owner:
        if (!instance->IsListening())
            WriteLog(instance->ErrorText());
        break;
    }

    TServerCoreOptions options;
    options.Arguments = arguments;
    options.ServiceMode = true;
    TServerCore core(options);
    core.SetSingleInstance(instance.get());
    const TLanguageInitResult created = core.Create();
    if (!created.IsOk()) {
        LogServiceMessage(QString::fromLatin1(kErrorTitle), QString::fromLatin1(kServiceErrorPrefix) + created.Message);
        return created.ExitCode;
    }
    service->OnStart = [&core] {
        InitService(core);
        std::fprintf(stderr, "%s\n", qPrintable(ServiceStartLine(core)));
        if (const QString advice = ServiceStartAdvice(core); !advice.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(advice));
        return true;
    };
    service->OnStop = [&core] {
        StopService(core);
        return true;
    };
    service->OnPause = [&core] {
        PauseService(core);
        return true;
    };
    service->OnContinue = [&core] {
        ContinueService(core);
        return true;
    };
    // A "/TERMINATE" of a second start stops the service as its manager would.
    QObject::connect(instance.get(), &TSingleInstance::CommandReceived, service, [service](TInstanceCommand command) {
        if (command != TInstanceCommand::Terminate)
            return;
        LogMessage(QStringLiteral("Terminate requested by a second start"));
        service->Controller(TServiceRequest::Stop);
    });
    const int code = ServiceAppRun(control);
    service->OnStart = service->OnStop = service->OnPause = service->OnContinue = nullptr;
    return code;
}

} // namespace kvl
