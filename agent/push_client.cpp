#include "agent/push_client.h"

#include "agent/agent_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrlQuery>
#include <QUuid>

namespace kvl::agent {

QString LoadOrMakeClientId(const QString &path, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.read(128)).trimmed();
        if (form.match(id).hasMatch())
            return id;
        if (error)
            *error = QStringLiteral("client id file %1 holds no valid id").arg(path);
        return QString();
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(id.toLatin1() + '\n') < 0 || !save.commit()) {
        if (error)
            *error = QStringLiteral("client id file %1 cannot be written: %2").arg(path, save.errorString());
        return QString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return id;
}

TPushClient::TPushClient(const QString &address, QString clientId, QObject *parent)
    : QObject(parent), m_base(address), m_clientId(std::move(clientId))
{
    // Straight to the server: the system's proxy discovery (WPAD and the like) can hold the
    // agent's only thread for minutes, and a push endpoint is reached directly as a poll is.
    m_network.setProxy(QNetworkProxy::NoProxy);
    QString path = m_base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_base.setPath(path);
}

QUrl TPushClient::Endpoint(const char *document) const
{
    QUrl url = m_base;
    url.setPath(m_base.path() + QLatin1String(document));
    return url;
}

void TPushClient::Push(const QByteArray &report)
{
    if (m_busy) {
        m_waiting = report;
        return;
    }
    m_busy = true;
    // The form encoding of every byte outside the unreserved set; the endpoint decodes it.
    const QByteArray body = "client=" + m_clientId.toLatin1().toPercentEncoding() + "&data=" + report.toPercentEncoding();
    QNetworkRequest request(Endpoint("-SENDDATA"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kPushTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->read(256).trimmed();
        const bool ok = reply->error() == QNetworkReply::NoError && status == 200;
        QString detail;
        if (!ok) {
            ++m_failed;
            detail = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                              : QStringLiteral("HTTP status %1").arg(status);
            AgentLog(QStringLiteral("push to %1 failed (%2); the next interval's report is pushed again")
                         .arg(m_base.toString(QUrl::RemoveUserInfo), detail));
        } else {
            ++m_succeeded;
            detail = QString::fromLatin1(answer);
            // "OK - Ignored": the server has this host on its exclusion list or filters it out.
            if (answer.contains("Ignored"))
                AgentLog(QStringLiteral("push accepted but ignored by the server (%1)").arg(detail));
        }
        m_busy = false;
        Q_EMIT Finished(ok, detail);
        if (!m_waiting.isEmpty())
            Push(std::exchange(m_waiting, QByteArray()));
    });
}

} // namespace kvl::agent
