// Pushed reports from end to end: over real HTTP on loopback into the host's folder, the
// records and the host online; the endpoint's start errors; one download per pushed host.
#include "core/alerts/drive_event_sink.h"
#include "core/alerts/net_log.h"
#include "foundation/log.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/push_server.h"
#include "core/server/settings.h"
#include "core/server/tcp_report_downloads.h"
#include "foundation/worker_pool.h"
#include "fake_downloads.h"
#include "support/http_client.h"
#include "support/loopback_connect.h"
#include "support/recording_event_sink.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace kvl {
namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixture report in the agents' code page, with every byte from 0x80 up in a value.
QByteArray ReportWithHighBytes()
{
    QByteArray report = ReadAll(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml"));
    report.replace("encoding=\"UTF-8\"", "encoding=\"windows-1252\"");
    QByteArray high;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        high.append(char(byte));
    report.replace("<Korvanel>\r\n", "<Korvanel>\r\n<Note>" + high + "</Note>\r\n");
    return report;
}

class PushServerTest : public ::testing::Test {
protected:
    PushServerTest()
        : loader(model, settings, events, clock), schedule(model, settings, downloads, clock),
          completion(model, settings, loader, events, schedule, clock), push(settings, schedule, clock)
    {
        settings.AgentCodePage = QStringLiteral("windows-1252");
        downloads.SetServerSettings(&settings);
        schedule.SetExternalTicks(true);
        completion.SetDebugCopies(false);
        push.SetListenAddress(QStringLiteral("127.0.0.1"), 0);
    }

    std::string Url(const std::string &target) const
    {
        return "http://127.0.0.1:" + std::to_string(push.BoundPort()) + target;
    }
    // A push from a thread of its own, as an agent's; the event loop runs meanwhile, and
    // on until every download it caused has been applied.
    test::THttpReply Push(const std::string &body)
    {
        test::THttpReply reply;
        std::atomic<bool> done{false};
        std::thread agent([&] {
            test::THttpClient client;
            reply = client.Send({"POST", Url("/agent-SENDDATA"), body});
            done = true;
        });
        const QDeadlineTimer deadline(20000);
        QTimer wake;
        wake.start(20);
        // The endpoint hands a report over before it replies, but the hand-over still waits in
        // the event queue when the reply is in: it is taken before the downloads are counted.
        while (!deadline.hasExpired()) {
            if (done) {
                QCoreApplication::sendPostedEvents();
                if (schedule.RunningDownloads() == 0)
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        agent.join();
        QCoreApplication::processEvents();
        return reply;
    }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    TManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0))};
    test::TRecordingEventSink events;
    TReportLoader loader;
    TTCPReportDownloads downloads;
    TPollSchedule schedule;
    TReportCompletion completion;
    TPushServer push;
};

TEST_F(PushServerTest, PushedReportIsStoredLoadedAndOnline)
{
    push.StartHTTPServer();
    ASSERT_TRUE(push.IsActive());
    const QByteArray report = ReportWithHighBytes();
    const test::THttpReply reply =
        Push("client=Road-7&data=" + test::THttpClient::Encode(report.toStdString()));
    EXPECT_EQ(reply.Body, "OK");

    const QString stored = GetHostDataRoot() + "/.GUID-ROAD-7/data_2026_03_02.xml";
    EXPECT_EQ(ReadAll(stored), report);
    EXPECT_FALSE(QFile::exists(stored + ".new"));
    // The report came through a spool file, moved into place, not left behind.
    EXPECT_TRUE(QDir(folder.File(QStringLiteral("push-spool"))).exists());
    EXPECT_TRUE(QDir(folder.File(QStringLiteral("push-spool"))).entryList(QDir::Files).isEmpty());
    const PHostData host = model.HostList.FirstWithKey(QStringLiteral(".GUID-ROAD-7"));
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->Online);
    EXPECT_EQ(host->ReportFile, stored);
    EXPECT_EQ(model.DriveList.DrivesOfHost(host).size(), 3);
}

// A pushed host's folder renamed or deleted while the server runs: its next report goes
// to the folder as it stands then.
TEST_F(PushServerTest, PushWritesIntoTheHostFolderAsItStandsNow)
{
    push.StartHTTPServer();
    ASSERT_TRUE(push.IsActive());
    const std::string body = "client=Road-7&data=" + test::THttpClient::Encode(ReportWithHighBytes().toStdString());
    QDir root(GetHostDataRoot());
    const struct {
        const char *change;
        const char *expected; // the folder the push is stored in
    } cases[] = {{"", ".GUID-ROAD-7"}, {"rename", ".guid-road-7"}, {"remove", ".GUID-ROAD-7"}};
    for (const auto &c : cases) {
        const QString change = c.change;
        if (change == "rename") {
            ASSERT_TRUE(root.rename(".GUID-ROAD-7", ".guid-road-7"));
        }
        if (change == "remove") {
            ASSERT_TRUE(QDir(root.filePath(".guid-road-7")).removeRecursively());
        }
        EXPECT_EQ(Push(body).Body, "OK") << c.change;
        EXPECT_TRUE(QFile::exists(root.filePath(QString(c.expected) + "/data_2026_03_02.xml"))) << c.change;
    }
}

// The endpoint needs no login: a push that does not parse even after the repair must not
// blank a host. The stored report and the drives stay, the push is kept beside them, and
// Log.txt names the client once for the episode and once when its reports are usable again.
// A client's first push announces it online under its new record.
TEST_F(PushServerTest, APushThatDoesNotParseLeavesTheHostAsItWas)
{
    push.StartHTTPServer();
    const QByteArray good = ReadAll(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml"));
    const QByteArray broken = ReadAll(QStringLiteral(KVL_FIXTURES_DIR "/reports/broken_mismatched.xml"));
    const auto body = [](const QByteArray &report) {
        return "client=Road-7&data=" + test::THttpClient::Encode(report.toStdString());
    };
    ASSERT_EQ(Push(body(good)).Body, "OK");
    const PHostData host = model.HostList.FirstWithKey(QStringLiteral(".GUID-ROAD-7"));
    ASSERT_TRUE(host);
    ASSERT_FALSE(events.Events.isEmpty());
    EXPECT_EQ(events.Events.first().Code, int(HostOnline));
    EXPECT_EQ(events.Events.first().Host, host);
    const QList<int> codes = events.Codes();
    const QByteArray stored = ReadAll(host->ReportFile);

    for (int push = 0; push < 2; ++push) {
        SCOPED_TRACE(push);
        EXPECT_EQ(Push(body(broken)).Body, "OK");
        EXPECT_EQ(ReadAll(host->ReportFile), stored);
        const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
        ASSERT_EQ(drives.size(), 3);
        for (PDriveRecord drive : drives)
            EXPECT_TRUE(drive->Online);
        EXPECT_TRUE(ReadAll(ErrorFileName(host->ReportFile + QStringLiteral(".new"))).contains("</Performance>"));
    }
    EXPECT_EQ(events.Codes(), codes) << "no drive removed, no event";
    // Named as the window names it: its computer name, in the report's own case, with the
    // client id.
    EXPECT_EQ(host->HostName, QStringLiteral("WS-ALPHA"));
    const QString refused = QStringLiteral("Report from WS-ALPHA (client ROAD-7) refused: it is not well-formed XML");
    const QString logged = QString::fromUtf8(ReadAll(folder.File(QStringLiteral("Log.txt"))));
    EXPECT_EQ(logged.count(refused), 1) << logged.toStdString();
    EXPECT_EQ(logged.count(QStringLiteral("; the stored report stays, this one is kept as ")), 1);

    ASSERT_EQ(Push(body(good)).Body, "OK");
    ASSERT_EQ(Push(body(good)).Body, "OK");
    const QString log = QString::fromUtf8(ReadAll(folder.File(QStringLiteral("Log.txt"))));
    EXPECT_EQ(log.count(QStringLiteral("Reports from WS-ALPHA (client ROAD-7) are usable again")), 1) << log.toStdString();
    EXPECT_EQ(log.count(refused), 1);
}

// A client's first push that cannot be used has no stored report to stand in for it, and
// the log says so; the client is known only by its id then.
TEST_F(PushServerTest, AFirstPushThatDoesNotParseSaysNoReportIsStored)
{
    push.StartHTTPServer();
    const QByteArray broken = ReadAll(QStringLiteral(KVL_FIXTURES_DIR "/reports/broken_mismatched.xml"));
    EXPECT_EQ(Push("client=Road-8&data=" + test::THttpClient::Encode(broken.toStdString())).Body, "OK");
    const QString log = QString::fromUtf8(ReadAll(folder.File(QStringLiteral("Log.txt"))));
    EXPECT_EQ(log.count(QStringLiteral("Report from client ROAD-8 refused: it is not well-formed XML")), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("; no report of it is stored yet, this one is kept as "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("the stored report stays")));
}

// A client id beyond ASCII, percent-encoded as UTF-8 as every browser and curl send it,
// names one host: read as UTF-8, not in the agents' code page.
TEST_F(PushServerTest, ClientIdsBeyondAsciiAreReadAsUtf8)
{
    push.StartHTTPServer();
    const std::string report = test::THttpClient::Encode(ReadAll(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml")).toStdString());
    EXPECT_EQ(Push("client=caf%C3%A9-7&data=" + report).Body, "OK");
    EXPECT_EQ(Push("client=Caf%C3%A9-7&data=" + report).Body, "OK");
    ASSERT_EQ(model.HostList.Count(), 1);
    EXPECT_EQ(model.HostList.FirstWithKey(QStringLiteral(".GUID-CAF\u00C9-7"))->HostKey, QStringLiteral(".GUID-CAF\u00C9-7"));
    EXPECT_TRUE(QDir(GetHostDataRoot()).exists(QStringLiteral(".GUID-CAF\u00C9-7")));
    // An older agent's bytes in its code page (Windows-1252 "é") still name the same host.
    EXPECT_EQ(Push("client=caf%E9-7&data=" + report).Body, "OK");
    EXPECT_EQ(model.HostList.Count(), 1);
}

TEST_F(PushServerTest, NothingWorthStoringCreatesNoFolder)
{
    push.StartHTTPServer();
    EXPECT_EQ(Push("client=pc9&data=x").Body, "OK");
    EXPECT_EQ(Push("client=pc9&data=**DISCONNECT**").Body, "OK");
    EXPECT_FALSE(QDir(GetHostDataRoot() + "/.GUID-PC9").exists());
    EXPECT_EQ(model.HostList.Count(), 0);
}

TEST_F(PushServerTest, PublishedFiltersApplyToTheNextRequest)
{
    push.StartHTTPServer();
    settings.GUIDs = QStringLiteral(".GUID-PC9");
    EXPECT_EQ(Push("client=pc9&data=x").Body, "OK");
    push.PublishFilters();
    EXPECT_EQ(Push("client=pc9&data=x").Body, "OK - Ignored");
}

TEST_F(PushServerTest, PortInUseIsReportedWithItsRetryCount)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    const int port = holder.serverPort();
    push.SetListenAddress(QStringLiteral("127.0.0.1"), port);
    QSignalSpy status(&push, &TPushServer::StatusChanged);
    push.StartHTTPServer();
    push.StartHTTPServer();
    EXPECT_FALSE(push.IsActive());
    EXPECT_EQ(push.HTTPErrorCount(), 2);
    const QString prefix = QStringLiteral("Error while configuring HTTP server for port %1 - Reason: ").arg(port);
    EXPECT_TRUE(push.StatusHint().startsWith(prefix)) << push.StatusHint().toStdString();
    EXPECT_TRUE(push.StatusHint().endsWith(" Retry: 2"));
    ASSERT_EQ(status.count(), 2);
    EXPECT_FALSE(status.at(0).at(0).toBool());
    const QByteArray log = ReadAll(folder.File(QString::fromLatin1(kDefaultLogFile)));
    EXPECT_TRUE(log.contains(prefix.toUtf8()));
    EXPECT_TRUE(log.contains(" Retry: 1\r\n"));

    // Once the port is free the endpoint starts and says where.
    holder.close();
    push.StartHTTPServer();
    EXPECT_TRUE(push.IsActive());
    EXPECT_TRUE(ReadAll(folder.File(NetLogFileName)).contains(
        QStringLiteral("HTTP server configured for port %1 IP: ").arg(port).toUtf8()));
}

// ConnectionPort as the settings file gives it: anything but a plain decimal number from
// 1 to 65535 is refused with one line naming the value as written, and the endpoint stays
// closed, never cut to 16 bits, read as hexadecimal or opened on the default or any free
// port; a saved file keeps the refused value. A good port is named in the log as bound,
// with the address listened on.
TEST_F(PushServerTest, ConnectionPortThatIsNoPlainPortIsRefused)
{
    const QString path = folder.File(QStringLiteral("korvanel-server.ini"));
    const auto loadPort = [&](const QByteArray &value) {
        QFile ini(path);
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\r\nAcceptConnections=1\r\nConnectionPort=" + value + "\r\n");
        ini.close();
        settings = TServerSettings::LoadFromFile(path);
        QFile::remove(folder.File(QString::fromLatin1(kDefaultLogFile)));
        QFile::remove(folder.File(NetLogFileName));
    };
    push.SetListenAddress(QStringLiteral("127.0.0.1"), -1);
    QStringList problems;
    push.OnStartProblem = [&](const QString &line) { problems.append(line); };
    const char *const refused[] = {"70000", "115816", "65536", "0",     "-1",  "-5", "-65536", "4294967297",
                                   "0x1F90", " 80",   "80x",   "+80",   "8 0", "abc"};
    for (const char *port : refused) {
        loadPort(port);
        EXPECT_TRUE(settings.Unreadable.isEmpty()) << port << settings.Unreadable.join(' ').toStdString();
        push.StartHTTPServer();
        EXPECT_FALSE(push.IsActive()) << port << " bound " << push.BoundPort();
        const QString said = QStringLiteral("ConnectionPort=%1 is not a port from 1 to 65535").arg(QLatin1String(port));
        const QByteArray log = ReadAll(folder.File(QString::fromLatin1(kDefaultLogFile)));
        EXPECT_EQ(log.count(("HTTP server not started: " + said).toUtf8()), 1) << port << log.toStdString();
        // The start line names it (ListenState): no second line of its own.
        EXPECT_EQ(problems.count(QStringLiteral("HTTP server not started: ") + said), 0) << port;
        EXPECT_EQ(push.ListenState(), QStringLiteral("push endpoint closed: ") + said);
        EXPECT_FALSE(QFile::exists(folder.File(NetLogFileName))) << port;
        push.StopHTTPServer();
        ASSERT_TRUE(settings.SaveToFile(path).IsOk());
        EXPECT_TRUE(ReadAll(path).contains("\nConnectionPort=" + QByteArray(port) + "\n")) << port << ReadAll(path).toStdString();
    }

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int free = probe.serverPort();
    probe.close();
    loadPort(QByteArray::number(free));
    push.StartHTTPServer();
    ASSERT_TRUE(push.IsActive());
    EXPECT_EQ(push.BoundPort(), free);
    EXPECT_TRUE(ReadAll(folder.File(NetLogFileName))
                    .contains(QStringLiteral("HTTP server configured for port %1 IP: 127.0.0.1, pushes from every address")
                                  .arg(free)
                                  .toUtf8()));
    EXPECT_EQ(push.ListenState(),
              QStringLiteral("push endpoint listening on 127.0.0.1:%1, pushes from every address").arg(free));
    push.StopHTTPServer();
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// Bound to every address, the log says so and names the addresses that stands for, the
// loopback address first, rather than one of them as if it were the only one.
TEST_F(PushServerTest, TheWildcardAddressIsNamedAsBound)
{
    settings.PushAllowed = QStringLiteral("127.0.0.1");
    push.SetListenAddress(QStringLiteral("0.0.0.0"), 0);
    push.StartHTTPServer();
    ASSERT_TRUE(push.IsActive());
    const QByteArray log = ReadAll(folder.File(NetLogFileName));
    EXPECT_TRUE(log.contains(QStringLiteral("HTTP server configured for port %1 IP: 0.0.0.0 (every local IPv4 address: 127.0.0.1")
                                 .arg(push.BoundPort())
                                 .toUtf8()))
        << log.toStdString();
    EXPECT_EQ(push.ListenState(),
              QStringLiteral("push endpoint listening on 0.0.0.0:%1, pushes from 127.0.0.1").arg(push.BoundPort()));
}

// The status line of what the endpoint answers a connect from a chosen loopback address.
std::string ConnectFrom(int port, const char *from)
{
    const int fd = test::ConnectLoopbackFrom(port, from);
    if (fd < 0)
        return "no connection";
    const std::string request = "GET /-CONNECT?client=pc1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    const QDeadlineTimer deadline(20000);
    char buffer[1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, size_t(n));
    }
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

// PushAllowed as the settings file gives it decides who is served: the others are
// answered 403 at once and named in the net log once a minute at most. Entries that do
// not read are named in one line and allow nothing; with none left, only this machine's
// own addresses may push, never every address.
TEST_F(PushServerTest, PushAllowedDecidesWhoMayPush)
{
    constexpr char kOK[] = "HTTP/1.1 200 OK";
    constexpr char kForbidden[] = "HTTP/1.1 403 Forbidden";
    struct {
        const char *Value;
        std::vector<std::pair<const char *, const char *>> Replies; // from, status line
        const char *Said;                                          // in Log.txt, or null
    } cases[] = {
        {"", {{"127.0.0.3", kOK}}, nullptr},
        {"127.0.0.2, 127.0.1.0/24",
         {{"127.0.0.2", kOK}, {"127.0.1.9", kOK}, {"127.0.0.3", kForbidden}, {"127.0.0.4", kForbidden}},
         nullptr},
        {"127.0.0.2,bogus,10.0.0.0/33, 127.0.0.300",
         {{"127.0.0.2", kOK}, {"127.0.0.3", kForbidden}},
         "PushAllowed: bogus,10.0.0.0/33,127.0.0.300 are no address or network (a.b.c.d or a.b.c.d/n); pushes are "
         "taken only from 127.0.0.2"},
        {"localhost",
         {{"127.0.0.3", kOK}},
         "PushAllowed: localhost is no address or network (a.b.c.d or a.b.c.d/n); pushes are taken only from "
         "127.0.0.0/8"},
    };
    const QString path = folder.File(QStringLiteral("korvanel-server.ini"));
    for (const auto &c : cases) {
        QFile ini(path);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\r\nPushAllowed=" + QByteArray(c.Value) + "\r\n");
        ini.close();
        settings = TServerSettings::LoadFromFile(path);
        QFile::remove(folder.File(QString::fromLatin1(kDefaultLogFile)));
        QFile::remove(folder.File(NetLogFileName));
        push.StartHTTPServer();
        ASSERT_TRUE(push.IsActive()) << c.Value;
        int forbidden = 0;
        for (const auto &[from, status] : c.Replies) {
            EXPECT_EQ(ConnectFrom(push.BoundPort(), from), status) << c.Value << " from " << from;
            forbidden += status == std::string(kForbidden);
        }
        const QByteArray log = ReadAll(folder.File(QString::fromLatin1(kDefaultLogFile)));
        if (c.Said)
            EXPECT_EQ(log.count(c.Said), 1) << c.Value << log.toStdString();
        else
            EXPECT_FALSE(log.contains("PushAllowed")) << c.Value << log.toStdString();
        const QByteArray netLog = ReadAll(folder.File(NetLogFileName));
        EXPECT_EQ(netLog.count("refused (403)"), forbidden > 0 ? 1 : 0) << c.Value << netLog.toStdString();
        push.StopHTTPServer();
    }
}

TEST_F(PushServerTest, EndpointFollowsAcceptConnections)
{
    settings.AcceptConnections = false;
    push.StartHTTPServer();
    EXPECT_FALSE(push.IsActive());
    settings.AcceptConnections = true;
    push.StartHTTPServer();
    EXPECT_TRUE(push.IsActive());
    push.StopHTTPServer();
    EXPECT_FALSE(push.IsActive());
}

// The soft limit of open files lowered until the object goes.
class TLowOpenFileLimit {
public:
    explicit TLowOpenFileLimit(int limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        const rlimit low{rlim_t(limit), m_old.rlim_max};
        m_set = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~TLowOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    bool IsSet() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
};

// Slow peers in their own process, connected from four addresses, each holding a request
// it never ends; the process says how many were answered at once and then holds them until
// told to go.
class TSlowCrowdProcess {
public:
    TSlowCrowdProcess(int port, int count, int expectAnswered)
    {
        // Everything the child needs is made before the fork: it may only make system calls.
        std::vector<sockaddr_in> from(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            from[size_t(i)].sin_family = AF_INET;
            from[size_t(i)].sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + uint32_t(i % 4));
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        static const char request[] = "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 1000\r\n\r\nclient=slow&da";
        std::vector<pollfd> peers(static_cast<size_t>(count));
        int report[2];
        int hold[2];
        if (::pipe(report) != 0 || ::pipe(hold) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            // The server's low limit is not the crowd's.
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                ::bind(fd, reinterpret_cast<sockaddr *>(&from[size_t(i)]), sizeof from[0]);
                ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
                ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
                peers[size_t(i)] = {fd, POLLIN, 0};
            }
            // Those turned away hear so; the others hear nothing. Counted until the
            // expected number answered, or for a while.
            int answered = 0;
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const time_t until = now.tv_sec + 30;
            while (answered < expectAnswered && ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 && now.tv_sec < until) {
                if (::poll(peers.data(), peers.size(), 200) <= 0)
                    continue;
                for (pollfd &peer : peers) {
                    if (peer.fd >= 0 && peer.revents != 0) {
                        char reply[256];
                        if (::recv(peer.fd, reply, sizeof reply, 0) > 0 && std::memcmp(reply, "HTTP/1.1 503", 12) == 0)
                            ++answered;
                        ::close(peer.fd);
                        peer.fd = -1;
                    }
                }
            }
            [[maybe_unused]] const ssize_t told = ::write(report[1], &answered, sizeof answered);
            char byte;
            [[maybe_unused]] const ssize_t ended = ::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_report = report[0];
        m_hold = hold[1];
    }
    ~TSlowCrowdProcess() { Release(); }
    // How many were answered 503; -1 when the process failed.
    int Answered()
    {
        int answered = -1;
        return m_report >= 0 && ::read(m_report, &answered, sizeof answered) == sizeof answered ? answered : -1;
    }
    // Ends the process, and so its connections.
    void Release()
    {
        if (m_pid <= 0)
            return;
        ::close(m_hold);
        ::close(m_report);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    int m_hold = -1;
};

// Under a small open-file limit, a crowd of slow push peers takes no more descriptors than
// the endpoint's share of the budget the downloads draw from: those beyond it are answered
// 503, the downloads' and files' descriptors stay free, a push meanwhile is answered, and
// stored once the crowd is cut.
TEST_F(PushServerTest, SlowCrowdLeavesTheDescriptorsOfDownloadsAndFiles)
{
    constexpr int kLimit = 256;
    constexpr int kCrowd = 256;
    const auto openDescriptors = [] {
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    };
    const TLowOpenFileLimit limit(kLimit);
    ASSERT_TRUE(limit.IsSet());

    push.StartHTTPServer();
    ASSERT_TRUE(push.IsActive());
    const TPeerBudget budget = PeerBudgetFor(kLimit);
    const int cap = PushConnectionsFor(budget.PushDescriptors);
    TSlowCrowdProcess crowd(push.BoundPort(), kCrowd, kCrowd - cap);
    EXPECT_EQ(crowd.Answered(), kCrowd - cap);
    // The downloads may still take their whole budget.
    EXPECT_GE(kLimit - openDescriptors(), budget.Downloads * kFilesPerDownload) << openDescriptors();

    const QByteArray report = ReportWithHighBytes();
    const std::string body = "client=Road-8&data=" + test::THttpClient::Encode(report.toStdString());
    const test::THttpReply meanwhile = Push(body);
    EXPECT_TRUE(meanwhile.Status == 503 || meanwhile.Status == 200) << meanwhile.Error;
    const QString stored = GetHostDataRoot() + "/.GUID-ROAD-8/data_2026_03_02.xml";
    const QDeadlineTimer deadline(90000);
    while (ReadAll(stored) != report && !deadline.hasExpired()) {
        QThread::msleep(500);
        Push(body);
    }
    EXPECT_EQ(ReadAll(stored), report);
    crowd.Release();
    const QByteArray log = ReadAll(folder.File(QString::fromLatin1(kDefaultLogFile)));
    EXPECT_FALSE(log.contains("Cannot store")) << log.toStdString();
}

// A pushed host has one download at a time; of those arriving meanwhile only the newest
// follows, so no two ever write the same target file.
TEST(PushedDownloads, OneAtATimePerHostNewestWaiting)
{
    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    test::TFakeDownloads fake;
    TPollSchedule schedule(model, settings, fake);
    const auto request = [](const char *host, const char *data) {
        TDownloadRequest r;
        r.Host = QString::fromLatin1(host);
        r.Port = -1;
        r.TargetFile = QStringLiteral("/none/data.xml.new");
        r.Data = QString::fromLatin1(data);
        return r;
    };
    schedule.StartDownload(request(".GUID-A", "first"));
    schedule.StartDownload(request(".GUID-A", "second"));
    schedule.StartDownload(request(".GUID-B", "other host"));
    schedule.StartDownload(request(".guid-a", "third"));
    ASSERT_EQ(fake.Requests.size(), 2);
    EXPECT_EQ(fake.Requests[1].Data, "other host");
    fake.Finish(0, false);
    ASSERT_EQ(fake.Requests.size(), 3);
    EXPECT_EQ(fake.Requests[2].Data, "third");
    fake.FinishAll(false);
    EXPECT_EQ(fake.Requests.size(), 3);
    EXPECT_EQ(schedule.RunningDownloads(), 0);
}

} // namespace
} // namespace kvl
