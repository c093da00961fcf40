// The pages in a real browser (Debian's Chromium through Selenium, headless) against a
// server core whose hosts' reports were stored before its start. Screenshots of the
// drive list and the chart go to the test's output folder beside its log.
#include "web_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

TEST(WebBrowser, PagesShowTheFleetAsTextWithTheirColoursSortsFiltersAndChart)
{
    TWebHost alpha{QStringLiteral("alpha"), {}, {}};
    alpha.Report.ComputerName = QStringLiteral("PC-ALPHA");
    alpha.Report.Disks = {MakeDisk(QStringLiteral("A-GOOD"), QStringLiteral("100 %"), QStringLiteral("35 C")),
                          MakeDisk(QStringLiteral("A-LOW"), QStringLiteral("40 %"), QStringLiteral("45 C"))};
    alpha.History = {{QStringLiteral("98 %"), QStringLiteral("30 C")},
                     {QStringLiteral("90 %"), QStringLiteral("33 C")},
                     {QStringLiteral("85 %"), QStringLiteral("36 C")}};
    TWebHost beta{QStringLiteral("beta"), {}, {}};
    beta.Report.ComputerName = QStringLiteral("PC-BETA");
    beta.Report.Disks = {MakeDisk(QStringLiteral("B-WARN"), QStringLiteral("75 %"), QStringLiteral("52 C"))};
    TWebHost gamma{QStringLiteral("gamma"), {}, {}};
    gamma.Report.ComputerName = QStringLiteral("PC-GAMMA");
    TDiskSpec marked = MakeDisk(QStringLiteral("G-MARK"), QStringLiteral("95 %"), QStringLiteral("30 C"));
    marked.Model = QStringLiteral("&lt;img src=x onerror=&quot;document.title='pwned'&quot;&gt;&amp;\"q\"\\");
    gamma.Report.Disks = {marked};

    TWebFixture web;
    ASSERT_TRUE(web.Start({alpha, beta, gamma}));
    web.Core->AddEntryToGlobalLog(QStringLiteral("monitoring started"), 0xF0);

    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/web_test_web_browser-output");
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(QStringLiteral(KVL_PYTHON),
                  {QStringLiteral(KVL_TESTS_DIR "/web/browser_check.py"), QStringLiteral("--link"), web.View->Link(),
                   QStringLiteral("--out"), out});
    ASSERT_TRUE(browser.waitForStarted(10000));
    // The listener serves from its own thread; this one only waits.
    ASSERT_TRUE(browser.waitForFinished(240000)) << browser.readAll().toStdString();
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAll().toStdString();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/drive-list.png")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/drive-chart.png")));
}

} // namespace
