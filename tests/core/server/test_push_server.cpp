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
#include "fake_downloads.h"
#include "support/http_client.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace kvl {
namespace {

class TNoEvents : public IDriveEventSink {
public:
    void DriveEvent(THostData *, TDriveRecord *, const QString &, int, bool, const QString &) override {}
    void HostlessEvent(const QString &, const QString &, int) override {}
};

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
        while ((!done || schedule.RunningDownloads() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        agent.join();
        QCoreApplication::processEvents();
        return reply;
    }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    TManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0))};
    TNoEvents events;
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
