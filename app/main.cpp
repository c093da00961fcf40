// Program entry: decides whether this process is the service, an installer run, a second
// start that hands a command to the running instance, or the interactive server.
#include "core/server/command_line.h"
#include "core/server/program_start.h"
#include "core/server/send_test_alert.h"
#include "core/server/send_test_mail.h"
#include "core/server/server_core.h"
#include "core/server/service_run.h"
#include "core/server/single_instance.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/platform/service_control.h"
#include "foundation/platform/service_mode.h"
#include "foundation/platform/signal_bridge.h"
#include "foundation/switches.h"
#include "foundation/worker_pool.h"
#include "web/web_view.h"

#ifdef KVL_WITH_CONSOLE
#include "console/main_form.h"
#include "foundation/widgets/computer_browse_dialog.h"
#include <QApplication>
#include <QMessageBox>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

using namespace kvl;

namespace {

QStringList ArgumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Standard error always: a start from a terminal or a desktop's session log shows why.
void ShowError(const QString &title, const QString &text)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, qPrintable(title), qPrintable(text));
    WriteLog(title + QStringLiteral(": ") + text);
#ifdef KVL_WITH_CONSOLE
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, title, text);
#endif
}

// A request of the system to end (SIGTERM, Ctrl+C in the terminal that started the
// window, or the hang-up of that terminal) closes like "/TERMINATE": without the exit
// question, logged, settings saved, lock and socket gone.
std::unique_ptr<TSignalBridge> CloseOnSignals(TServerCore &core)
{
    return std::make_unique<TSignalBridge>(std::vector<int>{SIGTERM, SIGINT, SIGHUP}, [&core](int) {
        core.HandleInstanceCommand(TInstanceCommand::Terminate);
    });
}

// Exits with the answer to --help, --version or a command line that cannot be followed;
// -1 when the program is to run.
int AnswerCommandLine(const QStringList &parameters)
{
    const TCommandLine line = ParseCommandLine(parameters);
    switch (line.Action) {
    case TCommandLineAction::Run:
    case TCommandLineAction::TestMail:
    case TCommandLineAction::TestAlert:
        return -1;
    case TCommandLineAction::Help:
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    case TCommandLineAction::Version:
        std::printf("%s\n", qPrintable(VersionText()));
        return 0;
    case TCommandLineAction::Error:
        std::fprintf(stderr, "%s: %s\n%s", kProgramName, qPrintable(line.Error), qPrintable(UsageText()));
        return kExitUsage;
    }
    return -1;
}

// "/TERMINATE" only talks to a running instance: with none on the data folder there is
// nothing to end, display or not, and nothing is started in its place.
int NothingToTerminate()
{
    std::fprintf(stderr, "%s: no Korvanel server runs on the data folder %s: nothing to end\n", kProgramName,
                 qPrintable(GetDataFolder()));
    return 0;
}

// A start without a display that would have to become the window cannot run this way:
// it says what can and ends as failed.
int EndWithoutWindow()
{
    std::fprintf(stderr, "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                         "--service runs the server without a window\n",
                 kProgramName);
    // "/STOPSERVICE" goes on to the window after the service: without one, the start failed.
    return kExitStartFailed;
}

// windowPossible: a display is there for the window (always so without the console).
int RunApplication(const QStringList &parameters, bool windowPossible)
{
    TSystemdServiceControl control;
    const TPreCheckOutcome check =
        ServicePreCheck(control, ServiceNameOf(QString::fromLatin1(kServiceDisplayName)),
                        HasSwitch(SwitchStopService, parameters), ServicePollPause);
    if (!check.ErrorBox.isEmpty())
        ShowError(QString::fromLatin1(kServiceErrorTitle), check.ErrorBox);
    // A running service ends an interactive start as planned; one that "/STOPSERVICE"
    // could not remove ends it as a failure.
    if (check.EndProcess)
        return check.ErrorBox.isEmpty() ? 0 : kExitStartFailed;

    const Status folder = CheckDataFolder(InitDataFolder(QCoreApplication::arguments(), false));
    if (!folder) {
        ShowError(QString::fromLatin1(kFatalErrorTitle), folder.Error());
        return kExitStartFailed;
    }
    const bool terminate = HasSwitch(SwitchTerminate, parameters);
    const std::unique_ptr<TSingleInstance> instance = TSingleInstance::ForDataFolder();
    switch (instance->Acquire(windowPossible && !terminate)) {
    case TInstanceState::OtherRunning:
        return HandOverToRunningInstance(*instance, parameters, ShowError, check.ServiceInstalled);
    case TInstanceState::Failed:
        WriteLog(instance->ErrorText());
        ShowError(QString::fromLatin1(kErrorTitle), QString::fromLatin1(kApplicationErrorText));
        return kExitStartFailed;
    case TInstanceState::Owner:
        if (terminate)
            return NothingToTerminate();
        if (!windowPossible)
            return EndWithoutWindow();
        if (!instance->IsListening())
            WriteLog(instance->ErrorText());
        break;
    }

    TServerCoreOptions options;
    options.Arguments = parameters;
#ifdef KVL_WITH_CONSOLE
    // The window browses the local network where the Avahi service runs.
    TAvahiComputerBrowser computerBrowser;
    SetComputerBrowser(&computerBrowser);
    TFormKVLS form(options);
    form.Core().SetSingleInstance(instance.get());
    // From here on a signal waits in the bridge until the event loop runs.
    const std::unique_ptr<TSignalBridge> closeOnSignals = CloseOnSignals(form.Core());
    const TLanguageInitResult created = form.FormCreate();
    if (!created.IsOk()) {
        ShowError(QString::fromLatin1(kFatalErrorTitle), created.Message);
        return created.ExitCode;
    }
    if (form.ShowAtStart())
        form.show();
    form.InitServer();
    const int code = QCoreApplication::exec();
    form.TerminateServer();
    return code;
#else
    TServerCore core(options);
    core.SetSingleInstance(instance.get());
    const std::unique_ptr<TSignalBridge> closeOnSignals = CloseOnSignals(core);
    const TLanguageInitResult created = core.Create();
    if (!created.IsOk()) {
        ShowError(QString::fromLatin1(kFatalErrorTitle), created.Message);
        return created.ExitCode;
    }
    QObject::connect(&core, &TServerCore::CloseRequested, [&core] {
        core.Shutdown();
        QCoreApplication::exit(0);
    });
    core.InitServer();
    const int code = QCoreApplication::exec();
    core.TerminateServer();
    return code;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // A write over the file-size limit (ulimit -f, a unit's LimitFSIZE) fails with its
    // reason, which the save names, rather than ending the process in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    const QStringList arguments = ArgumentsOf(argc, argv);
    const QStringList parameters = arguments.mid(1);
    // The service and the window both open the web view.
    SetServerWebViewMaker(&MakeWebView);
    // Before any application object: none of these answers needs a display.
    if (const int answered = AnswerCommandLine(parameters); answered >= 0)
        return answered;
    if (const TCommandLineAction action = ParseCommandLine(parameters).Action;
        action == TCommandLineAction::TestMail || action == TCommandLineAction::TestAlert) {
        QCoreApplication app(argc, argv);
        // A test of the settings a folder holds: a folder mistyped after --data is named,
        // not created empty for a test that cannot find any settings in it.
        const QString chosen = ChooseDataFolder(arguments, false);
        if (!QFileInfo(chosen).isDir()) {
            std::fprintf(stderr, "%s: No test %s sent: there is no data folder %s\n", kProgramName,
                         action == TCommandLineAction::TestAlert ? "alert" : "mail",
                         qPrintable(QDir::cleanPath(chosen)));
            return 1;
        }
        SetDataFolder(chosen);
        if (action == TCommandLineAction::TestAlert)
            return SendTestAlert(stdout) ? 0 : 1;
        return SendTestMail(stdout) ? 0 : 1;
    }
    // Before anything is written and before any thread: a stop or hang-up that comes while
    // the program starts waits until the start is done, and then stops it cleanly, rather
    // than ending it half-way with a lock and half-written files left behind. The service's
    // pause and continue would otherwise end it the same way.
    CatchSignalsEarly({SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2});
    // Before any thread: the budget of downloads in flight is drawn from the limit.
    RaiseOpenFileLimit();
    if (IsServiceStart(QString::fromLatin1(kServiceDisplayName), CurrentStartContext(arguments))) {
        QCoreApplication app(argc, argv);
        TSystemdServiceControl control;
        return RunServiceStart(control, arguments);
    }
#ifdef KVL_WITH_CONSOLE
    // The window toolkit ends the process when it finds no display: a start over SSH that
    // only hands "/TERMINATE" over, or removes the service, never starts it.
    if (!CurrentStartContext(arguments).HasDisplay) {
        QCoreApplication app(argc, argv);
        return RunApplication(parameters, false);
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RunApplication(parameters, true);
}
