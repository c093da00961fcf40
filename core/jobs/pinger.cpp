/*
 * Decides how a host's presence is probed: ICMP echo through PingHost where the process may send
 * it, otherwise a TCP connection to the agent's port. An unresolvable name comes back as a
 * failure, not as false. SystemPinger builds the one process-wide pinger, checking ICMP permission
 * once on first use.
 */
#include "core/jobs/pinger.h"

#include "foundation/log.h"
#include "foundation/network.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kvl {

Result<bool> TIcmpPinger::Ping(const QString &host, int timeoutMs) const
{
    QString resolveError;
    const bool answered = PingHost(host, timeoutMs, &resolveError);
    // Any resolve error wins over the answer.
    if (!resolveError.isEmpty())
        return Result<bool>::Fail(resolveError);
    return Result<bool>::Ok(answered);
}

Result<bool> ProbeTcpPort(const QString &host, int port, int timeoutMs)
{
    const Result<TIPv4Address> address = HostToIPv4(host);
    if (!address)
        return Result<bool>::Fail(address.Error());
    const TIPv4Address &a = address.Value();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress((quint32(a[0]) << 24) | (quint32(a[1]) << 16) | (quint32(a[2]) << 8) | a[3]),
                         quint16(port));
    if (socket.waitForConnected(timeoutMs)) {
        // The connection was only a test; abort drops it without waiting for an orderly close.
        socket.abort();
        return Result<bool>::Ok(true);
    }
    // A refusal comes from the host itself: it is there, only nothing listens.
    return Result<bool>::Ok(socket.error() == QAbstractSocket::ConnectionRefusedError);
}

Result<bool> TAgentHostPinger::PingAgentHost(const QString &host, int port, int timeoutMs) const
{
    // call_once writes the line once even when several job threads probe at the same moment.
    std::call_once(m_logged, [this] {
        WriteLog(m_icmp ? QStringLiteral("Ping: hosts that do not answer are probed with ICMP echo")
                        : QStringLiteral("Ping: ICMP echo is not possible (%1); hosts that do not answer are probed "
                                         "with a TCP connection to their agent port")
                              .arg(m_icmp.Error()));
    });
    // A port outside 1..65535 cannot be probed over TCP, so the echo is tried instead.
    if (m_icmp || port <= 0 || port > 65535)
        return Ping(host, timeoutMs);
    return ProbeTcpPort(host, port, timeoutMs);
}

const IPinger &SystemPinger()
{
    // A function-local static is built once, on the first call, which is also when ICMP permission
    // is checked.
    static const TAgentHostPinger pinger(CheckPingAvailable());
    return pinger;
}

} // namespace kvl
