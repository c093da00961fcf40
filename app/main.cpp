// Program entry: decides whether this process is the service, an installer run, a second
// start that hands a command to the running instance, or the interactive server.
#include "core/server/program_start.h"
#include "core/server/server_core.h"
#include "core/server/service_run.h"
#include "core/server/single_instance.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/platform/service_control.h"
#include "foundation/platform/service_mode.h"
#include "foundation/switches.h"

#ifdef KVL_WITH_CONSOLE
#include "console/main_form.h"
#include <QApplication>
#include <QMessageBox>
#endif

#include <QCoreApplication>
#include <QDate>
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

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Without a display the application could not show its window: the service switch is
// then taken as asked, also from a terminal.
TStartContext StartContextOf(const QStringList &arguments)
{
    TStartContext context = CurrentStartContext(arguments);
    if (!HasDisplay() && arguments.contains(QLatin1String(kServiceSwitch), Qt::CaseInsensitive)) {
        context.StartedByServiceManager = true;
        context.HasTerminal = false;
    }
    return context;
}

void ShowError(const QString &title, const QString &text)
{
#ifdef KVL_WITH_CONSOLE
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, title, text);
        return;
    }
#endif
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    WriteLog(title + QStringLiteral(": ") + text);
}

// A second start hands its command over; it ends as handed over only when the running
// instance confirmed it.
int HandOver(const TSingleInstance &instance, const QStringList &parameters)
{
    const TInstanceCommand command =
        HasSwitch(SwitchTerminate, parameters) ? TInstanceCommand::Terminate : TInstanceCommand::Show;
    const Status sent = SendInstanceCommand(instance.SocketName(), MakeInstanceCommand(command, QDate::currentDate()));
    if (sent)
        return 0;
    const QString text = QStringLiteral("The running Korvanel server did not take the command: %1").arg(sent.Error());
    std::fprintf(stderr, "%s\n", qPrintable(text));
    WriteLog(text);
    return 1;
}

int RunApplication(const QStringList &parameters)
{
    TSystemdServiceControl control;
    const TPreCheckOutcome check =
        ServicePreCheck(control, ServiceNameOf(QString::fromLatin1(kServiceDisplayName)),
                        HasSwitch(SwitchStopService, parameters), ServicePollPause);
    if (!check.ErrorBox.isEmpty())
        ShowError(QString::fromLatin1(kServiceErrorTitle), check.ErrorBox);
    if (check.EndProcess)
        return 0;

    InitDataFolder(QCoreApplication::arguments(), false);
    const std::unique_ptr<TSingleInstance> instance = TSingleInstance::ForDataFolder();
    switch (instance->Acquire()) {
    case TInstanceState::OtherRunning:
        return HandOver(*instance, parameters);
    case TInstanceState::Failed:
        WriteLog(instance->ErrorText());
        ShowError(QString::fromLatin1(kErrorTitle), QString::fromLatin1(kApplicationErrorText));
        return 0;
    case TInstanceState::Owner:
        if (!instance->IsListening())
            WriteLog(instance->ErrorText());
        break;
    }

    TServerCoreOptions options;
    options.Arguments = parameters;
#ifdef KVL_WITH_CONSOLE
    TFormKVLS form(options);
    form.Core().SetSingleInstance(instance.get());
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
    const QStringList arguments = ArgumentsOf(argc, argv);
    const QStringList parameters = arguments.mid(1);
    if (IsServiceStart(QString::fromLatin1(kServiceDisplayName), StartContextOf(arguments))) {
        QCoreApplication app(argc, argv);
        InitDataFolder(arguments, true);
        TSystemdServiceControl control;
        return RunAsService(control, parameters);
    }
#ifdef KVL_WITH_CONSOLE
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RunApplication(parameters);
}
