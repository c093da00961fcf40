/*
 * Answers each web request. Handle checks the raw path and query, refuses methods other than GET
 * and HEAD, serves the icon to anyone, then requires the token and serves the built-in pages from
 * resources. Every other path goes to Route, which dispatches /metrics and the /api/v1 routes over
 * a snapshot fetched from m_snapshot. Metrics keeps formatted answers to share between readers,
 * and NoteRefusal limits refusal log lines per remote address.
 */
#include "web/web_router.h"

#include "web/web_api.h"
#include "web/web_icon.h"
#include "web/web_metrics.h"
#include "web/web_settings.h"

#include <QFile>

namespace kvl {

namespace {

// When this many addresses are remembered, the whole map is cleared, so memory stays bounded and
// every address may be logged again.
constexpr int kMaxRefusalsKept = 4096;

struct TPage {
    const char *Path;
    const char *Resource;
    const char *ContentType;
    // Lists the query names the page takes besides token, which OnlyKnown always allows.
    QStringList Parameters;
};

const QList<TPage> &Pages()
{
    // Built once on first use and shared by Handle and Refusal.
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
    // These are checked on the raw bytes first, because an encoded slash, backslash or NUL becomes
    // a separator or terminator only after decoding. For example, "/static/..%2fapp.js" is refused
    // here, and lower-casing catches %2F and %2f alike.
    if (!raw.startsWith('/') || raw.contains('\\') || lower.contains("%2f") || lower.contains("%5c")
        || lower.contains("%00") || HasControl(raw))
        return false;
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    // Checked again after decoding, since an escape such as %0a becomes a control byte only then.
    if (HasControl(bytes))
        return false;
    decoded = QString::fromUtf8(bytes);
    // A "." or ".." segment anywhere refuses the path, as in "/a/../b"; empty segments from "//"
    // pass.
    for (const QStringView segment : QStringView(decoded).split(QLatin1Char('/')))
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    return true;
}

QString DecodeQueryPart(QByteArray part)
{
    // Plus becomes a space before percent-decoding, so "a+b" reads "a b" while "%2B" stays a plus.
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// False with the reason for a query that is not taken.
bool ReadQuery(const QByteArray &raw, QHash<QString, QString> &values, QString &error)
{
    for (const QByteArray &pair : raw.split('&')) {
        // Empty pairs, as from "&&" or a trailing "&", are skipped; a pair with no "=" gets an
        // empty value.
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray rawName = equals < 0 ? pair : pair.left(equals);
        const QByteArray rawValue = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Before decoding, a value may be up to three times the limit, because each byte can be
        // written as %XX; the exact check on its UTF-8 size follows.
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
        // A repeated name such as "q=a&q=b" is refused rather than having one copy chosen.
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
        // The first cookie whose name matches exactly, case included, is taken; no match gives an
        // empty value.
        if (equals > 0 && part.left(equals) == name)
            return part.mid(equals + 1);
    }
    return {};
}

// "Bearer TOKEN", the scheme in any case (as HTTP reads it), the token after any blanks.
bool BearerToken(const QByteArray &header, QByteArray &token)
{
    const QByteArray trimmed = header.trimmed();
    // Needs at least 7 characters, the six of the scheme and a blank, so a lone "Bearer" yields no
    // token.
    if (trimmed.size() < 7 || qstrnicmp(trimmed.constData(), "bearer", 6) != 0 || (trimmed[6] != ' ' && trimmed[6] != '\t'))
        return false;
    token = trimmed.mid(7).trimmed();
    return true;
}

bool OnlyKnown(const QHash<QString, QString> &values, const QStringList &known, QString &error)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key() != QLatin1String("token") && !known.contains(it.key())) {
            // Names the allowed parameters so that a caller sees what it may send instead.
            error = known.isEmpty() ? QStringLiteral("unknown parameter %1 (none is taken here)").arg(it.key())
                                    : QStringLiteral("unknown parameter %1 (allowed: %2)").arg(it.key(), known.join(QStringLiteral(", ")));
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

QByteArray TWebRouter::CookieName() const
{
    const int port = m_port.load();
    // Browsers keep cookies per host, not per port, so putting the port in the name keeps servers
    // on one host from reading each other's cookie. With no port set, the bare name is used.
    return port > 0 ? QByteArray(kWebTokenCookie) + '_' + QByteArray::number(port) : QByteArray(kWebTokenCookie);
}

bool TWebRouter::Authorized(const TWebRequest &request, const QHash<QString, QString> &query) const
{
    QByteArray bearer;
    // Three sources are tried in turn: the header, the cookie, then the token parameter. Any one
    // match admits the request.
    if (BearerToken(request.Authorization, bearer) && SameToken(bearer, m_token))
        return true;
    if (SameToken(CookieValue(request.Cookie, CookieName().constData()), m_token))
        return true;
    return query.contains(QStringLiteral("token")) && SameToken(query.value(QStringLiteral("token")).toUtf8(), m_token);
}

// A page asked for without the token gets a page that says how to come back in; a
// script or a scraper gets the same words as JSON.
TWebResponse TWebRouter::Refusal(const QString &path) const
{
    const QString why = QStringLiteral("No valid access token (it was not given, or the cookie has expired or "
                                       "belongs to another server).");
    const QString how = QStringLiteral("Open the web view's link with its token again: the service prints it in its "
                                       "start line, and the token is in web-token.txt of the server's data folder "
                                       "(http://ADDRESS:PORT/?token=TOKEN).");
    TWebResponse response;
    bool page = false;
    // Only a listed text/html page gets the HTML refusal: "/host" does, while "/static/app.js" and
    // "/api/v1/hosts" get JSON.
    for (const TPage &known : Pages())
        page = page || (path == QLatin1String(known.Path) && QByteArray(known.ContentType).startsWith("text/html"));
    if (page) {
        response.Status = 401;
        response.ContentType = "text/html; charset=utf-8";
        response.Body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Korvanel: access "
                        "token needed</title></head><body><h1>Access token needed</h1><p>"
                        + why.toUtf8() + "</p><p>" + how.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    } else {
        response = TWebResponse::Error(401, why + QLatin1Char(' ') + how);
    }
    response.Headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    return response;
}

void TWebRouter::NoteRefusal(const QString &remote)
{
    const qint64 now = m_now();
    const auto found = m_refusals.constFind(remote);
    // The time is stored only when a line is written, so an address refused again and again gets
    // at most one line per kRefusalLogIntervalMs.
    if (found != m_refusals.cend() && now - *found < kRefusalLogIntervalMs)
        return;
    if (m_refusals.size() >= kMaxRefusalsKept)
        m_refusals.clear();
    m_refusals.insert(remote, now);
    if (m_log)
        m_log(QStringLiteral("Web view: a request from %1 without a valid access token was refused").arg(remote));
}

// The order matters. The target is checked before the method, so a bad target is a 400 for any
// method; the icon is served before the token check, and the pages are tried before Route.
TWebResponse TWebRouter::Handle(const TWebRequest &request)
{
    const qsizetype mark = request.Target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? request.Target : request.Target.left(mark);
    const QByteArray rawQuery = mark < 0 ? QByteArray() : request.Target.mid(mark + 1);
    QString path;
    if (!IsSafePath(rawPath, path))
        return TWebResponse::Error(400, QStringLiteral("Bad request path"));
    QHash<QString, QString> query;
    QString error;
    // HasControl leaves error empty, hence the generic text.
    if (HasControl(rawQuery) || !ReadQuery(rawQuery, query, error))
        return TWebResponse::Error(400, error.isEmpty() ? QStringLiteral("Bad query") : error);
    if (request.Method != "GET" && request.Method != "HEAD") {
        TWebResponse response = TWebResponse::Error(405, QStringLiteral("Only GET and HEAD are answered"));
        response.Headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return response;
    }
    // The icon tells nothing about the fleet; a browser asks for it on the refusal too.
    if (path == QLatin1String("/favicon.ico")) {
        TWebResponse icon;
        icon.ContentType = "image/x-icon";
        icon.Body = WebFaviconIco();
        return icon;
    }
    if (!Authorized(request, query)) {
        NoteRefusal(request.Remote);
        return Refusal(path);
    }
    for (const TPage &page : Pages()) {
        if (path != QLatin1String(page.Path))
            continue;
        // Page parameters are checked only after the token, so an unauthorised request sees
        // nothing but the refusal.
        if (!OnlyKnown(query, page.Parameters, error))
            return TWebResponse::Error(400, error);
        QFile file(QString::fromLatin1(page.Resource));
        if (!file.open(QIODevice::ReadOnly))
            return TWebResponse::Error(404, QStringLiteral("Not found"));
        TWebResponse response;
        response.ContentType = page.ContentType;
        response.Body = file.readAll();
        // The token goes into a cookie that scripts cannot read, and the page takes it
        // out of the address bar.
        if (query.contains(QStringLiteral("token")))
            response.Headers.append(qMakePair(QByteArray("Set-Cookie"),
                                              CookieName() + '=' + m_token + "; Path=/; Max-Age="
                                                  + QByteArray::number(kWebTokenCookieMaxAgeSeconds)
                                                  + "; HttpOnly; SameSite=Strict"));
        return response;
    }
    return Route(path, query);
}

// A reply that a reader takes slowly is held until it is sent; a large fleet's is tens
// of megabytes. So an answer is made once per copy of the records and shared by every
// reader of it, and a new one is made only while at most one earlier answer is still
// held: when both are, the newer is given again, a little older than the records.
QByteArray TWebRouter::Metrics()
{
    const PFleetSnapshot snapshot = m_snapshot();
    // When the records are the same as those behind the held answer, the same bytes are returned
    // and shared, not formatted again.
    if (!m_metrics.isNull() && snapshot->Generation == m_metricsGeneration)
        return m_metrics;
    // An older answer that no reader holds any more is dropped here.
    if (m_metricsBefore.isDetached())
        m_metricsBefore = QByteArray();
    // Trace: answer A of generation 7 is still being sent when generation 8 arrives, so A moves to
    // m_metricsBefore and B is made. If generation 9 arrives while both A and B are still held, B
    // is returned again.
    if (!m_metrics.isNull() && !m_metrics.isDetached()) {
        if (!m_metricsBefore.isNull())
            return m_metrics;
        m_metricsBefore = std::exchange(m_metrics, QByteArray());
    }
    // FormatMetrics writes over m_metrics and reuses its memory, since by this point no reader
    // holds it.
    FormatMetrics(*snapshot, m_counters, m_metrics);
    m_metricsGeneration = snapshot->Generation;
    ++m_metricsMade;
    return m_metrics;
}

TWebResponse TWebRouter::Route(const QString &path, const QHash<QString, QString> &query)
{
    QString error;
    const QString api = QStringLiteral("/api/v1/");
    const auto notFound = [&path] {
        return TWebResponse::Error(404, QStringLiteral("Not found: %1 (the routes are /api/v1/summary, /hosts, "
                                                       "/hosts/KEY, /drives, /drives/ID, /events and /metrics)")
                                            .arg(path));
    };
    if (path == QLatin1String("/metrics")) {
        // /metrics takes no parameter but token.
        if (!OnlyKnown(query, {}, error))
            return TWebResponse::Error(400, error);
        TWebResponse response;
        response.ContentType = kMetricsContentType;
        response.Body = Metrics();
        return response;
    }
    if (!path.startsWith(api))
        return notFound();
    // "/api/v1/hosts/abc" splits into ["hosts", "abc"]; "/api/v1/" alone gives one empty part,
    // which no route matches.
    const QStringList parts = path.mid(api.size()).split(QLatin1Char('/'));
    const QString route = parts.value(0);
    // Refused here: more than two parts, an empty item as in "/api/v1/hosts/", or an item under a
    // route other than hosts and drives.
    if (parts.size() > 2 || (parts.size() == 2 && (parts[1].isEmpty() || (route != QLatin1String("hosts") && route != QLatin1String("drives")))))
        return notFound();
    const bool one = parts.size() == 2;
    // A single host or drive takes no parameters; a list takes the ones ApiParameters gives for
    // its route.
    if (!OnlyKnown(query, one ? QStringList() : ApiParameters(route), error))
        return TWebResponse::Error(400, error);
    // Each route asks m_snapshot for its snapshot at the moment it answers.
    if (route == QLatin1String("summary") && !one)
        return ApiSummary(*m_snapshot());
    if (route == QLatin1String("hosts"))
        return one ? ApiHost(*m_snapshot(), parts[1]) : ApiHosts(*m_snapshot());
    if (route == QLatin1String("drives"))
        return one ? ApiDrive(*m_snapshot(), parts[1]) : ApiDrives(*m_snapshot(), query);
    if (route == QLatin1String("events") && !one)
        return ApiEvents(*m_snapshot(), query);
    return notFound();
}

} // namespace kvl
