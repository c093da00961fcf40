// The domain computers read from a real directory server: a slapd started here on a
// loopback port with its own configuration and a small tree, never the system's.
#include "core/jobs/domain_query.h"

#include "foundation/ini_file.h"
#include "foundation/scramble.h"
#include "support/closed_port.h"
#include "support/slapd.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ldap.h>

#include <gtest/gtest.h>

using namespace kvl;
using test::kSuffix;
using test::TSlapd;

namespace {

TDirectoryOptions Options(const QString &uri)
{
    TDirectoryOptions options;
    options.Uri = uri;
    options.TimeoutSeconds = 5;
    return options;
}

} // namespace

TEST(DomainQuery, ComputersBelowTheRootContextSortedWithoutThePerson)
{
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC-B"), QStringLiteral("pc-a"), QStringLiteral("Server1")}));
    const Result<TDomainComputers> found = QueryDomainComputers(Options(slapd.Uri()));
    ASSERT_TRUE(found) << found.Error().toStdString();
    EXPECT_EQ(found.Value().DomainName, QLatin1String(kSuffix));
    EXPECT_EQ(found.Value().Names, (QStringList{QStringLiteral("pc-a"), QStringLiteral("PC-B"), QStringLiteral("Server1")}));
    EXPECT_FALSE(found.Value().Capped);
}

TEST(DomainQuery, TypedDomainIsTheBaseAndBindIdentityIsUsed)
{
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    TDirectoryOptions options = Options(slapd.Uri());
    options.Domain = QStringLiteral("example.test");
    options.BindDN = QStringLiteral("cn=admin,") + QLatin1String(kSuffix);
    options.Password = QStringLiteral("secret");
    const Result<TDomainComputers> found = QueryDomainComputers(options);
    ASSERT_TRUE(found) << found.Error().toStdString();
    EXPECT_EQ(found.Value().DomainName, QStringLiteral("DC=example,DC=test"));
    EXPECT_EQ(found.Value().Names, QStringList{QStringLiteral("PC1")});

    options.Password = QStringLiteral("wrong");
    EXPECT_FALSE(QueryDomainComputers(options));
}

TEST(DomainQuery, EmptyTreeGivesNoNames)
{
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({}));
    const Result<TDomainComputers> found = QueryDomainComputers(Options(slapd.Uri()));
    ASSERT_TRUE(found) << found.Error().toStdString();
    EXPECT_TRUE(found.Value().Names.isEmpty());
}

TEST(DomainQuery, ManyComputersComeInPagesAndAreCapped)
{
    QStringList names;
    for (int i = 0; i < 2500; ++i)
        names.append(QStringLiteral("PC%1").arg(i, 5, 10, QLatin1Char('0')));
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start(names));
    Result<TDomainComputers> found = QueryDomainComputers(Options(slapd.Uri()));
    ASSERT_TRUE(found) << found.Error().toStdString();
    EXPECT_EQ(found.Value().Names, names);

    TDirectoryOptions capped = Options(slapd.Uri());
    capped.MaxComputers = 1200;
    found = QueryDomainComputers(capped);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Value().Names.size(), 1200);
    EXPECT_TRUE(found.Value().Capped);
}

TEST(DomainQuery, ServerDownFailsWithinTheDeadlineOffTheMainThread)
{
    const test::TClosedPort closed;
    TDomainQuery query;
    QSignalSpy finished(&query, &TDomainQuery::Finished);
    QElapsedTimer timer;
    timer.start();
    query.Start(Options(QStringLiteral("ldap://127.0.0.1:%1/").arg(closed.Port())));
    EXPECT_TRUE(query.IsRunning());
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_LT(timer.elapsed(), 12000);
    EXPECT_FALSE(query.IsRunning());
    EXPECT_FALSE(finished.first().at(1).toString().isEmpty());
}

TEST(DomainQuery, ServerThatNeverAnswersFailsAfterItsTimeOut)
{
    // Takes the connection and says nothing: the bind waits for its time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    TDomainQuery query;
    QSignalSpy finished(&query, &TDomainQuery::Finished);
    TDirectoryOptions options = Options(QStringLiteral("ldap://127.0.0.1:%1/").arg(silent.serverPort()));
    options.TimeoutSeconds = 1;
    QElapsedTimer timer;
    timer.start();
    query.Start(options);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(finished.first().at(1).toString().isEmpty());
    EXPECT_FALSE(held.isEmpty());
}

TEST(DomainQuery, OptionsFromTheSettingsAndDomainToBase)
{
    IniFile ini;
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryUriKey), QStringLiteral(" ldap://dc1/ "));
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryBindDNKey), QStringLiteral("cn=x"));
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), ScrambleText(QStringLiteral("pw")));
    TDirectoryOptions options = ReadDirectoryOptions(ini);
    EXPECT_EQ(options.Uri, QStringLiteral("ldap://dc1/"));
    EXPECT_EQ(options.BindDN, QStringLiteral("cn=x"));
    EXPECT_EQ(options.Password, QStringLiteral("pw"));
    // A scrambled text whose check fails is no password.
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), QStringLiteral("garbage!"));
    EXPECT_TRUE(ReadDirectoryOptions(ini).Password.isEmpty());

    EXPECT_EQ(DomainToBaseDN(QStringLiteral("corp.example.com")), QStringLiteral("DC=corp,DC=example,DC=com"));
    EXPECT_EQ(DomainToBaseDN(QStringLiteral("OU=x,DC=corp")), QStringLiteral("OU=x,DC=corp"));
    EXPECT_EQ(DomainToBaseDN(QString()), QString());
}

// The domain the domain box offers: the naming context of the server the settings name;
// without a server of their own, the client defaults' BASE (ldap.conf), asked of no server.
TEST(DomainQuery, OfferedDomainFromTheServerOrTheClientDefaults)
{
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    Result<QString> offered = QueryDirectoryDomain(Options(slapd.Uri()));
    ASSERT_TRUE(offered) << offered.Error().toStdString();
    EXPECT_EQ(offered.Value(), QStringLiteral("example.test"));

    // What ldap.conf's BASE sets: the library's global default.
    char base[] = "DC=corp,DC=example,DC=com";
    ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_DEFBASE, base), LDAP_OPT_SUCCESS);
    const test::TClosedPort closed;
    offered = QueryDirectoryDomain(Options(QString()));
    EXPECT_EQ(offered.ValueOr(QString()), QStringLiteral("corp.example.com"));
    // A server of their own that is down: its BASE is still the best guess.
    offered = QueryDirectoryDomain(Options(QStringLiteral("ldap://127.0.0.1:%1/").arg(closed.Port())));
    EXPECT_EQ(offered.ValueOr(QString()), QStringLiteral("corp.example.com"));
    ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_DEFBASE, nullptr), LDAP_OPT_SUCCESS);
    EXPECT_FALSE(QueryDirectoryDomain(Options(QStringLiteral("ldap://127.0.0.1:%1/").arg(closed.Port()))));

    EXPECT_EQ(BaseDNToDomain(QStringLiteral("dc=example, dc=test")), QStringLiteral("example.test"));
    EXPECT_EQ(BaseDNToDomain(QStringLiteral("OU=x,DC=corp")), QStringLiteral("OU=x,DC=corp"));
}
