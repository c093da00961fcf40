#pragma once
// Command-line switches: a switch is given when one whole parameter equals it, without
// regard to case (no prefix match, no value part).
#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr QLatin1String SwitchDebug("/DEBUG");               // debug page and debug copies
inline constexpr QLatin1String SwitchTestMode("/TESTMODE");         // report download test mode
inline constexpr QLatin1String SwitchStopService("/STOPSERVICE");   // remove the service, start interactively
inline constexpr QLatin1String SwitchTerminate("/TERMINATE");       // ask a running instance to end
inline constexpr QLatin1String SwitchRAID("/RAID");                 // disk-engine tables
inline constexpr QLatin1String SwitchNoIOCTL("/NOIOCTL");
inline constexpr QLatin1String SwitchSCSIErrorEmu("/SCSIERROREMU");

// Tested against the parameters of the running program (its name excluded).
bool HasSwitch(const QString &switchText);
// Tested against the given parameters (the program name not among them).
bool HasSwitch(const QString &switchText, const QStringList &parameters);

} // namespace kvl
