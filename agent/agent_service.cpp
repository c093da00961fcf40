#include "agent/agent_service.h"

#include <QFileInfo>

namespace kvl::agent {

TServiceUnit AgentServiceUnit(const QString &program, const QString &configPath)
{
    TServiceUnit unit;
    unit.ServiceName = QLatin1String(kAgentServiceName);
    unit.Description = QStringLiteral("Korvanel agent: disk health through smartctl");
    unit.Program = QFileInfo(program).absoluteFilePath();
    unit.Arguments = {QLatin1String(kServiceSwitch), QStringLiteral("--config"), QFileInfo(configPath).absoluteFilePath()};
    unit.StopTimeoutSeconds = 20;
    unit.ServiceLines = {
        QStringLiteral("Restart=on-failure"),
        QStringLiteral("RestartSec=30"),
        // smartctl needs raw I/O for ATA pass-through and system administration for NVMe
        // admin commands; reading device nodes owned by others needs the DAC override.
        QStringLiteral("CapabilityBoundingSet=CAP_SYS_RAWIO CAP_SYS_ADMIN CAP_DAC_OVERRIDE"),
        QStringLiteral("NoNewPrivileges=yes"),
        QStringLiteral("ProtectSystem=strict"),
        QStringLiteral("ProtectHome=read-only"),
        QStringLiteral("PrivateTmp=yes"),
        QStringLiteral("StateDirectory=korvanel-agent"),
        QStringLiteral("StateDirectoryMode=0700"),
        QStringLiteral("LogsDirectory=korvanel-agent"),
        QStringLiteral("LogsDirectoryMode=0750"),
        QStringLiteral("ProtectKernelTunables=yes"),
        QStringLiteral("ProtectKernelModules=yes"),
        QStringLiteral("ProtectKernelLogs=yes"),
        QStringLiteral("ProtectControlGroups=yes"),
        QStringLiteral("ProtectClock=yes"),
        QStringLiteral("ProtectHostname=yes"),
        QStringLiteral("RestrictNamespaces=yes"),
        QStringLiteral("RestrictRealtime=yes"),
        QStringLiteral("RestrictSUIDSGID=yes"),
        QStringLiteral("LockPersonality=yes"),
        QStringLiteral("MemoryDenyWriteExecute=yes"),
        QStringLiteral("SystemCallArchitectures=native"),
        QStringLiteral("RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK"),
        QStringLiteral("UMask=0077"),
    };
    return unit;
}

Status InstallAgentService(IServiceControl &control, const QString &program, const QString &configPath)
{
    return control.InstallService(AgentServiceUnit(program, configPath));
}

Status UninstallAgentService(IServiceControl &control)
{
    return control.UninstallService(QLatin1String(kAgentServiceName));
}

} // namespace kvl::agent
