/*
 * Backs the configuration dialog without widgets. TConfigurationModel holds the edited copy of the
 * settings (Edited), both port fields as typed text, the unit suffix shown and one cached alert
 * text per event type. The free functions couple limit ranges, build captions and turn alert masks
 * into check boxes and back. Init loads the model from the applied settings and the dialog edits
 * Edited and the texts. ApplyChanges then checks the ports and mail settings, copies the dialog's
 * fields into the applied settings, converts limits on a unit change, runs the hooks in a fixed
 * order and calls Init again.
 */
#include "console/configuration_model.h"

#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

namespace kvl {

namespace {

constexpr int kTextFrequencyFirst = 246;
constexpr int kTextFrequencyHours = 617;
constexpr int kFrequencyPositions = 15;
constexpr int kTextBetween = 349;
constexpr int kTextWarning = 200095;
constexpr int kTextNoAlert = 200143;
constexpr int kTextMailTitle = 130;
constexpr int kTextMailMissing = 140;
constexpr int kTextMailComplete = 141;
constexpr int kTextSenderMail = 133;
constexpr int kTextRecipient = 134;
constexpr int kTextServer = 135;
constexpr int kTextPassword = 138;
constexpr int kTextUser = 137;
constexpr int kMaxFahrenheitLimit = 199;
// The hottest Celsius limit whose Fahrenheit value (capped at 199) converts back to it.
constexpr int kMaxCelsiusLimit = 93;

} // namespace

// Low must stay below high. With HICond 50 and LOCond 20, LOCond may run 0 to 49 and HICond 21 to
// 100, both clamped to 0..100.
void CoupleHealthLimits(int hiCond, int loCond, TLimitRanges &ranges)
{
    ranges.LOCond = {0, qBound(0, hiCond - 1, 100)};
    ranges.HICond = {qBound(0, loCond + 1, 100), 100};
}

void CoupleTempLimits(int yelTemp, int redTemp, int shownUnit, TLimitRanges &ranges)
{
    const bool fahrenheit = shownUnit == 1;
    const TSpinRange yel = fahrenheit ? TSpinRange{0, kMaxFahrenheitLimit} : TSpinRange{1, kMaxCelsiusLimit};
    const TSpinRange red = fahrenheit ? TSpinRange{1, kMaxFahrenheitLimit} : TSpinRange{1, kMaxCelsiusLimit};
    // Yellow stays below red. In Celsius with yellow 45 and red 55, yellow may run 1 to 54 and red
    // 46 to 93.
    ranges.YelTemp = {yel.Min, qBound(yel.Min, redTemp - 1, yel.Max)};
    ranges.RedTemp = {qBound(red.Min, yelTemp + 1, red.Max), red.Max};
}

QString FrequencyLabel(int position)
{
    // Positions outside 0..14 are clamped. Below 10 the texts follow kTextFrequencyFirst in order;
    // from 10 on they are kTextFrequencyHours + position, so position 12 takes text 629.
    position = qBound(0, position, kFrequencyPositions - 1);
    return LangText(position < 10 ? kTextFrequencyFirst + position : kTextFrequencyHours + position);
}

QString EventTypeCaption(int type)
{
    const auto withBand = [](int measure, int band) {
        // The caption is the measure text followed by the band text in parentheses.
        return LangText(measure) + QLatin1String(" (") + LangText(band) + QLatin1Char(')');
    };
    switch (type) {
    case 6:
        return withBand(200085, 200086);
    case 7:
        return withBand(200085, 200087);
    case 8:
        return withBand(200088, 200089);
    case 9:
        return withBand(200088, 200090);
    default:
        // Types 1 to 5 take consecutive texts from 200080; any type outside 1 to 9 gets an empty
        // caption.
        return type >= 1 && type <= 5 ? LangText(200080 + type - 1) : QString();
    }
}

QStringList AlertKindCaptions()
{
    // Entry n names bit n of an alert mask, as ConfiguredAlertsText reads it.
    return {LangText(200142), LangText(261), LangText(331), LangTextPlain(332), LangTextPlain(338)};
}

QString ConfiguredAlertsText(int mask)
{
    const QStringList names = AlertKindCaptions();
    QStringList set;
    // Example: mask 5 (bits 0 and 2) gives the first and third captions joined by a comma, and
    // mask 0 gives the no-alert text. Bits from kAlertKindCount up are ignored.
    for (int bit = 0; bit < kAlertKindCount; ++bit)
        if (mask & (1 << bit))
            set.append(names[bit]);
    return set.isEmpty() ? LangText(kTextNoAlert) : set.join(QLatin1String(", "));
}

bool IsNoAlertText(const QString &text)
{
    // The text is compared with the no-alert text in the current language, so a text built before
    // a language change no longer matches.
    return text == LangText(kTextNoAlert);
}

// MaskFromChecks and ChecksFromMask undo each other for the bits below kAlertKindCount.
int MaskFromChecks(const std::array<bool, kAlertKindCount> &checks)
{
    int mask = 0;
    for (int bit = 0; bit < kAlertKindCount; ++bit)
        if (checks[size_t(bit)])
            mask |= 1 << bit;
    return mask;
}

std::array<bool, kAlertKindCount> ChecksFromMask(int mask)
{
    std::array<bool, kAlertKindCount> checks{};
    for (int bit = 0; bit < kAlertKindCount; ++bit)
        checks[size_t(bit)] = (mask & (1 << bit)) != 0;
    return checks;
}

std::optional<int> PortFromText(const QString &text)
{
    // The text is trimmed first, and a result of 0 or less counts as no port.
    const int port = PortFromSettingText(text.trimmed());
    return port > 0 ? std::optional<int>(port) : std::nullopt;
}

// A port the settings file holds that is no port is shown as it was written: shown as 0 it
// would become the default at OK and open the endpoint that the file keeps closed.
QString PortShown(int port, const QString &refused)
{
    // Example: if the file held "abc", then port is 0 and refused is "abc", so the field shows
    // "abc", not 0.
    return port == 0 && !refused.isEmpty() ? refused : QString::number(port);
}

bool TakePortText(const QString &text, int &port, QString &refused)
{
    // Left as the file had it: still refused, and saved back as written.
    if (!refused.isEmpty() && port == 0 && text == refused)
        return true;
    // A typed text that is no port never becomes the default port: the endpoint would
    // open, or mail go, where the user did not say.
    const std::optional<int> typed = PortFromText(text);
    // On failure neither port nor refused is touched. On success refused is cleared, since the
    // field now holds a real port.
    if (!typed)
        return false;
    port = *typed;
    refused.clear();
    return true;
}

void ConvertLimitsToUnit(int &yelTemp, int &redTemp, int newUnit)
{
    const auto convert = [newUnit](int value) {
        // Unit 1 is Fahrenheit, as in CoupleTempLimits, and both limits move in the same
        // direction.
        return newUnit == 1 ? CelsiusToFahrenheit(value) : FahrenheitToCelsius(value);
    };
    yelTemp = convert(yelTemp);
    redTemp = convert(redTemp);
}

QPoint PlaceInsideScreen(QPoint at, QSize size, const QRect &screen)
{
    QPoint place = at;
    // The window only moves left or up, and only as far as needed. On a 1920 x 1080 screen at the
    // origin, a 300 x 200 window at (1800, 100) moves to (1620, 100).
    if (place.x() + size.width() > screen.x() + screen.width())
        place.setX(screen.x() + screen.width() - size.width());
    if (place.y() + size.height() > screen.y() + screen.height())
        place.setY(screen.y() + screen.height() - size.height());
    return place;
}

QStringList MailAccountNames(const QStringList &accounts, int defaultIndex)
{
    QStringList names;
    for (int i = 0; i < accounts.size(); ++i) {
        // The name is the account line's first comma field; the default account gets text 139 in
        // brackets after two blanks.
        QString name = accounts[i].section(QLatin1Char(','), 0, 0);
        if (i == defaultIndex)
            name += QLatin1String("  [") + LangText(139) + QLatin1Char(']');
        names.append(name);
    }
    return names;
}

void TConfigurationModel::Init(const TServerSettings &applied, bool databasePresent)
{
    Edited = applied;
    DatabasePresent = databasePresent;
    // Without a database, storing in it can't stay chosen, even if the file says so.
    if (!databasePresent)
        Edited.StoreInDatabase = false;
    ConnectionPortText = PortShown(applied.ConnectionPort, applied.ConnectionPortRefused);
    MailSMTPPortText = PortShown(applied.MailSMTPPort, applied.MailSMTPPortRefused);
    ShownUnitSuffix = GetTempUnitSuffix(applied.TempUnit);
    // At least one tray icon mode is on: with neither temperature nor health chosen, the general
    // icon is turned on.
    if (!Edited.TrayIconTemp && !Edited.TrayIconHealth)
        Edited.TrayIconGeneral = true;
    UpdateEventAlertTexts();
}

int TConfigurationModel::ShownUnit() const
{
    // Any suffix other than unit 1's counts as unit 0.
    return ShownUnitSuffix == GetTempUnitSuffix(1) ? 1 : 0;
}

TLimitRanges TConfigurationModel::LimitRanges() const
{
    TLimitRanges ranges;
    CoupleHealthLimits(Edited.HICond, Edited.LOCond, ranges);
    CoupleTempLimits(Edited.YelTemp, Edited.RedTemp, ShownUnit(), ranges);
    return ranges;
}

QString TConfigurationModel::HealthBetweenText() const
{
    QString between = LangText(kTextBetween);
    // The placeholders are a backslash and a digit. Example: LOCond 20 and HICond 50 fill them
    // with "20 %" and "50 %".
    between.replace(QLatin1String("\\1"), QString::number(Edited.LOCond) + QLatin1String(" %"));
    between.replace(QLatin1String("\\2"), QString::number(Edited.HICond) + QLatin1String(" %"));
    return LangText(kTextWarning) + QLatin1String(": ") + between;
}

QString TConfigurationModel::TempBetweenText() const
{
    QString between = LangText(kTextBetween);
    between.replace(QLatin1String("\\1"), QString::number(Edited.YelTemp) + QLatin1Char(' ') + ShownUnitSuffix);
    between.replace(QLatin1String("\\2"), QString::number(Edited.RedTemp) + QLatin1Char(' ') + ShownUnitSuffix);
    return LangText(kTextWarning) + QLatin1String(": ") + between;
}

QString TConfigurationModel::ConfiguredAlertsFor(int type) const
{
    // A type outside 1..EventTypeCount gets the no-alert text. AlertMasks is indexed by the type
    // itself.
    if (type < 1 || type > TServerSettings::EventTypeCount)
        return ConfiguredAlertsText(0);
    return ConfiguredAlertsText(Edited.AlertMasks[size_t(type)]);
}

QString TConfigurationModel::EventToolTip(int type) const
{
    const QString &text = EventAlertText(type);
    return IsNoAlertText(text) ? QString() : EventTypeCaption(type) + QLatin1String(" -> ") + text;
}

// Rebuilds every type's text into m_alertTexts and says whether any of them differs from the
// cached one.
bool TConfigurationModel::UpdateEventAlertTexts()
{
    bool changed = false;
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type) {
        const QString text = ConfiguredAlertsFor(type);
        if (text != m_alertTexts[size_t(type)]) {
            m_alertTexts[size_t(type)] = text;
            changed = true;
        }
    }
    return changed;
}

void TConfigurationModel::SetAlertMask(int type, int mask)
{
    if (type < 1 || type > TServerSettings::EventTypeCount)
        return;
    Edited.AlertMasks[size_t(type)] = mask;
    // Once changed, changed until applied: looking at another type leaves it set.
    const bool changed = UpdateEventAlertTexts();
    AlertsChanged = AlertsChanged || changed;
}

TPortField TConfigurationModel::RefusedPortField() const
{
    // Works on copies, so Edited and the fields stay as typed. The connection port is checked
    // first, so it is the one reported when both are refused.
    int port = Edited.ConnectionPort;
    QString refused = Edited.ConnectionPortRefused;
    if (!TakePortText(ConnectionPortText, port, refused))
        return TPortField::Connection;
    port = Edited.MailSMTPPort;
    refused = Edited.MailSMTPPortRefused;
    if (!TakePortText(MailSMTPPortText, port, refused))
        return TPortField::MailSMTP;
    return TPortField::None;
}

QString TConfigurationModel::VerifyEmailConfiguration() const
{
    const QString sender = Edited.MailSenderMail.trimmed();
    const QString recipient = Edited.MailRcptMail.trimmed();
    const QString server = Edited.MailSMTPServer.trimmed();
    const QString user = Edited.MailSMTPUser.trimmed();
    const QString password = Edited.MailSMTPPass.trimmed();
    // Each failing check overwrites missing, so the last one wins: with sender and server both
    // empty, the server is named.
    int missing = 0;
    if (sender.isEmpty())
        missing = kTextSenderMail;
    if (recipient.isEmpty())
        missing = kTextRecipient;
    if (server.isEmpty())
        missing = kTextServer;
    if (!user.isEmpty() && password.isEmpty())
        missing = kTextPassword;
    if (user.isEmpty() && !password.isEmpty())
        missing = kTextUser;
    // SSL or TLS without a user name asks for the user, whatever the password holds.
    if ((Edited.MailUseSSL || Edited.MailUseTLS) && user.isEmpty())
        missing = kTextUser;
    if (missing == 0)
        return QString();
    const QString name = LangText(missing);
    // Only the text before the first colon, trimmed, is given, as the field's name for the
    // question.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? name.left(colon) : name).trimmed();
}

bool TConfigurationModel::AnyMailAlert() const
{
    // True as soon as any event type's mask holds the mail bit.
    for (int type = 1; type <= TServerSettings::EventTypeCount; ++type)
        if (Edited.AlertMasks[size_t(type)] & TServerSettings::AlertMail)
            return true;
    return false;
}

void TConfigurationModel::ChooseMailAccount(const QString &accountLine)
{
    // Fields are numbered from 1. Field 1 is the name MailAccountNames shows, and fields 2 to 6
    // are sender name, sender mail, server, user and port text. The port stays text until
    // ApplyChanges takes it, and the password is emptied.
    const auto field = [&accountLine](int n) { return accountLine.section(QLatin1Char(','), n - 1, n - 1); };
    Edited.MailSenderName = field(2);
    Edited.MailSenderMail = field(3);
    Edited.MailSMTPServer = field(4);
    Edited.MailSMTPUser = field(5);
    MailSMTPPortText = field(6);
    Edited.SetMailSMTPPass(QString());
}

void CopyDialogFields(const TServerSettings &from, TServerSettings &to)
{
    // Copies only the fields the dialog edits; every other member of to keeps its value.
    to.Freq = from.Freq;
    to.Lang = from.Lang;
    to.TempUnit = from.TempUnit;
    to.AutoStart = from.AutoStart;
    to.ExitConfirm = from.ExitConfirm;
    to.StartWithWindows = from.StartWithWindows;
    to.DisplayMainWindow = from.DisplayMainWindow;
    to.MinimiseOnClose = from.MinimiseOnClose;
    to.Dashboard = from.Dashboard;
    to.FlashDashboard = from.FlashDashboard;
    to.AcceptConnections = from.AcceptConnections;
    to.ConnectionPort = from.ConnectionPort;
    to.ConnectionPortRefused = from.ConnectionPortRefused;
    to.AutoExcludeOfflineHostsFromMonitoring = from.AutoExcludeOfflineHostsFromMonitoring;
    to.AutoExcludeOfflineHostsAfterDays = from.AutoExcludeOfflineHostsAfterDays;

    to.ClientThresholds = from.ClientThresholds;
    to.HICond = from.HICond;
    to.LOCond = from.LOCond;
    to.YelTemp = from.YelTemp;
    to.RedTemp = from.RedTemp;
    to.EnableModelSpecificThresholds = from.EnableModelSpecificThresholds;
    to.EnableModelSpecificHealthThresholds = from.EnableModelSpecificHealthThresholds;
    to.ModelSpecificThresholdsC = from.ModelSpecificThresholdsC;
    to.ModelSpecificHealthThresholds = from.ModelSpecificHealthThresholds;

    to.TrayIconGeneral = from.TrayIconGeneral;
    to.TrayIconTemp = from.TrayIconTemp;
    to.TrayIconHealth = from.TrayIconHealth;
    to.GB = from.GB;
    to.YB = from.YB;
    to.RB = from.RB;
    to.GF = from.GF;
    to.YF = from.YF;
    to.RF = from.RF;

    to.EventCount = from.EventCount;
    to.LogFlags = from.LogFlags;
    to.AlertMasks = from.AlertMasks;
    to.Hooks = from.Hooks;

    to.SoundAlertFile = from.SoundAlertFile;
    to.SoundRepeat = from.SoundRepeat;
    to.SoundPCSpeaker = from.SoundPCSpeaker;
    to.MessageEnableCustom = from.MessageEnableCustom;
    to.MessageCustomFile = from.MessageCustomFile;
    to.NetSendTarget = from.NetSendTarget;

    to.MailSenderName = from.MailSenderName;
    to.MailSenderMail = from.MailSenderMail;
    to.MailRcptMail = from.MailRcptMail;
    to.MailSMTPServer = from.MailSMTPServer;
    to.MailCC = from.MailCC;
    to.MailBCC = from.MailBCC;
    to.MailSMTPUser = from.MailSMTPUser;
    to.MailSMTPPort = from.MailSMTPPort;
    to.MailSMTPPortRefused = from.MailSMTPPortRefused;
    to.MailSMTPPass = from.MailSMTPPass;
    to.MailSMTPPassDamaged = from.MailSMTPPassDamaged;
    to.MailConnect = from.MailConnect;
    to.MailCloseConnection = from.MailCloseConnection;
    to.MailOneMail = from.MailOneMail;
    to.MailUseSSL = from.MailUseSSL;
    to.MailUseTLS = from.MailUseTLS;

    to.StoreInDatabase = from.StoreInDatabase;
}

// Gives false while the dialog must stay open. A refused port is found before anything changes, so
// in that case Edited and applied stay as they were.
bool TConfigurationModel::ApplyChanges(TServerSettings &applied, const TConfigurationHooks &hooks)
{
    // 1. A port field that holds no port keeps the dialog open with nothing applied.
    if (const TPortField refused = RefusedPortField(); refused != TPortField::None) {
        if (hooks.RefusePort)
            hooks.RefusePort(refused);
        return false;
    }

    // 2. Alerts by e-mail with incomplete mail settings: the user may complete them first.
    if (AnyMailAlert()) {
        const QString missing = VerifyEmailConfiguration();
        // Without an AskCompleteMail hook, or when the user declines, the settings are applied
        // with the mail settings as they are.
        if (!missing.isEmpty() && hooks.AskCompleteMail) {
            const QString question = LangText(kTextMailMissing) + QLatin1String("\n\n") + missing
                                     + QLatin1String("\n\n") + LangText(kTextMailComplete);
            if (hooks.AskCompleteMail(LangTextPlain(kTextMailTitle), question)) {
                if (hooks.SelectPage)
                    hooks.SelectPage(PageEmail);
                return false;
            }
        }
    }

    // 3. The controls become the settings.
    TakePortText(ConnectionPortText, Edited.ConnectionPort, Edited.ConnectionPortRefused);
    // The port calls here cannot fail, since both fields passed step 1 and nothing changed them
    // since.
    TakePortText(MailSMTPPortText, Edited.MailSMTPPort, Edited.MailSMTPPortRefused);
    // Zero or fewer days turns the automatic exclusion off.
    if (Edited.AutoExcludeOfflineHostsAfterDays <= 0)
        Edited.AutoExcludeOfflineHostsFromMonitoring = false;
    if (!DatabasePresent)
        Edited.StoreInDatabase = false;
    CopyDialogFields(Edited, applied);

    // 4. A new unit: the limits are converted into it.
    const QString newSuffix = GetTempUnitSuffix(applied.TempUnit);
    // Compared by suffix. CopyDialogFields already gave applied Edited's limits in the old unit,
    // so the converted ones overwrite them.
    if (newSuffix != ShownUnitSuffix) {
        if (hooks.ResetTrayTemperature)
            hooks.ResetTrayTemperature();
        ShownUnitSuffix = newSuffix;
        ConvertLimitsToUnit(Edited.YelTemp, Edited.RedTemp, applied.TempUnit);
        applied.YelTemp = Edited.YelTemp;
        applied.RedTemp = Edited.RedTemp;
    }

    // 5. The running program takes the language code, the unit and the poll interval.
    if (hooks.ApplyRunTime)
        hooks.ApplyRunTime(applied);

    // 6. Alerts given today may come again under the new rules.
    if (AlertsChanged && hooks.ClearAlertHistory)
        hooks.ClearAlertHistory();
    // Cleared even without the hook, so a later apply does not clear the history again for the
    // same edits.
    AlertsChanged = false;

    // 7. Start at logon.
    if (hooks.SetAutorun)
        hooks.SetAutorun(applied.StartWithWindows);

    // 8. The file; a failure is shown, the settings stay applied in memory.
    if (hooks.SaveSettings) {
        const Status saved = hooks.SaveSettings(applied);
        // A failed save is reported and the apply still counts as done: the function goes on and
        // returns true.
        if (!saved && hooks.ReportSaveError)
            hooks.ReportSaveError(saved.Error());
    }
    if (hooks.PublishPushFilters)
        hooks.PublishPushFilters();
    if (hooks.ApplyLanguage)
        hooks.ApplyLanguage(applied.Lang);
    // Loading again from applied refreshes the port texts, the shown unit and the alert texts for
    // the next edit.
    Init(applied, DatabasePresent);
    return true;
}

} // namespace kvl
