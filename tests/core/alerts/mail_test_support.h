#pragma once
// Shared pieces of the mail tests: the loopback SMTP server (tests/support/smtp_server.py),
// a balloon recorder and a wait for the end of a background send.
#include "core/alerts/smtp_sender.h"
#include "core/server/settings.h"
#include "event_log_test_files.h"
#include "support/python_peer.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace kvl::test {

class TSmtpTestServer {
public:
    enum class TMode { Plain, StartTLS, SSL };

    // Starts the server; Port() is 0 when it did not come up.
    explicit TSmtpTestServer(TMode mode, const QString &user = QString(), const QString &password = QString())
    {
        static const char *const modes[] = {"plain", "starttls", "ssl"};
        QStringList args{QStringLiteral(KVL_TESTS_DIR "/support/smtp_server.py"), QStringLiteral("--dir"),
                         m_dir.path(), QStringLiteral("--mode"), QLatin1String(modes[int(mode)])};
        if (!user.isEmpty())
            args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
        m_peer = std::make_unique<TPythonPeer>(args);
        m_port = m_peer->Port();
    }
    int Port() const { return m_port; }
    QString CAFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

    // The mails received so far, in order.
    QList<QJsonObject> Mails() const
    {
        QList<QJsonObject> mails;
        for (int k = 1;; ++k) {
            QFile file(m_dir.filePath(QStringLiteral("mail-%1.json").arg(k)));
            if (!file.open(QIODevice::ReadOnly))
                return mails;
            mails.append(QJsonDocument::fromJson(file.readAll()).object());
        }
    }

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<TPythonPeer> m_peer; // last: stopped before the folder it writes in goes
};

inline QStringList JsonStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

struct TBalloonRecord {
    QString Title;
    QString Text;
    int TimeoutSeconds = 0;
    TBalloonKind Kind = TBalloonKind::Info;
};

class TBalloonRecorder : public IBalloonNotifier {
public:
    void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonKind kind) override
    {
        Balloons.append({title, text, timeoutSeconds, kind});
    }
    QList<TBalloonRecord> Balloons;
};

// Runs the event loop until the send under way is over (a generous deadline keeps a
// broken build from hanging the test run).
inline bool WaitForSend(TMailSender &sender)
{
    if (!sender.IsSending())
        return true;
    QEventLoop loop;
    QObject::connect(&sender, &TMailSender::SendFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return !sender.IsSending();
}

// Mail settings that reach a test server on loopback.
inline TServerSettings LoopbackMailSettings(int port)
{
    TServerSettings s;
    s.MailSenderName = QStringLiteral("Disk Watch");
    s.MailSenderMail = QStringLiteral("watch@example.test");
    s.MailRcptMail = QStringLiteral("ops@example.test");
    s.MailSMTPServer = QStringLiteral("127.0.0.1");
    s.MailSMTPPort = port;
    return s;
}

} // namespace kvl::test
