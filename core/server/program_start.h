#pragma once
// What the program's entry decides before any window exists: whether an installed
// service stands in the way of an interactive start (and "/STOPSERVICE" removes it), and
// the texts the entry shows when a start fails.
#include <QString>
#include <QStringList>
#include <functional>

namespace kvl {

class IServiceControl;
class TSingleInstance;

inline constexpr char kServiceDisplayName[] = "Korvanel Fleetwise Server Service";
inline constexpr char kApplicationErrorText[] =
    "Application error. Please restart and contact the author about this problem.";
inline constexpr char kErrorTitle[] = "Error";
inline constexpr char kServiceRemoveErrorText[] = "Error while removing Korvanel Fleetwise Server Service service";
inline constexpr char kServiceErrorTitle[] = "Service Error";
inline constexpr char kServiceErrorPrefix[] = "Korvanel Fleetwise Server Service error: ";

// A start that cannot run: the data folder is unusable or another server holds it.
inline constexpr int kExitStartFailed = 1;

// Polls of the service state while it stops or disappears, one every 100 ms.
inline constexpr int kServicePollLimit = 51;
inline constexpr int kServicePollIntervalMs = 100;

struct TPreCheckOutcome {
    bool EndProcess = false; // end with exit code 0 without starting
    QString ErrorBox;        // a message for a box titled kServiceErrorTitle; empty: none
    bool ServiceInstalled = false; // the service manager still knows the service afterwards
};

// The service control step of an interactive start. A running service ends the start
// unless "/STOPSERVICE" stops and removes it and it is gone within the poll limit; a
// stopped one is removed with the switch and the start goes on. `pause` runs between two
// polls of the state (a 100 ms wait in the program).
TPreCheckOutcome ServicePreCheck(IServiceControl &control, const QString &serviceName, bool stopService,
                                 const std::function<void()> &pause);

// Waits kServicePollIntervalMs on the calling thread.
void ServicePollPause();

// Shows a message of a start in a box titled `title` where a window can be shown; says it
// on standard error and in the diagnostic log in every case.
using TShowStartError = std::function<void(const QString &title, const QString &text)>;

// A second start on the data folder of a running server hands its command over ("/TERMINATE"
// among `parameters`, else "SHOW"). Gives the exit code: 0 when the running instance took
// it; 1 when it did not, after `showError` said why. A service holds the folder without a
// window: then the box says so and how to reach one, through the service manager when
// `serviceInstalled`, else by ending it.
int HandOverToRunningInstance(const TSingleInstance &instance, const QStringList &parameters,
                              const TShowStartError &showError, bool serviceInstalled);

} // namespace kvl
