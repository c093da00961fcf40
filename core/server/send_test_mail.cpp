/*
 * Sends one test mail from the settings file. It checks the required mail settings, the SMTP port
 * and the stored password, then builds and composes the message with the same texts as the
 * configuration's test. It sends the mail and prints the server's last meaningful answer. Every
 * refusal or failure prints a line and returns false, and net log lines are written only once a
 * send was tried.
 */
#include "core/server/send_test_mail.h"

#include "core/alerts/mail_message.h"
#include "core/alerts/net_log.h"
#include "core/alerts/smtp_sender.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/system_info.h"

#include <QDateTime>

namespace kvl {
namespace {

// The texts of the configuration's mail test, so that both mails look alike.
constexpr int kTextMailTest = 314;
constexpr int kTextMailBody = 315;

void Say(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", qPrintable(text));
}

} // namespace

bool SendTestMail(std::FILE *out)
{
    const QString path = SettingsFilePath();
    const TServerSettings settings = TServerSettings::LoadFromFile(path);
    // All missing settings are collected so one run names them together, e.g. "set MailSMTPServer,
    // MailRcptMail".
    QStringList missing;
    if (settings.MailSMTPServer.trimmed().isEmpty())
        missing << QStringLiteral("MailSMTPServer");
    if (settings.MailSenderMail.trimmed().isEmpty())
        missing << QStringLiteral("MailSenderMail");
    if (SplitMailAddresses(settings.MailRcptMail).isEmpty())
        missing << QStringLiteral("MailRcptMail");
    if (!missing.isEmpty()) {
        Say(out, QStringLiteral("No test mail sent: set %1 in section [AlertCfg] of %2")
                     .arg(missing.join(QStringLiteral(", ")), path));
        return false;
    }

    // Only the local name is set here; the rest of the connection comes from
    // SmtpConnectionFromSettings.
    TSmtpConnection defaults;
    defaults.LocalName = SmtpLocalName(GetComputerNameText());
    const TSmtpConnection connection = SmtpConnectionFromSettings(settings, defaults);
    if (const QString refusal = SmtpPortRefusal(connection); !refusal.isEmpty()) {
        Say(out, QStringLiteral("No test mail sent: %1 (section [AlertCfg] of %2)").arg(refusal, path));
        return false;
    }
    // A damaged password stops the test only when a user name is set.
    if (connection.PasswordDamaged && !connection.User.isEmpty()) {
        Say(out, QStringLiteral("No test mail sent: the stored MailSMTPPass is damaged (its check sum failed); "
                                "enter the password again in the configuration"));
        return false;
    }

    const QString agent = LangText(MailAgentTextId);
    const TMailMessage message =
        BuildMailMessage(settings.MailSenderName, settings.MailSenderMail, settings.MailRcptMail, settings.MailCC,
                         settings.MailBCC, LangText(kTextMailTest) + QLatin1String(" - ") + agent,
                         LangText(kTextMailBody), QString(), TMailPriority::Normal, settings.Lang, agent);
    const Result<QByteArray> mail = ComposeMail(message, QDateTime::currentDateTime(), agent, connection.LocalName);
    // Host and port as the connection holds them, used by both the printed lines and the net log.
    const QString where = QStringLiteral("%1:%2").arg(connection.Host).arg(connection.Port);
    if (!mail) {
        Say(out, QStringLiteral("No test mail sent: %1").arg(mail.Error()));
        return false;
    }
    QStringList answers;
    const Status sent =
        SmtpSendMail(connection, message.SenderAddress, message.AllRecipients(), mail.Value(), nullptr, &answers);
    // The answer to the mail itself: the goodbye to the closing QUIT tells nothing.
    while (!answers.isEmpty() && answers.last().startsWith(QLatin1String("221")))
        answers.removeLast();
    // Example: answers "250 queued", "221 bye" give "250 queued"; with none left the text is "no
    // answer".
    const QString answer = answers.isEmpty() ? QStringLiteral("no answer") : answers.last();
    // On failure the error goes to the net log and to out, followed by the server's last answer
    // when there was one.
    if (!sent) {
        WriteNetLog(QStringLiteral("Test mail: %1: %2").arg(where, sent.Error()));
        Say(out, QStringLiteral("Test mail not sent through %1: %2").arg(where, sent.Error()));
        Say(out, answers.isEmpty() ? QStringLiteral("The server gave no answer")
                                   : QStringLiteral("The server's last answer: %1").arg(answer));
        return false;
    }
    WriteNetLog(QStringLiteral("Test mail: %1: sent, the server answered %2").arg(where, answer));
    // The recipients printed are the same list the mail was sent to.
    Say(out, QStringLiteral("Test mail sent through %1 to %2").arg(where, message.AllRecipients().join(QStringLiteral(", "))));
    Say(out, QStringLiteral("The server answered: %1").arg(answer));
    return true;
}

} // namespace kvl
