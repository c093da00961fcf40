/*
 * Sets up one deployment: reads the remote-admin account from the settings file, builds a
 * Samba-based admin and the remote-execution wrapper, and hands both, with the packages and code
 * page, to TAgentDeployer, which does the work. Only the packages, code page and file path are
 * kept between deployments.
 */
#include "core/jobs/platform_deployer.h"

#include "core/jobs/samba_remote_admin.h"
#include "core/server/settings.h"

namespace kvl {

TPlatformDeployer::TPlatformDeployer(TClientPackages packages, QByteArray codePage, QString settingsFile)
    : m_packages(std::move(packages)), m_codePage(std::move(codePage)), m_settingsFile(std::move(settingsFile))
{
}

int TPlatformDeployer::Deploy(const QString &host, int port, bool asService, const TLog &log,
                              const std::atomic<bool> &cancel)
{
    const IniFile ini = OpenSettingsFile(m_settingsFile.isEmpty() ? SettingsFilePath() : m_settingsFile);
    QString accountProblem;
    std::optional<TRemoteAdminAccount> account = ReadRemoteAdminAccount(ini, m_codePage, &accountProblem);
    // A missing or unreadable account is no error here: the admin gets the reason and reports it
    // through Unavailable.
    TSambaRemoteAdmin admin(std::move(account), FindSambaPrograms(), kSambaTimeoutMs, accountProblem);
    TDetectRemoteExec exec;
    TDeploySettings settings;
    settings.Packages = m_packages;
    // admin and exec live on this stack frame; settings holds only pointers to them, used by the
    // Deploy call below before it returns.
    settings.Admin = &admin;
    settings.Exec = &exec;
    settings.StatusOptions.CodePage = m_codePage;
    settings.CommandOptions.CodePage = m_codePage;
    return TAgentDeployer(std::move(settings)).Deploy(host, port, asService, log, cancel);
}

} // namespace kvl
