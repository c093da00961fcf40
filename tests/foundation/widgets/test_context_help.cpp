// Context help: which context a control gets, the anchor the help file opens at, and F1
// anywhere in the application.
#include "foundation/widgets/context_help.h"

#include "foundation/lang_text.h"
#include "support/url_catcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kvl;
using test::TUrlCatcher;

namespace {

// Creates or empties the file so the help code finds a file at that path. The ASSERT in a void
// helper ends only the helper, not the test.
void Touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

// Each case builds a form holding a panel holding a control and sets all three contexts, with 0
// meaning none. Traced: the control's own 1300 wins; with the control at 0 and the panel at 900,
// the walk passes 900 and takes the form's 1100; with only 700 and 900 set, the result is the
// floor 1001. The same floor replaces an own value of 5 and is returned for a null widget.
TEST(ContextHelp, ContextIsTheOwnOrTheNearestParentsAbove1000)
{
    struct Case {
        const char *name;
        int form, panel, control;
        int expected;
    };
    const Case cases[] = {
        {"own context", 1100, 1200, 1300, 1300},
        {"panel above 1000", 1100, 1200, 0, 1200},
        {"panel at 1000 or below is passed by", 1100, 900, 0, 1100},
        {"none above 1000: the topmost's, at least 1001", 700, 900, 0, 1001},
        {"own context below 1001 is raised", 0, 0, 5, 1001},
        {"nothing at all", 0, 0, 0, 1001},
    };
    for (const Case &c : cases) {
        QWidget form;
        auto *panel = new QWidget(&form);
        auto *control = new QLineEdit(panel);
        SetHelpContext(&form, c.form);
        SetHelpContext(panel, c.panel);
        SetHelpContext(control, c.control);
        EXPECT_EQ(FindHelpContext(control), c.expected) << c.name;
    }
    EXPECT_EQ(FindHelpContext(nullptr), 1001);
}

// Without a file the call reports NoHelpFile and opens nothing. Once only en.html exists, the "DE"
// call opens it at the fragment "1200", a context the control takes from its panel. A null control
// opens the same file with no fragment.
TEST(ContextHelp, OpensTheHelpFileAtTheAnchorOrSaysThereIsNone)
{
    TUrlCatcher catcher;
    QTemporaryDir dir;
    QWidget panel;
    SetHelpContext(&panel, 1200);
    auto *control = new QLineEdit(&panel);

    EXPECT_EQ(ShowContextHelp(control, QStringLiteral("DE"), dir.path()), THelpResult::NoHelpFile);
    EXPECT_TRUE(catcher.opened.isEmpty());

    Touch(dir.filePath(QStringLiteral("en.html")));
    EXPECT_EQ(ShowContextHelp(control, QStringLiteral("DE"), dir.path()), THelpResult::Opened);
    QUrl expected = QUrl::fromLocalFile(dir.filePath(QStringLiteral("en.html")));
    expected.setFragment(QStringLiteral("1200"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), expected);

    // Without a control the help opens at its beginning.
    EXPECT_EQ(ShowContextHelp(nullptr, QStringLiteral("DE"), dir.path()), THelpResult::OpenedContents);
    EXPECT_EQ(catcher.opened.last(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("en.html"))));
}

// The key is installed twice on the application. One press of F1 giving one opened URL shows the
// second install adds no second handler.
TEST(ContextHelp, F1InAnyWindowOpensTheFocusedControlsTopic)
{
    TUrlCatcher catcher;
    QTemporaryDir dir;
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    InstallContextHelpKey(application, dir.path());
    InstallContextHelpKey(application, dir.path()); // once is enough

    QWidget window;
    SetHelpContext(&window, 1400);
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // No help file beside the program: a message, nothing opened.
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_TRUE(catcher.opened.isEmpty());
    // The message is found by its object name among the window's children, so it must be parented
    // to the window and carry that name.
    auto *message = window.findChild<QMessageBox *>(QStringLiteral("HelpMissingMessage"));
    ASSERT_NE(message, nullptr);
    // It names where a help file would be taken from.
    EXPECT_TRUE(message->text().startsWith(LangText(285))) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains(dir.filePath(QStringLiteral("en.html")))) << message->text().toStdString();
    // Closes the message and lets its events run, so the second press reaches the edit with no
    // message box open.
    message->close();
    QCoreApplication::processEvents();

    // With the help file F1 opens it at the window's topic.
    Touch(dir.filePath(QStringLiteral("en.html")));
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_EQ(catcher.opened.size(), 1);
    // The fragment 1400 is the window's, since neither the edit nor anything nearer has a context.
    // The empty text shows F1 typed nothing into the edit.
    EXPECT_EQ(catcher.opened.first().fragment(), "1400");
    EXPECT_TRUE(edit->text().isEmpty());
}
