#include "core/jobs/domain_query.h"

#include "core/server/settings.h"
#include "foundation/ini_file.h"
#include "foundation/log.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <lber.h>
#include <ldap.h>

#include <memory>
#include <optional>
#include <vector>

namespace kvl {
namespace {

QString LdapError(const char *what, int code)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(ldap_err2string(code)));
}

struct TLdapCloser {
    void operator()(LDAP *ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
struct TMessageFree {
    void operator()(LDAPMessage *m) const { ldap_msgfree(m); }
};
using PLdap = std::unique_ptr<LDAP, TLdapCloser>;
using PMessage = std::unique_ptr<LDAPMessage, TMessageFree>;

QString FirstValue(LDAP *ld, LDAPMessage *entry, const char *attribute)
{
    berval **values = ldap_get_values_len(ld, entry, attribute);
    if (!values)
        return {};
    QString text;
    if (values[0])
        text = QString::fromUtf8(values[0]->bv_val, int(values[0]->bv_len));
    ldap_value_free_len(values);
    return text;
}

// The root's default naming context; a server without one (not a domain controller)
// is searched below its first naming context.
Result<QString> RootNamingContext(LDAP *ld, timeval *timeout)
{
    char defaultContext[] = "defaultNamingContext";
    char contexts[] = "namingContexts";
    char *attributes[] = {defaultContext, contexts, nullptr};
    LDAPMessage *raw = nullptr;
    const int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr,
                                     timeout, 1, &raw);
    PMessage result(raw);
    if (rc != LDAP_SUCCESS)
        return Result<QString>::Fail(LdapError("RootDSE", rc));
    LDAPMessage *entry = ldap_first_entry(ld, raw);
    if (!entry)
        return Result<QString>::Fail(QStringLiteral("RootDSE: no entry"));
    QString base = FirstValue(ld, entry, defaultContext);
    if (base.isEmpty())
        base = FirstValue(ld, entry, contexts);
    if (base.isEmpty())
        return Result<QString>::Fail(QStringLiteral("RootDSE: no naming context"));
    return Result<QString>::Ok(base);
}

// The value of the entry's relative name: what the object is called in its own container
// ("CN=SRV-DB02,OU=..." gives SRV-DB02). Of a name made of several values, the cn (or
// name) part. Asking for "name" instead would bring every sub-type of it (cn, l, ou, sn...)
// in the server's own order, so a location could pass for the computer's name.
QString RdnValue(LDAP *ld, LDAPMessage *entry)
{
    char *dn = ldap_get_dn(ld, entry);
    if (!dn)
        return {};
    LDAPDN parsed = nullptr;
    QString value;
    if (ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && parsed && parsed[0]) {
        LDAPRDN rdn = parsed[0];
        for (int i = 0; rdn[i]; ++i) {
            const QString type = QString::fromUtf8(rdn[i]->la_attr.bv_val, int(rdn[i]->la_attr.bv_len));
            const bool named = type.compare(QLatin1String("cn"), Qt::CaseInsensitive) == 0
                || type.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0;
            if (i == 0 || named)
                value = QString::fromUtf8(rdn[i]->la_value.bv_val, int(rdn[i]->la_value.bv_len));
            if (named)
                break;
        }
    }
    if (parsed)
        ldap_dnfree(parsed);
    ldap_memfree(dn);
    return value.trimmed();
}

char kCnAttribute[] = "cn";
char kDnsHostNameAttribute[] = "dNSHostName";

// The computer's own name: its relative name, else its cn, else the first label of its
// DNS name.
QString EntryName(LDAP *ld, LDAPMessage *entry)
{
    QString name = RdnValue(ld, entry);
    if (name.isEmpty())
        name = FirstValue(ld, entry, kCnAttribute).trimmed();
    if (name.isEmpty())
        name = FirstValue(ld, entry, kDnsHostNameAttribute).section(QLatin1Char('.'), 0, 0).trimmed();
    return name;
}

} // namespace

namespace {

// Each stored value is reported once per run, not at every query; only a hash of it is kept.
void LogPasswordOnce(const QString &stored, const QString &text)
{
    static QMutex mutex;
    static QSet<size_t> logged;
    QMutexLocker lock(&mutex);
    if (logged.contains(qHash(stored)))
        return;
    logged.insert(qHash(stored));
    WriteLog(text);
}

QString PasswordKeyName()
{
    return QStringLiteral("%1 in section [%2] of %3")
        .arg(QLatin1String(kDirectoryPasswordKey), QLatin1String(kDirectorySection), SettingsFileName);
}

// The password after the plain-text prefix; none when the value does not begin with it.
std::optional<QString> PlainPassword(const QString &stored)
{
    const QLatin1String prefix(kPlainPasswordPrefix);
    if (!stored.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    return stored.mid(prefix.size());
}

QString PlainPasswordAdvice()
{
    return QStringLiteral("write the password there in plain text after the prefix \"%1\" (%2=%1...)")
        .arg(QLatin1String(kPlainPasswordPrefix), QLatin1String(kDirectoryPasswordKey));
}

} // namespace

bool IsScrambledForm(const QString &value)
{
    if (value.size() < 4 || value.size() % 2 != 0)
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

TDirectoryOptions ReadDirectoryOptions(const IniFile &settings)
{
    TDirectoryOptions options;
    const QString section = QLatin1String(kDirectorySection);
    options.Uri = settings.ReadString(section, QLatin1String(kDirectoryUriKey)).trimmed();
    options.BindDN = settings.ReadString(section, QLatin1String(kDirectoryBindDNKey)).trimmed();
    const QString stored = settings.ReadString(section, QLatin1String(kDirectoryPasswordKey));
    if (stored.isEmpty())
        return options;
    // Hexadecimal digits alone are read as the scrambled form: a plain password made only
    // of them (a PIN, "cafe1234") needs the prefix to be taken as it stands.
    const std::optional<QString> prefixed = PlainPassword(stored);
    if (prefixed || !IsScrambledForm(stored)) {
        options.Password = prefixed.value_or(stored);
        LogPasswordOnce(stored, QStringLiteral("%1 is stored in plain text: it is used as it stands and stored "
                                               "scrambled at the next save of the settings")
                                    .arg(PasswordKeyName()));
        return options;
    }
    const Result<QString> plain = UnscrambleTextChecked(stored);
    if (plain) {
        options.Password = plain.Value();
    } else {
        options.PasswordDamaged = true;
        LogPasswordOnce(stored, QStringLiteral("%1 is scrambled but its check sum fails: no password is used (%2)")
                                    .arg(PasswordKeyName(), PlainPasswordAdvice()));
    }
    return options;
}

bool ScrambleDirectoryPassword(IniFile &settings)
{
    const QString section = QLatin1String(kDirectorySection);
    const QString key = QLatin1String(kDirectoryPasswordKey);
    if (!settings.ValueExists(section, key))
        return false;
    const QString stored = settings.ReadString(section, key);
    const std::optional<QString> prefixed = PlainPassword(stored);
    if (stored.isEmpty() || (!prefixed && IsScrambledForm(stored)))
        return false;
    settings.WriteString(section, key, ScrambleText(prefixed.value_or(stored)));
    return true;
}

QString DomainToBaseDN(const QString &domain)
{
    const QString text = domain.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('=')))
        return text;
    QStringList parts;
    for (const QString &part : text.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.append(QStringLiteral("DC=") + part);
    return parts.join(QLatin1Char(','));
}

namespace {

// The address the connection was made for: the settings' or the client defaults'.
QString ServerAddress(LDAP *ld)
{
    char *uri = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_URI, &uri) != LDAP_OPT_SUCCESS || !uri)
        return QStringLiteral("of the LDAP client defaults");
    const QString text = QString::fromUtf8(uri);
    ldap_memfree(uri);
    return text;
}

// A bound connection to the directory of the options.
Result<PLdap> OpenDirectory(const TDirectoryOptions &options, timeval &timeout)
{
    using R = Result<PLdap>;
    LDAP *raw = nullptr;
    const QByteArray uri = options.Uri.toUtf8();
    int rc = ldap_initialize(&raw, uri.isEmpty() ? nullptr : uri.constData());
    if (rc != LDAP_SUCCESS)
        return R::Fail(LdapError("initialize", rc));
    PLdap ld(raw);
    const int version = LDAP_VERSION3;
    ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_ON);
    timeout = timeval{options.TimeoutSeconds, 0};
    ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(raw, LDAP_OPT_TIMEOUT, &timeout);
    const int restart = 1; // an interrupted call is tried again rather than failing
    ldap_set_option(raw, LDAP_OPT_RESTART, &restart);

    const QByteArray bindDN = options.BindDN.toUtf8();
    QByteArray password = options.Password.toUtf8();
    berval credentials{ber_len_t(password.size()), password.data()};
    rc = ldap_sasl_bind_s(raw, bindDN.isEmpty() ? nullptr : bindDN.constData(), LDAP_SASL_SIMPLE, &credentials,
                          nullptr, nullptr, nullptr);
    password.fill('\0');
    if (rc != LDAP_SUCCESS) {
        QString error = LdapError("bind", rc) + QStringLiteral(" (server %1)").arg(ServerAddress(raw));
        // The server's words ("unwilling to perform") do not say that no password was sent.
        if (options.PasswordDamaged)
            error += QStringLiteral(": the stored password (%1) is damaged, so none was sent; %2")
                         .arg(PasswordKeyName(), PlainPasswordAdvice());
        return R::Fail(error);
    }
    return R::Ok(std::move(ld));
}

// The BASE of the LDAP client defaults (ldap.conf, or LDAPBASE in the environment).
QString ClientDefaultBase()
{
    char *base = nullptr;
    if (ldap_get_option(nullptr, LDAP_OPT_DEFBASE, &base) != LDAP_OPT_SUCCESS || !base)
        return {};
    const QString text = QString::fromUtf8(base).trimmed();
    ldap_memfree(base);
    return text;
}

} // namespace

QString BaseDNToDomain(const QString &baseDN)
{
    QStringList labels;
    for (const QString &part : baseDN.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString rdn = part.trimmed();
        if (!rdn.startsWith(QLatin1String("DC="), Qt::CaseInsensitive) || rdn.size() == 3)
            return baseDN.trimmed();
        labels.append(rdn.mid(3).trimmed());
    }
    return labels.join(QLatin1Char('.'));
}

Result<QString> QueryDirectoryDomain(const TDirectoryOptions &options)
{
    // The client's own BASE belongs to the client's own server, not to one the settings name.
    const QString clientBase = ClientDefaultBase();
    if (options.Uri.isEmpty() && !clientBase.isEmpty())
        return Result<QString>::Ok(BaseDNToDomain(clientBase));
    timeval timeout{};
    const Result<PLdap> ld = OpenDirectory(options, timeout);
    Result<QString> root = ld ? RootNamingContext(ld.Value().get(), &timeout) : Result<QString>::Fail(ld.Error());
    if (!root)
        return clientBase.isEmpty() ? root : Result<QString>::Ok(BaseDNToDomain(clientBase));
    return Result<QString>::Ok(BaseDNToDomain(root.Value()));
}

namespace {

// One search of the computers below a base, asked page by page while the server takes
// pages. A server takes pages up to its own limit, or none at all (the control refused,
// or pages smaller than kDirectorySmallestPage): the first request finds the size it takes,
// ten times smaller each time, and a server that takes none is asked once without paging.
// What the server still cuts after that is its limit for the whole search.
class TComputerSearch {
public:
    TComputerSearch(LDAP *ld, const QByteArray &base, timeval *timeout) : m_ld(ld), m_base(base), m_timeout(timeout) {}

    // The next part of the result; false when the search is over (rc then says how it
    // ended: success, the server's size limit, or an error).
    bool Next(PMessage &message, int &rc)
    {
        if (m_done)
            return false;
        for (;;) {
            rc = Request(message);
            if (m_first && RefusesPages(rc)) {
                m_pageSize = m_pageSize > kDirectorySmallestPage ? qMax(kDirectorySmallestPage, m_pageSize / 10) : 0;
                continue;
            }
            const int entries = message ? ldap_count_entries(m_ld, message.get()) : 0;
            // A first page cut short by a size limit per request sets the size of the pages.
            if (m_first && !m_restarted && m_pageSize > 0 && rc == LDAP_SIZELIMIT_EXCEEDED && entries > 0
                && entries < m_pageSize) {
                m_pageSize = entries;
                m_restarted = true;
                continue;
            }
            break;
        }
        m_first = false;
        m_done = rc != LDAP_SUCCESS || m_cookie.isEmpty();
        return rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED;
    }

private:
    bool RefusesPages(int rc) const
    {
        return m_pageSize > 0
            && (rc == LDAP_ADMINLIMIT_EXCEEDED || rc == LDAP_UNAVAILABLE_CRITICAL_EXTENSION || rc == LDAP_UNWILLING_TO_PERFORM);
    }

    // One request: a page after the cookie, or the whole search when not paged. The
    // cookie of the page that follows is kept (empty when none follows).
    int Request(PMessage &message)
    {
        char *attributes[] = {kCnAttribute, kDnsHostNameAttribute, nullptr};
        LDAPControl *page = nullptr;
        if (m_pageSize > 0) {
            berval cookie{ber_len_t(m_cookie.size()), m_cookie.data()};
            const int rc = ldap_create_page_control(m_ld, ber_int_t(m_pageSize), m_cookie.isEmpty() ? nullptr : &cookie,
                                                    0, &page);
            if (rc != LDAP_SUCCESS)
                return rc;
        }
        LDAPControl *controls[] = {page, nullptr};
        LDAPMessage *raw = nullptr;
        const int rc = ldap_search_ext_s(m_ld, m_base.constData(), LDAP_SCOPE_SUBTREE, "(objectClass=computer)",
                                         attributes, 0, page ? controls : nullptr, nullptr, m_timeout, 0, &raw);
        if (page)
            ldap_control_free(page);
        message.reset(raw);
        m_cookie.clear();
        if (page && raw && rc == LDAP_SUCCESS)
            m_cookie = NextCookie(raw);
        return rc;
    }

    QByteArray NextCookie(LDAPMessage *message) const
    {
        LDAPControl **serverControls = nullptr;
        int code = 0;
        if (ldap_parse_result(m_ld, message, &code, nullptr, nullptr, nullptr, &serverControls, 0) != LDAP_SUCCESS)
            return {};
        QByteArray cookie;
        LDAPControl *response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls, nullptr);
        ber_int_t estimate = 0;
        berval next{0, nullptr};
        if (response && ldap_parse_pageresponse_control(m_ld, response, &estimate, &next) == LDAP_SUCCESS && next.bv_len > 0)
            cookie = QByteArray(next.bv_val, qsizetype(next.bv_len));
        if (next.bv_val)
            ber_memfree(next.bv_val);
        ldap_controls_free(serverControls);
        return cookie;
    }

    LDAP *m_ld;
    QByteArray m_base;
    timeval *m_timeout;
    QByteArray m_cookie;
    int m_pageSize = kDirectoryPageSize; // 0: not paged
    bool m_first = true;
    bool m_restarted = false;
    bool m_done = false;
};

} // namespace

Result<TDomainComputers> QueryDomainComputers(const TDirectoryOptions &options)
{
    using R = Result<TDomainComputers>;
    timeval timeout{};
    Result<PLdap> opened = OpenDirectory(options, timeout);
    if (!opened)
        return R::Fail(opened.Error());
    PLdap ld = std::move(opened.Value());
    LDAP *raw = ld.get();

    TDomainComputers found;
    found.DomainName = DomainToBaseDN(options.Domain);
    if (found.DomainName.isEmpty()) {
        const Result<QString> root = RootNamingContext(raw, &timeout);
        if (!root)
            return R::Fail(root.Error() + QStringLiteral(" (server %1)").arg(ServerAddress(raw)));
        found.DomainName = root.Value();
    }
    TComputerSearch search(raw, found.DomainName.toUtf8(), &timeout);
    PMessage message;
    int rc = LDAP_SUCCESS;
    while (!found.Capped && search.Next(message, rc)) {
        for (LDAPMessage *entry = ldap_first_entry(raw, message.get()); entry; entry = ldap_next_entry(raw, entry)) {
            if (found.Names.size() >= options.MaxComputers) {
                found.Capped = true;
                break;
            }
            const QString name = EntryName(raw, entry);
            if (!name.isEmpty())
                found.Names.append(name);
        }
        found.CutByServer = rc == LDAP_SIZELIMIT_EXCEEDED;
    }
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED)
        return R::Fail(LdapError("search", rc)
                       + QStringLiteral(" (server %1, base %2)").arg(ServerAddress(raw), found.DomainName));
    SortUniqueStrings(found.Names);
    return R::Ok(found);
}

TDomainQuery::TDomainQuery(QObject *parent)
    : QObject(parent)
{
}

// A query still waiting for its server is left to end on its own: its thread frees
// itself and its result finds no receiver.
TDomainQuery::~TDomainQuery() = default;

bool TDomainQuery::IsRunning() const
{
    return m_running;
}

namespace {

// Runs `work` on a thread that frees itself; its result reaches `receiver` in the main
// thread, unless the receiver is gone by then (a query still waiting for its server is
// left to end on its own).
template <typename T>
void RunOffThread(QObject *receiver, std::function<T()> work, std::function<void(const T &)> deliver)
{
    QPointer<QObject> target(receiver);
    QThread *thread = QThread::create([target, work = std::move(work), deliver = std::move(deliver)] {
        const T result = work();
        // The main thread hands it over; `target` is only read there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target, deliver, result] {
            if (target)
                deliver(result);
        });
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace

void QueryDirectoryDomainAsync(const TDirectoryOptions &options, QObject *receiver,
                               std::function<void(const QString &domain)> done)
{
    RunOffThread<QString>(
        receiver, [options] { return QueryDirectoryDomain(options).ValueOr(QString()); }, std::move(done));
}

void TDomainQuery::Cancel()
{
    m_running = false;
    ++m_generation;
}

void TDomainQuery::Start(const TDirectoryOptions &options)
{
    if (m_running)
        return;
    m_running = true;
    const int generation = ++m_generation;
    RunOffThread<Result<TDomainComputers>>(
        this, [options] { return QueryDomainComputers(options); },
        [this, generation](const Result<TDomainComputers> &result) {
            if (generation != m_generation)
                return;
            m_running = false;
            emit Finished(result ? result.Value() : TDomainComputers(), result ? QString() : result.Error());
        });
}

} // namespace kvl
