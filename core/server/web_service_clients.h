#pragma once
// The web-service entries of the poll list as the completion sees them: which clients each
// provider listed last, which of them went missing or failed, and the log of the service's
// failures, once per episode, by client id and provider. Main thread.
#include "core/transport/web_service_report.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kvl {

class TWebServiceClients {
public:
    struct TAnswer {
        QList<TWebServiceReport> Reports; // clients whose reports came: to be stored and loaded
        QStringList Offline;              // host keys of clients that failed or are no longer listed
    };

    // The entry's client list answered with these clients.
    TAnswer ListAnswered(const QString &entry, const QList<TWebServiceReport> &clients);
    // The entry's list could not be fetched or was no list: the host keys of the clients it
    // listed last, which go offline.
    QStringList ListFailed(const QString &entry, const QString &reason);
    // How the log names a host key of a web-service client ("client X of provider Y");
    // empty for any other key.
    QString ClientName(const QString &hostKey) const;

private:
    // The failures are logged at the first failure of an entry or a client, and once
    // more when it answers again.
    void NoteFailure(const QString &key, const QString &what, const QString &reason);
    void NoteAnswer(const QString &key, const QString &what);

    QHash<QString, QStringList> m_listed; // entry -> host keys of its clients at its last answer
    QHash<QString, QString> m_names;      // host key -> its name in the log
    QSet<QString> m_failing;              // entries and host keys whose failure was logged
};

} // namespace kvl
