// The web view over real HTTP on loopback, against a server core that loaded its hosts'
// stored reports: the refusals, the token, the JSON API and the metrics.
#include "web_fixture.h"

#include "core/model/date_serial.h"
#include "core/model/drive_sort_keys.h"
#include "web/web_api.h"
#include "web/web_listener.h"
#include "web/web_metrics.h"
#include "web/web_settings.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

class WebView : public ::testing::Test {
protected:
    TWebFixture web;

    void SetUp() override { ASSERT_TRUE(web.Start(WebTestFleet())) << web.Problems.join(QLatin1Char('\n')).toStdString(); }

    const TDriveRecord *Drive(const QString &serial)
    {
        QMutexLocker lock(&web.Core->Model().HostDataLock);
        const TDriveList &list = web.Core->Model().DriveList;
        for (int i = 0; i < list.Count(); ++i)
            if (list.At(i)->Serial == serial)
                return list.At(i);
        return nullptr;
    }
};

TEST_F(WebView, RefusesWhatItDoesNotAnswerWithItsStatusAndNoData)
{
    struct TCase {
        const char *Name;
        std::string Method;
        std::string Target;
        int Token; // 0 none, 1 right, 2 wrong
        long Status;
    };
    const std::string longValue(2000, 'x');
    const TCase cases[] = {
        {"no token", "GET", "/api/v1/drives", 0, 401},
        {"wrong token", "GET", "/api/v1/drives", 2, 401},
        {"wrong token in the address", "GET", "/?token=0123456789abcdef0123456789abcdef", 0, 401},
        {"metrics without token", "GET", "/metrics", 0, 401},
        {"post", "POST", "/api/v1/drives", 1, 405},
        {"post without token", "POST", "/api/v1/drives", 0, 405},
        {"traversal", "GET", "/static/../../etc/passwd", 1, 400},
        {"encoded traversal", "GET", "/static/%2e%2e/app.js", 1, 400},
        {"encoded slash", "GET", "/api/v1/hosts/alpha_61230%2F..", 1, 400},
        {"encoded NUL", "GET", "/api/v1/hosts/al%00pha", 1, 400},
        {"NUL in query", "GET", "/api/v1/drives?q=a%00b", 1, 400},
        {"over-long query value", "GET", "/api/v1/drives?q=" + longValue, 1, 400},
        {"unknown route", "GET", "/api/v1/disks", 1, 404},
        {"unknown parameter", "GET", "/api/v1/drives?colour=red", 1, 400},
        {"parameter twice", "GET", "/api/v1/drives?sort=health&sort=model", 1, 400},
        {"unknown host", "GET", "/api/v1/hosts/nobody_1", 1, 404},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        THttpClient client;
        THttpRequest request;
        request.Method = c.Method;
        request.Url = web.Url(c.Target);
        request.PathAsIs = true;
        if (c.Token == 1)
            request.Headers.push_back("Authorization: Bearer " + web.View->Token().toStdString());
        if (c.Token == 2)
            request.Headers.push_back("Authorization: Bearer 0123456789abcdef0123456789abcdef");
        const THttpReply reply = client.Send(request);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Body.find("A-GOOD"), std::string::npos);
        // A reason, and with a refused token the way back in; never data.
        EXPECT_LT(reply.Body.size(), 600u);
        // A page refused says it as a page.
        if (c.Target.rfind("/?", 0) != 0) {
            EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object().contains("error"))
                << reply.Body;
        }
    }
    // Sort and filter values it does not know name the ones it does.
    for (const std::string target : {"/api/v1/drives?sort=colour", "/api/v1/drives?filter=broken",
                                     "/api/v1/drives?order=up", "/api/v1/events?kind=tea"}) {
        SCOPED_TRACE(target);
        const THttpReply reply = web.Get(target);
        EXPECT_EQ(reply.Status, 400);
        EXPECT_NE(reply.Body.find("allowed:"), std::string::npos) << reply.Body;
    }
    EXPECT_NE(web.Get("/api/v1/drives?sort=x").Body.find("health, performance"), std::string::npos);
}

TEST_F(WebView, TheTokenLinkGivesAPrivateCookieAndTheTokenStaysAcrossStarts)
{
    const QString link = web.View->Link();
    ASSERT_TRUE(link.startsWith(QStringLiteral("http://127.0.0.1:%1/?token=").arg(web.View->BoundPort())));
    THttpClient client;
    THttpRequest request;
    request.Url = link.toStdString();
    const THttpReply page = client.Send(request);
    EXPECT_EQ(page.Status, 200);
    const std::string cookie = "korvanel_token_" + std::to_string(web.View->BoundPort());
    EXPECT_NE(page.Headers.find("Set-Cookie: " + cookie + "=" + web.View->Token().toStdString()
                                + "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Strict"),
              std::string::npos);
    EXPECT_NE(page.Headers.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos);
    // The cookie alone opens the API; HEAD answers the same without a body.
    THttpRequest withCookie;
    withCookie.Url = web.Url("/api/v1/summary");
    withCookie.Headers.push_back("Cookie: " + cookie + "=" + web.View->Token().toStdString());
    EXPECT_EQ(client.Send(withCookie).Status, 200);
    withCookie.Method = "HEAD";
    const THttpReply head = client.Send(withCookie);
    EXPECT_EQ(head.Status, 200);
    EXPECT_TRUE(head.Body.empty());

    const QString tokenFile = web.Data.File(QString::fromLatin1(kWebTokenFileName));
    EXPECT_TRUE(IsOwnerOnly(tokenFile));
    const Result<QString> again = LoadOrMakeWebToken(web.Data.Path());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.Value(), web.View->Token());
}

TEST_F(WebView, DriveListSortsFiltersAndPagesAsTheConsoleDoes)
{
    const QJsonObject all = web.GetJson("/api/v1/drives?sort=health&order=asc");
    ASSERT_EQ(all.value("total").toInt(), 4);
    QStringList serials;
    for (const QJsonValue &d : all.value("drives").toArray())
        serials << d.toObject().value("serial").toString();
    EXPECT_EQ(serials, QStringList({"A-LOW", "B-WARN", "G-MARK", "A-GOOD"}));

    // Every figure is the record's, as a number, and its colour the list's.
    const QJsonObject low = all.value("drives").toArray().at(0).toObject();
    const TDriveRecord *record = Drive(QStringLiteral("A-LOW"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(low.value("health_percent").isDouble());
    EXPECT_EQ(low.value("health_percent").toInt(), record->Health);
    EXPECT_EQ(low.value("temperature_celsius").toInt(), record->Temperature);
    EXPECT_EQ(low.value("state").toString(), "critical");
    EXPECT_EQ(low.value("fills").toObject().value("health").toObject().value("background").toString(), "#ffb0b0");
    EXPECT_EQ(low.value("fills").toObject().value("temperature").toObject().value("background").toString(), "#ffffb0");
    EXPECT_TRUE(low.value("fills").toObject().value("free_percent").isNull());
    EXPECT_TRUE(low.value("volumes_free_mb").isNull());
    EXPECT_EQ(low.value("lifetime_writes_bytes").toDouble(), double(record->LifetimeWrites) * 1048576.0);

    struct TCase {
        std::string Query;
        QStringList Serials;
    };
    const TCase cases[] = {
        {"filter=health_critical", {"A-LOW"}},
        {"filter=temperature_critical", {"B-WARN"}},
        {"filter=not_perfect&sort=serial&order=desc", {"G-MARK", "B-WARN", "A-LOW"}},
        {"q=BETA", {"B-WARN"}},
        {"q=onerror", {"G-MARK"}},
        {"status=online", {}},
        {"sort=serial&offset=1&limit=2", {"A-LOW", "B-WARN"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Query);
        const QJsonObject page = web.GetJson("/api/v1/drives?" + c.Query);
        QStringList got;
        for (const QJsonValue &d : page.value("drives").toArray())
            got << d.toObject().value("serial").toString();
        EXPECT_EQ(got, c.Serials);
    }

    const QJsonObject summary = web.GetJson("/api/v1/summary");
    EXPECT_EQ(summary.value("drives").toInt(), 4);
    EXPECT_EQ(summary.value("states").toObject().value("critical").toInt(), 1);
    EXPECT_EQ(summary.value("filters").toObject().value("health_critical").toInt(), 1);
    EXPECT_EQ(summary.value("lowest_health_percent").toInt(), 40);
}

TEST_F(WebView, HostDriveAndEventsShowTheirRecords)
{
    const QJsonObject host = web.GetJson("/api/v1/hosts/ALPHA_61230");
    EXPECT_EQ(host.value("computer_name").toString(), "PC-ALPHA");
    EXPECT_EQ(host.value("port").toInt(), 61230);
    EXPECT_EQ(host.value("drive_list").toArray().size(), 2);
    EXPECT_TRUE(host.value("report_text").toString().contains("A-GOOD"));
    EXPECT_TRUE(host.value("os_version").isNull());

    const QJsonObject hosts = web.GetJson("/api/v1/hosts");
    EXPECT_EQ(hosts.value("hosts").toArray().size(), 3);

    const QString id = host.value("drive_list").toArray().at(0).toObject().value("id").toString();
    const QJsonObject drive = web.GetJson("/api/v1/drives/" + id.toStdString());
    EXPECT_EQ(drive.value("serial").toString(), "A-GOOD");
    const QJsonArray smart = drive.value("smart").toArray();
    ASSERT_EQ(smart.size(), 3);
    EXPECT_EQ(smart.at(1).toObject().value("name").toString(), "Reallocated Sectors Count");
    EXPECT_EQ(smart.at(1).toObject().value("threshold").toInt(), 140);
    EXPECT_EQ(smart.at(1).toObject().value("data").toString(), "000000000010");
    // The statistics window's points: one per stored report of the drive, in time order.
    QList<int> health;
    for (const QJsonValue &p : drive.value("history").toObject().value("health_percent").toArray())
        health << p.toObject().value("value").toInt();
    ASSERT_GE(health.size(), 3);
    EXPECT_EQ(health.mid(0, 3), QList<int>({98, 90, 85}));
    const QString time = drive.value("history").toObject().value("temperature_celsius").toArray().at(0).toObject().value("time").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$")).match(time).hasMatch())
        << time.toStdString();

    web.Core->AddEntryToGlobalLog(QStringLiteral("first"), 0xF0);
    web.Core->AddEntryToGlobalLog(QStringLiteral("second"), 0xF1);
    web.View->ForgetSnapshot();
    const QJsonArray events = web.GetJson("/api/v1/events?kind=server").value("events").toArray();
    ASSERT_GE(events.size(), 2);
    EXPECT_TRUE(events.at(0).toObject().value("text").toString().contains("second"));
    EXPECT_EQ(events.at(0).toObject().value("kind").toString(), "server");
    EXPECT_TRUE(web.GetJson("/api/v1/events?kind=host_online").value("events").toArray().isEmpty());
}

QString FixtureReport(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

// The value a line of the viewer's text export gives to a label ("  Computer Name . . : X").
QString ExportValue(const QString &text, const QString &label)
{
    const QRegularExpression line(QStringLiteral("^ *%1[ .]*: (.*)\r$").arg(QRegularExpression::escape(label)),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1);
}

// A host page's top and its last report as the details viewer shows them; a report that
// cannot be shown is a reason, never a failed request.
TEST(WebHostPage, ShowsTheViewersTextAndTopAndTimesWithTheirZone)
{
    constexpr qint64 kUptimeSeconds = 3 * 86400 + 4 * 3600 + 12 * 60; // "3 days, 4 hours, 12 minutes"
    const QDateTime received = QDateTime(QDate(2026, 7, 1), QTime(9, 30, 15), Qt::UTC);
    TWebHost full{QStringLiteral("full"), {}, {}, ReadBytes(FixtureReport("three_disks.xml")), received};
    TWebHost broken{QStringLiteral("broken"), {}, {}, ReadBytes(FixtureReport("broken_mismatched.xml")), {}};
    // Beyond what the page reads of a report, though a loader takes it.
    QByteArray large = full.Raw;
    large.insert(large.lastIndexOf("</Korvanel>"), "<!-- " + QByteArray(5 * 1024 * 1024, 'x') + " -->\r\n");
    TWebHost big{QStringLiteral("big"), {}, {}, large, {}};
    TWebFixture web;
    ASSERT_TRUE(web.Start({full, broken, big})) << web.Problems.join(QLatin1Char('\n')).toStdString();

    const THttpReply reply = web.Get("/api/v1/hosts/FULL_61230");
    ASSERT_EQ(reply.Status, 200);
    const QJsonObject host = QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object();
    // The text the viewer's Save writes: the agent's own sections left out, tables in rows.
    const QString text = host.value("report_text").toString();
    EXPECT_EQ(text, QString::fromUtf8(ReadBytes(FixtureReport("three_disks_details.txt"))));
    EXPECT_TRUE(host.value("report_error").isNull());
    EXPECT_EQ(reply.Body.find("ClientThresholds"), std::string::npos);
    // The top of the page is what the viewer's first section shows.
    for (const auto &[field, label] : {std::pair{"computer_name", "Computer Name"}, std::pair{"os_version", "Windows Version"},
                                       std::pair{"agent_version", "Installed version"}}) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(ExportValue(text, QString::fromLatin1(label)).isEmpty());
        EXPECT_EQ(host.value(QLatin1String(field)).toString(), ExportValue(text, QString::fromLatin1(label)));
    }
    // The agent's "up since" is its local time without a zone: the instant comes from the
    // uptime taken back from when the report arrived.
    EXPECT_EQ(host.value("system_uptime_seconds").toInteger(), kUptimeSeconds);
    const QString upSince = host.value("system_up_since").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$")).match(upSince).hasMatch())
        << upSince.toStdString();
    EXPECT_EQ(QDateTime::fromString(upSince, Qt::ISODate), received.addSecs(-kUptimeSeconds));
    EXPECT_TRUE(host.value("last_contact").isNull());

    // Once the host reports, the time it arrived by the server's clock is the base.
    const QDateTime contact = QDateTime(QDate(2026, 7, 2), QTime(12, 0, 0), Qt::UTC);
    {
        QMutexLocker lock(&web.Core->Model().HostDataLock);
        web.Core->Model().HostList.FirstWithKey(QStringLiteral("FULL_61230"))->LastContact =
            EpochMsToSerial(contact.toMSecsSinceEpoch());
    }
    web.View->ForgetSnapshot();
    const QJsonObject contacted = web.GetJson("/api/v1/hosts/FULL_61230");
    EXPECT_EQ(QDateTime::fromString(contacted.value("system_up_since").toString(), Qt::ISODate),
              contact.addSecs(-kUptimeSeconds));
    EXPECT_EQ(QDateTime::fromString(contacted.value("last_contact").toString(), Qt::ISODate), contact);

    // Not even the repair makes it parse: a short reason, and no line in the parse log for
    // each refresh of the page.
    const QByteArray parseLog = ReadBytes(web.Data.File(QStringLiteral("xmlparse.txt")));
    for (const char *key : {"/api/v1/hosts/BROKEN_61230", "/api/v1/hosts/BIG_61230"}) {
        SCOPED_TRACE(key);
        const THttpReply refused = web.Get(key);
        ASSERT_EQ(refused.Status, 200);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(refused.Body)).object();
        EXPECT_TRUE(object.value("report_text").isNull());
        const QString reason = object.value("report_error").toString();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_LT(reason.size(), 200);
    }
    EXPECT_EQ(ReadBytes(web.Data.File(QStringLiteral("xmlparse.txt"))), parseLog);
    EXPECT_TRUE(web.GetJson("/api/v1/hosts/BIG_61230").value("report_error").toString().contains("larger"));
}

TEST(WebUptime, ReadsTheAgentsTextsAndNothingElse)
{
    struct TCase {
        const char *Text;
        qint64 Seconds;
    };
    const TCase cases[] = {
        {"3 days, 4 hours, 12 minutes", 3 * 86400 + 4 * 3600 + 12 * 60},
        {"0 days, 0 hours, 0 minutes", 0},
        {"1 day, 1 hour, 1 minute, 1 second", 86400 + 3600 + 60 + 1},
        {"17 hours, 5 minutes", 17 * 3600 + 5 * 60},
        {"2 d 3 h", 2 * 86400 + 3 * 3600},
        {"3 Tage, 4 Stunden, 12 Minuten", 3 * 86400 + 4 * 3600 + 12 * 60},
        {"3 Tage, 4 Stunden", -1},
        {"3 days, 4 Stunden, 12 minutes", -1},
        {"", -1},
        {"unknown", -1},
        {"99999999999 days", -1},
        {"30000 days", 30000LL * 86400},
        {"400000 days", -1},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(UptimeTextToSeconds(QString::fromUtf8(c.Text)), c.Seconds) << c.Text;
}

TEST_F(WebView, MetricsPassTheFormatCheckAndEqualTheRecords)
{
    const THttpReply reply = web.Get("/metrics");
    ASSERT_EQ(reply.Status, 200);
    EXPECT_NE(reply.Headers.find("text/plain; version=0.0.4"), std::string::npos);
    const QString text = QString::fromStdString(reply.Body);

    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(promtool.waitForStarted(10000)) << "promtool (Debian package prometheus) is missing";
    promtool.write(reply.Body.data(), qint64(reply.Body.size()));
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardError().toStdString()
                                      << promtool.readAllStandardOutput().toStdString();

    for (const QString &serial : {QStringLiteral("A-GOOD"), QStringLiteral("A-LOW"), QStringLiteral("B-WARN")}) {
        SCOPED_TRACE(serial.toStdString());
        const TDriveRecord *record = Drive(serial);
        ASSERT_TRUE(record);
        const QRegularExpression health(QStringLiteral("^korvanel_drive_health_percent\\{[^}]*serial=\"%1\"\\} (\\d+)$")
                                            .arg(serial),
                                        QRegularExpression::MultilineOption);
        EXPECT_EQ(health.match(text).captured(1).toInt(), record->Health);
        const QRegularExpression temperature(
            QStringLiteral("^korvanel_drive_temperature_celsius\\{[^}]*serial=\"%1\"\\} (\\d+)$").arg(serial),
            QRegularExpression::MultilineOption);
        EXPECT_EQ(temperature.match(text).captured(1).toInt(), record->Temperature);
    }
    // The model name's quote and backslash are escaped as the format says.
    EXPECT_TRUE(text.contains(QStringLiteral("model=\"<img src=x onerror=\\\"document.title='pwned'\\\">&\\\"q\\\"\\\\\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("korvanel_host_up{host=\"ALPHA_61230\",port=\"61230\",computer=\"PC-ALPHA\"} 0")));
}

// Each refresh shows the records as they are then, whether the copy is written over the
// last one in place or made anew because a drive came.
TEST_F(WebView, ARefreshShowsTheRecordsAsTheyAreThen)
{
    const auto health = [this](const char *serial) {
        const QString text = QString::fromStdString(web.Get("/metrics").Body);
        const QRegularExpression line(
            QStringLiteral("^korvanel_drive_health_percent\\{[^}]*serial=\"%1\"\\} (\\d+)$").arg(QLatin1String(serial)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    ASSERT_GT(health("A-GOOD"), 0);
    THostData *host = nullptr;
    {
        QMutexLocker lock(&web.Core->Model().HostDataLock);
        TDriveList &list = web.Core->Model().DriveList;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.At(i)->Serial == QLatin1String("A-GOOD")) {
                list.At(i)->Health = 7;
                host = list.At(i)->Host;
            }
        }
    }
    ASSERT_TRUE(host);
    web.View->ForgetSnapshot();
    EXPECT_EQ(health("A-GOOD"), 7);
    {
        QMutexLocker lock(&web.Core->Model().HostDataLock);
        auto drive = std::make_unique<TDriveRecord>();
        InitDriveRecord(drive.get());
        drive->Host = host;
        drive->Model = QStringLiteral("Tarrow B");
        drive->Serial = QStringLiteral("A-NEW");
        drive->Health = 55;
        web.Core->Model().DriveList.Append(host->HostKey, std::move(drive));
    }
    web.View->ForgetSnapshot();
    EXPECT_EQ(health("A-NEW"), 55);
    EXPECT_EQ(health("A-GOOD"), 7);
}

// A pushed client has no port: its label stays empty rather than naming a port 0. Its key
// is its client id; the computer's name beside it, escaped as the format says, names the
// machine.
TEST(WebMetricsPushedHost, HasAnEmptyPortLabelAndItsComputerName)
{
    TWebFixture pushed;
    const QString folder = pushed.Data.File(QStringLiteral("HostData/.GUID-PC-0009/"));
    QDir().mkpath(folder);
    TReportSpec report;
    report.ComputerName = QStringLiteral("lab \"9\" \\ b");
    report.Disks = {MakeDisk(QStringLiteral("P-1"))};
    WriteBytes(folder + DailyReportFileName(QDate::currentDate()), BuildReport(report));
    ASSERT_TRUE(pushed.Start({})) << pushed.Problems.join(QLatin1Char('\n')).toStdString();
    const QString text = QString::fromStdString(pushed.Get("/metrics").Body);
    const QString labels = QStringLiteral("{host=\".GUID-PC-0009\",port=\"\",computer=\"lab \\\"9\\\" \\\\ b\"");
    EXPECT_TRUE(text.contains(QStringLiteral("korvanel_host_up") + labels + QStringLiteral("}"))) << text.toStdString();
    EXPECT_TRUE(text.contains(labels + QStringLiteral(",disk=\"0\""))) << text.toStdString();
}

TEST(WebMetricsLabels, EscapesStayRightAroundTextBeyondAscii)
{
    // Text beyond ASCII goes another way through the escaping than plain text does.
    struct TCase {
        QByteArray Value; // UTF-8
        QByteArray Label;
    };
    const TCase cases[] = {
        {"plain \"q\" \\ end\n", "plain \\\"q\\\" \\\\ end\\n"},
        {"Gr\xc3\xb6\xc3\x9f" "e \"q\"\n\\", "Gr\xc3\xb6\xc3\x9f" "e \\\"q\\\"\\n\\\\"},
        {"\xf0\x9f\x92\xbe\"", "\xf0\x9f\x92\xbe\\\""},
        {"", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        QByteArray out = "x=";
        AppendLabelValue(out, QString::fromUtf8(c.Value));
        EXPECT_EQ(out, "x=" + c.Label);
    }
}

TEST(WebListenerReply, ABodyTheSocketTakesInManyPiecesArrivesWholeTwiceOnOneConnection)
{
    // The head and the body go out from two buffers; across the socket's partial writes
    // they must make one stream, and the connection must be ready for the next request.
    QByteArray body(6 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 23);
    TWebListener listener([&body](const TWebRequest &) {
        TWebResponse response;
        response.Body = body;
        return response;
    });
    ASSERT_TRUE(listener.Start({}));
    THttpClient client;
    THttpRequest request;
    request.Url = "http://127.0.0.1:" + std::to_string(listener.BoundPort()) + "/metrics";
    for (int round = 0; round < 2; ++round) {
        const THttpReply reply = client.Send(request);
        ASSERT_EQ(reply.Status, 200) << reply.Error;
        EXPECT_TRUE(reply.Body == body.toStdString()) << "round " << round << ", " << reply.Body.size() << " bytes";
    }
}

TEST(WebViewSettings, ValuesThatDoNotReadOrAPortTakenLeaveTheViewClosedWithOneLine)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct TCase {
        QByteArray Settings;
        QString Line; // empty: the view listens
    };
    const TCase cases[] = {
        {"[Web]\r\nPort=banana\r\n", QStringLiteral("[Web] Port=banana is no port from 1 to 65535")},
        {"[Web]\r\nPort=70000\r\n", QStringLiteral("[Web] Port=70000 is no port")},
        {"[Web]\r\nAddress=example\r\n", QStringLiteral("[Web] Address=example is no IPv4 address")},
        {"[Web]\r\nEnable=yes\r\n", QStringLiteral("[Web] Enable=yes is neither 0 nor 1")},
        {"[web]\r\nport=" + QByteArray::number(taken.serverPort()) + "\r\n",
         QStringLiteral("127.0.0.1:%1 cannot be taken").arg(taken.serverPort())},
        {"[Web]\r\nEnable=0\r\n", QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Settings.toStdString());
        TWebFixture web;
        ASSERT_TRUE(web.Start({}, c.Settings, false));
        // The test's own address override is dropped so that the settings' port counts.
        web.View = std::make_unique<TWebView>(*web.Core, [&](const QString &line) { web.Problems << line; });
        if (c.Line.isEmpty()) {
            EXPECT_EQ(web.View->BoundPort(), 0);
            continue;
        }
        EXPECT_EQ(web.View->BoundPort(), 0);
        EXPECT_TRUE(web.View->Link().isEmpty());
        const QStringList lines = web.Problems.filter(c.Line);
        EXPECT_EQ(lines.size(), 1) << web.Problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(WebView, AHeadBeyondItsCapsIsRefusedAndTheListenerServesOn)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(web.View->BoundPort()));
    ASSERT_TRUE(socket.waitForConnected(10000));
    socket.write("GET /api/v1/summary HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n");
    ASSERT_TRUE(socket.waitForReadyRead(10000));
    EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 431"));
    EXPECT_EQ(web.Get("/api/v1/summary").Status, 200);
}

} // namespace
