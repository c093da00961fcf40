#pragma once
// The ICMP echo a status probe falls back on when the agent does not answer, behind an
// interface: tests answer for hosts that loopback cannot stand for.
#include "foundation/result.h"

#include <QString>

namespace kvl {

class IPinger {
public:
    virtual ~IPinger() = default;
    // True when the host answered within the time-out; a failure when its name does not
    // resolve. Called from job threads at once: implementations keep no unguarded state.
    virtual Result<bool> Ping(const QString &host, int timeoutMs) const = 0;
};

// One echo request through PingHost.
class TIcmpPinger : public IPinger {
public:
    Result<bool> Ping(const QString &host, int timeoutMs) const override;
};

// The pinger of the process.
const IPinger &SystemPinger();

} // namespace kvl
