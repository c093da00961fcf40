#pragma once
// The agent's log: every line goes to standard error (the journal, under systemd) and,
// when a file is set, to a small log file that drops its oldest lines past its limit.
#include <QString>

namespace kvl::agent {

inline constexpr int kAgentLogLimitKB = 512;

// Empty: standard error only. The folder is made when missing.
void SetAgentLogFile(const QString &path);
void AgentLog(const QString &text);

} // namespace kvl::agent
