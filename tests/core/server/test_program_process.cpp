// The program as users run it, as separate processes on a private data folder: the
// service started and stopped by signals, monitoring simulated agents on its own, and a
// second start handing "TERMINATE" to the running instance.
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/server/local_store_failures.h"
#include "core/server/poll_list.h"
#include "core/server/program_start.h"
#include "core/server/single_instance.h"
#include "foundation/data_folder.h"
#include "foundation/platform/service_control.h"
#include "foundation/worker_pool.h"
#include "support/agent_sim_process.h"
#include "support/closed_port.h"
#include "support/free_port.h"
#include "support/http_client.h"
#include "support/loopback_connect.h"
#include "core/alerts/mail_test_support.h"
#include "core/alerts/webhook_test_support.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>

namespace {

// The program is built beside the tests' folder.
QString ProgramPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo(dir.filePath(QStringLiteral("korvanel-server"))).isExecutable())
            return dir.filePath(QStringLiteral("korvanel-server"));
    } while (dir.cdUp());
    return QString();
}

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WaitForText(const QString &path, const QString &text)
{
    return QTest::qWaitFor([&] { return ReadText(path).contains(text); }, 20000);
}

class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = ProgramPath();
        ASSERT_FALSE(program.isEmpty()) << "korvanel-server is not built";
        ASSERT_TRUE(data.isValid());
    }

    // openFileLimit: when above 0, the program runs with this many descriptors at most
    // (soft and hard limit), as a service account or unit may give it.
    void Start(QProcess &process, QStringList arguments, bool asService, int openFileLimit = 0)
    {
        if (openFileLimit > 0)
            process.setChildProcessModifier([openFileLimit] {
                const rlimit limit{rlim_t(openFileLimit), rlim_t(openFileLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (asService)
            environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("kvl-test"));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        arguments << QStringLiteral("--data") << data.path();
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QString File(const char *name) const { return data.filePath(QLatin1String(name)); }

    // The agents in the poll list, monitored from the start on the shortest cycle, without
    // the push endpoint.
    void WriteFleet(const QList<int> &ports)
    {
        QByteArray hosts;
        for (int port : ports)
            hosts += kvl::MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(port)).toUtf8() + "\r\n";
        QFile file(File("hosts.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hosts);
        QFile settings(File("korvanel-server.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\r\nAutoStart=1\r\nFreq=0\r\nAcceptConnections=0\r\n");
    }

    // Host folders that hold the report of the day.
    int ReportsStored() const
    {
        const QDir hostData(File("HostData"));
        int stored = 0;
        for (const QString &folder : hostData.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            stored += QFileInfo::exists(hostData.filePath(folder + QLatin1Char('/') +
                                                          kvl::DailyReportFileName(QDate::currentDate())));
        return stored;
    }

    // Files of the host folders other than stored reports and their history copies.
    QStringList StrayHostFiles() const
    {
        QStringList stray;
        QDirIterator files(File("HostData"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString name = QFileInfo(files.next()).fileName();
            if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".xm2"))
                && !name.endsWith(QLatin1String(".ini")))
                stray.append(name);
        }
        return stray;
    }

    QString program;
    QTemporaryDir data;
};

} // namespace

TEST_F(ProgramProcess, ServiceRunsWithoutWindowAndStopsOnSIGTERM)
{
    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started"))) << ReadText(File("Log.txt")).toStdString();
    EXPECT_TRUE(QDir(data.path()).exists(QStringLiteral("HostData")));

    // Pause and continue leave it running: a process they ended would not stop cleanly below.
    ::kill(pid_t(service.processId()), SIGUSR1);
    ::kill(pid_t(service.processId()), SIGUSR2);

    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadText(File("ServiceLog.txt")).contains(QStringLiteral("Service stopped")));
    const QStringList log = ReadText(File("hostlog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].mid(16, 3), QStringLiteral("F2 "));
    EXPECT_EQ(log[1].mid(16, 3), QStringLiteral("F3 "));
}

// A push port that is no plain port from 1 to 65535 is refused where the service's
// manager reads it as well, once, in the start line that says whether the endpoint listens,
// and nothing listens instead (a negative value once opened the default port, a
// hexadecimal one its value).
TEST_F(ProgramProcess, ServiceRefusesAPushPortThatIsNoPlainPort)
{
    for (const char *value : {"70000", "-1", "4294967297", "0x1F90", " 80"}) {
        QFile::remove(File("Log.txt"));
        QFile settings(File("korvanel-server.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\r\nAutoStart=1\r\nAcceptConnections=1\r\nConnectionPort=" + QByteArray(value) + "\r\n");
        settings.close();
        QProcess service;
        Start(service, {QStringLiteral("--service")}, true);
        const QString refused = QStringLiteral("ConnectionPort=%1 is not a port from 1 to 65535").arg(QLatin1String(value));
        QString err;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(service.readAllStandardError());
            return err.contains(QStringLiteral("running as the service"));
        }, 20000)) << err.toStdString();
        // One line says it: the start line.
        EXPECT_EQ(err.count(refused), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("HTTP server not started: "))) << err.toStdString();
        // The push part ends the start line, or the web view's link follows it.
        const QString pushPart = QStringLiteral("poll interval 300 s; push endpoint closed: ") + refused;
        EXPECT_TRUE(err.contains(pushPart + '\n') || err.contains(pushPart + QStringLiteral("; web view ")))
            << err.toStdString();
        EXPECT_EQ(ReadText(File("Log.txt")).count(refused), 1) << value;
        EXPECT_FALSE(ReadText(File("NetLog.txt")).contains(QStringLiteral("HTTP server configured"))) << value;
        ::kill(pid_t(service.processId()), SIGTERM);
        ASSERT_TRUE(service.waitForFinished(20000));
        EXPECT_EQ(service.exitCode(), 0);
    }
}

// With few descriptors (ulimit -n 256) the endpoint has few connections to give: idle
// connections from one address and peers trickling their heads from another take them
// all, and a push from a third is still answered (taken, or 503 with the time to come
// back) rather than left waiting behind them in the listener's queue.
TEST_F(ProgramProcess, ACrowdAtALowDescriptorLimitDoesNotHoldUpAPush)
{
    const int port = kvl::test::FreePort();
    ASSERT_NE(port, 0);
    {
        QFile settings(File("korvanel-server.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\r\nAutoStart=1\r\nPushAllowed=127.0.0.0/8\r\nConnectionPort="
                       + QByteArray::number(port) + "\r\n");
    }
    QProcess service;
    Start(service, {QStringLiteral("--service")}, true, 256);
    ASSERT_TRUE(WaitForText(File("NetLog.txt"), QStringLiteral("HTTP server configured for port %1").arg(port)))
        << service.readAllStandardError().toStdString();

    std::vector<int> idle;
    std::vector<int> tricklers;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(kvl::test::ConnectLoopbackFrom(port, "127.0.0.2"));
        tricklers.push_back(kvl::test::ConnectLoopbackFrom(port, "127.0.0.3"));
    }
    const std::string head = "POST /-SENDDATA HTTP/1.1\r\nX-Slow: ";
    for (const int fd : tricklers)
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A byte of a header now and then: never idle, never done.
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (const int fd : tricklers)
                ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    kvl::test::THttpClient client;
    kvl::test::THttpRequest push{"POST", "http://127.0.0.1:" + std::to_string(port) + "/-SENDDATA",
                                 "client=pc1&data=report"};
    push.TimeoutMs = 10000;
    const kvl::test::THttpReply reply = client.Send(push);
    trickling = false;
    trickle.join();
    EXPECT_TRUE(reply.Status == 200 || reply.Status == 503) << reply.Status << " " << reply.Error;
    for (const int fd : idle)
        ::close(fd);
    for (const int fd : tricklers)
        ::close(fd);
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
}

// "--test-mail" sends one mail with the settings file's values and says what the server
// answered: exit code 0 when it took the mail; 1 with the reason when nothing listens on
// the port, the port is no port or the file names no server.
TEST_F(ProgramProcess, TestMailSaysWhatTheServerAnswered)
{
    kvl::test::TSmtpTestServer smtp(kvl::test::TSmtpTestServer::TMode::Plain);
    ASSERT_NE(smtp.Port(), 0);
    kvl::test::TClosedPort closed;
    const auto run = [&](const QByteArray &alertCfg, QString &out) {
        QFile settings(File("korvanel-server.ini"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[AlertCfg]\r\n" + alertCfg);
        settings.close();
        QProcess process;
        Start(process, {QStringLiteral("--test-mail")}, false);
        EXPECT_TRUE(process.waitForFinished(60000));
        out = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QByteArray addresses = "MailSenderMail=watch@example.test\r\nMailRcptMail=ops@example.test\r\n"
                                 "MailSMTPServer=127.0.0.1\r\n";
    QString out;
    EXPECT_EQ(run(addresses + "MailSMTPPort=" + QByteArray::number(smtp.Port()) + "\r\n", out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Test mail sent through 127.0.0.1:%1 to ops@example.test").arg(smtp.Port())))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The server answered: 250 "))) << out.toStdString();
    ASSERT_EQ(smtp.Mails().size(), 1);
    EXPECT_EQ(kvl::test::JsonStrings(smtp.Mails()[0].value(QStringLiteral("rcpt_tos"))),
              QStringList{QStringLiteral("ops@example.test")});

    const struct {
        QByteArray AlertCfg;
        QString Said;
    } failures[] = {
        {addresses + "MailSMTPPort=" + QByteArray::number(closed.Port()) + "\r\n",
         QStringLiteral("Test mail not sent through 127.0.0.1:%1: ").arg(closed.Port())},
        {addresses + "MailSMTPPort=-25\r\n", QStringLiteral("No test mail sent: MailSMTPPort=-25 is not a port from 1 to 65535")},
        {"MailRcptMail=ops@example.test\r\n",
         QStringLiteral("No test mail sent: set MailSMTPServer, MailSenderMail in section [AlertCfg] of ")},
    };
    for (const auto &f : failures) {
        EXPECT_EQ(run(f.AlertCfg, out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains(f.Said)) << out.toStdString();
    }
    // curl's reason is said once, not as its summary and then its detail ending the same.
    EXPECT_EQ(run(failures[0].AlertCfg, out), 1);
    EXPECT_EQ(out.count(QStringLiteral("Couldn't connect to server")), 1) << out.toStdString();
    EXPECT_EQ(smtp.Mails().size(), 1);

    // A data folder that is not there is named, and not created.
    const QString missing = data.filePath(QStringLiteral("no-such-folder"));
    QProcess process;
    Start(process, {QStringLiteral("--test-mail"), QStringLiteral("--data"), missing}, false);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("No test mail sent: there is no data folder ") + missing)) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// "--test-alert" sends one test event through every webhook and the program of the
// settings file and prints each answer: exit code 0 only when all took it.
TEST_F(ProgramProcess, TestAlertSaysWhatEachTargetAnswered)
{
    kvl::test::TWebhookReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    kvl::test::TClosedPort closed;
    const auto run = [&](const QByteArray &sections, QString &out) {
        QFile settings(File("korvanel-server.ini"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(sections);
        settings.close();
        QProcess process;
        Start(process, {QStringLiteral("--test-alert")}, false);
        EXPECT_TRUE(process.waitForFinished(60000));
        out = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QByteArray good = "[Webhook]\r\nURL1=" + receiver.URL(QStringLiteral("/hook")).toUtf8()
                            + "\r\n[AlertProgram]\r\nCommand=/bin/sh -c \"echo got $KORVANEL_EVENT\"\r\n";
    QString out;
    EXPECT_EQ(run(good, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("webhook 1 (%1): taken: HTTP 200 ok").arg(receiver.URL(QStringLiteral("/hook")))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("program /bin/sh: taken: exit code 0: got YelTemp"))) << out.toStdString();
    ASSERT_EQ(receiver.TakenEvents().size(), 1);
    EXPECT_TRUE(receiver.TakenEvents()[0].value("test").toBool());

    const QByteArray dead = "[Webhook]\r\nURL1=" + receiver.URL(QStringLiteral("/hook")).toUtf8() + "\r\nURL2=http://127.0.0.1:"
                            + QByteArray::number(closed.Port()) + "/x\r\n";
    EXPECT_EQ(run(dead, out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("webhook 2 (http://127.0.0.1:%1/x): NOT taken: no answer: ").arg(closed.Port())))
        << out.toStdString();
    EXPECT_EQ(run("[Alert]\r\nRedTemp=16\r\n", out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("No test alert sent: set a webhook (section [Webhook]) or a program"))) << out.toStdString();
    EXPECT_TRUE(ReadText(File("NetLog.txt")).contains("Test alert: webhook 1")) << ReadText(File("NetLog.txt")).toStdString();
}

// Ctrl+C in the terminal that runs the service, or the hang-up of that terminal, stop it
// as the service manager does: logged, the stop event written, the settings saved.
TEST_F(ProgramProcess, ServiceStopsCleanlyOnSIGINTAndSIGHUPFromATerminal)
{
    for (const int signal : {SIGINT, SIGHUP}) {
        QFile::remove(File("ServiceLog.txt"));
        QFile::remove(File("korvanel-server.ini"));
        QProcess service;
        Start(service, {QStringLiteral("--service")}, true);
        ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started"))) << signal;
        ::kill(pid_t(service.processId()), signal);
        ASSERT_TRUE(service.waitForFinished(20000)) << signal;
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(service.exitCode(), 0) << signal;
        EXPECT_TRUE(ReadText(File("ServiceLog.txt")).contains(QStringLiteral("Service stopped"))) << signal;
        EXPECT_TRUE(ReadText(File("hostlog.txt")).trimmed().endsWith(QStringLiteral("F3 Server stopped"))) << signal;
        EXPECT_TRUE(ReadText(File("korvanel-server.ini")).contains(QStringLiteral("SortCol="))) << signal;
    }
}

TEST_F(ProgramProcess, ServiceWithAutoStartMonitorsTheAgentsAndStopsCleanly)
{
    kvl::test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(3));
    WriteFleet(sim.Ports);

    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    // Every agent's report lands in its own host folder as the report of the day.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReportsStored() == 3; }, 20000))
        << ReportsStored() << " reports; " << ReadText(File("Log.txt")).toStdString();
    // Beyond the start line, the hosts' events reached the global log.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(File("hostlog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() > 1; },
        20000));

    // What a console program sees of the running service, asked through the pipe tool.
    const auto ask = [&](const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral(KVL_PYTHON),
                   QStringList{QStringLiteral(KVL_TOOLS_DIR "/pipe_client.py"), QStringLiteral("--data"), data.path()} +
                       arguments);
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    };
    EXPECT_EQ(ask({QStringLiteral("hosts")}), QStringLiteral("3\n"));
    const QString drives = ask({QStringLiteral("count")});
    EXPECT_GE(drives.trimmed().toInt(), 3);
    const QString drive = ask({QStringLiteral("drive"), QStringLiteral("0")});
    const qsizetype idAt = drive.indexOf(QLatin1String("host_id: "));
    ASSERT_GE(idAt, 0) << drive.toStdString();
    EXPECT_TRUE(drive.contains(QLatin1String("host: 127.0.0.1\n"))) << drive.toStdString();
    const QString report = ask({QStringLiteral("report"), drive.mid(idAt + 9, 8), QStringLiteral("XML")});
    EXPECT_TRUE(report.startsWith(QLatin1String("<?xml"))) << report.left(200).toStdString();
    EXPECT_EQ(ask({QStringLiteral("sort"), QStringLiteral("1")}), drives);

    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    const QStringList log = ReadText(File("hostlog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().mid(16, 3), QStringLiteral("F3 "));
}

// The agent answers, but the service cannot store its report (a folder stands where the
// received report goes, as a full disk would stop it): the service says so on standard
// error, which the journal keeps, once however often it polls, and once when reports are
// stored again.
TEST_F(ProgramProcess, ServiceSaysOnStandardErrorWhenReportsCannotBeStored)
{
    kvl::test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(1));
    {
        QFile file(File("hosts.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kvl::MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0])).toUtf8() + "\r\n");
        QFile settings(File("korvanel-server.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\r\nAutoStart=1\r\nFreq=0\r\nAcceptConnections=0\r\n");
    }
    const QString blocked = data.filePath(QStringLiteral("HostData/") +
                                          kvl::MakeHostFolderName(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0])).Value() +
                                          QLatin1Char('/') + kvl::DownloadFileName(QDate::currentDate()));
    ASSERT_TRUE(QDir().mkpath(blocked));

    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    QString err;
    const auto errSays = [&](const QString &text, int times) {
        return QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(service.readAllStandardError());
            return err.count(text) >= times;
        }, 30000);
    };
    const QString failure = QLatin1String(kvl::kLocalStoreFailureText);
    ASSERT_TRUE(errSays(failure, 1)) << err.toStdString();
    // Further polls reach the agent and fail the same way, without another line.
    sim.Received(0);
    qsizetype polled = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (polled += sim.Received(0).size()) >= 2; }, 30000));
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    ASSERT_TRUE(errSays(QLatin1String(kvl::kLocalStoreRecoveredText), 1)) << err.toStdString();

    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    err += QString::fromLocal8Bit(service.readAllStandardError());
    EXPECT_EQ(err.count(failure), 1) << err.toStdString();
    EXPECT_EQ(err.count(QLatin1String(kvl::kLocalStoreRecoveredText)), 1) << err.toStdString();
}

TEST_F(ProgramProcess, SecondStartHandsTerminateToTheRunningInstance)
{
    QProcess first;
    Start(first, {}, false);
    const QString socket = kvl::InstanceSocketName(data.path() + QLatin1Char('/'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket) && ReadText(File("hostlog.txt")).contains(QStringLiteral(" F2 ")); }, 20000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    Start(second, {QStringLiteral("/TERMINATE")}, false);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // The first instance ends without its exit question.
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(ReadText(File("hostlog.txt")).contains(QStringLiteral(" F3 ")));

    // With nobody running there is nothing to end, display or not: the start says so and
    // starts nothing in its place.
    QProcess third;
    Start(third, {QStringLiteral("/TERMINATE")}, false);
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(third.readAllStandardError()).contains(QStringLiteral("nothing to end")));
    EXPECT_EQ(ReadText(File("hostlog.txt")).count(QStringLiteral(" F2 ")), 1);
    EXPECT_FALSE(QFileInfo::exists(File("korvanel-server.lock")));
}

namespace {

struct TFinished {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the program to its end without any display, as from a plain terminal or a script.
TFinished RunWithoutDisplay(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "INVOCATION_ID"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    TFinished finished;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return finished;
}

} // namespace

TEST_F(ProgramProcess, HelpVersionAndUnknownOptionsAnswerWithoutADisplay)
{
    const struct {
        QStringList arguments;
        int exitCode;
        const char *out; // the start of standard output, for a run that ends well
        const char *err; // else the first line of standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: korvanel-server", ""},
        {{QStringLiteral("-h"), QStringLiteral("/DEBUG")}, 0, "Usage: korvanel-server", ""},
        {{QStringLiteral("--version")}, 0, "korvanel-server " KVL_VERSION "\n", ""},
        {{QStringLiteral("--bogus")}, 2, "", "korvanel-server: unknown option '--bogus'"},
        {{QStringLiteral("/TERMINATE"), QStringLiteral("/FOO")}, 2, "", "korvanel-server: unknown option '/FOO'"},
        {{QStringLiteral("--data")}, 2, "", "korvanel-server: --data needs a folder"},
    };
    for (const auto &c : cases) {
        const TFinished run = RunWithoutDisplay(program, c.arguments);
        const std::string line = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, c.exitCode) << line << ": " << run.Err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(run.Out.startsWith(QLatin1String(c.out))) << line << ": " << run.Out.toStdString();
            EXPECT_EQ(run.Err, QString()) << line;
        } else {
            EXPECT_EQ(run.Out, QString()) << line;
            EXPECT_EQ(run.Err.section(QLatin1Char('\n'), 0, 0), QLatin1String(c.err)) << line;
            EXPECT_TRUE(run.Err.contains(QLatin1String("Usage: korvanel-server"))) << line;
        }
    }
    // Nothing was started: the data folder stayed empty.
    EXPECT_TRUE(QDir(data.path()).isEmpty());
}

// Over SSH, without any display: "/TERMINATE" ends the window application and the
// service of the data folder alike; with nobody running there is nothing to end, and a
// plain start says how to run without a window instead of aborting.
TEST_F(ProgramProcess, TerminateWithoutADisplayEndsTheWindowOrTheService)
{
    const QStringList terminate{QStringLiteral("/TERMINATE"), QStringLiteral("--data"), data.path()};
    const QString socket = kvl::InstanceSocketName(data.path() + QLatin1Char('/'));

    TFinished run = RunWithoutDisplay(program, terminate);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("nothing to end"))) << run.Err.toStdString();
    EXPECT_FALSE(QFile::exists(File("hostlog.txt")));

    // A start that cannot show its window failed, whatever it did before ("/STOPSERVICE"
    // finds no service here).
    for (const QStringList &start : {QStringList{}, QStringList{QStringLiteral("/STOPSERVICE")}}) {
        run = RunWithoutDisplay(program, start + QStringList{QStringLiteral("--data"), data.path()});
        EXPECT_EQ(run.ExitCode, 1) << start.join(QLatin1Char(' ')).toStdString() << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("--service runs the server without a window"))) << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(File("hostlog.txt")));
    }

    QProcess window;
    Start(window, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket) && ReadText(File("hostlog.txt")).contains(QStringLiteral(" F2 ")); }, 20000))
        << window.readAllStandardError().toStdString();
    run = RunWithoutDisplay(program, terminate);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_TRUE(window.waitForFinished(20000));
    EXPECT_EQ(window.exitCode(), 0);

    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));
    run = RunWithoutDisplay(program, terminate);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(ReadText(File("ServiceLog.txt")).contains(QStringLiteral("Service stopped")));
    EXPECT_FALSE(QFileInfo::exists(File("korvanel-server.lock")));
}

// Typed by a user on a desktop, the switch still runs the service: no window, and one
// line that says how it runs.
TEST_F(ProgramProcess, ServiceSwitchRunsTheServiceWhateverTheDisplayAndSaysHowItRuns)
{
    {
        QFile file(File("hosts.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Ports nothing listens on: the polls fail quietly on loopback.
        file.write(kvl::MakePollListLine(QStringLiteral("127.0.0.1"), QStringLiteral("9")).toUtf8() + "\r\n" +
                   kvl::MakePollListLine(QStringLiteral("localhost"), QStringLiteral("9")).toUtf8() + "\r\n");
        QFile settings(File("korvanel-server.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\r\nAutoStart=1\r\nFreq=4\r\n");
    }
    QProcess service;
    Start(service, {QStringLiteral("--service")}, false);
    ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started"))) << ReadText(File("Log.txt")).toStdString();
    // It listens for the "/TERMINATE" of a second start.
    EXPECT_TRUE(QFileInfo::exists(kvl::InstanceSocketName(data.path() + QLatin1Char('/'))));
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(service.readAllStandardError());
    const QString expected = QStringLiteral("korvanel-server %1 running as the service: data folder %2/, 2 hosts in the "
                                            "poll list, monitoring on, poll interval 60 s")
                                 .arg(QLatin1String(KVL_VERSION), QDir(data.path()).absolutePath());
    EXPECT_TRUE(err.contains(expected)) << err.toStdString();
}

TEST_F(ProgramProcess, ASecondServiceOnTheSameDataFolderRefusesToRun)
{
    QProcess first;
    Start(first, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started")));
    // The start line of the host log follows the service log's line: counted below, it must
    // be there before the second start, however slowly the first one goes on.
    ASSERT_TRUE(WaitForText(File("hostlog.txt"), QStringLiteral(" F2 ")));

    QProcess second;
    Start(second, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError())
                    .contains(QStringLiteral("another Korvanel server already runs on the data folder %1/")
                                  .arg(QDir(data.path()).absolutePath())));
    EXPECT_EQ(ReadText(File("hostlog.txt")).count(QStringLiteral(" F2 ")), 1);

    // The first one runs on and still owns the folder.
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(File("korvanel-server.lock")));
}

TEST_F(ProgramProcess, AnUnusableDataFolderEndsTheServiceWithItsPlainReason)
{
    QFile file(File("not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        QString folder;
        const char *reason;
    } cases[] = {
        {File("not-a-folder") + QStringLiteral("/data"), "cannot create the data folder %1/: Not a directory"},
        {File("not-a-folder"), "the data folder %1/ is not a folder"},
    };
    for (const auto &c : cases) {
        const TFinished run = RunWithoutDisplay(program, {QStringLiteral("--service"), QStringLiteral("--data"), c.folder});
        EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
        EXPECT_EQ(run.Err, QStringLiteral("korvanel-server: ") + QString::fromLatin1(c.reason).arg(c.folder) +
                               QLatin1Char('\n'));
    }
}

// SIGTERM, or the hang-up of the terminal that started the window.
TEST_F(ProgramProcess, SIGTERMAndSIGHUPCloseTheWindowApplicationAsItsClose)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        QFile::remove(File("hostlog.txt"));
        QProcess application;
        Start(application, {}, false);
        const QString socket = kvl::InstanceSocketName(data.path() + QLatin1Char('/'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket) && ReadText(File("hostlog.txt")).contains(QStringLiteral(" F2 ")); }, 20000))
            << application.readAllStandardError().toStdString();

        ::kill(pid_t(application.processId()), signal);
        ASSERT_TRUE(application.waitForFinished(20000)) << signal;
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(application.exitCode(), 0) << signal;
        const QStringList log = ReadText(File("hostlog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(log.isEmpty()) << signal;
        EXPECT_EQ(log.last().mid(16).trimmed(), QStringLiteral("F3 Server stopped")) << signal;
        EXPECT_FALSE(QFileInfo::exists(socket)) << signal;
        EXPECT_FALSE(QFileInfo::exists(File("korvanel-server.lock"))) << signal;
    }
}

// A service account's small descriptor limit and a fleet larger than it, whose agents
// send slowly, so that on the one-second cycle every host's download is wanted at once,
// in the start sweep and in each cycle after it: the service lives on and polls every
// agent again, never more downloads in flight than its budget allows, the others waiting
// their turn.
TEST_F(ProgramProcess, ServiceUnderALowOpenFileLimitLivesAndPollsEveryAgent)
{
    constexpr int kOpenFileLimit = 256;
    constexpr int kAgents = 270;
    const int budget = kvl::PeerBudgetFor(kOpenFileLimit).Downloads;
    ASSERT_LT(kOpenFileLimit, kAgents * kvl::kFilesPerDownload);
    kvl::test::TAgentSimProcess sim;
    // A reply of a report's length takes about a second at this pace: long enough for every
    // download of the budget to be in flight at once.
    ASSERT_TRUE(sim.Start(kAgents, {QStringLiteral("--fault"), QStringLiteral("*=slow"), QStringLiteral("--slow-delay"),
                                    QStringLiteral("0.005")}));
    WriteFleet(sim.Ports);
    const auto stats = [&](const char *name) { return sim.Control({{"cmd", "stats"}}).value(QLatin1String(name)).toInt(); };
    const auto running = [&](QProcess &process) { return process.state() == QProcess::Running; };

    QProcess service;
    Start(service, {QStringLiteral("--service")}, true, kOpenFileLimit);
    // The start sweep asks for every host in its first tick: the cycle has no ticks to
    // spread them over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReportsStored() == kAgents || !running(service); }, 120000))
        << ReportsStored() << " reports";
    ASSERT_TRUE(running(service)) << service.readAllStandardError().toStdString();
    // Then each cycle wants every host again.
    const int swept = stats("polls");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stats("polls") >= swept + kAgents || !running(service); }, 120000))
        << stats("polls") - swept << " polls after the sweep";
    ASSERT_TRUE(running(service)) << service.readAllStandardError().toStdString();
    // The agents saw the whole budget in flight at once, and never more.
    EXPECT_EQ(stats("most_replying"), budget);

    // No host was taken for offline for want of a descriptor.
    for (const QString &line : ReadText(File("hostlog.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_NE(line.mid(16, 3), QStringLiteral("02 ")) << line.toStdString();

    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(60000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
}

// Stopped while its downloads wait on agents that never answer, the service ends well
// within the service manager's stop time-out rather than waiting out the agents'
// time-outs, and their results are dropped: nothing of them stays in the host folders.
TEST_F(ProgramProcess, ServiceStopsAtOnceWhileDownloadsWaitOnSilentAgents)
{
    constexpr int kStopWithinMs = 30000;
    kvl::test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(20, {QStringLiteral("--fault"), QStringLiteral("*=hang")}));
    WriteFleet(sim.Ports);
    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.Control({{"cmd", "stats"}}).value(QStringLiteral("connections")).toInt() >= 10; }, 60000));

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(2 * kStopWithinMs));
    EXPECT_LT(stopping.elapsed(), kStopWithinMs);
    EXPECT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    EXPECT_EQ(StrayHostFiles(), QStringList());
    EXPECT_TRUE(ReadText(File("ServiceLog.txt")).contains(QStringLiteral("Service stopped")));
}

// A window started on the data folder that the service holds: it says on standard error,
// and in a box that waits for the user, that a service runs there and how to reach a
// window, and the start fails.
TEST_F(ProgramProcess, AWindowStartOnTheServicesFolderSaysThatTheServiceHoldsIt)
{
    QProcess service;
    Start(service, {QStringLiteral("--service")}, true);
    ASSERT_TRUE(WaitForText(File("ServiceLog.txt"), QStringLiteral("Service started")));
    const QString folder = data.path() + QLatin1Char('/');
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(kvl::InstanceSocketName(folder)); }, 20000));
    // Started by hand, not as an installed unit: systemctl could not stop it.
    const QString expected = kvl::WindowlessInstanceText(folder, QString());
    ASSERT_TRUE(expected.contains(QStringLiteral("/TERMINATE")));

    QProcess window;
    Start(window, {}, false);
    QString err;
    const bool said = QTest::qWaitFor([&] {
        err += QString::fromLocal8Bit(window.readAllStandardError());
        return err.contains(expected.section(QLatin1Char('\n'), 0, 0)) || window.state() != QProcess::Running;
    }, 20000);
    EXPECT_TRUE(said && err.contains(expected)) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("did not confirm"))) << err.toStdString();
    // The box waits for the user.
    EXPECT_EQ(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished(20000);

    // What the start does once the box is closed: its exit code, and the same text.
    kvl::SetDataFolder(folder);
    const auto instance = kvl::TSingleInstance::ForDataFolder(folder);
    ASSERT_EQ(instance->Acquire(), kvl::TInstanceState::OtherRunning);
    QStringList shown;
    EXPECT_EQ(kvl::HandOverToRunningInstance(
                  *instance, {}, [&](const QString &title, const QString &text) { shown << title + QLatin1Char('|') + text; },
                  false),
              1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Error|") + expected});
    kvl::SetDataFolder(QString());

    // The service runs on, untouched.
    EXPECT_EQ(service.state(), QProcess::Running);
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
}

// The settings cannot be saved (the file would outgrow what the process may write, a
// limit that holds for root as well, as a unit's LimitFSIZE sets it): the process is not
// ended by the limit's signal, the line on standard error names the reason, no file is
// left empty by the failed save, and the end of the run still gives the folder up.
TEST_F(ProgramProcess, ASettingsSaveOverTheFileSizeLimitNamesItsReasonAndLeavesNoEmptyFile)
{
    const struct {
        const char *title;
        int notes; // lines of a settings file there before; 0: a fresh folder
        rlim_t limit;
    } cases[] = {
        {"fresh folder: the first save, at the start", 0, 1024},
        {"a large settings file: the save at the stop", 4000, 256 * 1024},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(QDir(data.path()).removeRecursively() && QDir().mkpath(data.path())) << c.title;
        if (c.notes > 0) {
            QFile settings(File("korvanel-server.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\r\nAcceptConnections=0\r\n[Notes]\r\n");
            for (int i = 0; i < c.notes; ++i)
                settings.write(QByteArray("Note") + QByteArray::number(i) + '=' + QByteArray(60, 'x') + "\r\n");
            settings.close();
            ASSERT_GT(QFileInfo(File("korvanel-server.ini")).size(), qint64(c.limit));
        }
        QProcess service;
        const rlim_t limit = c.limit;
        service.setChildProcessModifier([limit] {
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        });
        Start(service, {QStringLiteral("--service")}, true);
        QString err;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(service.readAllStandardError());
            return err.contains(QStringLiteral("running as the service")) || service.state() != QProcess::Running;
        }, 20000)) << c.title;
        // On the fresh folder the language file cannot be written either: that start ends by itself.
        if (service.state() == QProcess::Running) {
            ::kill(pid_t(service.processId()), SIGTERM);
            ASSERT_TRUE(service.waitForFinished(20000)) << c.title;
        }
        err += QString::fromLocal8Bit(service.readAllStandardError());
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << c.title << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("korvanel-server.ini: File too large"))) << c.title << ": " << err.toStdString();
        QDirIterator files(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_GT(QFileInfo(path).size(), 0) << c.title << ": " << path.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(File("korvanel-server.lock"))) << c.title;
    }
}

// A stop or hang-up that comes while the program starts, as soon as it has written its
// first file (the lock): the start is finished and the stop follows cleanly, never the
// signal's default end that leaves the lock and half-written files behind.
TEST_F(ProgramProcess, ASignalAtTheVeryStartStillStopsCleanly)
{
    const struct {
        const char *title;
        bool service;
        int signal;
    } cases[] = {
        {"service, SIGTERM", true, SIGTERM},
        {"service, SIGHUP", true, SIGHUP},
        {"window, SIGTERM", false, SIGTERM},
    };
    const QString lock = File("korvanel-server.lock");
    for (const auto &c : cases) {
        QFile::remove(File("hostlog.txt"));
        QProcess process;
        Start(process, c.service ? QStringList{QStringLiteral("--service")} : QStringList{}, c.service);
        // Looked for without pause: the signal must come while the start is under way.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(lock) && process.state() == QProcess::Running && waited.elapsed() < 20000)
            std::this_thread::yield();
        ASSERT_TRUE(QFileInfo::exists(lock)) << c.title;
        ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(20000)) << c.title;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.title;
        EXPECT_EQ(process.exitCode(), 0) << c.title << ": " << process.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(lock)) << c.title;
        EXPECT_TRUE(ReadText(File("hostlog.txt")).trimmed().endsWith(QStringLiteral("F3 Server stopped"))) << c.title;
    }
}

// What the service says as it starts: its hosts counted in words, and while it would
// monitor nothing, what to write where. The first start leaves every setting with its
// default in the file; a value that cannot be read is named once with the default used.
TEST_F(ProgramProcess, TheServiceStartSaysWhatToDoAndLeavesSettingsToEdit)
{
    const QString folder = QDir(data.path()).absolutePath() + QLatin1Char('/');
    const auto run = [&](QString &err) {
        QProcess service;
        Start(service, {QStringLiteral("--service")}, true);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            err += QString::fromLocal8Bit(service.readAllStandardError());
            return err.contains(QStringLiteral("running as the service"));
        }, 20000));
        ::kill(pid_t(service.processId()), SIGTERM);
        EXPECT_TRUE(service.waitForFinished(20000));
        err += QString::fromLocal8Bit(service.readAllStandardError());
    };

    QString err;
    run(err);
    EXPECT_TRUE(err.contains(QStringLiteral("data folder %1, 0 hosts in the poll list, monitoring off,").arg(folder)))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("To monitor agents, add a line \"host-name\",61230, for each agent to "
                                            "%1hosts.cfg and set AutoStart=1 in section [General] of "
                                            "%1korvanel-server.ini, then restart the service.\n")
                                 .arg(folder)))
        << err.toStdString();
    const QString settings = ReadText(File("korvanel-server.ini"));
    for (const char *line : {"[General]", "Freq=6", "AutoStart=0", "ConnectionPort=61280", "[Log]", "[Alert]",
                             "[AlertCfg]", "MailSMTPPort=25", "[TrayIcon]", "[FilterGUID]"})
        EXPECT_TRUE(settings.contains(QLatin1String(line))) << line << "\n" << settings.toStdString();

    {
        QFile hosts(File("hosts.cfg"));
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        // A port nothing listens on: the poll fails quietly on loopback.
        hosts.write(kvl::MakePollListLine(QStringLiteral("127.0.0.1"), QStringLiteral("9")).toUtf8() + "\r\n");
        QFile file(File("korvanel-server.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nAutoStart=1\r\nFreq=banana\r\nAcceptConnections=0\r\nHICond=high\r\n");
    }
    err.clear();
    run(err);
    // The web view's link may follow (when its port was free).
    EXPECT_TRUE(err.contains(QStringLiteral("1 host in the poll list, monitoring on, poll interval 300 s; push endpoint "
                                            "off (AcceptConnections=0)")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("To monitor"))) << err.toStdString();
    for (const QString &said : {QStringLiteral("[General] Freq=banana is not a number: the default 6 is used"),
                                QStringLiteral("[General] HICond=high is not a number: the default 90 is used")}) {
        EXPECT_EQ(err.count(said), 1) << err.toStdString();
        EXPECT_EQ(ReadText(File("Log.txt")).count(said), 1) << said.toStdString();
    }
}
