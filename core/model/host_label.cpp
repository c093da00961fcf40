/*
 * Builds a host's display label from its description, name and port; for example "Backup", "srv1"
 * and 61230 give "Backup - srv1 (61230)".
 */
#include "core/model/host_label.h"

#include "core/model/host_data.h"

namespace kvl {

QString HostLabel(const QString &description, const QString &hostName, int port)
{
    const QString name = hostName.trimmed();
    const QString described = description.trimmed();
    const QString label = described.isEmpty() ? name : described + QStringLiteral(" - ") + name;
    return port > 0 ? label + QStringLiteral(" (") + QString::number(port) + QLatin1Char(')') : label;
}

QString HostLabel(const THostData &host)
{
    return HostLabel(host.Description, host.HostName, host.Port);
}

} // namespace kvl
