#pragma once
// `install` and `uninstall`: the agent's systemd unit, sandboxed so that the service can
// read disks through smartctl and write its own state and log, and little else.
#include "agent/agent_config.h"
#include "foundation/platform/service_control.h"

namespace kvl::agent {

inline constexpr char kAgentServiceName[] = "korvanel-agent";
inline constexpr char kServiceSwitch[] = "--service";

// The unit that runs `program --service [--config configPath]`, the folders of `config`
// writable for it.
TServiceUnit AgentServiceUnit(const QString &program, const QString &configPath, const TAgentConfig &config);

// Makes the configured state and log folders when missing, then installs the unit.
Status InstallAgentService(IServiceControl &control, const QString &program, const QString &configPath,
                           const TAgentConfig &config);
Status UninstallAgentService(IServiceControl &control);

} // namespace kvl::agent
