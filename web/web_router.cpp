#include "web/web_router.h"

#include "web/web_api.h"
#include "web/web_metrics.h"
#include "web/web_settings.h"

#include <QFile>

namespace kvl {

namespace {

constexpr int kMaxRefusalsKept = 4096;

struct TPage {
    const char *Path;
    const char *Resource;
    const char *ContentType;
    QStringList Parameters;
};

const QList<TPage> &Pages()
{
    static const QList<TPage> pages{
        // The drive list's view, so that a link opens the same rows.
        {"/", ":/web/index.html", "text/html; charset=utf-8",
         {QStringLiteral("sort"), QStringLiteral("order"), QStringLiteral("filter"), QStringLiteral("status"),
          QStringLiteral("archived"), QStringLiteral("q"), QStringLiteral("page")}},
        {"/host", ":/web/host.html", "text/html; charset=utf-8", {QStringLiteral("key")}},
        {"/drive", ":/web/drive.html", "text/html; charset=utf-8", {QStringLiteral("id")}},
        {"/events", ":/web/events.html", "text/html; charset=utf-8", {QStringLiteral("host"), QStringLiteral("kind")}},
        {"/static/app.js", ":/web/app.js", "text/javascript; charset=utf-8", {}},
        {"/static/chart.js", ":/web/chart.js", "text/javascript; charset=utf-8", {}},
        {"/static/app.css", ":/web/app.css", "text/css; charset=utf-8", {}},
    };
    return pages;
}

bool HasControl(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (uchar(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A path that could step out of its folder, or that names a folder boundary in an
// escaped form a proxy would not see, is refused however it is routed.
bool IsSafePath(const QByteArray &raw, QString &decoded)
{
    const QByteArray lower = raw.toLower();
    if (!raw.startsWith('/') || raw.contains('\\') || lower.contains("%2f") || lower.contains("%5c")
        || lower.contains("%00") || HasControl(raw))
        return false;
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    if (HasControl(bytes))
        return false;
    decoded = QString::fromUtf8(bytes);
    for (const QStringView segment : QStringView(decoded).split(QLatin1Char('/')))
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    return true;
}

QString DecodeQueryPart(QByteArray part)
{
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// False with the reason for a query that is not taken.
bool ReadQuery(const QByteArray &raw, QHash<QString, QString> &values, QString &error)
{
    for (const QByteArray &pair : raw.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray rawName = equals < 0 ? pair : pair.left(equals);
        const QByteArray rawValue = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        if (rawValue.size() > kMaxQueryValueBytes * 3 || rawName.size() > 64) {
            error = QStringLiteral("query value too long");
            return false;
        }
        const QString name = DecodeQueryPart(rawName);
        const QString value = DecodeQueryPart(rawValue);
        if (value.toUtf8().size() > kMaxQueryValueBytes) {
            error = QStringLiteral("query value too long");
            return false;
        }
        if (value.contains(QChar(0)) || name.contains(QChar(0))) {
            error = QStringLiteral("bad query");
            return false;
        }
        if (values.contains(name)) {
            error = QStringLiteral("parameter %1 given twice").arg(name);
            return false;
        }
        values.insert(name, value);
    }
    return true;
}

QByteArray CookieValue(const QByteArray &header, const char *name)
{
    for (QByteArray part : header.split(';')) {
        part = part.trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals > 0 && part.left(equals) == name)
            return part.mid(equals + 1);
    }
    return {};
}

bool OnlyKnown(const QHash<QString, QString> &values, const QStringList &known, QString &error)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key() != QLatin1String("token") && !known.contains(it.key())) {
            error = QStringLiteral("unknown parameter %1").arg(it.key());
            return false;
        }
    return true;
}

} // namespace

TWebRouter::TWebRouter(QByteArray token, TSnapshotSource snapshot, const TServerCounters &counters, TLogLine log,
                       TMonotonicMs now)
    : m_token(std::move(token)), m_snapshot(std::move(snapshot)), m_counters(counters), m_log(std::move(log)),
      m_now(std::move(now))
{
}

bool TWebRouter::Authorized(const TWebRequest &request, const QHash<QString, QString> &query) const
{
    if (request.Authorization.startsWith("Bearer ")
        && SameToken(request.Authorization.mid(7).trimmed(), m_token))
        return true;
    if (SameToken(CookieValue(request.Cookie, kWebTokenCookie), m_token))
        return true;
    return query.contains(QStringLiteral("token")) && SameToken(query.value(QStringLiteral("token")).toUtf8(), m_token);
}

void TWebRouter::NoteRefusal(const QString &remote)
{
    const qint64 now = m_now();
    const auto found = m_refusals.constFind(remote);
    if (found != m_refusals.cend() && now - *found < kRefusalLogIntervalMs)
        return;
    if (m_refusals.size() >= kMaxRefusalsKept)
        m_refusals.clear();
    m_refusals.insert(remote, now);
    if (m_log)
        m_log(QStringLiteral("Web view: a request from %1 without a valid access token was refused").arg(remote));
}

TWebResponse TWebRouter::Handle(const TWebRequest &request)
{
    const qsizetype mark = request.Target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? request.Target : request.Target.left(mark);
    const QByteArray rawQuery = mark < 0 ? QByteArray() : request.Target.mid(mark + 1);
    QString path;
    if (!IsSafePath(rawPath, path))
        return TWebResponse::Text(400, "Bad request path");
    QHash<QString, QString> query;
    QString error;
    if (HasControl(rawQuery) || !ReadQuery(rawQuery, query, error))
        return TWebResponse::Text(400, error.isEmpty() ? QByteArray("Bad query") : error.toUtf8());
    if (request.Method != "GET" && request.Method != "HEAD") {
        TWebResponse response = TWebResponse::Text(405, "Only GET and HEAD are answered");
        response.Headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return response;
    }
    if (!Authorized(request, query)) {
        NoteRefusal(request.Remote);
        TWebResponse response = TWebResponse::Text(401, "Unauthorized: open the link with the access token");
        response.Headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return response;
    }
    for (const TPage &page : Pages()) {
        if (path != QLatin1String(page.Path))
            continue;
        if (!OnlyKnown(query, page.Parameters, error))
            return TWebResponse::Text(400, error.toUtf8());
        QFile file(QString::fromLatin1(page.Resource));
        if (!file.open(QIODevice::ReadOnly))
            return TWebResponse::Text(404, "Not found");
        TWebResponse response;
        response.ContentType = page.ContentType;
        response.Body = file.readAll();
        // The token goes into a cookie that scripts cannot read, and the page takes it
        // out of the address bar.
        if (query.contains(QStringLiteral("token")))
            response.Headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray(kWebTokenCookie) + '=' + m_token
                                                                             + "; Path=/; HttpOnly; SameSite=Strict"));
        return response;
    }
    return Route(path, query);
}

TWebResponse TWebRouter::Route(const QString &path, const QHash<QString, QString> &query)
{
    QString error;
    const QString api = QStringLiteral("/api/v1/");
    if (path == QLatin1String("/metrics")) {
        if (!OnlyKnown(query, {}, error))
            return TWebResponse::Text(400, error.toUtf8());
        TWebResponse response;
        response.ContentType = kMetricsContentType;
        response.Body = FormatMetrics(*m_snapshot(), m_counters);
        return response;
    }
    if (!path.startsWith(api))
        return TWebResponse::Text(404, "Not found");
    const QStringList parts = path.mid(api.size()).split(QLatin1Char('/'));
    const QString route = parts.value(0);
    if (parts.size() > 2 || (parts.size() == 2 && (parts[1].isEmpty() || (route != QLatin1String("hosts") && route != QLatin1String("drives")))))
        return TWebResponse::Text(404, "Not found");
    const bool one = parts.size() == 2;
    if (!OnlyKnown(query, one ? QStringList() : ApiParameters(route), error))
        return TWebResponse::Text(400, error.toUtf8());
    if (route == QLatin1String("summary") && !one)
        return ApiSummary(*m_snapshot());
    if (route == QLatin1String("hosts"))
        return one ? ApiHost(*m_snapshot(), parts[1]) : ApiHosts(*m_snapshot());
    if (route == QLatin1String("drives"))
        return one ? ApiDrive(*m_snapshot(), parts[1]) : ApiDrives(*m_snapshot(), query);
    if (route == QLatin1String("events") && !one)
        return ApiEvents(*m_snapshot(), query);
    return TWebResponse::Text(404, "Not found");
}

} // namespace kvl
