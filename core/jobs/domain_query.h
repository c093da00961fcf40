#pragma once
// The computers of a directory domain, read over LDAP: the base is the domain the user
// typed (as "DC=" parts) or else the root's default naming context; every object of class
// computer below it, by its own name, in pages of 1000 (smaller when the server allows
// less, one search without pages when it allows none). The server and the identity come from the LDAP client defaults (ldap.conf) unless
// the settings name them.
#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;

namespace kvl {

class IniFile;

inline constexpr int kDirectoryTimeoutSeconds = 30;
inline constexpr int kDirectoryMaxComputers = 65536;
inline constexpr int kDirectoryPageSize = 1000;
// Pages a server refuses as too large are asked again ten times smaller, down to this.
inline constexpr int kDirectorySmallestPage = 10;

// Section and keys of the settings file; the password is stored scrambled.
inline constexpr char kDirectorySection[] = "Directory";
inline constexpr char kDirectoryUriKey[] = "LdapURI";
inline constexpr char kDirectoryBindDNKey[] = "LdapBindDN";
inline constexpr char kDirectoryPasswordKey[] = "LdapPassword";
// A password written by hand after this prefix is taken as it stands, whatever it looks like.
inline constexpr char kPlainPasswordPrefix[] = "plain:";

struct TDirectoryOptions {
    QString Uri;        // empty: the client default
    QString BindDN;     // empty: anonymous, unless the client defaults say otherwise
    QString Password;
    bool PasswordDamaged = false; // a scrambled password was stored but cannot be read
    QString Domain;     // "corp.example.com" or "DC=corp,DC=example,DC=com"; empty: the root's
    int TimeoutSeconds = kDirectoryTimeoutSeconds; // network and each search
    int MaxComputers = kDirectoryMaxComputers;
};

// The stored password: scrambled as a rule; a value after "plain:", or one that is not in
// the scrambled form, was typed into the file by hand and is used as it stands (logged
// once, and scrambled by the next save of the settings file); a scrambled value whose
// check sum fails counts as none (logged once too, and named when the bind is refused).
TDirectoryOptions ReadDirectoryOptions(const IniFile &settings);
// Whether a stored value has the scrambled form (hexadecimal digits: four of the check
// sum, two per character), whatever its check sum says.
bool IsScrambledForm(const QString &value);
// A password stored in plain text becomes its scrambled form; the other keys stay. True
// when the settings changed. Every save of the settings file calls it.
bool ScrambleDirectoryPassword(IniFile &settings);

// "corp.example.com" becomes "DC=corp,DC=example,DC=com"; a text holding "=" stays.
QString DomainToBaseDN(const QString &domain);

struct TDomainComputers {
    QString DomainName; // the search base
    QStringList Names;  // sorted, each once
    bool Capped = false; // more computers than MaxComputers; the first ones are kept
    // The server stopped at its own size limit: the list holds only the first ones.
    bool CutByServer = false;
};

// What the host list says about a list cut by the directory (%1 the number listed), and
// about a search that found none (%1 the base).
inline constexpr char kDirectoryCutText[] =
    "Only %1 computers were listed: the directory's size limit cut the list short.";
inline constexpr char kNoComputerFoundText[] = "No computer was found under %1.";

// Blocks for up to a few time-outs: run it off the main thread (TDomainQuery).
Result<TDomainComputers> QueryDomainComputers(const TDirectoryOptions &options);

// The domain the domain box offers: the BASE of the LDAP client defaults (ldap.conf) when
// the options name no server of their own, else the server's default naming context
// (falling back to that BASE); a name made only of "DC=" parts as a dotted name
// ("DC=corp,DC=example,DC=com" as "corp.example.com"). Blocks for up to the options'
// time-out when a server is asked.
Result<QString> QueryDirectoryDomain(const TDirectoryOptions &options);
// The same on a thread of its own, so that a window is not held while a server is asked:
// `done` runs in the main thread with the domain (empty when none was found), unless
// `receiver` is gone by then.
void QueryDirectoryDomainAsync(const TDirectoryOptions &options, QObject *receiver,
                               std::function<void(const QString &domain)> done);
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
    // The running query is given up: its thread ends on its own time-outs and its result
    // is dropped, so a new query may start at once.
    void Cancel();

signals:
    // An empty error for success.
    void Finished(const kvl::TDomainComputers &found, const QString &error);

private:
    bool m_running = false;
    int m_generation = 0;
};

} // namespace kvl
