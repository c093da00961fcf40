/*
 * Reads and writes the server's settings file through one template, ExchangeSettings, which walks
 * every key that is both read and written; TServerSettings::Load runs it with a reader, and Save
 * runs it with a writer, over the same names and order. Updates go through
 * OpenSettingsFileForUpdate, which refuses a file that exists but could not be loaded. They then
 * go through SaveSettingsFile, which makes the file owner-only before writing it and removes a
 * file it created when the save fails. CompleteFile writes the defaults through the same walk and
 * saves only when the writer added something or the file is missing. Small helpers turn setting
 * text into ports, poll indexes into seconds and the temperature unit into a suffix.
 */
#include "core/server/settings.h"

#include "core/jobs/domain_query.h"
#include "core/server/settings_io.h"

#include "foundation/data_folder.h"
#include "foundation/paths.h"
#include "foundation/save_file.h"

#include <QFile>

namespace kvl {

// Indexed by event type, and the loops in ExchangeSettings run from 1 to EventTypeCount, so entry
// 0 is never used as a key; for example, type 3 uses key NewDrive in both the log and the alert
// section.
const std::array<QLatin1String, TServerSettings::EventTypeCount + 1> TServerSettings::EventKeys{
    QLatin1String(""),          QLatin1String("HostOnline"), QLatin1String("HostOffline"),
    QLatin1String("NewDrive"),  QLatin1String("RemoveDrive"), QLatin1String("FailPred"),
    QLatin1String("YelHealth"), QLatin1String("RedHealth"),  QLatin1String("YelTemp"),
    QLatin1String("RedTemp")};

namespace {

// What QFile reports for the current user, on top of the owner, group and other bits.
constexpr QFileDevice::Permissions CurrentUser = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

// Every key that is both read and written, once, in the order of the file. S is the
// settings block, const for writing.
template <typename S, typename Io>
void ExchangeSettings(S &s, Io &io)
{
    // Runs for Load with a reader and for Save and CompleteFile with a writer, so a key added here
    // is read and written under one name; keys that are only read, such as
    // AutoHostNameAsDescription and ProductAddress in Load, stay outside.
    const QString G = SectionGeneral;
    io.Int(G, "Freq", s.Freq);
    io.Int(G, "HICond", s.HICond);
    io.Int(G, "LOCond", s.LOCond);
    io.Int(G, "Lang", s.Lang);
    io.Int(G, "TempUnit", s.TempUnit);
    io.Int(G, "RedTemp", s.RedTemp);
    io.Int(G, "YelTemp", s.YelTemp);
    io.Bool(G, "AutoStart", s.AutoStart);
    io.Bool(G, "ExitConfirm", s.ExitConfirm);
    io.Bool(G, "ClientThresholds", s.ClientThresholds);
    io.Bool(G, "StartWithWindows", s.StartWithWindows);
    io.Bool(G, "DisplayMainWindow", s.DisplayMainWindow);
    io.Bool(G, "MinimiseOnClose", s.MinimiseOnClose);
    io.Bool(G, "EnableModelSpecificThresholds", s.EnableModelSpecificThresholds);
    io.Bool(G, "EnableModelSpecificHealthThresholds", s.EnableModelSpecificHealthThresholds);
    io.Text(G, "ModelSpecificThresholdsC", s.ModelSpecificThresholdsC);
    io.Text(G, "ModelSpecificHealthThresholds", s.ModelSpecificHealthThresholds);
    io.Bool(G, "AcceptConnections", s.AcceptConnections);
    // Besides the number, the port keeps the refused text that PortRefusal later names when the
    // value is no port.
    io.Port(G, "ConnectionPort", s.ConnectionPort, s.ConnectionPortRefused);
    io.Text(G, "PushAllowed", s.PushAllowed);
    io.Int(G, "AutoExcludeOfflineHostsAfterDays", s.AutoExcludeOfflineHostsAfterDays);
    io.Bool(G, "AutoExcludeOfflineHostsFromMonitoring", s.AutoExcludeOfflineHostsFromMonitoring);
    io.Bool(G, "StoreInDatabase", s.StoreInDatabase);
    // AgentCodePage is exchanged before MailSMTPPass, whose exchange takes it; if it moved below
    // the password, reading would hand the password the default code page from the reset block.
    io.CodePage(G, "AgentCodePage", s.AgentCodePage);
    io.Text(G, "PackageKey", s.PackageKey);
    io.Text(G, "ReachabilityHost", s.ReachabilityHost);

    // Log flags and alert masks use the same per-type key names, each in its own section.
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type)
        io.Bool(SectionLog, TServerSettings::EventKeys[type], s.LogFlags[type]);
    io.Int(SectionLog, "EventCount", s.EventCount);
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type)
        io.Int(SectionAlert, TServerSettings::EventKeys[type], s.AlertMasks[type]);

    const QString A = SectionAlertCfg;
    io.Text(A, "SoundAlertFile", s.SoundAlertFile);
    io.Bool(A, "SoundRepeat", s.SoundRepeat);
    io.Bool(A, "SoundPCSpeaker", s.SoundPCSpeaker);
    io.Bool(A, "MessageEnableCustom", s.MessageEnableCustom);
    io.Text(A, "MessageCustomFile", s.MessageCustomFile);
    io.Text(A, "NetSendTarget", s.NetSendTarget);
    io.Text(A, "MailSenderName", s.MailSenderName);
    io.Text(A, "MailSenderMail", s.MailSenderMail);
    io.Text(A, "MailRcptMail", s.MailRcptMail);
    io.Text(A, "MailSMTPServer", s.MailSMTPServer);
    io.Port(A, "MailSMTPPort", s.MailSMTPPort, s.MailSMTPPortRefused);
    io.Text(A, "MailCC", s.MailCC);
    io.Text(A, "MailBCC", s.MailBCC);
    io.Text(A, "MailSMTPUser", s.MailSMTPUser);
    io.Password(A, "MailSMTPPass", s.MailSMTPPass, s.MailSMTPPassDamaged, s.AgentCodePage);
    io.Bool(A, "MailConnect", s.MailConnect);
    io.Bool(A, "MailCloseConnection", s.MailCloseConnection);
    io.Bool(A, "MailOneMail", s.MailOneMail);
    io.Bool(A, "MailUseSSL", s.MailUseSSL);
    io.Bool(A, "MailUseTLS", s.MailUseTLS);

    const QString T = SectionTrayIcon;
    io.Int(T, "RB", s.RB);
    io.Int(T, "RF", s.RF);
    io.Int(T, "YB", s.YB);
    io.Int(T, "YF", s.YF);
    io.Int(T, "GB", s.GB);
    io.Int(T, "GF", s.GF);
    io.Bool(T, "General", s.TrayIconGeneral);
    io.Bool(T, "Temp", s.TrayIconTemp);
    io.Bool(T, "Health", s.TrayIconHealth);

    const QString F = SectionFilterGUID;
    io.Text(F, "GUIDs", s.GUIDs);
    io.Bool(F, "FilterOut", s.FilterOut);
    io.Text(F, "FilterOutValues", s.FilterOutValues);
    io.Bool(F, "FilterOnly", s.FilterOnly);
    io.Text(F, "FilterOnlyValues", s.FilterOnlyValues);

    io.Bool(SectionGUI, "FlashDashboard", s.FlashDashboard);
    io.Bool(SectionGUI, "Dashboard", s.Dashboard);
}

} // namespace

QString SettingsFilePath()
{
    return ResolveFileNoCase(GetDataFolder(), SettingsFileName);
}

namespace {

// The file and whether it was read; a missing file reads as empty.
IniFile LoadSettingsFile(const QString &path, bool &read)
{
    IniFile ini(path);
    // The read flag reports whether Load succeeded; the ini keeps its path either way, so a later
    // save can write there.
    ini.SetLineEnding(IniFile::LineEnding::LF);
    read = ini.Load();
    return ini;
}

} // namespace

IniFile OpenSettingsFile(const QString &path)
{
    bool read = false;
    // The load result is dropped, so callers get whatever the ini holds, and Load supplies
    // defaults for any absent key.
    return LoadSettingsFile(path, read);
}

Result<IniFile> OpenSettingsFileForUpdate(const QString &path)
{
    bool read = false;
    IniFile ini = LoadSettingsFile(path, read);
    // Only a file that exists yet did not load is refused, so an update never overwrites settings
    // it could not read; a missing file passes as an empty ini, and the save creates it. A file
    // that still opens here is reported as too large.
    if (!read && QFile::exists(path)) {
        QFile file(path);
        const QString reason = !file.open(QIODevice::ReadOnly) ? file.errorString()
                                                                : QStringLiteral("larger than a settings file can be");
        return Result<IniFile>::Fail(QStringLiteral("cannot read %1: %2").arg(path, reason));
    }
    return Result<IniFile>::Ok(std::move(ini));
}

Status SaveSettingsFile(const IniFile &ini)
{
    const QString path = ini.Path();
    if (path.isEmpty())
        return Status::Fail(QStringLiteral("the settings file has no path"));
    // The atomic save keeps the permissions of an existing file from its first byte on,
    // so the file is made owner-only before the password goes into it.
    QFile file(path);
    const bool placeholder = !file.exists();
    if (placeholder) {
        // NewOnly with kOwnerOnly creates the file with owner-only permissions; if the file
        // appeared in between, the open fails and nothing is written.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
            return Status::Fail(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        file.close();
    }
    // The scrambling and the permissions change a copy, so the caller's ini stays as it was handed
    // in.
    IniFile copy = ini;
    // A directory password typed into the file by hand is stored scrambled from now on.
    ScrambleDirectoryPassword(copy);
    copy.SetPermissions(kOwnerOnly);
    // The save names its reason (a full disk, a file too large, no permission).
    Status saved = MakeSettingsFilePrivate(path);
    if (saved)
        saved = copy.Save();
    // An empty settings file left by a first save that failed would be read at the next
    // start as settings the user emptied.
    if (!saved && placeholder)
        file.remove();
    return saved;
}

Status MakeSettingsFilePrivate(const QString &path)
{
    QFile file(path);
    // The current-user bits are masked off so that only the owner, group and other bits are
    // compared; a missing file passes, since SaveSettingsFile creates it owner-only itself.
    if (!file.exists() || (file.permissions() & ~CurrentUser) == kOwnerOnly)
        return Status::Ok();
    if (!file.setPermissions(kOwnerOnly))
        return Status::Fail(QStringLiteral("cannot make %1 private: %2").arg(path, file.errorString()));
    return Status::Ok();
}

Status UpdateSettingsFile(const QString &path, const std::function<void(IniFile &)> &set)
{
    // The set callback works on the file as it is on disk, so keys it does not touch are saved
    // unchanged; when the file cannot be read, set never runs.
    Result<IniFile> ini = OpenSettingsFileForUpdate(path);
    if (!ini)
        return Status::Fail(ini.Error());
    set(ini.Value());
    return SaveSettingsFile(ini.Value());
}

int PortFromSettingText(const QString &text)
{
    // A leading zero reads as octal to some tools and as decimal to others: no port anyone
    // can be sure of.
    if (text.isEmpty() || text.size() > 5 || text.startsWith(QLatin1Char('0')))
        return 0;
    int port = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        port = port * 10 + (c.unicode() - '0');
    }
    return port <= kMaxPort ? port : 0;
}

QString PortRefusal(const QString &key, int port, const QString &refused)
{
    // An empty result means the port is usable; for port 0 with refused text, the text is named
    // instead of the number (ConnectionPort refused as "80a" is reported with 80a), while a value
    // such as -1 is reported by its number.
    if (port >= 1 && port <= kMaxPort)
        return QString();
    const QString value = port == 0 && !refused.isEmpty() ? refused : QString::number(port);
    return QStringLiteral("%1=%2 is not a port from 1 to %3").arg(key, TextForLogLine(value)).arg(kMaxPort);
}

int GetPollFrequencySeconds(int freq)
{
    // Freq is an index into this table, not seconds: 0 gives 1 s and 4 gives 60 s, while a
    // negative or out-of-range index such as 15 falls back to 300 s, the value of index 6.
    static constexpr int Seconds[] = {1, 5, 10, 30, 60, 120, 300, 600, 1800, 3600, 7200, 14400, 21600, 28800, 43200};
    if (freq < 0 || freq >= int(std::size(Seconds)))
        return 300;
    return Seconds[freq];
}

QString GetTempUnitSuffix(int tempUnit)
{
    // Only 1 selects Fahrenheit; every other value, including out-of-range ones, gives Celsius.
    return tempUnit == 1 ? QStringLiteral(u"\u00B0F") : QStringLiteral(u"\u00B0C");
}

TSettingsLoadOptions TServerSettings::DefaultLoadOptions()
{
    TSettingsLoadOptions options;
    // Load places the default sound file in this folder when the settings name none.
    options.ProgramFolder = GetProgramFolder();
    return options;
}

void TServerSettings::Load(const IniFile &ini, const TSettingsLoadOptions &options)
{
    *this = TServerSettings();
    settings_io::TReader reader(ini, &Unreadable);
    ExchangeSettings(*this, reader);
    Hooks.Load(ini, AgentCodePageName(), &Unreadable);
    // These two keys are read here, but Save does not write them.
    reader.Bool(SectionGeneral, QStringLiteral("AutoHostNameAsDescription"), AutoHostNameAsDescription);
    ProductAddress = ini.ReadString(SectionGeneral, QStringLiteral("ProductAddress"), ProductAddress).trimmed();
    // Exclusion without a positive day count is switched off, so days 0 with exclusion on loads as
    // off.
    if (AutoExcludeOfflineHostsAfterDays <= 0)
        AutoExcludeOfflineHostsFromMonitoring = false;
    if (SoundAlertFile.isEmpty())
        SoundAlertFile = IncludePath(options.ProgramFolder, DefaultSoundFileName);
    // The classic values apply only when the file holds no RB key, so once RB is stored, the
    // file's values are used.
    if (options.ClassicDesktop && !ini.ValueExists(SectionTrayIcon, QStringLiteral("RB"))) {
        RB = 0x000080;
        YB = 0x008080;
        GB = 0x008000;
        RF = YF = GF = 0xFFFFFF;
    }
}

void TServerSettings::Save(IniFile &ini) const
{
    settings_io::TWriter writer(ini);
    ExchangeSettings(*this, writer);
    // Hooks are saved with the agent code page name, just as Load reads them.
    Hooks.Save(ini, AgentCodePageName());
}

TServerSettings TServerSettings::LoadFromFile(const QString &path, const TSettingsLoadOptions &options)
{
    TServerSettings settings;
    settings.Load(OpenSettingsFile(path), options);
    return settings;
}

Status TServerSettings::SaveToFile(const QString &path) const
{
    // Goes through UpdateSettingsFile, so keys this block does not write stay in the file, and an
    // unreadable file is refused rather than replaced.
    return UpdateSettingsFile(path, [this](IniFile &ini) { Save(ini); });
}

Status TServerSettings::CompleteFile(const QString &path)
{
    Result<IniFile> ini = OpenSettingsFileForUpdate(path);
    if (!ini)
        return Status::Fail(ini.Error());
    // The writer is built with true and fed a default block; its Added flag below decides whether
    // a save is needed.
    settings_io::TWriter writer(ini.Value(), true);
    const TServerSettings defaults;
    ExchangeSettings(defaults, writer);
    // A complete file is left as it is, byte for byte.
    if (!writer.Added && QFile::exists(path))
        return Status::Ok();
    // A missing file is saved even when nothing was added, so the call creates it owner-only
    // through SaveSettingsFile.
    return SaveSettingsFile(ini.Value());
}

} // namespace kvl
