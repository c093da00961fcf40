#pragma once
// The loopback webhook receiver of the tests (tests/support/webhook_receiver.py) and the
// requests it recorded.
#include "support/python_peer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

namespace kvl::test {

struct TWebhookReceiverOptions {
    bool TLS = false;
    QString Answers; // "500,200": the statuses of the first requests
    double DelaySeconds = 0;
};

class TWebhookReceiver {
public:
    using TOptions = TWebhookReceiverOptions;

    TWebhookReceiver() : TWebhookReceiver(TOptions{}) {}
    // Starts the receiver; Port() is 0 when it did not come up.
    explicit TWebhookReceiver(const TOptions &options) : m_tls(options.TLS)
    {
        QStringList args{QStringLiteral(KVL_TESTS_DIR "/support/webhook_receiver.py"), QStringLiteral("--dir"),
                         m_dir.path()};
        if (options.TLS)
            args << QStringLiteral("--tls");
        if (!options.Answers.isEmpty())
            args << QStringLiteral("--answers") << options.Answers;
        if (options.DelaySeconds > 0)
            args << QStringLiteral("--delay") << QString::number(options.DelaySeconds);
        m_peer = std::make_unique<TPythonPeer>(args);
        m_port = m_peer->Port();
    }
    int Port() const { return m_port; }
    QString URL(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
    }
    QString CAFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    // The requests received so far, in order.
    QList<QJsonObject> Requests() const
    {
        QList<QJsonObject> requests;
        for (int k = 1;; ++k) {
            QFile file(m_dir.filePath(QStringLiteral("request-%1.json").arg(k)));
            if (!file.open(QIODevice::ReadOnly))
                return requests;
            requests.append(QJsonDocument::fromJson(file.readAll()).object());
        }
    }
    // The event objects of the json-form requests answered 2xx, in order.
    QList<QJsonObject> TakenEvents() const
    {
        QList<QJsonObject> events;
        for (const QJsonObject &request : Requests()) {
            const int status = request.value(QStringLiteral("status")).toInt();
            if (status < 200 || status > 299)
                continue;
            const QJsonObject body = QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
            for (const QJsonValue &event : body.value(QStringLiteral("events")).toArray())
                events.append(event.toObject());
        }
        return events;
    }

private:
    bool m_tls = false;
    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<TPythonPeer> m_peer; // last: stopped before the folder it writes in goes
};

} // namespace kvl::test
