// The main window's filters, search, menus, copies, summary and pictures over stored
// reports of a private data folder, offscreen.
#include "console/drive_list_view.h"
#include "console/drive_menu_rules.h"
#include "console/main_form_filters.h"
#include "console/main_form_summary.h"
#include "console/tray_icon_pictures.h"
#include "main_form_fixture.h"
#include "core/model/host_keys.h"
#include "support/report_builder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace kvl;
using test::WriteFile;

namespace {

// Writes stored reports into a temporary data folder and builds the window over them, so filters,
// search and copies run on known drives without any agent.
class MainFormFilters : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    // The computer name is the folder name before its first underscore, so "ALPHA_61230" gives
    // "ALPHA". Each host gets one C: volume and the given disks in a single dated report. host.ini
    // is written only when text is given.
    void WriteHost(const QString &folderName, const QList<test::TDiskSpec> &disks, const QByteArray &hostIni = {})
    {
        const QString folder = data.File(QStringLiteral("HostData/") + folderName);
        QDir().mkpath(folder);
        test::TReportSpec spec;
        spec.ComputerName = folderName.section(QLatin1Char('_'), 0, 0);
        spec.Volumes = {QStringLiteral("Drive=\"C: (#0)\" Total_Space=\"237824\" Free_Space=\"120345\"")};
        spec.Disks = disks;
        WriteFile(folder + QStringLiteral("/data_2026_01_15.xml"), test::BuildReport(spec));
        if (!hostIni.isEmpty())
            WriteFile(folder + QStringLiteral("/host.ini"), hostIni);
    }

    // ALPHA gets A-OK and A-BAD (health "30 %"); BRAVO gets B-HOT ("95 %", "55 C") and a
    // description holding quotes and a comma for the copy test. The window is shown at a fixed
    // size, so visibility checks and mouse clicks act on laid-out widgets.
    std::unique_ptr<TFormKVLS> Make()
    {
        WriteHost(QStringLiteral("ALPHA_61230"),
                  {test::MakeDisk(QStringLiteral("A-OK")), test::MakeDisk(QStringLiteral("A-BAD"), QStringLiteral("30 %"))});
        WriteHost(QStringLiteral("BRAVO_61230"), {test::MakeDisk(QStringLiteral("B-HOT"), QStringLiteral("95 %"),
                                                                 QStringLiteral("55 C"))},
                  "[General]\nDescription=File \"server\", old\n");
        auto form = test::MakeMainForm(data);
        form->Init();
        form->resize(1200, 700);
        form->show();
        return form;
    }

    // Serials in the view's row order, so they reflect the current filter and sort.
    static QStringList Serials(TDriveListView &view)
    {
        QStringList serials;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            serials.append(view.ListModel().DriveAt(row)->Serial);
        return serials;
    }

    // Appends driveless hosts named EMPTYn, where n is the count before each append, until count
    // is reached. From two hosts, 99 adds EMPTY2 to EMPTY98. The listed rows stay the same; only
    // the host count changes.
    static void AddHostsUpTo(TFormKVLS &form, int count)
    {
        THostList &hosts = form.Core().Model().HostList;
        while (hosts.Count() < count) {
            auto host = std::make_unique<THostData>();
            InitializeHostData(*host);
            host->HostName = QStringLiteral("EMPTY%1").arg(hosts.Count());
            host->HostKey = host->HostName + QStringLiteral("_61230");
            hosts.Append(std::move(host));
        }
    }
};

TEST_F(MainFormFilters, FilterEntriesBoxesAndMenuItemsAgree)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TMainFormFilters &filters = *form->Filters();
    ASSERT_EQ(filters.FilterBox()->count(), DriveFilterCount);
    EXPECT_EQ(view.model()->rowCount(), 3);

    // The menu action moves the combo box to the matching filter, and the list keeps only the
    // drive under that health limit.
    form->findChild<QAction *>(QStringLiteral("HealthYellowThreshold1"))->trigger();
    EXPECT_EQ(filters.FilterBox()->currentIndex(), FilterHealthYellow);
    EXPECT_EQ(Serials(view), QStringList{QStringLiteral("A-BAD")});
    // The summary follows: one failing drive listed, red health light.
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("LabelDisks"))->text(), QStringLiteral("1"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("LabelFail"))->text(), QStringLiteral("1"));
    // Dashboard state 3 is the red light; states 1 and 0 are green and empty, as the picture test
    // below shows.
    EXPECT_EQ(form->Summary()->Dashboard().Panel(DashboardHealth).State, 3);

    form->findChild<QAction *>(QStringLiteral("DisplayAll1"))->trigger();
    // The Online action and check box are kept in step both ways. With nothing polled every host
    // is offline, so the list empties and the connection panel has no light.
    form->findChild<QAction *>(QStringLiteral("Online1"))->trigger();
    EXPECT_TRUE(form->findChild<QCheckBox *>(QStringLiteral("CheckBoxOnline"))->isChecked());
    EXPECT_EQ(view.model()->rowCount(), 0); // nothing polled yet: all offline
    EXPECT_EQ(form->Summary()->Dashboard().Panel(DashboardConnection).State, 0);
    form->findChild<QCheckBox *>(QStringLiteral("CheckBoxOnline"))->setChecked(false);
    EXPECT_FALSE(form->findChild<QAction *>(QStringLiteral("Online1"))->isChecked());
    EXPECT_EQ(view.model()->rowCount(), 3);

    // The entry is kept for the next run.
    filters.FilterBox()->setCurrentIndex(FilterTempRed);
    EXPECT_EQ(Serials(view), QStringList{QStringLiteral("B-HOT")});
    filters.SaveState();
    EXPECT_EQ(form->Core().WindowState().Filter, FilterTempRed);
}

// The summary after a refresh waits for the reports already on their way: those of a
// poll tick arrive together, and it counts them all, once, after they are in.
TEST_F(MainFormFilters, SummaryAfterARefreshCountsTheReportsArrivingWithIt)
{
    const auto form = Make();
    // Lets the first summary settle before the count is checked.
    QApplication::processEvents();
    QLabel *fail = form->findChild<QLabel *>(QStringLiteral("LabelFail"));
    ASSERT_EQ(fail->text(), QStringLiteral("1"));
    TDataModel &model = form->Core().Model();
    // The refresh is requested first and the report change is queued behind it. Had the summary
    // been taken inside UpdateDisplay, it would miss A-OK's new health of 10 and still read 1.
    form->Core().DriveListDisplay().UpdateDisplay();
    QMetaObject::invokeMethod(
        form.get(),
        [&model] {
            for (int i = 0; i < model.DriveList.Count(); ++i)
                if (model.DriveList.At(i)->Serial == QLatin1String("A-OK"))
                    model.DriveList.At(i)->Health = 10;
        },
        Qt::QueuedConnection);
    // Several passes drain work that queues further work.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(fail->text(), QStringLiteral("2"));
}

TEST_F(MainFormFilters, DashboardClicksFilterAndSelectTheWorstDrive)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TMainFormSummary &summary = *form->Summary();
    // Showing the dashboard hides the drive list in its place.
    form->findChild<QAction *>(QStringLiteral("ShowDashboard1"))->trigger();
    EXPECT_FALSE(view.isVisible());
    ASSERT_EQ(summary.Dashboard().Panel(DashboardHealth).State, 3); // A-BAD at 30 %
    ASSERT_EQ(summary.Dashboard().Panel(DashboardTemp).State, 3);   // B-HOT at 55 C
    // Clicking a light goes back to the list, sets the red filter for that panel and selects its
    // worst drive.
    QTest::mouseClick(summary.Picture(DashboardHealth), Qt::LeftButton);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(form->Filters()->FilterBox()->currentIndex(), FilterHealthRed);
    ASSERT_EQ(view.SelectedDrives().size(), 1);
    EXPECT_EQ(view.SelectedDrives().first()->Serial, QStringLiteral("A-BAD"));

    form->findChild<QAction *>(QStringLiteral("DisplayAll1"))->trigger();
    // With all drives listed again, the worst-temperature label selects B-HOT; its text is the
    // number plus the unit suffix from settings.
    QTest::mouseClick(form->findChild<QLabel *>(QStringLiteral("LabelWorstTemp")), Qt::LeftButton);
    ASSERT_EQ(view.SelectedDrives().size(), 1);
    EXPECT_EQ(view.SelectedDrives().first()->Serial, QStringLiteral("B-HOT"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("LabelWorstTemp"))->text(),
              QStringLiteral("55 ") + form->Core().Settings().TempUnitSuffix());
    // The number icons of the tray lead to the same drives.
    form->RunIntroDialog = [] { return 0; };
    form->InitServer();
    form->TrayActivated(TFormKVLS::TrayHealth, QSystemTrayIcon::DoubleClick);
    ASSERT_EQ(view.SelectedDrives().size(), 1);
    EXPECT_EQ(view.SelectedDrives().first()->Serial, QStringLiteral("A-BAD"));
    form->TrayActivated(TFormKVLS::TrayTemp, QSystemTrayIcon::DoubleClick);
    ASSERT_EQ(view.SelectedDrives().size(), 1);
    EXPECT_EQ(view.SelectedDrives().first()->Serial, QStringLiteral("B-HOT"));

    // Flashing: the red lights blink while the dashboard shows.
    form->findChild<QAction *>(QStringLiteral("ShowDashboard1"))->trigger();
    EXPECT_FALSE(summary.TimerDB().isActive()); // flashing is off by default
    // The setting is read at the next UpdateValues, which starts the timer.
    form->Core().Settings().FlashDashboard = true;
    summary.UpdateValues();
    EXPECT_TRUE(summary.TimerDB().isActive());
    // Each tick swaps red panels between picture 0 and picture 3; green panels keep picture 1.
    summary.TimerDBTimer();
    EXPECT_EQ(summary.Dashboard().Panel(DashboardHealth).ShownImage, 0);
    EXPECT_EQ(summary.Dashboard().Panel(DashboardFree).ShownImage, 1); // green stays
    summary.TimerDBTimer();
    EXPECT_EQ(summary.Dashboard().Panel(DashboardHealth).ShownImage, 3);
}

TEST_F(MainFormFilters, TextFilterAppliesAtEachKeyBelowAHundredHosts)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    QLineEdit *text = form->Filters()->TextFilter();
    // With 99 hosts, each typed key applies the text, so "bra" at once leaves BRAVO's drive.
    AddHostsUpTo(*form, 99);
    QTest::keyClicks(text, QStringLiteral("bra"));
    EXPECT_EQ(Serials(view), QStringList{QStringLiteral("B-HOT")});
    // Clearing alone is not trusted to refilter; Return applies the empty text and brings back all
    // three rows.
    text->clear();
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(view.model()->rowCount(), 3);

    // At 100 hosts, typing no longer filters until Return is pressed.
    AddHostsUpTo(*form, 100);
    QTest::keyClicks(text, QStringLiteral("bra"));
    EXPECT_EQ(view.model()->rowCount(), 3);
    // Typed text not yet applied stays unapplied through other filter changes.
    QCheckBox *online = form->findChild<QCheckBox *>(QStringLiteral("CheckBoxOnline"));
    // Two clicks leave the box unchecked but run the filter twice. x = 6 aims at the indicator on
    // the left edge.
    QTest::mouseClick(online, Qt::LeftButton, {}, QPoint(6, online->height() / 2));
    QTest::mouseClick(online, Qt::LeftButton, {}, QPoint(6, online->height() / 2));
    form->Filters()->SetFilterIndex(0);
    EXPECT_EQ(view.model()->rowCount(), 3);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(Serials(view), QStringList{QStringLiteral("B-HOT")});
    // An applied text stays applied while the box is edited again.
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::mouseClick(online, Qt::LeftButton, {}, QPoint(6, online->height() / 2));
    QTest::mouseClick(online, Qt::LeftButton, {}, QPoint(6, online->height() / 2));
    EXPECT_EQ(Serials(view), QStringList{QStringLiteral("B-HOT")});
}

TEST_F(MainFormFilters, SearchStartsAfterTheSelectionAndNeverWraps)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TMainFormFilters &filters = *form->Filters();
    // Rows by host: ALPHA's two drives, then BRAVO's (its description sorts "File ...").
    const auto selected = [&] {
        const QList<PDriveRecord> drives = view.SelectedDrives();
        return drives.size() == 1 ? drives.first()->Serial : QString::number(drives.size());
    };
    // From nothing selected (the window chose the first row when it was shown).
    view.selectionModel()->clear();
    // The first search starts from the top; the second starts after the selected row and finds the
    // other ALPHA drive.
    filters.SearchForString(QStringLiteral("alpha"));
    const QString first = selected();
    EXPECT_TRUE(first.startsWith(QStringLiteral("A-")));
    filters.SearchForString(QStringLiteral("alpha"));
    const QString second = selected();
    EXPECT_TRUE(second.startsWith(QStringLiteral("A-")));
    EXPECT_NE(first, second);
    // Past the last match: nothing changes, no wrap to the top.
    filters.SearchForString(QStringLiteral("alpha"));
    EXPECT_EQ(selected(), second);
    // Matches BRAVO's description case-insensitively.
    filters.SearchForString(QStringLiteral("SERVER"));
    EXPECT_EQ(selected(), QStringLiteral("B-HOT"));
    // A serial finds its drive, from the top as nothing follows the selection.
    view.selectionModel()->clear();
    filters.SearchForString(QStringLiteral("a-bad"));
    EXPECT_EQ(selected(), QStringLiteral("A-BAD"));
    // A repeated text is neither added again nor moved, so the history keeps the order of first
    // use.
    filters.SearchForString(QStringLiteral("SERVER"));
    // The history holds each text once, and goes to the window state.
    EXPECT_EQ(filters.SearchBox()->count(), 3);
    filters.SaveState();
    EXPECT_EQ(form->Core().WindowState().SearchHistory, QStringLiteral("alpha,SERVER,a-bad"));

    // Several selected rows: the search starts from the top again.
    view.selectAll();
    filters.SearchForString(QStringLiteral("alpha"));
    EXPECT_EQ(selected(), first);
}

TEST_F(MainFormFilters, CopiesFollowTheVisibleColumnsInTheirOrder)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TMainFormFilters &filters = *form->Filters();
    QHeaderView *header = view.header();
    // Only columns 0, 1 and 6 stay visible, and 6 is then moved to the first visual place.
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column)
        header->setSectionHidden(column, column != 0 && column != 1 && column != 6);
    header->moveSection(header->visualIndex(6), 0);

    // With nothing selected the clipboard gets empty text.
    view.clearSelection();
    filters.CopyItemsToClipboard(false);
    EXPECT_EQ(QApplication::clipboard()->text(), QString());

    const int bravo = int(Serials(view).indexOf(QStringLiteral("B-HOT")));
    view.selectionModel()->setCurrentIndex(view.model()->index(bravo, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Fields follow the visual order 6, 0, 1. Column 0 holds the description, " - " and the host
    // name; its embedded quotes are doubled and the whole field quoted because of the comma. The
    // row ends in CRLF.
    filters.CopyItemsToClipboard(false);
    // One row: no header; the description with a comma and quotes is quoted.
    const QString name = view.ListModel().DriveAt(bravo)->Host->HostName;
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("95 %,\"File \"\"server\"\", old - ") + name + QStringLiteral("\",Tarrow TH2000-7K\r\n"));

    // With true, the copy starts with a header of visible captions in visual order and holds all
    // three listed rows, though only one is selected.
    filters.CopyItemsToClipboard(true);
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5); // header, three rows, the empty end
    const TDriveListModel &model = view.ListModel();
    EXPECT_EQ(lines[0], model.Caption(6) + QLatin1Char(',') + model.Caption(0) + QLatin1Char(',') + model.Caption(1));
}

TEST_F(MainFormFilters, MenusAreEnabledForTheSelectedHost)
{
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    // The first listed row's host, whose version is changed below.
    THostData *host = view.ListModel().DriveAt(0)->Host;
    view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto enabled = [&](const char *name) { return form->findChild<QAction *>(QLatin1String(name))->isEnabled(); };

    // With no installed version, PopupMenu1Popup recomputes the enabling: the agent commands go
    // off, while TTest1 stays on.
    host->InstalledVersion.clear();
    form->Filters()->PopupMenu1Popup();
    for (const char *name : {"Properties1", "Statistics1", "StartShortSelfTest1", "StartExtendedSelfTest1",
                             "AcousticManagement1", "clearalerts1", "Restorearchivedhost1", "Configure1"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("TTest1"));

    host->InstalledVersion = QStringLiteral("6.1.0 ACT");
    form->Filters()->PopupMenu1Popup();
    for (const char *name : {"Properties1", "Statistics1", "Configure1", "sendmessage1", "StartProject1"})
        EXPECT_TRUE(enabled(name)) << name;
    // The statistics submenu has nine entries; the last carries 4008 as its data.
    EXPECT_EQ(form->Filters()->StatMenu()->actions().size(), 9);
    EXPECT_EQ(form->Filters()->StatMenu()->actions()[8]->data().toInt(), 4008);
    std::optional<int> shownKind;
    // The stub replaces the statistics window; the seventh entry passes kind 6 and a drive of the
    // selected host.
    form->Filters()->RunStatistics = [&](int kind, const TDriveRecord &drive) {
        EXPECT_EQ(drive.Host, host);
        shownKind = kind;
    };
    form->Filters()->StatMenu()->actions()[6]->trigger();
    EXPECT_EQ(shownKind, 6);

    // The Management menu is prepared once per host.
    form->Filters()->ManagementMenuPopup();
    EXPECT_EQ(form->Filters()->ManagementMenuHost(), host);
}

// With no drive listed (first start, or a filter that hides all) the commands on a drive
// act on nothing: they are offered again once a drive shows. Updating the host
// information is not one of them.
static QStringList OfferedDriveCommands(TFormKVLS &form)
{
    // Five drive actions plus the Management menu's copy of Properties, matched by text because
    // the menu holds copies, not the actions. A listed drive gives 6.
    QStringList names;
    for (const char *name : {"Properties1", "StartShortSelfTest1", "Statistics1", "ToolButtonDetails",
                             "ToolButtonShortSelfTest"})
        if (form.findChild<QAction *>(QLatin1String(name))->isEnabled())
            names.append(QLatin1String(name));
    for (QAction *copy : form.findChild<QMenu *>(QStringLiteral("Management1"))->actions())
        if (copy->text() == form.findChild<QAction *>(QStringLiteral("Properties1"))->text() && copy->isEnabled())
            names.append(QStringLiteral("Management copy"));
    return names;
}

TEST_F(MainFormFilters, DriveCommandsNeedADriveOnFirstStart)
{
    // No hosts are written, so the list starts empty.
    const auto form = test::MakeMainForm(data);
    form->Init();
    ASSERT_EQ(form->DriveListView().model()->rowCount(), 0);
    EXPECT_EQ(OfferedDriveCommands(*form), QStringList{});
    // With no drive it asks every host.
    EXPECT_TRUE(form->findChild<QAction *>(QStringLiteral("ToolButtonUpdateHostInfo"))->isEnabled());
}

TEST_F(MainFormFilters, DriveCommandsNeedADriveInTheList)
{
    const auto form = Make();
    ASSERT_EQ(form->DriveListView().model()->rowCount(), 3);
    EXPECT_EQ(OfferedDriveCommands(*form).size(), 6);
    QLineEdit *text = form->Filters()->TextFilter();
    // With two hosts the text applies at each key, so a non-matching text empties the list at
    // once.
    QTest::keyClicks(text, QStringLiteral("nothing like it"));
    ASSERT_EQ(form->DriveListView().model()->rowCount(), 0);
    EXPECT_EQ(OfferedDriveCommands(*form), QStringList{});
    text->clear();
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(form->DriveListView().model()->rowCount(), 3);
    EXPECT_EQ(OfferedDriveCommands(*form).size(), 6);
}

// One host setup for DriveMenuEnabling: version string, pushed or polled key, archived flag, menu
// kind and the nine expected flags.
struct TMenuCase {
    const char *Name;
    const char *Version;
    bool Pushed;
    bool Archived;
    TDriveMenuKind Kind;
    // Enabled items: details, update, restore, configure, project, message, statistics, self-test, TTest
    std::array<bool, 9> Expected;
};

TEST(DriveMenuRules, EnablingTable)
{
    using K = TDriveMenuKind;
    // Without a version only update and TTest are on. "SC 6.1" and "61" lack configure, project
    // and message in the pop-up, but Management turns on configure and message for "61". A pushed
    // host's pop-up turns off update, configure, message and self-test, which Management turns
    // back on. Restore and project are on only in the archived "ACT" row.
    const TMenuCase cases[] = {
        {"no agent version", "", false, false, K::Popup, {0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"full agent", "6.1.0", false, false, K::Popup, {1, 1, 0, 1, 0, 1, 1, 1, 1}},
        {"project edition", "6.1.0 ACT", false, true, K::Popup, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"simple edition", "SC 6.1", false, false, K::Popup, {1, 1, 0, 0, 0, 0, 1, 1, 1}},
        {"short version", "61", false, false, K::Popup, {1, 1, 0, 0, 0, 0, 1, 1, 1}},
        {"short version, Management", "61", false, false, K::Management, {1, 1, 0, 1, 0, 1, 1, 1, 1}},
        {"pushed", "6.1.0 ACT", true, false, K::Popup, {1, 0, 0, 0, 0, 0, 1, 0, 1}},
        {"pushed, Management", "6.1.0", true, false, K::Management, {1, 1, 0, 1, 0, 1, 1, 1, 1}},
    };
    for (const TMenuCase &c : cases) {
        THostData host;
        InitializeHostData(host);
        host.InstalledVersion = QString::fromLatin1(c.Version);
        // Pushed hosts are keyed by a ".GUID-" name, polled hosts by name and port.
        host.HostKey = c.Pushed ? QStringLiteral(".GUID-1234") : QStringLiteral("WS_61230");
        host.Archived = c.Archived;
        const auto e = DriveMenuEnabling(host, c.Kind);
        const std::array<bool, 9> got = {e[MenuDetails],    e[MenuUpdateHostInfo], e[MenuRestoreArchived],
                                         e[MenuConfigure],  e[MenuStartProject],   e[MenuSendMessage],
                                         e[MenuStatistics], e[MenuShortSelfTest],  e[MenuTTest]};
        EXPECT_EQ(got, c.Expected) << c.Name;
        // Viewing the project log is enabled exactly when starting a project is, in every case.
        EXPECT_EQ(e[MenuViewProjectLog], e[MenuStartProject]) << c.Name;
    }
}

TEST(TrayIconPictures, NumberIconAndLights)
{
    // Colours are given with red in the low byte, so 0xB0FFFF reads back as red FF, green FF, blue
    // B0.
    const QImage icon = CreateImageForIcon(QStringLiteral("45 \u00B0C"), 0xB0FFFF, 0x000000); // light yellow
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(15, 0), QColor(0xFF, 0xFF, 0xB0)); // the background, red first
    // Pixels near both lower corners are transparent, while (4,15) on the bottom edge is opaque,
    // so the left cut stops after four pixels.
    for (const QPoint p : {QPoint(0, 15), QPoint(3, 15), QPoint(15, 12), QPoint(12, 15), QPoint(14, 14)})
        EXPECT_EQ(qAlpha(icon.pixel(p)), 0) << p.x() << "," << p.y();
    EXPECT_EQ(qAlpha(icon.pixel(4, 15)), 255);
    // Some text is drawn in the text colour in the upper and the lower half.
    int dark[2] = {0, 0};
    // Opaque dark pixels are counted separately for rows 0 to 8 and rows 9 to 15.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (qAlpha(icon.pixel(x, y)) == 255 && qGray(icon.pixel(x, y)) < 100)
                ++dark[y < 9 ? 0 : 1];
    EXPECT_GT(dark[0], 0);
    EXPECT_GT(dark[1], 0);

    // States 3, 1 and 0 give red, green and empty lights. (64,60) samples the top lamp and
    // (64,260) the bottom one; the empty picture has one colour at both.
    const QImage red = DashboardLightPicture(3).toImage();
    const QImage green = DashboardLightPicture(1).toImage();
    const QImage empty = DashboardLightPicture(0).toImage();
    ASSERT_EQ(red.size(), QSize(DashboardPictureWidth, DashboardPictureHeight));
    const QPoint top(64, 60), bottom(64, 260);
    EXPECT_GT(QColor(red.pixel(top)).red(), 200);
    EXPECT_LT(QColor(red.pixel(bottom)).green(), 150);
    EXPECT_GT(QColor(green.pixel(bottom)).green(), 150);
    EXPECT_EQ(empty.pixel(top), empty.pixel(bottom));
}

} // namespace

// The number icons at the sizes a notification area shows: the number above, the unit
// below, with a clear row between their inks; each digit stands apart from the next, a
// three-digit number shrunk to the width rather than cut.
TEST(TrayIconPictures, NumberAndUnitStayApartAtEachSize)
{
    // A pixel counts as ink when it is opaque and darker than mid-grey.
    const auto inked = [](const QImage &icon, int x, int y) {
        return qAlpha(icon.pixel(x, y)) == 255 && qGray(icon.pixel(x, y)) < 128;
    };
    // Runs of consecutive true entries.
    const auto runs = [](const QList<bool> &marks) {
        QList<std::pair<int, int>> found;
        for (int i = 0; i < marks.size(); ++i)
            if (marks[i] && (i == 0 || !marks[i - 1]))
                found.append({i, i});
            else if (marks[i])
                found.last().second = i;
        return found;
    };
    // Both sizes with two- and three-digit numbers, so a three-digit number must be shrunk to fit.
    for (const int size : {16, 22})
        for (const char *text : {"62 \u00B0C", "100 \u00B0C", "9 %", "100 %"}) {
            const QString name = QStringLiteral("%1 at %2").arg(QString::fromUtf8(text)).arg(size);
            const QImage icon = CreateImageForIcon(QString::fromUtf8(text), 0xFFFFFF, 0x000000, size);
            ASSERT_EQ(icon.size(), QSize(size, size));
            QList<bool> rows;
            for (int y = 0; y < size; ++y) {
                bool any = false;
                for (int x = 0; x < size; ++x)
                    any = any || inked(icon, x, y);
                rows.append(any);
            }
            const auto bands = runs(rows);
            // Exactly two bands of inked rows: the number and the unit.
            ASSERT_EQ(bands.size(), 2) << name.toStdString();
            // A gap of at least 2 leaves a clear row: a band ending at 7 and the next starting at
            // 9 keeps row 8 empty.
            EXPECT_GE(bands[1].first - bands[0].second, 2) << name.toStdString();
            // Columns are scanned only inside the number band, so the unit's ink cannot join the
            // digits.
            QList<bool> columns;
            for (int x = 0; x < size; ++x) {
                bool any = false;
                for (int y = bands[0].first; y <= bands[0].second; ++y)
                    any = any || inked(icon, x, y);
                columns.append(any);
            }
            const QString number = QString::fromUtf8(text).section(QLatin1Char(' '), 0, 0);
            // The number is the text before the first space; "100" needs three separate column
            // runs, one per digit.
            EXPECT_EQ(runs(columns).size(), number.size()) << name.toStdString();
        }
}
