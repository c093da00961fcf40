#pragma once
// The deployment as this platform carries it out: Samba's client programs for the
// host's registry, services and administrative share, the product's remote-execution
// program beside the server for its processes and command lines. The account is read
// from the settings file at each deployment, so a changed account counts at once.
#include "core/jobs/agent_deployment.h"

namespace kvl {

class TPlatformDeployer : public IAgentDeployer {
public:
    // `settingsFile` empty: the server's settings file.
    TPlatformDeployer(TClientPackages packages, QByteArray codePage, QString settingsFile = QString());
    int Deploy(const QString &host, int port, bool asService, const TLog &log,
               const std::atomic<bool> &cancel) override;

private:
    TClientPackages m_packages;
    QByteArray m_codePage;
    QString m_settingsFile;
};

} // namespace kvl
