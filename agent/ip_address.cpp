/*
 * Converts IP addresses between text, socket addresses and one fixed 16-byte form, matches them
 * against networks written with a prefix length or an IPv4 netmask, lists this host's usable
 * interface addresses and finds the user owning a TCP socket in the kernel's socket tables. An
 * IPv4 address keeps only its first four bytes set, so == compares family and all sixteen bytes at
 * once. Wherever an IPv4 peer may arrive in IPv6 form, Unmapped is applied to both sides before
 * comparing. TableEndpoint reads one table column for TcpSocketOwner, which returns the uid of the
 * first matching row.
 */
#include "agent/ip_address.h"

#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kvl::agent {

namespace {

constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The whole length of the address's family: a network parsed without "/n" gets it, so it holds
// that one address.
int Bits(const TIpAddress &address)
{
    return address.IsV6 ? 128 : 32;
}

} // namespace

std::optional<TIpAddress> TIpAddress::Parse(const QString &text)
{
    // toLatin1 turns a character outside Latin-1 into '?', which inet_pton then rejects.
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
    // Null, and any family other than AF_INET and AF_INET6, give nullopt; HostAddresses uses this
    // to skip interface entries that carry no IP address.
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
    // Zeroed, so a failed inet_ntop leaves an empty string; INET6_ADDRSTRLEN fits either family.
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

bool TIpAddress::IsMapped() const
{
    return IsV6 && std::memcmp(Bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0;
}

TIpAddress TIpAddress::Unmapped() const
{
    // An IPv4 or unmapped IPv6 address comes back as it is, so this can be applied to any address.
    if (!IsV6 || std::memcmp(Bytes.data(), kMappedPrefix, sizeof kMappedPrefix) != 0)
        return *this;
    TIpAddress v4;
    std::memcpy(v4.Bytes.data(), Bytes.data() + 12, 4);
    return v4;
}

unsigned TIpAddress::ToSockaddr(quint16 port, sockaddr_storage *out) const
{
    // Zeroed first so the fields not set below, such as padding, flow information and scope id,
    // are all 0.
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
    // Digits only: toInt would take "-0" and "+8" as numbers, and neither is a prefix length.
    bool ok = !prefix.isEmpty() && prefix.size() <= 3
              && std::all_of(prefix.cbegin(), prefix.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int length = ok ? prefix.toInt(&ok, 10) : -1;
    // A length beyond the family, such as "/33" on IPv4, falls through to the netmask reading,
    // where "33" is no dotted address and fails.
    if (ok && length >= 0 && length <= Bits(*address)) {
        network.PrefixLength = length;
        return network;
    }
    // An IPv4 netmask: its ones must be contiguous.
    const std::optional<TIpAddress> mask = TIpAddress::Parse(prefix);
    // Netmasks are taken only for an IPv4 network and only in IPv4 form.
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
    // A mapped IPv6 address never matches an IPv4 network unless unmapped first.
    if (address.IsV6 != Address.IsV6)
        return false;
    // Whole bytes are compared first, then the top bits of one more byte: /20 compares two bytes,
    // then byte 2 under mask 0xf0. /0 compares nothing and holds every address of its family.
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
    // When the interfaces cannot be listed the result is empty rather than partial.
    if (::getifaddrs(&all) != 0)
        return {};
    for (const ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP))
            continue;
        const std::optional<TIpAddress> address = TIpAddress::FromSockaddr(entry->ifa_addr);
        if (!address || address->IsLoopback() || address->IsLinkLocal())
            continue;
        QList<TIpAddress> &list = address->IsV6 ? v6 : v4;
        // The same address can appear on several entries; each is kept once.
        if (!list.contains(*address))
            list.append(*address);
    }
    ::freeifaddrs(all);
    return v4 + v6;
}

namespace {

// "0100007F:1F90" or the 32-digit IPv6 form: each group of eight digits is one 32-bit word
// of the address as the kernel holds it, printed as a number of this machine's byte order.
std::optional<std::pair<TIpAddress, quint16>> TableEndpoint(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    // The colon's place tells the form: 8 hex digits for IPv4, 32 for IPv6; anything else, the
    // header's "local_address" included, is no endpoint.
    if (colon != 8 && colon != 32)
        return std::nullopt;
    TIpAddress address;
    address.IsV6 = colon == 32;
    for (qsizetype word = 0; word * 8 < colon; ++word) {
        bool ok = false;
        // The hex word parsed as a number and copied in this machine's order gives back the
        // kernel's bytes: on a little-endian machine "0100007F" is 0x0100007F, stored as 7f 00 00
        // 01, that is 127.0.0.1.
        const quint32 value = QByteArray(text.sliced(word * 8, 8).data(), 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(address.Bytes.data() + word * 4, &value, 4);
    }
    bool ok = false;
    // The port is plain hex in network order: "1F90" is 8080.
    const uint port = text.sliced(colon + 1).toByteArray().toUInt(&ok, 16);
    if (!ok || port > 0xffff)
        return std::nullopt;
    // Unmapped so an IPv4 peer listed in the IPv6 table compares equal to its IPv4 form.
    return std::make_pair(address.Unmapped(), quint16(port));
}

} // namespace

std::optional<uint> TcpSocketOwner(const TIpAddress &local, quint16 localPort, const TIpAddress &remote,
                                   quint16 remotePort, const QStringList &tables)
{
    // Both wanted ends are unmapped as well, matching what TableEndpoint returns.
    const TIpAddress wantLocal = local.Unmapped();
    const TIpAddress wantRemote = remote.Unmapped();
    for (const QString &table : tables) {
        QFile file(table);
        // A table that cannot be opened is skipped and the next one tried.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...".
        // Read whole: a file of /proc has no size, and atEnd() would say so at once.
        const QByteArray text = file.readAll();
        for (const QByteArray &line : text.split('\n')) {
            // simplified trims and collapses the column padding, so the fields' indices do not
            // depend on the widths.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 8)
                continue;
            const auto at = TableEndpoint(fields[1]);
            const auto to = TableEndpoint(fields[2]);
            if (!at || !to || at->second != localPort || to->second != remotePort || at->first != wantLocal
                || to->first != wantRemote)
                continue;
            bool ok = false;
            // The uid is the eighth field; a row whose uid is not a number lets the search go on.
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                return uid;
        }
    }
    return std::nullopt;
}

} // namespace kvl::agent
