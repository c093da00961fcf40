#pragma once
// What the web view answers to one request: the checks of the address, the method and
// the token, then the pages, the JSON API and the metrics. Runs on the listener's thread.
#include "web/fleet_snapshot.h"
#include "web/web_response.h"

#include <QHash>
#include <QString>

#include <functional>

namespace kvl {

struct TServerCounters;

inline constexpr char kWebTokenCookie[] = "korvanel_token";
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

private:
    bool Authorized(const TWebRequest &request, const QHash<QString, QString> &query) const;
    void NoteRefusal(const QString &remote);
    TWebResponse Page(const QString &path, bool setCookie);
    TWebResponse Route(const QString &path, const QHash<QString, QString> &query);

    QByteArray m_token;
    TSnapshotSource m_snapshot;
    const TServerCounters &m_counters;
    TLogLine m_log;
    TMonotonicMs m_now;
    QHash<QString, qint64> m_refusals;
};

} // namespace kvl
