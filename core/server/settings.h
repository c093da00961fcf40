#pragma once
// The server's own settings: one block shared by the service and the console, read from
// and written to the settings file in the data folder. Every field bears the name of its
// key; the defaults below are the values a missing file, section or key gives.
#include "core/alerts/webhook_settings.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"

#include <QLatin1String>
#include <QString>
#include <array>
#include <functional>

namespace kvl {

inline constexpr QLatin1String SettingsFileName("korvanel-server.ini");

// Sections of the settings file.
inline constexpr QLatin1String SectionGeneral("General");
inline constexpr QLatin1String SectionLog("Log");
inline constexpr QLatin1String SectionAlert("Alert");
inline constexpr QLatin1String SectionAlertCfg("AlertCfg");
inline constexpr QLatin1String SectionTrayIcon("TrayIcon");
inline constexpr QLatin1String SectionFilterGUID("FilterGUID");
inline constexpr QLatin1String SectionGUI("GUI");
inline constexpr QLatin1String SectionWindows("Windows");

// The sound played when no sound file is set, beside the program.
inline constexpr QLatin1String DefaultSoundFileName("ZEZizodi.wav");
inline constexpr QLatin1String DefaultAgentCodePage("windows-1252");
// The key agents encipher report packages with; a setting so that a site can change it.
inline constexpr QLatin1String DefaultPackageKey("*QRW*");
inline constexpr QLatin1String DefaultProductAddress("https://korvanel.example/");

// The settings file in the data folder (found whatever the case of its name).
QString SettingsFilePath();
// The whole settings file, or an empty one when it is missing or unreadable.
IniFile OpenSettingsFile(const QString &path = SettingsFilePath());
// The whole settings file for a writer that sets its keys and saves it back: empty when
// the file is missing, an error when it exists but cannot be read (saving then would
// lose what the other writers keep there).
Result<IniFile> OpenSettingsFileForUpdate(const QString &path = SettingsFilePath());
// Writes the whole file atomically, readable and writable by its owner only: it holds
// the SMTP password.
Status SaveSettingsFile(const IniFile &ini);
// Makes an existing settings file readable by its owner only (it holds the mail server's
// password); nothing when it is already, or missing.
Status MakeSettingsFilePrivate(const QString &path = SettingsFilePath());
// What every writer of the file does: loads it whole, lets `set` change its own keys and
// saves it, so that the sections of the other writers survive.
Status UpdateSettingsFile(const QString &path, const std::function<void(IniFile &)> &set);


inline constexpr int kMaxPort = 65535;
// The port a value of the settings file names: a plain decimal number from 1 to 65535,
// without sign, blanks or leading zeros; 0 for anything else. Every port of the file is
// read through it.
int PortFromSettingText(const QString &text);
// Why a port of the settings is refused ("ConnectionPort=-1 is not a port from 1 to
// 65535", the value as the file wrote it when it was refused there); empty for a port.
QString PortRefusal(const QString &key, int port, const QString &refused = QString());

// Seconds of one poll cycle for a frequency index; 300 for an index outside the table.
int GetPollFrequencySeconds(int freq);
// "°F" for unit 1, else "°C".
QString GetTempUnitSuffix(int tempUnit);

struct TSettingsLoadOptions {
    // Where the default alert sound lies.
    QString ProgramFolder;
    // The tray colours of desktops before the themed one (dark backgrounds, white
    // digits) when the file sets none. The server's own system is a modern one, so
    // only callers that know better set this.
    bool ClassicDesktop = false;
};

class TServerSettings {
public:
    // Event types 1 to 9 index LogFlags and AlertMasks; entry 0 is unused.
    static constexpr int EventTypeCount = 9;
    static const std::array<QLatin1String, EventTypeCount + 1> EventKeys;

    // Alert mask bits.
    static constexpr int AlertBalloon = 1;
    static constexpr int AlertSound = 2;
    static constexpr int AlertPopup = 4;
    static constexpr int AlertNetMessage = 8;
    static constexpr int AlertMail = 16;

    // Section General.
    int Freq = 6;
    int HICond = 90;
    int LOCond = 50;
    int Lang = -1;
    int TempUnit = 0;
    int RedTemp = 50;
    int YelTemp = 40;
    bool AutoStart = false;
    bool ExitConfirm = true;
    bool ClientThresholds = true;
    bool StartWithWindows = false;
    bool DisplayMainWindow = true;
    bool MinimiseOnClose = true;
    bool EnableModelSpecificThresholds = false;
    bool EnableModelSpecificHealthThresholds = false;
    QString ModelSpecificThresholdsC;
    QString ModelSpecificHealthThresholds;
    bool AutoHostNameAsDescription = true; // read only: no writer of the file sets it
    // The product's web address shown and opened by the about window; read only.
    QString ProductAddress = DefaultProductAddress;
    bool AcceptConnections = true;
    int ConnectionPort = 61280;
    // Addresses and IPv4 networks (a.b.c.d/n), comma-separated, that may push; empty:
    // every address.
    QString PushAllowed;
    int AutoExcludeOfflineHostsAfterDays = 30;
    bool AutoExcludeOfflineHostsFromMonitoring = false;
    bool StoreInDatabase = false;
    // Code page of the files exchanged with agents and of scrambled texts.
    QString AgentCodePage = DefaultAgentCodePage;
    QString PackageKey = DefaultPackageKey;
    // Host pinged to tell whether the internet is reachable; empty: taken as reachable.
    QString ReachabilityHost;

    // Sections Log and Alert.
    std::array<bool, EventTypeCount + 1> LogFlags{false, true, true, true, true, true, true, true, true, true};
    int EventCount = 1000;
    std::array<qint32, EventTypeCount + 1> AlertMasks{};

    // Section AlertCfg.
    QString SoundAlertFile;
    bool SoundRepeat = true;
    bool SoundPCSpeaker = false;
    bool MessageEnableCustom = false;
    QString MessageCustomFile;
    QString NetSendTarget;
    QString MailSenderName;
    QString MailSenderMail;
    QString MailRcptMail;
    QString MailSMTPServer;
    int MailSMTPPort = 25;
    QString MailCC;
    QString MailBCC;
    QString MailSMTPUser;
    QString MailSMTPPass; // in the clear here, scrambled in the file
    bool MailConnect = false;
    bool MailCloseConnection = false;
    bool MailOneMail = false;
    bool MailUseSSL = false;
    bool MailUseTLS = false;

    // Section TrayIcon: colours as 0x00BBGGRR.
    int RB = 0xB0B0FF;
    int RF = 0;
    int YB = 0xB0FFFF;
    int YF = 0;
    int GB = 0xBBFFBB;
    int GF = 0;
    bool TrayIconGeneral = true;
    bool TrayIconTemp = true;
    bool TrayIconHealth = true;

    // Section FilterGUID.
    QString GUIDs;
    bool FilterOut = false;
    QString FilterOutValues;
    bool FilterOnly = false;
    QString FilterOnlyValues;

    // Sections Webhook and AlertProgram.
    TAlertHookSettings Hooks;

    // The two keys of section GUI that the configuration writes with the settings.
    bool FlashDashboard = false;
    bool Dashboard = false;

    // Not a setting: true when the stored SMTP password failed its check sum and was
    // read as no password. While it is set and no password was typed, saving leaves the
    // stored value as it is.
    bool MailSMTPPassDamaged = false;
    // A password the user typed: it replaces the stored one, damaged or not.
    void SetMailSMTPPass(const QString &typed)
    {
        MailSMTPPass = typed;
        MailSMTPPassDamaged = false;
    }

    // Not settings: a port value of the file that is no port, as written (the port field
    // holds 0 then); empty when the port read.
    QString ConnectionPortRefused;
    QString MailSMTPPortRefused;

    // Not a setting: the values of the last Load that could not be read as the number or
    // Boolean their key holds, one line each with the key and the default used instead.
    QStringList Unreadable;

    // Fills every field from the file; a missing key, or a value that is not a number
    // where one is due, gives the default (and a line in Unreadable).
    void Load(const IniFile &ini, const TSettingsLoadOptions &options = DefaultLoadOptions());
    // Sets every key that the configuration writes (all but AutoHostNameAsDescription and
    // ProductAddress),
    // leaving the file's other sections and keys as they are.
    void Save(IniFile &ini) const;

    static TServerSettings LoadFromFile(const QString &path = SettingsFilePath(),
                                        const TSettingsLoadOptions &options = DefaultLoadOptions());
    Status SaveToFile(const QString &path = SettingsFilePath()) const;
    // Adds every key the file lacks with its default, so that a file written by hand with
    // the few keys a user needed shows every other setting where it can be edited; the keys
    // there stay as written. Creates the file when it is missing.
    static Status CompleteFile(const QString &path = SettingsFilePath());

    static TSettingsLoadOptions DefaultLoadOptions();

    int PollFrequency() const { return GetPollFrequencySeconds(Freq); }
    QString TempUnitSuffix() const { return GetTempUnitSuffix(TempUnit); }
    QByteArray AgentCodePageName() const { return AgentCodePage.toLatin1(); }
};

} // namespace kvl
