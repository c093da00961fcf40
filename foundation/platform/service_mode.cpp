/*
 * Decides at start-up whether the process runs as an application, as a service, or as the
 * service's installer or uninstaller, and keeps that choice in one static module record.
 * IsServiceStart must come first: it fills the record and creates the TVeyService that
 * ServiceInstance, GetStartKind and the name getters then read. ServiceAppRun either installs or
 * uninstalls through an IServiceControl and returns an exit code, or maps signals onto the
 * service's stop, pause and continue handlers, calls OnStart and enters the Qt event loop.
 */
#include "foundation/platform/service_mode.h"

#include "foundation/log.h"
#include "foundation/platform/signal_bridge.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace kvl {

namespace {

struct TServiceModule {
    TStartKind kind = TStartKind::Application;
    QString displayName;
    QString serviceName;
    std::unique_ptr<TVeyService> service;
};

TServiceModule &Module()
{
    // Created on first use and shared by every getter; before IsServiceStart, they see Application
    // and empty names.
    static TServiceModule module;
    return module;
}

// The word of an installer switch: the README and the service tools name it bare, the
// older command lines with "-" or "/".
bool IsSwitch(const QString &argument, QLatin1String name)
{
    // Example: "-Install", "/install" and "INSTALL" all match "install", but "--install" does not,
    // since only one mark is stripped.
    const bool marked = argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'));
    return (marked ? argument.mid(1) : argument).compare(name, Qt::CaseInsensitive) == 0;
}

constexpr char kDataOption[] = "--data";

// Installer and service runs have no window: whoever started them reads standard error.
void ReportFailure(const QString &text)
{
    // The same text goes to standard error and to the log.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    WriteLog(text);
}

int RunInstaller(TVeyService &service, IServiceControl &control, TStartKind kind)
{
    Status status;
    // The unit runs this very executable with the service's arguments; AfterInstall runs only
    // after a successful install.
    if (kind == TStartKind::Install) {
        status = control.InstallService({service.Name, service.Description, QCoreApplication::applicationFilePath(),
                                         service.ServiceArguments, service.OpenFileLimit, service.StopTimeoutSeconds});
        if (status && service.AfterInstall)
            service.AfterInstall();
    } else {
        status = control.UninstallService(service.Name);
    }
    // Exit code 0 on success, otherwise 1, with the reason on standard error and in the log.
    if (status)
        return 0;
    ReportFailure(QStringLiteral("Service %1 failed: %2")
                      .arg(kind == TStartKind::Install ? QStringLiteral("install") : QStringLiteral("uninstall"), status.Error()));
    return 1;
}

} // namespace

TStartContext CurrentStartContext(const QStringList &arguments)
{
    TStartContext context;
    context.Arguments = arguments;
    // systemd gives every process it starts for a unit its invocation id.
    context.StartedByServiceManager = !qEnvironmentVariableIsEmpty("INVOCATION_ID");
    // isatty gives 1 only when standard input is a terminal.
    context.HasTerminal = ::isatty(STDIN_FILENO) == 1;
    // Any one of these variables counts as a display.
    context.HasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    return context;
}

bool IsInstallerWord(const QString &argument)
{
    return IsSwitch(argument, QLatin1String("install")) || IsSwitch(argument, QLatin1String("uninstall"));
}

TStartKind DecideStartKind(const TStartContext &context)
{
    bool serviceSwitch = false;
    // Index 0 is the program itself and is skipped. The first installer word decides at once,
    // while the service switch counts only when no installer word follows it.
    for (qsizetype i = 1; i < context.Arguments.size(); ++i) {
        const QString &argument = context.Arguments[i];
        // A data folder named like a switch is the folder's name.
        if (argument == QLatin1String(kDataOption)) {
            ++i;
            continue;
        }
        if (IsSwitch(argument, QLatin1String("install")))
            return TStartKind::Install;
        if (IsSwitch(argument, QLatin1String("uninstall")))
            return TStartKind::Uninstall;
        // Unlike an installer word, the service switch is compared whole, with no "-" or "/"
        // stripped.
        if (argument.compare(QLatin1String(kServiceSwitch), Qt::CaseInsensitive) == 0)
            serviceSwitch = true;
    }
    if (serviceSwitch)
        return TStartKind::Service;
    // Without the switch, only a start by the service manager with neither a terminal nor a
    // display counts as a service, so typing the unit's command by hand stays an application.
    if (context.StartedByServiceManager && !context.HasTerminal && !context.HasDisplay)
        return TStartKind::Service;
    return TStartKind::Application;
}

bool IsServiceStart(const QString &displayName, const TStartContext &context)
{
    TServiceModule &module = Module();
    module.displayName = displayName;
    module.serviceName = ServiceNameOf(displayName);
    module.kind = DecideStartKind(context);
    // Install and Uninstall count as service starts too, since they also need the service object.
    const bool service = module.kind != TStartKind::Application;
    if (service)
        module.service = std::make_unique<TVeyService>(module.displayName, module.serviceName);
    else
        module.service.reset();
    return service;
}

bool IsServiceStart(const QString &displayName)
{
    return IsServiceStart(displayName, CurrentStartContext(QCoreApplication::arguments()));
}

bool IsServiceMode()
{
    return Module().kind != TStartKind::Application;
}

TStartKind GetStartKind()
{
    return Module().kind;
}

QString GetServiceDisplayName()
{
    return Module().displayName;
}

QString GetServiceName()
{
    return Module().serviceName;
}

TVeyService *ServiceInstance()
{
    return Module().service.get();
}

TVeyService::TVeyService(QString displayName, QString name, QObject *parent)
    : QObject(parent), DisplayName(std::move(displayName)), Name(std::move(name)), Description(DisplayName)
{
    // By default start and stop succeed; OnPause and OnContinue stay empty until set.
    OnStart = [] { return true; };
    OnStop = [] { return true; };
}

void TVeyService::Controller(TServiceRequest request)
{
    switch (request) {
    case TServiceRequest::Stop:
        // An empty OnStop stops at once; one that returns false keeps the process running.
        if (!OnStop || OnStop())
            QCoreApplication::exit(0);
        break;
    case TServiceRequest::Pause:
        // Pause and continue are ignored unless AllowPause is set and the handler exists.
        if (AllowPause && OnPause)
            OnPause();
        break;
    case TServiceRequest::Continue:
        if (AllowPause && OnContinue)
            OnContinue();
        break;
    }
}

int ServiceAppRun(IServiceControl &control)
{
    TVeyService *service = ServiceInstance();
    // 1 when IsServiceStart was not called or decided Application.
    if (!service)
        return 1;
    const TStartKind kind = GetStartKind();
    if (kind == TStartKind::Install || kind == TStartKind::Uninstall)
        return RunInstaller(*service, control, kind);
    // Ctrl+C on a service run in the foreground, or the hang-up of its terminal, stops it
    // like the service manager: cleanly, never by the signal's default end.
    const TSignalBridge bridge({SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}, [service](int number) {
        if (number == SIGTERM || number == SIGINT || number == SIGHUP)
            service->Controller(TServiceRequest::Stop);
        else if (number == SIGUSR1)
            service->Controller(TServiceRequest::Pause);
        else if (number == SIGUSR2)
            service->Controller(TServiceRequest::Continue);
    });
    // A failed OnStart is reported and gives 1 without entering the event loop.
    if (service->OnStart && !service->OnStart()) {
        ReportFailure(QStringLiteral("Service %1 did not start").arg(service->Name));
        return 1;
    }
    // Returns the code passed to QCoreApplication::exit, which is 0 after a Stop request.
    return QCoreApplication::exec();
}

} // namespace kvl
