#pragma once
// Remote administration of Windows hosts through Samba's client programs: "smbclient" for
// the administrative share, "net rpc registry" and "net rpc service" for the registry
// and the services. Each call starts one program with an argument list; the account
// comes from the settings file and the password (stored scrambled there) reaches the
// programs only through their environment, never their arguments. Without the programs
// or without an account every call answers as for an unreachable host.
#include "core/jobs/remote_admin.h"
#include "foundation/ini_file.h"

#include <QProcessEnvironment>

#include <optional>

namespace kvl {

inline constexpr char kRemoteAdminSection[] = "RemoteAdmin";
inline constexpr char kRemoteAdminUserKey[] = "User";      // "DOMAIN\user" or "user"
inline constexpr char kRemoteAdminPassKey[] = "Password";  // scrambled
inline constexpr char kSmbClientProgram[] = "smbclient";
inline constexpr char kNetProgram[] = "net";
inline constexpr int kSambaTimeoutMs = 60000;

struct TRemoteAdminAccount {
    QString User;
    QString Password;
};

// The account of section "RemoteAdmin"; none when no user is set or the stored password
// fails its check sum, and then *why (when given) says which.
std::optional<TRemoteAdminAccount> ReadRemoteAdminAccount(const IniFile &ini, const QByteArray &codePage,
                                                          QString *why = nullptr);

struct TSambaPrograms {
    QString SmbClient; // full paths; empty when not installed
    QString Net;
};
// The programs as found on the PATH.
TSambaPrograms FindSambaPrograms();

class TSambaRemoteAdmin : public IRemoteAdmin {
public:
    // accountProblem: why there is no account, as ReadRemoteAdminAccount said.
    TSambaRemoteAdmin(std::optional<TRemoteAdminAccount> account, TSambaPrograms programs,
                      int timeoutMs = kSambaTimeoutMs, QString accountProblem = QString());

    // Empty when the programs and an account are there; else why not, naming what is missing.
    QString Unavailable() const override;

    QString ReadRegString(const QString &host, const QString &key, const QString &valueName,
                          bool &connectFailed) override;
    bool WriteRegString(const QString &host, const QString &key, const QString &valueName, const QString &value,
                        bool &connectFailed) override;
    bool DeleteRegValue(const QString &host, const QString &key, const QString &valueName,
                        bool &connectFailed) override;
    QString ServiceDisplayName(const QString &host, const QString &serviceName, bool &connectFailed) override;
    Status CreateFolder(const QString &folder) override;
    int CopyFile(const QString &source, const QString &target, const TCopyCallback &callback) override;

private:
    struct TRun {
        bool Started = false;
        int ExitCode = -1;
        QString Output;
    };
    TRun RunProgram(const QString &program, const QStringList &arguments) const;
    TRun Net(const QString &host, const QStringList &arguments) const;
    TRun SmbCommands(const QString &host, const QString &share, const QStringList &commands) const;

    std::optional<TRemoteAdminAccount> m_account;
    TSambaPrograms m_programs;
    int m_timeoutMs;
    QString m_accountProblem;
};

} // namespace kvl
