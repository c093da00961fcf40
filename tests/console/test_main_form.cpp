// The main window offscreen over a private data folder: every caption set, the menus
// derived from others, the tray rules and the close rules.
#include "console/main_form.h"

#include "console/drive_menu_rules.h"
#include "console/main_form_texts.h"
#include "console/menu_mnemonics.h"
#include "core/server/local_store_failures.h"
#include "foundation/lang_text.h"
#include "main_form_fixture.h"
#include "core/model/model_test_files.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "foundation/widgets/shrink_panel.h"

using namespace kvl;

namespace {

// Picks the caption by the most specific Qt type first: a menu's title, an action's tooltip when
// hint is set or else its text, a shrink panel's button caption, then group box, label and check
// box texts. A null or unmatched object falls through to a fixed marker, so a wrong caption shows
// up in the failure message instead of crashing.
QString CaptionOf(QObject *object, bool hint)
{
    if (auto *menu = qobject_cast<QMenu *>(object))
        return menu->title();
    if (auto *action = qobject_cast<QAction *>(object))
        return hint ? action->toolTip() : action->text();
    if (auto *panel = qobject_cast<TShrinkPanel *>(object))
        return panel->ButtonCaption();
    if (auto *box = qobject_cast<QGroupBox *>(object))
        return box->title();
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *check = qobject_cast<QCheckBox *>(object))
        return check->text();
    // This generic widget branch must stay last, because menus, group boxes, labels and check
    // boxes are widgets too and would otherwise be read as tab pages.
    if (auto *page = qobject_cast<QWidget *>(object)) {
        // A page added to a QTabWidget is parented to the tab widget's inner stack, so the tab
        // widget is the page's grandparent; a widget with no parent gives nullptr here.
        auto *tabs = page->parentWidget() ? qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget()) : nullptr;
        // indexOf rejects widgets whose grandparent is a tab widget but which are not one of its
        // pages.
        if (tabs && tabs->indexOf(page) >= 0)
            return tabs->tabText(tabs->indexOf(page));
    }
    return QStringLiteral("<no caption>");
}

} // namespace

// Each test gets its own temporary data folder, and Make builds the main form over it, so settings
// and stored files never leak between tests.
class MainForm : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    // Settings are ini text such as "[GUI]\r\nFilter=4\r\n"; arguments are the command-line
    // switches. The test owns the returned form.
    std::unique_ptr<TFormKVLS> Make(const QByteArray &settings = QByteArray(), const QStringList &arguments = {})
    {
        return test::MakeMainForm(data, settings, arguments);
    }
};

TEST_F(MainForm, EveryCaptionIsSetFromTheTexts)
{
    const auto form = Make();
    form->InitServer();
    EXPECT_EQ(form->windowTitle(), MainFormTitle());
    // Each entry names its object by objectName; the assertion stops at a missing object, so
    // CaptionOf is never handed a null object here.
    for (const TMainFormCaption &caption : MainFormCaptions(false)) {
        QObject *object = form->findChild<QObject *>(QLatin1String(caption.Name));
        ASSERT_NE(object, nullptr) << caption.Name;
        EXPECT_FALSE(caption.Text.trimmed().isEmpty()) << caption.Name;
        // Menus may carry their Alt letter elsewhere than the text marks it.
        EXPECT_EQ(WithoutMnemonic(CaptionOf(object, caption.Target == TCaptionTarget::Hint)),
                  WithoutMnemonic(caption.Text))
            << caption.Name;
    }
    // A report menu caption still holding "%1" would show a placeholder that was never filled.
    for (const TMainFormCaption &caption : ReportMenuCaptions()) {
        EXPECT_FALSE(caption.Text.contains(QLatin1String("%1"))) << caption.Name;
        // A missing action reaches CaptionOf as null, and qobject_cast of null is null, so the
        // marker text makes the comparison fail rather than crash.
        EXPECT_EQ(WithoutMnemonic(CaptionOf(form->findChild<QAction *>(QLatin1String(caption.Name)), false)),
                  WithoutMnemonic(caption.Text));
    }
    const QStringList columns = DriveListColumnCaptions();
    // The caption list must match the core's column count; otherwise index 16 below could lie
    // outside it.
    ASSERT_EQ(columns.size(), TServerCore::DriveListColumnCount);
    for (const QString &column : columns)
        EXPECT_FALSE(column.trimmed().isEmpty());
    auto *driveList = form->findChild<QTreeView *>(QStringLiteral("VSTHostList"));
    // Column 16 is checked in the live header model as well as in the caption list, including its
    // unit suffix.
    EXPECT_EQ(driveList->model()->headerData(16, Qt::Horizontal).toString(), columns[16]);
    EXPECT_TRUE(columns[16].endsWith(QLatin1String(" [GB]")));
    EXPECT_FALSE(form->findChild<QLabel *>(QStringLiteral("LabelStatus"))->text().isEmpty());

    // The management menu repeats the drive list's menu.
    const auto *popup = form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    const auto *management = form->findChild<QMenu *>(QStringLiteral("Management1"));
    // The Menu* values index the pop-up's actions, so the entry just before Configure's slot must
    // be a separator.
    ASSERT_EQ(popup->actions().size(), DriveMenuItemCount);
    EXPECT_TRUE(popup->actions()[MenuConfigure - 1]->isSeparator());
    ASSERT_EQ(management->actions().size(), popup->actions().size());
    // Text and separator flags are compared pairwise, so a reordered or missing copy fails at its
    // index.
    for (int i = 0; i < popup->actions().size(); ++i) {
        EXPECT_EQ(management->actions()[i]->text(), popup->actions()[i]->text());
        EXPECT_EQ(management->actions()[i]->isSeparator(), popup->actions()[i]->isSeparator()) << i;
    }
}

// Before a row is chosen the host log page says what it is, not "Log of" with nothing after.
TEST_F(MainForm, HostLogTitleIsWholeWithoutADrive)
{
    const auto form = Make();
    form->InitServer();
    QWidget *page = form->findChild<QWidget *>(QStringLiteral("TabSheetLog"));
    ASSERT_NE(page, nullptr);
    const QString title = CaptionOf(page, false);
    EXPECT_FALSE(title.trimmed().isEmpty());
    EXPECT_FALSE(title.contains(QLatin1String("%1"))) << title.toStdString();
    // Fails if the title is text 200044 or any leading part of it, which an unfilled or cut
    // template would leave.
    EXPECT_FALSE(LangTextPlain(200044).startsWith(title)) << title.toStdString();
}

// Ini text for the window and the combo box index expected after start.
struct TFilterCase {
    QByteArray Settings;
    int Index;
};

class MainFormFilter : public MainForm, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(MainFormFilter, FilterBoxHoldsTheViewFiltersAndTheRememberedOne)
{
    const auto form = Make(GetParam().Settings);
    form->InitServer();
    auto *box = form->findChild<QComboBox *>(QStringLiteral("ComboBoxFilter"));
    ASSERT_EQ(box->count(), DriveFilterCount);
    // Entries 0 and 8 must read like the matching actions, with the mnemonic marker removed.
    EXPECT_EQ(box->itemText(0), WithoutMnemonic(form->findChild<QAction *>(QStringLiteral("DisplayAll1"))->text()));
    EXPECT_EQ(box->itemText(8), WithoutMnemonic(form->findChild<QAction *>(QStringLiteral("Notperfecthot1"))->text()));
    EXPECT_EQ(box->currentIndex(), GetParam().Index);
}

// A stored 4 is restored as it is; a stored 9 or -1 is not accepted and leaves the first entry
// chosen.
INSTANTIATE_TEST_SUITE_P(Cases, MainFormFilter,
                         ::testing::Values(TFilterCase{"[GUI]\r\nFilter=4\r\n", 4}, TFilterCase{"[GUI]\r\nFilter=9\r\n", 0},
                                           TFilterCase{"[GUI]\r\nFilter=-1\r\n", 0}));

TEST_F(MainForm, TrayDoubleClickShowsTheWindowOnlyAfterInitServer)
{
    const auto form = Make();
    // The tray icon exists from construction, yet before InitServer a double-click leaves the
    // window hidden.
    ASSERT_NE(form->TrayIcon(TFormKVLS::TrayStatus), nullptr);
    form->TrayActivated(TFormKVLS::TrayStatus, QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(form->isVisible());
    form->InitServer();
    // The second double-click goes to the health icon, so showing the window is not tied to the
    // status icon alone.
    form->TrayActivated(TFormKVLS::TrayHealth, QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainForm, FirstRunOffersTheIntroOnceTheTimerFires)
{
    const auto form = Make();
    int shown = 0;
    // The stub counts calls and returns 0, so no modal dialog opens during the test.
    form->RunIntroDialog = [&] { return ++shown, 0; };
    form->InitServer();
    EXPECT_TRUE(form->TimerIntroTimer().isActive());
    EXPECT_EQ(shown, 0);
    // Emitting timeout directly stands in for the timer firing; the braces build QTimer's private
    // signal argument. The dialog runs only then, not during InitServer.
    emit form->TimerIntroTimer().timeout({});
    EXPECT_EQ(shown, 1);
}

TEST_F(MainForm, DeclinedExitQuestionKeepsEverythingRunning)
{
    // AutoStart starts monitoring and ExitConfirm makes closing ask first.
    const auto form = Make("[General]\r\nAutoStart=1\r\nExitConfirm=1\r\n");
    form->InitServer();
    QString asked;
    // The stub records the question and declines, so CloseApplication must return false and leave
    // shutdown unstarted.
    form->AskExit = [&](const QString &question, const QString &) {
        asked = question;
        return false;
    };
    EXPECT_FALSE(form->CloseApplication());
    EXPECT_EQ(asked, LangText(200038));
    EXPECT_FALSE(form->Core().ShutdownInProgress);
    EXPECT_TRUE(form->Core().MonitoringRunning());
}

TEST_F(MainForm, TerminateClosesWithoutTheQuestion)
{
    const auto form = Make("[General]\r\nAutoStart=1\r\nExitConfirm=1\r\n");
    form->InitServer();
    form->show();
    bool asked = false;
    // The assignment yields true, so if the question were asked it would also be accepted.
    form->AskExit = [&](const QString &, const QString &) { return asked = true; };
    form->Core().HandleInstanceCommand(TInstanceCommand::Terminate);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(form->Core().ShutdownInProgress);
    EXPECT_FALSE(form->Core().MonitoringRunning());
    // Characters 16 to 18 of the global log's last line must read "F3 ".
    EXPECT_TRUE(form->Core().Model().GlobalLog.last().mid(16, 3) == QStringLiteral("F3 "));
    // A second close request while shutting down is refused.
    EXPECT_FALSE(form->CloseApplication());
}

// What this server cannot store reaches the status bar (the diagnostic log may sit on the
// full disk itself), once per episode and once when it works again; so does a settings
// save that fails at the end.
TEST_F(MainForm, LocalStoreFailuresShowInTheStatusBar)
{
    const auto form = Make();
    form->InitServer();
    auto *status = form->findChild<QLabel *>(QStringLiteral("LabelStatus"));
    TLocalStoreFailures &failures = form->Core().Schedule().LocalStoreFailures();
    // The status text is the fixed failure prefix plus the reason and, in parentheses, the file
    // that could not be written.
    failures.Report(QStringLiteral("No space left on device"), data.File("HostData/a_1"), data.File("HostData/a_1/data.xml"));
    const QString shown = QLatin1String(kLocalStoreFailureText) + QStringLiteral("No space left on device (%1)")
                                                                      .arg(data.File("HostData/a_1/data.xml"));
    EXPECT_EQ(status->text(), shown);
    status->clear();
    // A second folder failing while the first still fails belongs to the same episode, so the
    // cleared label stays empty.
    failures.Report(QStringLiteral("No space left on device"), data.File("HostData/b_1"), data.File("HostData/b_1/data.xml"));
    EXPECT_EQ(status->text(), QString()) << "once per episode";
    // Once both failing folders report success, the recovered text is shown.
    failures.Succeeded(data.File("HostData/a_1"));
    failures.Succeeded(data.File("HostData/b_1"));
    EXPECT_EQ(status->text(), QLatin1String(kLocalStoreRecoveredText));

    QSignalSpy notices(&form->Core(), &TServerCore::LocalStoreNotice);
    // A directory in place of the ini file makes the settings save in Shutdown fail. It must emit
    // exactly one notice, whose reason names the path and also reaches the status label.
    QFile::remove(data.File("korvanel-server.ini"));
    ASSERT_TRUE(QDir().mkpath(data.File("korvanel-server.ini")));
    form->Core().Shutdown();
    ASSERT_EQ(notices.size(), 1);
    const QString reason = notices.at(0).at(0).toString();
    EXPECT_TRUE(reason.contains(data.File("korvanel-server.ini") + QStringLiteral(": file to open is a directory")))
        << reason.toStdString();
    EXPECT_EQ(status->text(), reason);
}

// The debug page belongs to "/DEBUG" alone: without it nothing of it shows, not even a
// blank box over the log pages.
TEST_F(MainForm, DebugPageShowsOnlyWithTheDebugSwitch)
{
    // A fresh form is built for each case, since the switch is read when the form is made.
    for (const bool debug : {false, true}) {
        // The switch is given in lower case here and is still recognised.
        const auto form = Make(QByteArray(), debug ? QStringList{QStringLiteral("/debug")} : QStringList{});
        form->InitServer();
        form->show();
        auto *pages = form->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        auto *debugPage = form->findChild<QWidget *>(QStringLiteral("TabSheetDebug"));
        ASSERT_NE(pages, nullptr);
        ASSERT_NE(debugPage, nullptr);
        // The debug page object exists in both cases; only with the switch is it added as a third
        // tab.
        EXPECT_EQ(pages->count(), debug ? 3 : 2) << debug;
        EXPECT_EQ(pages->indexOf(debugPage) >= 0, debug);
        EXPECT_FALSE(debugPage->isVisible()) << debug; // a tab shows only while chosen
        if (debug) {
            pages->setCurrentWidget(debugPage);
            EXPECT_TRUE(debugPage->isVisible());
        }
    }
}
