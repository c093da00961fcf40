#pragma once
// The program as the system service: the server core without any window, driven by the
// service manager's start, stop, pause and continue. The service shows no message box:
// what the application would show goes to "ServiceLog.txt" and the diagnostic log.
#include <QString>
#include <QStringList>

namespace kvl {

class IServiceControl;
class TServerCore;

inline constexpr char kServiceLogFileName[] = "ServiceLog.txt";
inline constexpr int kServiceLogLimitKB = 2048;
inline constexpr char kServiceDescription[] = "Korvanel Fleetwise Server Service - Service Mode";
// Open files the installed service may hold.
inline constexpr int kServiceOpenFileLimit = 65536;

// One line of "ServiceLog.txt" in the data folder.
void LogMessage(const QString &text);
// A message the application would show in a box: standard error, the service log and the
// diagnostic log.
void LogServiceMessage(const QString &title, const QString &text);
// What the service says once it runs: version, data folder, poll-list hosts, whether
// monitoring runs, the poll interval and whether and where the push endpoint listens.
QString ServiceStartLine(TServerCore &core);
// The line after it when the service starts with an empty poll list or with monitoring
// off: what to write where so that it monitors; empty when it does.
QString ServiceStartAdvice(TServerCore &core);

// The service's handlers over a core that exists already.
void InitService(TServerCore &core);
void StopService(TServerCore &core);
void PauseService(TServerCore &core);
void ContinueService(TServerCore &core);

// The start of a run that IsServiceStart decided is the service or an installer run:
// chooses the data folder from `arguments` (program path first) as the service would,
// and ends with its plain reason when the folder cannot be used (an uninstall needs
// none); then RunAsService.
int RunServiceStart(IServiceControl &control, const QStringList &arguments);

// Runs what IsServiceStart decided (the service itself, or an install or uninstall run)
// and gives the process exit code. `arguments` exclude the program path.
int RunAsService(IServiceControl &control, const QStringList &arguments);

} // namespace kvl
