#pragma once
// The web view's HTTP listener: the push endpoint's HTTP server loop, on a thread of its
// own, reading each request head with the same capped reader, with the same kinds of
// limits (connections per address and in all, head size and time, slow readers of a reply
// cut). A request carries no body here: GET and HEAD only.
#include "core/transport/http_server_loop.h"
#include "foundation/result.h"
#include "web/web_response.h"
#include "web/web_router.h"

#include <QString>

#include <functional>
#include <memory>

namespace kvl {

struct TWebListenerOptions {
    QString Address = QStringLiteral("127.0.0.1");
    int Port = 0; // 0: any free port
    int MaxConnections = 256;
    int MaxConnectionsPerAddress = 32;
    int HeadTimeoutMs = 10000;
    int WriteTimeoutMs = 30000;
    int KeepAliveMs = 5000;
    int KeepAliveMaxRequests = 100;
    // See THttpServerLoopOptions; tests set 0.
    int IdleBeforeEvictionMs = 1000;
    // Lines for Log.txt: a listener full of connections, out of descriptors.
    std::function<void(const QString &)> Log;
    // Told the port taken before the first request can come.
    std::function<void(int)> Bound;
};

// Every answer carries it: the pages load only their own script and style sheet.
inline constexpr char kWebContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

class TWebListener {
public:
    using THandler = std::function<TWebResponse(const TWebRequest &)>;

    explicit TWebListener(THandler handler);
    ~TWebListener();
    TWebListener(const TWebListener &) = delete;
    TWebListener &operator=(const TWebListener &) = delete;

    // The error says why the address or port could not be taken.
    Status Start(const TWebListenerOptions &options);
    void Stop();
    bool IsActive() const { return m_loop != nullptr; }
    int BoundPort() const { return m_boundPort; }

    class TProtocol;

private:
    THandler m_handler;
    std::unique_ptr<TProtocol> m_protocol;
    std::unique_ptr<THttpServerLoop> m_loop;
    int m_boundPort = 0;
};

// The bytes of a whole reply; a HEAD reply keeps its length and drops its body.
QByteArray FormatWebReply(const TWebResponse &response, bool head, bool keepAlive);
// The status line and headers alone, the body sent after them from where it is.
QByteArray FormatWebReplyHead(const TWebResponse &response, bool keepAlive);

} // namespace kvl
