// The JSON API and /metrics over real HTTP on loopback, on fleets built to show one fault
// each: hosts that share a name, drives exactly at their thresholds, power-on times and
// lifetimes, pushed hosts after a restart, a report that needs the repair, and scrapers
// that never read their answer.
#include "web_fixture.h"

#include "core/alerts/events.h"
#include "support/loopback_connect.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMutexLocker>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::test;

namespace {

QStringList Serials(const QJsonObject &page)
{
    QStringList serials;
    for (const QJsonValue &d : page.value("drives").toArray())
        serials << d.toObject().value("serial").toString();
    return serials;
}

// The value of a metric's sample whose labels contain `labels`; -1 without one.
double Sample(const QString &metrics, const QString &name, const QString &labels)
{
    const QRegularExpression line(QStringLiteral("^%1\\{[^}]*%2[^}]*\\} (\\S+)$")
                                      .arg(QRegularExpression::escape(name), QRegularExpression::escape(labels)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(metrics);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// A pushed host's folder with its stored report, as a push before the server's start left it.
void StorePushedReport(TWebFixture &web, const QString &clientId, const TReportSpec &report, const QDateTime &received)
{
    const QString folder = web.Data.File(QStringLiteral("HostData/.GUID-%1/").arg(clientId));
    QDir().mkpath(folder);
    const QString file = folder + DailyReportFileName(received.date());
    WriteBytes(file, BuildReport(report));
    TWebFixture::SetModified(file, received);
}

// Five pushed hosts with one computer name: the events of one are its own, not theirs.
TEST(WebApiEvents, AHostsEventsAreItsOwnThoughOthersShareItsName)
{
    TWebFixture web;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 1; i <= 5; ++i) {
        TReportSpec report;
        report.ComputerName = QStringLiteral("LAB-PC07");
        report.Disks = {MakeDisk(QStringLiteral("LAB-%1").arg(i))};
        StorePushedReport(web, QStringLiteral("LAB%1").arg(i), report, now.addSecs(-30));
    }
    ASSERT_TRUE(web.Start({})) << web.Problems.join(QLatin1Char('\n')).toStdString();
    for (int i = 1; i <= 5; ++i)
        for (int n = 0; n < 5; ++n) {
            THostData *host = nullptr;
            {
                QMutexLocker lock(&web.Core->Model().HostDataLock);
                host = web.Core->Model().HostList.FirstWithKey(QStringLiteral(".GUID-LAB%1").arg(i));
            }
            ASSERT_TRUE(host) << i;
            web.Core->Events().AddEntryToHostAndGlobalLog(host, QStringLiteral("80"),
                                                          QStringLiteral("event %1 of LAB%2").arg(n).arg(i), now);
        }
    web.View->ForgetSnapshot();
    const QJsonArray all = web.GetJson("/api/v1/events?kind=command").value("events").toArray();
    EXPECT_EQ(all.size(), 25);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const std::string key = ".GUID-LAB" + std::to_string(i);
        const QJsonArray events = web.GetJson("/api/v1/events?host=" + key).value("events").toArray();
        ASSERT_EQ(events.size(), 5);
        for (const QJsonValue &event : events) {
            EXPECT_TRUE(event.toObject().value("text").toString().endsWith(QStringLiteral("of LAB%1").arg(i)))
                << event.toObject().value("text").toString().toStdString();
            EXPECT_EQ(event.toObject().value("host").toString().toStdString(), key);
            EXPECT_EQ(event.toObject().value("kind").toString(), "command");
        }
        EXPECT_EQ(web.GetJson("/api/v1/events?host=" + key + "&kind=command&limit=2").value("events").toArray().size(), 2);
        EXPECT_TRUE(web.GetJson("/api/v1/events?host=" + key + "&kind=server").value("events").toArray().isEmpty());
    }
}

// A drive exactly at a threshold has reached it, in every place that shows it: the state,
// the cell's colour, the filters and the metric, as the console's picture and colours.
TEST(WebApiThresholds, ADriveAtAThresholdHasOneStateEverywhere)
{
    struct TCase {
        const char *Serial;
        const char *Health;
        const char *Temperature;
        const char *State;
        const char *HealthFill;      // empty: none
        const char *TemperatureFill; // empty: none
        QStringList Filters;         // the threshold filters that list it
        int Status;                  // korvanel_drive_status
    };
    // Default thresholds: health 90 and 50, temperature 40 and 50.
    const QStringList warning{QStringLiteral("health_warning")};
    const QStringList critical{QStringLiteral("health_critical"), QStringLiteral("health_warning")};
    const QStringList warm{QStringLiteral("temperature_warning")};
    const QStringList hot{QStringLiteral("temperature_critical"), QStringLiteral("temperature_warning")};
    const TCase cases[] = {
        {"H-91", "91 %", "30 C", "good", "", "", {}, 1},
        {"H-90", "90 %", "30 C", "warning", "#ffffb0", "", warning, 2},
        {"H-51", "51 %", "30 C", "warning", "#ffffb0", "", warning, 2},
        {"H-50", "50 %", "30 C", "critical", "#ffb0b0", "", critical, 3},
        {"T-39", "100 %", "39 C", "good", "", "", {}, 1},
        {"T-40", "100 %", "40 C", "warning", "", "#ffffb0", warm, 2},
        {"T-49", "100 %", "49 C", "warning", "", "#ffffb0", warm, 2},
        {"T-50", "100 %", "50 C", "hot", "", "#ffb0b0", hot, 4},
    };
    TWebHost edge{QStringLiteral("edge"), {}, {}};
    for (const TCase &c : cases)
        edge.Report.Disks << MakeDisk(QString::fromLatin1(c.Serial), QString::fromLatin1(c.Health),
                                      QString::fromLatin1(c.Temperature));
    TWebFixture web;
    ASSERT_TRUE(web.Start({edge})) << web.Problems.join(QLatin1Char('\n')).toStdString();
    QHash<QString, QStringList> listedBy;
    for (const char *filter : {"health_warning", "health_critical", "temperature_warning", "temperature_critical"})
        for (const QString &serial : Serials(web.GetJson(std::string("/api/v1/drives?limit=1000&filter=") + filter)))
            listedBy[serial] << QString::fromLatin1(filter);
    const QJsonObject all = web.GetJson("/api/v1/drives?limit=1000");
    const QString metrics = QString::fromStdString(web.Get("/metrics").Body);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Serial);
        QJsonObject drive;
        for (const QJsonValue &d : all.value("drives").toArray())
            if (d.toObject().value("serial").toString() == QLatin1String(c.Serial))
                drive = d.toObject();
        ASSERT_FALSE(drive.isEmpty());
        EXPECT_EQ(drive.value("state").toString(), c.State);
        const QJsonObject fills = drive.value("fills").toObject();
        EXPECT_EQ(fills.value("health").toObject().value("background").toString(), c.HealthFill);
        EXPECT_EQ(fills.value("temperature").toObject().value("background").toString(), c.TemperatureFill);
        QStringList filters = listedBy.value(QString::fromLatin1(c.Serial));
        std::sort(filters.begin(), filters.end());
        QStringList expected = c.Filters;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filters, expected);
        EXPECT_EQ(Sample(metrics, QStringLiteral("korvanel_drive_status"),
                         QStringLiteral("serial=\"%1\"").arg(QLatin1String(c.Serial))),
                  c.Status);
    }
}

// Ascending means the smallest first, for the power-on time too, whose console column lists
// the longest first; lifetime sorts by the remaining lifetime, unknown first.
TEST(WebApiSort, PowerOnTimeAndLifetimeSortAsTheirNamesSay)
{
    struct TDrive {
        const char *Serial;
        const char *PowerOn;
        const char *Lifetime;
    };
    const TDrive drives[] = {
        {"P-MID", "100 days", "-"},
        {"P-LONG", "1000 days, 3 hours", "more than 1000 days"},
        {"P-SHORT", "10 days, 1 hours", "about 240 days"},
    };
    QList<TWebHost> hosts;
    for (const TDrive &d : drives) {
        TWebHost host{QString::fromLatin1(d.Serial).toLower(), {}, {}};
        host.Report.Disks = {MakeDisk(QString::fromLatin1(d.Serial))};
        host.Raw = BuildReport(host.Report);
        host.Raw.replace("<Power_on_time>1630 days, 2 hours</Power_on_time>",
                         QByteArray("<Power_on_time>") + d.PowerOn + "</Power_on_time>\r\n<Estimated_remaining_lifetime>"
                             + d.Lifetime + "</Estimated_remaining_lifetime>");
        hosts << host;
    }
    TWebFixture web;
    ASSERT_TRUE(web.Start(hosts)) << web.Problems.join(QLatin1Char('\n')).toStdString();
    struct TCase {
        std::string Query;
        QStringList Serials;
    };
    const TCase cases[] = {
        {"sort=power_on_time&order=asc", {"P-SHORT", "P-MID", "P-LONG"}},
        {"sort=power_on_time", {"P-SHORT", "P-MID", "P-LONG"}},
        {"sort=power_on_time&order=desc", {"P-LONG", "P-MID", "P-SHORT"}},
        {"sort=lifetime&order=asc", {"P-MID", "P-SHORT", "P-LONG"}},
        {"sort=lifetime&order=desc", {"P-LONG", "P-SHORT", "P-MID"}},
        {"sort=lifetime&order=asc&offset=1&limit=1", {"P-SHORT"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Query);
        const QJsonObject page = web.GetJson("/api/v1/drives?" + c.Query);
        EXPECT_EQ(Serials(page), c.Serials);
    }
    EXPECT_EQ(web.GetJson("/api/v1/drives?sort=power_on_time&order=asc").value("order").toString(), "asc");
}

// After a restart a pushed host that pushed a moment before is still up, and its last
// report's time is the stored report's, until it pushes again; one silent for longer than
// the silence check allows is down, with its time all the same.
TEST(WebApiMetrics, PushedHostsKeepTheirStateAndTimeAcrossARestart)
{
    TWebFixture web;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime recent = now.addSecs(-120);
    const QDateTime old = now.addSecs(-3600);
    TReportSpec report;
    report.ComputerName = QStringLiteral("ROAD-1");
    report.Disks = {MakeDisk(QStringLiteral("R-1"))};
    StorePushedReport(web, QStringLiteral("RECENT"), report, recent);
    report.Disks = {MakeDisk(QStringLiteral("R-2"))};
    StorePushedReport(web, QStringLiteral("SILENT"), report, old);
    ASSERT_TRUE(web.Start({})) << web.Problems.join(QLatin1Char('\n')).toStdString();
    const QString metrics = QString::fromStdString(web.Get("/metrics").Body);
    EXPECT_EQ(Sample(metrics, QStringLiteral("korvanel_host_up"), QStringLiteral("host=\".GUID-RECENT\"")), 1);
    EXPECT_EQ(Sample(metrics, QStringLiteral("korvanel_host_up"), QStringLiteral("host=\".GUID-SILENT\"")), 0);
    EXPECT_NEAR(Sample(metrics, QStringLiteral("korvanel_host_last_report_timestamp_seconds"),
                       QStringLiteral("host=\".GUID-RECENT\"")),
                double(recent.toSecsSinceEpoch()), 1.0);
    EXPECT_NEAR(Sample(metrics, QStringLiteral("korvanel_host_last_report_timestamp_seconds"),
                       QStringLiteral("host=\".GUID-SILENT\"")),
                double(old.toSecsSinceEpoch()), 1.0);
}

QString FixtureReport(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

// A stored report that parses only once repaired is read so by the drive page, as by the
// host page, and no request writes a line to the parse log.
TEST(WebApiReports, AReportThatNeedsTheRepairIsReadQuietlyAsTheHostPageReadsIt)
{
    const QByteArray broken = ReadBytes(FixtureReport("broken_smart_line.xml"));
    TWebHost host{QStringLiteral("repair"), {}, {}, broken, {}};
    TWebFixture web;
    ASSERT_TRUE(web.Start({host})) << web.Problems.join(QLatin1Char('\n')).toStdString();
    // An hourly copy beside it, as the history chart reads them.
    const QString folder = web.Data.File(QStringLiteral("HostData/repair_61230/"));
    const QDateTime hour = QDateTime::currentDateTime().addSecs(-3600);
    WriteBytes(folder + hour.toString(QStringLiteral("'data_'yyyy_MM_dd_HH'.xm2'")), broken);
    const QString parseLog = web.Data.File(QStringLiteral("xmlparse.txt"));
    const QByteArray logged = ReadBytes(parseLog);
    const QByteArray loggedInFolder = ReadBytes(folder + QStringLiteral("xmlparse.txt"));

    const QJsonObject hostPage = web.GetJson("/api/v1/hosts/REPAIR_61230");
    const QString text = hostPage.value("report_text").toString();
    ASSERT_TRUE(text.contains(QStringLiteral("Reallocated Sectors Count"))) << text.toStdString();
    const std::string id = hostPage.value("drive_list").toArray().at(0).toObject().value("id").toString().toStdString();
    for (int refresh = 0; refresh < 3; ++refresh) {
        SCOPED_TRACE(refresh);
        const QJsonObject drive = web.GetJson("/api/v1/drives/" + id);
        QList<int> ids;
        for (const QJsonValue &row : drive.value("smart").toArray()) {
            ids << row.toObject().value("id").toInt();
            EXPECT_TRUE(text.contains(row.toObject().value("name").toString()));
        }
        EXPECT_EQ(ids, QList<int>({5, 199}));
        EXPECT_TRUE(drive.value("smart_error").isNull());
        // The chart reads the stored copies too, as the statistics window does.
        EXPECT_TRUE(drive.value("history").toObject().value("health_percent").isArray());
    }
    EXPECT_EQ(ReadBytes(parseLog), logged);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("xmlparse.txt")), loggedInFolder);
}

// A connection that asks for /metrics with a tiny receive window and then reads no more
// than the head of the answer.
class TStalledReader {
public:
    TStalledReader(int port, const char *from, const std::string &token)
        : m_fd(ConnectLoopbackFrom(port, from, 4096))
    {
        if (m_fd < 0)
            return;
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return;
        // The head has come once the answer is made and on its way.
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                return;
            char byte;
            if (::recv(m_fd, &byte, 1, 0) != 1)
                return;
            head += byte;
        }
        m_answered = head.rfind("HTTP/1.1 200 ", 0) == 0;
    }
    ~TStalledReader() { ::close(m_fd); }
    TStalledReader(const TStalledReader &) = delete;
    TStalledReader &operator=(const TStalledReader &) = delete;
    bool Answered() const { return m_answered; }

private:
    int m_fd = -1;
    bool m_answered = false;
};

// Twenty scrapers that never read their answer, each after the records changed, do not
// each hold an answer of their own: no more than two are made while they stall, and a
// scraper that reads is answered meanwhile.
TEST(WebApiMetrics, ScrapersThatNeverReadShareTheirAnswers)
{
    // An answer larger than the most a socket may buffer for sending stays held by a reader
    // that takes none of it.
    const qint64 sendBufferMax =
        ReadBytes(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem")).simplified().split(' ').value(2).toLongLong();
    ASSERT_GT(sendBufferMax, 0);
    constexpr qint64 kBytesPerHost = 50 * 700; // fewer than each of its drives takes
    QList<TWebHost> hosts;
    for (int h = 0; h < int(sendBufferMax * 5 / 4 / kBytesPerHost) + 1; ++h) {
        TWebHost host{QStringLiteral("bulk%1").arg(h), {}, {}};
        for (int d = 0; d < 50; ++d)
            host.Report.Disks << MakeDisk(QStringLiteral("S-%1-%2").arg(h).arg(d));
        hosts << host;
    }
    TWebFixture web;
    ASSERT_TRUE(web.Start(hosts)) << web.Problems.join(QLatin1Char('\n')).toStdString();
    const THttpReply first = web.Get("/metrics");
    ASSERT_EQ(first.Status, 200);
    ASSERT_GT(qint64(first.Body.size()), sendBufferMax * 5 / 4);
    const int before = web.View->MetricsRepliesMade();
    std::vector<std::unique_ptr<TStalledReader>> readers;
    for (int i = 0; i < 20; ++i) {
        web.View->ForgetSnapshot();
        const std::string from = "127.0.0." + std::to_string(2 + i % 8);
        readers.push_back(std::make_unique<TStalledReader>(web.View->BoundPort(), from.c_str(), web.View->Token().toStdString()));
        ASSERT_TRUE(readers.back()->Answered()) << i;
    }
    EXPECT_LE(web.View->MetricsRepliesMade() - before, 2);
    web.View->ForgetSnapshot();
    const THttpReply meanwhile = web.Get("/metrics");
    EXPECT_EQ(meanwhile.Status, 200);
    EXPECT_NE(meanwhile.Body.find("korvanel_drive_health_percent{host=\"BULK0_61230\""), std::string::npos);
    EXPECT_LE(web.View->MetricsRepliesMade() - before, 2);

    // Once they are gone, the next scrape shows the records as they are then.
    readers.clear();
    {
        QMutexLocker lock(&web.Core->Model().HostDataLock);
        TDriveList &list = web.Core->Model().DriveList;
        for (int i = 0; i < list.Count(); ++i)
            if (list.At(i)->Serial == QLatin1String("S-0-0"))
                list.At(i)->Health = 7;
    }
    double health = -1;
    for (int attempt = 0; attempt < 200 && health != 7; ++attempt) {
        web.View->ForgetSnapshot();
        health = Sample(QString::fromStdString(web.Get("/metrics").Body), QStringLiteral("korvanel_drive_health_percent"),
                        QStringLiteral("serial=\"S-0-0\""));
    }
    EXPECT_EQ(health, 7);
}

} // namespace
