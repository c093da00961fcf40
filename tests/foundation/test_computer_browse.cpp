#include "foundation/platform/computer_browse.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

class TPickingBrowser : public IComputerBrowser {
public:
    Result<QString> Browse(const QString &title, bool newStyle) override
    {
        seenTitle = title;
        seenNewStyle = newStyle;
        return Result<QString>::Ok(QStringLiteral("SRV-DB01"));
    }
    QString seenTitle;
    bool seenNewStyle = false;
};

} // namespace

TEST(ComputerBrowse, ThisPlatformAnswersNotAvailable)
{
    const Result<QString> picked = ComputerBrowser().Browse(QStringLiteral("Pick"), true);
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.Error(), QLatin1String(kComputerBrowseNotAvailable));

    QString name = QStringLiteral("unchanged");
    EXPECT_FALSE(BrowseForComputer(QStringLiteral("Pick"), name, true));
    EXPECT_EQ(name, QStringLiteral("unchanged"));
}

TEST(ComputerBrowse, AnInstalledBrowserIsAsked)
{
    TPickingBrowser browser;
    SetComputerBrowser(&browser);
    QString name;
    EXPECT_TRUE(BrowseForComputer(QStringLiteral("Pick a host"), name, true));
    EXPECT_EQ(name, QStringLiteral("SRV-DB01"));
    EXPECT_EQ(browser.seenTitle, QStringLiteral("Pick a host"));
    EXPECT_TRUE(browser.seenNewStyle);
    SetComputerBrowser(nullptr);
    EXPECT_FALSE(BrowseForComputer(QStringLiteral("Pick"), name));
}
