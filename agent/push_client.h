#pragma once
// Pushes each collected report to the server's push endpoint ("-SENDDATA" with the fields
// client and data, form-encoded), under a client id made once and kept in the state
// folder. A failed push is logged and the next interval's report is pushed in its turn.
// One HTTP/1.1 POST on the system's own sockets, watched by the event loop, through
// OpenSSL for an https address (push_tls.h): the agent needs no network library for it.
#include "agent/ip_address.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QSocketNotifier;

namespace kvl::agent {

class TPushTls;

inline constexpr int kPushTimeoutMs = 60000;
inline constexpr int kPushDeadlineMs = 180000;

// The client id kept in the file, or a new one written there; empty with the reason when
// neither works. The id is a plain UUID: no character that could leave a folder name.
QString LoadOrMakeClientId(const QString &path, QString *error);

class TPushClient : public QObject {
    Q_OBJECT
public:
    // address: the endpoint's base ("http://server:61280/"); the requests go below it.
    TPushClient(const QString &address, QString clientId, QObject *parent = nullptr);
    ~TPushClient() override;

    void Push(const QByteArray &report);
    const QString &ClientId() const { return m_clientId; }
    int Succeeded() const { return m_succeeded; }
    int Failed() const { return m_failed; }

    // Without progress for this long a push is given up (a silent server, a lost route).
    int TimeoutMs = kPushTimeoutMs;
    // A push's whole life, progress or not: a server that trickles its answer a byte at a
    // time is cut here.
    int DeadlineMs = kPushDeadlineMs;
    // For https: the CA certificates (PEM) the server's must chain to; empty: the system's.
    QString CAFile;

Q_SIGNALS:
    void Finished(bool ok, const QString &detail);
    // The server answered OK to this report.
    void Delivered(const QByteArray &report);

private:
    struct TLookup;
    void Resolved();
    void ConnectNext();
    void Writable();
    void Readable();
    bool AnswerComplete() const;
    void Done(bool ok, const QString &detail);
    void CloseSocket();

    QUrl m_base;
    QString m_clientId;
    bool m_busy = false;
    QByteArray m_waiting; // a report collected while the previous one was still on its way
    QByteArray m_pushing; // the report on its way

    QByteArray m_request;
    qsizetype m_sent = 0;
    QByteArray m_answer;
    QList<TIpAddress> m_addresses;
    QString m_connectError;
    int m_fd = -1;
    bool m_connected = false;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    std::shared_ptr<TLookup> m_lookup;
    QSocketNotifier *m_lookupDone = nullptr;
    QTimer m_timeout;
    QTimer m_deadline;
    int m_failedInARow = 0; // said once when a push works again
    std::unique_ptr<TPushTls> m_tls;

    int m_succeeded = 0;
    int m_failed = 0;
};

} // namespace kvl::agent
