#pragma once
// `install` and `uninstall`: the agent's systemd unit, sandboxed so that the service can
// read disks through smartctl and write its own state and log, and little else.
#include "foundation/platform/service_control.h"

namespace kvl::agent {

inline constexpr char kAgentServiceName[] = "korvanel-agent";
inline constexpr char kServiceSwitch[] = "--service";

// The unit that runs `program --service --config configPath`.
TServiceUnit AgentServiceUnit(const QString &program, const QString &configPath);

Status InstallAgentService(IServiceControl &control, const QString &program, const QString &configPath);
Status UninstallAgentService(IServiceControl &control);

} // namespace kvl::agent
