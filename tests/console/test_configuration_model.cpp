// The configuration dialog's logic without a window: the texts and ranges it shows, the
// e-mail check, and applying the working copy with its consequences.
#include "console/configuration_apply.h"
#include "console/configuration_model.h"

#include "core/alerts/mail_queue.h"
#include "core/model/containers.h"
#include "core/alerts/events.h"
#include "foundation/lang_text.h"
#include "foundation/platform/autostart.h"
#include "main_form_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Checks the configuration dialog's logic without any window. Plain helpers turn indexes and alert
// masks into texts, spin ranges and a window position. TConfigurationModel takes a working copy of
// the applied settings in Init, is edited through its Edited fields and port texts, and writes
// them back with ApplyChanges. ApplyChanges reaches every side effect through a
// TConfigurationHooks set. The two degree texts are the expected suffixes for unit 0 (Celsius) and
// unit 1 (Fahrenheit). Each test builds its own model and applied settings, and the last two also
// build a real server core through the main form fixture.
const QString kDegC = QStringLiteral("\u00B0C");
const QString kDegF = QStringLiteral("\u00B0F");

// The hooks that record what applying did.
struct TRecordedHooks {
    // Each hook call appends one line here, so a test can check which side effects ran and in what
    // order.
    QStringList Calls;
    // This is what the incomplete-mail question answers. When it is true, ApplyChanges stops
    // before applying anything, as the mail test shows.
    bool AnswerYes = false;
    // This is the status the save hook returns. A failure shows that ApplyChanges reports the
    // reason instead of undoing what it applied.
    Status SaveResult = Status::Ok();
    // Holds the settings handed to the save hook, so a test can check what would reach the file.
    TServerSettings Saved;

    // Builds a hook set whose lambdas capture this, so the returned hooks must not outlive the
    // recorder. Every entry logs its name and arguments. SetAutorun always reports success, and
    // RefusePort is left unset.
    TConfigurationHooks Hooks()
    {
        TConfigurationHooks h;
        h.AskCompleteMail = [this](const QString &title, const QString &question) {
            Calls << QStringLiteral("ask %1: %2").arg(title, question);
            return AnswerYes;
        };
        h.SelectPage = [this](int page) { Calls << QStringLiteral("page %1").arg(page); };
        h.ResetTrayTemperature = [this] { Calls << QStringLiteral("tray"); };
        h.ClearAlertHistory = [this] { Calls << QStringLiteral("history"); };
        h.SetAutorun = [this](bool on) {
            Calls << QStringLiteral("autorun %1").arg(on);
            return Status::Ok();
        };
        h.SaveSettings = [this](const TServerSettings &s) {
            Calls << QStringLiteral("save");
            Saved = s;
            return SaveResult;
        };
        h.ReportSaveError = [this](const QString &error) { Calls << QStringLiteral("error ") + error; };
        h.ApplyRunTime = [this](const TServerSettings &s) {
            // Logs the unit suffix and poll frequency the run time receives. With default settings
            // this gives the Celsius suffix and 30.
            Calls << QStringLiteral("runtime %1 %2").arg(s.TempUnitSuffix()).arg(s.PollFrequency());
        };
        h.ApplyLanguage = [this](int lang) { Calls << QStringLiteral("language %1").arg(lang); };
        h.PublishPushFilters = [this] { Calls << QStringLiteral("push"); };
        return h;
    }
};

} // namespace

TEST(ConfigurationTexts, FrequencyEventsAndAlertKinds)
{
    // Frequency indexes run from one second at 0 to twelve hours at 14. Indexes 9 and 10 check the
    // step from one hour to two hours.
    EXPECT_EQ(FrequencyLabel(0), "1 second");
    EXPECT_EQ(FrequencyLabel(9), "1 hour");
    EXPECT_EQ(FrequencyLabel(10), "2 hours");
    EXPECT_EQ(FrequencyLabel(14), "12 hours");
    EXPECT_EQ(EventTypeCaption(1), LangText(200080));
    // Types 7 and 8 append a second text in parentheses to the caption, while type 1 is a single
    // text.
    EXPECT_EQ(EventTypeCaption(7), LangText(200085) + " (" + LangText(200087) + ")");
    EXPECT_EQ(EventTypeCaption(8), LangText(200088) + " (" + LangText(200089) + ")");

    struct Case {
        int mask;
        QString text;
    };
    // Each mask is a sum of the bits 1, 2, 4, 8 and 16. The text lists the set kinds in bit order,
    // joined by ", ". So 18 (2 + 16) and 12 (4 + 8) give two names each, and 31 gives all five.
    // Mask 0 gets its own no-alert text.
    const Case cases[] = {
        {0, LangText(200143)},
        {18, LangText(261) + ", " + LangTextPlain(338)},
        {1, LangText(200142)},
        {12, LangText(331) + ", " + LangTextPlain(332)},
        {31, QStringList{LangText(200142), LangText(261), LangText(331), LangTextPlain(332), LangTextPlain(338)}.join(", ")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConfiguredAlertsText(c.mask), c.text) << c.mask;
        // Turning a mask into check states and back must give the same mask in every case, so no
        // bit is dropped or added.
        EXPECT_EQ(MaskFromChecks(ChecksFromMask(c.mask)), c.mask);
    }
    EXPECT_TRUE(IsNoAlertText(ConfiguredAlertsText(0)));
    // The plain variant is joined after a comma inside the list, and the check confirms it carries
    // no trailing colon.
    EXPECT_FALSE(LangTextPlain(332).endsWith(QLatin1Char(':')));
}

TEST(ConfigurationLimits, CoupledRangesKeepWarningBeyondCritical)
{
    struct Case {
        const char *name;
        int hi, lo, yel, red, unit;
        TSpinRange hiRange, loRange, yelRange, redRange;
    };
    // Each row gives the health limits hi/lo, the temperature limits yel/red, the unit, and the
    // expected spin ranges. The health fields exclude each other's value: hi 90 and lo 50 allow hi
    // 51..100 and lo 0..89. The warning range ends one below the critical value and the critical
    // range starts one above the warning value, so 40/50 in Celsius give 1..49 and 41..93. In
    // Fahrenheit the outer bounds are 0 and 199. The last row holds values above the Celsius
    // ceiling: the warning range is cut to 1..93 and the critical range shrinks to 93..93.
    const Case cases[] = {
        {"defaults", 90, 50, 40, 50, 0, {51, 100}, {0, 89}, {1, 49}, {41, 93}},
        {"touching", 60, 59, 49, 50, 0, {60, 100}, {0, 59}, {1, 49}, {50, 93}},
        {"fahrenheit", 90, 50, 104, 122, 1, {51, 100}, {0, 89}, {0, 121}, {105, 199}},
        {"celsius limits cut at 93", 100, 0, 120, 150, 0, {1, 100}, {0, 99}, {1, 93}, {93, 93}},
    };
    for (const Case &c : cases) {
        TLimitRanges r;
        CoupleHealthLimits(c.hi, c.lo, r);
        CoupleTempLimits(c.yel, c.red, c.unit, r);
        EXPECT_EQ(r.HICond, c.hiRange) << c.name;
        EXPECT_EQ(r.LOCond, c.loRange) << c.name;
        EXPECT_EQ(r.YelTemp, c.yelRange) << c.name;
        EXPECT_EQ(r.RedTemp, c.redRange) << c.name;
    }
    // Every Celsius limit the fields allow comes back unchanged from Fahrenheit.
    for (int c = 1; c <= 93; ++c) {
        // Converting to Fahrenheit and back must round so that every Celsius value from 1 to 93
        // returns unchanged. For example, 40 becomes 104 and comes back as 40.
        int yel = c, red = c;
        ConvertLimitsToUnit(yel, red, 1);
        ConvertLimitsToUnit(yel, red, 0);
        EXPECT_EQ(yel, c);
    }
}

TEST(ConfigurationTexts, AlertKindsWindowStaysInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(300, 200);
    struct Case {
        QPoint at, placed;
    };
    // A 300 by 200 window is moved left and up only as far as needed to end at the screen's right
    // and bottom edges. So x 1700 becomes 1620 (1920 − 300) and y 1000 becomes 880 (1080 − 200). A
    // position that already fits stays where it is.
    const Case cases[] = {{{100, 100}, {100, 100}},     {{1700, 100}, {1620, 100}}, {{100, 1000}, {100, 880}},
                          {{1900, 1070}, {1620, 880}}, {{1620, 880}, {1620, 880}}};
    for (const Case &c : cases)
        EXPECT_EQ(PlaceInsideScreen(c.at, size, screen), c.placed) << c.at.x() << "," << c.at.y();
    // This screen does not start at the origin. A point that fits inside it is kept, so the fit is
    // measured against the given rectangle and not against 0,0.
    EXPECT_EQ(PlaceInsideScreen({2000, 50}, size, QRect(1920, 0, 1280, 1024)), QPoint(2000, 50));
}

TEST(ConfigurationModel, BandTextsAndTrayIconRule)
{
    TServerSettings applied;
    // All three tray icon flags are off in the applied settings. Init turns the general one back
    // on in the working copy when it finds all three off.
    applied.TrayIconTemp = false;
    applied.TrayIconHealth = false;
    applied.TrayIconGeneral = false;
    TConfigurationModel model;
    model.Init(applied, false);
    EXPECT_TRUE(model.Edited.TrayIconGeneral);
    // The band texts come from the default limits: health 50 to 90 percent and temperature 40 to
    // 50 in Celsius. The connection port shows as the default port in digits.
    EXPECT_EQ(model.HealthBetweenText(), LangText(200095) + ": Between 50 % and 90 %");
    EXPECT_EQ(model.TempBetweenText(), LangText(200095) + ": Between 40 " + kDegC + " and 50 " + kDegC);
    EXPECT_EQ(model.ConnectionPortText, "61280");
}

TEST(ConfigurationModel, EmailCheckNamesTheLastMissingField)
{
    struct Case {
        const char *name;
        const char *sender, *recipient, *server, *user, *password;
        bool ssl;
        const char *missing;
    };
    // Empty or blank fields count as missing. When several are missing, the field named is the
    // last one checked, so all-empty names the server. A username is required once a password is
    // given or SSL is on, and a password once a username is given. A complete set returns an empty
    // text.
    const Case cases[] = {
        {"complete", "a@x", "b@x", "smtp", "", "", false, ""},
        {"all empty: the server is the last", "", "", "", "", "", false, "SMTP server"},
        {"no sender", " ", "b@x", "smtp", "", "", false, "Sender e-mail"},
        {"only a password", "a@x", "b@x", "smtp", "", "pw", false, "Username"},
        {"user and password, no server", "a@x", "b@x", "", "bob", "pw", false, "SMTP server"},
        {"user without password", "a@x", "b@x", "smtp", "bob", " ", false, "Password"},
        {"SSL without user", "a@x", "b@x", "smtp", "", "", true, "Username"},
    };
    for (const Case &c : cases) {
        TConfigurationModel model;
        model.Edited.MailSenderMail = QLatin1String(c.sender);
        model.Edited.MailRcptMail = QLatin1String(c.recipient);
        model.Edited.MailSMTPServer = QLatin1String(c.server);
        model.Edited.MailSMTPUser = QLatin1String(c.user);
        model.Edited.MailSMTPPass = QLatin1String(c.password);
        model.Edited.MailUseSSL = c.ssl;
        EXPECT_EQ(model.VerifyEmailConfiguration(), QLatin1String(c.missing)) << c.name;
    }
}

TEST(ConfigurationModel, AlertsChangedStaysSetUntilApplied)
{
    TServerSettings applied;
    TConfigurationModel model;
    model.Init(applied, false);
    model.Shown();
    // Setting type 3 to mask 16 marks the alerts as changed.
    model.SetAlertMask(3, 16);
    EXPECT_TRUE(model.AlertsChanged);
    // Looking at another type without changing it leaves the mark.
    model.SetAlertMask(4, 0);
    EXPECT_TRUE(model.AlertsChanged);
    // The event text lists the configured kinds. The tooltip joins the caption and the kinds with
    // an arrow, and a type whose mask is 0 gets an empty tooltip.
    EXPECT_EQ(model.EventAlertText(3), LangTextPlain(338));
    EXPECT_EQ(model.EventToolTip(3), EventTypeCaption(3) + " -> " + LangTextPlain(338));
    EXPECT_EQ(model.EventToolTip(4), QString());
    // Shown clears the mark, so the mark covers one showing of the dialog.
    model.Shown();
    EXPECT_FALSE(model.AlertsChanged);
}

TEST(ConfigurationModel, MailAccountFillsFiveFieldsAndEmptiesThePassword)
{
    // Each account line is comma-separated: account name, sender name, sender address, server,
    // user and port.
    const QStringList accounts = {QStringLiteral("Work,Ann Smith,ann@work.test,smtp.work.test,ann,587"),
                                  QStringLiteral("Home,Ann,ann@home.test,mail.home.test,ann.h,25")};
    // The account at the given index, here the second, gets a default marker after two spaces.
    EXPECT_EQ(MailAccountNames(accounts, 1), QStringList({"Work", "Home  [Default]"}));
    TConfigurationModel model;
    model.Edited.MailSMTPPass = QStringLiteral("old");
    // Choosing an account fills the sender name, address, server and user, puts the port into the
    // port text, and empties any password typed earlier.
    model.ChooseMailAccount(accounts[0]);
    EXPECT_EQ(model.Edited.MailSenderName, "Ann Smith");
    EXPECT_EQ(model.Edited.MailSenderMail, "ann@work.test");
    EXPECT_EQ(model.Edited.MailSMTPServer, "smtp.work.test");
    EXPECT_EQ(model.Edited.MailSMTPUser, "ann");
    EXPECT_EQ(model.MailSMTPPortText, "587");
    EXPECT_EQ(model.Edited.MailSMTPPass, QString());
}

// A typed text that is no port is refused with nothing applied, whichever of the two
// fields holds it; it never becomes the default port.
TEST(ConfigurationApply, TypedTextsThatAreNoPortAreRefusedWithNothingApplied)
{
    // Surrounding blanks are ignored, and 1 to 65535 is the accepted range.
    const std::pair<const char *, int> ports[] = {{"61281", 61281}, {" 1 ", 1}, {"65535", 65535}};
    for (const auto &[text, port] : ports)
        EXPECT_EQ(PortFromText(QLatin1String(text)), port) << text;
    // Zero, values above 65535, a sign, a leading zero, letters, hex and an empty text are all
    // refused.
    for (const char *text : {"0", "65536", "-1", "+80", "080", "abc", "", "0x50"}) {
        EXPECT_EQ(PortFromText(QLatin1String(text)), std::nullopt) << text;
        for (const TPortField field : {TPortField::Connection, TPortField::MailSMTP}) {
            TServerSettings applied;
            TConfigurationModel model;
            model.Init(applied, false);
            // A second change, to the frequency, shows that a refused port stops the whole apply:
            // applied keeps its frequency of 6.
            model.Edited.Freq = 3;
            (field == TPortField::Connection ? model.ConnectionPortText : model.MailSMTPPortText) = QLatin1String(text);
            QList<TPortField> refused;
            // Only the two watched hooks are set, and the refusal happens before any other hook
            // would be needed.
            TConfigurationHooks hooks;
            hooks.RefusePort = [&refused](TPortField f) { refused << f; };
            bool saved = false;
            hooks.SaveSettings = [&saved](const TServerSettings &) {
                saved = true;
                return Status::Ok();
            };
            EXPECT_FALSE(model.ApplyChanges(applied, hooks)) << text;
            // The refusal reports exactly the field that holds the bad text, and reports it once.
            EXPECT_EQ(refused, QList<TPortField>{field}) << text;
            EXPECT_FALSE(saved);
            EXPECT_EQ(applied.Freq, 6);
            EXPECT_EQ(applied.ConnectionPort, kDefaultConnectionPort);
            EXPECT_EQ(applied.MailSMTPPort, kDefaultSmtpPort);
        }
    }
}

// A port the file holds that is no port keeps the endpoint closed: OK without touching it
// must not open the default port; a port typed over it is taken.
TEST(ConfigurationApply, ARefusedPortStaysRefusedUntilAnotherIsTyped)
{
    TServerSettings applied;
    // The file held a value that is no port, so the port is 0 and the refused text is kept beside
    // it.
    applied.ConnectionPort = 0;
    applied.ConnectionPortRefused = QStringLiteral("-1");
    TConfigurationModel model;
    model.Init(applied, false);
    // The field shows the refused text instead of 0 or the default.
    EXPECT_EQ(model.ConnectionPortText, "-1");
    // Applying with the field untouched leaves the port at 0 and keeps the refused text. The same
    // text typed in would be refused, as the previous test shows.
    ASSERT_TRUE(model.ApplyChanges(applied, {}));
    EXPECT_EQ(applied.ConnectionPort, 0);
    EXPECT_EQ(applied.ConnectionPortRefused, "-1");

    model.Init(applied, false);
    // Typing a valid port over the refused text takes that port and clears the refused text.
    model.ConnectionPortText = QStringLiteral("8080");
    ASSERT_TRUE(model.ApplyChanges(applied, {}));
    EXPECT_EQ(applied.ConnectionPort, 8080);
    EXPECT_TRUE(applied.ConnectionPortRefused.isEmpty());
}

TEST(ConfigurationApply, MissingMailSettingsWithMailAlertsAskFirst)
{
    TServerSettings applied;
    TConfigurationModel model;
    model.Init(applied, false);
    model.Edited.Freq = 3;
    model.SetAlertMask(5, TServerSettings::AlertMail);
    TRecordedHooks rec;
    rec.AnswerYes = true;
    // Mail alerts are on for type 5 but no mail settings are filled in. Answering yes to
    // completing them returns false, selects page 5, and applies nothing, so the frequency and the
    // mask keep their old values.
    EXPECT_FALSE(model.ApplyChanges(applied, rec.Hooks()));
    ASSERT_EQ(rec.Calls.size(), 2);
    // The question text is the first message, then the missing field, then the second message,
    // separated by blank lines.
    EXPECT_EQ(rec.Calls[0], "ask E-mail Configuration: " + LangText(140) + "\n\nSMTP server\n\n" + LangText(141));
    EXPECT_EQ(rec.Calls[1], "page 5");
    EXPECT_EQ(applied.Freq, 6);
    EXPECT_EQ(applied.AlertMasks[5], 0);

    // No: applied anyway, every step in order.
    rec.AnswerYes = false;
    rec.Calls.clear();
    EXPECT_TRUE(model.ApplyChanges(applied, rec.Hooks()));
    // After the question, which is the first call, the steps run in this order: run time, alert
    // history, autorun, save, push filters and language. The history is cleared in this run, in
    // which the alert mask changed.
    EXPECT_EQ(rec.Calls.mid(1), QStringList({"runtime " + kDegC + " 30", "history", "autorun 0", "save", "push",
                                             "language -1"}));
    EXPECT_EQ(applied.Freq, 3);
    EXPECT_EQ(applied.AlertMasks[5], 16);
    // A successful apply clears the changed mark.
    EXPECT_FALSE(model.AlertsChanged);
}

TEST(ConfigurationApply, UnitSwitchConvertsTheLimitsBothWays)
{
    struct Case {
        int fromUnit, toUnit, yel, red, yelAfter, redAfter;
    };
    // Celsius 40/50 is Fahrenheit 104/122 and converts back the same way. 93 °C maps to 199 °F and
    // back, the two ceilings. When the unit does not change, the limits stay as they are.
    const Case cases[] = {{0, 1, 40, 50, 104, 122}, {1, 0, 104, 122, 40, 50}, {0, 1, 93, 93, 199, 199},
                          {1, 0, 199, 199, 93, 93}, {0, 0, 40, 50, 40, 50}};
    for (const Case &c : cases) {
        TServerSettings applied;
        applied.TempUnit = c.fromUnit;
        applied.YelTemp = c.yel;
        applied.RedTemp = c.red;
        TConfigurationModel model;
        model.Init(applied, false);
        model.Edited.TempUnit = c.toUnit;
        TRecordedHooks rec;
        ASSERT_TRUE(model.ApplyChanges(applied, rec.Hooks()));
        EXPECT_EQ(applied.YelTemp, c.yelAfter) << c.fromUnit << c.yel;
        EXPECT_EQ(applied.RedTemp, c.redAfter) << c.fromUnit << c.red;
        // The tray temperature is reset only when the unit changes.
        EXPECT_EQ(rec.Calls.contains("tray"), c.fromUnit != c.toUnit);
        EXPECT_EQ(model.ShownUnitSuffix, GetTempUnitSuffix(c.toUnit));
        // The settings handed to the save hook already hold the converted limits.
        EXPECT_EQ(rec.Saved.YelTemp, c.yelAfter);
    }
}

TEST(ConfigurationApply, FailedSaveIsShownAndTheSettingsStayApplied)
{
    TServerSettings applied;
    TConfigurationModel model;
    model.Init(applied, false);
    model.Edited.ExitConfirm = false;
    model.MailSMTPPortText = QStringLiteral("587");
    TRecordedHooks rec;
    // The save fails, yet ApplyChanges returns true, passes the reason to the error hook, and
    // leaves the new values in applied.
    rec.SaveResult = Status::Fail(QStringLiteral("disk full"));
    EXPECT_TRUE(model.ApplyChanges(applied, rec.Hooks()));
    EXPECT_TRUE(rec.Calls.contains("error disk full"));
    EXPECT_FALSE(applied.ExitConfirm);
    EXPECT_EQ(applied.MailSMTPPort, 587);
}

// The real server: the same condition on the same day alerts again once the alert rules
// were applied anew.
TEST(ConfigurationApply, ChangedAlertsLetTheSameConditionAlertAgainToday)
{
    test::TTempDataFolder data;
    const auto form = test::MakeMainForm(data);
    TServerCore &core = form->Core();
    auto record = std::make_unique<THostData>();
    record->HostName = QStringLiteral("srv1");
    record->Port = 61230;
    record->HostKey = QStringLiteral("SRV1_61230");
    QDir().mkpath(data.File(QStringLiteral("HostData/SRV1_61230")));
    record->EventLogFile = data.File(QStringLiteral("HostData/SRV1_61230/log.txt"));
    THostData *host = core.Model().HostList.Append(std::move(record));
    auto driveRecord = std::make_unique<TDriveRecord>();
    driveRecord->Host = host;
    driveRecord->Model = QStringLiteral("WDC WD10");
    driveRecord->Temperature = 45;
    // Append takes the host key and returns a value that At turns back into the stored drive
    // record.
    TDriveRecord *drive = core.Model().DriveList.At(core.Model().DriveList.Append(host->HostKey, std::move(driveRecord)));
    // Raises the same temperature warning, event type 8, for this drive while holding the host
    // data lock.
    const auto warn = [&] {
        QMutexLocker lock(&core.Model().HostDataLock);
        core.Events().DriveEvent(host, drive, QStringLiteral("Temperature warning"), 8, false, QString());
    };

    // With mail set for type 8, the same condition raised twice on the same day queues only one
    // mail.
    core.Settings().AlertMasks[8] = TServerSettings::AlertMail;
    warn();
    warn();
    EXPECT_EQ(core.Mail().MailQueue().size(), 1);

    TConfigurationModel model;
    model.Init(core.Settings(), false);
    model.SetAlertMask(8, TServerSettings::AlertMail | TServerSettings::AlertBalloon);
    // Applying a changed mask through the server's own hooks lets the condition queue one more
    // mail.
    ASSERT_TRUE(model.ApplyChanges(core.Settings(), ServerConfigurationHooks(core)));
    warn();
    EXPECT_EQ(core.Mail().MailQueue().size(), 2);
    // A further repeat after that is held back again.
    warn();
    EXPECT_EQ(core.Mail().MailQueue().size(), 2);
}

TEST(ConfigurationApply, StartAtLogonEntryFollowsTheSetting)
{
    test::TTempDataFolder data;
    QTemporaryDir config;
    // The autostart entry is written under XDG_CONFIG_HOME. The test points that variable at a
    // temporary folder and restores the old value at the end.
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto form = test::MakeMainForm(data);
    TServerCore &core = form->Core();
    const QString entry = config.filePath(QStringLiteral("autostart/korvanel-server.desktop"));

    TConfigurationModel model;
    model.Init(core.Settings(), false);
    model.Edited.StartWithWindows = true;
    ASSERT_TRUE(model.ApplyChanges(core.Settings(), ServerConfigurationHooks(core)));
    // Turning the setting on writes the desktop entry, and turning it off below removes it again.
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(core.Settings().StartWithWindows);

    model.Edited.StartWithWindows = false;
    ASSERT_TRUE(model.ApplyChanges(core.Settings(), ServerConfigurationHooks(core)));
    EXPECT_FALSE(QFileInfo::exists(entry));
    // A variable that was unset before is unset again, instead of being set to an empty value.
    if (savedConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
}
