/*
 * Turns the command line into a single action without any application object: help overrides
 * everything, and the first of version, test mail or test alert wins only while nothing else is
 * chosen. "--data" and Qt's own platform options are checked for their values and skipped. Every
 * other parameter must be a known switch, or parsing stops at it with an error. The file also
 * builds the usage and version texts.
 */
#include "core/server/command_line.h"

#include "foundation/lang_choice.h"
#include "foundation/platform/autostart.h"
#include "foundation/platform/service_mode.h"
#include "foundation/switches.h"

namespace kvl {

namespace {

// One usage entry: the switch as printed and its explanation, both written out unchanged by
// UsageText.
struct TSwitchHelp {
    const char *Switch;
    const char *Text;
};

// The switches a user types; the engine switches below are accepted but not advertised
// apart from their one line.
constexpr TSwitchHelp kUsage[] = {
    {"--data DIR", "keep settings, poll list, host data and logs in DIR"},
    {"--service", "run as the service in the foreground: no window; SIGTERM, SIGHUP or Ctrl+C stops it"},
    {"/TERMINATE", "ask the running instance of the data folder to end"},
    {"/STOPSERVICE", "stop and remove the installed service, then start the application"},
    {"install, uninstall", "write or remove the systemd unit of the service (as root; also /install, -uninstall)"},
    {"/LANGxx", "use the language file xx.lng of the data folder (for example /LANGDE)"},
    {"/DEBUG", "show the debug page and keep debug copies of reports and command packets"},
    {"/TESTMODE", "report download test mode"},
    {"/AUTORUN", "started at logon (written into the autostart entry)"},
    {"/RAID, /NOIOCTL, /SCSIERROREMU", "disk-engine switches"},
    {"--test-mail", "send a test mail with the mail settings of the data folder's settings file, say what the "
                    "mail server answered and end (exit code 0 when it took the mail, else 1)"},
    {"--test-alert", "send a test event through every webhook and the alert program of the data folder's settings "
                     "file, say what each answered and end (exit code 0 when all took it, else 1)"},
    {"-h, --help", "show this help and end"},
    {"--version", "show the version and end"},
};

// Options of the Qt platform layer that it takes off the command line itself; a desktop
// session restarts programs with "-session".
constexpr const char *kQtOptionsWithValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                               "-style", "-stylesheet", "-session", "-display", "-geometry",
                                               "-qwindowgeometry", "-qwindowtitle", "-qwindowicon"};
// Qt options that stand alone, with no value after them.
constexpr const char *kQtOptionsPlain[] = {"-reverse", "-widgetcount"};

// Case-insensitive match against any of the names; an empty list matches nothing.
bool IsOneOf(const QString &parameter, std::initializer_list<QLatin1String> names)
{
    for (const QLatin1String &name : names)
        if (parameter.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsInstallerSwitch(const QString &parameter)
{
    return IsInstallerWord(parameter);
}

// sizeof of the array counts its terminating zero, so the +1 leaves exactly two characters after
// the prefix; those two characters are not checked to be letters.
bool IsLangSwitch(const QString &parameter)
{
    // "/LANG" and a two-letter code, the form the language choice reads.
    return parameter.size() == int(sizeof(kLangSwitch)) + 1 &&
           parameter.startsWith(QLatin1String(kLangSwitch), Qt::CaseInsensitive);
}

// Every comparison here ignores case, including the service and autorun switches.
bool IsKnownSwitch(const QString &parameter)
{
    return IsOneOf(parameter, {SwitchDebug, SwitchTestMode, SwitchStopService, SwitchTerminate, SwitchRAID,
                               SwitchNoIOCTL, SwitchSCSIErrorEmu, QLatin1String(kAutorunSwitch),
                               QLatin1String(kServiceSwitch)}) ||
           IsInstallerSwitch(parameter) || IsLangSwitch(parameter);
}

// Unlike the program's own switches, Qt options must match exactly, case included; takesValue is
// written only on a match.
bool IsQtOption(const QString &parameter, bool &takesValue)
{
    for (const char *name : kQtOptionsWithValue)
        if (parameter == QLatin1String(name)) {
            takesValue = true;
            return true;
        }
    for (const char *name : kQtOptionsPlain)
        if (parameter == QLatin1String(name)) {
            takesValue = false;
            return true;
        }
    return false;
}

// Parsing stops at the first problem, and the error replaces any action chosen so far.
TCommandLine Failed(const QString &error)
{
    return {TCommandLineAction::Error, error};
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &parameters)
{
    TCommandLine line;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QString &parameter = parameters[i];
        // Help always wins: it overwrites an earlier action, and the Run checks below keep a later
        // one from replacing it, so "--version --help" and "--help --version" both give Help.
        if (IsOneOf(parameter, {QLatin1String("--help"), QLatin1String("-h")})) {
            line.Action = TCommandLineAction::Help;
            continue;
        }
        if (parameter.compare(QLatin1String("--version"), Qt::CaseInsensitive) == 0) {
            // Only the first of version, test mail and test alert counts: "--test-mail --version"
            // gives TestMail.
            if (line.Action == TCommandLineAction::Run)
                line.Action = TCommandLineAction::Version;
            continue;
        }
        if (parameter.compare(QLatin1String(kTestMailSwitch), Qt::CaseInsensitive) == 0) {
            if (line.Action == TCommandLineAction::Run)
                line.Action = TCommandLineAction::TestMail;
            continue;
        }
        if (parameter.compare(QLatin1String(kTestAlertSwitch), Qt::CaseInsensitive) == 0) {
            if (line.Action == TCommandLineAction::Run)
                line.Action = TCommandLineAction::TestAlert;
            continue;
        }
        // Matched exactly and with case. The next parameter is taken as the folder whatever it
        // looks like, so "--data --help" uses "--help" as the folder; only a missing or empty one
        // is refused.
        if (parameter == QLatin1String("--data")) {
            if (i + 1 >= parameters.size() || parameters[i + 1].isEmpty())
                return Failed(QStringLiteral("--data needs a folder"));
            ++i;
            continue;
        }
        if (parameter.startsWith(QLatin1String("--data="))) {
            // "--data=" is 7 characters long, so a size of 7 means nothing follows the '='.
            if (parameter.size() == 7)
                return Failed(QStringLiteral("--data needs a folder"));
            continue;
        }
        bool takesValue = false;
        if (IsQtOption(parameter, takesValue)) {
            // A Qt option's value only has to exist; an empty value is accepted here, unlike the
            // folder of "--data".
            if (takesValue && i + 1 >= parameters.size())
                return Failed(QStringLiteral("%1 needs a value").arg(parameter));
            i += takesValue ? 1 : 0;
            continue;
        }
        // An unknown parameter fails the whole line, even after "--help" has been seen.
        if (!IsKnownSwitch(parameter))
            return Failed(QStringLiteral("unknown option '%1'").arg(parameter));
    }
    // With no parameters, or only "--data" and Qt options, the action stays Run.
    return line;
}

QString UsageText()
{
    QString text = QStringLiteral("Usage: %1 [switch ...]\n"
                                  "Without a switch the server starts with its window; a second start on the\n"
                                  "same data folder shows the running one.\n\nSwitches:\n")
                       .arg(QLatin1String(kProgramName));
    for (const TSwitchHelp &help : kUsage)
        text += QStringLiteral("  %1\n      %2\n").arg(QLatin1String(help.Switch), QLatin1String(help.Text));
    return text;
}

QString VersionText()
{
    // The program name, a space, then KVL_VERSION.
    return QStringLiteral("%1 %2").arg(QLatin1String(kProgramName), QLatin1String(KVL_VERSION));
}

} // namespace kvl
