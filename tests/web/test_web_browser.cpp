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
    TWebFixture web;
    ASSERT_TRUE(web.Start(WebTestFleet()));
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
