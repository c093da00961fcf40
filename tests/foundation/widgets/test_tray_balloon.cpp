/*
 * Checks that MakeBalloon cuts the title and text to their limits and converts the timeout, and
 * that ShowTrayBalloon refuses a null icon and shows nothing once the start context is the service
 * one. The test ends by repeating the non-service IsServiceStart call.
 */
#include "foundation/widgets/tray_balloon.h"

#include "foundation/platform/service_mode.h"

#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace kvl;

TEST(TrayBalloon, CutsTitleAndTextToTheirLimits)
{
    // The title is cut to 63 characters and the text to 255; the timeout is given in seconds and
    // becomes milliseconds, so 5 gives 5000.
    const TBalloon cut = MakeBalloon(QString(80, QLatin1Char('T')), QString(300, QLatin1Char('x')), 5, TBalloonIcon::Warning);
    EXPECT_EQ(cut.Title, QString(63, QLatin1Char('T')));
    EXPECT_EQ(cut.Text, QString(255, QLatin1Char('x')));
    EXPECT_EQ(cut.TimeoutMs, 5000);
    EXPECT_EQ(cut.Icon, TBalloonIcon::Warning);

    const TBalloon kept = MakeBalloon(QStringLiteral("Alert"), QStringLiteral("Disk 0 hot"), 0, TBalloonIcon::Info);
    EXPECT_EQ(kept.Title, QStringLiteral("Alert"));
    EXPECT_EQ(kept.Text, QStringLiteral("Disk 0 hot"));
    // A timeout of 0 stays 0.
    EXPECT_EQ(kept.TimeoutMs, 0);
}

TEST(TrayBalloon, ShowsNothingForTheService)
{
    const QString name = QStringLiteral("Korvanel Fleetwise Server Service");
    QSystemTrayIcon icon;
    // A null icon fails before the mode matters.
    EXPECT_FALSE(ShowTrayBalloon(nullptr, QStringLiteral("t"), QStringLiteral("x"), 5, TBalloonIcon::Info));

    IsServiceStart(name, TStartContext{{QStringLiteral("prog")}, false, true});
    EXPECT_TRUE(ShowTrayBalloon(&icon, QStringLiteral("t"), QStringLiteral("x"), 5, TBalloonIcon::Info));

    // With the service argument and context, the same call now reports failure.
    IsServiceStart(name, TStartContext{{QStringLiteral("prog"), QStringLiteral("--service")}, true, false});
    EXPECT_FALSE(ShowTrayBalloon(&icon, QStringLiteral("t"), QStringLiteral("x"), 5, TBalloonIcon::Info));
    IsServiceStart(name, TStartContext{{QStringLiteral("prog")}, false, true});
}
