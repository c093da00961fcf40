#pragma once
// Pushes each collected report to the server's push endpoint ("-SENDDATA" with the fields
// client and data, form-encoded), under a client id made once and kept in the state
// folder. A failed push is logged and the next interval's report is pushed in its turn.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

namespace kvl::agent {

inline constexpr int kPushTimeoutMs = 60000;

// The client id kept in the file, or a new one written there; empty with the reason when
// neither works. The id is a plain UUID: no character that could leave a folder name.
QString LoadOrMakeClientId(const QString &path, QString *error);

class TPushClient : public QObject {
    Q_OBJECT
public:
    // address: the endpoint's base ("http://server:61280/"); the requests go below it.
    TPushClient(const QString &address, QString clientId, QObject *parent = nullptr);

    void Push(const QByteArray &report);
    const QString &ClientId() const { return m_clientId; }
    int Succeeded() const { return m_succeeded; }
    int Failed() const { return m_failed; }

Q_SIGNALS:
    void Finished(bool ok, const QString &detail);

private:
    QUrl Endpoint(const char *document) const;

    QUrl m_base;
    QString m_clientId;
    QNetworkAccessManager m_network;
    bool m_busy = false;
    QByteArray m_waiting; // a report collected while the previous one was still on its way
    int m_succeeded = 0;
    int m_failed = 0;
};

} // namespace kvl::agent
