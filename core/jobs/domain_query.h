#pragma once
// The computers of a directory domain, read over LDAP: the base is the domain the user
// typed (as "DC=" parts) or else the root's default naming context; every object of class
// computer below it, by its name, in pages of 1000. The server and the identity come from
// the LDAP client defaults (ldap.conf) unless the settings name them.
#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

namespace kvl {

class IniFile;

inline constexpr int kDirectoryTimeoutSeconds = 30;
inline constexpr int kDirectoryMaxComputers = 65536;
inline constexpr int kDirectoryPageSize = 1000;

// Section and keys of the settings file; the password is stored scrambled.
inline constexpr char kDirectorySection[] = "Directory";
inline constexpr char kDirectoryUriKey[] = "LdapURI";
inline constexpr char kDirectoryBindDNKey[] = "LdapBindDN";
inline constexpr char kDirectoryPasswordKey[] = "LdapPassword";

struct TDirectoryOptions {
    QString Uri;        // empty: the client default
    QString BindDN;     // empty: anonymous, unless the client defaults say otherwise
    QString Password;
    QString Domain;     // "corp.example.com" or "DC=corp,DC=example,DC=com"; empty: the root's
    int TimeoutSeconds = kDirectoryTimeoutSeconds; // network and each search
    int MaxComputers = kDirectoryMaxComputers;
};

// A password whose check sum fails counts as none.
TDirectoryOptions ReadDirectoryOptions(const IniFile &settings);

// "corp.example.com" becomes "DC=corp,DC=example,DC=com"; a text holding "=" stays.
QString DomainToBaseDN(const QString &domain);

struct TDomainComputers {
    QString DomainName; // the search base
    QStringList Names;  // sorted, each once
    bool Capped = false; // more computers than MaxComputers; the first ones are kept
};

// Blocks for up to a few time-outs: run it off the main thread (TDomainQuery).
Result<TDomainComputers> QueryDomainComputers(const TDirectoryOptions &options);

// The domain the domain box offers: the BASE of the LDAP client defaults (ldap.conf) when
// the options name no server of their own, else the server's default naming context
// (falling back to that BASE); a name made only of "DC=" parts as a dotted name
// ("DC=corp,DC=example,DC=com" as "corp.example.com"). Blocks for up to the options'
// time-out when a server is asked.
Result<QString> QueryDirectoryDomain(const TDirectoryOptions &options);
// "DC=corp,DC=example,DC=com" as "corp.example.com"; any other name as it stands.
QString BaseDNToDomain(const QString &baseDN);

// One query on a thread of its own; Finished reaches the creator's thread.
class TDomainQuery : public QObject {
    Q_OBJECT
public:
    explicit TDomainQuery(QObject *parent = nullptr);
    ~TDomainQuery() override;
    void Start(const TDirectoryOptions &options);
    bool IsRunning() const;

signals:
    // An empty error for success.
    void Finished(const kvl::TDomainComputers &found, const QString &error);

private:
    bool m_running = false;
};

} // namespace kvl
