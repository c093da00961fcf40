#include "core/transport/http_server_loop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace kvl {
namespace {

constexpr qsizetype kReadPiece = 64 * 1024;
// Read at most this much from one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;
constexpr int kAcceptPauseMs = 100;
constexpr int kAcceptsPerTurn = 64;
// A crowd that keeps every connection taken is told in the log once in this while.
constexpr qint64 kFullLogIntervalMs = 60000;

int OpenSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

int MaxLingeringRefusals(int maxConnections)
{
    return std::max(4, maxConnections / 8);
}

THttpServerLoopOptions NetworkLoopOptions(int maxConnections, int maxConnectionsPerAddress, int writeTimeoutMs,
                                          QByteArray busyReply)
{
    THttpServerLoopOptions loop;
    loop.MaxConnections = maxConnections;
    loop.MaxConnectionsPerAddress = maxConnectionsPerAddress;
    loop.BusyReply = std::move(busyReply);
    loop.WriteTimeoutMs = writeTimeoutMs;
    loop.LingerMs = kHttpLingerMs;
    loop.MaxLingering = MaxLingeringRefusals(maxConnections);
    loop.ReserveDescriptor = true;
    return loop;
}

qint64 HttpLoopNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char *HttpReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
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

TListenSocket OpenListenSocket(const QString &address, int port)
{
    TListenSocket result;
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &bound.sin_addr) != 1) {
        result.Failure = TListenSocket::TFailure::Address;
        result.Error = EADDRNOTAVAIL;
        return result;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.Failure = TListenSocket::TFailure::Socket;
        result.Error = errno;
        return result;
    }
    // Only a quick rebind after a stop is wanted, never a port shared with another server.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t length = sizeof bound;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        result.Failure = TListenSocket::TFailure::Bind;
        result.Error = errno;
        ::close(fd);
        return result;
    }
    result.Fd = fd;
    result.Port = ntohs(bound.sin_port);
    return result;
}

THttpServerLoop::THttpServerLoop(THttpServerProtocol &protocol, const THttpServerLoopOptions &options, int listenFd)
    : m_protocol(protocol), m_options(options), m_listen(listenFd), m_readBuffer(kReadPiece, '\0')
{
    if (options.ReserveDescriptor)
        m_spare = OpenSpare();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Watch(m_listen, EPOLLIN, EPOLL_CTL_ADD);
    Watch(m_wake, EPOLLIN, EPOLL_CTL_ADD);
}

THttpServerLoop::~THttpServerLoop()
{
    Stop();
    for (auto &[fd, connection] : m_connections) {
        m_protocol.Closed(*connection);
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

void THttpServerLoop::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void THttpServerLoop::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
}

void THttpServerLoop::Run()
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
            THttpServerConnection &connection = *found->second;
            if (connection.State == THttpServerConnection::TState::Writing)
                Write(connection);
            else
                Read(connection);
        }
        Expire();
    }
}

void THttpServerLoop::Watch(int fd, quint32 events, int operation)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(m_epoll, operation, fd, &event);
}

int THttpServerLoop::NextTimeoutMs() const
{
    qint64 next = HttpLoopNowMs() + 1000;
    for (const auto &entry : m_connections) {
        next = std::min(next, entry.second->DeadlineMs);
        if (entry.second->CheckMs > 0)
            next = std::min(next, entry.second->CheckMs);
    }
    for (const auto &[fd, deadline] : m_turnedAway)
        next = std::min(next, deadline);
    if (m_acceptPausedUntil > 0)
        next = std::min(next, m_acceptPausedUntil);
    return int(std::clamp<qint64>(next - HttpLoopNowMs(), 0, 1000));
}

void THttpServerLoop::Expire()
{
    const qint64 now = HttpLoopNowMs();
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
    int cut = 0;
    for (const auto &[fd, connection] : m_connections) {
        THttpServerConnection &c = *connection;
        if (c.DeadlineMs <= now) {
            late.push_back(fd);
        } else if (c.CheckMs > 0 && c.CheckMs <= now && m_protocol.Overdue(c, now)) {
            late.push_back(fd);
            ++cut;
        }
    }
    for (const int fd : late)
        Close(fd);
    if (cut > 0)
        m_protocol.NoteCut(cut);
}

void THttpServerLoop::Accept()
{
    // Bounded, so that a flood of connections still leaves the others their turn; the
    // listener stays ready and is come back to at once.
    for (int accepted = 0; accepted < kAcceptsPerTurn; ++accepted) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listen, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
                    m_protocol.NoteAcceptPaused(errno);
                m_acceptPausedUntil = HttpLoopNowMs() + kAcceptPauseMs;
                Watch(m_listen, 0, EPOLL_CTL_MOD);
            }
            return;
        }
        if (const QByteArray *refusal = m_protocol.Refusal(peer)) {
            TurnAway(fd, *refusal);
            continue;
        }
        const quint32 address = ntohl(peer.sin_addr.s_addr);
        // Connections beyond a cap are answered as they come, never left waiting for a
        // request: a crowd of idle ones would otherwise hold every later peer in the
        // listener's queue. An idle one makes room first: of the newcomer's own address
        // when that address holds its share, else of the address that holds the most, so
        // that neither one address nor a crowd from several can lock the others out.
        const bool addressFull = m_perAddress.value(address) >= m_options.MaxConnectionsPerAddress;
        if (addressFull || int(m_connections.size()) >= m_options.MaxConnections) {
            const bool madeRoom = EvictIdle(addressFull, address);
            NoteFull(madeRoom);
            if (!madeRoom) {
                TurnAway(fd, m_options.BusyReply);
                continue;
            }
        }
        ++m_perAddress[address];
        std::unique_ptr<THttpServerConnection> connection = m_protocol.NewConnection();
        connection->Fd = fd;
        connection->Address = address;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        connection->Remote = QString::fromLatin1(text);
        m_protocol.BeginRequest(*connection, HttpLoopNowMs());
        Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
        m_connections.emplace(fd, std::move(connection));
    }
}

// Out of descriptors, the one kept in reserve takes the connection waiting first, to
// answer it and close it at once, so that the peer hears to come again instead of
// waiting in the listen queue until a descriptor is free.
THttpServerLoop::TSpareAnswer THttpServerLoop::AnswerWithSpare()
{
    ::close(m_spare);
    m_spare = -1;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        AnswerAndShut(fd, m_options.BusyReply);
        ::close(fd);
    }
    m_spare = OpenSpare();
    if (fd >= 0)
        return TSpareAnswer::Answered;
    return error == EAGAIN || error == EWOULDBLOCK ? TSpareAnswer::NoneWaiting : TSpareAnswer::Unavailable;
}

void THttpServerLoop::NoteOutOfDescriptors(int error)
{
    const qint64 now = HttpLoopNowMs();
    if (m_descriptorsLoggedMs != 0 && now - m_descriptorsLoggedMs < kFullLogIntervalMs)
        return;
    m_descriptorsLoggedMs = now;
    m_protocol.NoteOutOfDescriptors(error);
}

// With every slot taken, the connection that has waited longest without a byte of a
// request makes room: a peer that sends nothing owes nothing, while one that came to
// ask sends at once. ofAddress: only one of that address; else one of the address that
// holds the most connections, the longest idle among them.
bool THttpServerLoop::EvictIdle(bool ofAddress, quint32 address)
{
    const qint64 idleSince = HttpLoopNowMs() - m_options.IdleBeforeEvictionMs;
    int chosen = -1;
    int chosenShare = 0;
    qint64 chosenStart = 0;
    for (const auto &[fd, connection] : m_connections) {
        if (!connection->Reading() || (ofAddress && connection->Address != address))
            continue;
        const qint64 start = m_protocol.IdleSince(*connection);
        if (start < 0 || start > idleSince)
            continue;
        const int share = m_perAddress.value(connection->Address);
        if (chosen < 0 || share > chosenShare || (share == chosenShare && start < chosenStart)) {
            chosen = fd;
            chosenShare = share;
            chosenStart = start;
        }
    }
    if (chosen < 0)
        return false;
    Close(chosen);
    return true;
}

// A crowd that keeps the slots taken is told in the log once in a while, with what
// became of the newcomers meanwhile.
void THttpServerLoop::NoteFull(bool madeRoom)
{
    ++(madeRoom ? m_evictedSinceNote : m_turnedAwaySinceNote);
    const qint64 now = HttpLoopNowMs();
    if (m_fullLoggedMs != 0 && now - m_fullLoggedMs < kFullLogIntervalMs)
        return;
    m_fullLoggedMs = now;
    m_protocol.NoteFull(m_evictedSinceNote, m_turnedAwaySinceNote);
    m_evictedSinceNote = 0;
    m_turnedAwaySinceNote = 0;
}

// Answers a connection there is no room for, so that a peer hears to come again rather
// than meeting a reset. Lingering, what it sent already is read first, and a few such
// connections linger a moment in a list of their own, so that the answer is not lost to
// a reset either; when that list is full, the one that lingered longest goes.
void THttpServerLoop::TurnAway(int fd, const QByteArray &reply)
{
    if (m_options.LingerMs <= 0) {
        [[maybe_unused]] const ssize_t sent = ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::close(fd);
        return;
    }
    AnswerAndShut(fd, reply);
    if (int(m_turnedAway.size()) >= m_options.MaxLingering && !m_turnedAway.empty()) {
        const auto longest = std::min_element(m_turnedAway.begin(), m_turnedAway.end(),
                                              [](const auto &a, const auto &b) { return a.second < b.second; });
        CloseTurnedAway(longest->first);
    }
    m_turnedAway.emplace(fd, HttpLoopNowMs() + m_options.LingerMs);
    Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
}

// What the peer sent already is read first, so that it does not turn the close into a
// reset that could destroy the answer.
void THttpServerLoop::AnswerAndShut(int fd, const QByteArray &reply)
{
    for (int turn = 0;
         turn < kReadsPerTurn && ::recv(fd, m_readBuffer.data(), size_t(m_readBuffer.size()), MSG_DONTWAIT) > 0;
         ++turn) {
    }
    [[maybe_unused]] const ssize_t sent = ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
}

// Reads and drops what a turned-away peer still sends, until it closes.
void THttpServerLoop::DrainTurnedAway(int fd)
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

void THttpServerLoop::CloseTurnedAway(int fd)
{
    if (m_turnedAway.erase(fd) == 0)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
}

void THttpServerLoop::Close(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    m_protocol.Closed(*found->second);
    if (--m_perAddress[found->second->Address] <= 0)
        m_perAddress.remove(found->second->Address);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_connections.erase(found);
}

void THttpServerLoop::Read(THttpServerConnection &c)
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
        if (c.State == THttpServerConnection::TState::Lingering)
            continue;
        m_protocol.Received(c, got);
        Feed(c, m_readBuffer.constData(), got);
        if (m_connections.find(fd) == m_connections.end() || c.State == THttpServerConnection::TState::Writing)
            return;
    }
}

void THttpServerLoop::Feed(THttpServerConnection &c, const char *data, qsizetype size)
{
    const qsizetype used = m_protocol.Take(c, data, size);
    if (c.State != THttpServerConnection::TState::Writing)
        return;
    if (!c.CloseAfterReply && used < size)
        c.In.append(data + used, size - used);
    c.DeadlineMs = HttpLoopNowMs() + m_options.WriteTimeoutMs;
    Write(c);
}

void THttpServerLoop::Write(THttpServerConnection &c)
{
    const int fd = c.Fd;
    const qsizetype total = c.Out.size() + c.OutBody.size();
    while (c.OutSent < total) {
        iovec pieces[2];
        int count = 0;
        if (c.OutSent < c.Out.size())
            pieces[count++] = {const_cast<char *>(c.Out.constData() + c.OutSent), size_t(c.Out.size() - c.OutSent)};
        const qsizetype bodySent = std::max<qsizetype>(0, c.OutSent - c.Out.size());
        if (bodySent < c.OutBody.size())
            pieces[count++] = {const_cast<char *>(c.OutBody.constData() + bodySent),
                               size_t(c.OutBody.size() - bodySent)};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            c.OutSent += sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c.WatchingOut) {
                c.WatchingOut = true;
                Watch(fd, EPOLLOUT, EPOLL_CTL_MOD);
            }
            return;
        } else {
            Close(fd);
            return;
        }
    }
    c.Out.clear();
    c.OutBody.clear();
    c.OutSent = 0;
    if (c.WatchingOut) {
        c.WatchingOut = false;
        Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    }
    if (c.CloseAfterReply) {
        ::shutdown(fd, SHUT_WR);
        if (m_options.LingerMs <= 0) {
            Close(fd);
            return;
        }
        c.State = THttpServerConnection::TState::Lingering;
        c.DeadlineMs = HttpLoopNowMs() + m_options.LingerMs;
        return;
    }
    c.State = THttpServerConnection::TState::Reading;
    m_protocol.BeginRequest(c, HttpLoopNowMs());
    if (!c.In.isEmpty()) {
        const QByteArray next = std::exchange(c.In, QByteArray());
        Feed(c, next.constData(), next.size());
    }
}

} // namespace kvl
