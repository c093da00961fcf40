#pragma once
// Command-line switches: a switch is given when one whole parameter equals it, without
// regard to case (no prefix match, no value part).
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char16_t SwitchDebug[] = u"/DEBUG";               // debug page and debug copies
inline constexpr char16_t SwitchTestMode[] = u"/TESTMODE";         // report download test mode
inline constexpr char16_t SwitchStopService[] = u"/STOPSERVICE";   // remove the service, start interactively
inline constexpr char16_t SwitchTerminate[] = u"/TERMINATE";       // ask a running instance to end
inline constexpr char16_t SwitchRAID[] = u"/RAID";                 // disk-engine tables
inline constexpr char16_t SwitchNoIOCTL[] = u"/NOIOCTL";
inline constexpr char16_t SwitchSCSIErrorEmu[] = u"/SCSIERROREMU";

// Tested against the parameters of the running program (its name excluded).
bool HasSwitch(const QString &switchText);
// Tested against the given parameters (the program name not among them).
bool HasSwitch(const QString &switchText, const QStringList &parameters);

} // namespace kvl
