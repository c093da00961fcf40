// The main window as the user meets it at its default size: the left panel's sections,
// the tool bar, the status line, the start-up choice of a drive, the splitters and
// sections of the last run, and the commands whose state or target a user relies on.
#include "console/drive_list_view.h"
#include "console/form_alarm_display.h"
#include "console/form_configuration.h"
#include "console/form_host_filter_guid.h"
#include "console/form_hosts.h"
#include "console/form_unsent_messages.h"
#include "console/form_xml_show.h"
#include "console/main_form.h"
#include "console/main_form_status_line.h"
#include "console/menu_mnemonics.h"
#include "main_form_fixture.h"
#include "core/model/host_data.h"
#include "core/server/poll_list.h"
#include "core/server/poll_schedule.h"
#include "foundation/ini_file.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/shrink_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>

using namespace kvl;
using test::WriteFile;

namespace {

// Two hosts of the simulated address, at ports where nothing answers.
const QString kAlpha = QStringLiteral("127.0.0.1_9");
const QString kBravo = QStringLiteral("127.0.0.1_7");

} // namespace

class MainFormWindow : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    void Fleet()
    {
        test::WriteStoredHost(data, kAlpha, QStringLiteral("A-1"));
        test::WriteStoredHost(data, kBravo, QStringLiteral("B-1"));
        WriteFile(data.File(QStringLiteral("hosts.cfg")),
                  (MakePollListLine(QStringLiteral("127.0.0.1"), QStringLiteral("9")) + QStringLiteral("\r\n")
                   + MakePollListLine(QStringLiteral("127.0.0.1"), QStringLiteral("7")) + QStringLiteral("\r\n"))
                      .toUtf8());
    }

    std::unique_ptr<TFormKVLS> Make()
    {
        auto form = test::MakeShownMainForm(data);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static void Close(TFormKVLS &form)
    {
        form.AskExit = [](const QString &, const QString &) { return true; };
        ASSERT_TRUE(form.CloseApplication());
        // The close ends the application's loop, which would end every modal loop of the
        // tests after this one at once; a loop of its own takes the end.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    template <typename T = QWidget>
    static T *Child(TFormKVLS &form, const char *name)
    {
        return form.findChild<T *>(QLatin1String(name));
    }
    static QAction *Action(TFormKVLS &form, const char *name) { return Child<QAction>(form, name); }
    static TShrinkPanel *Section(TFormKVLS &form, int n)
    {
        return form.findChild<TShrinkPanel *>(QStringLiteral("ShrinkPanel%1").arg(n));
    }
    // Runs `act` on the first shown window of type T once a modal loop shows one.
    template <typename T>
    static void WhenShown(std::function<void(T &)> act)
    {
        auto *poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *window = qobject_cast<T *>(widget); window && window->isVisible()) {
                    poll->stop();
                    poll->deleteLater();
                    act(*window);
                    return;
                }
        });
        poll->start();
    }
    // A key of section GUI as the last close saved it.
    QString SavedGUI(const char *key) const
    {
        IniFile settings;
        settings.SetPath(data.File(QStringLiteral("korvanel-server.ini")));
        EXPECT_TRUE(settings.Load());
        return settings.ReadString(QStringLiteral("GUI"), QLatin1String(key), QString());
    }
    // Drags the handle between the drive list and the log pages with the mouse, as a user
    // does, until the list is `height` high.
    static void DragListHeight(TFormKVLS &form, int height)
    {
        auto *right = Child<QSplitter>(form, "SplitterRight");
        QSplitterHandle *handle = right->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        const int by = height - right->sizes().value(0);
        // One move: the handle moves with the list, and a second position would be taken
        // in its new place.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, by));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    }
    // The pixel of a widget as painted, at a point of its own.
    static QColor PixelOf(QWidget *widget, const QPoint &at) { return widget->grab().toImage().pixelColor(at); }
};

// Each section shows under its header with its controls, in the design's colours; a click
// on a header folds it to the header and the sections below move up; the next run comes
// up with the same sections folded and the splitters where they were left.
TEST_F(MainFormWindow, LeftPanelSectionsSplittersAndTheirNextRun)
{
    Fleet();
    {
        const auto form = Make();
        struct TSection {
            int Number;
            int Text;
            const char *Control;
        };
        for (const TSection s : {TSection{1, 200021, "EditTextFilter"}, TSection{1, 200021, "ComboBox1"},
                                 TSection{1, 200021, "CheckBoxOnline"}, TSection{2, 200022, "LabelPerfect"},
                                 TSection{3, 200023, "LabelAvgTemp"}, TSection{4, 76, "LabelWorstTemp"}}) {
            TShrinkPanel *section = Section(*form, s.Number);
            QWidget *control = Child(*form, s.Control);
            ASSERT_TRUE(section && control) << s.Control;
            EXPECT_TRUE(section->isVisible()) << s.Number;
            EXPECT_GT(section->height(), TShrinkPanel::kHeaderHeight) << s.Number;
            EXPECT_EQ(section->ButtonCaption(), LangText(s.Text));
            EXPECT_TRUE(section->isAncestorOf(control)) << s.Control;
            EXPECT_TRUE(control->isVisible()) << s.Control;
            // Below the header, inside the section.
            EXPECT_GE(control->mapTo(section, QPoint(0, 0)).y(), TShrinkPanel::kHeaderHeight) << s.Control;
        }
        // The averages and the worst values are told apart by their sections' captions.
        EXPECT_NE(Section(*form, 3)->ButtonCaption(), Section(*form, 4)->ButtonCaption());
        // Both boxes say what they are for.
        EXPECT_FALSE(Child<QLabel>(*form, "LabelTextFilter")->text().isEmpty());
        EXPECT_FALSE(Child<QLabel>(*form, "LabelSearch")->text().isEmpty());

        // The left panel's blue around the sections, the pale blue of their bodies.
        QWidget *left = Child(*form, "PanelLeft");
        EXPECT_EQ(PixelOf(left, QPoint(1, 1)), QColor(0x7A, 0x96, 0xDF));
        TShrinkPanel *summary = Section(*form, 2);
        EXPECT_EQ(PixelOf(summary, QPoint(summary->width() - 4, summary->height() - 4)), QColor(0xD8, 0xE4, 0xF8));

        TShrinkPanel *averages = Section(*form, 3);
        const int worstTop = Section(*form, 4)->y();
        QTest::mouseClick(averages->Header(), Qt::LeftButton, {}, QPoint(20, 10));
        QApplication::processEvents();
        EXPECT_EQ(averages->height(), TShrinkPanel::kHeaderHeight);
        EXPECT_FALSE(Child(*form, "LabelAvgTemp")->isVisible());
        EXPECT_LT(Section(*form, 4)->y(), worstTop);

        // The user drags both splitters.
        auto *main = Child<QSplitter>(*form, "SplitterMain");
        auto *right = Child<QSplitter>(*form, "SplitterRight");
        main->setSizes({260, main->width() - main->handleWidth() - 260});
        DragListHeight(*form, 300);
        ASSERT_EQ(main->sizes().value(0), 260);
        ASSERT_EQ(right->sizes().value(0), 300);
        Close(*form);
    }
    EXPECT_EQ(SavedGUI("LRW"), "260");
    EXPECT_EQ(SavedGUI("UDH"), "300");
    EXPECT_EQ(SavedGUI("LPanel3"), "0");

    const auto form = Make();
    EXPECT_FALSE(Section(*form, 3)->Expand());
    EXPECT_FALSE(Child(*form, "LabelAvgTemp")->isVisible());
    EXPECT_TRUE(Section(*form, 4)->Expand());
    EXPECT_EQ(Child<QSplitter>(*form, "SplitterMain")->sizes().value(0), 260);
    EXPECT_EQ(Child<QSplitter>(*form, "SplitterRight")->sizes().value(0), 300);
}

// At the default size every tool button and the display filter box stand on the tool
// bar, none behind its overflow arrow.
TEST_F(MainFormWindow, ToolBarShowsEverythingAtTheDefaultSize)
{
    const auto form = Make();
    ASSERT_EQ(form->size(), QSize(1000, 700));
    auto *bar = Child<QToolBar>(*form, "ToolBar1");
    for (QAction *action : bar->actions()) {
        if (action->isSeparator())
            continue;
        QWidget *button = bar->widgetForAction(action);
        ASSERT_TRUE(button) << action->objectName().toStdString();
        EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
        EXPECT_LE(button->geometry().right(), bar->width()) << action->objectName().toStdString();
    }
    EXPECT_TRUE(Child(*form, "ComboBoxFilter")->isVisible());
}

// With drives listed the window comes up with the list focused and its first row chosen,
// so that Details acts on a drive at once.
TEST_F(MainFormWindow, StartUpChoosesTheFirstDrive)
{
    Fleet();
    const auto form = Make();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 2);
    EXPECT_TRUE(view.hasFocus());
    ASSERT_EQ(view.SelectedDrives().size(), 1);
    EXPECT_EQ(view.SelectedDrives().first(), view.ListModel().DriveAt(0));
    EXPECT_EQ(view.FocusedDrive(), view.ListModel().DriveAt(0));
    EXPECT_EQ(form->HostLogHost(), view.ListModel().DriveAt(0)->Host);
}

// While monitoring the next host stands with its caption; paused, only the pause command
// (to resume) is offered, not stop.
TEST_F(MainFormWindow, MonitoringShowsTheNextHostCaptionAndPauseOffersNoStop)
{
    Fleet();
    const auto form = Make();
    QLabel *caption = Child<QLabel>(*form, "Label22");
    QLabel *next = Child<QLabel>(*form, "LabelNextHost");
    EXPECT_FALSE(next->isVisible());
    Action(*form, "ToolButtonStart")->trigger();
    EXPECT_TRUE(next->isVisible());
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), LangText(200077));
    EXPECT_LT(caption->geometry().right(), next->geometry().left());
    EXPECT_TRUE(Action(*form, "ToolButtonStop")->isEnabled());

    Action(*form, "ToolButtonPause")->trigger();
    ASSERT_EQ(form->Core().Schedule().State(), TMonitoringState::Paused);
    EXPECT_EQ(Child<QLabel>(*form, "LabelStatus")->text(), LangText(200034));
    for (const char *name : {"ToolButtonStop", "Stop1", "Stop2", "ToolButtonStart", "Start1"})
        EXPECT_FALSE(Action(*form, name)->isEnabled()) << name;
    EXPECT_TRUE(Action(*form, "ToolButtonPause")->isEnabled());
    Action(*form, "ToolButtonPause")->trigger();
    EXPECT_TRUE(Action(*form, "ToolButtonStop")->isEnabled());
    Action(*form, "ToolButtonStop")->trigger();
    EXPECT_FALSE(caption->isVisible());
    EXPECT_FALSE(next->isVisible());
}

// Every entry of every menu level has an Alt letter that no other entry of its level has;
// F10 opens the menu bar; start, pause and stop have keys of their own.
TEST_F(MainFormWindow, MenusHaveLettersOfTheirOwnAndMonitoringHasKeys)
{
    Fleet();
    const auto form = Make();
    QApplication::setActiveWindow(form.get());
    int entries = 0;
    std::function<void(QWidget *, const QString &)> walk = [&](QWidget *level, const QString &path) {
        QStringList letters;
        for (QAction *action : level->actions()) {
            if (action->isSeparator())
                continue;
            ++entries;
            const QString where = path + QStringLiteral(" > ") + action->text();
            const QString letter = QKeySequence::mnemonic(action->text()).toString();
            EXPECT_FALSE(letter.isEmpty()) << qPrintable(where) << " has no letter";
            EXPECT_FALSE(letters.contains(letter)) << qPrintable(where) << " has the letter of another entry";
            letters << letter;
            if (action->menu())
                walk(action->menu(), where);
        }
    };
    // Menus that fill a sub-menu afresh as they open are walked as the user meets them.
    for (const char *name : {"Management1", "PopupMenu1"}) {
        auto *menu = Child<QMenu>(*form, name);
        menu->popup(form->mapToGlobal(QPoint(40, 40)));
        QCoreApplication::processEvents();
        menu->close();
    }
    walk(form->menuBar(), QStringLiteral("menu bar"));
    for (const char *popup : {"PopupMenu1", "PopupMenu2", "PopupMenuLog"})
        walk(Child(*form, popup), QLatin1String(popup));
    EXPECT_GT(entries, 60);
    EXPECT_FALSE(Child<QMenu>(*form, "StatMenu")->actions().isEmpty());

    // The filter box shows the View menu's captions without their letters.
    auto *filterBox = Child<QComboBox>(*form, "ComboBoxFilter");
    for (int i = 0; i < filterBox->count(); ++i)
        EXPECT_FALSE(filterBox->itemText(i).contains(QLatin1Char('&'))) << qPrintable(filterBox->itemText(i));

    QTest::keyClick(form.get(), Qt::Key_F10);
    EXPECT_EQ(form->menuBar()->activeAction(), Child<QMenu>(*form, "File1")->menuAction());
    if (QWidget *open = QApplication::activePopupWidget())
        open->close();

    const TPollSchedule &schedule = form->Core().Schedule();
    const std::pair<Qt::Key, TMonitoringState> keys[] = {{Qt::Key_F5, TMonitoringState::Running},
                                                         {Qt::Key_F6, TMonitoringState::Paused},
                                                         {Qt::Key_F6, TMonitoringState::Running},
                                                         {Qt::Key_F7, TMonitoringState::Stopped}};
    for (const auto &[key, state] : keys) {
        QTest::keyClick(form.get(), key);
        EXPECT_EQ(schedule.State(), state) << QKeySequence(key).toString().toStdString();
    }

    // The buttons of each dialog: no two share a letter.
    int dialogs = 0;
    const auto ownLetters = [&dialogs](QWidget *dialog) {
        ++dialogs;
        QStringList letters;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            const QString letter = QKeySequence::mnemonic(button->text()).toString();
            if (button->window() != dialog || letter.isEmpty())
                continue;
            EXPECT_FALSE(letters.contains(letter)) << dialog->metaObject()->className() << " > "
                                                   << qPrintable(button->text()) << " has the letter of another button";
            letters << letter;
        }
    };
    WhenShown<TFormHosts>([&](TFormHosts &hosts) {
        ownLetters(&hosts);
        hosts.reject();
    });
    Action(*form, "ConfigureHosts1")->trigger();
    form->RunPushedHostFilterDialog = [&](TFormHostFilterGUID &filter) {
        ownLetters(&filter);
        return 2;
    };
    Action(*form, "PushedHostsFilters1")->trigger();
    for (QWidget *dialog : std::initializer_list<QWidget *>{&form->FormConfiguration(), &form->FormUnsentMessages(),
                                                             &form->FormAlarmDisplay()})
        ownLetters(dialog);
    EXPECT_EQ(dialogs, 5);
}

// A row clicked and then un-selected stays current; poll now then asks every host, as
// with nothing chosen, instead of the current row's host.
TEST_F(MainFormWindow, PollNowGoesBySelectionNotByTheCurrentRow)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TPollSchedule &schedule = form->Core().Schedule();
    const QRect first = view.visualRect(view.model()->index(0, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    ASSERT_TRUE(view.SelectedDrives().isEmpty());
    ASSERT_TRUE(view.FocusedDrive());
    Action(*form, "ToolButtonUpdateHostInfo")->trigger();
    EXPECT_TRUE(schedule.TimerActive()); // the one-off sweep over every host
    EXPECT_EQ(schedule.RunningDownloads(), 0);

    // With the row selected again only its host is asked.
    schedule.StopTimer(false);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first.center());
    Action(*form, "UpdateHostInformationNow1")->trigger();
    EXPECT_FALSE(schedule.TimerActive());
    EXPECT_EQ(schedule.RunningDownloads(), 1);
}

// The configuration's OK sets every caption again; the host log page keeps the name of
// the host whose lines it shows.
TEST_F(MainFormWindow, ConfigurationOkKeepsTheHostLogTitle)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    auto *pages = Child<QTabWidget>(*form, "PageControl1");
    QWidget *hostPage = Child(*form, "TabSheetLog");
    const QString title = pages->tabText(pages->indexOf(hostPage));
    ASSERT_TRUE(title.contains(view.FocusedDrive()->Host->HostName)) << title.toStdString();
    form->RunConfigurationDialog = [] { return true; };
    form->Configuration1Click();
    EXPECT_EQ(pages->tabText(pages->indexOf(hostPage)), title);
}

// A host archived in the host list dialog leaves the drive list with its OK.
TEST_F(MainFormWindow, HostArchivedInTheHostListLeavesTheList)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 2);
    bool seen = false;
    WhenShown<TFormHosts>([&](TFormHosts &shown) {
        TFormHosts *dialog = &shown;
        seen = true;
        dialog->AskRemoval = [](bool &deleteData) {
            deleteData = false; // into the archive
            return 1;
        };
        dialog->ListView()->selectionModel()->select(dialog->ListView()->model()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        dialog->RemoveSelected();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("XiButtonOk")), Qt::LeftButton);
    });
    Action(*form, "ConfigureHosts1")->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(view.model()->rowCount(), 1);
    EXPECT_FALSE(view.ListModel().DriveAt(0)->Host->Archived);
}

// Removing a host is captioned as what it does, and its question offers Cancel, which
// keeps the host.
TEST_F(MainFormWindow, RemoveHostSaysWhatItDoesAndOffersCancel)
{
    Fleet();
    const auto form = Make();
    EXPECT_EQ(WithoutMnemonic(Action(*form, "TTest1")->text()), WithoutMnemonic(LangText(200265)));
    EXPECT_TRUE(Action(*form, "TTest1")->text().contains(QLatin1String("Remove")));
    QStringList buttons;
    QString question;
    WhenShown<QMessageBox>([&](QMessageBox &shown) {
        QMessageBox *box = &shown;
        question = box->text();
        for (QAbstractButton *button : box->buttons())
            buttons.append(box->standardButton(button) == QMessageBox::Cancel ? QStringLiteral("Cancel")
                                                                              : button->text());
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    Action(*form, "TTest1")->trigger();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel"))) << buttons.join(',').toStdString();
    EXPECT_EQ(buttons.size(), 3);
    EXPECT_FALSE(question.contains(QLatin1String("next start"))) << question.toStdString();
    EXPECT_EQ(form->DriveListView().model()->rowCount(), 2);
}

// Without a tray a long alert stands whole in the status bar at the default window size,
// after its "Status:" caption and clear of the next host's labels.
TEST_F(MainFormWindow, WithoutATrayALongAlertStandsWholeInTheStatusBar)
{
    Fleet();
    const auto form = Make();
    form->TrayAvailable = [] { return false; };
    Action(*form, "ToolButtonStart")->trigger();
    const QString text = QStringLiteral("Health at or below the warning threshold. Drive #0 Tarrow TH2000-7K, S/N: "
                                        "A1-0000-0000-0001 Health: 70 %, Health threshold: 70 %");
    form->ShowBalloon(QStringLiteral("Alert : ws-0001 - 127.0.0.1 (61230)"), text, 5, TBalloonKind::Warning);
    QLabel *status = Child<QLabel>(*form, "LabelStatus");
    // The status bar takes the label's new height in its next layout.
    EXPECT_TRUE(QTest::qWaitFor([status] { return status->height() >= status->sizeHint().height(); }, 10000));
    const QString shown = status->text();
    ASSERT_TRUE(shown.endsWith(QLatin1String("70 %")));
    const QRect needed = status->fontMetrics().boundingRect(QRect(0, 0, status->contentsRect().width(), 10000),
                                                            Qt::TextWordWrap, shown);
    EXPECT_LE(needed.height(), status->contentsRect().height()) << "the text is cut off";
    EXPECT_LE(needed.width(), status->contentsRect().width()) << "the text is cut off";
    QLabel *caption = Child<QLabel>(*form, "Label3");
    EXPECT_LE(caption->geometry().right(), status->geometry().left());
    for (const char *name : {"Label22", "LabelNextHost"}) {
        QWidget *label = Child(*form, name);
        ASSERT_TRUE(label->isVisible()) << name;
        EXPECT_LT(status->geometry().right(), label->geometry().left()) << name;
    }
    Action(*form, "ToolButtonStop")->trigger();
}

// "S/N" and a path are never broken after their slash, at whatever width the status line
// has to break the text.
TEST(StatusLine, ASlashIsNeverTheEndOfALine)
{
    TStatusLine line(nullptr);
    line.SetStatus(QStringLiteral("Health at or below the warning threshold. Drive #0 Tarrow TH2000-7K, S/N: "
                                  "A1-0000-0000-0001 Health: 70 %, in /var/lib/korvanel/HostData"));
    int broken = 0;
    for (int width = 80; width < 900; ++width) {
        line.resize(width, 40);
        const QStringList lines = line.ShownLines();
        if (lines.size() < 2)
            continue;
        ++broken;
        EXPECT_FALSE(lines[0].endsWith(QLatin1Char('/'))) << width << " " << lines[0].toStdString();
        EXPECT_FALSE(lines[1].startsWith(QLatin1String("N:"))) << width;
    }
    EXPECT_GT(broken, 100);
}

// A long next host is cut with "…" (whole in its tooltip) and leaves the status text its
// place, at the default size and at the smallest the window allows.
TEST_F(MainFormWindow, ALongNextHostIsCutAndLeavesTheStatusItsPlace)
{
    const QString longName = QStringLiteral("storage-node-with-a-very-long-name-0001.datacenter-east.example.test");
    WriteFile(data.File(QStringLiteral("hosts.cfg")),
              (MakePollListLine(longName, QStringLiteral("9")) + QStringLiteral("\r\n")).toUtf8());
    const auto form = Make();
    form->TrayAvailable = [] { return false; };
    Action(*form, "ToolButtonStart")->trigger();
    auto *next = Child<QLabel>(*form, "LabelNextHost");
    auto *status = Child<QLabel>(*form, "LabelStatus");
    auto *caption = Child<QLabel>(*form, "Label22");
    ASSERT_TRUE(QTest::qWaitFor([next] { return next->toolTip().contains(QLatin1String("storage-node")); }, 10000));
    for (const QSize size : {QSize(1000, 700), QSize(1, 1)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("%1x%2").arg(form->width()).arg(form->height());
        EXPECT_TRUE(next->text().endsWith(QChar(0x2026))) << qPrintable(at) << " " << next->text().toStdString();
        EXPECT_TRUE(next->toolTip().startsWith(longName)) << qPrintable(at);
        EXPECT_LE(next->fontMetrics().horizontalAdvance(next->text()), next->contentsRect().width()) << qPrintable(at);
        EXPECT_GE(status->width(), status->fontMetrics().averageCharWidth() * 12) << qPrintable(at);
        EXPECT_LT(status->geometry().right(), caption->geometry().left()) << qPrintable(at);
        EXPECT_LT(caption->geometry().right(), next->geometry().left()) << qPrintable(at);
    }
    Action(*form, "ToolButtonStop")->trigger();
}

// A status text of any length keeps the status bar at two lines at most, at the default
// size and at the smallest the window allows: the rest is cut, and whole in the tooltip.
// The drive list keeps its rows and the height the user gave it, for the next start too.
TEST_F(MainFormWindow, ALongStatusTextLeavesTheDriveListItsHeight)
{
    Fleet();
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[GUI]\r\nUDH=390\r\n");
    const auto form = Make();
    form->TrayAvailable = [] { return false; };
    TDriveListView &view = form->DriveListView();
    auto *right = Child<QSplitter>(*form, "SplitterRight");
    ASSERT_EQ(right->sizes().value(0), 390);
    const int rowHeight = view.visualRect(view.model()->index(0, 0)).height();
    ASSERT_GT(rowHeight, 0);
    const int rowsBefore = view.viewport()->height() / rowHeight;

    QString text = QStringLiteral("Error while sending the alert mail: ");
    while (text.size() < 2000)
        text += QStringLiteral("the server answered 421 Service not available, closing transmission channel. ");
    form->ShowBalloon(QStringLiteral("Mail"), text, 5, TBalloonKind::Error);
    auto *status = Child<QLabel>(*form, "LabelStatus");
    ASSERT_GE(status->text().size(), 2000);
    const int twoLines = 2 * status->fontMetrics().lineSpacing();
    for (const QSize size : {QSize(1000, 700), QSize(1, 1)}) {
        form->resize(size); // the smallest the window allows, for the second
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("%1x%2").arg(form->width()).arg(form->height());
        EXPECT_LE(form->statusBar()->height(), twoLines + 12) << qPrintable(at);
        EXPECT_EQ(status->toolTip(), status->text()) << qPrintable(at);
    }
    form->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(right->sizes().value(0), 390);
    EXPECT_GE(view.viewport()->height() / rowHeight, rowsBefore);
    Close(*form);
    EXPECT_EQ(SavedGUI("UDH"), "390");
}

// Quitting at a window so small that it squeezed the drive list saves the height the user
// dragged the list to, not the squeezed one: the next start shows the rows the user chose.
TEST_F(MainFormWindow, QuittingSmallSavesTheListHeightTheUserChose)
{
    Fleet();
    {
        const auto form = Make();
        DragListHeight(*form, 420);
        ASSERT_EQ(Child<QSplitter>(*form, "SplitterRight")->sizes().value(0), 420);
        form->resize(1000, 1);
        QCoreApplication::processEvents();
        ASSERT_LT(Child<QSplitter>(*form, "SplitterRight")->sizes().value(0), 420);
        Close(*form);
    }
    EXPECT_EQ(SavedGUI("UDH"), "420");
    // Never dragged, the height loaded is the one saved, however small the window.
    {
        const auto form = Make();
        form->resize(1000, 1);
        QCoreApplication::processEvents();
        Close(*form);
    }
    EXPECT_EQ(SavedGUI("UDH"), "420");
    const auto form = Make();
    EXPECT_EQ(Child<QSplitter>(*form, "SplitterRight")->sizes().value(0), 420);
}

// The window opens where the last run left it, not a title bar lower each time.
TEST_F(MainFormWindow, TheWindowOpensWhereItWasLeft)
{
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), "[GUI]\r\nX=120\r\nY=90\r\nXL=900\r\nYL=650\r\n");
    for (int run = 0; run < 2; ++run) {
        const auto form = Make();
        EXPECT_EQ(form->pos(), QPoint(120, 90)) << run;
        Close(*form);
    }
    EXPECT_EQ(SavedGUI("X"), "120");
    EXPECT_EQ(SavedGUI("Y"), "90");
}

// Two agents on one address are told apart by their port wherever a host is named: the
// host log page and the details window.
TEST_F(MainFormWindow, HostsOnOneAddressAreNamedWithTheirPort)
{
    Fleet();
    const auto form = Make();
    const THostData *host = form->HostLogHost();
    ASSERT_TRUE(host);
    const QString name = QStringLiteral("127.0.0.1 (%1)").arg(host->Port);
    auto *pages = Child<QTabWidget>(*form, "PageControl1");
    EXPECT_TRUE(pages->tabText(pages->indexOf(Child(*form, "TabSheetLog"))).endsWith(name))
        << pages->tabText(pages->indexOf(Child(*form, "TabSheetLog"))).toStdString();
    QString title;
    WhenShown<TFormXMLShow>([&](TFormXMLShow &details) {
        title = details.windowTitle();
        details.reject();
    });
    Action(*form, "Properties1")->trigger();
    EXPECT_EQ(title, name);
}

// Stopped while a download still runs, the status bar waits with it and then says that
// monitoring is stopped, not an empty "Status:".
TEST_F(MainFormWindow, StoppedAfterWaitingForADownloadTheStatusSaysSo)
{
    // An agent that takes the connection and never answers until it is let go.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    WriteFile(data.File(QStringLiteral("hosts.cfg")),
              (MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(silent.serverPort())) + QStringLiteral("\r\n"))
                  .toUtf8());
    const auto form = Make();
    Action(*form, "ToolButtonStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 30000));
    QTcpSocket *connection = silent.nextPendingConnection();
    QTimer::singleShot(300, connection, [connection] { connection->abort(); });
    form->Core().StopMonitoring(TActor::User, true);
    EXPECT_EQ(Child<QLabel>(*form, "LabelStatus")->text(), LangText(200033));
}

// Without a system tray a balloon shows in the status line, and over a dialog in use (the
// configuration's mail test) in a box as well.
TEST_F(MainFormWindow, WithoutATrayBalloonsShowInTheWindow)
{
    const auto form = Make();
    form->TrayAvailable = [] { return false; };
    form->ShowBalloon(QStringLiteral("Korvanel"), QStringLiteral("Alert mail\nsent"), 5, TBalloonKind::Info);
    EXPECT_EQ(Child<QLabel>(*form, "LabelStatus")->text(), QStringLiteral("Korvanel: Alert mail sent"));
    EXPECT_FALSE(Child(*form, "BalloonBox"));

    QDialog dialog(form.get());
    QString boxText;
    // Queued before the modal loop starts, so it runs inside it with this dialog shown: a
    // search for any visible dialog could find another one under a loaded machine.
    QTimer::singleShot(0, &dialog, [&] {
        form->ShowBalloon(QStringLiteral("Mail test"), QStringLiteral("Failed: no server"), 5, TBalloonKind::Error);
        if (auto *box = dialog.findChild<QMessageBox *>(QStringLiteral("BalloonBox"))) {
            boxText = box->text();
            box->close();
        }
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(boxText, QStringLiteral("Failed: no server"));
    EXPECT_EQ(Child<QLabel>(*form, "LabelStatus")->text(), QStringLiteral("Mail test: Failed: no server"));
}
