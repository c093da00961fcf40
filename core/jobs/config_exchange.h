#pragma once
// The files of a host's configuration exchange in its data folder: the agent's
// configuration and actions file as the agent sent them, and its fetched project log. A
// fetch overwrites them; each file is written whole in the agent code page with CR LF.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

namespace kvl {

class TPollList;

inline constexpr char kAgentConfigFileName[] = "Korvanel.ini";
inline constexpr char kAgentActionsFileName[] = "KVLActions.ini";
inline constexpr char kProjectLogFileName[] = "KVLActions.log";
// A configuration reply of fewer lines is no usable configuration.
inline constexpr int kMinConfigReplyLines = 5;

struct THostExchangeFiles {
    QString Folder;
    QString ConfigFile;
    QString ActionsFile;
    QString ProjectLogFile;
};

// The host's data folder (made when missing) and its exchange files there, whatever the
// case of their names on disk.
Result<THostExchangeFiles> HostExchangeFiles(const QString &hostName, int port);

struct TConfigReply {
    QStringList Config;
    QStringList Actions;
    bool HasActions = false; // the reply held "**ACT**"
};

// Lines up to "**ACT**" are the configuration, those after it the actions; ":EOD:" ends.
TConfigReply SplitConfigReply(const QStringList &reply);

// Writes the parts of the reply that have lines: the configuration file, and the actions
// file when the reply held "**ACT**". The other file stays as it was.
Status SaveConfigReply(const QStringList &reply, const THostExchangeFiles &files, const QByteArray &codePage);

// The port of the poll-list entry whose host (trimmed, any case) is the host; the
// default when no entry matches or its port is no number of 0 or more.
int LookUpPort(const TPollList &pollList, const QString &host, int defaultPort);

// A run entry "host:port" split at its last ":" (so that an IPv6 address keeps its
// colons); a port outside 1024 to 65535 or no number gives the default; an entry
// without ":" takes its port from the poll list.
std::pair<QString, int> SplitHostPort(const QString &entry, const TPollList &pollList, int defaultPort);

} // namespace kvl
