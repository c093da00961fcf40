#include "agent/ip_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kvl::agent {

namespace {

constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

int Bits(const TIpAddress &address)
{
    return address.IsV6 ? 128 : 32;
}

} // namespace

std::optional<TIpAddress> TIpAddress::Parse(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    TIpAddress address;
    if (::inet_pton(AF_INET, latin.constData(), address.Bytes.data()) == 1)
        return address;
    address.IsV6 = true;
    if (::inet_pton(AF_INET6, latin.constData(), address.Bytes.data()) == 1)
        return address;
    return std::nullopt;
}

std::optional<TIpAddress> TIpAddress::FromSockaddr(const sockaddr *address)
{
    if (!address)
        return std::nullopt;
    TIpAddress out;
    if (address->sa_family == AF_INET) {
        std::memcpy(out.Bytes.data(), &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
        return out;
    }
    if (address->sa_family == AF_INET6) {
        out.IsV6 = true;
        std::memcpy(out.Bytes.data(), &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, 16);
        return out;
    }
    return std::nullopt;
}

QString TIpAddress::ToString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(IsV6 ? AF_INET6 : AF_INET, Bytes.data(), text, sizeof text);
    return QString::fromLatin1(text);
}

bool TIpAddress::IsLoopback() const
{
    if (!IsV6)
        return Bytes[0] == 127;
    static const std::array<unsigned char, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return Bytes == one;
}

bool TIpAddress::IsLinkLocal() const
{
    if (!IsV6)
        return Bytes[0] == 169 && Bytes[1] == 254;
    return Bytes[0] == 0xfe && (Bytes[1] & 0xc0) == 0x80;
}

TIpAddress TIpAddress::Unmapped() const
{
    if (!IsV6 || std::memcmp(Bytes.data(), kMappedPrefix, sizeof kMappedPrefix) != 0)
        return *this;
    TIpAddress v4;
    std::memcpy(v4.Bytes.data(), Bytes.data() + 12, 4);
    return v4;
}

unsigned TIpAddress::ToSockaddr(quint16 port, sockaddr_storage *out) const
{
    std::memset(out, 0, sizeof *out);
    if (!IsV6) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(out);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, Bytes.data(), 4);
        return sizeof *v4;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, Bytes.data(), 16);
    return sizeof *v6;
}

std::optional<TIpNetwork> TIpNetwork::Parse(const QString &text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const std::optional<TIpAddress> address = TIpAddress::Parse(slash < 0 ? text : text.left(slash));
    if (!address)
        return std::nullopt;
    TIpNetwork network{*address, Bits(*address)};
    if (slash < 0)
        return network;
    const QString prefix = text.mid(slash + 1);
    bool ok = false;
    const int length = prefix.toInt(&ok, 10);
    if (ok && !prefix.startsWith(QLatin1Char('+')) && length >= 0 && length <= Bits(*address)) {
        network.PrefixLength = length;
        return network;
    }
    // An IPv4 netmask: its ones must be contiguous.
    const std::optional<TIpAddress> mask = TIpAddress::Parse(prefix);
    if (address->IsV6 || !mask || mask->IsV6)
        return std::nullopt;
    const quint32 bits = quint32(mask->Bytes[0]) << 24 | quint32(mask->Bytes[1]) << 16 | quint32(mask->Bytes[2]) << 8
                         | quint32(mask->Bytes[3]);
    const quint32 inverted = ~bits;
    if ((inverted & (inverted + 1)) != 0)
        return std::nullopt;
    network.PrefixLength = bits ? 32 - __builtin_ctz(bits) : 0;
    return network;
}

bool TIpNetwork::Contains(const TIpAddress &address) const
{
    if (address.IsV6 != Address.IsV6)
        return false;
    const int whole = PrefixLength / 8;
    if (std::memcmp(address.Bytes.data(), Address.Bytes.data(), size_t(whole)) != 0)
        return false;
    const int rest = PrefixLength % 8;
    if (rest == 0)
        return true;
    const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (address.Bytes[size_t(whole)] & mask) == (Address.Bytes[size_t(whole)] & mask);
}

QString TIpNetwork::ToString() const
{
    return Address.ToString() + QLatin1Char('/') + QString::number(PrefixLength);
}

QList<TIpAddress> HostAddresses()
{
    QList<TIpAddress> v4, v6;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    for (const ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP))
            continue;
        const std::optional<TIpAddress> address = TIpAddress::FromSockaddr(entry->ifa_addr);
        if (!address || address->IsLoopback() || address->IsLinkLocal())
            continue;
        QList<TIpAddress> &list = address->IsV6 ? v6 : v4;
        if (!list.contains(*address))
            list.append(*address);
    }
    ::freeifaddrs(all);
    return v4 + v6;
}

} // namespace kvl::agent
