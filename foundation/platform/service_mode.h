#pragma once
// Whether this process runs as the system service or as the interactive application,
// and the service object that carries the service manager's requests to the program.
#include "foundation/platform/service_control.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kvl {

inline constexpr char kServiceSwitch[] = "--service";

enum class TStartKind { Application, Service, Install, Uninstall };

// What the decision looks at; CurrentStartContext fills it for this process.
struct TStartContext {
    QStringList Arguments;          // the command line, program name first
    bool StartedByServiceManager = false;
    bool HasTerminal = false;       // standard input is a terminal
    bool HasDisplay = false;        // a desktop session to show a window in
};

TStartContext CurrentStartContext(const QStringList &arguments);

// "install" or "uninstall", bare or after "-" or "/", in any case.
bool IsInstallerWord(const QString &argument);

// "install" or "uninstall" (bare or with "-" or "/", any case) make an installer run; the service
// switch makes the service, whoever started it. Without either, a start by the service
// manager with neither terminal nor display is the service too; a desktop session's
// starts (the autostart entry among them) stay the application.
TStartKind DecideStartKind(const TStartContext &context);

// Decides and keeps the decision for IsServiceMode; stores the display name and the
// service name (blanks replaced by "_"). True for the service and for installer runs;
// then the service object exists (ServiceInstance).
bool IsServiceStart(const QString &displayName, const TStartContext &context);
bool IsServiceStart(const QString &displayName); // this process's command line
bool IsServiceMode();
TStartKind GetStartKind();
QString GetServiceDisplayName();
QString GetServiceName();

// Requests of the service manager: SIGTERM stops (SIGINT and SIGHUP as well), SIGUSR1
// pauses, SIGUSR2 continues.
enum class TServiceRequest { Stop, Pause, Continue };

// The service object. Each handler returns whether the request was carried out; the
// defaults only report success for start and stop, as the program replaces them.
class TVeyService : public QObject {
    Q_OBJECT
public:
    TVeyService(QString displayName, QString name, QObject *parent = nullptr);

    QString DisplayName;
    QString Name;
    QString Description;                       // the unit's description; the display name by default
    QStringList ServiceArguments{QString::fromLatin1(kServiceSwitch)};
    bool AllowPause = false;
    // Written into the installed unit (see TServiceUnit); 0: the service manager's defaults.
    int OpenFileLimit = 0;
    int StopTimeoutSeconds = 0;

    std::function<bool()> OnStart;
    std::function<bool()> OnStop;
    std::function<bool()> OnPause;
    std::function<bool()> OnContinue;
    std::function<void()> AfterInstall;

    // Passes one request to its handler; a carried-out stop ends the service's event loop.
    void Controller(TServiceRequest request);
};

// The service object that IsServiceStart created, or null.
TVeyService *ServiceInstance();

// Creates a form for the service run; the forms are plain objects here.
template <typename TForm>
void ServiceAppCreateForm(TForm *&reference)
{
    reference = new TForm();
}

// Runs what IsServiceStart decided: an installer run writes or removes the unit through
// the control; the service runs OnStart and then the event loop until a carried-out stop.
// Failures are logged and end the run, never raised. Returns the process exit code.
int ServiceAppRun(IServiceControl &control);

} // namespace kvl
