// The drive list in the main window offscreen, over host folders as the server stores
// them: what the cells look like, and that the chosen drives stay chosen while reports
// add and remove drives and the order changes.
#include "console/drive_list_view.h"
#include "console/host_log_model.h"
#include "console/main_form.h"
#include "console/main_form_filters.h"
#include "core/model/model_test_files.h"
#include "core/model/report_loader.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvl;
using test::WriteFile;

namespace {

const QString kReportName = QStringLiteral("data_2026_01_15.xml");

struct THostSpec {
    QString Folder;            // name_port
    QList<test::TDiskSpec> Disks;
    QByteArray HostIni;        // empty: none
};

} // namespace

class DriveListWindow : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    QString HostFolder(const QString &folder) { return data.File(QStringLiteral("HostData/") + folder); }

    QString WriteHost(const THostSpec &host)
    {
        const QString folder = HostFolder(host.Folder);
        QDir().mkpath(folder);
        test::TReportSpec spec;
        spec.ComputerName = host.Folder.section(QLatin1Char('_'), 0, 0);
        spec.Volumes = {QStringLiteral("Drive=\"C: (#0)\" Total_Space=\"237824\" Free_Space=\"120345\"")};
        spec.Disks = host.Disks;
        const QString report = folder + QLatin1Char('/') + kReportName;
        WriteFile(report, test::BuildReport(spec));
        if (!host.HostIni.isEmpty())
            WriteFile(folder + QStringLiteral("/host.ini"), host.HostIni);
        return report;
    }

    std::unique_ptr<TFormKVLS> Make()
    {
        TServerCoreOptions options;
        options.ProgramFolder = data.File(QStringLiteral("program/"));
        auto form = std::make_unique<TFormKVLS>(options);
        form->Core().ShutdownWaitStep = [] {};
        EXPECT_TRUE(form->FormCreate().IsOk());
        form->Init();
        // The fleet's archived host stays in the list.
        form->findChild<QCheckBox *>(QStringLiteral("CheckBoxArchived"))->setChecked(true);
        form->resize(1200, 700);
        form->show();
        return form;
    }

    static int RowOfSerial(TDriveListView &view, const QString &serial)
    {
        for (int row = 0; row < view.model()->rowCount(); ++row)
            if (const PDriveRecord drive = view.ListModel().DriveAt(row); drive && drive->Serial == serial)
                return row;
        return -1;
    }

    static QStringList SelectedSerials(TDriveListView &view)
    {
        QStringList serials;
        for (const PDriveRecord drive : view.SelectedDrives())
            serials.append(drive->Serial);
        return serials;
    }

    void Fleet()
    {
        WriteHost({QStringLiteral("ALPHA_61230"),
                   {test::MakeDisk(QStringLiteral("A-OK")), test::MakeDisk(QStringLiteral("A-BAD"), QStringLiteral("30 %"))},
                   {}});
        WriteHost({QStringLiteral("BRAVO_61230"),
                   {test::MakeDisk(QStringLiteral("B-ARCH"), QStringLiteral("95 %"))},
                   "[General]\nDescription=Old file server\nArchived=1\n"});
    }
};

TEST_F(DriveListWindow, StoredHostsShowWithTheirFillsAndTheArchivedColour)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 3);
    EXPECT_EQ(view.model()->headerData(6, Qt::Horizontal).toString(), form->DriveListView().ListModel().Caption(6));
    // The window chose the first drive when it was shown; the cells are looked at unselected.
    view.selectionModel()->clear();
    view.clearFocus();
    QApplication::processEvents();

    const QImage shot = view.viewport()->grab().toImage();
    // With the test's own data, never under a fixed name in a shared folder.
    shot.save(data.File(QStringLiteral("drive_list_view.png")));
    const auto inner = [&](int row, int column, int dx) {
        const QRect cell = view.visualRect(view.model()->index(row, column));
        return shot.pixelColor(cell.left() + dx, cell.center().y());
    };

    // Health 30 % is below the critical default: the cell is filled in the critical colour,
    // lighter at the top; right of its trend picture, left of its text.
    const int bad = RowOfSerial(view, QStringLiteral("A-BAD"));
    const QColor critical = inner(bad, 6, 20);
    EXPECT_GT(critical.red(), 0xF0) << critical.name().toStdString();
    EXPECT_LT(critical.green(), 0xF0) << critical.name().toStdString();
    EXPECT_NEAR(critical.green(), critical.blue(), 2);
    // A healthy drive's health cell stays white.
    EXPECT_EQ(inner(RowOfSerial(view, QStringLiteral("A-OK")), 6, 20), QColor(Qt::white));
    // The archived host's row is light blue wherever nothing else is drawn.
    EXPECT_EQ(inner(RowOfSerial(view, QStringLiteral("B-ARCH")), 2, 3), QColor(0xB0, 0xB0, 0xFF));
    // The critical drive's disk picture differs from the healthy one's.
    const QRect badDisk = view.visualRect(view.model()->index(bad, 1));
    const QRect goodDisk = view.visualRect(view.model()->index(RowOfSerial(view, QStringLiteral("A-OK")), 1));
    EXPECT_NE(shot.copy(badDisk.left() + 1, badDisk.top() + 1, 16, 16),
              shot.copy(goodDisk.left() + 1, goodDisk.top() + 1, 16, 16));
}

TEST_F(DriveListWindow, SelectionFollowsTheDrivesThroughSortsAndReports)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TDriveListDisplay &display = form->Core().DriveListDisplay();

    view.selectionModel()->setCurrentIndex(view.model()->index(RowOfSerial(view, QStringLiteral("A-BAD")), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(SelectedSerials(view), QStringList{QStringLiteral("A-BAD")});
    // Selecting a drive shows its host's log page.
    EXPECT_EQ(form->HostLogHost(), view.FocusedDrive()->Host);

    for (int column : {6, 6, 1, 0, 10}) {
        display.SortDriveIndexList(column);
        EXPECT_EQ(SelectedSerials(view), QStringList{QStringLiteral("A-BAD")}) << column;
        EXPECT_EQ(view.FocusedDrive()->Serial, QStringLiteral("A-BAD"));
    }

    // A report adds a drive to ALPHA and another removes one of BRAVO's: positions in the
    // drive list shift, the chosen drive stays chosen.
    const QString alpha = WriteHost({QStringLiteral("ALPHA_61230"),
                                     {test::MakeDisk(QStringLiteral("A-NEW"), QStringLiteral("70 %")),
                                      test::MakeDisk(QStringLiteral("A-OK")),
                                      test::MakeDisk(QStringLiteral("A-BAD"), QStringLiteral("25 %"))},
                                     {}});
    ASSERT_TRUE(form->Core().Loader().LoadAndInitHostData(alpha, QStringLiteral("ALPHA_61230"), 0));
    display.CompletionDone();
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(SelectedSerials(view), QStringList{QStringLiteral("A-BAD")});

    const QString bravo = WriteHost({QStringLiteral("BRAVO_61230"), {test::MakeDisk(QStringLiteral("B-TWO"))}, {}});
    ASSERT_TRUE(form->Core().Loader().LoadAndInitHostData(bravo, QStringLiteral("BRAVO_61230"), 0));
    display.CompletionDone();
    display.RefreshTick();
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(SelectedSerials(view), QStringList{QStringLiteral("A-BAD")});
    EXPECT_EQ(view.FocusedDrive()->Health, 25);

    // A right click chooses the drive it is on (the pop-up's commands act on the chosen
    // drives), and it stays chosen whatever moves meanwhile.
    const QPoint target = view.visualRect(view.model()->index(RowOfSerial(view, QStringLiteral("B-TWO")), 0)).center();
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, target);
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    display.SortDriveIndexList(14);
    EXPECT_EQ(SelectedSerials(view), QStringList{QStringLiteral("B-TWO")});

    // Several chosen drives each follow their own drive, the focused one as well.
    const QPoint second = view.visualRect(view.model()->index(RowOfSerial(view, QStringLiteral("A-BAD")), 0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    for (int column : {14, 6, 0}) {
        display.SortDriveIndexList(column);
        QStringList chosen = SelectedSerials(view);
        chosen.sort();
        EXPECT_EQ(chosen, (QStringList{QStringLiteral("A-BAD"), QStringLiteral("B-TWO")})) << column;
        EXPECT_EQ(view.FocusedDrive()->Serial, QStringLiteral("A-BAD")) << column;
    }
}

TEST_F(DriveListWindow, PushedHostDisablesTheAgentCommands)
{
    WriteHost({QStringLiteral(".GUID-0A1B2C3D-0000-0000-0000-000000000001_0"), {test::MakeDisk(QStringLiteral("P-1"))}, {}});
    WriteHost({QStringLiteral("ALPHA_61230"), {test::MakeDisk(QStringLiteral("A-1"))}, {}});
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 2);
    const auto select = [&](const QString &serial) {
        view.selectionModel()->setCurrentIndex(view.model()->index(RowOfSerial(view, serial), 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    auto *update = form->findChild<QAction *>(QStringLiteral("ToolButtonUpdateHostInfo"));
    auto *management = form->findChild<QMenu *>(QStringLiteral("Management1"));
    select(QStringLiteral("P-1"));
    EXPECT_FALSE(update->isEnabled());
    EXPECT_FALSE(management->menuAction()->isEnabled());
    select(QStringLiteral("A-1"));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_TRUE(management->menuAction()->isEnabled());
    auto *pages = form->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    EXPECT_TRUE(pages->tabText(1).contains(QLatin1String("ALPHA"), Qt::CaseInsensitive)) << pages->tabText(1).toStdString();
}

TEST_F(DriveListWindow, HeaderClickSortsAndTheColumnMenuTogglesColumns)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    TDriveListDisplay &display = form->Core().DriveListDisplay();
    const int order = display.SortOrder();
    // The header hears of a new sort mark; a refresh that changes nothing it shows is not
    // announced to it (each announcement lays out every row again).
    QSignalSpy headerChanges(view.model(), &QAbstractItemModel::headerDataChanged);
    emit view.header()->sectionClicked(6);
    EXPECT_GE(headerChanges.count(), 1);
    headerChanges.clear();
    display.UpdateDisplay();
    display.Refresh();
    EXPECT_EQ(headerChanges.count(), 0);
    EXPECT_EQ(display.SortColumn(), 6);
    EXPECT_EQ(display.SortOrder(), -order);
    EXPECT_EQ(view.model()->headerData(6, Qt::Horizontal, TDriveListModel::ImageRole).toInt(),
              display.SortOrder() == -1 ? ImageSortDescending : ImageSortAscending);
    EXPECT_EQ(view.model()->headerData(5, Qt::Horizontal, TDriveListModel::ImageRole).toInt(), ImageNone);

    QMenu *menu = view.FillColumnMenu();
    ASSERT_EQ(menu->actions().size(), TDriveListDisplay::ColumnCount);
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    EXPECT_FALSE(menu->actions()[15]->isChecked());
    menu->actions()[3]->trigger();
    EXPECT_TRUE(view.header()->isSectionHidden(3));

    // The column state goes to the window state and comes back in a new window.
    view.header()->resizeSection(1, 150);
    view.header()->moveSection(view.header()->visualIndex(5), 0);
    std::vector<TColumnState> saved;
    view.SaveColumnState(saved);
    TDriveListView other(display);
    other.ApplyColumnState(saved);
    EXPECT_TRUE(other.header()->isSectionHidden(3));
    EXPECT_EQ(other.header()->sectionSize(1), 150);
    EXPECT_EQ(other.header()->visualIndex(5), 0);
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column)
        EXPECT_EQ(other.header()->visualIndex(column), view.header()->visualIndex(column)) << column;
}

TEST_F(DriveListWindow, EnterAndDoubleClickOpenTheDetailsOfTheFocusedDrive)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    QStringList opened;
    form->Filters()->RunHostDetails = [&](const TDriveRecord &drive) { opened.append(drive.Serial); };
    view.setFocus();
    view.selectionModel()->setCurrentIndex(view.model()->index(RowOfSerial(view, QStringLiteral("B-ARCH")), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    emit view.doubleClicked(view.currentIndex());
    EXPECT_EQ(opened, (QStringList{QStringLiteral("B-ARCH"), QStringLiteral("B-ARCH")}));
}

TEST_F(DriveListWindow, HintWindowSizesToItsLinesAndNoHintShowsNothing)
{
    Fleet();
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    const int row = RowOfSerial(view, QStringLiteral("B-ARCH"));
    const QRect host = view.visualRect(view.model()->index(row, 0));
    ASSERT_TRUE(view.ShowHintAt(host.center()));
    const QStringList lines = view.HintWindow().Lines();
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("*** "))) << lines.first().toStdString();
    // Each line is painted in a band of ink of its own: lines stepped by less than the
    // line height would run into each other.
    const QImage shot = view.HintWindow().grab().toImage();
    const QColor text = view.HintWindow().palette().color(QPalette::ToolTipText);
    int bands = 0;
    bool inked = false;
    for (int y = 1; y < shot.height() - 1; ++y) {
        bool row = false;
        for (int x = 2; x < shot.width() - 2 && !row; ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            row = std::abs(pixel.lightness() - text.lightness()) < 100;
        }
        bands += row && !inked;
        inked = row;
    }
    EXPECT_EQ(bands, lines.size());
    // The last line stands inside the window.
    EXPECT_GE(view.HintWindow().height(), QFontMetrics(view.font()).height() * lines.size() + 8);
    // Column 12 has no hint.
    view.header()->setSectionHidden(12, false);
    view.scrollTo(view.model()->index(row, 12));
    EXPECT_FALSE(view.ShowHintAt(view.visualRect(view.model()->index(row, 12)).center()));
    EXPECT_FALSE(view.HintWindow().isVisible());
}

TEST_F(DriveListWindow, SortAndColumnsComeBackInTheNextRun)
{
    Fleet();
    {
        const auto form = Make();
        TDriveListView &view = form->DriveListView();
        form->Core().DriveListDisplay().SortDriveIndexList(6); // stored order 1: descending now
        view.header()->resizeSection(1, 160);
        view.header()->setSectionHidden(14, false);
        view.header()->moveSection(view.header()->visualIndex(6), 0);
        form->resize(900, 600);
        form->AskExit = [](const QString &, const QString &) { return true; };
        ASSERT_TRUE(form->CloseApplication());
    }
    TServerCoreOptions options;
    options.ProgramFolder = data.File(QStringLiteral("program/"));
    const auto form = std::make_unique<TFormKVLS>(options);
    ASSERT_TRUE(form->FormCreate().IsOk());
    EXPECT_EQ(form->size(), QSize(900, 600)); // the window state of the last run
    form->Init();
    TDriveListView &view = form->DriveListView();
    const TDriveListDisplay &display = form->Core().DriveListDisplay();
    EXPECT_EQ(display.SortColumn(), 6);
    EXPECT_EQ(display.SortOrder(), -1);
    EXPECT_EQ(view.header()->sectionSize(1), 160);
    EXPECT_FALSE(view.header()->isSectionHidden(14));
    EXPECT_TRUE(view.header()->isSectionHidden(15));
    EXPECT_EQ(view.header()->visualIndex(6), 0);
    // The list comes up in the stored order: the worst health first.
    EXPECT_EQ(view.ListModel().DriveAt(0)->Serial, QStringLiteral("A-OK"));
    EXPECT_EQ(view.model()->headerData(6, Qt::Horizontal, TDriveListModel::ImageRole).toInt(), ImageSortDescending);
}

// Columns open at least as wide as their caption, with room for the sort mark, and as
// their widest usual value beside its picture, even where the last run stored the old,
// narrower widths.
TEST_F(DriveListWindow, ColumnsOpenWideEnoughForTheirCaptionAndUsualValue)
{
    Fleet();
    QByteArray stored = "[GUI]\r\n";
    for (int column = 0; column < 12; ++column)
        stored += "MainLVColWidth" + QByteArray::number(column) + (column == 1 ? "=300\r\n" : "=70\r\n");
    WriteFile(data.File(QStringLiteral("korvanel-server.ini")), stored);
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    const QHeaderView *head = view.header();
    QFont bold = head->font();
    bold.setBold(true);
    const QFontMetrics captions(bold);
    for (int column = 0; column < 12; ++column) {
        const QString caption = view.model()->headerData(column, Qt::Horizontal).toString();
        ASSERT_FALSE(caption.isEmpty()) << column;
        EXPECT_GE(head->sectionSize(column), captions.horizontalAdvance(caption) + 16) << caption.toStdString();
    }
    const QFontMetrics cells(view.font());
    const QString size = QLocale().toString(1000.0, 'f', 2) + QStringLiteral(" MB");
    const struct {
        int column;
        QString widest;
        int picture;
    } values[] = {{2, size, 0},
                  {3, size, 0},
                  {4, QLocale().toString(100.0, 'f', 1) + QStringLiteral(" %"), 0},
                  {5, QStringLiteral("100 \u00B0C"), 16},
                  {6, QStringLiteral("100 %"), 16}};
    for (const auto &value : values)
        EXPECT_GE(head->sectionSize(value.column), cells.horizontalAdvance(value.widest) + value.picture + 4)
            << value.widest.toStdString();
    // A wider stored width stays as it was.
    EXPECT_EQ(head->sectionSize(1), 300);
}

// A list opened without the widths of an earlier run shows a host name of nine characters,
// a model name and a RAID volume's free space uncut.
TEST_F(DriveListWindow, FirstOpenShowsHostModelAndRaidSpaceUncut)
{
    test::TReportSpec spec;
    spec.ComputerName = QStringLiteral("WKSTN-042");
    spec.Volumes = {QStringLiteral("Drive=\"D: (#0-1)\" Total_Space=\"476938\" Free_Space=\"238469\"")};
    spec.Disks = {test::MakeDisk(QStringLiteral("R-1"))};
    WriteFile(HostFolder(QStringLiteral("WKSTN-042_61230")) + QLatin1Char('/') + kReportName, test::BuildReport(spec));
    const auto form = Make();
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 1);
    const PDriveRecord drive = view.ListModel().DriveAt(0);
    const TDriveCells &cells = view.Display().Cells();
    ASSERT_EQ(cells.GetPDNodeText(drive, 0).size(), 9) << cells.GetPDNodeText(drive, 0).toStdString();
    ASSERT_EQ(cells.GetPDNodeText(drive, 3), "RAID: " + QLocale().toString(232.88, 'f', 2) + " GB");
    const QFontMetrics metrics(view.font());
    const int rowHeight = view.visualRect(view.model()->index(0, 0)).height();
    for (const int column : {0, 1, 3}) {
        const QString text = cells.GetPDNodeText(drive, column);
        // The state and disk pictures stand before the host and the model.
        const int before = column <= 1 ? rowHeight + 4 : 2;
        EXPECT_GE(view.header()->sectionSize(column), before + metrics.horizontalAdvance(text))
            << text.toStdString();
    }
}
