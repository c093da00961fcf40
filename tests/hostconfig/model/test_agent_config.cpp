/*
 * Tests the agent configuration editor by writing INI text into a temporary folder, loading it
 * into TAgentConfig for a fake host and environment, then checking the values read and the bytes a
 * save writes. TLoaded ties together a temporary folder, a file path and a loaded configuration. A
 * test can change fields or call setters on it and then call SavedValue, which saves and rereads
 * one key. The cases cover defaults for absent, empty and malformed values, clamping, byte-stable
 * round trips, keeping lines the editor does not own, and passwords. They also cover disk lists
 * matched by drive identity, defaults that depend on the host version, and failures that must
 * leave the old file as it was.
 */
#include "hostconfig/model/agent_config.h"
#include "hostconfig/model/alert_rules.h"
#include "hostconfig/model/config_routines.h"
#include "agent_file_checks.h"
#include "foundation/scramble.h"
#include "support/file_size_limit.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Decodes as UTF-8, so non-ASCII literals such as the password and user names become the intended
// QString characters.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// The version string goes into WindowsVersion, and several defaults depend on it (see the version
// test). The default "6.1" is the host most tests run against.
TConfigHost ThreeDiskHost(const QString &version = QStringLiteral("6.1"))
{
    TConfigHost host;
    host.WindowsVersion = version;
    // Drive 1 has -1 in the fifth field and, per the tray test, counts as a disk without a
    // temperature. Drive 2's short serial and firmware are left out of its identity, as
    // DriveIdentities shows.
    host.Drives = {
        {0, Q("WDC WD5000AAKS-00V1A0"), Q("WD-WCAWF1234567"), Q("05.01D05"), 38, 476940},
        {1, Q("ST2000DM001-1CH164"), Q("Z1E12345"), Q("CC27"), -1, 1907729},
        {2, Q("Samsung SSD 860 EVO 500GB"), Q("SERIAL1"), Q("DISK"), 35, 476940},
    };
    return host;
}

// The environment gives the console language and the program path. Language "DE" makes
// LanguagePosition 5 when Lang is -1 or absent, and the program folder is where the default sound
// and XML paths point.
TConfigEnvironment German()
{
    TConfigEnvironment env;
    env.LanguageCode = Q("DE");
    env.ProgramPath = Q("/opt/korvanel/korvanel-server");
    return env;
}

// Whether the editor writes the key (the plain keys and the ones with rules of their own).
bool IsEditorKey(const QByteArray &section, const QByteArray &key)
{
    // Only the table side is lower-cased, so callers must pass section and key already in lower
    // case.
    for (const TConfigKey &k : AgentConfigKeys())
        if (section == QByteArray(k.Section).toLower() && key == QByteArray(k.Key).toLower())
            return true;
    // Keys with load/save rules of their own, written as "section/key" in lower case to match id
    // below.
    static const QList<QByteArray> own = {
        "kvl/lang", "kvl/redthreshold", "trayicon/belowtemp",
        "layout/hdddisplayoptions", "layout/sidebaroptions", "layout/colorr", "layout/colorg", "layout/colorb",
        "layout/fontname", "layout/fontsize", "layout/fontstyle", "layout/fontcolor", "email/reportdetail",
        "email/overtemp", "sound/alertfile", "adv/xmlfile", "lowspace/thresholds", "hdd/sensors", "hdd/notrayicon",
        "hdd/forcetrayicon", "hdd/perftrayicon"};
    // For example, section "email" and key "overtemp" give "email/overtemp", which this list
    // contains.
    const QByteArray id = section + '/' + key;
    return own.contains(id) || (section == "hotkey" && (key.startsWith("mod") || key.startsWith("key")))
           || (section == "width" && key.startsWith("conf1w"));
}

// Holds the fixture bytes as read and the file bytes after one load/save round.
struct TSavedConfig {
    QByteArray Before;
    QByteArray After;
};

// Loads a fixture from a private copy and saves it back without edits.
TSavedConfig LoadAndSave(const QString &fixture, const TConfigHost &host = ThreeDiskHost())
{
    // Each call gets its own folder, so the fixture itself is never overwritten.
    TTempDataFolder data;
    const QString path = data.File(QStringLiteral("Korvanel.ini"));
    const QByteArray before = ReadBytes(AgentFixture(fixture));
    WriteBytes(path, before);
    // The host and environment are passed in before loading because defaults are derived from
    // them.
    TAgentConfig config(host, German());
    // EXPECT rather than ASSERT, so a failed load or save still returns bytes for comparison.
    EXPECT_TRUE(config.LoadINI(path).IsOk());
    EXPECT_TRUE(config.SaveINI(path).IsOk());
    return {before, ReadBytes(path)};
}

// A configuration loaded from the given text, with the path of its file.
struct TLoaded {
    // Declared before Path, so Data is built before the initializer derives Path from it;
    // reordering the members would break this.
    TTempDataFolder Data;
    QString Path;
    TAgentConfig Config;
    TLoaded(const QByteArray &text, const TConfigHost &host = ThreeDiskHost(), TConfigEnvironment env = German())
        : Path(Data.File(QStringLiteral("Korvanel.ini"))), Config(host, std::move(env))
    {
        // A null array writes no file, so the load runs against a missing file, as the layout test
        // does. A non-null empty array writes an empty file.
        if (!text.isNull())
            WriteBytes(Path, text);
        // Loading is expected to succeed even when no file exists yet.
        EXPECT_TRUE(Config.LoadINI(Path).IsOk());
    }
    QByteArray Save()
    {
        EXPECT_TRUE(Config.SaveINI(Path).IsOk());
        return ReadBytes(Path);
    }
    QString SavedValue(const char *section, const char *key)
    {
        Save();
        // Rereads through AgentIniFile with the default scramble code page, so values come back
        // decoded the same way the agent would read them.
        IniFile ini = AgentIniFile(Path, DefaultScrambleCodePage);
        ini.LoadChecked();
        return ini.ReadString(Q(section), Q(key), Q("<absent>"));
    }
};

} // namespace

TEST(AgentConfig, FixturesComeBackAsExpectedAndKeepWhatTheEditorDoesNotOwn)
{
    // Each fixture must match its ".expected" file byte for byte and keep every line that
    // IsEditorKey does not claim.
    for (const char *name : {"Korvanel-full.ini", "Korvanel-minimal.ini", "Korvanel-odd.ini"}) {
        SCOPED_TRACE(name);
        const TSavedConfig saved = LoadAndSave(Q(name));
        ExpectBytesAsExpected(saved.After, Q(name) + QStringLiteral(".expected"));
        ExpectForeignLinesKept(saved.Before, saved.After, IsEditorKey);
        // A second round changes nothing more.
        TTempDataFolder data;
        const QString path = data.File(QStringLiteral("again.ini"));
        WriteBytes(path, saved.After);
        TAgentConfig again(ThreeDiskHost(), German());
        ASSERT_TRUE(again.LoadINI(path).IsOk());
        ASSERT_TRUE(again.SaveINI(path).IsOk());
        EXPECT_EQ(ReadBytes(path), saved.After);
    }
}

TEST(AgentConfig, ValueFormsPresentEmptyAndAbsent)
{
    // Picks which accessor a case checks: Switch, Number or Text.
    enum Kind { Switch, Number, Text };
    // For example, Splash reads on when absent, empty, "yes", "Y" or "1", but off for "On".
    // DesktopX skips leading spaces and stops at trailing letters (" -12px" gives -12) and reads
    // "$1F" as 31. Transparency is clamped into 0..255 and UpdFreq 20 becomes 14. Unit 7 reads as
    // -1, and CustomFile drops its leading spaces.
    const struct {
        const char *section, *key;
        const char *stored; // nullptr: the key is absent
        Kind kind;
        qint64 number;      // switch: 1 on, 0 off
        const char *text;
    } cases[] = {
        {"KVL", "Splash", nullptr, Switch, 1, ""},
        {"KVL", "Splash", "", Switch, 1, ""},
        {"KVL", "Splash", "On", Switch, 0, ""},
        {"KVL", "Splash", "NONE", Switch, 0, ""},
        {"KVL", "Splash", "yes", Switch, 1, ""},
        {"KVL", "Splash", "Y", Switch, 1, ""},
        {"KVL", "Splash", "1", Switch, 1, ""},
        {"KVL", "Display", nullptr, Switch, 0, ""},
        {"Adv", "DisableUSBSCSI", nullptr, Switch, 0, ""},
        {"KVL", "DesktopX", nullptr, Number, 650, ""},
        {"KVL", "DesktopX", "", Number, 0, ""},
        {"KVL", "DesktopX", " -12px", Number, -12, ""},
        {"KVL", "DesktopX", "$1F", Number, 31, ""},
        {"KVL", "DesktopX", "abc", Number, 0, ""},
        {"KVL", "Transparency", "300", Number, 255, ""},
        {"KVL", "Transparency", "-4", Number, 0, ""},
        {"KVL", "UpdFreq", "20", Number, 14, ""},
        {"TrayIcon", "AboveCond", nullptr, Number, 50, ""},
        {"TrayIcon", "AboveCond", "", Number, 50, ""},
        {"TrayIcon", "AboveCond", "7a", Number, 50, ""},
        {"TrayIcon", "AboveCond", "0x10", Number, 16, ""},
        {"TrayIcon", "DisplayTemp", nullptr, Switch, 1, ""},
        {"TrayIcon", "DisplayTemp", "0", Switch, 0, ""},
        {"TrayIcon", "DisplayTemp", "2", Switch, 1, ""},
        {"TrayIcon", "FlashIconAbove", "x", Switch, 0, ""},
        {"KVL", "Unit", "1", Number, 1, ""},
        {"KVL", "Unit", "7", Number, -1, ""},
        {"Email", "ReportType", "-3", Number, 0, ""},
        {"Adv", "Condition", "5", Number, 1, ""},
        {"Adv", "IconSet", nullptr, Number, 1, ""},
        {"Adv", "IconSet", "-7", Number, 0, ""},
        {"Adv", "IconSet", "9", Number, 1, ""},
        {"Email", "CustomFile", nullptr, Text, 0, "Korvanel_message.txt"},
        {"Email", "CustomFile", "", Text, 0, ""},
        {"Email", "CustomFile", "  C:\\a b.txt", Text, 0, "C:\\a b.txt"},
        {"Remote", "CtrlPort", nullptr, Text, 0, "61230"},
        {"Email", "Port", nullptr, Text, 0, "25"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + (c.stored ? c.stored : "<absent>"));
        // Builds the smallest file for a case with CR LF line ends. For an absent case only the
        // section header is written.
        QByteArray file = QByteArray("[") + c.section + "]\r\n";
        if (c.stored)
            file += QByteArray(c.key) + "=" + c.stored + "\r\n";
        // Every case file therefore has an [Email] section, keeping these results apart from those
        // of a file without one, which has its own test.
        if (qstrcmp(c.section, "Email") != 0)
            file += "[Email]\r\nEnabled=Yes\r\n";
        TLoaded loaded(file);
        switch (c.kind) {
        case Switch:
            // Switch cases store 1 for on and 0 for off, so c.number == 1 is the expected boolean.
            EXPECT_EQ(loaded.Config.Switch(Q(c.section), Q(c.key)), c.number == 1);
            break;
        case Number:
            EXPECT_EQ(loaded.Config.Number(Q(c.section), Q(c.key)), c.number);
            break;
        case Text:
            EXPECT_EQ(loaded.Config.Text(Q(c.section), Q(c.key)), Q(c.text));
            break;
        }
    }
}

TEST(AgentConfig, WrittenForms)
{
    // Covers each write form: a switch read off from "On" is written "No", and "y" is written
    // "Yes". DisplayTemp 5 is written as 1, and IconSet -1 also comes back as 1.
    TLoaded loaded("[KVL]\r\nSplash=On\r\nDisplay=y\r\nUnit=7\r\n[Adv]\r\nIconSet=-1\r\n[TrayIcon]\r\nDisplayTemp=5\r\n");
    loaded.Save();
    EXPECT_EQ(loaded.SavedValue("KVL", "Splash"), Q("No"));
    EXPECT_EQ(loaded.SavedValue("KVL", "Display"), Q("Yes"));
    // A choice outside its list is not shown, and goes back as stored until one is chosen.
    EXPECT_EQ(loaded.SavedValue("KVL", "Unit"), Q("7"));
    // TransferUnit is absent from the input but still gets written, as 0.
    EXPECT_EQ(loaded.SavedValue("KVL", "TransferUnit"), Q("0"));
    EXPECT_EQ(loaded.SavedValue("Adv", "IconSet"), Q("1"));
    EXPECT_EQ(loaded.SavedValue("TrayIcon", "DisplayTemp"), Q("1"));
    // Once a listed value is set, it replaces the stored out-of-list 7.
    loaded.Config.SetNumber(Q("KVL"), Q("Unit"), 1);
    EXPECT_EQ(loaded.SavedValue("KVL", "Unit"), Q("1"));
}

TEST(AgentConfig, LayoutValues)
{
    // The four-character "0101" is padded on the left to "00101", and each character gives one
    // InformationRows entry. FontSize 40 is capped at 28, and FontStyle "I" sets italic without
    // bold and is written back unchanged. The unowned key Color survives.
    TLoaded odd("[Layout]\r\nHDDDisplayOptions=0101\r\nColorR=-1\r\nColor=5\r\nFontSize=40\r\nFontStyle=I\r\n");
    EXPECT_EQ(odd.Config.InformationRows, (std::array<bool, 5>{false, false, true, false, true}));
    // With ColorR=-1 and no ColorG or ColorB, the status colour comes out as 50, 50, 255.
    EXPECT_EQ(odd.Config.StatusColorR, 50);
    EXPECT_EQ(odd.Config.StatusColorG, 50);
    EXPECT_EQ(odd.Config.StatusColorB, 255);
    EXPECT_EQ(odd.Config.FontSize, 28);
    EXPECT_FALSE(odd.Config.FontBold);
    EXPECT_TRUE(odd.Config.FontItalic);
    EXPECT_EQ(odd.SavedValue("Layout", "HDDDisplayOptions"), Q("00101"));
    EXPECT_EQ(odd.SavedValue("Layout", "ColorB"), Q("255"));
    EXPECT_EQ(odd.SavedValue("Layout", "Color"), Q("5"));
    EXPECT_EQ(odd.SavedValue("Layout", "FontStyle"), Q("I"));

    // No file, a 120 DPI screen and version 5.1: these defaults give font size 7, no gadget rows,
    // and information rows 1 and 3 on.
    TConfigEnvironment dense = German();
    dense.ScreenDpi = 120;
    TLoaded empty(QByteArray(), ThreeDiskHost(Q("5.1")), dense);
    EXPECT_EQ(empty.Config.FontSize, 7);
    EXPECT_EQ(empty.Config.FontName, Q("MS Sans Serif"));
    EXPECT_EQ(empty.Config.GadgetRows, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(empty.Config.InformationRows, (std::array<bool, 5>{false, true, false, true, false}));
}

TEST(AgentConfig, ReportComponents)
{
    // An empty ReportDetail turns every component on except 14. The saved list is written as
    // index-flag pairs, for example ",12-1,13-1,14-0".
    TLoaded empty("[Email]\r\nReportDetail=\r\n");
    for (int i = 0; i < TReportComponents::Count; ++i)
        EXPECT_EQ(empty.Config.ReportComponents.On[i], i != 14) << i;
    EXPECT_TRUE(empty.SavedValue("Email", "ReportDetail").endsWith(Q(",12-1,13-1,14-0")));
    // Listed pairs override the defaults and unlisted ones keep them: 3 goes off, 14 goes on, and
    // 13 stays on.
    TLoaded some("[Email]\r\nReportDetail=3-0,14-1\r\n");
    EXPECT_FALSE(some.Config.ReportComponents.On[3]);
    EXPECT_TRUE(some.Config.ReportComponents.On[14]);
    EXPECT_TRUE(some.Config.ReportComponents.On[13]);
}

TEST(AgentConfig, LanguageFollowsTheConsoleForMinusOneAndKeepsIt)
{
    // Lang=-1 follows the console language ("DE" gives position 5) but is written back as -1 until
    // a position is set explicitly.
    TLoaded automatic("[KVL]\r\nLang=-1\r\n");
    EXPECT_EQ(automatic.Config.LanguagePosition, 5);
    EXPECT_EQ(automatic.SavedValue("KVL", "Lang"), Q("-1"));
    automatic.Config.LanguagePosition = 3;
    EXPECT_EQ(automatic.SavedValue("KVL", "Lang"), Q("3"));

    // An unknown stored position shows as -1 and is written back unchanged, while an absent key is
    // written as the resolved position.
    TLoaded unknown("[KVL]\r\nLang=40\r\n");
    EXPECT_EQ(unknown.Config.LanguagePosition, -1);
    EXPECT_EQ(unknown.SavedValue("KVL", "Lang"), Q("40"));
    TLoaded absent("[KVL]\r\n");
    EXPECT_EQ(absent.Config.LanguagePosition, 5);
    EXPECT_EQ(absent.SavedValue("KVL", "Lang"), Q("5"));
    EXPECT_EQ(AgentLanguagePosition(Q("ptbr")), 10);
    EXPECT_EQ(AgentLanguagePosition(Q("XX")), -1);
}

TEST(AgentConfig, Temperatures)
{
    // A -1 reading passes through unchanged, and 40 °C converts to 104 °F. 100 °C gives 199, and
    // the reverse conversion gives 99 for 300 and 1 for 0.
    EXPECT_EQ(ConvertTemp(100, true), 199);
    EXPECT_EQ(ConvertTemp(-1, true), -1);
    EXPECT_EQ(ConvertTemp(40, true), 104);
    EXPECT_EQ(ConvertTemp(40, false), 40);
    EXPECT_EQ(ConvertTempFtoC(300, true), 99);
    EXPECT_EQ(ConvertTempFtoC(0, true), 1);
    EXPECT_EQ(ConvertTempFtoC(104, true), 40);
    EXPECT_EQ(TemperatureUnit(true), Q("\u00B0F"));

    // In Fahrenheit an empty BelowTemp defaults to 104, which is ConvertTemp(40, true), and
    // RedThreshold to 122.
    TLoaded fahrenheit("[KVL]\r\nUnit=1\r\n[TrayIcon]\r\nBelowTemp=\r\n");
    EXPECT_EQ(fahrenheit.Config.BelowTemp, 104);
    EXPECT_EQ(fahrenheit.Config.RedThreshold, 122);
    // A stored BelowTemp is taken as already in the file's unit, so 40 stays 40 without
    // conversion.
    TLoaded stored("[KVL]\r\nUnit=1\r\n[TrayIcon]\r\nBelowTemp=40\r\n");
    EXPECT_EQ(stored.Config.BelowTemp, 40);
    // Maps a temperature to its tray band using the loaded limits, then returns that band's
    // background colour.
    const auto backFor = [&](int temperature) {
        const TAgentConfig &config = stored.Config;
        return config.TrayBandColours(TrayBandOf(temperature, config.BelowTemp, config.RedThreshold)).Back;
    };
    // Checks the points below, at, and at the red limit; each band boundary changes the colour.
    EXPECT_EQ(backFor(39), 8454016);
    EXPECT_EQ(backFor(40), 8454143);
    EXPECT_EQ(backFor(122), 0x8080FF);
}

TEST(AgentConfig, OlderOvertempKeyFollowsAnEditedRedThreshold)
{
    // The older Email/Overtemp value (55) overrides RedThreshold (50) on load and is written back.
    TLoaded loaded("[KVL]\r\nRedThreshold=50\r\n[Email]\r\nOvertemp=55\r\n");
    EXPECT_EQ(loaded.Config.RedThreshold, 55);
    EXPECT_EQ(loaded.SavedValue("Email", "Overtemp"), Q("55"));
    // After the threshold is edited, a fresh load must see 60, so the save also has to update
    // Overtemp.
    loaded.Config.RedThreshold = 60;
    loaded.Save();
    TAgentConfig again(ThreeDiskHost(), German());
    ASSERT_TRUE(again.LoadINI(loaded.Path).IsOk());
    EXPECT_EQ(again.RedThreshold, 60);
}

TEST(AgentConfig, ServerPathsNeverReachTheAgentFile)
{
    // An empty AlertFile resolves to a default sound in the program folder, and XmlFileName
    // defaults to a path built from the program path. Neither default is written to the file.
    TLoaded loaded("[Sound]\r\nAlertFile=\r\n");
    EXPECT_EQ(loaded.Config.AlertSoundFile, Q("/opt/korvanel/ZEzizodi.wav"));
    EXPECT_EQ(loaded.Config.XmlFileName, Q("/opt/korvanel/korvanel-server.xml"));
    EXPECT_EQ(loaded.SavedValue("Sound", "AlertFile"), Q(""));
    EXPECT_EQ(loaded.SavedValue("Adv", "XMLFile"), Q("<absent>"));
    // Only a value that differs from the default, here a path set by hand, reaches Adv/XMLFile.
    loaded.Config.XmlFileName = Q("C:\\KVL\\out.xml");
    EXPECT_EQ(loaded.SavedValue("Adv", "XMLFile"), Q("C:\\KVL\\out.xml"));
}

TEST(AgentConfig, FileWithoutEmailSectionKeepsAccountEmptyAndGetsNoEmptyPort)
{
    // Without an [Email] section every account field reads empty, and Port from another section
    // does not leak in.
    TLoaded loaded("[KVL]\r\n[Other]\r\nPort=1\r\n");
    for (const char *key : {"SenderName", "Sender", "Recipient", "CC", "BCC", "Server", "User", "Port", "Password"})
        EXPECT_TRUE(loaded.Config.Text(Q("Email"), Q(key)).isEmpty()) << key;
    // Port is left out of the save while Server is written empty; setting Port later does write
    // it.
    EXPECT_EQ(loaded.SavedValue("Email", "Port"), Q("<absent>"));
    EXPECT_EQ(loaded.SavedValue("Email", "Server"), Q(""));
    loaded.Config.SetText(Q("Email"), Q("Port"), Q("587"));
    EXPECT_EQ(loaded.SavedValue("Email", "Port"), Q("587"));
}

TEST(AgentConfig, Passwords)
{
    // A stored value scrambled from a known plain text, so the round trip can be checked against
    // it.
    const QString ours = ScrambleText(Q("s3cr\u00E9t"));
    const struct {
        const char *key;
        QString stored;
        const char *shown;
        const char *typed;  // nullptr: not edited
    } cases[] = {
        {"Password", ours, "s3cr\u00E9t", nullptr},
        {"Password", Q("0011AABBCC"), "< ERROR >", nullptr},
        {"Password", Q("not scrambled"), "< ERROR >", nullptr},
        {"Password2", Q(""), "", nullptr},
        {"Password", Q("0011AABBCC"), "< ERROR >", "new one"},
        {"Password2", ours, "s3cr\u00E9t", "\u20AC uro"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + (" " + c.stored.toStdString()));
        // Places the stored form, as Latin-1 bytes, in a [Protection] section.
        TLoaded loaded("[Protection]\r\n" + QByteArray(c.key) + "=" + c.stored.toLatin1() + "\r\n");
        // A value that fails to unscramble, whether hex-like or plain text, shows as "< ERROR >".
        EXPECT_EQ(loaded.Config.Text(Q("Protection"), Q(c.key)), Q(c.shown));
        if (c.typed)
            loaded.Config.SetText(Q("Protection"), Q(c.key), Q(c.typed));
        const QString saved = loaded.SavedValue("Protection", c.key);
        // An edited password is saved in scrambled form, while an untouched one goes back byte for
        // byte, even when it is unreadable.
        if (c.typed)
            EXPECT_EQ(UnscrambleText(saved), Q(c.typed));
        else
            EXPECT_EQ(saved, c.stored);
        // Scrambling is no protection: the file stays its owner's.
        EXPECT_TRUE(IsOwnerOnly(loaded.Path));
    }
}

TEST(AgentConfig, DriveIdentities)
{
    const TConfigHost host = ThreeDiskHost();
    // The identity joins model, serial and firmware with '*'. A missing drive index gives "Hard
    // Disk #7**", and CorrectDriveIndex returns -1 for it.
    EXPECT_EQ(DriveIdentifier(host, 0), Q("WDC WD5000AAKS-00V1A0*WD-WCAWF1234567*05.01D05"));
    EXPECT_EQ(DriveIdentifier(host, 2), Q("Samsung SSD 860 EVO 500GB**"));
    EXPECT_EQ(DriveIdentifier(host, 7), Q("Hard Disk #7**"));
    EXPECT_EQ(CorrectDriveIndex(host, 1), 1);
    EXPECT_EQ(CorrectDriveIndex(host, 7), -1);
    TConfigHost longer = host;
    longer.Drives[2].Serial = Q("SERIAL1234");    // ten characters: a real serial
    longer.Drives[2].Firmware = Q("DISKFW01");    // eight characters: a real revision
    EXPECT_EQ(DriveIdentifier(longer, 2), Q("Samsung SSD 860 EVO 500GB*SERIAL1234*DISKFW01"));
}

TEST(AgentConfig, DiskListsOverTheHostsDrives)
{
    // Each field is Y or N (shown in the status window), then the drive index, then ICON or ICOND.
    // The list names four drives for a three-drive host.
    const QByteArray file = "[HDD]\r\nSensors=" + QByteArray("Y0ICOND,N1ICOND,Y2ICON,Y3ICOND") + "\r\n";
    TLoaded loaded(file);
    const auto &rows = loaded.Config.DiskRows;
    // Rows exist only for the host's drives, so the fourth field is dropped.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].StatusWindow);
    EXPECT_FALSE(rows[1].StatusWindow);
    EXPECT_TRUE(rows[2].StatusWindow);
    EXPECT_TRUE(rows[0].TrayIcon);   // ICOND with a temperature
    EXPECT_FALSE(rows[1].TrayIcon);  // ICOND without one
    EXPECT_TRUE(rows[2].TrayIcon);   // ICON: always
    // 4 fields are not the 32 of the agent: the default list comes back with the host's disks.
    const QString sensors = loaded.SavedValue("HDD", "Sensors");
    EXPECT_EQ(sensors.split(QLatin1Char(',')).size(), 32);
    // The rebuilt list writes "Y2ICOND" for drive 2 even though it was read as "Y2ICON".
    EXPECT_TRUE(sensors.startsWith(Q("Y0ICOND,N1ICOND,Y2ICOND,Y3ICOND,Y4ICOND")));

    // A disk without a temperature shown on the tray is forced; unmarking it removes it.
    loaded.Config.DiskRows[1].TrayIcon = true;
    EXPECT_EQ(loaded.SavedValue("HDD", "ForceTrayIcon"), Q("\"ST2000DM001-1CH164*Z1E12345*CC27\""));
    EXPECT_EQ(loaded.SavedValue("HDD", "NoTrayIcon"), Q(""));
    loaded.Config.DiskRows[1].TrayIcon = false;
    loaded.Config.DiskRows[0].TrayIcon = false;
    EXPECT_EQ(loaded.SavedValue("HDD", "ForceTrayIcon"), Q(""));
    EXPECT_EQ(loaded.SavedValue("HDD", "NoTrayIcon"), Q("\"WDC WD5000AAKS-00V1A0*WD-WCAWF1234567*05.01D05\""));

    // No disk checked: all are shown.
    TLoaded none("[HDD]\r\nSensors=N0ICOND,N1ICOND,N2ICOND\r\n");
    for (const TDiskRow &row : none.Config.DiskRows)
        EXPECT_TRUE(row.StatusWindow);
}

TEST(AgentConfig, IconListsMatchIdentitiesWithoutRegardToCaseAndKeepOtherDisks)
{
    // The lower-case identity still matches drive 0. The unknown entries "GONE*1*2" and "Hard Disk
    // #9**" have no drive and must survive the save.
    TLoaded loaded("[HDD]\r\nNoTrayIcon=\"wdc wd5000aaks-00v1a0*wd-wcawf1234567*05.01d05\",\"GONE*1*2\"\r\n"
                   "ForceTrayIcon=\"Hard Disk #9**\"\r\n");
    EXPECT_FALSE(loaded.Config.DiskRows[0].TrayIcon);
    loaded.Config.DiskRows[0].TrayIcon = true;
    EXPECT_EQ(loaded.SavedValue("HDD", "NoTrayIcon"), Q("\"GONE*1*2\""));
    EXPECT_EQ(loaded.SavedValue("HDD", "ForceTrayIcon"), Q("\"Hard Disk #9**\""));
}

TEST(AgentConfig, WindowsVersionsAreComparedAsNumbers)
{
    // PerfTrayIcon holds identities separated by backslashes. Drive 2 is listed; "Other**" matches
    // no drive.
    const QByteArray file = "[HDD]\r\nPerfTrayIcon=Samsung SSD 860 EVO 500GB**\\Other**\r\n";
    const struct {
        const char *version;
        bool activity;
        const char *font;
        int modifiers;
        bool gadgets;
        qint64 aboveBack;
    } cases[] = {
        {"4.0", false, "MS Sans Serif", 3, false, 0x0000FF},
        {"5.0", true, "MS Sans Serif", 3, false, 0x0000FF},
        {"5.1", true, "MS Sans Serif", 3, false, 0x8080FF},
        {"10.0", true, "Segoe UI", 5, true, 0x8080FF},
    };
    // Versions compare as numbers, so "10.0" ranks above "5.1", although as text it would sort
    // below it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        TLoaded loaded(file, ThreeDiskHost(Q(c.version)));
        const TAgentConfig &config = loaded.Config;
        EXPECT_EQ(config.DiskRows[0].ActivitySupported, c.activity);
        // Drive 0 is not in PerfTrayIcon, so it has no activity icon on any version.
        EXPECT_FALSE(config.DiskRows[0].ActivityIcon);
        EXPECT_EQ(config.DiskRows[2].ActivityIcon, c.activity);
        EXPECT_EQ(config.FontName, Q(c.font));
        EXPECT_EQ(config.HotKeyModifiers[0], c.modifiers);
        EXPECT_EQ(config.HotKeyKeys[6], 0x79);
        EXPECT_EQ(config.GadgetRows[0], c.gadgets);
        EXPECT_EQ(config.Number(Q("TrayIcon"), Q("AboveBack")), c.aboveBack);
        // Without activity icons the stored list stays as it was.
        EXPECT_EQ(loaded.SavedValue("HDD", "PerfTrayIcon"), Q("Samsung SSD 860 EVO 500GB**\\Other**"));
    }
    // Moving the activity icon from drive 2 to drive 0 rewrites its entry, and the unknown
    // "Other**" entry stays.
    TLoaded modern(file, ThreeDiskHost(Q("10.0")));
    modern.Config.DiskRows[2].ActivityIcon = false;
    modern.Config.DiskRows[0].ActivityIcon = true;
    EXPECT_EQ(modern.SavedValue("HDD", "PerfTrayIcon"), Q("WDC WD5000AAKS-00V1A0*WD-WCAWF1234567*05.01D05\\Other**"));
}

TEST(AgentConfig, HotKeysComeBackAsStored)
{
    // Out-of-range or textual hotkeys are read as numbers: Key1=-1 falls back to 0x71, "F2" reads
    // as 0x72, and "0x44" as hex. Each stored text is written back unchanged.
    TLoaded loaded("[HotKey]\r\nMod1=999\r\nKey1=-1\r\nKey2=F2\r\nKey3=0x44\r\n");
    EXPECT_EQ(loaded.Config.HotKeyModifiers[0], 999);
    EXPECT_EQ(loaded.Config.HotKeyKeys[0], 0x71);
    EXPECT_EQ(loaded.Config.HotKeyKeys[1], 0x72);
    EXPECT_EQ(loaded.Config.HotKeyKeys[2], 0x44);
    EXPECT_EQ(loaded.SavedValue("HotKey", "Mod1"), Q("999"));
    EXPECT_EQ(loaded.SavedValue("HotKey", "Key2"), Q("F2"));
    EXPECT_EQ(loaded.SavedValue("HotKey", "Key3"), Q("0x44"));
    // An absent Mod4 is written with its default, 5.
    EXPECT_EQ(loaded.SavedValue("HotKey", "Mod4"), Q("5"));
}

TEST(AgentConfig, UnreadableFileOrUnwritableCharacterWritesNothing)
{
    TTempDataFolder data;
    // A folder with the file's name makes both load and save fail, and nothing is created in its
    // place.
    ASSERT_TRUE(QDir(data.Path()).mkdir(QStringLiteral("Korvanel.ini")));
    TAgentConfig config(ThreeDiskHost(), German());
    EXPECT_FALSE(config.LoadINI(data.File(QStringLiteral("Korvanel.ini"))).IsOk());
    EXPECT_FALSE(config.SaveINI(data.File(QStringLiteral("Korvanel.ini"))).IsOk());

    TLoaded loaded("[Email]\r\nUser=old\r\n");
    const QByteArray before = ReadBytes(loaded.Path);
    // This name cannot be written in the agent's code page. The save must fail, name "[Email]
    // User" in its error and leave the bytes untouched.
    loaded.Config.SetText(Q("Email"), Q("User"), Q("\u0141ukasz"));
    const Status saved = loaded.Config.SaveINI(loaded.Path);
    ASSERT_FALSE(saved.IsOk());
    EXPECT_TRUE(saved.Error().contains(Q("[Email] User"))) << saved.Error().toStdString();
    EXPECT_EQ(ReadBytes(loaded.Path), before);
}

TEST(AgentConfig, ASaveCutShortFailsAndKeepsTheOldFile)
{
    TLoaded loaded("[Email]\r\nUser=old\r\n");
    const QByteArray before = ReadBytes(loaded.Path);
    loaded.Config.SetText(Q("Email"), Q("User"), Q("new"));
    {
        // Caps file size at 8 bytes over the old length for this scope only, so the new write is
        // cut short.
        TFileSizeLimit limit(before.size() + 8);
        EXPECT_FALSE(loaded.Config.SaveINI(loaded.Path).IsOk());
    }
    EXPECT_EQ(ReadBytes(loaded.Path), before);
    // Also counts hidden files, so any temporary file left by the failed save would show up here.
    EXPECT_EQ(QDir(loaded.Data.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{Q("Korvanel.ini")});
    // Once the limit is lifted, the same edit saves and grows the file past the old cap.
    EXPECT_GT(loaded.Save().size(), before.size() + 8);
}

// Files edited by hand on the agent's computer: lines ending in a lone CR (an old editor's
// habit), a UTF-8 byte-order mark before the first header (a newer editor's). Every value
// is read, a save writes each section once, lone CRs as they came (other files in CR LF),
// and what the mark said UTF-8 goes back in the agent's code page.
TEST(AgentConfig, HandEditedLineEndsAndByteOrderMarkAreReadAndLineEndsKept)
{
    struct TCase {
        const char *Name;
        QByteArray Text;
        // The line end a save is expected to use for that input.
        QByteArray Eol;
    };
    const TCase cases[] = {
        {"CR", "[Email]\rUser=clerk\rServer=mail.corp\r[KVL]\rUnit=1\r", "\r"},
        {"BOM", "\xEF\xBB\xBF[Email]\r\nUser=clerk\r\nServer=mail.corp\r\n[KVL]\r\nUnit=1\r\n", "\r\n"},
        {"BOM, CR", "\xEF\xBB\xBF[Email]\rUser=clerk\rServer=mail.corp\r[KVL]\rUnit=1\r", "\r"},
        {"LF, written as agents take it", "[Email]\nUser=clerk\nServer=mail.corp\n[KVL]\nUnit=1\n", "\r\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLoaded loaded(c.Text);
        EXPECT_EQ(loaded.Config.Text(Q("Email"), Q("User")), Q("clerk"));
        EXPECT_EQ(loaded.Config.Text(Q("Email"), Q("Server")), Q("mail.corp"));
        EXPECT_EQ(loaded.Config.Number(Q("KVL"), Q("Unit")), 1);
        const QByteArray saved = loaded.Save();
        EXPECT_FALSE(saved.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(saved.count("[Email]"), 1);
        EXPECT_EQ(saved.count("[KVL]"), 1);
        EXPECT_TRUE(saved.startsWith("[Email]" + c.Eol + "User=clerk" + c.Eol)) << saved.left(40).toStdString();
        // Counts each break once: every CR plus every LF, minus CR LF pairs when Eol is CR LF. For
        // example, five CR LF lines give 5 + 5 − 5 = 5, which matches the count of Eol only when
        // no lone CR or LF is mixed in.
        const qsizetype breaks = saved.count('\r') + saved.count('\n') - (c.Eol == "\r\n" ? saved.count("\r\n") : 0);
        EXPECT_EQ(breaks, saved.count(c.Eol)) << "mixed line ends";
        TLoaded again(saved);
        EXPECT_EQ(again.Config.Text(Q("Email"), Q("User")), Q("clerk"));
    }
    // What the mark says is UTF-8 is read as such and written in the agent's code page.
    TLoaded utf8("\xEF\xBB\xBF[Email]\r\nUser=Jos\xC3\xA9\r\n");
    EXPECT_EQ(utf8.Config.Text(Q("Email"), Q("User")), Q("Jos\u00E9"));
    // The UTF-8 é from the marked file is saved as the single byte 0xE9, and no byte-order mark is
    // written.
    EXPECT_TRUE(utf8.Save().contains("User=Jos\xE9\r\n"));
}
