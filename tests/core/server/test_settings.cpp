/*
 * Tests the server settings block against its INI form. TServerSettings::Load reads an IniFile
 * under load options (program folder, classic desktop), Save writes the keys back into an IniFile,
 * and LoadFromFile and SaveToFile do the same through a file on disk. One key table drives two
 * checks: the output when nothing is set, and a round trip of values that differ from the
 * defaults. Other cases cover values repaired while reading, derived poll and temperature values,
 * and a damaged scrambled mail password that must outlive saves. File-level cases cover
 * hand-written content, key injection, a size cap and file permissions, with TWindowState saving
 * into the same file as the settings.
 */
#include "core/server/settings.h"
#include "core/server/window_state.h"
#include "foundation/scramble.h"

#include "support/temp_data_folder.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kvl;

// Lets gtest print QString values in failure messages as quoted text. It sits outside the
// anonymous namespace so argument-dependent lookup finds it for QString.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Reads literals as UTF-8 so expectations holding non-ASCII text, such as the temperature
// suffixes, compare correctly.
QString Q(const char *utf8) { return QString::fromUtf8(utf8); }

// The default SoundAlertFile that the tests expect is this program folder joined with a file name,
// so changing the folder here also means changing those expectations.
TSettingsLoadOptions Options(bool classic = false)
{
    TSettingsLoadOptions options;
    options.ProgramFolder = Q("/opt/korvanel/");
    options.ClassicDesktop = classic;
    return options;
}

// Parses INI text in memory, so most cases never touch the disk.
IniFile FromText(const char *text)
{
    IniFile ini;
    ini.LoadFromText(Q(text));
    return ini;
}

// ASSERT_TRUE in a void helper returns only from the helper. If the open fails, the calling test
// keeps running and fails on its own later checks.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// QFile::permissions also reports the User bits, which mirror the Owner bits when the test runs as
// the file's owner. Masking them out leaves only owner, group and other bits, so a result can be
// compared with exactly ReadOwner | WriteOwner.
QFileDevice::Permissions PermissionsOf(const QString &path)
{
    return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key the settings block writes: its text when the file is empty, and another
// value that must come back through a load and a save.
struct TKeyCase {
    const char *Section;
    const char *Key;
    // The exact text Save writes after loading an empty IniFile. An empty string still means the
    // key is written, only with an empty value.
    const char *Default;
    // A value that differs from Default and must come back unchanged through Load and then Save.
    const char *Other;
};

// The order of the rows matters. The first test compares the written section/key list with this
// table in order, so the rows must follow the order Save writes in, and every key Save writes must
// appear here.
const TKeyCase KeyCases[] = {
    {"General", "Freq", "6", "3"},
    {"General", "HICond", "90", "85"},
    {"General", "LOCond", "50", "45"},
    {"General", "Lang", "-1", "4"},
    {"General", "TempUnit", "0", "1"},
    {"General", "RedTemp", "50", "122"},
    {"General", "YelTemp", "40", "104"},
    {"General", "AutoStart", "0", "1"},
    {"General", "ExitConfirm", "1", "0"},
    {"General", "ClientThresholds", "1", "0"},
    {"General", "StartWithWindows", "0", "1"},
    {"General", "DisplayMainWindow", "1", "0"},
    {"General", "MinimiseOnClose", "1", "0"},
    {"General", "EnableModelSpecificThresholds", "0", "1"},
    {"General", "EnableModelSpecificHealthThresholds", "0", "1"},
    {"General", "ModelSpecificThresholdsC", "", "ST3*:45:55,WD*:40:50"},
    {"General", "ModelSpecificHealthThresholds", "", "ST3*:80:40"},
    {"General", "AcceptConnections", "1", "0"},
    {"General", "ConnectionPort", "61280", "8081"},
    {"General", "PushAllowed", "", "127.0.0.1,10.0.0.0/8"},
    {"General", "AutoExcludeOfflineHostsAfterDays", "30", "12"},
    {"General", "AutoExcludeOfflineHostsFromMonitoring", "0", "1"},
    {"General", "StoreInDatabase", "0", "1"},
    {"General", "AgentCodePage", "windows-1252", "ISO-8859-2"},
    {"General", "PackageKey", "*QRW*", "site key"},
    {"General", "ReachabilityHost", "", "gateway.example.test"},
    {"Log", "HostOnline", "1", "0"},
    {"Log", "HostOffline", "1", "0"},
    {"Log", "NewDrive", "1", "0"},
    {"Log", "RemoveDrive", "1", "0"},
    {"Log", "FailPred", "1", "0"},
    {"Log", "YelHealth", "1", "0"},
    {"Log", "RedHealth", "1", "0"},
    {"Log", "YelTemp", "1", "0"},
    {"Log", "RedTemp", "1", "0"},
    {"Log", "EventCount", "1000", "250"},
    {"Alert", "HostOnline", "0", "1"},
    {"Alert", "HostOffline", "0", "2"},
    {"Alert", "NewDrive", "0", "4"},
    {"Alert", "RemoveDrive", "0", "8"},
    {"Alert", "FailPred", "0", "16"},
    {"Alert", "YelHealth", "0", "3"},
    {"Alert", "RedHealth", "0", "31"},
    {"Alert", "YelTemp", "0", "-1"},
    {"Alert", "RedTemp", "0", "17"},
    {"AlertCfg", "SoundAlertFile", "/opt/korvanel/ZEZizodi.wav", "/srv/sounds/alarm.wav"},
    {"AlertCfg", "SoundRepeat", "1", "0"},
    {"AlertCfg", "SoundPCSpeaker", "0", "1"},
    {"AlertCfg", "MessageEnableCustom", "0", "1"},
    {"AlertCfg", "MessageCustomFile", "", "/srv/alert.txt"},
    {"AlertCfg", "NetSendTarget", "", "ops1,ops2"},
    {"AlertCfg", "MailSenderName", "", "Disk Monitor"},
    {"AlertCfg", "MailSenderMail", "", "monitor@example.test"},
    {"AlertCfg", "MailRcptMail", "", "a@example.test,b@example.test"},
    {"AlertCfg", "MailSMTPServer", "", "smtp.example.test"},
    {"AlertCfg", "MailSMTPPort", "25", "587"},
    {"AlertCfg", "MailCC", "", "c@example.test"},
    {"AlertCfg", "MailBCC", "", "d@example.test"},
    {"AlertCfg", "MailSMTPUser", "", "monitor"},
    {"AlertCfg", "MailSMTPPass", "0000", "012657DBD4"}, // ScrambleText("abc")
    {"AlertCfg", "MailConnect", "0", "1"},
    {"AlertCfg", "MailCloseConnection", "0", "1"},
    {"AlertCfg", "MailOneMail", "0", "1"},
    {"AlertCfg", "MailUseSSL", "0", "1"},
    {"AlertCfg", "MailUseTLS", "0", "1"},
    {"TrayIcon", "RB", "11579647", "255"},
    {"TrayIcon", "RF", "0", "1"},
    {"TrayIcon", "YB", "11599871", "65535"},
    {"TrayIcon", "YF", "0", "2"},
    {"TrayIcon", "GB", "12320699", "65280"},
    {"TrayIcon", "GF", "0", "3"},
    {"TrayIcon", "General", "1", "0"},
    {"TrayIcon", "Temp", "1", "0"},
    {"TrayIcon", "Health", "1", "0"},
    {"FilterGUID", "GUIDs", "", "ABC-1:Lab PC,DEF-2:Office"},
    {"FilterGUID", "FilterOut", "0", "1"},
    {"FilterGUID", "FilterOutValues", "", "TEST*"},
    {"FilterGUID", "FilterOnly", "0", "1"},
    {"FilterGUID", "FilterOnlyValues", "", "PROD*"},
    {"GUI", "FlashDashboard", "0", "1"},
    {"GUI", "Dashboard", "0", "1"},
};

// Loads an empty IniFile and saves it. Every table key must be present with its default, and the
// full list of written keys must match the table exactly.
TEST(ServerSettings, EveryKeyWrittenWithItsDefaultAndNothingElse)
{
    // Checks the scrambled password stored in the table first, so a change in ScrambleText fails
    // here with a clear cause instead of as a mismatch in the table rows.
    ASSERT_EQ(ScrambleText(Q("abc")), Q("012657DBD4")); // the table's stored password

    TServerSettings settings;
    settings.Load(IniFile(), Options());
    IniFile out;
    settings.Save(out);
    QStringList expected;
    for (const TKeyCase &c : KeyCases) {
        EXPECT_TRUE(out.ValueExists(Q(c.Section), Q(c.Key))) << c.Section << "/" << c.Key;
        EXPECT_EQ(out.ReadString(Q(c.Section), Q(c.Key)), Q(c.Default)) << c.Section << "/" << c.Key;
        expected << Q(c.Section) + Q("/") + Q(c.Key);
    }
    // Keys are collected section by section in the order IniFile reports them, which makes the
    // comparison below sensitive to order and to spelling.
    QStringList written;
    for (const QString &section : out.Sections())
        for (const QString &key : out.Keys(section))
            written << section + Q("/") + key;
    EXPECT_EQ(written, expected); // exact spelling and no stray keys
    // This key is read by Load (the settings default it to true) but never written by Save, which
    // is why the table leaves it out.
    EXPECT_FALSE(out.ValueExists(Q("General"), Q("AutoHostNameAsDescription")));
}

// Writes every Other value, loads and saves them, and expects each to come back unchanged. It then
// checks that the typed fields hold the values of their own keys.
TEST(ServerSettings, EveryKeyComesBackThroughLoadAndSave)
{
    IniFile in;
    for (const TKeyCase &c : KeyCases)
        in.WriteString(Q(c.Section), Q(c.Key), Q(c.Other));
    TServerSettings settings;
    settings.Load(in, Options());
    IniFile out;
    settings.Save(out);
    for (const TKeyCase &c : KeyCases)
        EXPECT_EQ(out.ReadString(Q(c.Section), Q(c.Key)), Q(c.Other)) << c.Section << "/" << c.Key;

    // The fields other code reads carry the values of their own keys.
    EXPECT_EQ(settings.Freq, 3);
    EXPECT_EQ(settings.RedTemp, 122);
    EXPECT_EQ(settings.YelTemp, 104);
    EXPECT_EQ(settings.ConnectionPort, 8081);
    // The file holds the scrambled form from the table, and the field holds the plain text it
    // stands for.
    EXPECT_EQ(settings.MailSMTPPass, Q("abc"));
    EXPECT_EQ(settings.AgentCodePage, Q("ISO-8859-2"));
    EXPECT_EQ(settings.PackageKey, Q("site key"));
    // Slot 0 has no key and stays 0. Slots 1 to 9 follow the nine Alert rows in table order
    // (HostOnline=1 … RedTemp=17), so masks are indexed by event type starting at 1.
    const std::array<qint32, 10> masks{0, 1, 2, 4, 8, 16, 3, 31, -1, 17};
    EXPECT_EQ(settings.AlertMasks, masks);
    // Index 1 is the first Log row, HostOnline, whose Other value is 0. LogFlags uses the same
    // 1-based event numbering as AlertMasks.
    EXPECT_FALSE(settings.LogFlags[1]);
    EXPECT_FALSE(settings.TrayIconGeneral);
    EXPECT_TRUE(settings.Dashboard);
}

TEST(ServerSettings, ValuesFixedWhileReading)
{
    // An empty file.
    TServerSettings empty;
    empty.Load(IniFile(), Options());
    EXPECT_EQ(empty.Freq, 6);
    // Freq 6 maps to 300 seconds, matching GetPollFrequencySeconds(6) in DerivedValues.
    EXPECT_EQ(empty.PollFrequency(), 300);
    EXPECT_EQ(empty.TempUnitSuffix(), Q("°C"));
    EXPECT_EQ(empty.EventCount, 1000);
    // Event types run from 1 to EventTypeCount inclusive. Each type is logged and has no alert
    // mask when the file is empty.
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type) {
        EXPECT_TRUE(empty.LogFlags[type]) << type;
        EXPECT_EQ(empty.AlertMasks[type], 0) << type;
    }
    EXPECT_EQ(empty.SoundAlertFile, Q("/opt/korvanel/ZEZizodi.wav"));
    EXPECT_TRUE(empty.AutoHostNameAsDescription);
    EXPECT_EQ(empty.ProductAddress, DefaultProductAddress);
    EXPECT_FALSE(empty.MailSMTPPassDamaged);

    // Exclusion stays off without a positive number of days; not-a-number gives the default.
    TServerSettings s;
    // Each key in this text triggers one repair, checked line by line below.
    s.Load(FromText("[General]\nAutoExcludeOfflineHostsAfterDays=0\nAutoExcludeOfflineHostsFromMonitoring=1\n"
                    "Freq=fast\nHICond=\nConnectionPort=0x50\nAutoStart=yes\nExitConfirm=2\n"
                    "AgentCodePage=no-such-page\nAutoHostNameAsDescription=0\n"
                    "ProductAddress= https://disks.example.test/ \n"),
           Options());
    // A day count of 0 is not positive, so exclusion stays off even though its own key asks for
    // it.
    EXPECT_FALSE(s.AutoExcludeOfflineHostsFromMonitoring);
    // Non-numeric text falls back to the default Freq of 6. An empty HICond falls back to its
    // default of 90 in the same way.
    EXPECT_EQ(s.Freq, 6);
    EXPECT_EQ(s.HICond, 90);
    // The port text is not read as hex: the port becomes 0 and the raw text is kept in
    // ConnectionPortRefused.
    EXPECT_EQ(s.ConnectionPort, 0);
    EXPECT_EQ(s.ConnectionPortRefused, Q("0x50"));
    // "yes" does not read as true, while ExitConfirm=2 still comes out true.
    EXPECT_FALSE(s.AutoStart);
    EXPECT_TRUE(s.ExitConfirm);
    // An unknown code page name falls back to the default windows-1252.
    EXPECT_EQ(s.AgentCodePage, Q("windows-1252"));
    EXPECT_FALSE(s.AutoHostNameAsDescription);
    // The spaces around the address are trimmed.
    EXPECT_EQ(s.ProductAddress, Q("https://disks.example.test/"));
}

TEST(ServerSettings, TrayColoursOfAClassicDesktop)
{
    // Without classic mode, an empty file gives the ordinary defaults. In classic mode, a file
    // without RB gets the classic colour set and ignores the other TrayIcon keys. Once RB is
    // present, even as unreadable text, the file's values and the ordinary defaults apply instead.
    struct {
        const char *File;
        bool Classic;
        std::array<int, 6> Colours; // RB, RF, YB, YF, GB, GF
    } cases[] = {
        {"", false, {0xB0B0FF, 0, 0xB0FFFF, 0, 0xBBFFBB, 0}},
        // Without RB the classic colours hold whatever the other keys say.
        {"[TrayIcon]\nYB=1\nGB=2\nRF=3\nYF=4\nGF=5\n", true, {0x80, 0xFFFFFF, 0x8080, 0xFFFFFF, 0x8000, 0xFFFFFF}},
        {"[TrayIcon]\nRB=7\nYB=1\n", true, {7, 0, 1, 0, 0xBBFFBB, 0}},
        {"[TrayIcon]\nRB=x\n", true, {0xB0B0FF, 0, 0xB0FFFF, 0, 0xBBFFBB, 0}},
    };
    for (const auto &c : cases) {
        TServerSettings s;
        s.Load(FromText(c.File), Options(c.Classic));
        EXPECT_EQ((std::array<int, 6>{s.RB, s.RF, s.YB, s.YF, s.GB, s.GF}), c.Colours) << c.File;
    }
}

TEST(ServerSettings, DerivedValues)
{
    // Freq values outside the table (-1 and 15) fall back to 300 seconds, the same as Freq 6.
    const std::pair<int, int> frequencies[] = {{-1, 300}, {0, 1}, {1, 5}, {5, 120}, {6, 300}, {7, 600},
                                               {13, 28800}, {14, 43200}, {15, 300}};
    for (const auto &[freq, seconds] : frequencies)
        EXPECT_EQ(GetPollFrequencySeconds(freq), seconds) << freq;
    EXPECT_EQ(GetTempUnitSuffix(0), Q("°C"));
    EXPECT_EQ(GetTempUnitSuffix(1), Q("°F"));
    // Any TempUnit other than 1 gives the Celsius suffix.
    EXPECT_EQ(GetTempUnitSuffix(2), Q("°C"));
}

TEST(ServerSettings, DamagedPasswordIsNoPasswordAndNeverSavedAsTheErrorText)
{
    const QString good = ScrambleText(Q("s3cret"));
    QString damaged = good;
    // Changes one character of the scrambled text: '0' becomes '1', and anything else becomes '0'.
    // The result always differs from the original.
    damaged[6] = damaged[6] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');

    TServerSettings s;
    s.Load(FromText(qPrintable(Q("[AlertCfg]\nMailSMTPPass=") + good + Q("\n"))), Options());
    EXPECT_EQ(s.MailSMTPPass, Q("s3cret"));
    EXPECT_FALSE(s.MailSMTPPassDamaged);

    // A damaged and a clear-text value: no password to use, and the stored value stays
    // through any save until a password is typed.
    for (const QString &stored : {damaged, Q("s3cret")}) {
        const IniFile in = FromText(qPrintable(Q("[AlertCfg]\nMailSMTPPass=") + stored + Q("\n")));
        s.Load(in, Options());
        EXPECT_EQ(s.MailSMTPPass, QString()) << stored.toStdString();
        EXPECT_TRUE(s.MailSMTPPassDamaged);
        // out starts as a copy of the loaded file, so this checks that Save leaves the stored
        // value in place instead of writing an empty password.
        IniFile out = in;
        s.Save(out);
        EXPECT_EQ(out.ReadString(Q("AlertCfg"), Q("MailSMTPPass")), stored);
    }

    // A password shown as the error text and handed back leaves the stored value alone.
    IniFile out = FromText(qPrintable(Q("[AlertCfg]\nMailSMTPPass=") + damaged + Q("\n")));
    // The error text shown to the user for a damaged password must not be stored as a new password
    // when it is handed back.
    s.MailSMTPPass = QString(ScrambleErrorText);
    s.Save(out);
    EXPECT_EQ(out.ReadString(Q("AlertCfg"), Q("MailSMTPPass")), damaged);

    // Scrambled in the agent code page the settings name.
    s.MailSMTPPass = Q("żółw");
    s.AgentCodePage = Q("ISO-8859-2");
    s.Save(out);
    EXPECT_EQ(out.ReadString(Q("AlertCfg"), Q("MailSMTPPass")), ScrambleText(Q("żółw"), "ISO-8859-2"));
    TServerSettings back;
    // out also carries the AgentCodePage written by the same Save, and the fresh load reads the
    // password back from it.
    back.Load(out, Options());
    EXPECT_EQ(back.MailSMTPPass, Q("żółw"));
}

// The whole road of the file: a damaged stored password survives the saves of other
// settings, and only a typed password replaces it.
TEST(ServerSettingsFile, DamagedPasswordStaysUntilANewOneIsTyped)
{
    test::TTempDataFolder data;
    const QString path = data.File(QString(SettingsFileName));
    QString damaged = ScrambleText(Q("s3cret"));
    // Changes the first character, using the same rule as the in-memory case.
    damaged[0] = damaged[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    WriteFile(path, ("[AlertCfg]\nMailSMTPUser=ops\nMailSMTPPass=" + damaged + "\n").toUtf8());

    TServerSettings s = TServerSettings::LoadFromFile(path, Options());
    EXPECT_TRUE(s.MailSMTPPassDamaged);
    // Saving a change to an unrelated setting must keep the damaged stored password exactly as it
    // was.
    s.Freq = 3;
    ASSERT_TRUE(s.SaveToFile(path));
    s = TServerSettings::LoadFromFile(path, Options());
    EXPECT_EQ(s.Freq, 3);
    EXPECT_TRUE(s.MailSMTPPassDamaged);
    EXPECT_EQ(OpenSettingsFile(path).ReadString(Q("AlertCfg"), Q("MailSMTPPass")), damaged);

    // Unlike assigning the field, SetMailSMTPPass clears the damaged flag at once.
    s.SetMailSMTPPass(Q("n3w"));
    EXPECT_FALSE(s.MailSMTPPassDamaged);
    ASSERT_TRUE(s.SaveToFile(path));
    s = TServerSettings::LoadFromFile(path, Options());
    EXPECT_FALSE(s.MailSMTPPassDamaged);
    EXPECT_EQ(s.MailSMTPPass, Q("n3w"));
}

TEST(ServerSettingsFile, HandWrittenFileKeepsEverythingThroughSaves)
{
    test::TTempDataFolder data;
    // The file is written under its own capitalisation. SettingsFilePath must find this existing
    // file instead of creating one under SettingsFileName.
    WriteFile(data.File(Q("Korvanel-Server.INI")),
              "; kept by hand\n"
              "[general]\n"
              "FREQ=3\n"
              "tempunit=1\n"
              "AutoHostNameAsDescription=0\n"
              "MyOwnNote=keep me\n"
              "\n"
              "[ALERTCFG]\n"
              "mailsmtpserver=smtp.example.test\n"
              "[Extra]\n"
              "Anything=1,2,3\n"
              "[gui]\n"
              "x=15\n"
              "MAX=1\n"
              "SortCol=3\n"
              "[Windows]\n"
              "StatsWidth=640\n");
    const QString path = SettingsFilePath();
    ASSERT_EQ(path, data.File(Q("Korvanel-Server.INI")));

    TServerSettings settings = TServerSettings::LoadFromFile(path, Options());
    EXPECT_EQ(settings.Freq, 3);
    EXPECT_EQ(settings.TempUnit, 1);
    EXPECT_EQ(settings.TempUnitSuffix(), Q("°F"));
    EXPECT_EQ(settings.MailSMTPServer, Q("smtp.example.test"));
    EXPECT_FALSE(settings.AutoHostNameAsDescription);

    settings.Freq = 8;
    settings.AutoHostNameAsDescription = true; // read only: never written
    ASSERT_TRUE(settings.SaveToFile(path));
    // The window state reads the lower-case [gui] section's x and MAX keys from the same file,
    // regardless of case.
    TWindowState window = TWindowState::LoadFromFile(20, path);
    EXPECT_TRUE(window.Max);
    EXPECT_EQ(window.X, 15);
    window.SortCol = 4;
    ASSERT_TRUE(window.SaveToFile(path));

    IniFile ini = OpenSettingsFile(path);
    // Unknown keys and sections, the comment and the spelling of existing names survive.
    EXPECT_EQ(ini.Sections().mid(0, 6), (QStringList{Q("general"), Q("ALERTCFG"), Q("Extra"), Q("gui"), Q("Windows"), Q("Log")}));
    EXPECT_EQ(ini.ReadString(Q("General"), Q("MyOwnNote")), Q("keep me"));
    EXPECT_EQ(ini.ReadString(Q("Extra"), Q("Anything")), Q("1,2,3"));
    EXPECT_EQ(ini.ReadString(Q("Windows"), Q("StatsWidth")), Q("640"));
    EXPECT_EQ(ini.ReadString(Q("General"), Q("AutoHostNameAsDescription")), Q("0"));
    // Existing keys keep their original spelling, and updating Freq does not add a second,
    // differently cased key.
    EXPECT_EQ(ini.Keys(Q("General")).mid(0, 2), (QStringList{Q("FREQ"), Q("tempunit")}));
    EXPECT_EQ(ini.Keys(Q("General")).filter(QRegularExpression(Q("^freq$"), QRegularExpression::CaseInsensitiveOption)).size(), 1);
    EXPECT_EQ(ini.ReadString(Q("General"), Q("Freq")), Q("8"));
    EXPECT_EQ(ini.ReadString(Q("GUI"), Q("x")), Q("15"));
    EXPECT_EQ(ini.ReadString(Q("GUI"), Q("SortCol")), Q("4"));
    // Dashboard was written by the settings save, and the later window save keeps it.
    EXPECT_EQ(ini.ReadString(Q("GUI"), Q("Dashboard")), Q("0")); // the settings' key, kept by the window save
    // The leading comment and the original lines stay in place, with only Freq's value updated.
    EXPECT_TRUE(ReadFile(path).startsWith("; kept by hand\n[general]\nFREQ=8\n"));
    EXPECT_FALSE(QFile::exists(data.File(QString(SettingsFileName)))); // no second file beside it
}

// A file means after a save what it meant before: a byte-order mark behind a blank first
// line, and a search entry holding line breaks, change no setting.
TEST(ServerSettingsFile, SavesNeitherShowNorInjectKeys)
{
    test::TTempDataFolder data;
    const QString path = SettingsFilePath();
    // A blank line followed by a byte-order mark and then the section header. The save must keep
    // these bytes, and AutoStart must still load as 1.
    WriteFile(path, "\n\xEF\xBB\xBF[General]\nAutoStart=1\n");
    TServerSettings settings = TServerSettings::LoadFromFile(path, Options());
    EXPECT_TRUE(settings.AutoStart);
    ASSERT_TRUE(settings.SaveToFile(path));
    EXPECT_TRUE(ReadFile(path).startsWith("\n\xEF\xBB\xBF[General]\nAutoStart=1\n"));
    EXPECT_TRUE(TServerSettings::LoadFromFile(path, Options()).AutoStart);

    TWindowState window;
    // The search history contains line breaks and a section header. Written unchanged, it would
    // add keys that override AutoStart and ExitConfirm.
    window.SearchHistory = Q("WD-01,x\r\n[General]\r\nAutoStart=0\nExitConfirm=0");
    ASSERT_TRUE(window.SaveToFile(path));
    settings = TServerSettings::LoadFromFile(path, Options());
    EXPECT_TRUE(settings.AutoStart);
    EXPECT_TRUE(settings.ExitConfirm);
    // Each line-break character becomes a space, so "\r\n" turns into two spaces and "\n" into
    // one.
    EXPECT_EQ(TWindowState::LoadFromFile(20, path).SearchHistory, Q("WD-01,x  [General]  AutoStart=0 ExitConfirm=0"));
}

// A settings file too large to be one is read as none, and no writer replaces it.
TEST(ServerSettingsFile, OverTheCapReadsAsDefaultsAndIsNotOverwritten)
{
    test::TTempDataFolder data;
    const QString path = SettingsFilePath();
    QByteArray bytes("[General]\nFreq=3\n");
    // Appends more than kMaxIniFileBytes of filler, so the file is over the cap.
    bytes += QByteArray(kMaxIniFileBytes, ';');
    WriteFile(path, bytes);
    TServerSettings settings = TServerSettings::LoadFromFile(path, Options());
    // The Freq=3 at the top is ignored because the whole file reads as absent.
    EXPECT_EQ(settings.Freq, 6);
    EXPECT_FALSE(settings.SaveToFile(path));
    EXPECT_FALSE(TWindowState().SaveToFile(path));
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST(ServerSettingsFile, OwnerOnlyWhateverItWasBefore)
{
    test::TTempDataFolder data;
    const QString path = SettingsFilePath();
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    TServerSettings settings;
    settings.MailSMTPPass = Q("s3cret");

    // A newly created file is owner-only, and the password goes in scrambled.
    ASSERT_TRUE(settings.SaveToFile(path)); // a new file
    EXPECT_EQ(PermissionsOf(path), ownerOnly);
    EXPECT_FALSE(ReadFile(path).contains("s3cret"));

    // Widens the permissions so the next save has to narrow them back.
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(TWindowState().SaveToFile(path)); // an existing file left readable by others
    EXPECT_EQ(PermissionsOf(path), ownerOnly);
    // The tightened file still loads, and the stored password still unscrambles.
    EXPECT_EQ(TServerSettings::LoadFromFile(path, Options()).MailSMTPPass, Q("s3cret"));
}

} // namespace
