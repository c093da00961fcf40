/*
 * Resolves host names, checks reachability with a single ICMP echo, lists local IPv4 addresses and
 * sends network messages through the smbclient program. PingHost opens a TIcmpSocket, resolves the
 * name with HostToIPv4 and hands both to EchoOnce. EchoOnce sends one echo request and polls until
 * the matching reply or the deadline; IsOurReply filters replies and skips the IP header that only
 * raw sockets deliver. NetMessageSend runs the client with the text on its input and turns its
 * exit and output into a status and a reason through FailureOfClient. NetSendToList repeats that
 * for each recipient.
 */
#include "foundation/network.h"

#include "foundation/fields.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <chrono>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl {

namespace {

// Sender and recipient names longer than this are cut to this many characters before they reach
// the client.
constexpr int kMaxNetMessageName = 40;
// The client gets 30000 ms, that is 30 s, to finish before it is killed.
constexpr int kNetMessageDeadlineMs = 30000;
// The receive buffer adds room for an IP header, which raw sockets deliver ahead of the ICMP part.
constexpr int kReplyBufferSize = 128;

// A ones'-complement sum of big-endian 16-bit words, with an odd last byte padded by a zero low
// byte. Carries are folded back in, so a sum of 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, and the
// complement is returned.
quint16 IcmpChecksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += quint32(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// A datagram ICMP socket where the kernel allows it for our group, else a raw one
// (which only root may open). The kernel owns the identifier of a datagram socket.
struct TIcmpSocket {
    int fd = -1;
    bool raw = false;
    // Keeps errno of the datagram attempt only, which CheckPingAvailable reports. raw becomes true
    // only when the fallback raw socket opened.
    int error = 0;

    TIcmpSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            error = errno;
            fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            raw = fd >= 0;
        }
    }
    ~TIcmpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TIcmpSocket(const TIcmpSocket &) = delete;
    TIcmpSocket &operator=(const TIcmpSocket &) = delete;
};

// True when the packet is the echo reply to our request from the pinged address.
bool IsOurReply(const unsigned char *packet, ssize_t length, bool raw, quint16 id, quint16 sequence)
{
    if (raw) {
        if (length < ssize_t(sizeof(iphdr)))
            return false;
        // The low nibble of the first IP byte counts 32-bit words: a value of 5 means a 20-byte
        // header to skip.
        const size_t headerLength = size_t(packet[0] & 0x0F) * 4;
        if (length < ssize_t(headerLength + sizeof(icmphdr)))
            return false;
        packet += headerLength;
    } else if (length < ssize_t(sizeof(icmphdr))) {
        return false;
    }
    icmphdr header;
    std::memcpy(&header, packet, sizeof header);
    if (header.type != ICMP_ECHOREPLY || ntohs(header.un.echo.sequence) != sequence)
        return false;
    // Only a raw socket compares the identifier, because the kernel rewrites it on a datagram
    // socket. The sequence is checked on both kinds.
    return !raw || ntohs(header.un.echo.id) == id;
}

bool EchoOnce(const TIcmpSocket &socket, const TIPv4Address &address, int timeoutMs)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_addr, address.data(), 4);

    // Random id and sequence tell this request's reply apart from other traffic the socket may
    // see.
    const quint16 id = quint16(QRandomGenerator::global()->generate());
    const quint16 sequence = quint16(QRandomGenerator::global()->generate());
    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.id = htons(id);
    request.un.echo.sequence = htons(sequence);
    // The checksum is computed while the checksum field is still zero, as value-initialisation
    // left it.
    request.checksum = htons(IcmpChecksum(reinterpret_cast<const unsigned char *>(&request), sizeof request));
    if (::sendto(socket.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(qMax(0, timeoutMs));
    unsigned char reply[kReplyBufferSize + sizeof(iphdr)];
    for (;;) {
        // The remaining time is recomputed on every pass, so interrupted or foreign packets never
        // extend the total wait beyond timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            return false;
        pollfd wait{socket.fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout of zero ready descriptors ends the attempt as not reached, as does a poll
        // error other than EINTR.
        if (ready <= 0)
            return false;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(socket.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A raw socket sees every ICMP packet of the host, our own request on loopback included.
        if (from.sin_addr.s_addr == target.sin_addr.s_addr && IsOurReply(reply, got, socket.raw, id, sequence))
            return true;
    }
}

QString PingRangeText()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!range.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(range.readAll()).simplified();
}

} // namespace

Result<TIPv4Address> HostToIPv4(const QString &hostName)
{
    // A blocking lookup. Any resolver error maps to kErrorGettingHostName, and a name with only
    // non-IPv4 addresses maps to kErrorGettingIPFromHostName.
    const QHostInfo info = QHostInfo::fromName(hostName);
    if (info.error() != QHostInfo::NoError)
        return Result<TIPv4Address>::Fail(QString::fromLatin1(kErrorGettingHostName));
    for (const QHostAddress &address : info.addresses()) {
        bool isIPv4 = false;
        const quint32 value = address.toIPv4Address(&isIPv4);
        // The protocol test leaves out IPv6 addresses that toIPv4Address would also convert. The
        // address is stored most significant byte first, so 0xC0A80001 gives {192,168,0,1}.
        if (isIPv4 && address.protocol() == QAbstractSocket::IPv4Protocol)
            return Result<TIPv4Address>::Ok({quint8(value >> 24), quint8(value >> 16), quint8(value >> 8), quint8(value)});
    }
    return Result<TIPv4Address>::Fail(QString::fromLatin1(kErrorGettingIPFromHostName));
}

bool PingHost(const QString &hostName, int timeoutMs, QString *resolveError)
{
    if (resolveError)
        resolveError->clear();
    // The socket opens before the name is resolved. Without a socket the result is false and
    // resolveError stays empty, which tells this case apart from a failed lookup.
    const TIcmpSocket socket;
    if (socket.fd < 0)
        return false;
    const Result<TIPv4Address> address = HostToIPv4(hostName);
    if (!address) {
        if (resolveError)
            *resolveError = address.Error();
        return false;
    }
    return EchoOnce(socket, address.Value(), timeoutMs);
}

Status CheckPingAvailable()
{
    const TIcmpSocket socket;
    if (socket.fd >= 0)
        return Status::Ok();
    // The message reports the process's uid and gid, the error of the datagram attempt and the
    // kernel's ping group range, read from /proc or "unknown".
    return Status::Fail(QStringLiteral("no ICMP socket for uid %1 gid %2 (%3); net.ipv4.ping_group_range is \"%4\" "
                                       "and raw sockets need root")
                            .arg(::getuid())
                            .arg(::getgid())
                            .arg(QString::fromLocal8Bit(std::strerror(socket.error)), PingRangeText()));
}

bool IsIPv4Text(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    }
    return text.count(QLatin1Char('.')) == 3;
}

QString JoinLocalIPv4Addresses(const QList<QHostAddress> &addresses)
{
    QStringList texts;
    for (const QHostAddress &address : addresses) {
        // Non-IPv4 and loopback addresses are dropped; the rest keep their given order and are
        // joined with commas and no spaces.
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            texts << address.toString();
    }
    return texts.join(QLatin1Char(','));
}

QString GetLocalIPAddresses()
{
    QList<QHostAddress> addresses;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // Only interfaces that are up contribute addresses; loopback ones are filtered out
        // afterwards.
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses << entry.ip();
    }
    return JoinLocalIPv4Addresses(addresses);
}

QString FindNetMessageProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("smbclient"));
}

namespace {

// The client's words for a host it could not talk to, and for a host that turned the
// message away.
constexpr const char *kNotReachedMarks[] = {"NT_STATUS_HOST_UNREACHABLE", "NT_STATUS_NETWORK_UNREACHABLE",
                                            "NT_STATUS_IO_TIMEOUT", "NT_STATUS_BAD_NETWORK_NAME",
                                            "NT_STATUS_NOT_FOUND", "NT_STATUS_UNSUCCESSFUL", "Connection to"};
constexpr const char *kRefusedMarks[] = {"NT_STATUS_ACCESS_DENIED", "NT_STATUS_LOGON_FAILURE",
                                         "NT_STATUS_NOT_SUPPORTED", "ERRmsgoff", "message start"};
// Nothing listens on the host's message port: the host was never asked about the message.
constexpr const char *kClosedPortMarks[] = {"NT_STATUS_CONNECTION_REFUSED"};

QString LastLine(const QByteArray &output)
{
    // Splitting drops empty lines, and the loop also skips lines that are only whitespace,
    // returning the last remaining one trimmed.
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!lines.at(i).trimmed().isEmpty())
            return lines.at(i).trimmed();
    return {};
}

QString FailureOfClient(const QString &recipient, int code, const QByteArray &output)
{
    const QString text = QString::fromLocal8Bit(output);
    // Every mark is matched case-insensitively anywhere in the merged output.
    const auto holds = [&](const auto &marks) {
        for (const char *mark : marks)
            if (text.contains(QLatin1String(mark), Qt::CaseInsensitive))
                return true;
        return false;
    };
    // A closed port and a refusal first: both are also reported as a failed connection.
    QString reason = holds(kClosedPortMarks)
        ? QStringLiteral("host %1 takes no messages: nothing listens on its message port").arg(recipient)
        : holds(kRefusedMarks)    ? QStringLiteral("%1 refused the message").arg(recipient)
        : holds(kNotReachedMarks) ? QStringLiteral("host %1 not reached").arg(recipient)
                                  : QStringLiteral("the message client failed with code %1").arg(code);
    // The client's last non-empty output line is appended in parentheses as detail.
    const QString detail = LastLine(output);
    if (!detail.isEmpty())
        reason += QStringLiteral(" (%1)").arg(detail);
    return reason;
}

} // namespace

int NetMessageSend(const QString &senderName, const QString &recipientName, const QString &text,
                   const QString &program, QString *reason)
{
    QString why;
    // The lambda lets every exit path set `why` once, and the reason is then handed out in a
    // single place.
    const int status = [&] {
        const QString client = program.isEmpty() ? FindNetMessageProgram() : program;
        if (client.isEmpty()) {
            why = QStringLiteral("network messages are not available: the message client smbclient is not "
                                 "installed (package smbclient)");
            return kNetMessageNotAvailable;
        }
        // The "--option=value" form keeps a name that begins with "-" from being read as an option.
        QStringList arguments{QStringLiteral("--message=") + recipientName.left(kMaxNetMessageName),
                              QStringLiteral("--no-pass")};
        if (!senderName.isEmpty())
            arguments << QStringLiteral("--user=") + senderName.left(kMaxNetMessageName);
        QProcess process;
        // Standard output and error are merged so FailureOfClient sees both in one read.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(client, arguments);
        if (!process.waitForStarted()) {
            why = QStringLiteral("network messages are not available: the message client %1 cannot be started (%2)")
                      .arg(client, process.errorString());
            return kNetMessageNotAvailable;
        }
        // The text goes to the client's input as UTF-8. Closing the write channel marks the end of
        // the message.
        process.write(text.toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(kNetMessageDeadlineMs)) {
            // After a timeout the client is killed and reaped before the no-answer status is
            // returned.
            process.kill();
            process.waitForFinished();
            why = QStringLiteral("host %1 not reached: the message client did not finish within %2 s")
                      .arg(recipientName)
                      .arg(kNetMessageDeadlineMs / 1000);
            return kNetMessageNoAnswer;
        }
        if (process.exitStatus() != QProcess::NormalExit) {
            why = QStringLiteral("the message client %1 crashed").arg(client);
            return kNetMessageNoAnswer;
        }
        if (process.exitCode() != 0)
            why = FailureOfClient(recipientName, process.exitCode(), process.readAll());
        // The client's own exit code is the result: 0 means the message was delivered, and no
        // reason is set then.
        return process.exitCode();
    }();
    if (reason)
        *reason = why;
    return status;
}

int NetSendToList(const QString &senderName, const QString &recipients, const QString &text, const QString &program,
                  QString *reason)
{
    int lastFailure = 0;
    QStringList reasons;
    // An empty list sends nothing and returns 0. Fields are numbered from 1, and each name is
    // trimmed before sending.
    const int count = recipients.isEmpty() ? 0 : CountFields(recipients);
    for (int i = 1; i <= count; ++i) {
        QString why;
        const int status = NetMessageSend(senderName, GetField(recipients, i).trimmed(), text, program, &why);
        if (status != 0) {
            // Only the status of the last failing recipient survives. With three recipients where
            // the second fails with 5 and the third succeeds, the result is 5.
            lastFailure = status;
            reasons.append(why);
        }
    }
    // Recipients that failed for the same reason give a single line. The remaining reasons are
    // joined with newlines in the order the failures happened.
    reasons.removeDuplicates();
    if (reason)
        *reason = reasons.join(QLatin1Char('\n'));
    return lastFailure;
}

void EnumNetworkResources(const QString &path, QStringList &list)
{
}

bool ListNetworkComputers(const QString &domainName, QStringList &list)
{
    list.clear();
    return false;
}

Status DialDefaultConnection()
{
    return Status::Fail(QString::fromLatin1(kDialUpNotAvailable));
}

} // namespace kvl
