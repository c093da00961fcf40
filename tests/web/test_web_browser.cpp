// The pages in a real browser (Debian's Chromium through Selenium, headless) against a
// server core whose hosts' reports were stored before its start. Screenshots of the
// pages at a laptop's and a phone's width go to the test's output folder beside its log.
#include "web_fixture.h"

#include "core/alerts/events.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Runs browser_check.py's scenario against the view; its failures come back as the
// process's output.
void RunBrowser(TWebFixture &web, const QString &scenario, const QStringList &screenshots)
{
    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/web_test_web_browser-output/") + scenario;
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(QStringLiteral(KVL_PYTHON),
                  {QStringLiteral(KVL_TESTS_DIR "/web/browser_check.py"), QStringLiteral("--link"), web.View->Link(),
                   QStringLiteral("--out"), out, QStringLiteral("--scenario"), scenario});
    ASSERT_TRUE(browser.waitForStarted(10000));
    // The listener serves from its own thread; this one only waits.
    ASSERT_TRUE(browser.waitForFinished(300000)) << browser.readAll().toStdString();
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAll().toStdString();
    for (const QString &name : screenshots)
        EXPECT_TRUE(QFile::exists(out + QLatin1Char('/') + name)) << name.toStdString();
}

TEST(WebBrowser, PagesShowTheFleetAsTextWithTheirColoursSortsFiltersAndChart)
{
    // Beside the common fleet, a disk whose agent texts run long.
    QList<TWebHost> fleet = WebTestFleet();
    TWebHost delta{QStringLiteral("delta"), {}, {}};
    delta.Report.ComputerName = QStringLiteral("PC-DELTA");
    TDiskSpec wordy = MakeDisk(QStringLiteral("D-LONG"), QStringLiteral("97 %"), QStringLiteral("33 C"));
    wordy.Model = QStringLiteral("Norvik NS2 Enterprise Capacity Helium Nearline Storage Drive With A Very Long Model "
                                 "Name-That-Keeps-Going-Without-Blanks-0123456789ABCDEF");
    delta.Report.Disks = {wordy};
    fleet.append(delta);

    TWebFixture web;
    ASSERT_TRUE(web.Start(fleet));
    web.Core->AddEntryToGlobalLog(QStringLiteral("monitoring started"), 0xF0);
    // An event of a host, which the events page names by its computer name.
    const PHostData alpha = web.Core->Model().HostList.FirstWithKey(QStringLiteral("ALPHA_61230"));
    ASSERT_TRUE(alpha);
    web.Core->Events().DriveEvent(alpha, nullptr, QStringLiteral("Host went offline"), 2, true, QString());

    RunBrowser(web, QStringLiteral("fleet"),
               {QStringLiteral("drive-list.png"), QStringLiteral("drive-list-phone.png"), QStringLiteral("drive-chart.png"),
                QStringLiteral("drive-page-phone.png"), QStringLiteral("events.png")});
}

TEST(WebBrowser, PagesThroughALargeListFromAboveItAndByTheAddress)
{
    // 450 drives: two full pages of 200 and a last one of 50.
    QList<TWebHost> fleet;
    for (const char *name : {"north", "south", "east", "west", "middle"}) {
        TWebHost host{QString::fromLatin1(name), {}, {}};
        host.Report.ComputerName = QStringLiteral("PC-") + host.Name.toUpper();
        for (int disk = 0; disk < 90; ++disk)
            host.Report.Disks.append(MakeDisk(QStringLiteral("%1-%2").arg(host.Name.toUpper()).arg(disk, 3, 10, QLatin1Char('0')),
                                              QStringLiteral("%1 %").arg(50 + disk % 50)));
        fleet.append(host);
    }
    TWebFixture web;
    ASSERT_TRUE(web.Start(fleet));
    RunBrowser(web, QStringLiteral("paging"), {QStringLiteral("paging.png")});
}

} // namespace
