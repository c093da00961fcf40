#pragma once
// Deployment of the agent to a Windows host from the server (host job operations 1 and
// 2): read the installed version, stop the agent, copy the agent package through the
// host's administrative share when the package is newer, and switch the agent between
// application mode (started from the registry's autorun key) and service mode. Each step
// writes one log line of the job; the job ends with 1 when the agent starts properly
// only after the host restarts, else 0.
#include "core/jobs/host_process.h"
#include "core/jobs/remote_admin.h"
#include "core/server/client_packages.h"
#include "core/transport/agent_protocol.h"

#include <QString>

#include <atomic>
#include <functional>

namespace kvl {

class IClock;

// Names on the host.
inline constexpr char kInstalledVersionKey[] = "SOFTWARE\\Korvanel";
inline constexpr char kInstalledVersionValue[] = "LastVerUsed";
inline constexpr char kWindowsVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kProgramFilesValue[] = "ProgramFilesDir";
inline constexpr char kAutorunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kAutorunValue[] = "Korvanel";
inline constexpr char kAgentFolderName[] = "Korvanel";
inline constexpr char kAgentProgramName[] = "Korvanel.exe";
inline constexpr char kControlProgramName[] = "KVLCtrl.exe";
inline constexpr char kRestartControlProgramName[] = "KVLctrl.exe";
inline constexpr char kAgentServiceName[] = "KorvanelService";
inline constexpr char kProcessQuery[] = "Select * from Win32_Process";
inline constexpr char kStartAppCommand[] = "CMSTARTAPP";
inline constexpr char kStartServiceCommand[] = "CMSTARTSERVICE";
inline constexpr int kProcessQueryTimeoutMs = 10000;
inline constexpr int kAgentWaitSeconds = 20;

using TSleep = std::function<void(int ms)>;

// Whether the agent program runs on the host: 1 running, -1 not running, 0 unknown (the
// process list did not come). Looks once with waitFor 0, else until the answer equals
// waitFor, the time-out (seconds; negative: 20) passes or three looks failed. `info`
// tells what the last look saw.
int CheckAgentProcess(IRemoteExec &exec, const IClock &clock, const TSleep &sleep, const QString &host,
                      int timeoutSeconds, int waitFor, QString &info);

// "\\host\C$\Program Files\Korvanel" for "C:\Program Files"; empty for a folder that is
// not a plain path on a drive (which the host's registry could hold).
QString AgentShareFolder(const QString &host, const QString &programFilesFolder);

struct TDeploySettings {
    TClientPackages Packages;   // ClientVersion and ClientFileList
    IRemoteAdmin *Admin = nullptr;
    IRemoteExec *Exec = nullptr;
    const IClock *Clock = nullptr; // nullptr: the system clock
    TSleep Sleep;                  // empty: the thread sleeps
    TAgentLinkOptions StatusOptions;
    TAgentLinkOptions CommandOptions;
    TDeploySettings();
};

class TAgentDeployer : public IAgentDeployer {
public:
    explicit TAgentDeployer(TDeploySettings settings) : m_settings(std::move(settings)) {}
    int Deploy(const QString &host, int port, bool asService, const TLog &log,
               const std::atomic<bool> &cancel) override;

private:
    TDeploySettings m_settings;
};

} // namespace kvl
