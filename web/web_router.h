#pragma once
// What the web view answers to one request: the checks of the address, the method and
// the token, then the pages, the JSON API and the metrics. Runs on the listener's thread.
#include "web/fleet_snapshot.h"
#include "web/web_response.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>

namespace kvl {

struct TServerCounters;

// The cookie's name ends in the listener's port, so that two servers on one machine (a
// browser keeps cookies by host, not by port) do not log each other's users out.
inline constexpr char kWebTokenCookie[] = "korvanel_token";
// A browser keeps the token over its restarts for this long.
inline constexpr int kWebTokenCookieMaxAgeSeconds = 30 * 86400;
// The longest value of a query parameter; a search text or a host key is far shorter.
inline constexpr int kMaxQueryValueBytes = 1024;
inline constexpr qint64 kRefusalLogIntervalMs = 60000;

struct TWebRequest {
    QByteArray Method;
    QByteArray Target;
    QByteArray Cookie;
    QByteArray Authorization;
    QString Remote;
};

class TWebRouter {
public:
    using TSnapshotSource = std::function<PFleetSnapshot()>;
    using TLogLine = std::function<void(const QString &)>;
    using TMonotonicMs = std::function<qint64()>;

    TWebRouter(QByteArray token, TSnapshotSource snapshot, const TServerCounters &counters, TLogLine log,
               TMonotonicMs now);

    TWebResponse Handle(const TWebRequest &request);
    // The port the listener took; names the cookie. Any thread.
    void SetPort(int port) { m_port = port; }
    QByteArray CookieName() const;
    // /metrics answers made since the start (any thread): one per copy of the records at
    // most, fewer while readers hold earlier ones.
    int MetricsRepliesMade() const { return m_metricsMade.load(); }

private:
    bool Authorized(const TWebRequest &request, const QHash<QString, QString> &query) const;
    void NoteRefusal(const QString &remote);
    TWebResponse Refusal(const QString &path) const;
    QByteArray Metrics();
    TWebResponse Route(const QString &path, const QHash<QString, QString> &query);

    QByteArray m_token;
    TSnapshotSource m_snapshot;
    const TServerCounters &m_counters;
    TLogLine m_log;
    TMonotonicMs m_now;
    QHash<QString, qint64> m_refusals;
    std::atomic<int> m_port{0};
    // The last /metrics answer and the copy of the records it was made from, and the one
    // before it while a reader still holds it: readers share them, and no more than these
    // two are alive, however many readers are slow.
    QByteArray m_metrics;
    quint64 m_metricsGeneration = 0;
    QByteArray m_metricsBefore;
    std::atomic<int> m_metricsMade{0};
};

} // namespace kvl
