/*
 * Tests the desktop autostart entry that the server writes to start at logon: where it goes, what
 * its Exec line holds, when an existing entry counts as installed, and how failures are reported.
 * Each fixture gets its own data folder and home folder, so the entry path and the data folder the
 * entry names are fresh for each test. Failures are written to that data folder's Log.txt. The
 * Exec quoting helpers and the folder look-up used by the default constructor are tested on their
 * own.
 */
#include "foundation/platform/autostart.h"

#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// The space in the path makes the entry quote the program in its Exec line.
const QString kProgram = QStringLiteral("/opt/Korvanel Server/korvanel-server");

QString ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WriteAll(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

class AutostartTest : public ::testing::Test {
protected:
    // Gives each test a data folder of its own, whose path the entry must name and where failures
    // are logged.
    test::TTempDataFolder data;
    QTemporaryDir home;
    // A folder that does not exist yet, as on a fresh account.
    QString folder = home.path() + QStringLiteral("/config/autostart");
    // Declared after folder, so folder is already set when this member is built.
    TAutostart autostart{folder, kProgram};

    bool Logged() const { return QFile::exists(data.File(QStringLiteral("Log.txt"))); }
    QString Log() const { return ReadAll(data.File(QStringLiteral("Log.txt"))); }
};

} // namespace

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsTheProgramWithTheSwitch)
{
    // The entry is named after the program's file name, with .desktop appended.
    EXPECT_EQ(autostart.EntryPath(), folder + QStringLiteral("/korvanel-server.desktop"));
    EXPECT_FALSE(autostart.SchedulerIsInstalled());
    // Enabling creates the missing autostart folder as well as the entry.
    ASSERT_TRUE(autostart.EnableAutorun());
    EXPECT_TRUE(autostart.SchedulerIsInstalled());

    const QString entry = ReadAll(autostart.EntryPath());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Korvanel Server\n")));
    // The data folder in use goes with it: at logon the server starts on the same one.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %1 /AUTORUN\n")
                                   .arg(QDir::cleanPath(data.Path()))))
        << entry.toStdString();
    // The entry is written with line feeds only, although entries with CR LF are still read as
    // installed.
    EXPECT_FALSE(entry.contains(QLatin1Char('\r')));
    // A successful enable writes nothing to the log.
    EXPECT_FALSE(Logged());
}

TEST_F(AutostartTest, EnableTwiceKeepsTheEntryInPlace)
{
    ASSERT_TRUE(autostart.EnableAutorun());
    // A line the user added survives, so the second call did not write the entry again.
    WriteAll(autostart.EntryPath(), ReadAll(autostart.EntryPath()) + QStringLiteral("X-Added=kept\n"));
    ASSERT_TRUE(autostart.EnableAutorun());
    EXPECT_TRUE(ReadAll(autostart.EntryPath()).contains(QStringLiteral("X-Added=kept")));
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndIsQuietWithoutOne)
{
    // Disabling with no entry in place succeeds and logs nothing.
    ASSERT_TRUE(autostart.DisableAutorun());
    EXPECT_FALSE(Logged());

    ASSERT_TRUE(autostart.EnableAutorun());
    ASSERT_TRUE(autostart.DisableAutorun());
    EXPECT_FALSE(QFile::exists(autostart.EntryPath()));
    EXPECT_FALSE(autostart.SchedulerIsInstalled());
    EXPECT_FALSE(Logged());
}

TEST_F(AutostartTest, FailuresAreLoggedAndReturned)
{
    // The autostart folder's place is taken by a file: nothing can be installed.
    QDir().mkpath(home.path() + QStringLiteral("/config"));
    // A file written at the folder's path makes creating the folder fail.
    WriteAll(folder, QStringLiteral("not a folder"));
    const Status installed = autostart.EnableAutorun();
    EXPECT_FALSE(installed);
    EXPECT_FALSE(autostart.SchedulerIsInstalled());
    // Each logged failure is prefixed with the name of the step that failed.
    EXPECT_TRUE(Log().contains(QStringLiteral("Scheduler_Install: ")));

    // The entry's place is taken by a folder with content: it cannot be removed.
    QTemporaryDir other;
    // A second object points at another temporary folder, so its entry path can be blocked apart
    // from the fixture's.
    TAutostart blocked(other.path(), kProgram);
    // A folder made inside the entry path turns the entry into a non-empty directory, which
    // removing a file cannot delete.
    QDir().mkpath(blocked.EntryPath() + QStringLiteral("/inside"));
    EXPECT_FALSE(blocked.DisableAutorun());
    EXPECT_TRUE(Log().contains(QStringLiteral("Scheduler_Remove: ")));
}

// One entry text to read. name becomes the test's name, text may hold %DATA% for the fixture's
// data folder, and installed is what SchedulerIsInstalled must answer.
struct EntryCase {
    const char *name;
    const char *text;
    bool installed;
};

class AutostartEntryTest : public AutostartTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(AutostartEntryTest, InstalledIsReadFromTheEntry)
{
    QDir().mkpath(folder);
    // %DATA% is replaced with the same cleaned path that the entry itself would carry.
    WriteAll(autostart.EntryPath(), QString::fromUtf8(GetParam().text).replace(QStringLiteral("%DATA%"), QDir::cleanPath(data.Path())));
    EXPECT_EQ(autostart.SchedulerIsInstalled(), GetParam().installed);

    // Enabling always ends with an entry that starts the program.
    ASSERT_TRUE(autostart.EnableAutorun());
    // This holds in every case, including entries that did not match, so enabling rewrites a
    // non-matching entry instead of keeping it.
    EXPECT_TRUE(autostart.SchedulerIsInstalled());
}

// Read as installed: a quoted or bare data folder, a trailing slash on it, spaces around the
// equals signs, CR LF line ends and extra switches. Not installed: hidden or switched-off entries,
// another program, no /AUTORUN, no data folder or another one, a type other than Application, an
// unclosed quote, no [Desktop Entry] group, or an empty file.
INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartEntryTest,
    ::testing::Values(
        EntryCase{"Ours", "[Desktop Entry]\nType=Application\nExec=\"/opt/Korvanel Server/korvanel-server\" --data \"%DATA%\" /AUTORUN\n", true},
        EntryCase{"SpacedKeysAndMoreSwitches",
                  "[Desktop Entry]\r\nType = Application\r\nExec = \"/opt/Korvanel Server/korvanel-server\" /DEBUG --data %DATA%/ /AUTORUN\r\n", true},
        EntryCase{"ShownExplicitly", "[Desktop Entry]\nType=Application\nHidden=false\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA% /AUTORUN\n", true},
        EntryCase{"HiddenByTheDesktop", "[Desktop Entry]\nType=Application\nHidden=true\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA% /AUTORUN\n", false},
        EntryCase{"SwitchedOff",
                  "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA% /AUTORUN\n", false},
        EntryCase{"AnotherProgram", "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other\" --data %DATA% /AUTORUN\n", false},
        EntryCase{"WithoutTheSwitch", "[Desktop Entry]\nType=Application\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA%\n", false},
        // Written before the entry carried the folder, or for another one.
        EntryCase{"WithoutTheDataFolder", "[Desktop Entry]\nType=Application\nExec=\"/opt/Korvanel Server/korvanel-server\" /AUTORUN\n", false},
        EntryCase{"AnotherDataFolder", "[Desktop Entry]\nType=Application\nExec=\"/opt/Korvanel Server/korvanel-server\" --data /srv/other /AUTORUN\n", false},
        EntryCase{"NotAnApplication", "[Desktop Entry]\nType=Link\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA% /AUTORUN\n", false},
        EntryCase{"UnclosedQuote", "[Desktop Entry]\nType=Application\nExec=\"/opt/Korvanel Server/korvanel-server --data %DATA% /AUTORUN\n", false},
        EntryCase{"NoEntryGroup", "Type=Application\nExec=\"/opt/Korvanel Server/korvanel-server\" --data %DATA% /AUTORUN\n", false},
        EntryCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

// Building an Exec line and parsing it back must return the same arguments, even with spaces,
// quotes, percent signs, dollar signs, backquotes, backslashes and an empty argument.
TEST(DesktopExec, ArgumentsSurviveQuotingAndEscaping)
{
    const QList<QStringList> cases = {
        {QStringLiteral("/usr/bin/korvanel-server"), QStringLiteral("/AUTORUN")},
        {QStringLiteral("/home/a b/100% \"new\"/$HOME/`x`/back\\slash"), QStringLiteral("/AUTORUN")},
        {QStringLiteral("/opt/k"), QStringLiteral("with space"), QStringLiteral("50%"), QString()},
    };
    for (const QStringList &arguments : cases)
        EXPECT_EQ(ParseDesktopExec(BuildDesktopExec(arguments)), arguments) << BuildDesktopExec(arguments).toStdString();
    // One backslash in a quoted argument ends up as four, escaped once for the quoted Exec
    // argument and once more for the entry's string value, as the Desktop Entry rules require.
    // /AUTORUN needs no quotes and stays bare.
    EXPECT_EQ(BuildDesktopExec({QStringLiteral("/a\\b"), QStringLiteral("/AUTORUN")}),
              QStringLiteral("\"/a\\\\\\\\b\" /AUTORUN"));
}

// The folder comes from XDG_CONFIG_HOME, or else ~/.config, unless SetAutostartFolder has set one;
// an empty string clears that setting.
TEST(AutostartFolder, FollowsXdgConfigHomeUnlessSet)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/kvl-config");
    EXPECT_EQ(AutostartFolder(), QStringLiteral("/tmp/kvl-config/autostart"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    SetAutostartFolder(QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(AutostartFolder(), QStringLiteral("/tmp/elsewhere"));
    // A default-constructed TAutostart takes its folder from AutostartFolder.
    EXPECT_EQ(TAutostart().EntryPath(), QStringLiteral("/tmp/elsewhere/korvanel-server.desktop"));
    SetAutostartFolder(QString());
    // Restores the variable only when it had a non-empty value; otherwise it stays unset.
    if (!saved.isEmpty())
        qputenv("XDG_CONFIG_HOME", saved);
}
