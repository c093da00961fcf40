/*
 * Finds a host's exchange files in its data folder, splits an agent's configuration reply into
 * configuration and actions lines and saves them, and works out a host's port. SaveConfigReply
 * relies on SplitConfigReply. SplitHostPort falls back on LookUpPort when the entry has no colon.
 */
#include "core/jobs/config_exchange.h"

#include "core/jobs/command_packets.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list.h"
#include "core/transport/agent_protocol.h"
#include "foundation/data_folder.h"

#include <QDir>

namespace kvl {

Result<THostExchangeFiles> HostExchangeFiles(const QString &hostName, int port)
{
    const Result<QString> folder = GetHostDataFolder(hostName, QString::number(port));
    if (!folder)
        return Result<THostExchangeFiles>::Fail(folder.Error());
    // The data root is made first, and the host folder is made only after ResolvesInsideHostData
    // accepts its path.
    if (!QDir().mkpath(GetHostDataRoot()) || !ResolvesInsideHostData(folder.Value()) || !QDir().mkpath(folder.Value()))
        return Result<THostExchangeFiles>::Fail(QStringLiteral("Cannot create the host folder ") + folder.Value());
    THostExchangeFiles files;
    files.Folder = folder.Value();
    files.ConfigFile = ResolveFileNoCase(files.Folder, QLatin1String(kAgentConfigFileName));
    files.ActionsFile = ResolveFileNoCase(files.Folder, QLatin1String(kAgentActionsFileName));
    files.ProjectLogFile = ResolveFileNoCase(files.Folder, QLatin1String(kProjectLogFileName));
    return Result<THostExchangeFiles>::Ok(files);
}

TConfigReply SplitConfigReply(const QStringList &reply)
{
    TConfigReply split;
    for (const QString &line : reply) {
        // The end-of-data line stops the split, and any lines after it are dropped.
        if (line == QLatin1String(kEndOfData))
            break;
        // Only the first marker switches to actions; a second "**ACT**" is kept as an action line.
        if (!split.HasActions && line == QLatin1String(kActionsMarker)) {
            split.HasActions = true;
            continue;
        }
        (split.HasActions ? split.Actions : split.Config).append(line);
    }
    return split;
}

Status SaveConfigReply(const QStringList &reply, const THostExchangeFiles &files, const QByteArray &codePage)
{
    const TConfigReply split = SplitConfigReply(reply);
    // An empty configuration part leaves the existing file as it was. A failed write returns
    // before the actions file is touched.
    if (!split.Config.isEmpty())
        if (const Status saved = SaveAgentTextLines(files.ConfigFile, split.Config, codePage); !saved)
            return saved;
    if (split.HasActions && !split.Actions.isEmpty())
        return SaveAgentTextLines(files.ActionsFile, split.Actions, codePage);
    return Status::Ok();
}

int LookUpPort(const TPollList &pollList, const QString &host, int defaultPort)
{
    const QString wanted = host.trimmed().toUpper();
    for (int i = 0; i < pollList.Count(); ++i) {
        const TPollEntry &entry = pollList.At(i);
        if (entry.Host().trimmed().toUpper() != wanted)
            continue;
        bool ok = false;
        const int port = entry.PortText().trimmed().toInt(&ok);
        // The first matching entry decides: a port text such as "abc" or "-1" gives the default,
        // and later entries are not looked at.
        return ok && port >= 0 ? port : defaultPort;
    }
    return defaultPort;
}

std::pair<QString, int> SplitHostPort(const QString &entry, const TPollList &pollList, int defaultPort)
{
    // "fe80::1:5000" splits into host "fe80::1" and port 5000. "srv:80" gives host "srv" with the
    // default port, because 80 is below 1024.
    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {entry, LookUpPort(pollList, entry, defaultPort)};
    bool ok = false;
    const int port = entry.mid(colon + 1).toInt(&ok);
    return {entry.left(colon), ok && port >= 1024 && port <= 65535 ? port : defaultPort};
}

} // namespace kvl
