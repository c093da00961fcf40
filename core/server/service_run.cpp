#include "core/server/service_run.h"

#include "core/server/program_start.h"
#include "core/server/server_core.h"
#include "foundation/log.h"
#include "foundation/platform/service_mode.h"

namespace kvl {

void LogMessage(const QString &text)
{
    WriteLog(text, QString::fromLatin1(kServiceLogFileName), kServiceLogLimitKB);
}

void LogServiceMessage(const QString &title, const QString &text)
{
    const QString line = title + QStringLiteral(": ") + text;
    LogMessage(line);
    WriteLog(line);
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

int RunAsService(IServiceControl &control, const QStringList &arguments)
{
    TVeyService *service = ServiceInstance();
    if (!service)
        return 1;
    service->Description = QString::fromLatin1(kServiceDescription);
    service->AllowPause = true;
    if (GetStartKind() != TStartKind::Service)
        return ServiceAppRun(control);

    TServerCoreOptions options;
    options.Arguments = arguments;
    options.ServiceMode = true;
    TServerCore core(options);
    const TLanguageInitResult created = core.Create();
    if (!created.IsOk()) {
        LogServiceMessage(QString::fromLatin1(kErrorTitle), QString::fromLatin1(kServiceErrorPrefix) + created.Message);
        return created.ExitCode;
    }
    service->OnStart = [&core] {
        InitService(core);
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
    const int code = ServiceAppRun(control);
    service->OnStart = service->OnStop = service->OnPause = service->OnContinue = nullptr;
    return code;
}

} // namespace kvl
