#pragma once
// The HTTP endpoint that agents push their reports to. One thread of its own serves every
// connection without blocking on any: a connection costs its descriptor and a small buffer
// while it sends, so slow or hostile peers never hold up the others. Each request has a
// deadline from its first moment to the end of its body, caps on its head and body, and
// an address may hold only so many connections. A pushed report streams into a spool file
// on its way in; the decision is taken from the request and the filter copy published last,
// and an accepted report is handed to the owner through OnReport, which must only queue it
// for the main thread. Started and stopped from the main thread.
#include "core/transport/agent_protocol.h"
#include "core/transport/http_server_loop.h"
#include "core/transport/push_decision.h"
#include "core/transport/push_spool.h"
#include "foundation/result.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace kvl {

// The largest body of a push taken, near the largest report taken from an agent: the test
// form sends at most 1,000,000 characters and agents' reports are far smaller. The report
// file it makes is held to kMaxReceivedReportBytes as well.
inline constexpr qint64 kMaxPushBodyBytes = 16LL * 1024 * 1024;
// Bodies of the other requests carry a few short fields.
inline constexpr qint64 kMaxOtherBodyBytes = 64 * 1024;
// Push bodies being received or waiting to be stored, all connections together; a push
// beyond it is answered 503 and may come again.
inline constexpr qint64 kPushBodyBudgetBytes = 256LL * 1024 * 1024;
// A pushed report up to this size is kept in memory on its way to be stored, as a polled
// one is, within the second budget, for all reports being received or waiting together.
inline constexpr qint64 kPushKeepInMemoryBytes = 128 * 1024;
inline constexpr qint64 kPushMemoryBudgetBytes = 16LL * 1024 * 1024;
inline constexpr int kDefaultPushPort = 61280;

struct TPushEndpointOptions {
    QString BindAddress = QStringLiteral("0.0.0.0"); // every IPv4 address
    int Port = kDefaultPushPort;                       // 0: any free port (tests)
    QString ServerSoftware;                            // the "Server" header
    QByteArray CodePage = kAgentTextCodePage;          // of the pushed parameters
    qint64 MaxBodyBytes = kMaxPushBodyBytes;
    qint64 BodyBudgetBytes = kPushBodyBudgetBytes;
    qint64 KeepInMemoryBytes = kPushKeepInMemoryBytes;
    qint64 MemoryBudgetBytes = kPushMemoryBudgetBytes;
    // Where pushed reports are spooled; empty: "push-spool" in the data folder. It must
    // lie on the file system of the host folders, so that a report is moved, not copied.
    QString SpoolFolder;
    // From a request's first moment (the accept, or the end of the reply before it) to the
    // end of its body; the head alone must be complete within HeadTimeoutMs.
    int RequestTimeoutMs = 120000;
    int HeadTimeoutMs = 20000;
    int WriteTimeoutMs = 30000;
    // An open connection waiting for its next request.
    int KeepAliveMs = 5000;
    int KeepAliveMaxRequests = 100;
    // A body must move on: in every span of BodyStallMs it brings at least
    // MinBodyBytesPerSecond on average, or the request is cut, so that peers that trickle
    // a byte now and then cannot hold the connections until the request's deadline.
    int BodyStallMs = 10000;
    int MinBodyBytesPerSecond = 256;
    // Connections held at once, from one address and from all. The owner draws the total
    // from the descriptors the process may open; a connection beyond it is answered 503.
    int MaxConnectionsPerAddress = 64;
    int MaxConnections = 1000;
    // Told to a peer turned away for want of a connection.
    int RetryAfterSeconds = 10;
    // Who may connect; the others are answered 403 as they are accepted.
    TPushAllowList Allowed;
};

// The most connections whose descriptors stay within `descriptors`: a socket and a spool
// file each, the refused ones lingering beside them and one held in reserve.
int PushConnectionsFor(int descriptors);

class TPushEndpoint {
public:
    // Called on the endpoint's thread for a report to be stored.
    using TReportHandler = std::function<void(const QString &hostKey, PPushedReportFile report)>;

    explicit TPushEndpoint(TReportHandler onReport);
    ~TPushEndpoint();
    TPushEndpoint(const TPushEndpoint &) = delete;
    TPushEndpoint &operator=(const TPushEndpoint &) = delete;

    // Binds and starts listening; an endpoint already active is stopped first. The error
    // text says why the port could not be taken.
    Status Start(const TPushEndpointOptions &options);
    // Returns once the endpoint's thread has ended and every connection is closed.
    void Stop();
    bool IsActive() const { return m_loop != nullptr; }
    // The port bound by the last successful Start.
    int BoundPort() const { return m_boundPort; }

    // Replaces the filter copy that requests from now on are decided on. Any thread.
    void PublishFilters(PPushFilterSnapshot filters);
    PPushFilterSnapshot Filters() const;

    class TProtocol;

private:
    TReportHandler m_onReport;
    std::unique_ptr<TProtocol> m_protocol;
    std::unique_ptr<THttpServerLoop> m_loop;
    int m_boundPort = 0;
    mutable std::mutex m_filtersMutex;
    PPushFilterSnapshot m_filters;
};

// Decodes "application/x-www-form-urlencoded" text ("+" is a blank, "%XX" a byte); the
// bytes of names and values are text of the code page (asciiCompatible: plain ASCII is the
// same there). Appends in the order found.
void DecodeFormParameters(std::string_view encoded, const QByteArray &codePage, bool asciiCompatible,
                          QList<QPair<QString, QString>> &parameters);

} // namespace kvl
