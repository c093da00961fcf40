/*
 * Checks that ShowHelp returns false and opens nothing while the folder holds no help file, and
 * that once en.html exists a DE request succeeds and opens that file's local URL exactly once.
 */
#include "foundation/widgets/show_help.h"
#include "support/url_catcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kvl;

TEST(ShowHelp, OpensTheFoundFileInTheViewer)
{
    test::TUrlCatcher catcher;
    QTemporaryDir dir;

    EXPECT_FALSE(ShowHelp(QStringLiteral("DE"), dir.path()));
    EXPECT_TRUE(catcher.opened.isEmpty());

    QFile english(dir.filePath(QStringLiteral("en.html")));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.close();
    EXPECT_TRUE(ShowHelp(QStringLiteral("DE"), dir.path()));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("en.html"))));
}
