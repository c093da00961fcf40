#include "web/web_listener.h"

#include "core/transport/push_request_reader.h"

#include <QHash>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kvl {

namespace {

constexpr qsizetype kReadPiece = 16 * 1024;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char *ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

struct TWebConnection {
    int Fd = -1;
    quint32 Address = 0;
    QString Remote;
    THttpHeadReader Head;
    QByteArray In;
    QByteArray Out;  // the reply's head
    QByteArray Body; // shared with the answer, not copied: a /metrics answer is tens of MB
    qsizetype OutSent = 0; // of head and body
    qint64 DeadlineMs = 0;
    int Requests = 0;
    bool Writing = false;
    bool CloseAfterReply = false;
};

} // namespace

QByteArray FormatWebReplyHead(const TWebResponse &response, bool keepAlive)
{
    QByteArray out;
    out.reserve(512);
    out += "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + ReasonPhrase(response.Status) + "\r\n";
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

class TWebListener::TLoop {
public:
    TLoop(THandler &handler, const TWebListenerOptions &options, int listenFd)
        : m_handler(handler), m_options(options), m_listen(listenFd), m_buffer(kReadPiece, '\0')
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        Watch(m_listen, EPOLLIN, EPOLL_CTL_ADD);
        Watch(m_wake, EPOLLIN, EPOLL_CTL_ADD);
    }

    ~TLoop()
    {
        for (auto &[fd, connection] : m_connections)
            ::close(fd);
        ::close(m_listen);
        ::close(m_wake);
        ::close(m_epoll);
    }

    void RequestStop()
    {
        m_stop = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }

    void Run()
    {
        epoll_event events[64];
        while (!m_stop) {
            const int count = ::epoll_wait(m_epoll, events, 64, NextTimeoutMs());
            if (count < 0 && errno != EINTR)
                break;
            for (int i = 0; i < count && !m_stop; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_wake)
                    continue;
                if (fd == m_listen) {
                    Accept();
                    continue;
                }
                const auto found = m_connections.find(fd);
                if (found == m_connections.end())
                    continue;
                if (found->second->Writing)
                    Write(*found->second);
                else
                    Read(*found->second);
            }
            Expire();
        }
    }

private:
    void Watch(int fd, quint32 events, int operation)
    {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, operation, fd, &event);
    }

    int NextTimeoutMs() const
    {
        qint64 next = NowMs() + 1000;
        for (const auto &entry : m_connections)
            next = std::min(next, entry.second->DeadlineMs);
        return int(std::clamp<qint64>(next - NowMs(), 0, 1000));
    }

    void Expire()
    {
        const qint64 now = NowMs();
        std::vector<int> late;
        for (const auto &[fd, connection] : m_connections)
            if (connection->DeadlineMs <= now)
                late.push_back(fd);
        for (const int fd : late)
            Close(fd);
    }

    void Accept()
    {
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const quint32 address = ntohl(peer.sin_addr.s_addr);
            if (int(m_connections.size()) >= m_options.MaxConnections
                || m_perAddress.value(address) >= m_options.MaxConnectionsPerAddress) {
                static const QByteArray busy = FormatWebReply(TWebResponse::Text(503, "Busy, try again"), false, false);
                [[maybe_unused]] const ssize_t sent = ::send(fd, busy.constData(), size_t(busy.size()), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            ++m_perAddress[address];
            auto connection = std::make_unique<TWebConnection>();
            connection->Fd = fd;
            connection->Address = address;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            connection->Remote = QString::fromLatin1(text);
            connection->DeadlineMs = NowMs() + m_options.HeadTimeoutMs;
            Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
            m_connections.emplace(fd, std::move(connection));
        }
    }

    void Close(int fd)
    {
        const auto found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        if (--m_perAddress[found->second->Address] <= 0)
            m_perAddress.remove(found->second->Address);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        m_connections.erase(found);
    }

    void Read(TWebConnection &c)
    {
        const ssize_t got = ::recv(c.Fd, m_buffer.data(), size_t(m_buffer.size()), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            Close(c.Fd);
            return;
        }
        if (got < 0)
            return;
        if (c.Requests > 0 && !c.Head.Started())
            c.DeadlineMs = NowMs() + m_options.HeadTimeoutMs;
        c.In.append(m_buffer.constData(), got);
        Take(c);
    }

    // Answers the request whose head is in; what follows waits for the reply to go.
    void Take(TWebConnection &c)
    {
        const qsizetype used = c.Head.Feed(c.In.constData(), c.In.size());
        c.In.remove(0, used);
        if (c.Head.State() == THttpReadState::NeedMore)
            return;
        if (c.Head.State() == THttpReadState::Failed) {
            Reply(c, TWebResponse::Text(c.Head.ErrorStatus(), "Bad request"), false, false);
            return;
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
    }

    void Reply(TWebConnection &c, const TWebResponse &response, bool head, bool keepAlive)
    {
        c.Out = FormatWebReplyHead(response, keepAlive);
        c.Body = head ? QByteArray() : response.Body;
        c.OutSent = 0;
        c.CloseAfterReply = !keepAlive;
        c.Writing = true;
        c.DeadlineMs = NowMs() + m_options.WriteTimeoutMs;
        Watch(c.Fd, EPOLLOUT | EPOLLRDHUP, EPOLL_CTL_MOD);
        Write(c);
    }

    void Write(TWebConnection &c)
    {
        const qsizetype total = c.Out.size() + c.Body.size();
        while (c.OutSent < total) {
            iovec pieces[2];
            int count = 0;
            if (c.OutSent < c.Out.size())
                pieces[count++] = {const_cast<char *>(c.Out.constData() + c.OutSent), size_t(c.Out.size() - c.OutSent)};
            const qsizetype bodySent = std::max<qsizetype>(0, c.OutSent - c.Out.size());
            if (bodySent < c.Body.size())
                pieces[count++] = {const_cast<char *>(c.Body.constData() + bodySent), size_t(c.Body.size() - bodySent)};
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = size_t(count);
            const ssize_t sent = ::sendmsg(c.Fd, &message, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return;
                Close(c.Fd);
                return;
            }
            c.OutSent += sent;
        }
        if (c.CloseAfterReply) {
            ::shutdown(c.Fd, SHUT_WR);
            Close(c.Fd);
            return;
        }
        c.Out.clear();
        c.Body.clear();
        c.OutSent = 0;
        c.Writing = false;
        c.Head = THttpHeadReader();
        c.DeadlineMs = NowMs() + m_options.KeepAliveMs;
        Watch(c.Fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
        if (!c.In.isEmpty())
            Take(c);
    }

    THandler &m_handler;
    TWebListenerOptions m_options;
    int m_listen = -1;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    QByteArray m_buffer;
    std::unordered_map<int, std::unique_ptr<TWebConnection>> m_connections;
    QHash<quint32, int> m_perAddress;
};

TWebListener::TWebListener(THandler handler) : m_handler(std::move(handler)) {}

TWebListener::~TWebListener() { Stop(); }

Status TWebListener::Start(const TWebListenerOptions &options)
{
    Stop();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(options.Port));
    if (::inet_pton(AF_INET, options.Address.toLatin1().constData(), &address.sin_addr) != 1)
        return Status::Fail(QStringLiteral("%1 is no IPv4 address").arg(options.Address));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Status::Fail(QString::fromLocal8Bit(std::strerror(errno)));
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return Status::Fail(QStringLiteral("%1:%2 cannot be taken (%3)").arg(options.Address).arg(options.Port).arg(reason));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    m_boundPort = ntohs(bound.sin_port);
    m_loop = std::make_unique<TLoop>(m_handler, options, fd);
    m_thread = std::thread([loop = m_loop.get()] { loop->Run(); });
    return Status::Ok();
}

void TWebListener::Stop()
{
    if (!m_thread.joinable())
        return;
    m_loop->RequestStop();
    m_thread.join();
    m_loop.reset();
}

} // namespace kvl
