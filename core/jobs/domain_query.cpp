#include "core/jobs/domain_query.h"

#include "foundation/ini_file.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <lber.h>
#include <ldap.h>

#include <memory>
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

// "name" is the relative name of a directory object; servers whose schema knows it only
// as a super-type hand back its sub-type (cn) instead, so the first value of whatever
// came back counts.
QString EntryName(LDAP *ld, LDAPMessage *entry)
{
    BerElement *ber = nullptr;
    QString name;
    for (char *attribute = ldap_first_attribute(ld, entry, &ber); attribute && name.isEmpty();
         attribute = ldap_next_attribute(ld, entry, ber)) {
        name = FirstValue(ld, entry, attribute).trimmed();
        ldap_memfree(attribute);
    }
    if (ber)
        ber_free(ber, 0);
    return name;
}

} // namespace

TDirectoryOptions ReadDirectoryOptions(const IniFile &settings)
{
    TDirectoryOptions options;
    const QString section = QLatin1String(kDirectorySection);
    options.Uri = settings.ReadString(section, QLatin1String(kDirectoryUriKey)).trimmed();
    options.BindDN = settings.ReadString(section, QLatin1String(kDirectoryBindDNKey)).trimmed();
    const QString scrambled = settings.ReadString(section, QLatin1String(kDirectoryPasswordKey));
    if (!scrambled.isEmpty())
        options.Password = UnscrambleTextChecked(scrambled).ValueOr(QString());
    return options;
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
    if (rc != LDAP_SUCCESS)
        return R::Fail(LdapError("bind", rc));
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

Result<TDomainComputers> QueryDomainComputers(const TDirectoryOptions &options)
{
    using R = Result<TDomainComputers>;
    timeval timeout{};
    Result<PLdap> opened = OpenDirectory(options, timeout);
    if (!opened)
        return R::Fail(opened.Error());
    PLdap ld = std::move(opened.Value());
    LDAP *raw = ld.get();
    int rc = LDAP_SUCCESS;

    TDomainComputers found;
    found.DomainName = DomainToBaseDN(options.Domain);
    if (found.DomainName.isEmpty()) {
        const Result<QString> root = RootNamingContext(raw, &timeout);
        if (!root)
            return R::Fail(root.Error());
        found.DomainName = root.Value();
    }
    const QByteArray base = found.DomainName.toUtf8();
    char nameAttribute[] = "name";
    char *attributes[] = {nameAttribute, nullptr};
    berval *cookie = nullptr;
    for (;;) {
        LDAPControl *page = nullptr;
        rc = ldap_create_page_control(raw, kDirectoryPageSize, cookie, 0, &page);
        if (cookie) {
            ber_bvfree(cookie);
            cookie = nullptr;
        }
        if (rc != LDAP_SUCCESS)
            return R::Fail(LdapError("paged results", rc));
        LDAPControl *controls[] = {page, nullptr};
        LDAPMessage *message = nullptr;
        rc = ldap_search_ext_s(raw, base.constData(), LDAP_SCOPE_SUBTREE, "(objectClass=computer)", attributes, 0,
                               controls, nullptr, &timeout, 0, &message);
        ldap_control_free(page);
        PMessage result(message);
        if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED)
            return R::Fail(LdapError("search", rc));
        for (LDAPMessage *entry = ldap_first_entry(raw, message); entry; entry = ldap_next_entry(raw, entry)) {
            if (found.Names.size() >= options.MaxComputers) {
                found.Capped = true;
                break;
            }
            const QString name = EntryName(raw, entry);
            if (!name.isEmpty())
                found.Names.append(name);
        }
        if (found.Capped || !message)
            break;
        LDAPControl **serverControls = nullptr;
        int code = 0;
        if (ldap_parse_result(raw, message, &code, nullptr, nullptr, nullptr, &serverControls, 0) != LDAP_SUCCESS)
            break;
        LDAPControl *response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, serverControls, nullptr);
        ber_int_t estimate = 0;
        berval next{0, nullptr};
        const bool more = response && ldap_parse_pageresponse_control(raw, response, &estimate, &next) == LDAP_SUCCESS
            && next.bv_len > 0;
        if (more)
            cookie = ber_bvdup(&next);
        if (next.bv_val)
            ber_memfree(next.bv_val);
        ldap_controls_free(serverControls);
        if (!more)
            break;
    }
    if (cookie)
        ber_bvfree(cookie);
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

void TDomainQuery::Start(const TDirectoryOptions &options)
{
    if (m_running)
        return;
    QPointer<TDomainQuery> self(this);
    QThread *thread = QThread::create([self, options] {
        const Result<TDomainComputers> result = QueryDomainComputers(options);
        // The creator's thread hands it over; `self` is only read there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, result] {
            if (!self)
                return;
            self->m_running = false;
            emit self->Finished(result ? result.Value() : TDomainComputers(), result ? QString() : result.Error());
        });
    });
    m_running = true;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace kvl
