#pragma once
// The echo a status probe falls back on when the agent does not answer, behind an
// interface: tests answer for hosts that loopback cannot stand for.
#include "foundation/result.h"

#include <QString>

#include <mutex>

namespace kvl {

class IPinger {
public:
    virtual ~IPinger() = default;
    // True when the host answered within the time-out; a failure when its name does not
    // resolve. Called from job threads at once: implementations keep no unguarded state.
    virtual Result<bool> Ping(const QString &host, int timeoutMs) const = 0;
    // The same for a host whose agent listens on `port`; a probe may knock there instead.
    virtual Result<bool> PingAgentHost(const QString &host, int port, int timeoutMs) const
    {
        Q_UNUSED(port);
        return Ping(host, timeoutMs);
    }
};

// One echo request through PingHost.
class TIcmpPinger : public IPinger {
public:
    Result<bool> Ping(const QString &host, int timeoutMs) const override;
};

// ICMP echo where this process may send it. Without that permission (no root, the
// user's group outside net.ipv4.ping_group_range) an answer at the agent's port stands
// for the echo: a TCP connection taken or refused means the host is there. Which probe
// is used is written to the diagnostic log once, at the first probe.
class TAgentHostPinger : public TIcmpPinger {
public:
    // icmp: whether ICMP echo can be sent (CheckPingAvailable), with the reason when not.
    explicit TAgentHostPinger(Status icmp) : m_icmp(std::move(icmp)) {}
    Result<bool> PingAgentHost(const QString &host, int port, int timeoutMs) const override;

private:
    Status m_icmp;
    mutable std::once_flag m_logged;
};

// A TCP connection attempt to the port: true when it is taken or refused within the
// time-out, false when nothing answers; a failure when the name does not resolve.
Result<bool> ProbeTcpPort(const QString &host, int port, int timeoutMs);

// The pinger of the process: ICMP when it may, else the agent's port.
const IPinger &SystemPinger();

} // namespace kvl
