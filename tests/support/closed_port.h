#pragma once
// A loopback TCP port on which nothing listens, held for the object's life: bound but never
// listening, it refuses every connection, and no test program running beside this one can
// take it over (a port only freed after asking could be listened on by then).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::test {

class TClosedPort {
public:
    TClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TClosedPort(const TClosedPort &) = delete;
    TClosedPort &operator=(const TClosedPort &) = delete;

    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace kvl::test
