#pragma once
// Sending alert, status and test e-mails over SMTP (libcurl), with the result shown in a
// balloon and the connection steps written to the net log.
//
// A send runs on a worker thread of its own, bounded by connect and response time-outs,
// so a silent mail server never holds up monitoring; its outcome comes back to the thread
// that started it.
#include "core/alerts/mail_message.h"
#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace kvl {

class IClock;
class TServerSettings;

inline constexpr char SendDialingText[] = "Send: OFFLINE - Dialing connection";
inline constexpr char SendCannotConnectText[] = "Send: Cannot connect";
inline constexpr char SendConnectedText[] = "Send: Connected";
inline constexpr char SendAlreadyConnectedText[] = "Send: ONLINE - Already connected";
inline constexpr char SentClosingText[] = "Sent: ONLINE - Closing connection";
inline constexpr char SentOfflineText[] = "Sent: OFFLINE after send";
inline constexpr char SentKeepOnlineText[] = "Sent: Keep online status";

// Icons of a result balloon, numbered as the tray balloon numbers its icons.
enum class TBalloonKind { Info = 1, Warning = 2, Error = 3 };

// Shows a balloon over the program's tray icon; the application implements it (the
// service, which has no desktop, may ignore it). Called in the thread that owns the sender.
class IBalloonNotifier {
public:
    virtual ~IBalloonNotifier() = default;
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonKind kind) = 0;
};

// The dial-up connection used before a send. Called from the send's worker thread.
class IDialUpConnection {
public:
    virtual ~IDialUpConnection() = default;
    virtual bool InternetAvailable() = 0;
    virtual Status Dial() = 0;
    virtual void HangUp() = 0;
};

// What this system has: reachability through the reachability host; no dial-up.
class TSystemDialUp : public IDialUpConnection {
public:
    explicit TSystemDialUp(QString reachabilityHost) : m_reachabilityHost(std::move(reachabilityHost)) {}
    bool InternetAvailable() override;
    Status Dial() override;
    void HangUp() override {}

private:
    QString m_reachabilityHost;
};

// Everything one SMTP connection needs besides the mail itself.
struct TSmtpConnection {
    QString Host;
    int Port = 25;
    // The port as the settings file wrote it, when it named no port (Port is 0 then).
    QString RefusedPort;
    bool UseSSL = false;
    bool UseTLS = false;
    QString User;
    QString Password;
    // The stored password failed its check sum: a send that would log in is refused.
    bool PasswordDamaged = false;
    // The name given in EHLO.
    QString LocalName;
    int ConnectTimeoutMs = 30000;
    // Longest wait for one server answer.
    int ResponseTimeoutMs = 30000;
    // Bound of the whole send.
    int TransferTimeoutMs = 300000;
    // Certificate authorities to trust instead of the system's; for tests only.
    QString CAFile;

    // Implicit TLS from the first byte (SSL without STARTTLS).
    bool ImplicitTLS() const;
    // STARTTLS: explicit TLS on port 587 or when asked for.
    bool ExplicitTLS() const;
    // Whether the send logs in: with SSL or TLS whenever a user is set, otherwise only
    // when both the user and the password are set.
    bool UsesLogin() const;
};

// The connection that the mail settings name, on top of `defaults` (time-outs, local name).
TSmtpConnection SmtpConnectionFromSettings(const TServerSettings &settings, TSmtpConnection defaults);

// Why the connection's port cannot be used ("MailSMTPPort=-1 is not a port from 1 to
// 65535"); empty when it can.
QString SmtpPortRefusal(const TSmtpConnection &connection);

// The local name sent in EHLO: the computer name cut at its first "_" when that stands
// after the third character.
QString SmtpLocalName(const QString &computerName);

// Sends one composed mail. Blocks until done, failed or timed out; `cancel` (when given)
// breaks the transfer off as soon as it becomes true; `answers` (when given) receives the
// server's answer lines in order.
Status SmtpSendMail(const TSmtpConnection &connection, const QString &senderAddress, const QStringList &recipients,
                    const QByteArray &mail, const std::atomic<bool> *cancel = nullptr, QStringList *answers = nullptr);

// Result texts of a send, by kind of mail.
struct TSendResultTexts {
    QString Success;
    QString Failure;
};
TSendResultTexts SendResultTexts(const QString &title, const QString &text, bool statusFlag);

class TMailSender : public QObject {
    Q_OBJECT
public:
    // The settings are read at each call, so applied changes take effect at the next send.
    TMailSender(const TServerSettings &settings, IBalloonNotifier *balloons, IDialUpConnection *dialUp,
                const IClock &clock, QObject *parent = nullptr);
    ~TMailSender() override;
    // The desktop that shows the result balloons; none in the service.
    void SetBalloonNotifier(IBalloonNotifier *balloons) { m_balloons = balloons; }

    // Builds the message kept for the next SendMessage. False when the sender address, the
    // recipients or the SMTP server setting is blank (the message is built all the same).
    bool CreateMessage(const QString &senderName, const QString &senderAddress, const QString &recipients,
                       const QString &cc, const QString &bcc, const QString &subject, const QString &body,
                       const QString &attachmentFile, TMailPriority priority);
    const TMailMessage &Message() const { return m_message; }

    // Starts sending the message last built; title and text are for the result balloon.
    // `done` runs in this object's thread when the send is over (also after a failed
    // dial-up). False, and nothing started, while another send is running.
    bool SendMessage(const QString &title, const QString &text, bool statusFlag,
                     std::function<void(bool ok)> done = {});
    // The same over a connection given by the caller (a test of settings not applied yet).
    bool SendMessageOver(const TSmtpConnection &connection, const QString &title, const QString &text,
                         std::function<void(bool ok)> done = {});
    bool IsSending() const { return m_worker != nullptr; }

    // Where the pictures of an HTML mail are found (the temporary folder by default).
    void SetPictureFolder(const QString &folder) { m_pictureFolder = folder; }
    // Connection values that are not settings: time-outs, the CA file of tests, the EHLO name.
    void SetConnectionDefaults(const TSmtpConnection &defaults) { m_defaults = defaults; }
    TSmtpConnection ConnectionFromSettings() const;

signals:
    void SendFinished(bool ok, const QString &error);

private:
    struct TSendJob;
    bool StartSend(const TSmtpConnection &connection, const QString &title, const QString &text, bool statusFlag,
                   std::function<void(bool ok)> done);
    static void RunSendJob(TSendJob &job, IDialUpConnection *dialUp, const std::atomic<bool> *cancel);
    void Finish(const std::shared_ptr<TSendJob> &job);

    const TServerSettings &m_settings;
    IBalloonNotifier *m_balloons;
    IDialUpConnection *m_dialUp;
    const IClock &m_clock;
    TMailMessage m_message;
    TSmtpConnection m_defaults;
    QString m_pictureFolder;
    QThread *m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace kvl
