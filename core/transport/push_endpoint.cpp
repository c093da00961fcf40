#include "core/transport/push_endpoint.h"

#include "core/alerts/net_log.h"

#include "core/transport/push_request_reader.h"
#include "core/transport/tcp_download.h"
#include "foundation/data_folder.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace kvl {
namespace {

QByteArray DecodeFormBytes(std::string_view text)
{
    QByteArray bytes(qsizetype(text.size()), Qt::Uninitialized);
    char *out = bytes.data();
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        int high = 0;
        int low = 0;
        if (c == '+') {
            *out++ = ' ';
        } else if (c == '%' && i + 2 < size && (high = HexDigitValue(text[i + 1])) >= 0
                   && (low = HexDigitValue(text[i + 2])) >= 0) {
            *out++ = char(high * 16 + low);
            i += 2;
        } else {
            *out++ = c;
        }
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

// Plain ASCII needs no converter in a code page that keeps it as it is.
QString FormBytesText(const QByteArray &bytes, const QByteArray &codePage, bool asciiCompatible)
{
    if (asciiCompatible && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    return DecodeAgentText(bytes, codePage);
}

QString DecodeFormText(std::string_view text, const QByteArray &codePage, bool asciiCompatible)
{
    return FormBytesText(DecodeFormBytes(text), codePage, asciiCompatible);
}

} // namespace

void DecodeFormParameters(std::string_view text, const QByteArray &codePage, bool asciiCompatible,
                          QList<QPair<QString, QString>> &parameters)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            parameters.append({DecodeFormText(name, codePage, asciiCompatible),
                               DecodeFormText(value, codePage, asciiCompatible)});
        }
        start = end + 1;
    }
}

namespace {

constexpr qsizetype kReadPiece = 64 * 1024;
// Read at most this much from one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;
constexpr qsizetype kMaxClientBytes = 1024;
// After a reply that ends the connection, what the peer still sends is read and dropped
// for a moment, so that its unread bytes do not turn the close into a reset that could
// destroy the reply before the peer has read it.
constexpr int kLingerMs = 2000;
constexpr int kAcceptPauseMs = 100;
constexpr int kAcceptsPerTurn = 64;
constexpr qint64 kIdleBeforeEvictionMs = 1000;
// A crowd that keeps every connection taken is told in the log once in this while.
constexpr qint64 kFullLogIntervalMs = 60000;
// A connection's socket, and the spool file of the report it brings.
constexpr int kDescriptorsPerPushConnection = 2;
constexpr char kSpoolFolderName[] = "push-spool";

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
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// The path as the request names it: "%XX" decoded ("+" stays), read as UTF-8.
QString DecodedPath(const QByteArray &path)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path));
}

struct TPushConnection {
    enum class TPhase { Head, Body, Reply, Linger };

    int Fd = -1;
    quint32 Address = 0;
    QString Remote;
    TPhase Phase = TPhase::Head;
    qint64 StartMs = 0;
    qint64 DeadlineMs = 0;
    int Requests = 0;

    // Bytes received in all, and where the body's current span began.
    qint64 ReceivedBytes = 0;
    qint64 SpanStartBytes = 0;
    qint64 SpanEndMs = 0; // 0: outside a body

    std::unique_ptr<THttpHeadReader> HeadReader;
    THttpRequestHead Head;
    QString Path;
    TPushRoute Route = TPushRoute::NotFound;
    std::unique_ptr<THttpBodyReader> Body;
    qint64 BodyLimit = 0;
    qint64 BodyBytes = 0; // taken from the budget
    qint64 MemoryBytes = 0; // taken from the memory budget for the report
    int Refusal = 0;      // a status decided while the body came
    QByteArray SmallBody;
    PPushFilterSnapshot Filters;
    std::unique_ptr<TPushReportWriter> Writer;
    std::unique_ptr<TPushContentMatcher> Matcher;
    std::unique_ptr<TFormStreamReader> Form;

    QByteArray In; // bytes of a next request that came with the last one
    QByteArray Out;
    qsizetype OutSent = 0;
    bool CloseAfterReply = false;
};

} // namespace

class TPushEndpoint::TLoop {
public:
    TLoop(TPushEndpoint &owner, const TPushEndpointOptions &options, int listenFd, QString spoolFolder)
        : m_owner(owner), m_options(options), m_listen(listenFd), m_spool(std::move(spoolFolder)),
          m_asciiCompatible(IsAsciiCompatibleCodePage(options.CodePage)),
          m_budget(std::make_shared<TPushBodyBudget>(options.BodyBudgetBytes)),
          m_memoryBudget(std::make_shared<TPushBodyBudget>(options.MemoryBudgetBytes)), m_readBuffer(kReadPiece, '\0'),
          m_minSpanBytes(std::max<qint64>(1, qint64(options.MinBodyBytesPerSecond) * options.BodyStallMs / 1000)),
          m_busyReply("HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + QByteArray::number(options.RetryAfterSeconds)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
          m_forbiddenReply("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
          m_maxRefused(MaxLingeringRefusals(options.MaxConnections))
    {
        m_spare = OpenSpare();
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        Watch(m_listen, EPOLLIN, EPOLL_CTL_ADD);
        Watch(m_wake, EPOLLIN, EPOLL_CTL_ADD);
    }

    ~TLoop()
    {
        for (auto &[fd, connection] : m_connections) {
            ReleaseBody(*connection);
            ::close(fd);
        }
        m_connections.clear();
        for (const auto &[fd, deadline] : m_turnedAway)
            ::close(fd);
        ::close(m_listen);
        if (m_spare >= 0)
            ::close(m_spare);
        ::close(m_wake);
        ::close(m_epoll);
    }

    bool IsValid() const { return m_epoll >= 0 && m_wake >= 0; }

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
                if (found == m_connections.end()) {
                    DrainTurnedAway(fd);
                    continue;
                }
                TPushConnection &connection = *found->second;
                if (connection.Phase == TPushConnection::TPhase::Reply)
                    Write(connection);
                else
                    Read(connection);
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
        for (const auto &entry : m_connections) {
            next = std::min(next, entry.second->DeadlineMs);
            if (entry.second->SpanEndMs > 0)
                next = std::min(next, entry.second->SpanEndMs);
        }
        for (const auto &[fd, deadline] : m_turnedAway)
            next = std::min(next, deadline);
        if (m_acceptPausedUntil > 0)
            next = std::min(next, m_acceptPausedUntil);
        return int(std::clamp<qint64>(next - NowMs(), 0, 1000));
    }

    void Expire()
    {
        const qint64 now = NowMs();
        if (m_acceptPausedUntil > 0 && now >= m_acceptPausedUntil) {
            m_acceptPausedUntil = 0;
            Watch(m_listen, EPOLLIN, EPOLL_CTL_MOD);
        }
        std::vector<int> late;
        for (const auto &[fd, deadline] : m_turnedAway)
            if (deadline <= now)
                late.push_back(fd);
        for (const int fd : late)
            CloseTurnedAway(fd);
        late.clear();
        int stalled = 0;
        for (const auto &[fd, connection] : m_connections) {
            TPushConnection &c = *connection;
            if (c.DeadlineMs <= now) {
                late.push_back(fd);
            } else if (c.SpanEndMs > 0 && c.SpanEndMs <= now) {
                if (c.ReceivedBytes - c.SpanStartBytes < m_minSpanBytes) {
                    late.push_back(fd);
                    ++stalled;
                } else {
                    c.SpanStartBytes = c.ReceivedBytes;
                    c.SpanEndMs = now + m_options.BodyStallMs;
                }
            }
        }
        // A request past its deadline, or whose body stalled, gets no reply: the peer had
        // its time.
        for (const int fd : late)
            Close(fd);
        if (stalled > 0)
            WriteNetLog(QStringLiteral("Push endpoint: %1 request(s) cut, their body below %2 bytes in %3 ms")
                            .arg(stalled)
                            .arg(m_minSpanBytes)
                            .arg(m_options.BodyStallMs));
    }

    void Accept()
    {
        // Bounded, so that a flood of connections still leaves the others their turn; the
        // listener stays ready and is come back to at once.
        for (int accepted = 0; accepted < kAcceptsPerTurn; ++accepted) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr *>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if ((errno == EMFILE || errno == ENFILE) && m_spare >= 0) {
                    const int error = errno;
                    const TSpareAnswer answer = AnswerWithSpare();
                    if (answer == TSpareAnswer::Answered) {
                        NoteOutOfDescriptors(error);
                        continue;
                    }
                    if (answer == TSpareAnswer::NoneWaiting)
                        return;
                    errno = error;
                }
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: wait a moment instead of spinning on the listener.
                    if (m_acceptPausedUntil == 0)
                        WriteNetLog(QStringLiteral("Push endpoint: connections not accepted for now (%1)")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
                    m_acceptPausedUntil = NowMs() + kAcceptPauseMs;
                    Watch(m_listen, 0, EPOLL_CTL_MOD);
                }
                return;
            }
            const quint32 address = ntohl(peer.sin_addr.s_addr);
            if (!m_options.Allowed.Allows(address)) {
                NoteForbidden(peer);
                TurnAway(fd, m_forbiddenReply);
                continue;
            }
            // Connections beyond a cap are answered as they come, never left waiting for a
            // request: a crowd of idle ones would otherwise hold every later peer in the
            // listener's queue.
            if (m_serving >= m_options.MaxConnections && !EvictIdle()) {
                const qint64 now = NowMs();
                if (m_fullLoggedMs == 0 || now - m_fullLoggedMs >= kFullLogIntervalMs) {
                    m_fullLoggedMs = now;
                    WriteNetLog(QStringLiteral("Push endpoint: all %1 connections in use, pushes answered 503 for now")
                                    .arg(m_options.MaxConnections));
                }
                TurnAway(fd, m_busyReply);
                continue;
            }
            if (m_perAddress.value(address) >= m_options.MaxConnectionsPerAddress) {
                TurnAway(fd, m_busyReply);
                continue;
            }
            ++m_perAddress[address];
            ++m_serving;
            auto connection = std::make_unique<TPushConnection>();
            connection->Fd = fd;
            connection->Address = address;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            connection->Remote = QString::fromLatin1(text);
            BeginRequest(*connection, NowMs());
            Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
            m_connections.emplace(fd, std::move(connection));
        }
    }

    enum class TSpareAnswer { Answered, NoneWaiting, Unavailable };

    // Out of descriptors, the one kept in reserve takes the connection waiting first, to
    // answer it 503 and close it at once, so that the peer hears to come again instead of
    // waiting in the listen queue until a descriptor is free.
    TSpareAnswer AnswerWithSpare()
    {
        ::close(m_spare);
        m_spare = -1;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        const int error = errno;
        if (fd >= 0) {
            AnswerAndShut(fd, m_busyReply);
            ::close(fd);
        }
        m_spare = OpenSpare();
        if (fd >= 0)
            return TSpareAnswer::Answered;
        return error == EAGAIN || error == EWOULDBLOCK ? TSpareAnswer::NoneWaiting : TSpareAnswer::Unavailable;
    }

    static int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

    void NoteOutOfDescriptors(int error)
    {
        const qint64 now = NowMs();
        if (m_descriptorsLoggedMs != 0 && now - m_descriptorsLoggedMs < kFullLogIntervalMs)
            return;
        m_descriptorsLoggedMs = now;
        WriteNetLog(QStringLiteral("Push endpoint: out of descriptors (%1), connections answered 503 for now")
                        .arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    // Said once a minute at most, with how many came meanwhile: a peer that knocks all
    // day must not fill the log.
    void NoteForbidden(const sockaddr_in &peer)
    {
        ++m_forbidden;
        const qint64 now = NowMs();
        if (m_forbiddenLoggedMs != 0 && now - m_forbiddenLoggedMs < kFullLogIntervalMs)
            return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        WriteNetLog(QStringLiteral("Push endpoint: connection from %1 refused (403), not in PushAllowed=%2; "
                                   "%3 refused since the last such line")
                        .arg(QString::fromLatin1(text), m_options.Allowed.Text())
                        .arg(m_forbidden));
        m_forbiddenLoggedMs = now;
        m_forbidden = 0;
    }

    // With every slot taken, the connection that has waited longest without a byte of a
    // request makes room: a peer that sends nothing owes nothing, while one that came to
    // push sends at once. Only one idle for a while goes, so that a burst of newcomers
    // cannot push out a push accepted with it before its first bytes were read.
    bool EvictIdle()
    {
        const qint64 idleSince = NowMs() - kIdleBeforeEvictionMs;
        int oldest = -1;
        qint64 oldestStart = 0;
        for (const auto &[fd, connection] : m_connections) {
            const TPushConnection &c = *connection;
            if (c.Phase != TPushConnection::TPhase::Head || c.HeadReader->Started() || c.StartMs > idleSince)
                continue;
            if (oldest < 0 || c.StartMs < oldestStart) {
                oldest = fd;
                oldestStart = c.StartMs;
            }
        }
        if (oldest < 0)
            return false;
        Close(oldest);
        return true;
    }

    // Answers a connection there is no room for, so that an agent hears to come again
    // rather than meeting a reset. What it sent already is read first, and a few such
    // connections linger a moment in a list of their own, so that the answer is not lost
    // to a reset either; when that list is full, the one that lingered longest goes.
    void TurnAway(int fd, const QByteArray &reply)
    {
        AnswerAndShut(fd, reply);
        if (int(m_turnedAway.size()) >= m_maxRefused) {
            const auto longest = std::min_element(m_turnedAway.begin(), m_turnedAway.end(),
                                                  [](const auto &a, const auto &b) { return a.second < b.second; });
            CloseTurnedAway(longest->first);
        }
        m_turnedAway.emplace(fd, NowMs() + kLingerMs);
        Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    }

    // What the peer sent already is read first, so that it does not turn the close into a
    // reset that could destroy the answer.
    void AnswerAndShut(int fd, const QByteArray &reply)
    {
        for (int turn = 0;
             turn < kReadsPerTurn && ::recv(fd, m_readBuffer.data(), size_t(m_readBuffer.size()), MSG_DONTWAIT) > 0;
             ++turn) {
        }
        [[maybe_unused]] const ssize_t sent = ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }

    // Reads and drops what a turned-away peer still sends, until it closes.
    void DrainTurnedAway(int fd)
    {
        if (m_turnedAway.find(fd) == m_turnedAway.end())
            return;
        for (;;) {
            const ssize_t got = ::recv(fd, m_readBuffer.data(), size_t(m_readBuffer.size()), 0);
            if (got > 0)
                continue;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            CloseTurnedAway(fd);
            return;
        }
    }

    void CloseTurnedAway(int fd)
    {
        if (m_turnedAway.erase(fd) == 0)
            return;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }

    void Close(int fd)
    {
        const auto found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        ReleaseBody(*found->second);
        --m_serving;
        if (--m_perAddress[found->second->Address] <= 0)
            m_perAddress.remove(found->second->Address);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        m_connections.erase(found);
    }

    void ReleaseBody(TPushConnection &c)
    {
        if (c.BodyBytes > 0)
            m_budget->Give(c.BodyBytes);
        c.BodyBytes = 0;
        if (c.MemoryBytes > 0)
            m_memoryBudget->Give(c.MemoryBytes);
        c.MemoryBytes = 0;
        c.Writer.reset();
        c.Form.reset();
        c.Matcher.reset();
        c.Body.reset();
        c.SmallBody.clear();
        c.Filters.reset();
    }

    void BeginRequest(TPushConnection &c, qint64 now)
    {
        c.Phase = TPushConnection::TPhase::Head;
        c.SpanEndMs = 0;
        c.StartMs = now;
        c.DeadlineMs = now + (c.Requests > 0 ? m_options.KeepAliveMs : m_options.HeadTimeoutMs);
        c.HeadReader = std::make_unique<THttpHeadReader>();
        c.Head = THttpRequestHead();
        c.Refusal = 0;
        c.CloseAfterReply = false;
    }

    void Read(TPushConnection &c)
    {
        const int fd = c.Fd;
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
            const ssize_t got = ::recv(fd, m_readBuffer.data(), size_t(m_readBuffer.size()), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0) {
                // The peer ended or broke the connection; an unfinished request is no request.
                Close(fd);
                return;
            }
            if (c.Phase == TPushConnection::TPhase::Linger)
                continue;
            c.ReceivedBytes += got;
            Take(c, m_readBuffer.constData(), got);
            if (m_connections.find(fd) == m_connections.end() || c.Phase == TPushConnection::TPhase::Reply)
                return;
        }
    }

    // Hands received bytes to the request's readers; leaves the connection in the reply
    // phase once a reply is ready.
    void Take(TPushConnection &c, const char *data, qsizetype size)
    {
        while (size > 0 && (c.Phase == TPushConnection::TPhase::Head || c.Phase == TPushConnection::TPhase::Body)) {
            if (c.Phase == TPushConnection::TPhase::Head) {
                if (!c.HeadReader->Started())
                    c.DeadlineMs = c.StartMs + m_options.HeadTimeoutMs;
                const qsizetype used = c.HeadReader->Feed(data, size);
                data += used;
                size -= used;
                if (c.HeadReader->State() == THttpReadState::Failed)
                    Refuse(c, c.HeadReader->ErrorStatus());
                else if (c.HeadReader->State() == THttpReadState::Done)
                    StartBody(c);
                continue;
            }
            const qsizetype used =
                c.Body->Feed(data, size, [&](const char *piece, qsizetype length) { TakeBody(c, piece, length); });
            data += used;
            size -= used;
            if (c.Refusal != 0)
                Refuse(c, c.Refusal);
            else if (c.Body->State() == THttpReadState::Failed)
                Refuse(c, 400);
            else if (c.Body->State() == THttpReadState::Done)
                FinishRequest(c);
        }
        if (c.Phase == TPushConnection::TPhase::Reply && !c.CloseAfterReply && size > 0)
            c.In.append(data, size);
        if (c.Phase == TPushConnection::TPhase::Reply)
            Write(c);
    }

    void StartBody(TPushConnection &c)
    {
        c.Head = c.HeadReader->Head();
        c.HeadReader.reset();
        const QByteArray &method = c.Head.Method;
        if (method != "GET" && method != "HEAD" && method != "POST") {
            Refuse(c, 405);
            return;
        }
        const THttpBodyFraming framing = BodyFramingOf(c.Head);
        if (framing.ErrorStatus != 0) {
            Refuse(c, framing.ErrorStatus);
            return;
        }
        c.Path = DecodedPath(c.Head.Path());
        c.Route = RoutePushPath(c.Path);
        const bool hasBody = framing.Chunked || framing.Length > 0;
        if (method != "POST" && hasBody) {
            // Not read, so never taken for the next request: answered, then closed.
            c.CloseAfterReply = true;
            FinishRequest(c);
            return;
        }
        c.BodyLimit = c.Route == TPushRoute::SendData ? m_options.MaxBodyBytes : kMaxOtherBodyBytes;
        if (!framing.Chunked && framing.Length > c.BodyLimit) {
            Refuse(c, 413);
            return;
        }
        if (!framing.Chunked && framing.Length > m_budget->Limit() - m_budget->Used()) {
            Refuse(c, 503);
            return;
        }
        if (hasBody && c.Head.Header("expect").toLower() == "100-continue") {
            static const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::send(c.Fd, goOn.constData(), size_t(goOn.size()), MSG_NOSIGNAL);
        }
        c.Filters = m_owner.Filters();
        if (c.Route == TPushRoute::SendData) {
            // A report declared larger than memory keeps goes to its spool file from the start.
            const qint64 keep = framing.Chunked || framing.Length <= m_options.KeepInMemoryBytes
                ? m_options.KeepInMemoryBytes
                : 0;
            if (keep > 0 && m_memoryBudget->Take(keep))
                c.MemoryBytes = keep;
            c.Writer = std::make_unique<TPushReportWriter>(m_spool, m_options.CodePage, kMaxReceivedReportBytes,
                                                           c.MemoryBytes);
            if (c.Filters->FilterOut || c.Filters->FilterOnly)
                c.Matcher = std::make_unique<TPushContentMatcher>(*c.Filters, m_options.CodePage);
            c.Form = std::make_unique<TFormStreamReader>(
                QByteArray(kPushDataParameter), QList<QByteArray>{QByteArray(kPushClientParameter)}, kMaxClientBytes,
                [&c](const char *data, qsizetype size) {
                    c.Writer->Write(data, size);
                    if (c.Matcher)
                        c.Matcher->Feed(data, size);
                });
        }
        c.Body = std::make_unique<THttpBodyReader>(framing);
        c.Phase = TPushConnection::TPhase::Body;
        c.DeadlineMs = c.StartMs + m_options.RequestTimeoutMs;
        c.SpanStartBytes = c.ReceivedBytes;
        c.SpanEndMs = NowMs() + m_options.BodyStallMs;
        if (c.Body->State() == THttpReadState::Done)
            FinishRequest(c);
    }

    void TakeBody(TPushConnection &c, const char *data, qsizetype size)
    {
        if (c.Refusal != 0)
            return;
        if (c.BodyBytes + size > c.BodyLimit) {
            c.Refusal = 413;
            return;
        }
        if (!m_budget->Take(size)) {
            c.Refusal = 503;
            return;
        }
        c.BodyBytes += size;
        if (c.Form)
            c.Form->Feed(data, size);
        else
            c.SmallBody.append(data, size);
    }

    QString ClientOf(const TFormStreamReader &form) const
    {
        QByteArray bytes;
        bool complete = false;
        // An id longer than any folder name can be is no id.
        if (!form.Kept(QByteArray(kPushClientParameter), bytes, complete) || !complete)
            return QString();
        return FormBytesText(bytes, m_options.CodePage, m_asciiCompatible);
    }

    void FinishRequest(TPushConnection &c)
    {
        TPushRequest push;
        push.Path = c.Path;
        const PPushFilterSnapshot filters = c.Filters ? c.Filters : m_owner.Filters();
        const QByteArray query = c.Head.Query();
        TPushDecision decision;
        PPushedReportFile report;
        if (c.Form) {
            // A posted form comes before the query: its fields are the ones the sender typed.
            c.Form->Finish();
            c.Form->Feed(query.constData(), query.size());
            c.Form->Finish();
            const QString client = ClientOf(*c.Form);
            if (!client.isNull())
                push.Parameters.append({QLatin1String(kPushClientParameter), client});
            const bool written = c.Writer->Finish();
            if (c.Writer->Over()) {
                Refuse(c, 413);
                return;
            }
            TPushDataFacts facts;
            facts.Storable =
                IsStorablePushText(c.Writer->FirstBytes(), c.Writer->TextBytes(), m_options.CodePage);
            facts.FilterOutHit = c.Matcher && c.Matcher->FilterOutHit();
            facts.FilterOnlyHit = c.Matcher && c.Matcher->FilterOnlyHit();
            decision = DecidePushRequest(push, *filters, facts);
            if (decision.Store && !written) {
                WriteNetLog(QStringLiteral("Push from %1 not taken: the report could not be spooled (%2)")
                                .arg(c.Remote, c.Writer->Error()));
                Refuse(c, 503);
                return;
            }
            if (decision.Store && c.Writer->InMemory()) {
                QByteArray bytes = c.Writer->TakeBytes();
                const qint64 held = std::min(c.MemoryBytes, qint64(bytes.capacity()));
                report = std::make_shared<TPushedReportFile>(std::move(bytes), c.BodyBytes, m_budget, held,
                                                             m_memoryBudget);
                m_memoryBudget->Give(c.MemoryBytes - held);
                c.BodyBytes = c.MemoryBytes = 0; // the report holds them now
            } else if (decision.Store) {
                report = std::make_shared<TPushedReportFile>(c.Writer->TakeFile(), c.BodyBytes, m_budget);
                c.BodyBytes = 0; // the spool file holds them now
            }
        } else {
            DecodeFormParameters(std::string_view(c.SmallBody.constData(), size_t(c.SmallBody.size())),
                                 m_options.CodePage, m_asciiCompatible, push.Parameters);
            DecodeFormParameters(std::string_view(query.constData(), size_t(query.size())), m_options.CodePage,
                                 m_asciiCompatible, push.Parameters);
            decision = DecidePushRequest(push, *filters);
        }
        ReleaseBody(c);
        if (report && m_owner.m_onReport)
            m_owner.m_onReport(decision.HostKey, std::move(report));
        ++c.Requests;
        const bool close = c.CloseAfterReply || !c.Head.KeepAlive() || c.Requests >= m_options.KeepAliveMaxRequests;
        Reply(c, decision.StatusCode, decision.ContentType, decision.Body, close);
    }

    void Refuse(TPushConnection &c, int status)
    {
        if (status == 413)
            WriteNetLog(QStringLiteral("Push from %1 refused: body over %2 bytes").arg(c.Remote).arg(c.BodyLimit));
        else if (status == 503 && c.Writer)
            WriteNetLog(QStringLiteral("Push from %1 refused: too many push bytes in flight").arg(c.Remote));
        ReleaseBody(c);
        c.HeadReader.reset();
        Reply(c, status, "text/plain", ReasonPhrase(status), true);
    }

    void Reply(TPushConnection &c, int status, const QByteArray &type, const QByteArray &body, bool close)
    {
        QByteArray &out = c.Out;
        out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\nServer: "
            + m_options.ServerSoftware.toUtf8() + "\r\nContent-Type: " + type + "\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        else if (!c.Head.Http11)
            out += "Connection: keep-alive\r\n";
        out += "\r\n";
        if (c.Head.Method != "HEAD")
            out += body;
        c.OutSent = 0;
        c.SpanEndMs = 0;
        c.CloseAfterReply = close;
        if (close)
            c.In.clear();
        c.Phase = TPushConnection::TPhase::Reply;
        c.DeadlineMs = NowMs() + m_options.WriteTimeoutMs;
    }

    void Write(TPushConnection &c)
    {
        const int fd = c.Fd;
        while (c.OutSent < c.Out.size()) {
            const ssize_t sent =
                ::send(fd, c.Out.constData() + c.OutSent, size_t(c.Out.size() - c.OutSent), MSG_NOSIGNAL);
            if (sent > 0) {
                c.OutSent += sent;
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                Watch(fd, EPOLLOUT, EPOLL_CTL_MOD);
                return;
            } else {
                Close(fd);
                return;
            }
        }
        c.Out.clear();
        c.OutSent = 0;
        if (c.CloseAfterReply) {
            ::shutdown(fd, SHUT_WR);
            c.Phase = TPushConnection::TPhase::Linger;
            c.DeadlineMs = NowMs() + kLingerMs;
            Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
            return;
        }
        Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
        BeginRequest(c, NowMs());
        if (!c.In.isEmpty()) {
            const QByteArray next = std::exchange(c.In, QByteArray());
            Take(c, next.constData(), next.size());
        }
    }

    TPushEndpoint &m_owner;
    const TPushEndpointOptions m_options;
    const int m_listen;
    const QString m_spool;
    const bool m_asciiCompatible;
    std::shared_ptr<TPushBodyBudget> m_budget;
    std::shared_ptr<TPushBodyBudget> m_memoryBudget;
    QByteArray m_readBuffer;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    qint64 m_acceptPausedUntil = 0;
    const qint64 m_minSpanBytes;
    const QByteArray m_busyReply;
    const QByteArray m_forbiddenReply;
    const int m_maxRefused;
    qint64 m_fullLoggedMs = 0;
    qint64 m_forbiddenLoggedMs = 0;
    qint64 m_descriptorsLoggedMs = 0;
    // A descriptor held in reserve, to answer a connection when the process has run out.
    int m_spare = -1;
    int m_forbidden = 0; // refused since the last line about them
    int m_serving = 0; // connections that hold a slot
    std::unordered_map<int, std::unique_ptr<TPushConnection>> m_connections;
    // Connections answered at once and closed, lingering a moment: the moment each goes.
    std::unordered_map<int, qint64> m_turnedAway;
    QHash<quint32, int> m_perAddress;
};

int MaxLingeringRefusals(int maxConnections)
{
    return std::max(4, maxConnections / 8);
}

int PushConnectionsFor(int descriptors)
{
    int connections = std::max(0, descriptors / kDescriptorsPerPushConnection);
    // One more is held in reserve to answer when the process has no descriptor left.
    while (connections > 1
           && kDescriptorsPerPushConnection * connections + MaxLingeringRefusals(connections) + 1 > descriptors)
        --connections;
    return std::max(1, connections);
}

TPushEndpoint::TPushEndpoint(TReportHandler onReport)
    : m_onReport(std::move(onReport)), m_filters(MakePushFilterSnapshot({}, false, {}, false, {}))
{
}

TPushEndpoint::~TPushEndpoint()
{
    Stop();
}

void TPushEndpoint::PublishFilters(PPushFilterSnapshot filters)
{
    std::lock_guard lock(m_filtersMutex);
    m_filters = std::move(filters);
}

PPushFilterSnapshot TPushEndpoint::Filters() const
{
    std::lock_guard lock(m_filtersMutex);
    return m_filters;
}

Status TPushEndpoint::Start(const TPushEndpointOptions &options)
{
    Stop();
    const auto failed = [&](int error) {
        return Status::Fail(QStringLiteral("Could not bind socket to %1:%2 (%3)")
                                .arg(options.BindAddress)
                                .arg(options.Port)
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(options.Port));
    if (::inet_pton(AF_INET, options.BindAddress.toLatin1().constData(), &address.sin_addr) != 1)
        return failed(EADDRNOTAVAIL);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(errno);
    // Only a quick rebind after a stop is wanted, never a port shared with another server.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    const QString spool =
        options.SpoolFolder.isEmpty() ? GetDataFolder() + QLatin1String(kSpoolFolderName) : options.SpoolFolder;
    if (!QDir().mkpath(spool)) {
        ::close(fd);
        return Status::Fail(QStringLiteral("Could not create the folder %1").arg(spool));
    }
    QFile::setPermissions(spool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RemoveStaleSpoolFiles(spool);
    auto loop = std::make_unique<TLoop>(*this, options, fd, spool);
    if (!loop->IsValid())
        return failed(errno);
    m_boundPort = ntohs(address.sin_port);
    m_loop = std::move(loop);
    m_thread = std::thread([loop = m_loop.get()] { loop->Run(); });
    return Status::Ok();
}

void TPushEndpoint::Stop()
{
    if (!m_loop)
        return;
    m_loop->RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_loop.reset();
}

} // namespace kvl
