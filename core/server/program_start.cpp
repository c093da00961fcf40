/*
 * Decides, before any window exists, what an interactive start does about an installed service and
 * about a server already running on the data folder. ServicePreCheck reads the service state,
 * stops a running service when asked, then deletes it and waits through PollState until the
 * service manager no longer knows it. HandOverToRunningInstance sends "SHOW" or "TERMINATE" to the
 * running instance's socket and turns the answer into the exit code, explaining through
 * `showError` whenever the instance takes no command.
 */
#include "core/server/program_start.h"

#include "core/server/single_instance.h"
#include "foundation/data_folder.h"
#include "foundation/platform/service_control.h"
#include "foundation/switches.h"

#include <QThread>

namespace kvl {

namespace {

// Polls while `keepWaiting` holds for the state, at most the poll limit; gives the last state.
int PollState(IServiceControl &control, const QString &serviceName, const std::function<bool(int)> &keepWaiting,
              const std::function<void()> &pause)
{
    int state = control.GetServiceStatus(QString(), serviceName);
    // The first query is not counted, so there are up to kServicePollLimit further queries, each
    // after `pause`. With ServicePollPause that is at most 51 × 100 ms = 5.1 s of waiting.
    for (int poll = 0; poll < kServicePollLimit && keepWaiting(state); ++poll) {
        if (pause)
            pause();
        state = control.GetServiceStatus(QString(), serviceName);
    }
    return state;
}

} // namespace

TPreCheckOutcome ServicePreCheck(IServiceControl &control, const QString &serviceName, bool stopService,
                                 const std::function<void()> &pause)
{
    TPreCheckOutcome outcome;
    const int initial = control.GetServiceStatus(QString(), serviceName);
    outcome.ServiceInstalled = initial != ServiceStateUnknown;
    const bool wasRunning = initial == ServiceStateRunning;
    if (wasRunning) {
        // This is set before the stop, so the start still ends if the switch is absent or the
        // service does not vanish in time.
        outcome.EndProcess = true;
        if (!stopService)
            return outcome;
        control.StopServiceByName(QString(), serviceName);
        PollState(control, serviceName, [](int state) { return state == ServiceStateStopPending; }, pause);
    }
    // Without the switch nothing is deleted. A service found in any state other than stopped or
    // running (pending, or unknown) is also left alone. A running one reaches the delete even if
    // its stop did not finish.
    if (!stopService || (initial != ServiceStateStopped && !wasRunning))
        return outcome;
    if (!control.DeleteServiceByName(QString(), serviceName)) {
        outcome.ErrorBox = QString::fromLatin1(kServiceRemoveErrorText);
        return outcome;
    }
    const int last =
        PollState(control, serviceName, [](int state) { return state != ServiceStateUnknown; }, pause);
    // The interactive start continues only if the service vanished within the poll limit.
    if (last == ServiceStateUnknown) {
        outcome.EndProcess = false;
        outcome.ServiceInstalled = false;
    }
    return outcome;
}

void ServicePollPause()
{
    QThread::msleep(kServicePollIntervalMs);
}

int HandOverToRunningInstance(const TSingleInstance &instance, const QStringList &parameters,
                              const TShowStartError &showError, bool serviceInstalled)
{
    const TInstanceCommand command =
        HasSwitch(SwitchTerminate, parameters) ? TInstanceCommand::Terminate : TInstanceCommand::Show;
    // The service takes no "SHOW": the user learns where the server runs and how to get a
    // window, not that nothing answers. One that does not even listen is a run without a
    // window too.
    const auto heldWithoutWindow = [&showError, serviceInstalled] {
        const QString unit = serviceInstalled
                                 ? ServiceNameOf(QString::fromLatin1(kServiceDisplayName)) + QStringLiteral(".service")
                                 : QString();
        showError(QString::fromLatin1(kErrorTitle), WindowlessInstanceText(GetDataFolder(), unit));
        return 1;
    };
    // A socket that takes no commands is treated like an instance holding the folder without a
    // window.
    if (!InstanceTakesCommands(instance.SocketName()))
        return heldWithoutWindow();
    const Result<TInstanceAnswer> answer =
        SendInstanceCommand(instance.SocketName(), MakeInstanceCommand(command, QDate::currentDate()));
    if (answer && answer.Value() == TInstanceAnswer::Confirmed)
        return 0;
    // The answer arrived but was not a confirmation, so the instance runs without a window.
    if (answer)
        return heldWithoutWindow();
    showError(QString::fromLatin1(kErrorTitle),
              QStringLiteral("The running Korvanel server did not take the command: %1").arg(answer.Error()));
    return 1;
}

} // namespace kvl
