#include "core/jobs/pinger.h"

#include "foundation/network.h"

namespace kvl {

Result<bool> TIcmpPinger::Ping(const QString &host, int timeoutMs) const
{
    QString resolveError;
    const bool answered = PingHost(host, timeoutMs, &resolveError);
    if (!resolveError.isEmpty())
        return Result<bool>::Fail(resolveError);
    return Result<bool>::Ok(answered);
}

const IPinger &SystemPinger()
{
    static const TIcmpPinger pinger;
    return pinger;
}

} // namespace kvl
