/*
 * Exercises mail sending against a loopback SMTP test server, a silent socket server and a fake
 * dial-up line. Most tests go through the fixture's Send helper, which builds a fresh TMailSender,
 * sets connection defaults and a message, starts the send and waits for its callback. Each test
 * checks up to three records: the mails the test server keeps as JSON objects, the balloons caught
 * by TBalloonRecorder, and the lines of NetLog.txt in the temporary data folder. Parameterised
 * suites cover the connection modes and the dial-up steps. Plain tests cover TLS and login choice,
 * a refused port, the local name, the result texts and the rules of message building.
 */
#include "core/alerts/net_log.h"
#include "core/alerts/smtp_sender.h"
#include "foundation/clock.h"
#include "foundation/scramble.h"
#include "mail_test_support.h"
#include "support/temp_data_folder.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// The server may keep CRLF line ends in the body, so both sides are brought to plain LF before
// comparing.
QString Normalised(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

class SmtpSenderTest : public ::testing::Test {
protected:
    // Sends one mail through a fresh sender with the given settings; the outcome and the
    // balloon are kept.
    bool Send(const TServerSettings &settings, const QString &caFile, const QString &subject, const QString &body,
              const QString &title = QStringLiteral("Status Report"), const QString &text = QStringLiteral("x"))
    {
        // A new sender for each call, so no message or connection state carries over from an
        // earlier send; balloons land in the fixture's recorder.
        TMailSender sender(settings, &balloons, dialUp, clock);
        TSmtpConnection defaults;
        defaults.LocalName = QStringLiteral("kvl-test");
        defaults.CAFile = caFile;
        defaults.ResponseTimeoutMs = responseTimeoutMs;
        sender.SetConnectionDefaults(defaults);
        sender.SetPictureFolder(pictureFolder);
        // Highest priority is fixed here; the mode test expects the server to see it as "1
        // (Highest)".
        sender.CreateMessage(settings.MailSenderName, settings.MailSenderMail, settings.MailRcptMail, settings.MailCC,
                             settings.MailBCC, subject, body, QString(), TMailPriority::Highest);
        bool outcome = false;
        // SendMessage only reports whether sending began; the outcome comes through the callback,
        // so it is read only after WaitForSend.
        EXPECT_TRUE(sender.SendMessage(title, text, false, [&](bool ok) { outcome = ok; }));
        EXPECT_TRUE(WaitForSend(sender));
        return outcome;
    }
    QStringList NetLog() const { return ReadLogLines(folder.File(NetLogFileName)); }

    TTempDataFolder folder;
    TManualClock clock;
    TBalloonRecorder balloons;
    // Stays null except in DialUpTest, which points it at a fake line.
    IDialUpConnection *dialUp = nullptr;
    QString pictureFolder;
    // The silent-server test lowers this to 1000 so its time-out comes quickly.
    int responseTimeoutMs = 30000;
};

struct TModeCase {
    const char *Name;
    TSmtpTestServer::TMode Mode;
    bool UseSSL;
    bool UseTLS;
    bool Login;
};

class SmtpModeTest : public SmtpSenderTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(SmtpModeTest, MailArrivesWithEnvelopeHeadersAndBody)
{
    const TModeCase c = GetParam();
    TSmtpTestServer server(c.Mode, c.Login ? QStringLiteral("bob") : QString(), QStringLiteral("s3cret"));
    ASSERT_NE(server.Port(), 0);
    TServerSettings s = LoopbackMailSettings(server.Port());
    // The expected envelope shows blanks trimmed, the entry with no '@' left out, and CC then BCC
    // added after the To addresses.
    s.MailRcptMail = QStringLiteral(" ops@example.test, not-an-address , second@example.test");
    s.MailCC = QStringLiteral("cc@example.test");
    s.MailBCC = QStringLiteral("hidden@example.test");
    s.MailUseSSL = c.UseSSL;
    s.MailUseTLS = c.UseTLS;
    if (c.Login) {
        s.MailSMTPUser = QStringLiteral("bob");
        s.MailSMTPPass = QStringLiteral("s3cret");
    }
    // The ü and the en dash must reach the server unchanged after any header encoding.
    const QString subject = QStringLiteral("Status Report - Zürich – disk");

    ASSERT_TRUE(Send(s, server.CAFile(), subject, QStringLiteral("10:00:00 - Host A, drive 0\r\n")));

    const QList<QJsonObject> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject &m = mails.first();
    EXPECT_EQ(m["mail_from"].toString(), "watch@example.test");
    EXPECT_EQ(JsonStrings(m["rcpt_tos"]), QStringList({"ops@example.test", "second@example.test", "cc@example.test",
                                                       "hidden@example.test"}));
    EXPECT_EQ(m["from"].toString(), "Disk Watch <watch@example.test>");
    EXPECT_EQ(m["to"].toString(), "ops@example.test, second@example.test");
    EXPECT_EQ(m["cc"].toString(), "cc@example.test");
    // BCC is in the envelope recipients but must not appear as a header.
    EXPECT_EQ(m["bcc"].toString(), "");
    EXPECT_EQ(m["subject"].toString(), subject);
    EXPECT_EQ(m["priority"].toString(), "1 (Highest)");
    // A plain-text body gains a blank line and the agent line at its end.
    EXPECT_EQ(Normalised(m["body"].toString()), "10:00:00 - Host A, drive 0\n\nKorvanel Fleetwise Server");
    EXPECT_EQ(m["helo"].toString(), "kvl-test");
    EXPECT_EQ(m["auth_user"].toString(), c.Login ? "bob" : "");
    EXPECT_EQ(m["tls"].toBool(), c.UseSSL || c.UseTLS);

    ASSERT_EQ(balloons.Balloons.size(), 1);
    EXPECT_EQ(balloons.Balloons[0].Title, "Status Report");
    // The balloon is the given text, a blank line and the success text; it is a Warning even when
    // the mail went out, shown for 5 seconds.
    EXPECT_EQ(balloons.Balloons[0].Text, "x\n\nAlert e-mail sent.");
    EXPECT_EQ(balloons.Balloons[0].Kind, TBalloonKind::Warning);
    EXPECT_EQ(balloons.Balloons[0].TimeoutSeconds, 5);
}

// The Name field becomes each case's test name.
INSTANTIATE_TEST_SUITE_P(Modes, SmtpModeTest,
                         ::testing::Values(TModeCase{"PlainNoLogin", TSmtpTestServer::TMode::Plain, false, false, false},
                                           TModeCase{"PlainLogin", TSmtpTestServer::TMode::Plain, false, false, true},
                                           TModeCase{"StartTLS", TSmtpTestServer::TMode::StartTLS, false, true, true},
                                           TModeCase{"ImplicitSSL", TSmtpTestServer::TMode::SSL, true, false, true}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(SmtpSenderTest, RefusedLoginFailsWithBalloonAndNetLog)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::StartTLS, QStringLiteral("bob"), QStringLiteral("s3cret"));
    ASSERT_NE(server.Port(), 0);
    TServerSettings s = LoopbackMailSettings(server.Port());
    s.MailUseTLS = true;
    s.MailSMTPUser = QStringLiteral("bob");
    s.MailSMTPPass = QStringLiteral("wrong");

    EXPECT_FALSE(Send(s, server.CAFile(), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_TRUE(server.Mails().isEmpty());
    ASSERT_EQ(balloons.Balloons.size(), 1);
    EXPECT_EQ(balloons.Balloons[0].Kind, TBalloonKind::Error);
    EXPECT_TRUE(balloons.Balloons[0].Text.startsWith("Error while sending alert e-mail.\n\n"));
    const QStringList log = NetLog();
    ASSERT_EQ(log.size(), 1);
    // The server's refusal code 535 must reach the log, while the wrong password must not.
    EXPECT_TRUE(log[0].contains("535")) << log[0].toStdString();
    EXPECT_FALSE(log[0].contains("wrong"));
}

TEST_F(SmtpSenderTest, CertificateOutsideTheTrustedAuthoritiesIsRefused)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::SSL);
    ASSERT_NE(server.Port(), 0);
    TServerSettings s = LoopbackMailSettings(server.Port());
    s.MailUseSSL = true;
    // An empty file of authorities trusts nobody, so the throw-away certificate must fail.
    const QString noAuthorities = folder.File("none.pem");
    // Opening the temporary QFile for writing creates the empty file, and the file closes at the
    // end of the statement.
    QFile(noAuthorities).open(QIODevice::WriteOnly);

    EXPECT_FALSE(Send(s, noAuthorities, QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_TRUE(server.Mails().isEmpty());
}

TEST_F(SmtpSenderTest, DamagedPasswordIsNeverSent)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain, QStringLiteral("bob"), QStringLiteral("s3cret"));
    ASSERT_NE(server.Port(), 0);
    // A settings file whose stored password fails its check sum.
    const QString file = folder.File("korvanel-server.ini");
    QString scrambled = ScrambleText(QStringLiteral("s3cret"));
    // Swapping the first character between '0' and '1' always changes it, whatever it was, so the
    // stored check sum no longer matches.
    scrambled[0] = scrambled[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[AlertCfg]\r\nMailSMTPServer=127.0.0.1\r\nMailSMTPPort=%1\r\nMailSenderMail=w@example.test\r\n"
                               "MailRcptMail=o@example.test\r\nMailSMTPUser=bob\r\nMailSMTPPass=%2\r\n")
                    .arg(server.Port())
                    .arg(scrambled)
                    .toUtf8());
    }
    TServerSettings s = TServerSettings::LoadFromFile(file);
    ASSERT_TRUE(s.MailSMTPPassDamaged);
    // With TLS off the plain server would take the mail, so a failure here can only come from the
    // damaged password.
    s.MailUseTLS = false;

    EXPECT_FALSE(Send(s, QString(), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_TRUE(server.Mails().isEmpty());
    const QStringList log = NetLog();
    ASSERT_EQ(log.size(), 1);
    // The single log line names the damaged password as the reason.
    EXPECT_TRUE(log[0].contains("password is damaged")) << log[0].toStdString();
}

// Matches the table row for port 25 without SSL or TLS: a user with no password means no AUTH, and
// the mail still goes out.
TEST_F(SmtpSenderTest, UserWithoutPasswordOnPlainConnectionSendsWithoutLogin)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    TServerSettings s = LoopbackMailSettings(server.Port());
    s.MailSMTPUser = QStringLiteral("bob");

    EXPECT_TRUE(Send(s, QString(), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_EQ(server.Mails().size(), 1);
    EXPECT_EQ(server.Mails()[0]["auth_user"].toString(), "");
}

TEST_F(SmtpSenderTest, ServerThatNeverAnswersTimesOut)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // Connections are accepted and kept in held but never written to, so the client waits for a
    // greeting that never comes.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    responseTimeoutMs = 1000;

    EXPECT_FALSE(Send(LoopbackMailSettings(silent.serverPort()), QString(), QStringLiteral("s"), QStringLiteral("b")));
    // value(0) gives a default balloon when none was shown, so a missing balloon fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(balloons.Balloons.value(0).Kind, TBalloonKind::Error);
}

TEST_F(SmtpSenderTest, HtmlBodyGoesOutWithInlinePictures)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    pictureFolder = folder.Path();
    // Each picture only has to exist and be readable; its few bytes are not checked as an image.
    for (const char *name : MailPictureNames) {
        QFile picture(folder.File(name));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("\x89PNG");
    }
    const QString html = QStringLiteral("<html><body><img src=\"cid:greenpng\"></body></html>");

    ASSERT_TRUE(Send(LoopbackMailSettings(server.Port()), QString(), QStringLiteral("s"), html));
    const QJsonObject m = server.Mails().value(0);
    // The HTML and the pictures travel as one multipart/related mail: the HTML first, and each
    // picture an inline part found by its content id, here green.png as <greenpng> at index 2.
    EXPECT_EQ(m["content_type"].toString(), "multipart/related");
    // The lowercase <html> body still gains the agent line, as the message rules below expect for
    // anything that does not start with "<HTML>".
    EXPECT_EQ(Normalised(m["body"].toString()), html + "\n\nKorvanel Fleetwise Server");
    const QJsonArray parts = m["parts"].toArray();
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0].toObject()["type"].toString(), "text/html");
    EXPECT_EQ(parts[2].toObject()["type"].toString(), "image/png");
    EXPECT_EQ(parts[2].toObject()["cid"].toString(), "<greenpng>");
    EXPECT_EQ(parts[2].toObject()["filename"].toString(), "green.png");
    EXPECT_EQ(parts[2].toObject()["disposition"].toString(), "inline");
}

TEST_F(SmtpSenderTest, MissingPictureFailsTheHtmlMail)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    pictureFolder = folder.File("nowhere");
    // The picture folder does not exist, so the uppercase "<HTML>" body, taken as HTML, cannot
    // attach its pictures and the whole mail fails.
    EXPECT_FALSE(Send(LoopbackMailSettings(server.Port()), QString(), QStringLiteral("s"), QStringLiteral("<HTML>x")));
    EXPECT_TRUE(server.Mails().isEmpty());
}

// Dial-up as a test controls it.
class TFakeDialUp : public IDialUpConnection {
public:
    bool InternetAvailable() override { return Online; }
    Status Dial() override
    {
        if (!DialWorks)
            return Status::Fail(QStringLiteral("no modem"));
        Online = true;
        return Status::Ok();
    }
    void HangUp() override { ++HangUps; }
    bool Online = false;
    bool DialWorks = false;
    int HangUps = 0;
};

struct TDialCase {
    const char *Name;
    bool Online;
    bool DialWorks;
    bool CloseConnection;
    bool Ok;
    QStringList Log;
    int HangUps;
    TBalloonKind Kind;
};

class DialUpTest : public SmtpSenderTest, public ::testing::WithParamInterface<TDialCase> {};

TEST_P(DialUpTest, DialsLogsAndHangsUp)
{
    const TDialCase c = GetParam();
    TFakeDialUp fake;
    fake.Online = c.Online;
    fake.DialWorks = c.DialWorks;
    dialUp = &fake;
    // A blank server sends nothing and counts as sent, so only the dial-up steps show.
    TServerSettings s = LoopbackMailSettings(0);
    s.MailSMTPServer.clear();
    s.MailConnect = true;
    s.MailCloseConnection = c.CloseConnection;

    EXPECT_EQ(Send(s, QString(), QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("txt")),
              c.Ok);
    QStringList log = NetLog();
    for (QString &line : log)
        line = line.section(QLatin1String("  "), 2); // drop the time stamp
    EXPECT_EQ(log, c.Log);
    EXPECT_EQ(fake.HangUps, c.HangUps);
    ASSERT_EQ(balloons.Balloons.size(), 1);
    EXPECT_EQ(balloons.Balloons[0].Kind, c.Kind);
    if (!c.Ok) {
        EXPECT_EQ(balloons.Balloons[0].Text, "txt\n\nError while sending alert e-mail.");
    }
}

// Dialling that fails sends nothing and hangs up nothing; a dialled line hangs up once only when
// asked to close; a line already online is neither dialled nor hung up; each case ends with a
// Warning balloon.
INSTANTIATE_TEST_SUITE_P(
    Steps, DialUpTest,
    ::testing::Values(
        TDialCase{"DialFails", false, false, true, false, {SendDialingText, SendCannotConnectText}, 0,
                  TBalloonKind::Warning},
        TDialCase{"DialledThenClosed", false, true, true, true,
                  {SendDialingText, SendConnectedText, SentClosingText}, 1, TBalloonKind::Warning},
        TDialCase{"DialledAndKept", false, true, false, true, {SendDialingText, SendConnectedText}, 0,
                  TBalloonKind::Warning},
        TDialCase{"AlreadyOnline", true, false, true, true, {SendAlreadyConnectedText, SentKeepOnlineText}, 0,
                  TBalloonKind::Warning}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(SmtpConnectionTest, TlsModeAndLoginFollowPortAndSettings)
{
    struct Case {
        int Port;
        bool SSL, TLS;
        QString User, Password;
        bool Implicit, Explicit, Login;
    } cases[] = {
        {465, true, false, "u", "", true, false, true},   // SSL: login with a user alone
        {587, true, false, "u", "p", false, true, true},  // the submission port means STARTTLS
        {25, false, true, "", "p", false, true, false},   // TLS asked for; no user, no login
        {25, false, false, "u", "", false, false, false}, // plain: both needed
        {25, false, false, "u", "p", false, false, true},
        {587, false, false, "", "", false, false, false}, // plain stays plain on 587
    };
    for (const Case &c : cases) {
        TSmtpConnection conn;
        conn.Port = c.Port;
        conn.UseSSL = c.SSL;
        conn.UseTLS = c.TLS;
        conn.User = c.User;
        conn.Password = c.Password;
        // Port and flags are printed so a failing row can be found.
        EXPECT_EQ(conn.ImplicitTLS(), c.Implicit) << c.Port << c.SSL << c.TLS;
        EXPECT_EQ(conn.ExplicitTLS(), c.Explicit) << c.Port << c.SSL << c.TLS;
        EXPECT_EQ(conn.UsesLogin(), c.Login) << c.Port << c.SSL << c.TLS;
    }
}

// A port of the settings file that names no port (kept as written, the field 0) sends
// nothing, neither to the default port nor to one cut to 16 bits, and says why.
TEST_F(SmtpSenderTest, APortThatIsNoPortSendsNothing)
{
    TServerSettings s = LoopbackMailSettings(0);
    // The raw text of the port is kept apart from the port field, which stays 0; the send must
    // refuse it, not fall back to a default port.
    s.MailSMTPPortRefused = QStringLiteral("-25");
    EXPECT_FALSE(Send(s, QString(), QStringLiteral("s"), QStringLiteral("b")));
    const QStringList log = NetLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith("Send: MailSMTPPort=-25 is not a port from 1 to 65535; nothing was sent"))
        << log[0].toStdString();
}

TEST(SmtpConnectionTest, LocalNameIsCutAtALateUnderscore)
{
    // From these cases, an underscore at index 3 or later cuts the name ("server_01", "srv_01"),
    // while one at index 2 does not ("ab_cd").
    EXPECT_EQ(SmtpLocalName("server_01"), "server");
    EXPECT_EQ(SmtpLocalName("srv_01"), "srv");
    EXPECT_EQ(SmtpLocalName("ab_cd"), "ab_cd");
    EXPECT_EQ(SmtpLocalName("plain"), "plain");
}

TEST(SendResultTextsTest, KindOfMailPicksTheTexts)
{
    EXPECT_EQ(SendResultTexts("T", "alert", false).Success, "Alert e-mail sent.");
    // The third argument set to true picks the status texts over the alert texts.
    EXPECT_EQ(SendResultTexts("T", "status", true).Failure, "Status e-mail sending error.");
    // A test mail wins over a status mail.
    EXPECT_EQ(SendResultTexts("Mail Test", "Mail Test", true).Success, "Test mail successfully sent.");
}

TEST(MailMessageTest, CreateMessageRules)
{
    TServerSettings s = LoopbackMailSettings(25);
    TManualClock clock;
    // The sender still sees s as changed later on: clearing the server below makes CreateMessage
    // fail.
    TMailSender sender(s, nullptr, nullptr, clock);
    const QString agent = QStringLiteral("Korvanel Fleetwise Server");
    struct Case {
        QString Body;
        QString Expected;
    } bodies[] = {
        {"text", "text\r\n\r\n" + agent},
        {"text\r\n", "text\r\n\r\n" + agent},
        {"", "\r\n" + agent},
        {"<HTML>x", "<HTML>x"},
        {"<html>x", "<html>x\r\n\r\n" + agent}, // exact case here
    };
    for (const Case &c : bodies) {
        EXPECT_TRUE(sender.CreateMessage(" ", "a@x.test", "r@x.test", "", "", "s", c.Body, "", TMailPriority::Normal));
        EXPECT_EQ(sender.Message().Body, c.Expected) << c.Body.toStdString();
        EXPECT_EQ(sender.Message().SenderName, "a@x.test");
    }

    // A blank sender address or blank recipients make CreateMessage return false.
    EXPECT_FALSE(sender.CreateMessage("n", " ", "r@x.test", "", "", "s", "b", "", TMailPriority::Normal));
    EXPECT_FALSE(sender.CreateMessage("n", "a@x.test", " ", "", "", "s", "b", "", TMailPriority::Normal));
    s.MailSMTPServer = QStringLiteral(" ");
    EXPECT_FALSE(sender.CreateMessage("n", "a@x.test", "r@x.test", "", "", "s", "b", "", TMailPriority::Normal));
    // Even when the blank server makes it fail, the message is still built with its recipients.
    EXPECT_EQ(sender.Message().Recipients, QStringList{"r@x.test"}); // built all the same

    // With Lang set to 1, accents are removed from the subject: "Résumé" becomes "Resume".
    s.Lang = 1;
    sender.CreateMessage("n", "a@x.test", "r@x.test", "", "", QStringLiteral("Résumé"), "b", "", TMailPriority::Normal);
    EXPECT_EQ(sender.Message().Subject, "Resume");
}

} // namespace
