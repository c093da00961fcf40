// Downloads as monitoring starts them: what the settings file says reaches every download.
#include "core/server/tcp_report_downloads.h"

#include "core/server/settings.h"
#include "core/transport/scripted_agent.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kvl {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// The exact bytes the agent packs; a successful download must leave the target file holding these
// bytes unchanged.
const QByteArray kReport = "<?xml version=\"1.0\"?>\r\n<Korvanel>\r\n<A>1</A>\r\n</Korvanel>\r\n";

// One parameter row: the settings file text, the key the package is made with, and whether the
// download must succeed with those settings.
struct TKeyCase {
    const char *Name;
    const char *SettingsFile;
    const char *PackageKey; // UTF-8, enciphered as Latin-1 by the package tool
    bool Success;
};

// Each case gets its own temporary data folder, so the settings file, the package and the
// downloaded file never meet another case's files.
class PackageKeyTest : public ::testing::TestWithParam<TKeyCase> {
protected:
    // The agent's package of kReport, compressed and enciphered with the key.
    QByteArray Package(const QString &key)
    {
        const QString entry = m_data.File(QStringLiteral("report.bin"));
        const QString out = m_data.File(QStringLiteral("report.pkg"));
        WriteBytes(entry, kReport);
        QProcess tool;
        // The key is handed to the tool as one argument, so spaces and non-ASCII characters in it
        // reach the tool unsplit; the entry is named as Report=path.
        tool.start(QStringLiteral(KVL_PYTHON), {QStringLiteral(KVL_TOOLS_DIR "/report_package.py"), QStringLiteral("-c"),
                                                QStringLiteral("-e"), QStringLiteral("-k"), key, QStringLiteral("-o"), out,
                                                QStringLiteral("Report=") + entry});
        // These are EXPECTs because the helper returns a value; if the tool fails, the caller's
        // ASSERT on an empty package ends the case before any download.
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return ReadBytes(out);
    }

    test::TTempDataFolder m_data;
};

TEST_P(PackageKeyTest, TheSettingsKeyOpensThePackage)
{
    const TKeyCase &c = GetParam();
    // The settings text goes into the data folder under SettingsFileName before LoadFromFile runs,
    // since that call is given no path.
    WriteBytes(m_data.File(QString(SettingsFileName)), c.SettingsFile);
    const TServerSettings settings = TServerSettings::LoadFromFile();

    const QByteArray package = Package(QString::fromUtf8(c.PackageKey));
    ASSERT_FALSE(package.isEmpty());
    // The agent's reply is an 8-byte big-endian length, then the package, then the ":EOD:\r\n"
    // line. For example, a 300-byte package is announced as 00 00 00 00 00 00 01 2C.
    char length[8];
    qToBigEndian<qint64>(package.size(), length);
    test::TScriptedAgent agent(QByteArray(length, 8) + package + ":EOD:\r\n");

    TTCPDownloadSettings base;
    base.TestMode = true;
    TTCPReportDownloads downloads(base);
    // The settings are passed by pointer and must outlive the downloads; both are locals here and
    // are destroyed in reverse order.
    downloads.SetServerSettings(&settings);

    TDownloadRequest request;
    request.Host = QStringLiteral("127.0.0.1");
    request.Port = agent.Port();
    request.TargetFile = m_data.File(QStringLiteral("data_2026_01_15.xml.new"));
    request.Index = 0;
    std::optional<TDownloadOutcome> outcome;
    QEventLoop loop;
    downloads.Start(request, [&](const TDownloadOutcome &o) {
        outcome = o;
        loop.quit();
    });
    // If the handler never runs, this guard ends the wait after 60 s and the next ASSERT fails
    // instead of the test hanging.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(agent.Command(), QByteArray("CMXML2\r\n"));
    EXPECT_EQ(outcome->Success, c.Success);
    // A rejected key must leave no report behind, so the target reads back as empty.
    EXPECT_EQ(ReadBytes(request.TargetFile), c.Success ? kReport : QByteArray());
}

// The rows cover the site key from the settings, the built-in key when no key is set, a package
// made with the built-in key while a site key is set (which must fail), and a non-ASCII key read
// under a named agent code page.
INSTANTIATE_TEST_SUITE_P(
    Downloads, PackageKeyTest,
    ::testing::Values(TKeyCase{"SiteKey", "[General]\nPackageKey=Site key 7\n", "Site key 7", true},
                      TKeyCase{"BuiltInKeyWithoutTheSetting", "", "*QRW*", true},
                      TKeyCase{"PackageOfTheBuiltInKey", "[General]\nPackageKey=Site key 7\n", "*QRW*", false},
                      TKeyCase{"KeyInTheAgentCodePage", "[General]\nAgentCodePage=windows-1252\nPackageKey=Cl\xC3\xA9 9\n",
                               "Cl\xC3\xA9 9", true}),
    [](const auto &info) { return std::string(info.param.Name); });

// Asks the simulator's control channel for its connection count. The later checks treat this count
// as growing with each connection made and never falling when a connection ends.
int Connections(const test::TAgentSimProcess &sim)
{
    return sim.Control({{"cmd", "stats"}}).value(QStringLiteral("connections")).toInt();
}

// Downloads beyond the budget wait and start as others end. The program's stop cancels
// those in flight at once and ends the waiting ones unstarted, each failed, marked
// cancelled and without an error file; downloads started after it run as usual.
TEST(DownloadBudget, DownloadsBeyondItWaitTheirTurnAndAStopCancelsAll)
{
    test::TTempDataFolder data;
    test::TAgentSimProcess sim;
    // Agents 0, 1 and 2 hang after connecting, so their downloads can end only by cancellation.
    // Agents 3 and 4 answer normally.
    ASSERT_TRUE(sim.Start(5, {QStringLiteral("--fault"), QStringLiteral("0=hang"), QStringLiteral("--fault"),
                              QStringLiteral("1=hang"), QStringLiteral("--fault"), QStringLiteral("2=hang")}));
    TTCPReportDownloads downloads;
    QList<TDownloadOutcome> outcomes;
    const auto start = [&](int agent) {
        TDownloadRequest request;
        request.Host = QStringLiteral("127.0.0.1");
        request.Port = sim.Ports[agent];
        request.TargetFile = data.File(QStringLiteral("data_%1.xml.new").arg(agent));
        request.Index = agent;
        downloads.Start(request, [&](const TDownloadOutcome &outcome) { outcomes.append(outcome); });
    };
    const auto finished = [&](int count) { return QTest::qWaitFor([&] { return outcomes.size() >= count; }, 20000); };

    // With a budget of one, agent 3 runs and agent 4 waits. Both must still finish once agent 3
    // ends.
    downloads.SetMaxRunning(1);
    start(3);
    start(4);
    EXPECT_EQ(downloads.Waiting(), 1);
    ASSERT_TRUE(finished(2));
    EXPECT_TRUE(outcomes[0].Success && outcomes[1].Success);

    // Raising the budget to two lets agents 0 and 1 run and hang, while agent 2 waits.
    downloads.SetMaxRunning(2);
    for (int agent : {0, 1, 2})
        start(agent);
    // Four means the two earlier connections to agents 3 and 4 plus the two hanging ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connections(sim) == 4; }, 20000));
    EXPECT_EQ(downloads.Running(), 2);
    EXPECT_EQ(downloads.Waiting(), 1);
    downloads.CancelAll();
    // Well before the agents' line time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 5; }, 10000));
    // The first two outcomes belong to agents 3 and 4. The remaining three are the cancelled ones.
    for (const TDownloadOutcome &outcome : outcomes.mid(2)) {
        EXPECT_TRUE(outcome.Cancelled) << outcome.Request.Port;
        EXPECT_FALSE(outcome.Success);
    }
    // The count is still four, so the waiting download for agent 2 never connected.
    EXPECT_EQ(Connections(sim), 4);
    EXPECT_EQ(downloads.Running(), 0);
    // No partial file may remain after the cancel.
    EXPECT_EQ(QDir(data.Path()).entryList({QStringLiteral("*-part")}, QDir::Files), QStringList());

    start(3);
    ASSERT_TRUE(finished(6));
    EXPECT_TRUE(outcomes[5].Success);
    EXPECT_FALSE(outcomes[5].Cancelled);
}

} // namespace
} // namespace kvl
