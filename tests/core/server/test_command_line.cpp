// The command line as users type it: the Windows-style switches in any case, the options
// of this system and of the Qt platform layer, and what is refused.
#include "core/server/command_line.h"

#include <gtest/gtest.h>

using namespace kvl;

// Each row is split into arguments, parsed, and compared on both action and error text. The rows
// show what the parser must keep: switches match in any case; install and uninstall are taken bare
// or with a slash or dash, but not with a double dash; a path after --data is never read as a
// switch; help wins over version and over test modes; and an unknown option is an error even when
// help is asked for.
TEST(CommandLine, TakesEverySwitchOfTheSystemAndRefusesTheRest)
{
    // Splitting on single spaces with empty parts skipped turns the empty line into an empty
    // argument list, so no argument in these rows can hold a space.
    const auto S = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    const struct {
        const char *line;
        TCommandLineAction action;
        const char *error;
    } cases[] = {
        {"", TCommandLineAction::Run, ""},
        {"/debug /TestMode /STOPSERVICE /terminate /RAID /noioctl /ScsiErrorEmu /AUTORUN", TCommandLineAction::Run, ""},
        {"/LANGDE /langhu", TCommandLineAction::Run, ""},
        {"/install", TCommandLineAction::Run, ""},
        {"-UNINSTALL", TCommandLineAction::Run, ""},
        {"--service --data /var/tmp/kvl", TCommandLineAction::Run, ""},
        {"--data=/var/tmp/kvl --SERVICE", TCommandLineAction::Run, ""},
        // A path that looks like a switch is the folder's, not a switch.
        {"--data /DEBUGX", TCommandLineAction::Run, ""},
        {"-session 10abc -platform offscreen -reverse", TCommandLineAction::Run, ""},
        {"--help", TCommandLineAction::Help, ""},
        {"/DEBUG -h", TCommandLineAction::Help, ""},
        {"--version --help", TCommandLineAction::Help, ""},
        {"--version", TCommandLineAction::Version, ""},
        {"--test-mail --data /var/tmp/kvl", TCommandLineAction::TestMail, ""},
        {"--test-mail --help", TCommandLineAction::Help, ""},
        {"--test-alert --data /var/tmp/kvl", TCommandLineAction::TestAlert, ""},
        {"--TEST-ALERT", TCommandLineAction::TestAlert, ""},
        {"--bogus", TCommandLineAction::Error, "unknown option '--bogus'"},
        {"/DEBUG /DEBUGX", TCommandLineAction::Error, "unknown option '/DEBUGX'"},
        {"/LANGUAGE", TCommandLineAction::Error, "unknown option '/LANGUAGE'"},
        {"install", TCommandLineAction::Run, ""},
        {"--data /x UnInstall", TCommandLineAction::Run, ""},
        {"installer", TCommandLineAction::Error, "unknown option 'installer'"},
        {"--install", TCommandLineAction::Error, "unknown option '--install'"},
        {"--help --bogus", TCommandLineAction::Error, "unknown option '--bogus'"},
        {"--data", TCommandLineAction::Error, "--data needs a folder"},
        {"--data=", TCommandLineAction::Error, "--data needs a folder"},
        {"-platform", TCommandLineAction::Error, "-platform needs a value"},
    };
    // Each expectation streams the row's line, so a failure names the command line that broke.
    for (const auto &c : cases) {
        const TCommandLine line = ParseCommandLine(S(c.line));
        EXPECT_EQ(line.Action, c.action) << c.line;
        EXPECT_EQ(line.Error, QLatin1String(c.error)) << c.line;
    }
}

// Each name is matched as a plain substring of the usage text, so one longer entry can cover a
// shorter name.
TEST(CommandLine, UsageNamesEverySwitchAUserTypes)
{
    const QString usage = UsageText();
    for (const char *name : {"--data DIR", "--service", "/TERMINATE", "/STOPSERVICE", "install", "uninstall", "/LANG",
                             "/DEBUG", "/TESTMODE", "/AUTORUN", "/RAID", "--test-mail", "--help", "--version"})
        EXPECT_TRUE(usage.contains(QLatin1String(name))) << name;
    // The forms the README names.
    EXPECT_TRUE(usage.contains(QLatin1String("  install, uninstall\n")));
    // The short and alternate spellings must appear literally, including the indent and line break
    // around the bare install and uninstall entry.
    EXPECT_TRUE(usage.contains(QLatin1String("also /install, -uninstall")));
    // The version text is the fixed program name followed by the build's version define.
    EXPECT_EQ(VersionText(), QStringLiteral("korvanel-server ") + QLatin1String(KVL_VERSION));
}
