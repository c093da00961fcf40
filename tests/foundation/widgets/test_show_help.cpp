#include "foundation/widgets/show_help.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Stands in for the desktop's viewer: records what it was asked to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void Open(const QUrl &url) { opened << url; }
};

} // namespace

TEST(ShowHelp, OpensTheFoundFileInTheViewer)
{
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    QTemporaryDir dir;

    EXPECT_FALSE(ShowHelp(QStringLiteral("DE"), dir.path()));
    EXPECT_TRUE(catcher.opened.isEmpty());

    QFile english(dir.filePath(QStringLiteral("en.html")));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.close();
    EXPECT_TRUE(ShowHelp(QStringLiteral("DE"), dir.path()));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("en.html"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "test_show_help.moc"
