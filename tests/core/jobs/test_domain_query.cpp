// The domain computers read from a real directory server: a slapd started here on a
// loopback port with its own configuration and a small tree, never the system's.
#include "core/jobs/domain_query.h"

#include "foundation/ini_file.h"
#include "foundation/scramble.h"
#include "support/closed_port.h"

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

#include <gtest/gtest.h>

using namespace kvl;

namespace {

const char kSlapd[] = "/usr/sbin/slapd";
const char kSlapadd[] = "/usr/sbin/slapadd";
const char kSuffix[] = "dc=example,dc=test";

int FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A directory with `computers` computer objects and one person.
class TSlapd {
public:
    bool Start(const QStringList &computers)
    {
        if (!m_dir.isValid() || !QFile::exists(QLatin1String(kSlapd)))
            return false;
        const QString dir = m_dir.path();
        QDir(dir).mkpath(QStringLiteral("db"));
        Write(QStringLiteral("slapd.conf"),
              QStringLiteral("include /etc/ldap/schema/core.schema\n"
                             "objectclass ( 1.3.6.1.4.1.55555.1.1 NAME 'computer' SUP top STRUCTURAL MUST cn )\n"
                             "pidfile %1/slapd.pid\nsizelimit unlimited\n"
                             "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                             "database mdb\nsuffix \"%2\"\nrootdn \"cn=admin,%2\"\nrootpw secret\n"
                             "directory %1/db\nmaxsize 10485760\n")
                  .arg(dir, QLatin1String(kSuffix)));
        QString tree = QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                                      "dn: cn=Alice,%1\nobjectClass: person\ncn: Alice\nsn: Smith\n\n")
                           .arg(QLatin1String(kSuffix));
        for (const QString &name : computers)
            tree += QStringLiteral("dn: cn=%1,%2\nobjectClass: computer\ncn: %1\n\n").arg(name, QLatin1String(kSuffix));
        Write(QStringLiteral("tree.ldif"), tree);
        QProcess add;
        add.start(QLatin1String(kSlapadd), {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"), QStringLiteral("-l"),
                                            dir + QStringLiteral("/tree.ldif")});
        if (!add.waitForFinished(30000) || add.exitCode() != 0)
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The free port is only free when asked: a test program running beside this one may
        // take it before slapd binds, and slapd then ends. Another port is tried then.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Port = FreePort();
            // -d keeps it in the foreground, a child of the test that ends with it.
            m_process.start(QLatin1String(kSlapd), {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"),
                                                    QStringLiteral("-h"), Uri(), QStringLiteral("-d"), QStringLiteral("0")});
            if (!m_process.waitForStarted(30000))
                return false;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 30000 && m_process.state() == QProcess::Running) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(Port));
                // Ours only while slapd still runs: a listener of someone else answers too.
                if (probe.waitForConnected(200) && !m_process.waitForFinished(100))
                    return true;
                QThread::msleep(50);
            }
            if (m_process.state() == QProcess::Running)
                return false;
        }
        return false;
    }
    ~TSlapd()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QString Uri() const { return QStringLiteral("ldap://127.0.0.1:%1/").arg(Port); }
    int Port = 0;

private:
    void Write(const QString &name, const QString &text)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
    QTemporaryDir m_dir;
    QProcess m_process;
};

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
