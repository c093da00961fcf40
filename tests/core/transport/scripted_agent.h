#pragma once
// An agent on loopback that answers every connection with the same fixed bytes: for the
// framing cases the simulator has no mode for. It runs on its own thread with plain
// sockets, so a blocking client may use it from the test's thread.
#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kvl::test {

class TScriptedAgent {
public:
    enum class TAfterReply { Close, Hold };

    explicit TScriptedAgent(QByteArray reply, TAfterReply after = TAfterReply::Close)
        : m_reply(std::move(reply))
        , m_after(after)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Loopback(0);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TScriptedAgent()
    {
        m_stop = true;
        // Wakes the accept with a connection of our own.
        const int wake = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(m_port);
        ::connect(wake, reinterpret_cast<sockaddr *>(&address), sizeof address);
        m_thread.join();
        ::close(wake);
        ::close(m_listener);
    }

    int Port() const { return m_port; }
    // The reply of the connections from now on.
    void SetReply(QByteArray reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    // What the last client sent before the reply went out.
    QByteArray Command() const
    {
        std::lock_guard lock(m_mutex);
        return m_command;
    }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        return address;
    }

    void Serve()
    {
        while (!m_stop) {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0 || m_stop) {
                if (peer >= 0)
                    ::close(peer);
                continue;
            }
            QByteArray command;
            char ch = 0;
            while (!command.endsWith('\n') && ::recv(peer, &ch, 1, 0) == 1)
                command += ch;
            QByteArray reply;
            {
                std::lock_guard lock(m_mutex);
                m_command = command;
                reply = m_reply;
            }
            for (qsizetype sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(peer, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            if (m_after == TAfterReply::Hold) {
                char sink[256];
                while (::recv(peer, sink, sizeof sink, 0) > 0) {
                }
            }
            ::close(peer);
        }
    }

    QByteArray m_reply;
    TAfterReply m_after;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_command;
    std::thread m_thread;
};

// A loopback port that is bound but does not listen: connections to it are refused.
class TRefusingPort {
public:
    TRefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TRefusingPort() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace kvl::test
