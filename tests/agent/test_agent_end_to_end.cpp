// The agent and the server as users run them, separate processes on loopback: the agent
// reads disks through the stand-in smartctl, the headless server polls it (and later takes
// its pushes), stores its report, shows its drives through the service pipe, and raises the
// health event and the alert mail when a disk starts failing.
#include "agent_program.h"
#include "agent_test_support.h"
#include "support/free_port.h"
#include "core/alerts/event_log_lines.h"
#include "core/alerts/mail_test_support.h"
#include "core/model/report_files.h"
#include "core/server/poll_list.h"

#include <QDate>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace kvl;

namespace {

// Upper bound in milliseconds for each wait on the two processes, the service pipe and the mail
// server. Most of these waits fail the test through ASSERT_TRUE when it runs out. WaitForDrive
// instead returns an empty map.
constexpr int kWaitMs = 60000;

// Returns the whole file, or an empty array when the file cannot be opened. A missing event log or
// report therefore reads as empty text instead of failing.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns true only when the file opened for writing and the write returned the full size.
// WriteOnly truncates an existing file, so each call replaces the whole content. A short write
// counts as failure.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class AgentEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data folder must exist before StartServer writes into it, because WriteAll does not
        // create folders.
        ASSERT_TRUE(m_work.isValid() && m_smartctl.IsValid());
        ASSERT_FALSE(test::AgentProgramPath().isEmpty()) << "korvanel-agent is not built";
        ASSERT_FALSE(test::BuiltProgramPath(QStringLiteral("korvanel-server")).isEmpty()) << "korvanel-server is not built";
        ASSERT_NE(m_smtp.Port(), 0);
        QDir(m_work.path()).mkdir(QStringLiteral("data"));
    }

    void TearDown() override
    {
        // The server is stopped before the agent. Each gets 20 s after terminate before it is
        // killed. A process never started or already finished is skipped.
        for (QProcess *process : {&m_server, &m_agent}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(20000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    // Work paths are the agent's files: its config, state folder and log. Data paths lie in the
    // server's data folder, and Data(QString()) gives that folder itself with its trailing slash.
    QString Work(const QString &name) const { return m_work.filePath(name); }
    QString Data(const QString &name) const { return m_work.filePath(QStringLiteral("data/") + name); }

    // Starts the agent with the stand-in smartctl; its port comes from its start line.
    void StartAgent(const QByteArray &extraConfig = {})
    {
        // Interval=3600 keeps the agent from collecting on its own during a test, so later
        // collections come from CollectNow. extraConfig follows a newline and must end each of its
        // keys with "\n".
        const QByteArray config = "[Agent]\nListenAddress=127.0.0.1\nPort=" + QByteArray::number(test::FreePort())
                                  + "\nInterval=3600\nSmartctlPath="
                                  + QByteArray(test::kStandInSmartctl) + "\nStateFolder=" + Work(QStringLiteral("state")).toUtf8()
                                  + "\nLogFile=" + Work(QStringLiteral("agent.log")).toUtf8() + "\n" + extraConfig;
        ASSERT_TRUE(WriteAll(Work(QStringLiteral("agent.conf")), config));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // KVL_SMARTCTL_DIR points the smartctl program named by kStandInSmartctl at m_smartctl's
        // folder. The tests rewrite the files there to change what the disks report.
        environment.insert(QStringLiteral("KVL_SMARTCTL_DIR"), m_smartctl.Path());
        m_agent.setProcessEnvironment(environment);
        m_agent.setStandardInputFile(QProcess::nullDevice());
        m_agent.start(test::AgentProgramPath(), {QStringLiteral("--config"), Work(QStringLiteral("agent.conf"))});
        ASSERT_TRUE(m_agent.waitForStarted());
        static const QRegularExpression started(QStringLiteral("started .* port ([0-9]+)"));
        QRegularExpressionMatch match;
        // Each round appends the newly read stderr to m_agentOutput, which keeps all of it for
        // failure messages. The wait also ends when the agent exits, so a failed start shows its
        // output at once instead of after kWaitMs. For example, a line "... started ... port
        // 40123" sets m_agentPort to 40123.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_agentOutput += m_agent.readAllStandardError();
                match = started.match(QString::fromUtf8(m_agentOutput));
                return match.hasMatch() || m_agent.state() == QProcess::NotRunning;
            },
            kWaitMs));
        ASSERT_TRUE(match.hasMatch()) << m_agentOutput.constData();
        m_agentPort = match.captured(1).toInt();
    }

    // The headless server on its own data folder, polling every second, mailing health alerts.
    void StartServer(const QByteArray &pollList, const QByteArray &general, const QByteArray &alerts = {})
    {
        // Both files use CRLF line endings. general and alerts are spliced inside the [General]
        // and [Alert] sections, so each must end with "\r\n" for the next section header to start
        // its own line. An empty alerts leaves [Alert] with only its two fixed keys.
        ASSERT_TRUE(WriteAll(Data(QStringLiteral("hosts.cfg")), pollList));
        ASSERT_TRUE(WriteAll(Data(QStringLiteral("korvanel-server.ini")),
                             "[General]\r\nAutoStart=1\r\nFreq=0\r\n" + general
                                 + "[Alert]\r\nRedHealth=16\r\nFailPred=16\r\n" + alerts
                                 + "[AlertCfg]\r\nMailSMTPServer=127.0.0.1\r\nMailSMTPPort="
                                 + QByteArray::number(m_smtp.Port())
                                 + "\r\nMailSenderMail=server@example.test\r\nMailRcptMail=admin@example.test\r\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the Qt program start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("kvl-test"));
        m_server.setProcessEnvironment(environment);
        m_server.setStandardInputFile(QProcess::nullDevice());
        // The server's output goes straight to the test's own stdout and stderr. Nothing builds up
        // in an unread QProcess buffer.
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(test::BuiltProgramPath(QStringLiteral("korvanel-server")), {QStringLiteral("--service"), QStringLiteral("--data"), Data(QString())});
        ASSERT_TRUE(m_server.waitForStarted());
    }

    // The stored reports of the day below HostData, by host folder.
    QStringList StoredReports() const
    {
        QStringList found;
        // Searches any folder depth below HostData, hidden files included, for today's report file
        // name. The list is empty when nothing is stored yet or HostData does not exist.
        QDirIterator files(Data(QStringLiteral("HostData")), {DailyReportFileName(QDate::currentDate())}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }

    // A drive row of the server's list, asked through its service pipe.
    QMap<QString, QString> Drive(int row) const
    {
        QProcess client;
        // Each call starts the pipe client as its own Python process. KVL_PYTHON and KVL_TOOLS_DIR
        // come from the build.
        client.start(QStringLiteral(KVL_PYTHON), {QStringLiteral(KVL_TOOLS_DIR "/pipe_client.py"), QStringLiteral("--data"),
                                                 Data(QString()), QStringLiteral("drive"), QString::number(row)});
        // The client gets at most 30 s. On time-out or failure the output is whatever was read,
        // often nothing, and the map comes back empty.
        client.waitForFinished(30000);
        QMap<QString, QString> fields;
        for (const QString &line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            // A line splits at its first ": ", so a value may itself contain ": ". Lines without
            // it, or starting with it (colon 0), are skipped.
            if (colon > 0)
                fields.insert(line.left(colon), line.mid(colon + 2));
        }
        return fields;
    }

    // The drive with this serial among the first rows, once the server lists it.
    QMap<QString, QString> WaitForDrive(const QString &serial, const QString &field = {}, const QString &value = {})
    {
        QMap<QString, QString> found;
        // The wait's result is not checked here: on time-out the map stays empty, and callers
        // assert on isEmpty or on field values. Each round searches rows 0 to 3, starting up to
        // four pipe clients. When field is given, that field must also hold value.
        QTest::qWaitFor(
            [&] {
                for (int row = 0; row < 4; ++row) {
                    const QMap<QString, QString> drive = Drive(row);
                    if (drive.value(QStringLiteral("serial")) == serial
                        && (field.isEmpty() || drive.value(field) == value)) {
                        found = drive;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
        return found;
    }

    // SIGUSR1 makes the running agent collect now instead of waiting out its hour-long Interval.
    void CollectNow() { ::kill(pid_t(m_agent.processId()), SIGUSR1); }

    void StopServer()
    {
        // An ASSERT inside a helper returns only from the helper. The calling test goes on after a
        // failed stop.
        m_server.terminate();
        ASSERT_TRUE(m_server.waitForFinished(20000));
    }

    // A disk plugged in beside the two: the stand-in's scan lists it, its reading is there.
    void PlugSecondHardDisk()
    {
        // The sdb entry is inserted just before the nvme0 entry, so the scan lists sda, sdb and
        // nvme0. The replace matches literal text, so kScanTwoDisks must contain exactly that
        // fragment.
        ASSERT_TRUE(m_smartctl.Write("scan.json", QByteArray(test::kScanTwoDisks).replace(
                                                      R"({"name": "/dev/nvme0")",
                                                      R"({"name": "/dev/sdb", "info_name": "/dev/sdb [SAT]", "type": "sat", "protocol": "ATA"},
    {"name": "/dev/nvme0")")));
        // The healthy ATA reading, with serial and device changed. The file is named by device and
        // type, as sda_sat.json is.
        ASSERT_TRUE(m_smartctl.Write("sdb_sat.json", test::AtaDiskJson(false).replace("ZFN0AB12", "ZFN0CD34").replace("/dev/sda", "/dev/sdb")));
    }

    // The lines of the server's event log that name this serial, with this code.
    QStringList EventLines(const QString &code, const QString &serial) const
    {
        QStringList found;
        // A line counts when its two characters at offset 16 equal code and the serial appears
        // anywhere in it. A missing log gives an empty list.
        for (const QString &line : QString::fromUtf8(ReadAll(Data(GlobalEventLogFileName))).split(QLatin1Char('\n')))
            if (line.mid(16, 2) == code && line.contains(serial))
                found << line;
        return found;
    }

    // Waits until the server has stored `count` more reports of the host (a poll or a push
    // each): the day's report is written again with each.
    void WaitForReports(int count)
    {
        // The set holds each distinct modification time of the first stored report, including the
        // one present when the wait began. count new writes therefore need count + 1 times:
        // WaitForReports(4) ends after five distinct times. The set stays empty until a report
        // exists.
        QSet<qint64> seen;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList stored = StoredReports();
                if (!stored.isEmpty())
                    seen.insert(QFileInfo(stored.first()).lastModified().toMSecsSinceEpoch());
                return seen.size() > count;
            },
            kWaitMs));
    }

    // Mails that name this serial.
    int MailsNaming(const QString &serial) const
    {
        int count = 0;
        // Subject and body are joined before the search. A mail counts once however often it names
        // the serial.
        for (const QJsonObject &mail : m_smtp.Mails())
            if ((mail.value(QStringLiteral("subject")).toString() + mail.value(QStringLiteral("body")).toString()).contains(serial))
                ++count;
        return count;
    }

    QTemporaryDir m_work;
    test::TSmartctlFolder m_smartctl;
    test::TSmtpTestServer m_smtp{test::TSmtpTestServer::TMode::Plain};
    QProcess m_agent;
    QProcess m_server;
    // StartAgent appends the agent's stderr here, so a restart needs clear() first. Otherwise the
    // old start line would be matched again.
    QByteArray m_agentOutput;
    // Port parsed from the agent's start line; it is 0 until StartAgent succeeds.
    int m_agentPort = 0;
};

} // namespace

TEST_F(AgentEndToEnd, PolledAgentsDisksReachTheDriveListAndAFailingDiskRaisesEventAndMail)
{
    // The agent starts first so its port is known for the poll list.
    StartAgent();
    // One CRLF-ended poll line. With AcceptConnections=0 the server only polls and takes no
    // pushes.
    StartServer(MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(m_agentPort)).toUtf8() + "\r\n",
                "AcceptConnections=0\r\n");

    const QMap<QString, QString> ata = WaitForDrive(QStringLiteral("ZFN0AB12"));
    ASSERT_FALSE(ata.isEmpty()) << m_agentOutput.constData();
    EXPECT_EQ(ata.value(QStringLiteral("model")), QStringLiteral("ST4000DM004-2CV104"));
    EXPECT_EQ(ata.value(QStringLiteral("temperature")), QStringLiteral("34"));
    EXPECT_EQ(ata.value(QStringLiteral("health")), QStringLiteral("100"));
    // The row's port equals the agent's listening port, so the drive came through that poll.
    EXPECT_EQ(ata.value(QStringLiteral("port")), QString::number(m_agentPort));
    const QMap<QString, QString> nvme = WaitForDrive(QStringLiteral("S5GXNF0R123456"));
    EXPECT_EQ(nvme.value(QStringLiteral("model")), QStringLiteral("Samsung SSD 980 PRO 1TB"));
    EXPECT_EQ(nvme.value(QStringLiteral("temperature")), QStringLiteral("41"));
    // One polled host gives one report file for today.
    ASSERT_EQ(StoredReports().size(), 1);
    EXPECT_TRUE(ReadAll(StoredReports().value(0)).contains("ZFN0AB12"));
    // Healthy disks raise no mail before the failure.
    EXPECT_TRUE(m_smtp.Mails().isEmpty());

    // The disk starts failing: the agent's next collection, the server's next poll.
    ASSERT_TRUE(m_smartctl.Write("sda_sat.json", test::AtaDiskJson(true)));
    // The sda reading was rewritten above, but without this signal the agent would keep its
    // earlier report for the whole Interval.
    CollectNow();
    // The mail is awaited first and the row is looked up after it. If no mail comes, the event log
    // is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_smtp.Mails().isEmpty(); }, kWaitMs))
        << ReadAll(Data(GlobalEventLogFileName)).constData();
    const QMap<QString, QString> red = WaitForDrive(QStringLiteral("ZFN0AB12"));
    // 50 is only this test's line between the 100 read earlier and a failing value.
    EXPECT_LT(red.value(QStringLiteral("health")).toInt(), 50) << red.value(QStringLiteral("health")).toStdString();
    const QJsonObject mail = m_smtp.Mails().constFirst();
    EXPECT_TRUE(mail.value(QStringLiteral("rcpt_tos")).toArray().contains(QStringLiteral("admin@example.test")));
    const QString text = mail.value(QStringLiteral("subject")).toString() + mail.value(QStringLiteral("body")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("ST4000DM004-2CV104")) || text.contains(QStringLiteral("ZFN0AB12"))) << text.toStdString();
    EXPECT_FALSE(ReadAll(Data(GlobalEventLogFileName)).isEmpty());
}

TEST_F(AgentEndToEnd, PushingAgentIsStoredUnderItsClientId)
{
    const int pushPort = test::FreePort();
    // The poll list is empty, so the agent's push is the only way a report can arrive.
    StartServer(QByteArray(), "AcceptConnections=1\r\nConnectionPort=" + QByteArray::number(pushPort) + "\r\n");
    // The agent pushes what it collects at its start: the endpoint must be there by then.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(pushPort));
            return probe.waitForConnected(1000);
        },
        kWaitMs));
    StartAgent("PushAddress=http://127.0.0.1:" + QByteArray::number(pushPort) + "/\n");

    // The id file sits in the agent's state folder and is read once StartAgent has seen the start
    // line. trimmed drops a trailing newline.
    const QString clientId = QString::fromLatin1(ReadAll(Work(QStringLiteral("state/client-id")))).trimmed();
    ASSERT_FALSE(clientId.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !StoredReports().isEmpty(); }, kWaitMs))
        << m_agentOutput.constData() << ReadAll(Work(QStringLiteral("agent.log"))).constData();
    const QString stored = StoredReports().value(0);
    // Pushed reports go into a host folder named ".GUID-" plus the id in upper case. The same text
    // appears as the drive row's host_key.
    EXPECT_TRUE(stored.contains(QStringLiteral(".GUID-") + clientId.toUpper())) << stored.toStdString();
    EXPECT_TRUE(ReadAll(stored).contains("S5GXNF0R123456"));
    const QMap<QString, QString> drive = WaitForDrive(QStringLiteral("ZFN0AB12"));
    EXPECT_EQ(drive.value(QStringLiteral("host_key")), QStringLiteral(".GUID-") + clientId.toUpper());

    // The id is made once: the next start pushes under the same one.
    m_agent.terminate();
    ASSERT_TRUE(m_agent.waitForFinished(20000));
    // Clearing makes the second start line the one matched, and the id check sees only that run's
    // output.
    m_agentOutput.clear();
    StartAgent("PushAddress=http://127.0.0.1:" + QByteArray::number(pushPort) + "/\n");
    EXPECT_TRUE(m_agentOutput.contains(clientId.toLatin1())) << m_agentOutput.constData();
}

TEST_F(AgentEndToEnd, OncePrintsOneReportThatTheServerStoresAsItsOwn)
{
    // A --once run is started directly, not through StartAgent, yet the smartctl program still
    // needs KVL_SMARTCTL_DIR.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_SMARTCTL_DIR"), m_smartctl.Path());
    // StateFolder names a path that does not exist, and LogFile is left empty.
    ASSERT_TRUE(WriteAll(Work(QStringLiteral("once.conf")),
                         "[Agent]\nSmartctlPath=" + QByteArray(test::kStandInSmartctl) + "\nStateFolder="
                             + Work(QStringLiteral("none")).toUtf8() + "\nLogFile=\n"));
    const test::TAgentRun once =
        test::RunAgent({QStringLiteral("--config"), Work(QStringLiteral("once.conf")), QStringLiteral("--once")}, environment);
    ASSERT_EQ(once.ExitCode, 0) << once.StdErr.constData();
    EXPECT_TRUE(once.StdOut.startsWith("<?xml")) << once.StdOut.left(200).constData();
    EXPECT_TRUE(once.StdOut.contains("ZFN0AB12"));
    EXPECT_TRUE(once.StdOut.contains("S5GXNF0R123456"));
    // A one-off run leaves the service's state alone.
    EXPECT_FALSE(QFileInfo::exists(Work(QStringLiteral("none"))));
}

// A disk plugged in while the server polls every second: one "drive added" line and one
// mail, however often the report that tells it is fetched, and after a restart of the
// server too.
TEST_F(AgentEndToEnd, HotPluggedDiskIsAnnouncedOnceHoweverOftenItIsPolled)
{
    StartAgent();
    const QByteArray pollList = MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(m_agentPort)).toUtf8() + "\r\n";
    // NewDrive is added to the [Alert] section; the test expects one mail for the new disk.
    StartServer(pollList, "AcceptConnections=0\r\n", "NewDrive=16\r\n");
    // The first disk must be listed before sdb is plugged, so the new-drive event comes from a
    // later report.
    ASSERT_FALSE(WaitForDrive(QStringLiteral("ZFN0AB12")).isEmpty()) << m_agentOutput.constData();

    PlugSecondHardDisk();
    CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).isEmpty(); }, kWaitMs))
        << ReadAll(Data(GlobalEventLogFileName)).constData();
    const QString added = EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).first();
    // The number is the next free one: the host's own disks of the kernel are read as well.
    EXPECT_TRUE(added.contains(QRegularExpression(QStringLiteral(" Drive #[0-9]+ ST4000DM004-2CV104, S/N: ZFN0CD34 \\(/dev/sdb\\)"))))
        << added.toStdString();
    // The line must carry the drive's number, not the word disk in its place.
    EXPECT_FALSE(added.contains(QStringLiteral("Drive disk"))) << added.toStdString();

    // The same report, with the event in it, is polled again and again; then the server
    // restarts and polls it once more.
    WaitForReports(4);
    StopServer();
    StartServer(pollList, "AcceptConnections=0\r\n", "NewDrive=16\r\n");
    WaitForReports(3);
    // The exact counts are checked only once the mail has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MailsNaming(QStringLiteral("ZFN0CD34")) > 0; }, kWaitMs));
    EXPECT_EQ(EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).size(), 1)
        << ReadAll(Data(GlobalEventLogFileName)).constData();
    EXPECT_EQ(MailsNaming(QStringLiteral("ZFN0CD34")), 1);
    // The agent's next report no longer lists it: a poll took it whole.
    CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadAll(StoredReports().value(0)).contains("<DriveEvents>"); }, kWaitMs))
        << ReadAll(StoredReports().value(0)).constData();
    EXPECT_EQ(EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).size(), 1);
}

TEST_F(AgentEndToEnd, HotPluggedDiskOfAPushingAgentIsAnnouncedOnceAlsoWhenTheReportComesBack)
{
    const int pushPort = test::FreePort();
    StartServer(QByteArray(), "AcceptConnections=1\r\nConnectionPort=" + QByteArray::number(pushPort) + "\r\n", "NewDrive=16\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(pushPort));
            return probe.waitForConnected(1000);
        },
        kWaitMs));
    StartAgent("PushAddress=http://127.0.0.1:" + QByteArray::number(pushPort) + "/\n");
    // The agent reaches the server only by push, so its log is the useful failure output.
    ASSERT_FALSE(WaitForDrive(QStringLiteral("ZFN0AB12")).isEmpty()) << ReadAll(Work(QStringLiteral("agent.log"))).constData();

    PlugSecondHardDisk();
    CollectNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).isEmpty(); }, kWaitMs))
        << ReadAll(Data(GlobalEventLogFileName)).constData();
    // The stored report that carried the event is kept to be replayed later.
    const QByteArray withEvent = ReadAll(StoredReports().value(0));
    ASSERT_TRUE(withEvent.contains("<DriveEvents>")) << withEvent.constData();

    // More pushes; then a web service hands the report that told it back to the endpoint.
    for (int push = 0; push < 3; ++push) {
        CollectNow();
        WaitForReports(1);
    }
    EXPECT_FALSE(ReadAll(StoredReports().value(0)).contains("<DriveEvents>"));
    const QString clientId = QString::fromLatin1(ReadAll(Work(QStringLiteral("state/client-id")))).trimmed();
    QTcpSocket replay;
    replay.connectToHost(QStringLiteral("127.0.0.1"), quint16(pushPort));
    ASSERT_TRUE(replay.waitForConnected(kWaitMs));
    // The form body percent-encodes both the client id and the report, so the replay names the
    // same host as the agent's pushes.
    const QByteArray body = "client=" + clientId.toLatin1().toPercentEncoding() + "&data=" + withEvent.toPercentEncoding();
    replay.write("POST /-SENDDATA HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    // Reads until "OK" appears or the server closes the socket; readAll gathers whatever arrived
    // in between.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answer += replay.readAll();
            return replay.state() == QAbstractSocket::UnconnectedState || answer.contains("OK");
        },
        kWaitMs));
    EXPECT_TRUE(answer.contains("OK")) << answer.constData();
    // The replayed report is stored as a new write, but the event inside it must not produce a
    // second event line or mail.
    WaitForReports(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MailsNaming(QStringLiteral("ZFN0CD34")) > 0; }, kWaitMs));
    EXPECT_EQ(EventLines(QStringLiteral("03"), QStringLiteral("ZFN0CD34")).size(), 1)
        << ReadAll(Data(GlobalEventLogFileName)).constData();
    EXPECT_EQ(MailsNaming(QStringLiteral("ZFN0CD34")), 1);
}
