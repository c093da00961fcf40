#include "agent/agent_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvl::agent {

namespace {

// The configured state and log folders that are not the unit's own StateDirectory and
// LogsDirectory, which systemd makes and opens by itself.
QStringList FoldersBesideTheUnits(const TAgentConfig &config)
{
    QStringList folders;
    const TAgentConfig defaults;
    if (QDir::cleanPath(config.StateFolder) != QDir::cleanPath(defaults.StateFolder))
        folders << QDir::cleanPath(config.StateFolder);
    if (!config.LogFile.isEmpty()) {
        const QString logFolder = QFileInfo(config.LogFile).absolutePath();
        if (logFolder != QFileInfo(defaults.LogFile).absolutePath() && !folders.contains(logFolder))
            folders << logFolder;
    }
    return folders;
}

} // namespace

TServiceUnit AgentServiceUnit(const QString &program, const QString &configPath, const TAgentConfig &config)
{
    TServiceUnit unit;
    unit.ServiceName = QLatin1String(kAgentServiceName);
    unit.Description = QStringLiteral("Korvanel agent: disk health through smartctl");
    unit.Program = QFileInfo(program).absoluteFilePath();
    const QString configFile = QFileInfo(configPath).absoluteFilePath();
    // The default file may be missing (every key has a default): named on the command line,
    // it would have to exist, and the service would not start on a fresh install.
    unit.Arguments = {QLatin1String(kServiceSwitch)};
    if (configFile != QLatin1String(kDefaultConfigPath))
        unit.Arguments << QStringLiteral("--config") << configFile;
    unit.StopTimeoutSeconds = 20;
    unit.ServiceLines = {
        QStringLiteral("Restart=on-failure"),
        QStringLiteral("RestartSec=30"),
        QStringLiteral("ExecReload=/bin/kill -HUP $MAINPID"),
        // smartctl needs raw I/O for ATA pass-through and system administration for NVMe
        // admin commands; reading device nodes owned by others needs the DAC override. Its
        // MegaRAID, aacraid and 3ware code makes the controller's device node itself
        // (mknod) when the system has not.
        QStringLiteral("CapabilityBoundingSet=CAP_SYS_RAWIO CAP_SYS_ADMIN CAP_DAC_OVERRIDE CAP_MKNOD"),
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
    // A state folder or log elsewhere than the unit's own folders is writable too, or the
    // read-only system would keep the agent from its own files.
    for (const QString &path : FoldersBesideTheUnits(config)) {
        // "-": a folder removed later does not keep the service from starting.
        unit.ServiceLines << (path.contains(QLatin1Char(' ')) ? QStringLiteral("ReadWritePaths=\"-%1\"").arg(path)
                                                             : QStringLiteral("ReadWritePaths=-%1").arg(path));
    }
    return unit;
}

Status InstallAgentService(IServiceControl &control, const QString &program, const QString &configPath,
                           const TAgentConfig &config)
{
    // Made now, as root and outside the sandbox: under it the agent could not make them.
    for (const QString &folder : FoldersBesideTheUnits(config)) {
        if (QFileInfo::exists(folder))
            continue;
        if (!QDir().mkpath(folder))
            return Status::Fail(QStringLiteral("cannot make the folder %1").arg(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return control.InstallService(AgentServiceUnit(program, configPath, config));
}

Status UninstallAgentService(IServiceControl &control)
{
    return control.UninstallService(QLatin1String(kAgentServiceName));
}

} // namespace kvl::agent
