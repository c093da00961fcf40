#pragma once
// A raw connection to a loopback port, for what no proper client sends: half a request, a
// crowd that sends nothing, requests one after another without waiting. Header-only.
#include "support/loopback_connect.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::test {

class TRawPeer {
public:
    explicit TRawPeer(int port, const char *from = "127.0.0.1")
        : m_fd(ConnectLoopbackFrom(port, from)), m_connected(m_fd >= 0)
    {
    }
    ~TRawPeer() { ::close(m_fd); }
    TRawPeer(const TRawPeer &) = delete;
    TRawPeer &operator=(const TRawPeer &) = delete;
    bool Connected() const { return m_connected; }
    // False once the server no longer takes bytes.
    bool Send(const std::string &bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    // Everything the server sends until it closes (or the time-out passes: then Closed false).
    std::string ReadToEnd(int timeoutMs = 20000)
    {
        std::string reply;
        const QDeadlineTimer deadline(timeoutMs);
        m_closed = false;
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            reply.append(buffer, size_t(n));
        }
        return reply;
    }
    bool Closed() const { return m_closed; }
    // Open, and nothing has come from the server.
    bool HeldOpen() const
    {
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace kvl::test
