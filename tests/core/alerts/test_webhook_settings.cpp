// Sections [Webhook] and [AlertProgram] of the settings file as users write them by hand
// and as the configuration saves them.
#include "core/alerts/webhook_settings.h"
#include "core/server/settings.h"
#include "foundation/scramble.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// The file is returned by value, so each call starts from a fresh parse of its own text.
IniFile Ini(const QString &text)
{
    IniFile ini;
    ini.LoadFromText(text);
    return ini;
}

TEST(WebhookSettingsTest, TargetsAreReadWithTheirFormKindsHeadersAndScrambledAuthorization)
{
    // The authorization is scrambled before it is put into the text, so the file holds it as the
    // configuration would store it; Load is expected to unscramble it.
    const QString text = QStringLiteral(
        "[Webhook]\n"
        "URL1=https://ntfy.example.org/disks\nForm1=NTFY\nEvents1=FailPred, redtemp,HostOffline\n"
        "Authorization1=%1\nHeaders1=X-Team: storage|X-Env: prod\nCAFile1=/etc/ssl/ca.pem\n"
        "URL3=http://chat.example.org/hooks/abc?token=secret\nForm3=slack\n"
        "[AlertProgram]\nCommand=/usr/local/bin/disk-alert --page \"storage team\"\nEvents=RedHealth\nTimeoutSeconds=20\n")
                             .arg(ScrambleText(QStringLiteral("Bearer tk_123")));
    TAlertHookSettings hooks;
    QStringList problems;
    // Every value that cannot be used adds one message to the problems list, so an empty list
    // means the whole text was accepted.
    hooks.Load(Ini(text), DefaultScrambleCodePage, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    // The keys are numbered 1 and 3, with a gap, yet they give two targets; each target keeps the
    // number of its keys, as checked below.
    ASSERT_EQ(hooks.Webhooks.size(), 2);
    const TWebhookTarget &ntfy = hooks.Webhooks[0];
    EXPECT_EQ(ntfy.Number, 1);
    EXPECT_EQ(ntfy.Form, TWebhookForm::Ntfy);
    // Event names are matched without regard to case and with spaces around commas ignored, and
    // they read back in a fixed order rather than the written one: FailPred, redtemp, HostOffline
    // comes back as HostOffline,FailPred,RedTemp.
    EXPECT_EQ(EventKindsText(ntfy.Events), "HostOffline,FailPred,RedTemp");
    EXPECT_EQ(ntfy.Authorization, "Bearer tk_123");
    // The Headers value is split on '|' into name and value pairs, which keep their written order.
    EXPECT_EQ(ntfy.Headers, (QList<QPair<QString, QString>>{{"X-Team", "storage"}, {"X-Env", "prod"}}));
    EXPECT_EQ(ntfy.CAFile, "/etc/ssl/ca.pem");
    const TWebhookTarget &chat = hooks.Webhooks[1];
    EXPECT_EQ(chat.Number, 3);
    // A target with no Events key gets every event kind.
    EXPECT_EQ(chat.Events, AllEventKinds);
    // The label shown in logs leaves the query's token out.
    EXPECT_EQ(chat.Label(), "webhook 3 (http://chat.example.org/hooks/abc)");
    // Argv splits the command on spaces, but a double-quoted part such as "storage team" stays one
    // argument and loses its quotes.
    EXPECT_EQ(hooks.Program.Argv(), (QStringList{"/usr/local/bin/disk-alert", "--page", "storage team"}));
    EXPECT_EQ(hooks.Program.TimeoutSeconds, 20);
    EXPECT_TRUE(hooks.Wants(7));
    EXPECT_TRUE(hooks.Wants(1)); // the chat takes every kind
}

TEST(WebhookSettingsTest, EveryValueThatCannotBeUsedIsNamed)
{
    // Each case pairs a settings text with the exact message expected for it, and each case is
    // loaded into fresh settings.
    const struct {
        QString Text;
        QString Problem;
    } cases[] = {
        {"[Webhook]\nURL1=ftp://example.org/x\n", "[Webhook] URL1=ftp://example.org/x is not an http:// or https:// address: nothing is sent to it"},
        {"[Webhook]\nURL1=http://h/x\nForm1=teams\n", "[Webhook] Form1=teams is not json, ntfy, gotify or slack: json is used"},
        {"[Webhook]\nURL1=http://h/x\nEvents1=RedTemp,Fire\n", "[Webhook] Events1 names no event kind 'Fire'"},
        {"[Webhook]\nURL1=http://h/x\nHeaders1=Authorization: Bearer x\n",
         "[Webhook] Headers1: the Authorization header belongs in its own key, which is stored scrambled; left out"},
        {"[Webhook]\nURL1=http://h/x\nHeaders1=Bad Name: x\n", "[Webhook] Headers1: 'Bad Name' is not a header name; left out"},
        {"[Webhook]\nURL1=http://h/x\nAuthorization1=0000ZZ\n",
         "[Webhook] Authorization1 is damaged (its check sum failed): nothing is sent to that webhook until it is entered again"},
        {"[AlertProgram]\nCommand=/bin/x \"open\nTimeoutSeconds=0\n",
         "[AlertProgram] TimeoutSeconds=0 is not a number of seconds from 1 to 3600: 60 is used"},
        {"[AlertProgram]\nCommand=/bin/x \"open\n", "[AlertProgram] Command=/bin/x \"open leaves a quote open: the program is not run"},
    };
    for (const auto &c : cases) {
        TAlertHookSettings hooks;
        QStringList problems;
        hooks.Load(Ini(c.Text), DefaultScrambleCodePage, &problems);
        // The test uses contains rather than equality because one text can yield several messages:
        // the TimeoutSeconds case also leaves a quote open in Command, so it gives two.
        EXPECT_TRUE(problems.contains(c.Problem)) << c.Text.toStdString() << " gave: " << problems.join(" / ").toStdString();
    }
}

// The configuration saves what it read: the authorization scrambled, a damaged one kept as
// stored until a new one is typed, the other sections of the file untouched.
TEST(WebhookSettingsTest, SavingKeepsTheAuthorizationScrambledAndADamagedOneAsStored)
{
    // Authorization2 holds a value whose check sum fails, so it is read as damaged; the [Alert]
    // section and the hand-written Owner and Note keys are there to prove that a save leaves them
    // alone.
    IniFile ini = Ini(QStringLiteral("[Alert]\nRedTemp=16\n[Webhook]\nURL2=http://h/a\nAuthorization2=0000ZZ\n"
                                     "URL5=https://g/message\nForm5=gotify\nOwner=ops team\n"
                                     "[AlertProgram]\nNote=pages the on-call phone\n"));
    TServerSettings settings;
    settings.Load(ini);
    // The file's targets are numbered 2 and 5, but they are loaded as list entries 0 and 1.
    ASSERT_EQ(settings.Hooks.Webhooks.size(), 2);
    EXPECT_TRUE(settings.Hooks.Webhooks[0].AuthorizationDamaged);
    settings.Hooks.Webhooks[1].Authorization = QStringLiteral("Bearer g-token");
    settings.Hooks.Webhooks[1].Events = (1 << 2) | (1 << 9);
    settings.Hooks.Program.Command = QStringLiteral("/usr/bin/logger -t disks");
    // Save numbers the targets afresh from 1 in list order, so URL2 is written as URL1 and URL5 as
    // URL2, and the old URL5 key is removed.
    settings.Save(ini);

    EXPECT_EQ(ini.ReadString("Webhook", "URL1"), "http://h/a");
    // A damaged authorization that no one replaced is written back exactly as it was stored.
    EXPECT_EQ(ini.ReadString("Webhook", "Authorization1"), "0000ZZ");
    EXPECT_EQ(ini.ReadString("Webhook", "URL2"), "https://g/message");
    EXPECT_NE(ini.ReadString("Webhook", "Authorization2"), "Bearer g-token");
    // The new authorization is stored scrambled rather than as typed, and unscrambling gives it
    // back.
    EXPECT_EQ(UnscrambleText(ini.ReadString("Webhook", "Authorization2")), "Bearer g-token");
    EXPECT_FALSE(ini.ValueExists("Webhook", "URL5"));
    EXPECT_EQ(ini.ReadString("Alert", "RedTemp"), "16");
    // Keys written by hand into the two sections survive a save from the dialog.
    EXPECT_EQ(ini.ReadString("Webhook", "Owner"), "ops team");
    EXPECT_EQ(ini.ReadString("AlertProgram", "Note"), "pages the on-call phone");

    TServerSettings again;
    // Loading the saved file again checks that the form, the unscrambled authorization, the event
    // mask and the command all survive the save.
    again.Load(ini);
    ASSERT_EQ(again.Hooks.Webhooks.size(), 2);
    EXPECT_EQ(again.Hooks.Webhooks[1].Form, TWebhookForm::Gotify);
    EXPECT_EQ(again.Hooks.Webhooks[1].Authorization, "Bearer g-token");
    // The mask assigned above reads back in the same fixed order of event names that loading
    // always uses.
    EXPECT_EQ(EventKindsText(again.Hooks.Webhooks[1].Events), "HostOffline,RedTemp");
    EXPECT_EQ(again.Hooks.Program.Command, "/usr/bin/logger -t disks");
}

} // namespace
