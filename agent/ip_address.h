#pragma once
// IP addresses and networks as the agent's listener and allow-list need them, on the C
// library alone: the agent links no network library beyond the system's own sockets.
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

struct sockaddr;
struct sockaddr_storage;

namespace kvl::agent {

struct TIpAddress {
    bool IsV6 = false;
    std::array<unsigned char, 16> Bytes{}; // an IPv4 address in the first four

    // Dotted IPv4 or IPv6 text, strictly (inet_pton): no host names, no shortened forms.
    static std::optional<TIpAddress> Parse(const QString &text);
    static std::optional<TIpAddress> FromSockaddr(const sockaddr *address);

    QString ToString() const;
    bool IsLoopback() const;
    bool IsLinkLocal() const;
    // ::ffff:a.b.c.d, an IPv4 address in IPv6 form.
    bool IsMapped() const;
    // A dual-stack listener sees an IPv4 peer as ::ffff:a.b.c.d; its IPv4 form.
    TIpAddress Unmapped() const;
    // The socket address with this address and port; its length.
    unsigned ToSockaddr(quint16 port, sockaddr_storage *out) const;
    bool operator==(const TIpAddress &) const = default;
};

struct TIpNetwork {
    TIpAddress Address;
    int PrefixLength = 0;

    // "a.b.c.d", "a.b.c.d/n", "a.b.c.d/m.m.m.m", "v6", "v6/n".
    static std::optional<TIpNetwork> Parse(const QString &text);
    bool Contains(const TIpAddress &address) const;
    QString ToString() const;
};

// The kernel's TCP socket tables, IPv4 and IPv6.
inline const QStringList kTcpSocketTables{QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")};

// The user id owning the TCP socket bound at local:localPort and connected to
// remote:remotePort, as the socket tables list it; nullopt when none does. A peer on this
// host is found so: its socket is the one whose far end is the agent's accepted socket.
std::optional<uint> TcpSocketOwner(const TIpAddress &local, quint16 localPort, const TIpAddress &remote,
                                   quint16 remotePort, const QStringList &tables = kTcpSocketTables);

// The addresses of this host's interfaces that are up, neither loopback nor link-local,
// IPv4 before IPv6.
QList<TIpAddress> HostAddresses();

} // namespace kvl::agent
