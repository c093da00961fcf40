#include "web/web_listener.h"

#include "core/transport/push_request_reader.h"

#include <cstring>

namespace kvl {

namespace {

struct TWebConnection : THttpServerConnection {
    THttpHeadReader Head;
    int Requests = 0;
};

TWebConnection &Web(THttpServerConnection &c)
{
    return static_cast<TWebConnection &>(c);
}

} // namespace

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
        return NetworkLoopOptions(m_options.MaxConnections, m_options.MaxConnectionsPerAddress, m_options.WriteTimeoutMs,
                                  FormatWebReply(TWebResponse::Text(503, "Busy, try again"), false, false));
    }

    std::unique_ptr<THttpServerConnection> NewConnection() override { return std::make_unique<TWebConnection>(); }

    void BeginRequest(THttpServerConnection &connection, qint64 now) override
    {
        TWebConnection &c = Web(connection);
        c.Head = THttpHeadReader();
        c.DeadlineMs = now + (c.Requests > 0 ? m_options.KeepAliveMs : m_options.HeadTimeoutMs);
    }

    // A kept connection's next head has its own time from its first byte.
    void Received(THttpServerConnection &connection, qsizetype) override
    {
        TWebConnection &c = Web(connection);
        if (c.Requests > 0 && !c.Head.Started())
            c.DeadlineMs = HttpLoopNowMs() + m_options.HeadTimeoutMs;
    }

    // Answers the request whose head is in; what follows waits for the reply to go.
    qsizetype Take(THttpServerConnection &connection, const char *data, qsizetype size) override
    {
        TWebConnection &c = Web(connection);
        const qsizetype used = c.Head.Feed(data, size);
        if (c.Head.State() == THttpReadState::NeedMore)
            return used;
        if (c.Head.State() == THttpReadState::Failed) {
            Reply(c, TWebResponse::Text(c.Head.ErrorStatus(), "Bad request"), false, false);
            return used;
        }
        const THttpRequestHead &head = c.Head.Head();
        ++c.Requests;
        const THttpBodyFraming framing = BodyFramingOf(head);
        const bool hasBody = framing.Chunked || framing.Length > 0 || framing.ErrorStatus != 0;
        TWebRequest request;
        request.Method = head.Method;
        request.Target = head.Target;
        request.Cookie = head.Header("cookie");
        request.Authorization = head.Header("authorization");
        request.Remote = c.Remote;
        TWebResponse response;
        if (hasBody && (head.Method == "GET" || head.Method == "HEAD"))
            response = TWebResponse::Text(400, "A request here carries no body");
        else
            response = m_handler(request);
        // A body is never read: the connection ends with the reply.
        const bool keepAlive = !hasBody && head.KeepAlive() && c.Requests < m_options.KeepAliveMaxRequests;
        Reply(c, response, head.Method == "HEAD", keepAlive);
        return used;
    }

private:
    static void Reply(TWebConnection &c, const TWebResponse &response, bool head, bool keepAlive)
    {
        c.Answer(FormatWebReplyHead(response, keepAlive), head ? QByteArray() : response.Body, !keepAlive);
    }

    THandler &m_handler;
    const TWebListenerOptions m_options;
};

TWebListener::TWebListener(THandler handler) : m_handler(std::move(handler)) {}

TWebListener::~TWebListener() { Stop(); }

Status TWebListener::Start(const TWebListenerOptions &options)
{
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
    m_protocol = std::make_unique<TProtocol>(m_handler, options);
    m_loop = std::make_unique<THttpServerLoop>(*m_protocol, m_protocol->LoopOptions(), listening.Fd);
    m_loop->Start();
    return Status::Ok();
}

void TWebListener::Stop()
{
    m_loop.reset();
    m_protocol.reset();
}

} // namespace kvl
