#pragma once
// The agent's log: every line goes to standard error (the journal, under systemd) and,
// when a file is set, to a log file with an ISO time stamp. A full file is set aside as
// "<file>.1" in one rename and a new one begun, so that a flood of lines costs appends,
// never a rewrite of the whole file per line. The file is opened without following a
// symbolic link and only when it is a plain file of one name.
#include <QString>

namespace kvl::agent {

inline constexpr int kAgentLogLimitKB = 512;

// Empty: standard error only. The folder is made when missing.
void SetAgentLogFile(const QString &path);
// The file's size at which it is set aside (tests use a small one); kAgentLogLimitKB by default.
void SetAgentLogLimitBytes(qint64 bytes);
void AgentLog(const QString &text);

// Whether `path` may be opened as the agent's own file: not a symbolic link, a plain file
// of one name when it exists. Opens it for appending (O_NOFOLLOW) and returns the
// descriptor, or -1 with the reason.
int OpenOwnFileForAppend(const QString &path, QString *error);

} // namespace kvl::agent
