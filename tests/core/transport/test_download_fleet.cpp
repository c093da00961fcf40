// Downloads from a simulated fleet, one agent per fault mode, all at once: each mode ends
// as the protocol rules say, in application and in test mode, and no agent holds up the
// downloads of the others.
#include "core/transport/tcp_download.h"

#include "core/model/report_files.h"

#include "download_runner.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "support/agent_sim_process.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
const QStringList kFaults{"ok", "down", "hang", "garbage", "cutoff", "huge", "slow", "empty", "longline"};

class DownloadFleetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStringList args{QStringLiteral("--huge-mb"), QStringLiteral("2"),
                         QStringLiteral("--slow-delay"), QStringLiteral("0.005")};
        for (int i = 0; i < kFaults.size(); ++i)
            args << QStringLiteral("--fault") << QStringLiteral("%1=%2").arg(i).arg(kFaults[i]);
        s_sim = new TAgentSimProcess;
        s_sim->Start(int(kFaults.size()), args);
        s_package = s_sim->Package;
        s_ports = s_sim->Ports;
    }

    static void TearDownTestSuite()
    {
        delete s_sim;
        s_sim = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(s_ports.size(), kFaults.size());
        m_settings.Clock = &m_clock;
        // A hanging agent fails after seconds instead of a minute; the others, simulated
        // by one process on a machine that may be busy with a whole suite, keep their
        // reads well within that.
        m_settings.Timeouts = {10000, 6000, 0};
        m_settings.MaxReportBytes = 1024 * 1024;
    }

    QString Target(int agent)
    {
        const QString folder = m_data.File(QStringLiteral("HostData/127.0.0.1_%1").arg(s_ports[agent]));
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + QStringLiteral("/data_2026_01_15.xml.new");
    }

    std::vector<TOutcome> RunFleet()
    {
        std::vector<TRequest> requests;
        for (int i = 0; i < kFaults.size(); ++i)
            requests.push_back({kLoopback, s_ports[i], Target(i), QStringLiteral("P:0"), i});
        return RunDownloads(requests, m_settings);
    }

    static QByteArrayList Lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArrayList lines = file.readAll().split('\n');
        lines.removeLast(); // after the last line end
        for (QByteArray &line : lines) {
            EXPECT_TRUE(line.endsWith('\r'));
            line.chop(1);
        }
        return lines;
    }

    static inline TAgentSimProcess *s_sim = nullptr;
    static inline QList<int> s_ports;
    static inline bool s_package = false;
    TTempDataFolder m_data;
    TSteppingClock m_clock;
    TTCPDownloadSettings m_settings;
};

struct TExpected {
    QString Error;          // empty: success
    bool ErrorFile = false; // a broken transfer left its partial reply
};

TEST_F(DownloadFleetTest, ReportOfEachFaultMode)
{
    const std::vector<TExpected> expected{
        {},                            // ok
        {kConnectionRefusedText, true}, // down
        {kReadTimedOutText, true},     // hang
        {},                            // garbage: text lines are a reply like any other
        {kConnectionClosedText, true}, // cutoff
        {kReplyTooLargeText, true},    // huge
        {},                            // slow
        {kEmptyReplyText, false},      // empty
        {},                            // longline
    };
    const std::vector<TOutcome> outcomes = RunFleet();
    for (int i = 0; i < kFaults.size(); ++i) {
        SCOPED_TRACE(kFaults[i].toStdString());
        const TOutcome &o = outcomes[i];
        const QString target = Target(i);
        EXPECT_EQ(o.ErrorText, expected[i].Error);
        EXPECT_EQ(o.Success, expected[i].Error.isEmpty());
        EXPECT_EQ(QFile::exists(target), o.Success);
        EXPECT_EQ(QFile::exists(ErrorFileName(target)), expected[i].ErrorFile);
        EXPECT_EQ(o.ConnectTime > 0, kFaults[i] != QLatin1String("down"));
        EXPECT_EQ(o.CompleteTime > 0, !expected[i].ErrorFile);
        if (expected[i].ErrorFile) {
            const QByteArrayList lines = Lines(ErrorFileName(target));
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.last(), (expected[i].Error + QStringLiteral("  127.0.0.1")).toLatin1());
        }
    }
    // The agents that answer are not held up by the one that never does.
    EXPECT_LT(outcomes[0].Order, outcomes[2].Order);
    EXPECT_LT(outcomes[8].Order, outcomes[2].Order);

    EXPECT_EQ(Lines(Target(0)).last(), "</Korvanel>");
    EXPECT_EQ(Lines(Target(6)).last(), "</Korvanel>");
    EXPECT_EQ(Lines(Target(3)).size(), 20);
    EXPECT_GT(Lines(ErrorFileName(Target(4))).size(), 20); // the half received before the cut
    const QByteArrayList longLines = Lines(Target(8));
    const qsizetype at = longLines.indexOf(QByteArray("<Description>") + QByteArray(31987, 'L'));
    ASSERT_GE(at, 0);
    EXPECT_EQ(longLines[at + 1], QByteArray(32000, 'L'));
    EXPECT_EQ(longLines[at + 2], QByteArray(5986, 'L') + "</Description>");
}

TEST_F(DownloadFleetTest, PackageOfEachFaultMode)
{
    ASSERT_TRUE(s_package) << "the simulator cannot make packages";
    const QString prefix = QLatin1String(kPackageErrorPrefix);
    const QStringList expected{
        QString(),                                         // ok
        kConnectionRefusedText,                            // down
        prefix + kReadTimedOutText,                        // hang
        prefix + kBadPackageLengthText,                    // garbage
        prefix + kConnectionClosedText,                    // cutoff
        prefix + kCorruptFileText,                         // huge: zero bytes
        QString(),                                         // slow
        prefix + kCorruptFileText,                         // empty: length 0
        QString(),                                         // longline: the package as usual
    };
    m_settings.TestMode = true;
    {
        // The simulator makes each agent's package once, with an outside archiver, and
        // stalls meanwhile; later polls get the same package at once.
        TTCPDownloadSettings warmUp = m_settings;
        warmUp.Timeouts.LineMs = 60000;
        std::vector<TRequest> requests;
        for (int agent : {0, 4, 6, 8})
            requests.push_back({kLoopback, s_ports[agent], m_data.File(QStringLiteral("warm-up")), QString(), agent});
        RunDownloads(requests, warmUp);
    }
    const std::vector<TOutcome> outcomes = RunFleet();
    for (int i = 0; i < kFaults.size(); ++i) {
        SCOPED_TRACE(kFaults[i].toStdString());
        const TOutcome &o = outcomes[i];
        const QString target = Target(i);
        EXPECT_EQ(o.ErrorText, expected[i]);
        EXPECT_EQ(o.Success, expected[i].isEmpty());
        EXPECT_EQ(QFile::exists(target), o.Success);
        EXPECT_FALSE(QFile::exists(ErrorFileName(target)));
        EXPECT_EQ(o.ConnectTime > 0, kFaults[i] != QLatin1String("down"));
        EXPECT_EQ(o.CompleteTime > 0, o.Success);
    }
    EXPECT_LT(outcomes[0].Order, outcomes[2].Order);

    // The package carries the same report the agent sends as lines.
    const QString viaPackage = Target(0);
    const QString viaLines = m_data.File(QStringLiteral("lines.xml"));
    m_settings.TestMode = false;
    EXPECT_TRUE(RunDownload({kLoopback, s_ports[0], viaLines, QString(), 0}, m_settings).Success);
    EXPECT_EQ(Lines(viaPackage), Lines(viaLines));
    EXPECT_GT(Lines(viaPackage).size(), 100);

    // Agents built with another key send packages this server cannot open.
    m_settings.TestMode = true;
    m_settings.PackageKey = "another key";
    EXPECT_EQ(RunDownload({kLoopback, s_ports[0], viaLines, QString(), 0}, m_settings).ErrorText,
              prefix + kCorruptFileText);
}

TEST_F(DownloadFleetTest, OverallDeadline)
{
    // A line every few milliseconds keeps every read in time; the whole takes too long.
    m_settings.DeadlineMs = 300;
    const TOutcome o = RunDownload({kLoopback, s_ports[6], Target(6), QString(), 6}, m_settings);
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.ErrorText, kDeadlinePassedText);
    EXPECT_TRUE(QFile::exists(ErrorFileName(Target(6))));
}

} // namespace
