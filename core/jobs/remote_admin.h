#pragma once
// What the deployment needs of a Windows host besides its agent: the remote registry
// (local machine hive), the service control manager, the administrative share of its
// system drive, and the remote-execution program that runs WMI queries and command lines
// there. Each call opens and closes its own connection and blocks its caller (a job's
// thread). Where the platform cannot reach a host at all, every call answers as for an
// unreachable host.
#include "foundation/file_copy.h"
#include "foundation/platform/detect_program.h"
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kRemoteAdminNotAvailable[] = "Remote administration is not available on this system";

class IRemoteAdmin {
public:
    virtual ~IRemoteAdmin() = default;
    // Why no host can be reached through it at all (a program or an account missing);
    // empty when it can try.
    virtual QString Unavailable() const { return QString(); }
    // The value's text; empty when the key or value is missing. connectFailed only when
    // the host's registry could not be reached.
    virtual QString ReadRegString(const QString &host, const QString &key, const QString &valueName,
                                  bool &connectFailed) = 0;
    // Creates the key when missing. True only when the value was written.
    virtual bool WriteRegString(const QString &host, const QString &key, const QString &valueName,
                                const QString &value, bool &connectFailed) = 0;
    // True when the value is gone (deleted, or there was none).
    virtual bool DeleteRegValue(const QString &host, const QString &key, const QString &valueName,
                                bool &connectFailed) = 0;
    // The service's display name; empty when it is not installed. connectFailed when the
    // service manager could not be reached.
    virtual QString ServiceDisplayName(const QString &host, const QString &serviceName, bool &connectFailed) = 0;
    // Creates the folder and its missing parents. `folder` is a share path
    // ("\\host\C$\Program Files\Korvanel").
    virtual Status CreateFolder(const QString &folder) = 0;
    // Copies a local file to a share path; a TCopyCode.
    virtual int CopyFile(const QString &source, const QString &target, const TCopyCallback &callback) = 0;
};

class IRemoteExec {
public:
    virtual ~IRemoteExec() = default;
    // The result lines of a WMI query run on the host (one object per line); none when
    // the host or the program did not answer within the time-out.
    virtual QStringList WMIQuery(const QString &host, const QString &query, int timeoutMs) = 0;
    // Runs a command line on the host and returns once it ended or was ended.
    virtual void RunCommand(const QString &host, const QString &commandLine) = 0;
};

// Through the product's remote-execution program beside the server.
class TDetectRemoteExec : public IRemoteExec {
public:
    explicit TDetectRemoteExec(TDetectOptions options = {}) : m_options(std::move(options)) {}
    QStringList WMIQuery(const QString &host, const QString &query, int timeoutMs) override;
    void RunCommand(const QString &host, const QString &commandLine) override;

private:
    TDetectOptions m_options;
};

} // namespace kvl
