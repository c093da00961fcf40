#pragma once
// A TCP port free now for a program under test to listen on. A port the system hands out
// for port 0 lies in its ephemeral range, which every outgoing connection of every test
// running beside this one draws from as well, so it may be gone before the program binds
// it. This one is drawn below that range, where only explicit binds land.
#include <QFile>
#include <QRandomGenerator>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::test {

// Whether nothing is bound to `port` on any address.
inline bool PortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(quint16(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

inline int FreePort()
{
    int ephemeralStart = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralStart = range.readAll().simplified().split(' ').value(0).toInt();
    const int low = 10000;
    const int high = ephemeralStart - 1;
    for (int attempt = 0; high > low && attempt < 200; ++attempt) {
        const int port = QRandomGenerator::global()->bounded(low, high + 1);
        if (PortIsFree(port))
            return port;
    }
    // A system whose ephemeral range starts low: take one of it after all.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace kvl::test
