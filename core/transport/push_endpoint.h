#pragma once
// The HTTP endpoint that agents push their reports to. The listener runs on a thread of
// its own and each connection on a pool thread; both are started and stopped from the
// main thread. A connection thread decides its reply from the request and the filter copy
// published last, and hands an accepted report to the owner through OnReport, which must
// only queue it for the main thread.
#include "core/transport/agent_protocol.h"
#include "core/transport/push_decision.h"
#include "foundation/result.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace kvl {

// The largest body taken; a larger one is answered 413 and nothing of it is stored.
inline constexpr qint64 kMaxPushBodyBytes = 48LL * 1024 * 1024;
inline constexpr int kDefaultPushPort = 61280;

struct TPushEndpointOptions {
    QString BindAddress = QStringLiteral("0.0.0.0"); // every IPv4 address
    int Port = kDefaultPushPort;                       // 0: any free port (tests)
    QString ServerSoftware;                            // the "Server" header
    QByteArray CodePage = kAgentTextCodePage;          // of the pushed parameters
    qint64 MaxBodyBytes = kMaxPushBodyBytes;
    int ReadTimeoutSeconds = 30;
    int WriteTimeoutSeconds = 30;
    int KeepAliveSeconds = 5;
    int KeepAliveMaxRequests = 100;
    // Connections served at once; each holds its thread until it closes or times out,
    // so a slow client only ever holds its own.
    int ConnectionThreads = 128;
};

class TPushEndpoint {
public:
    // Called on a connection thread for a report to be stored.
    using TReportHandler = std::function<void(const QString &hostKey, const QString &data)>;

    explicit TPushEndpoint(TReportHandler onReport);
    ~TPushEndpoint();
    TPushEndpoint(const TPushEndpoint &) = delete;
    TPushEndpoint &operator=(const TPushEndpoint &) = delete;

    // Binds and starts listening; an endpoint already active is stopped first. The error
    // text says why the port could not be taken.
    Status Start(const TPushEndpointOptions &options);
    // Returns once the listener and every connection thread have ended.
    void Stop();
    bool IsActive() const { return m_server != nullptr; }
    // The port bound by the last successful Start.
    int BoundPort() const { return m_boundPort; }

    // Replaces the filter copy that requests from now on are decided on. Any thread.
    void PublishFilters(PPushFilterSnapshot filters);
    PPushFilterSnapshot Filters() const;

private:
    void Install(httplib::Server &server);

    TReportHandler m_onReport;
    TPushEndpointOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    int m_boundPort = 0;
    int m_listenSocket = -1;
    bool m_asciiCompatible = false;
    mutable std::mutex m_filtersMutex;
    PPushFilterSnapshot m_filters;
};

// Decodes "application/x-www-form-urlencoded" text ("+" is a blank, "%XX" a byte); the
// bytes of names and values are text of the code page (asciiCompatible: plain ASCII is the
// same there). Appends in the order found.
void DecodeFormParameters(std::string_view encoded, const QByteArray &codePage, bool asciiCompatible,
                          QList<QPair<QString, QString>> &parameters);

} // namespace kvl
