#pragma once
// What the configuration editor needs of the command packets: the two edited files handed
// back to their host, with a command word that asks the agent to act on them at once.
#include <QString>

namespace kvl {

// The test commands the agent runs with the settings just sent.
inline constexpr char CmCfgTestEmail[] = "CmCfgTestEmail";
inline constexpr char CmCfgTestNetSend[] = "CmCfgTestNetSend";
inline constexpr char CmCfgTestSound[] = "CmCfgTestSound";

class IConfigSender {
public:
    virtual ~IConfigSender() = default;
    // Queues one packet to the host holding the configuration file, the command and the
    // actions file; false when it could not be handed over.
    virtual bool SendConfigurationBackToSingleHost(const QString &hostName, int port, const QString &configFile,
                                                   const QString &actionsFile, const QString &command) = 0;
};

} // namespace kvl
