#pragma once
// The command line, read before any window or application object exists: a start that
// only asks for the usage or the version, or names a switch this program does not know,
// never needs a display.
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kProgramName[] = "korvanel-server";
inline constexpr char kTestMailSwitch[] = "--test-mail";
inline constexpr char kTestAlertSwitch[] = "--test-alert";
// A command line this program cannot follow ends the start with this exit code.
inline constexpr int kExitUsage = 2;

enum class TCommandLineAction { Run, Help, Version, TestMail, TestAlert, Error };

struct TCommandLine {
    TCommandLineAction Action = TCommandLineAction::Run;
    QString Error; // one line naming what was wrong, for Error
};

// `parameters` exclude the program path. The Windows-style switches ("/DEBUG",
// "/LANGxx", "install" with "-" or "/", ...) are matched without regard to case, as the
// switch test does; "--data" needs its folder.
TCommandLine ParseCommandLine(const QStringList &parameters);

// The usage: every switch with a short line each, for --help.
QString UsageText();
// "korvanel-server" and the version of this build.
QString VersionText();

} // namespace kvl
