// The agent's "+" and "-" drive events: named as the server names a drive, listed until
// every server that takes reports has had them (and a day at most), and a restarted agent
// answers from the readings it kept while its first collection runs.
#include "agent/agent_server.h"
#include "agent/collector.h"
#include "agent/report_xml.h"
#include "agent/smartctl_runner.h"
#include "agent_test_support.h"
#include "smartctl_fixtures.h"
#include "core/jobs/host_exchanges.h"
#include "core/transport/agent_protocol.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <future>

namespace kvl::agent {
namespace {

using testing::DiskInput;

// Every report time is taken from this fixed instant with addSecs, so the day-limit cases can
// count whole hours from it.
const QDateTime kNoon = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
// Upper bound in milliseconds for waiting on a collection's signal or a poll's answer before the
// loopback tests fail.
constexpr int kWaitMs = 20000;

// Only the disk list changes between calls, so any event in a report comes from comparing it with
// what the TAgentState kept from the previous BuildReport.
TReportInput Input(std::vector<TDiskInput> disks)
{
    TReportInput in;
    in.System.HostName = QStringLiteral("linux-box");
    in.AgentVersion = QStringLiteral("1.0.0");
    in.Disks = std::move(disks);
    return in;
}

// Returns the text of each ID-numbered element in document order, so an empty list means the
// report names no event.
QStringList ListedEvents(const QByteArray &xml)
{
    static const QRegularExpression id(QStringLiteral("<ID[0-9]+>([^<]*)</ID[0-9]+>"));
    QStringList listed;
    for (const QRegularExpressionMatch &m : id.globalMatch(QString::fromUtf8(xml)))
        listed << m.captured(1);
    return listed;
}

// Disk inputs parsed from the recorded smartctl JSON, each with its device path and device type.
const TDiskInput kHdd = DiskInput(QStringLiteral("ata_hdd.json"), QStringLiteral("/dev/sda"), QStringLiteral("sat"));
const TDiskInput kNvme = DiskInput(QStringLiteral("nvme.json"), QStringLiteral("/dev/nvme0"), QStringLiteral("nvme"));

// The first report with the hard disk alone sets the known disk list in the state; the second,
// five minutes later, adds the NVMe disk as index 1 after a 14-digit time stamp. Ten minutes after
// noon the hard disk is gone: no server took the "+" event, so it is still listed, and the "-" for
// index 0 comes last.
TEST(AgentDriveEventText, NamesTheDiskAsTheServerNamesADrive)
{
    TAgentState state;
    BuildReport(Input({kHdd}), state, kNoon);
    const QStringList added = ListedEvents(BuildReport(Input({kHdd, kNvme}), state, kNoon.addSecs(300)));
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{14} \\+ #1 ORVANE OP900 1TB, S/N: OV2231X0QK77 \\(/dev/nvme0\\)$"))
                    .match(added.first())
                    .hasMatch())
        << added.first().toStdString();
    const QStringList removed = ListedEvents(BuildReport(Input({kNvme}), state, kNoon.addSecs(600)));
    ASSERT_EQ(removed.size(), 2);
    EXPECT_TRUE(removed.last().endsWith(QLatin1String(" - #0 TARROW TH2000-7K, S/N: TW1K9ZB4 (/dev/sda)")))
        << removed.last().toStdString();
}

// Who took which report, and how long after the hot-plug the next report is built.
struct TDeliveryCase {
    const char *Name;
    QStringList TookBefore;     // servers that took a report before the disk came
    QStringList TookTheEvent;   // servers that took the report listing it
    // Hours after noon, plus one minute, at which the NVMe disk is plugged; 25 puts the plug more
    // than a day after the servers' first delivery.
    int PluggedAfterHours;
    // Hours after the plug, plus one minute, at which the report after the restart is built; 25 is
    // 25 h 1 min, past the one-day limit.
    int HoursAfter;
    bool StillListed;
};
// gtest prints a failing parameter by its Name instead of dumping the struct's bytes.
void PrintTo(const TDeliveryCase &c, std::ostream *out) { *out << c.Name; }

class EventDelivery : public ::testing::TestWithParam<TDeliveryCase> {};

TEST_P(EventDelivery, ListedUntilEveryServerHadItAndADayAtMost)
{
    const TDeliveryCase &c = GetParam();
    QTemporaryDir dir;
    TAgentState state;
    BuildReport(Input({kHdd}), state, kNoon);
    // Delivering the baseline's events at noon makes each of these servers one that takes reports,
    // so the coming event must reach it too.
    for (const QString &server : c.TookBefore)
        state.MarkDelivered(server, state.Events(), kNoon);
    // For example, with PluggedAfterHours = 25 the disk comes 25 h 1 min after noon, so a server
    // that last took a report at noon has been silent for over a day.
    const QDateTime plugged = kNoon.addSecs(3600 * c.PluggedAfterHours + 60);
    ASSERT_EQ(ListedEvents(BuildReport(Input({kHdd, kNvme}), state, plugged)).size(), 1);
    // These deliveries come one second after the plug and cover the report that lists the new
    // disk.
    for (const QString &server : c.TookTheEvent)
        state.MarkDelivered(server, state.Events(), plugged.addSecs(1));
    // Through a restart of the agent: what was delivered is kept with the event.
    const QString path = dir.filePath(QStringLiteral("state"));
    QString error;
    // The saved file must carry each event together with the servers that had it, or the restarted
    // state would list it again.
    ASSERT_TRUE(state.Save(path, &error)) << error.toStdString();
    TAgentState restarted;
    ASSERT_TRUE(restarted.Load(path, &error)) << error.toStdString();
    // For OneOfTwoServersHadIt, the second server has not taken the event and only an hour has
    // passed, so it stays listed. For NoServerTookItForADay, the first server never took it, but
    // 25 h 1 min is past a day, so it is dropped.
    const QStringList listed = ListedEvents(BuildReport(Input({kHdd, kNvme}), restarted, plugged.addSecs(3600 * c.HoursAfter + 60)));
    EXPECT_EQ(listed.size(), c.StillListed ? 1 : 0) << listed.join(QLatin1Char('\n')).toStdString();
}

const QString kFirst = QStringLiteral("192.0.2.10");
const QString kSecond = QStringLiteral("192.0.2.11");
const QString kPush = QStringLiteral("push http://192.0.2.20:61280/");

// The name generator uses each case's Name, which gtest requires to be letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Servers, EventDelivery,
    ::testing::Values(TDeliveryCase{"NoServerTookItYet", {}, {}, 0, 0, true},
                      TDeliveryCase{"NoServerTookItForADay", {kFirst}, {}, 0, 25, false},
                      TDeliveryCase{"TheOnlyServerPolledIt", {kFirst}, {kFirst}, 0, 0, false},
                      TDeliveryCase{"ThePushWasAnsweredOk", {}, {kPush}, 0, 0, false},
                      TDeliveryCase{"OneOfTwoServersHadIt", {kFirst, kSecond}, {kFirst}, 0, 1, true},
                      TDeliveryCase{"BothServersHadIt", {kFirst, kSecond}, {kFirst, kSecond}, 0, 0, false},
                      TDeliveryCase{"TheOtherServerStoppedPollingADayAgo", {kSecond}, {kFirst}, 25, 0, false}),
    [](const ::testing::TestParamInfo<TDeliveryCase> &info) { return std::string(info.param.Name); });

// ----- through the agent's own collector and protocol server, on loopback

class AgentEventsOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_smartctl.IsValid() && m_dir.isValid());
        // The smartctl runner answers from the files in this folder, which the tests rewrite to
        // change the disks between collections.
        qputenv("KVL_SMARTCTL_DIR", m_smartctl.Path().toUtf8());
        // Only the listen address comes from the config text; everything else takes the parser's
        // defaults.
        const Result<TAgentConfig> config = ParseAgentConfig("[Agent]\nListenAddress=127.0.0.1\n");
        ASSERT_TRUE(config) << config.Error().toStdString();
        m_config = config.Value();
        m_config.Port = 0; // any free port: the file itself may not name port 0
        m_runner = std::make_unique<TSmartctlRunner>(QString::fromLatin1(test::kStandInSmartctl), 10000);
    }

    // Calling this again acts as an agent restart. The new collector reads the same agent.state
    // file, so it starts from the readings the previous one kept.
    void StartAgent()
    {
        // The server holds a raw pointer to the collector, so it is destroyed before the
        // assignment below destroys the old collector.
        m_server.reset();
        m_collector = std::make_unique<TCollector>(m_config, m_runner.get(), m_dir.filePath(QStringLiteral("agent.state")));
        // The disks are the stand-in's alone, not this machine's.
        m_collector->SysBlock = m_dir.filePath(QStringLiteral("no-sys-block"));
        m_server = std::make_unique<TAgentServer>(m_config, TAgentServerOptions{}, m_collector.get(), m_runner.get());
        QString error;
        ASSERT_TRUE(m_server->Listen(&error)) << error.toStdString();
    }

    // The spy exists before CollectNow, so a Collected signal sent early is still counted; wait
    // runs the event loop until then.
    void Collect()
    {
        QSignalSpy collected(m_collector.get(), &TCollector::Collected);
        ASSERT_TRUE(m_collector->CollectNow());
        ASSERT_TRUE(collected.wait(kWaitMs));
    }

    // The report as the server's download reads it, to its end.
    QByteArray Poll()
    {
        const int port = m_server->Port();
        auto future = std::async(std::launch::async, [port] {
            TAgentLinkOptions options;
            options.Timeouts = kReportTimeouts;
            TAgentLink link(options);
            if (!link.Connect(QStringLiteral("127.0.0.1"), port))
                return QStringList();
            link.SendLine(QStringLiteral("CMXML"));
            const Result<QStringList> lines = link.ReadUntilEndOfData();
            return lines ? lines.Value() : QStringList();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                    kWaitMs));
        return future.get().join(QLatin1Char('\n')).toUtf8();
    }

    test::TSmartctlFolder m_smartctl;
    QTemporaryDir m_dir;
    TAgentConfig m_config;
    // The runner goes before the collector: a reading it still runs ends into the collector.
    std::unique_ptr<TCollector> m_collector;
    std::unique_ptr<TSmartctlRunner> m_runner;
    // Declared last, so it is destroyed first, before the collector and runner it points to.
    std::unique_ptr<TAgentServer> m_server;
};

// Written over scan.json, it adds /dev/sdb to the disks the next collection finds.
const QByteArray kScanThreeDisks = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "argv": ["smartctl", "--scan-open", "--json"], "exit_status": 0},
  "devices": [
    {"name": "/dev/sda", "info_name": "/dev/sda [SAT]", "type": "sat", "protocol": "ATA"},
    {"name": "/dev/sdb", "info_name": "/dev/sdb [SAT]", "type": "sat", "protocol": "ATA"},
    {"name": "/dev/nvme0", "info_name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"}
  ]
})";

TEST_F(AgentEventsOnLoopback, AnEventLeavesTheReportsOnceAPollHasTakenItWhole)
{
    StartAgent();
    Collect();
    // These collections, made before the scan changes, set the disk list that the later plug is
    // compared with.
    Collect();
    // A disk is plugged in.
    ASSERT_TRUE(m_smartctl.Write("scan.json", kScanThreeDisks));
    // The reading for the new disk is taken from the file named after its device and type.
    ASSERT_TRUE(m_smartctl.Write("sdb_sat.json", testing::SmartctlFixture(QStringLiteral("sata_ssd.json"))));
    Collect();
    EXPECT_EQ(ListedEvents(m_collector->LastReport()).size(), 1);
    // The report that first lists it is the one polled.
    const QStringList polled = ListedEvents(Poll());
    ASSERT_EQ(polled.size(), 1);
    EXPECT_TRUE(polled.first().contains(QLatin1String("+ #2 NORVIK NS500 SSD 500GB, S/N: NV5A00123456"))) << polled.first().toStdString();
    Collect();
    EXPECT_TRUE(ListedEvents(m_collector->LastReport()).isEmpty()) << m_collector->LastReport().constData();
}

TEST_F(AgentEventsOnLoopback, ACollectionBeforeAnyPollKeepsTheEvent)
{
    StartAgent();
    Collect();
    Collect();
    ASSERT_TRUE(m_smartctl.Write("scan.json", kScanThreeDisks));
    ASSERT_TRUE(m_smartctl.Write("sdb_sat.json", testing::SmartctlFixture(QStringLiteral("sata_ssd.json"))));
    Collect();
    // No poll came between these two collections, so the second report still lists the event the
    // first one found.
    Collect();
    EXPECT_EQ(ListedEvents(m_collector->LastReport()).size(), 1);
}

TEST_F(AgentEventsOnLoopback, RestartedAgentAnswersFromItsKeptReadingsWhileItsFirstCollectionRuns)
{
    StartAgent();
    // The first collection must finish so that agent.state holds readings of both disks before the
    // restart.
    m_collector->Start();
    QSignalSpy collected(m_collector.get(), &TCollector::Collected);
    ASSERT_TRUE(collected.wait(kWaitMs));

    // Restarted, with the hard disk's reading hanging until smartctl's time-out.
    ASSERT_TRUE(m_smartctl.Write("sda_sat.hang", QByteArray()));
    StartAgent();
    m_collector->Start();
    // The poll below must arrive while the first collection after the restart is still waiting on
    // the hanging reading.
    ASSERT_TRUE(m_collector->IsCollecting());
    const QByteArray report = Poll();
    // Both serial numbers come from the readings kept in agent.state, not from this collection.
    EXPECT_TRUE(report.contains("<Hard_Disk_Serial_Number>ZFN0AB12</Hard_Disk_Serial_Number>")) << report.constData();
    EXPECT_TRUE(report.contains("<Hard_Disk_Serial_Number>S5GXNF0R123456</Hard_Disk_Serial_Number>")) << report.constData();
    EXPECT_TRUE(report.contains("the agent restarted; reading of ")) << report.constData();
    // The kept disk list matches the scan, so the restart itself produces no "+" or "-" event.
    EXPECT_TRUE(ListedEvents(report).isEmpty()) << report.constData();
    // The answer did not wait for the collection to finish.
    EXPECT_TRUE(m_collector->IsCollecting());
}

} // namespace
} // namespace kvl::agent
