/*
 * Keeps each web-service entry's client list between answers and turns an answer or a failure into
 * reports to load and host keys that go offline. ListAnswered records each client's log name, logs
 * client failures and finds clients dropped from the list; ListFailed hands back the keys listed
 * last. NoteFailure and NoteAnswer share m_failing, so a failure of an entry or a client is logged
 * once until NoteAnswer logs that it answers again.
 */
#include "core/server/web_service_clients.h"

#include "core/model/report_values.h"
#include "core/transport/tcp_download.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"

namespace kvl {
namespace {

QString ProviderOf(const QString &entry)
{
    // The entry's text after kWebServicePrefix, trimmed, is the provider.
    return entry.mid(int(qstrlen(kWebServicePrefix))).trimmed();
}

QString ProviderName(const QString &entry)
{
    return QStringLiteral("Web-service provider ") + TextForLogLine(ProviderOf(entry));
}

} // namespace

TWebServiceClients::TAnswer TWebServiceClients::ListAnswered(const QString &entry,
                                                             const QList<TWebServiceReport> &clients)
{
    NoteAnswer(entry, ProviderName(entry));
    TAnswer answer;
    QStringList listed;
    for (const TWebServiceReport &client : clients) {
        const QString key = WebServiceClientHostKey(client.ClientId);
        listed.append(key);
        const QString name = QStringLiteral("client %1 of provider %2")
                                 .arg(TextForLogLine(client.ClientId.trimmed()), TextForLogLine(ProviderOf(entry)));
        m_names.insert(key, name);
        const QString what = QStringLiteral("Web-service ") + name;
        // A client with an error text goes offline and its report is not passed on.
        if (!client.Error.isEmpty()) {
            NoteFailure(key, what, QStringLiteral("its report could not be fetched: ") + client.Error);
            answer.Offline.append(key);
            continue;
        }
        NoteAnswer(key, what);
        answer.Reports.append(client);
    }
    // A client the provider no longer lists sends nothing more: it is as silent as a
    // polled host that does not answer.
    for (const QString &key : m_listed.value(entry)) {
        if (listed.contains(key))
            continue;
        NoteFailure(key, QStringLiteral("Web-service ") + m_names.value(key),
                    QStringLiteral("no longer in the provider's client list, it goes offline"));
        answer.Offline.append(key);
    }
    // Clients gone from the list stay known until they answer again.
    for (const QString &key : m_listed.value(entry))
        if (!listed.contains(key) && m_failing.contains(key))
            listed.append(key);
    m_listed.insert(entry, listed);
    return answer;
}

QStringList TWebServiceClients::ListFailed(const QString &entry, const QString &reason)
{
    NoteFailure(entry, ProviderName(entry),
                QStringLiteral("its client list could not be fetched, its clients go offline: ") + reason);
    // The stored list is left as it is, so the same keys go offline at each failure until a list
    // comes.
    return m_listed.value(entry);
}

QString TWebServiceClients::ClientName(const QString &hostKey) const
{
    return m_names.value(hostKey);
}

void TWebServiceClients::NoteFailure(const QString &key, const QString &what, const QString &reason)
{
    // Only the first failure of a key is logged; later ones stay silent until the key answers
    // again.
    if (m_failing.contains(key))
        return;
    m_failing.insert(key);
    WriteLog(what + QLatin1String(": ") + TextForLogLine(reason));
}

void TWebServiceClients::NoteAnswer(const QString &key, const QString &what)
{
    if (m_failing.remove(key))
        WriteLog(what + QLatin1String(" answers again"));
}

} // namespace kvl
