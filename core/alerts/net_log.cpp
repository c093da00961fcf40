/*
 * Sends net-log lines to the shared log writer, capped at NetLogLimitKB.
 */
#include "core/alerts/net_log.h"

#include "foundation/log.h"

namespace kvl {

void WriteNetLog(const QString &text)
{
    WriteLog(text, NetLogFileName, NetLogLimitKB);
}

} // namespace kvl
