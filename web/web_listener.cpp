/*
 * Runs the web view on the shared HTTP server loop. TProtocol gives the loop its connections,
 * deadlines and log lines, and in Take it turns each complete request head into a TWebRequest for
 * the handler and queues the reply. FormatWebReplyHead builds every reply's status line and
 * headers, the busy reply included. Start opens the socket, reports the port, then builds the
 * protocol and the loop; Stop destroys them in the reverse order.
 */
#include "web/web_listener.h"

#include "core/transport/push_request_reader.h"

#include <cstring>

namespace kvl {

namespace {

// Web casts every connection to this type, which holds only while the loop gets its connections
// from NewConnection.
struct TWebConnection : THttpServerConnection {
    THttpHeadReader Head;
    // Counts the heads answered on this connection; above 0 it selects the keep-alive wait and
    // counts toward KeepAliveMaxRequests.
    int Requests = 0;
    qint64 StartMs = 0; // of the wait for the present request
};

TWebConnection &Web(THttpServerConnection &c)
{
    return static_cast<TWebConnection &>(c);
}

const TWebConnection &Web(const THttpServerConnection &c)
{
    return static_cast<const TWebConnection &>(c);
}

} // namespace

// Content-Length is the body's size even when the body is left out, so a HEAD reply states the
// length a GET would get.
QByteArray FormatWebReplyHead(const TWebResponse &response, bool keepAlive)
{
    QByteArray out;
    out.reserve(512);
    out += "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + HttpReasonPhrase(response.Status) + "\r\n";
    out += "Content-Type: " + response.ContentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\n";
    out += QByteArray("Content-Security-Policy: ") + kWebContentSecurityPolicy + "\r\n";
    for (const auto &[name, value] : response.Headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

QByteArray FormatWebReply(const TWebResponse &response, bool head, bool keepAlive)
{
    QByteArray out = FormatWebReplyHead(response, keepAlive);
    if (!head)
        out += response.Body;
    return out;
}

// A request here is a head alone, answered from the handler on the loop's thread.
class TWebListener::TProtocol : public THttpServerProtocol {
public:
    TProtocol(THandler &handler, const TWebListenerOptions &options) : m_handler(handler), m_options(options) {}

    THttpServerLoopOptions LoopOptions() const
    {
        // As at the push endpoint: a refusal or a last reply is not lost to a reset because
        // the peer had more on its way, and a process out of descriptors still says busy.
        THttpServerLoopOptions loop =
            NetworkLoopOptions(m_options.MaxConnections, m_options.MaxConnectionsPerAddress, m_options.WriteTimeoutMs,
                               FormatWebReply(BusyResponse(), false, false));
        loop.IdleBeforeEvictionMs = m_options.IdleBeforeEvictionMs;
        return loop;
    }

    // Retry-After asks the client to wait 5 seconds. LoopOptions formats this reply once, without
    // keep-alive, for the loop to send when it is full.
    static TWebResponse BusyResponse()
    {
        TWebResponse busy = TWebResponse::Error(503, QStringLiteral("Busy, try again"));
        busy.Headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
        return busy;
    }

    std::unique_ptr<THttpServerConnection> NewConnection() override { return std::make_unique<TWebConnection>(); }

    void BeginRequest(THttpServerConnection &connection, qint64 now) override
    {
        TWebConnection &c = Web(connection);
        c.Head = THttpHeadReader();
        c.StartMs = now;
        // With the defaults, a fresh connection gets 10000 ms for its first head and a kept one
        // gets 5000 ms to begin the next.
        c.DeadlineMs = now + (c.Requests > 0 ? m_options.KeepAliveMs : m_options.HeadTimeoutMs);
    }

    // A connection kept open between requests waits as idle as one that never sent any.
    qint64 IdleSince(const THttpServerConnection &connection) const override
    {
        const TWebConnection &c = Web(connection);
        // Returns -1 once any head byte has been fed, so a connection in the middle of a request
        // never counts as idle.
        return c.Head.Started() ? -1 : c.StartMs;
    }

    void NoteFull(int evicted, int turnedAway) override
    {
        Say(QStringLiteral("Web view: all %1 connections in use, or an address's %2; since the last such line "
                           "%3 idle connection(s) closed to make room, %4 answered 503")
                .arg(m_options.MaxConnections)
                .arg(m_options.MaxConnectionsPerAddress)
                .arg(evicted)
                .arg(turnedAway));
    }

    void NoteOutOfDescriptors(int error) override
    {
        Say(QStringLiteral("Web view: out of descriptors (%1), connections answered 503 for now")
                .arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    void NoteAcceptPaused(int error) override
    {
        Say(QStringLiteral("Web view: connections not accepted for now (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    // A kept connection's next head has its own time from its first byte.
    void Received(THttpServerConnection &connection, qsizetype) override
    {
        TWebConnection &c = Web(connection);
        // While no byte of the next head has been fed, the deadline is reset to a full head
        // timeout from now, replacing the shorter keep-alive wait.
        if (c.Requests > 0 && !c.Head.Started())
            c.DeadlineMs = HttpLoopNowMs() + m_options.HeadTimeoutMs;
    }

    // Answers the request whose head is in; what follows waits for the reply to go.
    qsizetype Take(THttpServerConnection &connection, const char *data, qsizetype size) override
    {
        TWebConnection &c = Web(connection);
        // Feed reports how many bytes it used, and returning that count leaves any later bytes
        // with the loop.
        const qsizetype used = c.Head.Feed(data, size);
        if (c.Head.State() == THttpReadState::NeedMore)
            return used;
        if (c.Head.State() == THttpReadState::Failed) {
            // A head the reader rejects gets the reader's own error status, and the connection
            // closes.
            Reply(c, TWebResponse::Error(c.Head.ErrorStatus(), QStringLiteral("Bad request")), false, false);
            return used;
        }
        const THttpRequestHead &head = c.Head.Head();
        ++c.Requests;
        const THttpBodyFraming framing = BodyFramingOf(head);
        // A framing error counts as a body too, so a malformed length also ends keep-alive.
        const bool hasBody = framing.Chunked || framing.Length > 0 || framing.ErrorStatus != 0;
        TWebRequest request;
        request.Method = head.Method;
        request.Target = head.Target;
        request.Cookie = head.Header("cookie");
        request.Authorization = head.Header("authorization");
        request.Remote = c.Remote;
        TWebResponse response;
        // Other methods reach the handler even with a body; only GET and HEAD are refused here for
        // carrying one.
        if (hasBody && (head.Method == "GET" || head.Method == "HEAD"))
            response = TWebResponse::Error(400, QStringLiteral("A request here carries no body"));
        else
            response = m_handler(request);
        // A body is never read: the connection ends with the reply.
        const bool keepAlive = !hasBody && head.KeepAlive() && c.Requests < m_options.KeepAliveMaxRequests;
        Reply(c, response, head.Method == "HEAD", keepAlive);
        return used;
    }

private:
    void Say(const QString &line) const
    {
        if (m_options.Log)
            m_options.Log(line);
    }

    static void Reply(TWebConnection &c, const TWebResponse &response, bool head, bool keepAlive)
    {
        c.Answer(FormatWebReplyHead(response, keepAlive), head ? QByteArray() : response.Body, !keepAlive);
    }

    // Refers to TWebListener's own handler, so the protocol must be destroyed before the listener,
    // which Stop does.
    THandler &m_handler;
    const TWebListenerOptions m_options;
};

TWebListener::TWebListener(THandler handler) : m_handler(std::move(handler)) {}

TWebListener::~TWebListener() { Stop(); }

Status TWebListener::Start(const TWebListenerOptions &options)
{
    // A second Start first tears down the running loop, so the listener never runs two loops.
    Stop();
    const TListenSocket listening = OpenListenSocket(options.Address, options.Port);
    switch (listening.Failure) {
    case TListenSocket::TFailure::None: break;
    case TListenSocket::TFailure::Address:
        return Status::Fail(QStringLiteral("%1 is no IPv4 address").arg(options.Address));
    case TListenSocket::TFailure::Socket: return Status::Fail(QString::fromLocal8Bit(std::strerror(listening.Error)));
    case TListenSocket::TFailure::Bind:
        return Status::Fail(QStringLiteral("%1:%2 cannot be taken (%3)")
                                .arg(options.Address)
                                .arg(options.Port)
                                .arg(QString::fromLocal8Bit(std::strerror(listening.Error))));
    }
    m_boundPort = listening.Port;
    // Called before the loop starts, so a caller that asked for port 0 learns the real port before
    // any request is answered.
    if (options.Bound)
        options.Bound(m_boundPort);
    m_protocol = std::make_unique<TProtocol>(m_handler, options);
    m_loop = std::make_unique<THttpServerLoop>(*m_protocol, m_protocol->LoopOptions(), listening.Fd);
    m_loop->Start();
    return Status::Ok();
}

void TWebListener::Stop()
{
    // The loop goes first because it was built over *m_protocol.
    m_loop.reset();
    m_protocol.reset();
}

} // namespace kvl
