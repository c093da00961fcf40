#pragma once
// IP addresses and networks as the agent's listener and allow-list need them, on the C
// library alone: the agent links no network library beyond the system's own sockets.
#include <QList>
#include <QString>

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

// The addresses of this host's interfaces that are up, neither loopback nor link-local,
// IPv4 before IPv6.
QList<TIpAddress> HostAddresses();

} // namespace kvl::agent
