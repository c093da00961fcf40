// The push over TLS as an administrator sets it up: Debian's nginx with a certificate of a
// throw-away CA in front of the server's push endpoint, the agent pushing to its https
// address. The report arrives when the agent trusts that CA; with another CA, or an
// address the certificate does not name, the agent writes one line naming why and nginx
// never sees a request.
#include "agent_program.h"
#include "agent_test_support.h"
#include "support/free_port.h"
#include "core/model/report_files.h"

#include <QDate>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Long enough for the agent to start, collect its disks and push through nginx to the server.
constexpr int kWaitMs = 60000;
constexpr char kNginx[] = "/usr/sbin/nginx";

// A missing file reads as empty, so the waits below can poll a log before it exists.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A connect attempt of at most one second; the probe is closed again when it goes out of scope.
bool Listening(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return probe.waitForConnected(1000);
}

// Asks the process to end, and kills it only when it has not ended within 20 s.
void StopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
}

// The endpoint, nginx in front of it and two throw-away CAs, made once for every case: the
// "site" CA signed nginx's certificate (for localhost only), the "other" CA did not.
class PushOverTls : public ::testing::Test {
protected:
    // Runs once for the suite: certificates first, then the server, then nginx, which needs both
    // the certificate and the server's port.
    static void SetUpTestSuite()
    {
        s_work = new QTemporaryDir;
        ASSERT_TRUE(s_work->isValid());
        ASSERT_TRUE(QFileInfo(QLatin1String(kNginx)).isExecutable()) << "nginx is not installed (scripts/packages-test.txt)";
        ASSERT_FALSE(test::AgentProgramPath().isEmpty()) << "korvanel-agent is not built";
        const QString server = test::BuiltProgramPath(QStringLiteral("korvanel-server"));
        ASSERT_FALSE(server.isEmpty()) << "korvanel-server is not built";
        MakeCertificates();
        // An ASSERT inside MakeCertificates or OpenSsl returns only from that helper, so the
        // suite's setup has to check for a fatal failure itself before going on.
        if (::testing::Test::HasFatalFailure())
            return;

        s_pushPort = test::FreePort();
        QDir(s_work->path()).mkdir(QStringLiteral("data"));
        // The server listens for pushes on a free port, which nginx forwards to below.
        ASSERT_TRUE(WriteAll(Work("data/korvanel-server.ini"),
                             "[General]\r\nAutoStart=1\r\nFreq=0\r\nAcceptConnections=1\r\nConnectionPort="
                                 + QByteArray::number(s_pushPort) + "\r\n"));
        // An empty host list.
        ASSERT_TRUE(WriteAll(Work("data/hosts.cfg"), QByteArray()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the Qt server start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // INVOCATION_ID is the variable systemd sets for a service it starts.
        environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("kvl-test"));
        s_server = new QProcess;
        s_server->setProcessEnvironment(environment);
        s_server->setStandardInputFile(QProcess::nullDevice());
        // The server's output goes straight into the test's output.
        s_server->setProcessChannelMode(QProcess::ForwardedChannels);
        s_server->start(server, {QStringLiteral("--service"), QStringLiteral("--data"), Work("data")});
        ASSERT_TRUE(s_server->waitForStarted());

        s_tlsPort = test::FreePort();
        for (const char *folder : {"nginx", "nginx/temp"})
            QDir(s_work->path()).mkdir(QLatin1String(folder));
        const QByteArray temp = Work("nginx/temp").toUtf8();
        // daemon off and master_process off keep nginx in the foreground as this QProcess's own
        // child, so StopProcess can end it. The pid file, logs and every temp path lie in the work
        // folder, so nothing outside it is written. nginx listens with TLS on loopback only and
        // passes each request on to the server's push port.
        const QByteArray conf =
            "daemon off;\nmaster_process off;\npid " + Work("nginx/nginx.pid").toUtf8() + ";\nerror_log "
            + Work("nginx/error.log").toUtf8() + ";\nevents { worker_connections 64; }\nhttp {\n  access_log "
            + Work("nginx/access.log").toUtf8() + ";\n  client_body_temp_path " + temp + "/body;\n  proxy_temp_path " + temp
            + "/proxy;\n  fastcgi_temp_path " + temp + "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n  scgi_temp_path "
            + temp + "/scgi;\n  server {\n    listen 127.0.0.1:" + QByteArray::number(s_tlsPort)
            + " ssl;\n    server_name localhost;\n    ssl_certificate " + Work("nginx.pem").toUtf8()
            + ";\n    ssl_certificate_key " + Work("nginx.key").toUtf8()
            + ";\n    location / {\n      proxy_pass http://127.0.0.1:" + QByteArray::number(s_pushPort)
            + ";\n      proxy_set_header X-Forwarded-For $remote_addr;\n    }\n  }\n}\n";
        ASSERT_TRUE(WriteAll(Work("nginx/nginx.conf"), conf));
        s_nginx = new QProcess;
        s_nginx->setProcessChannelMode(QProcess::ForwardedChannels);
        s_nginx->start(QLatin1String(kNginx), {QStringLiteral("-p"), Work("nginx"), QStringLiteral("-c"), Work("nginx/nginx.conf")});
        ASSERT_TRUE(s_nginx->waitForStarted());
        // Both ports must accept connections before any test runs; on a timeout nginx's error log
        // is printed.
        ASSERT_TRUE(QTest::qWaitFor([] { return Listening(s_pushPort) && Listening(s_tlsPort); }, kWaitMs))
            << ReadAll(Work("nginx/error.log")).constData();
    }

    static void TearDownTestSuite()
    {
        // nginx is stopped before the server behind it; either pointer may still be null when the
        // suite's setup stopped early.
        for (QProcess *process : {s_nginx, s_server}) {
            if (process)
                StopProcess(*process);
            delete process;
        }
        s_nginx = s_server = nullptr;
        delete s_work;
        s_work = nullptr;
    }

    // Each test starts its own agent, and it is stopped here even when the test failed.
    void TearDown() override { StopProcess(m_agent); }

    // Only valid while the suite's work folder exists, from SetUpTestSuite until
    // TearDownTestSuite.
    static QString Work(const char *name) { return s_work->filePath(QLatin1String(name)); }

    // Output and errors are merged so a failing call shows its arguments and what openssl said.
    static void OpenSsl(const QStringList &arguments)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << arguments.join(QLatin1Char(' ')).toStdString() << openssl.readAll().constData();
    }

    static void MakeCertificates()
    {
        // Two self-signed CAs on P-256, valid for two days: "site" signs nginx's certificate,
        // "other" signs nothing.
        for (const char *ca : {"site", "other"}) {
            const QString name = QLatin1String(ca);
            OpenSsl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test CA ") + name,
                     QStringLiteral("-keyout"), s_work->filePath(name + QStringLiteral("-ca.key")), QStringLiteral("-out"),
                     s_work->filePath(name + QStringLiteral("-ca.pem"))});
        }
        // nginx's key and a signing request with the common name localhost.
        OpenSsl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), Work("nginx.key"), QStringLiteral("-out"),
                 Work("nginx.csr")});
        ASSERT_TRUE(WriteAll(Work("nginx.ext"), "subjectAltName=DNS:localhost\n"));
        OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), Work("nginx.csr"), QStringLiteral("-CA"),
                 Work("site-ca.pem"), QStringLiteral("-CAkey"), Work("site-ca.key"), QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), Work("nginx.ext"),
                 QStringLiteral("-out"), Work("nginx.pem")});
    }

    // The agent with the stand-in smartctl, pushing what it collects at its start.
    void StartAgent(const QByteArray &pushAddress, const char *caFile)
    {
        const QString state = m_work.filePath(QStringLiteral("state"));
        // An interval of an hour leaves only the report made at the start to push during a test.
        // The agent's own listening port is a fresh free port, and PushCAFile names a CA file in
        // the suite's work folder.
        const QByteArray config = "[Agent]\nListenAddress=127.0.0.1\nPort=" + QByteArray::number(test::FreePort())
                                  + "\nInterval=3600\nSmartctlPath="
                                  + QByteArray(test::kStandInSmartctl) + "\nStateFolder=" + state.toUtf8() + "\nLogFile="
                                  + AgentLog().toUtf8() + "\nPushAddress=" + pushAddress + "\nPushCAFile="
                                  + Work(caFile).toUtf8() + "\n";
        ASSERT_TRUE(WriteAll(m_work.filePath(QStringLiteral("agent.conf")), config));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVL_SMARTCTL_DIR"), m_smartctl.Path());
        m_agent.setProcessEnvironment(environment);
        m_agent.setStandardInputFile(QProcess::nullDevice());
        m_agent.start(test::AgentProgramPath(), {QStringLiteral("--config"), m_work.filePath(QStringLiteral("agent.conf"))});
        ASSERT_TRUE(m_agent.waitForStarted());
    }

    QString AgentLog() const { return m_work.filePath(QStringLiteral("agent.log")); }

    // Empty until the agent has written its client id.
    QString ClientId() const { return QString::fromLatin1(ReadAll(m_work.filePath(QStringLiteral("state/client-id")))).trimmed(); }

    // The day's stored report of the host with this client id, once there is one.
    static QString StoredReport(const QString &clientId)
    {
        // Searches every host folder for today's daily report file, hidden files included.
        QDirIterator files(Work("data/HostData"), {DailyReportFileName(QDate::currentDate())}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // An empty id is skipped, because every path contains the empty string; the id is
            // matched upper-cased.
            if (!clientId.isEmpty() && file.contains(clientId.toUpper()))
                return file;
        }
        return QString();
    }

    // Shared by every test of the suite, made in SetUpTestSuite and freed in TearDownTestSuite.
    static QTemporaryDir *s_work;
    static QProcess *s_server;
    static QProcess *s_nginx;
    static int s_pushPort;
    static int s_tlsPort;

    // Per test: the agent's config, log and state folder.
    QTemporaryDir m_work;
    test::TSmartctlFolder m_smartctl;
    QProcess m_agent;
};

QTemporaryDir *PushOverTls::s_work = nullptr;
QProcess *PushOverTls::s_server = nullptr;
QProcess *PushOverTls::s_nginx = nullptr;
int PushOverTls::s_pushPort = 0;
int PushOverTls::s_tlsPort = 0;

} // namespace

TEST_F(PushOverTls, ReportArrivesThroughNginxWhenTheAgentTrustsItsCA)
{
    ASSERT_TRUE(m_work.isValid() && m_smartctl.IsValid());
    // Pushes to localhost, the name the certificate carries, and trusts the CA that signed it.
    StartAgent("https://localhost:" + QByteArray::number(s_tlsPort) + "/", "site-ca.pem");
    // The report counts as arrived once the server has stored it under the agent's client id; a
    // failure prints both the agent's and nginx's logs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !StoredReport(ClientId()).isEmpty(); }, kWaitMs))
        << ReadAll(AgentLog()).constData() << ReadAll(Work("nginx/error.log")).constData();
    EXPECT_TRUE(ReadAll(StoredReport(ClientId())).contains("S5GXNF0R123456"));
    // nginx took the POST and the server behind it answered 200.
    EXPECT_TRUE(ReadAll(Work("nginx/access.log")).contains("\"POST /-SENDDATA HTTP/1.1\" 200"))
        << ReadAll(Work("nginx/access.log")).constData();
    EXPECT_FALSE(ReadAll(AgentLog()).contains("failed")) << ReadAll(AgentLog()).constData();
}

struct TRefusal {
    const char *Name;
    const char *Host; // of the push address
    const char *CAFile;
    const char *Reason; // what the agent's one line must say
};

class PushOverTlsRefused : public PushOverTls, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(PushOverTlsRefused, IsOneLineNamingWhyAndNothingIsSent)
{
    ASSERT_TRUE(m_work.isValid() && m_smartctl.IsValid());
    // The access log so far, since the suite's nginx has already logged the requests of earlier
    // tests.
    const QByteArray before = ReadAll(Work("nginx/access.log"));
    StartAgent("https://" + QByteArray(GetParam().Host) + ":" + QByteArray::number(s_tlsPort) + "/", GetParam().CAFile);
    // The group captures the reason between the parentheses of the agent's failure line.
    static const QRegularExpression failed(QStringLiteral("push to \\S+ failed \\((.*)\\); the next"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            match = failed.match(QString::fromUtf8(ReadAll(AgentLog())));
            return match.hasMatch();
        },
        kWaitMs))
        << ReadAll(AgentLog()).constData();
    // The reason is OpenSSL's verification text, after the agent's own prefix.
    EXPECT_EQ(match.captured(1), QStringLiteral("the server's certificate does not verify: ") + QLatin1String(GetParam().Reason));
    // Only one line mentions a failure.
    EXPECT_EQ(ReadAll(AgentLog()).count("failed"), 1) << ReadAll(AgentLog()).constData();
    // nginx logs a request it was given; a handshake the client broke off is no request.
    EXPECT_EQ(ReadAll(Work("nginx/access.log")), before);
    // No report was stored for this agent.
    EXPECT_TRUE(StoredReport(ClientId()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PushOverTlsRefused,
    ::testing::Values(TRefusal{"AnotherCA", "localhost", "other-ca.pem", "unable to get local issuer certificate"},
                      TRefusal{"AddressTheCertificateDoesNotName", "127.0.0.1", "site-ca.pem", "IP address mismatch"}),
    [](const ::testing::TestParamInfo<TRefusal> &info) { return std::string(info.param.Name); });
