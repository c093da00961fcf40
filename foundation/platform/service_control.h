#pragma once
// Control of the system service: status, stop, delete, install and uninstall. Callers
// hold an IServiceControl so that tests hand in a fake; the Linux implementation drives
// systemd through systemctl.
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

// Service states as GetServiceStatus reports them; 0 when the state could not be read.
enum TServiceState : int {
    ServiceStateUnknown = 0,
    ServiceStateStopped = 1,
    ServiceStateStartPending = 2,
    ServiceStateStopPending = 3,
    ServiceStateRunning = 4,
    ServiceStateContinuePending = 5,
    ServiceStatePausePending = 6,
    ServiceStatePaused = 7,
};

// What an installed service runs.
struct TServiceUnit {
    QString ServiceName;   // blanks already replaced by "_"
    QString Description;
    QString Program;       // absolute path of the program
    QStringList Arguments; // the service switch among them
    // Open files the service may hold; 0: the service manager's default.
    int OpenFileLimit = 0;
    // Seconds the service manager waits for a stop before it kills the service; 0: its default.
    int StopTimeoutSeconds = 0;
    // Further "Key=value" lines of the [Service] section (sandboxing, restart rules).
    QStringList ServiceLines;
};

class IServiceControl {
public:
    virtual ~IServiceControl() = default;
    // The machine name must be empty (this computer): others give 0 or false.
    virtual int GetServiceStatus(const QString &machineName, const QString &serviceName) = 0;
    // True when the service accepted the stop request.
    virtual bool StopServiceByName(const QString &machineName, const QString &serviceName) = 0;
    // True when the service was removed from the service manager.
    virtual bool DeleteServiceByName(const QString &machineName, const QString &serviceName) = 0;
    virtual Status InstallService(const TServiceUnit &unit) = 0;
    virtual Status UninstallService(const QString &serviceName) = 0;
};

// The service name of a display name: every blank replaced by "_".
QString ServiceNameOf(const QString &displayName);

// True when the name can stand as a unit name: letters, digits and ":_.-" only, not
// empty, at most 200 characters. Keeps a name from becoming a path or an option.
bool IsValidServiceName(const QString &serviceName);

// The text of a systemd unit file for the service.
QString ServiceUnitText(const TServiceUnit &unit);

class TSystemdServiceControl : public IServiceControl {
public:
    static constexpr char kDefaultUnitFolder[] = "/etc/systemd/system";

    // Where a system booted with systemd has its runtime folder.
    static constexpr char kDefaultSystemdMarker[] = "/run/systemd/system";

    // unitFolder: where unit files are written; systemctl: the program that talks to the
    // service manager; systemdMarker: the folder that exists while systemd runs the system.
    // Tests hand in a temporary folder, a stand-in program and a marker of their own.
    explicit TSystemdServiceControl(QString unitFolder = QString::fromLatin1(kDefaultUnitFolder),
                                    QString systemctl = QStringLiteral("systemctl"),
                                    QString systemdMarker = QString::fromLatin1(kDefaultSystemdMarker));

    int GetServiceStatus(const QString &machineName, const QString &serviceName) override;
    bool StopServiceByName(const QString &machineName, const QString &serviceName) override;
    bool DeleteServiceByName(const QString &machineName, const QString &serviceName) override;
    Status InstallService(const TServiceUnit &unit) override;
    Status UninstallService(const QString &serviceName) override;

    QString UnitFilePath(const QString &serviceName) const;

private:
    struct TRun {
        bool ok = false;
        QString output;
        // Why it failed, in systemctl's own words when it gave any.
        QString reason;
    };
    TRun RunSystemctl(const QStringList &arguments) const;
    // "systemctl <command> failed: <reason>", and without systemd how to run the program
    // instead.
    QString Failure(const QString &command, const TRun &run, const TServiceUnit &unit) const;

    QString m_unitFolder;
    QString m_systemctl;
    QString m_systemdMarker;
};

} // namespace kvl
