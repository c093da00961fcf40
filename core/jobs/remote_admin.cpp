/*
 * Forwards WMI queries and command lines for a host to the remote-execution helper, using the
 * options the object was built with.
 */
#include "core/jobs/remote_admin.h"

namespace kvl {

QStringList TDetectRemoteExec::WMIQuery(const QString &host, const QString &query, int timeoutMs)
{
    QStringList lines;
    RunDetectWMIQuery(host, query, lines, timeoutMs, m_options);
    return lines;
}

void TDetectRemoteExec::RunCommand(const QString &host, const QString &commandLine)
{
    RunDetectHelper({QLatin1String(kDetectRunFunction), host, commandLine}, m_options);
}

} // namespace kvl
