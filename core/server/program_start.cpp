#include "core/server/program_start.h"

#include "foundation/platform/service_control.h"

#include <QThread>

namespace kvl {

namespace {

// Polls while `keepWaiting` holds for the state, at most the poll limit; gives the last state.
int PollState(IServiceControl &control, const QString &serviceName, const std::function<bool(int)> &keepWaiting,
              const std::function<void()> &pause)
{
    int state = control.GetServiceStatus(QString(), serviceName);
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
    const bool wasRunning = initial == ServiceStateRunning;
    if (wasRunning) {
        outcome.EndProcess = true;
        if (!stopService)
            return outcome;
        control.StopServiceByName(QString(), serviceName);
        PollState(control, serviceName, [](int state) { return state == ServiceStateStopPending; }, pause);
    }
    if (!stopService || (initial != ServiceStateStopped && !wasRunning))
        return outcome;
    if (!control.DeleteServiceByName(QString(), serviceName)) {
        outcome.ErrorBox = QString::fromLatin1(kServiceRemoveErrorText);
        return outcome;
    }
    const int last =
        PollState(control, serviceName, [](int state) { return state != ServiceStateUnknown; }, pause);
    if (last == ServiceStateUnknown)
        outcome.EndProcess = false;
    return outcome;
}

void ServicePollPause()
{
    QThread::msleep(kServicePollIntervalMs);
}

} // namespace kvl
