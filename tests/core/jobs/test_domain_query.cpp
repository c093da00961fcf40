// The domain computers read from a real directory server: a slapd started here on a
// loopback port with its own configuration and a small tree, never the system's.
#include "core/jobs/domain_query.h"

#include "core/server/settings.h"
#include "foundation/ini_file.h"
#include "foundation/scramble.h"
#include "support/closed_port.h"
#include "core/model/model_test_files.h"
#include "support/stand_in_program.h"
#include "support/slapd.h"
#include "support/temp_data_folder.h"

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

// A computer is listed by its own name: a server returns every sub-type of "name" (l, ou,
// description...) in its own order, and a location written before the cn is no host.
TEST(DomainQuery, ComputerIsListedByItsOwnNameNotByItsLocation)
{
    TSlapd slapd;
    slapd.ExtraLdif = QStringLiteral("dn: ou=Servers,%1\nobjectClass: organizationalUnit\nou: Servers\n\n"
                                     "dn: ou=Budapest,ou=Servers,%1\nobjectClass: organizationalUnit\nou: Budapest\n\n"
                                     "dn: cn=srv-db02,ou=Budapest,ou=Servers,%1\nobjectClass: computer\n"
                                     "l: Budapest\nou: Database\ndescription: main database\ncn: srv-db02\n\n")
                          .arg(QLatin1String(kSuffix));
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    const Result<TDomainComputers> found = QueryDomainComputers(Options(slapd.Uri()));
    ASSERT_TRUE(found) << found.Error().toStdString();
    EXPECT_EQ(found.Value().Names, (QStringList{QStringLiteral("PC1"), QStringLiteral("srv-db02")}));
}

// A server's size limit: one that holds only for single requests is paged past; one for
// the whole search cuts the list, and the result says so. A server that takes no pages,
// or none of 10 entries, is asked once without them.
TEST(DomainQuery, ServerSizeLimitIsPagedPastOrReportedAsACut)
{
    const struct {
        const char *limit;
        int listed;
        bool cut;
    } cases[] = {
        {"3", 3, true},
        {"size.soft=3 size.hard=unlimited", 5, false},
        {"size.soft=3 size.hard=unlimited size.pr=50", 5, false}, // pages of 1000 refused
        {"size.soft=3 size.hard=unlimited size.pr=5", 3, true},
        {"size.soft=3 size.hard=unlimited size.prtotal=disabled", 3, true},
        {"size.prtotal=disabled", 5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        TSlapd slapd;
        slapd.SizeLimit = QLatin1String(c.limit);
        ASSERT_TRUE(slapd.Start({QStringLiteral("PC1"), QStringLiteral("PC2"), QStringLiteral("PC3"),
                                 QStringLiteral("PC4"), QStringLiteral("PC5")}));
        const Result<TDomainComputers> found = QueryDomainComputers(Options(slapd.Uri()));
        ASSERT_TRUE(found) << found.Error().toStdString();
        EXPECT_EQ(found.Value().Names.size(), c.listed);
        EXPECT_EQ(found.Value().CutByServer, c.cut);
        EXPECT_FALSE(found.Value().Capped);
    }
}

// Failures name what failed: the server that cannot be reached, the base not found.
TEST(DomainQuery, ErrorsNameTheServerAndTheBase)
{
    const test::TClosedPort closed;
    const QString down = QStringLiteral("ldap://127.0.0.1:%1/").arg(closed.Port());
    Result<TDomainComputers> found = QueryDomainComputers(Options(down));
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.Error().contains(QStringLiteral("Can't contact LDAP server"))) << found.Error().toStdString();
    EXPECT_TRUE(found.Error().contains(down.chopped(1))) << found.Error().toStdString();

    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    TDirectoryOptions options = Options(slapd.Uri());
    options.Domain = QStringLiteral("nowhere.example.test");
    found = QueryDomainComputers(options);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.Error(), QStringLiteral("search: No such object (server %1, base DC=nowhere,DC=example,DC=test)")
                                 .arg(slapd.Uri().chopped(1)));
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
    QString broken = ScrambleText(QStringLiteral("pw"));
    broken[0] = broken[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), broken);
    EXPECT_TRUE(ReadDirectoryOptions(ini).Password.isEmpty());

    // Hexadecimal digits alone read as the scrambled form; the prefix says plain text,
    // which the next save scrambles.
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), QStringLiteral("cafe1234"));
    EXPECT_TRUE(ReadDirectoryOptions(ini).Password.isEmpty());
    EXPECT_TRUE(ReadDirectoryOptions(ini).PasswordDamaged);
    ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), QStringLiteral("plain:cafe1234"));
    options = ReadDirectoryOptions(ini);
    EXPECT_EQ(options.Password, QStringLiteral("cafe1234"));
    EXPECT_FALSE(options.PasswordDamaged);
    EXPECT_TRUE(ScrambleDirectoryPassword(ini));
    EXPECT_EQ(ini.ReadString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey)),
              ScrambleText(QStringLiteral("cafe1234")));
    EXPECT_EQ(ReadDirectoryOptions(ini).Password, QStringLiteral("cafe1234"));

    EXPECT_EQ(DomainToBaseDN(QStringLiteral("corp.example.com")), QStringLiteral("DC=corp,DC=example,DC=com"));
    EXPECT_EQ(DomainToBaseDN(QStringLiteral("OU=x,DC=corp")), QStringLiteral("OU=x,DC=corp"));
    EXPECT_EQ(DomainToBaseDN(QString()), QString());
}

// A password typed into the settings file by hand is used as it stands, said once in
// Log.txt (without the password) and stored scrambled by the next save of the settings;
// a scrambled one whose check sum fails is no password, and says so once too.
TEST(DomainQuery, PlainPasswordFromTheSettingsFileWorksAndIsScrambledAtTheNextSave)
{
    test::TTempDataFolder data;
    TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    const QString admin = QStringLiteral("cn=admin,") + QLatin1String(kSuffix);
    test::WriteFile(data.File(QStringLiteral("korvanel-server.ini")),
                    QStringLiteral("[Directory]\nLdapURI=%1\nLdapBindDN=%2\nLdapPassword=secret\n")
                        .arg(slapd.Uri(), admin)
                        .toUtf8());
    const auto logLines = [&] { return test::ReadFileLines(data.File(QStringLiteral("Log.txt"))); };
    for (int query = 0; query < 2; ++query) {
        const Result<TDomainComputers> found = QueryDomainComputers(ReadDirectoryOptions(OpenSettingsFile()));
        ASSERT_TRUE(found) << found.Error().toStdString();
        EXPECT_EQ(found.Value().Names, QStringList{QStringLiteral("PC1")});
    }
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().contains(QStringLiteral("LdapPassword in section [Directory]")));
    EXPECT_TRUE(logLines().first().contains(QStringLiteral("plain text")));
    EXPECT_FALSE(logLines().first().contains(QStringLiteral("secret")));

    // Any save of the settings, as the configuration dialog's OK makes one.
    ASSERT_TRUE(TServerSettings().SaveToFile(SettingsFilePath()));
    const IniFile saved = OpenSettingsFile();
    const QString stored = saved.ReadString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey));
    EXPECT_EQ(stored, ScrambleText(QStringLiteral("secret")));
    EXPECT_EQ(saved.ReadString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryBindDNKey)), admin);
    EXPECT_TRUE(QueryDomainComputers(ReadDirectoryOptions(saved)));
    EXPECT_EQ(logLines().size(), 1);

    QString broken = stored;
    broken[1] = broken[1] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    ASSERT_TRUE(UpdateSettingsFile(SettingsFilePath(), [&](IniFile &ini) {
        ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), broken);
    }));
    EXPECT_EQ(OpenSettingsFile().ReadString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey)),
              broken);
    const TDirectoryOptions options = ReadDirectoryOptions(OpenSettingsFile());
    EXPECT_TRUE(options.Password.isEmpty());
    EXPECT_FALSE(QueryDomainComputers(options));
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines().last().contains(QStringLiteral("check sum")));
    EXPECT_TRUE(logLines().last().contains(QStringLiteral("LdapPassword=plain:"))) << logLines().last().toStdString();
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
