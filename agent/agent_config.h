#pragma once
// The agent's configuration file (/etc/korvanel-agent.conf): an INI file whose every value
// is checked when it is read. A value that cannot be read stops the start with one line
// that names the key and the value; nothing falls back to a default silently.
#include "agent/ip_address.h"
#include "foundation/result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kvl::agent {

inline constexpr char kDefaultConfigPath[] = "/etc/korvanel-agent.conf";
inline constexpr int kDefaultAgentPort = 61230;
inline constexpr int kDefaultIntervalSeconds = 300;
inline constexpr int kDefaultSmartctlTimeoutSeconds = 60;

// A device named in the configuration instead of the scan: "/dev/sdb -d sat".
struct TConfiguredDevice {
    QString Name;
    QString Type; // empty: smartctl's own choice
};

struct TAgentConfig {
    QString ListenAddress = QStringLiteral("0.0.0.0");
    int Port = kDefaultAgentPort;
    // Servers allowed to ask; everyone else is closed without a byte. Without the key only
    // this host itself may ask, so that a fresh install answers nobody on the network.
    QList<TIpNetwork> AllowedServers;
    int IntervalSeconds = kDefaultIntervalSeconds;
    QString SmartctlPath = QStringLiteral("smartctl");
    int SmartctlTimeoutSeconds = kDefaultSmartctlTimeoutSeconds;
    QList<TConfiguredDevice> Devices; // empty: every disk the scan finds
    // smartctl's "-n" level: a disk at or below it is not woken ("never" reads every disk).
    QString Standby = QStringLiteral("standby");
    QString StateFolder = QStringLiteral("/var/lib/korvanel-agent");
    QString LogFile = QStringLiteral("/var/log/korvanel-agent/agent.log"); // empty: no file
    QString PushAddress; // the server's push endpoint, "http://server:61280/"; empty: no push
    QString PushCAFile;  // for an https push: the CA certificates to trust; empty: the system's
    int MaxConnections = 64;
    // One address holds at most this many: idle connections of one peer leave room for the others.
    int MaxConnectionsPerAddress = 8;
    // What the server's texts (a message to the terminals) are written in: its agent code page.
    QString CodePage = QStringLiteral("windows-1252");
    std::optional<int> HealthWarning, HealthCritical, TempWarning, TempCritical;

    QString StateFile() const;
    QString ClientIdFile() const;
    bool IsAllowed(const TIpAddress &peer) const;
};

// The whole file's text; the error is one line naming the key and its value.
Result<TAgentConfig> ParseAgentConfig(const QByteArray &text);
// A missing file is an error too: a path the administrator named must exist. Only the
// default path may be missing, and then the defaults hold.
Result<TAgentConfig> LoadAgentConfig(const QString &path, bool mayBeMissing);

// The configuration as a commented file, the one `--check-config` and the README show.
QString DescribeAgentConfig(const TAgentConfig &config);

} // namespace kvl::agent
