// The host list dialog and the selection window offscreen: models checked by the item
// model tester, the removal flow through the confirmation stand-in, the check list's
// Space key and the row band.
#include "console/form_host_companions.h"
#include "console/form_hosts.h"
#include "console/form_hosts_filter.h"

#include "core/jobs/pinger.h"
#include "core/jobs/domain_query.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "foundation/ini_file.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/computer_browse_dialog.h"
#include "foundation/widgets/ip_edit.h"
#include "support/agent_sim_process.h"
#include "support/closed_port.h"
#include "support/modal_answer.h"
#include "support/slapd.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QHeaderView>
#include <QKeyEvent>
#include <QApplication>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kvl;

namespace {

class TNoPinger : public IPinger {
public:
    Result<bool> Ping(const QString &, int) const override { return Result<bool>::Ok(false); }
};

// The host list dialog shown empty; its jobs ping nothing.
struct TShownHostList {
    // Declared before Dialog so it is built first and destroyed last; the dialog keeps its address
    // through the settings for its whole life.
    TNoPinger Pinger;
    // The lambda runs at once, inside the member initializer, because TFormHosts takes its
    // settings in the constructor; `this->Pinger` is already constructed by then, as members are
    // built in declaration order.
    TFormHosts Dialog{[this] {
        THostProcessSettings settings;
        settings.Pinger = &Pinger;
        return settings;
    }()};
    TShownHostList()
    {
        // Opens with no rows, so each test adds only the hosts its own flow creates.
        Dialog.InitHostList(0, {}, {});
        Dialog.show();
    }
};

} // namespace

TEST(FormHosts, FillRemoveWithConfirmationAndBand)
{
    test::TTempDataFolder folder;
    TFormHosts dialog{THostProcessSettings()};
    // Fatal mode aborts at the first breach of the model contract, so every insert and removal
    // below is checked as it happens, not only through the final counts.
    QAbstractItemModelTester tester(&dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Each line is host, port and an empty description. "b" comes before "a" here, yet row 0 reads
    // "a" below, which shows the sort applied at opening.
    dialog.InitHostList(0, {QStringLiteral("b,61230,"), QStringLiteral("a,61230,")}, {});
    // The added host is placed after the two loaded ones, at row 2; its cell in column 3 shows
    // "-".
    dialog.AddHost(QStringLiteral("new"), 5, QString());
    ASSERT_EQ(dialog.Model().rowCount(), 3);
    EXPECT_EQ(dialog.Model().index(0, 0).data().toString(), QStringLiteral("a")); // sorted ascending at opening
    EXPECT_EQ(dialog.Model().index(2, 3).data().toString(), QStringLiteral("-"));

    int asked = 0;
    dialog.AskRemoval = [&](bool &deleteData) {
        ++asked;
        deleteData = true;
        return 2; // cancelled
    };
    // With all three rows selected, two of them loaded, `asked` reaches 1: one question covers the
    // whole batch, not one per row.
    dialog.ListView()->selectAll();
    dialog.RemoveSelected();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.Rows().Count(), 3);

    // Only an added row: no question.
    dialog.ListView()->selectionModel()->select(dialog.Model().index(2, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Only the added row (row 2) is selected: `asked` stays 1 while the count drops to 2, so a row
    // that was never loaded goes without a question.
    dialog.RemoveSelected();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.Rows().Count(), 2);

    // Answer 1 with deleteData false: the rows go and their keys end in ArchiveList;
    // KeysInTheListSelectAndRemove shows the same answer with deleteData true filling DeleteList
    // instead.
    dialog.AskRemoval = [](bool &deleteData) {
        deleteData = false;
        return 1;
    };
    dialog.ListView()->selectAll();
    dialog.RemoveSelected();
    EXPECT_EQ(dialog.Rows().Count(), 0);
    // A key is host, "*", port: "a*61230" for line "a,61230,", listed in row order.
    EXPECT_EQ(dialog.Rows().ArchiveList, (QStringList{"a*61230", "b*61230"}));

    // These checks and those in RowsAreDrawnInBands (rows 1, 4, 7) agree with bands three rows
    // tall: rows 0 to 2 white, 3 to 5 grey F3F3F3, 6 onward white again.
    EXPECT_EQ(RowBandColor(2), QColor(Qt::white));
    EXPECT_EQ(RowBandColor(3), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(RowBandColor(6), QColor(Qt::white));
}

TEST(FormHostsFilter, SpaceTogglesAndMovesDown)
{
    test::TTempDataFolder folder;
    TFormHostsFilter filter{THostProcessSettings()};
    QAbstractItemModelTester tester(&filter.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.DisplayLangItems();
    // Three lines without ports; LoadHostList builds the model rows from them.
    filter.SetHostLines({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    filter.LoadHostList();
    filter.show();
    TCheckListView *list = filter.ListView();
    // The current row must be set first, since Space acts on the current row and then moves it.
    list->setCurrentIndex(filter.Model().index(0, 0));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // After one Space, row 0's FieldChecked reads "0": lines start checked, Space unchecks, and
    // the current row moves from 0 to 1.
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(filter.Lines().Field(0, FieldChecked), QStringLiteral("0"));
    EXPECT_EQ(list->currentIndex().row(), 1);
    // The second Space unchecks row 1 and moves to row 2, leaving one of the three lines checked
    // ("c").
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(filter.Lines().SelectedCount(), 1);
    // Row 1 still shows "-" in the status column: the scan has not reported anything for it yet.
    EXPECT_EQ(filter.Model().index(1, ColumnStatus).data().toString(), QStringLiteral("-"));

    // OK before the scan ran: it waits for the scan, then ends with the checked lines.
    filter.OkClicked();
    // The scan runs on its own thread: a loaded machine may take seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !filter.isVisible(); }, 30000));
    // A result of 1 is QDialog::Accepted; ChosenHosts holds only the one line left checked.
    EXPECT_EQ(filter.result(), 1);
    EXPECT_EQ(filter.ChosenHosts().size(), 1);
}

namespace {

// Whether the sort mark at the right of a header section points up: its rows of dark
// pixels grow wider downwards.
bool SortMarkPointsUp(QHeaderView *header, int section)
{
    // grab() may return an image larger than the widget on a high-density screen, so widget
    // coordinates are scaled by image.width() / header->width(): a section ending at 200 px in a
    // 400 px header grabbed 800 px wide gives right = 400.
    const QImage image = header->grab().toImage();
    const int right = (header->sectionViewportPosition(section) + header->sectionSize(section)) * image.width()
        / header->width();
    int firstWidth = 0, lastWidth = 0;
    // The two pixel rows at the top and at the bottom are skipped, keeping the header's border
    // lines out of the count.
    for (int y = 2; y < image.height() - 2; ++y) {
        int dark = 0;
        // Only a strip from 28 to 3 pixels left of the section's right edge is scanned, clamped at
        // x = 0, so caption text farther left is not counted.
        for (int x = std::max(0, right - 28); x < right - 3; ++x)
            dark += qGray(image.pixel(x, y)) < 170;
        // firstWidth keeps the dark count of the first row that has any, lastWidth that of the
        // last; widths 1, 3, 5, 7 give 1 and 7, a triangle widening downwards, so the mark points
        // up.
        if (dark > 0) {
            if (firstWidth == 0)
                firstWidth = dark;
            lastWidth = dark;
        }
    }
    // With no dark pixel both widths stay 0: the test fails here and the function returns false.
    EXPECT_GT(firstWidth + lastWidth, 0) << "no sort mark drawn";
    return lastWidth > firstWidth;
}

} // namespace

// Agents that share one address are told apart by the port each row shows, under column
// titles that differ; the port column sorts as numbers. The sort mark agrees with the
// rows, as in the drive list: up while they ascend, down once they descend.
TEST(FormHostsFilter, RowsOfOneAddressShowTheirPortsUnderTitlesApart)
{
    test::TTempDataFolder folder;
    TFormHostsFilter filter{THostProcessSettings()};
    filter.DisplayLangItems();
    // Three lines for one address: one with port 61231, one with port 9, one with none.
    filter.SetHostLines({QStringLiteral("127.0.0.1,61231"), QStringLiteral("127.0.0.1,9"), QStringLiteral("127.0.0.1")});
    filter.LoadHostList();
    filter.show();
    // Waits until the window is exposed, so the header has its geometry and grab() draws the real
    // sort mark.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&filter));
    QHeaderView *header = filter.ListView()->header();
    EXPECT_TRUE(SortMarkPointsUp(header, ColumnHost));
    QStringList titles;
    for (int column = 0; column < header->count(); ++column)
        titles << filter.ListView()->model()->headerData(column, Qt::Horizontal).toString();
    // A repeated title makes the set smaller than the list, and the message prints every title.
    EXPECT_EQ(titles.size(), QSet<QString>(titles.begin(), titles.end()).size()) << qPrintable(titles.join(QLatin1String(" | ")));
    const auto ports = [&filter] {
        QStringList shown;
        for (int row = 0; row < filter.Model().rowCount(); ++row)
            shown << filter.Model().index(row, ColumnPort).data().toString();
        return shown;
    };
    // A line without a port is probed, and added, on the agent's default port.
    const QStringList loaded = ports();
    // Compared as sets, since this check does not fix the order; the line without a port shows
    // 61230.
    EXPECT_EQ(QSet<QString>(loaded.begin(), loaded.end()), (QSet<QString>{"61231", "9", "61230"}));
    // The first click on the port column gives 61231, 61230, 9. That is numeric descending; as
    // text, descending would give 9, 61231, 61230.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ColumnPort) + 5, header->height() / 2));
    EXPECT_EQ(ports(), (QStringList{"61231", "61230", "9"}));
    // The second click reverses to 9, 61230, 61231; as text, ascending would give 61230, 61231, 9.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ColumnPort) + 5, header->height() / 2));
    EXPECT_EQ(ports(), (QStringList{"9", "61230", "61231"}));
    // After the rows were sorted by port, a click on the host column leaves its mark no longer
    // pointing up.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ColumnHost) + 5, header->height() / 2));
    EXPECT_FALSE(SortMarkPointsUp(header, ColumnHost));
}

TEST(FormHosts, TestRunDisablesTheListShowsProgressAndSelectsTheFailedRows)
{
    test::TTempDataFolder folder;
    test::TAgentSimProcess sim;
    // One simulated agent; its port is read from sim.Ports[0].
    ASSERT_TRUE(sim.Start(1));
    // A port with nothing listening, so the row using it fails while the agent's row succeeds.
    const test::TClosedPort closed;
    const int closedPort = closed.Port();
    TNoPinger pinger;
    THostProcessSettings settings;
    settings.Pinger = &pinger;
    TFormHosts dialog{settings};
    dialog.InitHostList(0, {QStringLiteral("127.0.0.1,%1,").arg(sim.Ports[0]), QStringLiteral("127.0.0.1,%1,").arg(closedPort)},
                        {});
    dialog.show();
    // Answers true up front, so CheckSelected does not wait on a question.
    dialog.AskUseAll = [] { return true; };
    ASSERT_TRUE(dialog.CheckSelected());
    // The spy is attached before processing starts, so a BatchEnded emitted early is still caught.
    QSignalSpy ended(&dialog.Jobs(), &THostListJobs::BatchEnded);
    dialog.StartHostProcessing(QStringLiteral("0000"));
    // While the batch runs, the dialog is disabled, yet the processing panel is shown and enabled.
    EXPECT_FALSE(dialog.isEnabled());
    EXPECT_TRUE(dialog.Processing()->isVisible());
    EXPECT_TRUE(dialog.Processing()->isEnabled());
    // Waits up to 30 s for the batch to end; the ASSERT stops the test if it never does.
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_FALSE(dialog.Processing()->isVisible());
    // "2 / 2": both hosts were counted, the failed one included.
    EXPECT_EQ(dialog.Processing()->CountLabel()->text(), QStringLiteral("2 / 2"));
    // After the batch, exactly one row is selected, and it is the row on the closed port.
    const QModelIndexList selected = dialog.ListView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(dialog.Rows().At(selected.first().row()).PortText, QString::number(closedPort));
    EXPECT_FALSE(dialog.Processing()->Memo1()->toPlainText().isEmpty());
}

TEST(FormHosts, RowsAreDrawnInBands)
{
    test::TTempDataFolder folder;
    TFormHosts dialog{THostProcessSettings()};
    QStringList lines;
    // Eight hosts, rows 0 to 7, cross two band edges.
    for (int i = 0; i < 8; ++i)
        lines.append(QStringLiteral("host%1,61230,").arg(i));
    dialog.InitHostList(0, lines, {});
    dialog.resize(800, 500);
    dialog.show();
    // Lets layout and painting settle before the viewport is grabbed.
    QApplication::processEvents();
    TCheckListView *list = dialog.ListView();
    const QImage image = list->viewport()->grab().toImage();
    // Far right of the description column, clear of any text.
    const int x = list->columnViewportPosition(2) + list->columnWidth(2) - 3;
    // The point is scaled from widget to image pixels, as in SortMarkPointsUp.
    const auto pixelOfRow = [&](int row) {
        const QRect rect = list->visualRect(dialog.Model().index(row, 2));
        return image.pixelColor(x * image.width() / list->viewport()->width(),
                                rect.center().y() * image.height() / list->viewport()->height());
    };
    // Rows 1, 4 and 7 are one row from each of three bands.
    EXPECT_EQ(pixelOfRow(1), QColor(Qt::white));
    EXPECT_EQ(pixelOfRow(4), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(pixelOfRow(7), QColor(Qt::white));
}

TEST(FormHostsFilter, OkWaitsForTheKnownClientsAndDropsThemIntoFiltered)
{
    test::TTempDataFolder folder;
    // A folder named host, "_", port under the host data root, holding a report copied from the
    // fixtures, makes WS-ALPHA a host the server already knows.
    const QString hostFolder = GetHostDataRoot() + QStringLiteral("/WS-ALPHA_61230");
    QDir().mkpath(hostFolder);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml"),
                            hostFolder + QStringLiteral("/data_2026_01_02.xml")));
    TNoPinger pinger;
    THostProcessSettings settings;
    settings.Pinger = &pinger;
    TFormHostsFilter filter{settings};
    filter.DisplayLangItems();
    // The known host is typed in lower case with port 1, while its folder is upper case with
    // 61230; the checks below still drop it.
    filter.SetHostLines({QStringLiteral("ws-alpha,1"), QStringLiteral("new-pc,1")});
    filter.LoadHostList();
    filter.StartTimer();
    filter.show();
    // OK comes before the scan has begun, so it must wait for the scan and not end at once.
    filter.OkClicked(); // before the scan has even started
    // The window is disabled while OK waits.
    EXPECT_FALSE(filter.isEnabled());
    // The scan runs on its own thread: a loaded machine may take seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !filter.isVisible(); }, 30000));
    ASSERT_FALSE(filter.isVisible());
    EXPECT_EQ(filter.result(), 1);
    ASSERT_EQ(filter.ChosenHosts().size(), 1);
    EXPECT_EQ(filter.ChosenHosts().first().Host, QStringLiteral("new-pc"));
    QFile log(folder.File(QLatin1String(kFilteredLogName)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The filtered log gets the known host in upper case, then " = " with nothing after it, ending
    // in CRLF.
    EXPECT_EQ(log.readAll(), QByteArray("WS-ALPHA = \r\n"));
    // The status counts the hosts the server knew, and says so.
    const auto *status = filter.findChild<QStatusBar *>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Hosts already known to the server: 1, completed"));
}

TEST(FormHosts, KeysInTheListSelectAndRemove)
{
    test::TTempDataFolder folder;
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {QStringLiteral("a,1,"), QStringLiteral("b,1,")}, {});
    dialog.show();
    const auto press = [&](Qt::Key key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(dialog.ListView(), &event);
    };
    // "+" selects both rows, "-" clears the selection, and the second "+" selects both again for
    // Delete.
    press(Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(dialog.ListView()->selectionModel()->selectedRows().size(), 2);
    press(Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_TRUE(dialog.ListView()->selectionModel()->selectedRows().isEmpty());
    press(Qt::Key_Plus, QStringLiteral("+"));
    dialog.AskRemoval = [](bool &deleteData) {
        deleteData = true;
        return 1;
    };
    // Delete goes through AskRemoval: answer 1 with deleteData true removes both rows, and their
    // keys go to DeleteList.
    press(Qt::Key_Delete, QString());
    EXPECT_EQ(dialog.Rows().Count(), 0);
    EXPECT_EQ(dialog.Rows().DeleteList, (QStringList{"a*1", "b*1"}));
}

namespace {

// Finds a push button by object name anywhere under the widget. A missing one is a non-fatal
// failure that names it, and nullptr comes back.
QPushButton *DialogButton(const QWidget &dialog, const char *name)
{
    auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

} // namespace

// The name as a network browser writes it, two backslashes first, is taken without them,
// through the single-host dialog typed and confirmed; the range dialog adds its addresses
// with the description typed there.
TEST(FormHosts, SingleHostAndRangeDialogsAddWhatWasTyped)
{
    test::TTempDataFolder folder;
    // With the selection window off, a typed host is added directly, so only the single-host,
    // range and message windows are answered below.
    HostListShared().UseSelectionWindow = false;
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    QStringList boxes;
    QString typedHost;
    // Each branch plays the user for one kind of window opened during the clicks that follow;
    // every message box text is kept in `boxes`.
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            boxes << box->text();
            box->close();
        } else if (auto *single = qobject_cast<TFormSingleHost *>(window)) {
            // Once a box has appeared, the reopened single-host dialog is cancelled, so the second
            // attempt ends with one box and no new row.
            if (!boxes.isEmpty()) {
                single->reject();
                return;
            }
            // Cleared before typing, so text left from an earlier attempt does not run into the
            // new name.
            single->HostEdit()->setText(QString());
            QTest::keyClicks(single->HostEdit(), typedHost);
            QTest::keyClick(single->HostEdit(), Qt::Key_Return);
        } else if (auto *range = qobject_cast<TFormIPRange *>(window)) {
            range->StartEdit()->SetText(QStringLiteral("10.0.0.1"));
            range->EndEdit()->SetText(QStringLiteral("10.0.0.3"));
            QTest::keyClicks(range->DescriptionEdit(), QStringLiteral("lab"));
            QTest::keyClick(range->DescriptionEdit(), Qt::Key_Return);
        }
    });

    // The C++ literal holds two backslashes followed by pc9.
    typedHost = QStringLiteral("\\\\pc9");
    QTest::mouseClick(DialogButton(dialog, "XiButton2"), Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(dialog.Rows().Count(), 1);
    EXPECT_EQ(dialog.Rows().At(0).Caption, QStringLiteral("pc9"));
    // No port was typed, so the row gets 61230.
    EXPECT_EQ(dialog.Rows().At(0).PortText, QStringLiteral("61230"));

    // A separator after the backslashes still names no host folder.
    typedHost = QStringLiteral("\\\\pc9\\share");
    QTest::mouseClick(DialogButton(dialog, "XiButton2"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().endsWith(QStringLiteral("pc9\\share"))) << boxes.first().toStdString();
    EXPECT_EQ(dialog.Rows().Count(), 1);

    QTest::mouseClick(DialogButton(dialog, "XiButton3"), Qt::LeftButton);
    ASSERT_EQ(dialog.Rows().Count(), 4);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(dialog.Rows().At(i).Caption, QStringLiteral("10.0.0.%1").arg(i));
        EXPECT_EQ(dialog.Rows().At(i).PortText, QStringLiteral("61230"));
        EXPECT_EQ(dialog.Rows().At(i).Description, QStringLiteral("lab"));
    }
}

// A range typed with a port of its own: the selection window shows that port on every
// address, asks the agent there, and the host is added on it.
TEST(FormHosts, RangeWithATypedPortIsProbedAndAddedOnThatPort)
{
    test::TTempDataFolder folder;
    test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(1));
    const QString port = QString::number(sim.Ports[0]);
    // The agent's port must differ from kProbePort; otherwise a pass could not show that the typed
    // port was the one used.
    ASSERT_NE(sim.Ports[0], kProbePort);
    HostListShared().UseSelectionWindow = true;
    // Puts the shared flag back to false on every exit, a failed ASSERT included.
    const auto restore = qScopeGuard([] { HostListShared().UseSelectionWindow = false; });
    TShownHostList shown;
    TFormHosts &dialog = shown.Dialog;
    QString shownPort, status;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *range = qobject_cast<TFormIPRange *>(window)) {
            range->StartEdit()->SetText(QStringLiteral("127.0.0.1"));
            range->EndEdit()->SetText(QStringLiteral("127.0.0.1"));
            // Ctrl+A selects the port edit's current text, so the typed port replaces it.
            QTest::keyClick(range->PortEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(range->PortEdit(), port);
            QTest::keyClick(range->PortEdit(), Qt::Key_Return);
        } else if (auto *filter = qobject_cast<TFormHostsFilter *>(window)) {
            const QModelIndex statusCell = filter->Model().index(0, ColumnStatus);
            // Waits up to 30 s for the status cell to leave "-", that is, for the probe on the
            // typed port to report.
            EXPECT_TRUE(QTest::qWaitFor([&] { return statusCell.data().toString() != QLatin1String("-"); }, 30000));
            shownPort = filter->Model().index(0, ColumnPort).data().toString();
            status = statusCell.data().toString();
            filter->PreventDuplicates()->setChecked(false);
            QTest::mouseClick(DialogButton(*filter, "XiButtonOk"), Qt::LeftButton);
        } else {
            // Any other window fails the test and is closed, so the click that opened it can
            // return.
            ADD_FAILURE() << "unexpected window " << window->metaObject()->className();
            window->close();
        }
    });
    QTest::mouseClick(DialogButton(dialog, "XiButton3"), Qt::LeftButton);
    EXPECT_EQ(shownPort, port);
    // Only the start is compared: the status may carry more after that text.
    EXPECT_TRUE(status.startsWith(LangText(200122))) << status.toStdString();
    ASSERT_EQ(dialog.Rows().Count(), 1);
    EXPECT_EQ(dialog.Rows().At(0).PortText, port);
}

// An import file as users write it, a blank after each comma: the description is taken
// without it, read from the file and through the selection window.
TEST(FormHosts, ImportedDescriptionsLoseTheBlankAfterTheComma)
{
    test::TTempDataFolder folder;
    const QString file = folder.File(QStringLiteral("hosts.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The second line has a blank before the port, two blanks before the description and one after
    // it.
    out.write("host1,61230, mail server\r\nhost2, 61231,  print server \r\n");
    out.close();
    const Result<QStringList> lines = ReadImportFile(file);
    ASSERT_TRUE(lines);
    const TImportLines parsed = ParseImportLines(lines.Value(), 61230);
    ASSERT_EQ(parsed.Hosts.size(), 2);
    // Blanks are removed on both sides: "  print server " becomes "print server".
    EXPECT_EQ(parsed.Hosts[0].Description, QStringLiteral("mail server"));
    EXPECT_EQ(parsed.Hosts[1].Description, QStringLiteral("print server"));

    TShownHostList shown;
    TFormHosts &dialog = shown.Dialog;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *filter = qobject_cast<TFormHostsFilter *>(window)) {
            // Unchecks the first check box the selection window holds, then confirms with OK.
            filter->findChild<QCheckBox *>()->setChecked(false);
            QTest::mouseClick(DialogButton(*filter, "XiButtonOk"), Qt::LeftButton);
        }
    });
    dialog.ShowFilterWindow(lines.Value(), -1, QString());
    ASSERT_EQ(dialog.Rows().Count(), 2);
    EXPECT_EQ(dialog.Rows().At(0).Description, QStringLiteral("mail server"));
    // " 61231" is still taken as port 61231, despite the blank before it.
    EXPECT_EQ(dialog.Rows().At(1).PortText, QStringLiteral("61231"));
    EXPECT_EQ(dialog.Rows().At(1).Description, QStringLiteral("print server"));
}

// "Browse" lists the computers the local network announces (avahi-browse, here a stand-in
// on the search path) and adds the one picked; without the program it says why.
TEST(FormHosts, BrowseAddsAnAnnouncedComputerOrSaysWhyItCannot)
{
    test::TTempDataFolder folder;
    QTemporaryDir bin;
    // The script prints three records: an entry for pc9 and its resolved line giving pc9.local,
    // then an entry for NAS with no resolved line. The list then shows "NAS" and "pc9.local".
    ASSERT_TRUE(test::WriteStandInProgram(bin.filePath(QStringLiteral("avahi-browse")),
                                          "#!/bin/sh\n"
                                          "printf '+;eth0;IPv4;pc9 [aa:bb];_workstation._tcp;local\\n'\n"
                                          "printf '=;eth0;IPv4;pc9 [aa:bb];_workstation._tcp;local;pc9.local;10.1.1.9;9;\\n'\n"
                                          "printf '+;eth0;IPv4;NAS;_smb._tcp;local\\n'\n"));
    QTemporaryDir emptyBin;
    // Saved so PATH can be put back after both runs.
    const QByteArray path = qgetenv("PATH");
    TAvahiComputerBrowser browser;
    SetComputerBrowser(&browser);
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    QStringList boxes;
    QStringList listed;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            boxes << box->text();
            box->close();
        } else if (auto *browse = qobject_cast<TComputerBrowseDialog *>(window)) {
            // Waits up to 60 s for both names; item 1 is then clicked and confirmed, and it is
            // pc9.local.
            EXPECT_TRUE(QTest::qWaitFor([&] { return browse->List()->count() == 2; }, 60000));
            for (int i = 0; i < browse->List()->count(); ++i)
                listed << browse->List()->item(i)->text();
            QTest::mouseClick(browse->List()->viewport(), Qt::LeftButton, {},
                              browse->List()->visualItemRect(browse->List()->item(1)).center());
            QTest::mouseClick(browse->OkButton(), Qt::LeftButton);
        }
    });

    qputenv("PATH", bin.path().toUtf8());
    QTest::mouseClick(DialogButton(dialog, "XiButton7"), Qt::LeftButton);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("NAS"), QStringLiteral("pc9.local")}));
    ASSERT_EQ(dialog.Rows().Count(), 1);
    EXPECT_EQ(dialog.Rows().At(0).Caption, QStringLiteral("pc9.local"));
    EXPECT_TRUE(boxes.isEmpty());

    // An empty folder as PATH: the program is not found, a box gives AvahiBrowseMissingText, and
    // the row count stays 1.
    qputenv("PATH", emptyBin.path().toUtf8());
    QTest::mouseClick(DialogButton(dialog, "XiButton7"), Qt::LeftButton);
    // PATH and the browser are restored before the ASSERTs, so a failure cannot leave them
    // changed.
    qputenv("PATH", path);
    SetComputerBrowser(nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), AvahiBrowseMissingText());
    EXPECT_EQ(dialog.Rows().Count(), 1);
}

// Without WMI the domain box offers the naming context of the directory the settings
// name, as a dotted domain name.
TEST(FormHosts, DomainBoxOffersTheDirectorysNamingContext)
{
    test::TTempDataFolder folder;
    test::TSlapd slapd;
    // A directory holding one computer, PC1; its URI is then written into the settings file.
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    ASSERT_TRUE(UpdateSettingsFile(SettingsFilePath(), [&](IniFile &ini) {
        ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryUriKey), slapd.Uri());
    }));
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    QString offered;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *input = qobject_cast<QInputDialog *>(window)) {
            // The directory is asked in the background: its answer fills the open box.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !input->textValue().isEmpty(); }, 15000));
            offered = input->textValue();
            input->reject();
        }
    });
    QTest::mouseClick(DialogButton(dialog, "XiButton11"), Qt::LeftButton);
    // The directory's base DC=example,DC=test is offered as "example.test".
    EXPECT_EQ(offered, QStringLiteral("example.test"));
}

namespace {

// Stands between the program and a directory: takes each connection at once and passes
// nothing on, either way, until released.
class TLateRelay : public QObject {
public:
    // Listens on a free port of the loopback address; Port() tells which.
    explicit TLateRelay(int target) : m_target(quint16(target))
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, pairing it with a socket toward the target. That
            // socket is a child of the client socket, so it is deleted with it.
            while (QTcpSocket *client = m_listener.nextPendingConnection()) {
                auto *directory = new QTcpSocket(client);
                m_pairs.append(std::make_pair(client, directory));
                for (QTcpSocket *socket : {client, directory})
                    connect(socket, &QTcpSocket::readyRead, this, &TLateRelay::Pump);
                connect(directory, &QTcpSocket::connected, this, &TLateRelay::Pump);
                // A close on either side closes the other.
                connect(directory, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                connect(client, &QTcpSocket::disconnected, directory, &QTcpSocket::disconnectFromHost);
                // Once released, a new connection is passed through at once.
                if (m_released)
                    directory->connectToHost(QHostAddress::LocalHost, m_target);
            }
        });
    }
    quint16 Port() const { return m_listener.serverPort(); }
    qsizetype Connections() const { return m_pairs.size(); }
    // Connects the directory side of every pair held so far; the `connected` signal then runs
    // Pump, which moves what the client sent while held.
    void Release()
    {
        m_released = true;
        for (const auto &[client, directory] : std::as_const(m_pairs))
            directory->connectToHost(QHostAddress::LocalHost, m_target);
    }

private:
    // Copies waiting bytes both ways for each pair whose directory side is connected; for the
    // others, data stays buffered in the client socket.
    void Pump()
    {
        for (const auto &[client, directory] : std::as_const(m_pairs)) {
            if (directory->state() != QAbstractSocket::ConnectedState)
                continue;
            directory->write(client->readAll());
            client->write(directory->readAll());
        }
    }

    quint16 m_target;
    QTcpServer m_listener;
    QList<std::pair<QTcpSocket *, QTcpSocket *>> m_pairs;
    bool m_released = false;
};

} // namespace

// The domain box opens while the directory is still asked for its domain, and when the
// directory answers after the user typed, what was typed stays; the directory's domain
// shows behind the text, should it be emptied.
TEST(FormHosts, DomainBoxKeepsWhatWasTypedWhenTheDirectoryAnswersLater)
{
    test::TTempDataFolder folder;
    test::TSlapd slapd;
    ASSERT_TRUE(slapd.Start({QStringLiteral("PC1")}));
    // The settings name the relay, not the directory, so the answer can be held back until the
    // user has typed.
    TLateRelay relay(slapd.Port);
    ASSERT_TRUE(UpdateSettingsFile(SettingsFilePath(), [&](IniFile &ini) {
        ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryUriKey),
                        QStringLiteral("ldap://127.0.0.1:%1/").arg(relay.Port()));
    }));
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    bool emptyWhileAsked = false;
    QString offered, kept;
    test::TModalAnswerer answer([&](QWidget *window) {
        auto *input = qobject_cast<QInputDialog *>(window);
        if (!input)
            return;
        auto *edit = input->findChild<QLineEdit *>();
        ASSERT_TRUE(edit);
        // A connection at the relay means the query is in flight; it is held there, and the box
        // must still be empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return relay.Connections() > 0; }, 15000));
        emptyWhileAsked = input->textValue().isEmpty();
        QTest::keyClicks(edit, QStringLiteral("typed.example"));
        // Released only after typing, so the directory's answer arrives over text the user already
        // entered.
        relay.Release();
        // The answer shows as placeholder text, while textValue keeps "typed.example".
        EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->placeholderText().isEmpty(); }, 15000));
        offered = edit->placeholderText();
        kept = input->textValue();
        input->reject();
    });
    QTest::mouseClick(DialogButton(dialog, "XiButton11"), Qt::LeftButton);
    EXPECT_TRUE(emptyWhileAsked);
    EXPECT_EQ(offered, QStringLiteral("example.test"));
    EXPECT_EQ(kept, QStringLiteral("typed.example"));
}

// A directory that takes the connection and never answers: the listing shows that it is
// working and can be cancelled; a second request meanwhile is refused in words; after
// the cancel a new listing starts, and closing the host list gives it up.
TEST(FormHosts, DomainListingOfASilentDirectoryShowsItsWorkAndCanBeCancelled)
{
    test::TTempDataFolder folder;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Takes each connection and never reads or writes; the socket stays with the server as its
    // parent.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { silent.nextPendingConnection(); });
    ASSERT_TRUE(UpdateSettingsFile(SettingsFilePath(), [&](IniFile &ini) {
        ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryUriKey),
                        QStringLiteral("ldap://127.0.0.1:%1/").arg(silent.serverPort()));
    }));
    HostListShared().UseSelectionWindow = false;
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    int asked = 0;
    QStringList boxes;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *input = qobject_cast<QInputDialog *>(window)) {
            ++asked;
            // The domain is typed and confirmed, which starts the listing against the silent
            // server.
            input->setTextValue(QStringLiteral("example.test"));
            input->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(window)) {
            boxes << box->text();
            box->accept();
        }
    });
    QPushButton *domain = DialogButton(dialog, "XiButton11");
    QTest::mouseClick(domain, Qt::LeftButton);
    // The progress window is found among the host list's children by its object name.
    auto *progress = dialog.findChild<QDialog *>(QStringLiteral("DomainProgress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->findChild<QLabel *>()->text().contains(QStringLiteral("example.test")));
    // A tool window of the host list, which the window system keeps above it.
    EXPECT_EQ(progress->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    ASSERT_TRUE(progress->windowHandle());
    EXPECT_EQ(progress->windowHandle()->transientParent(), dialog.windowHandle());

    // A second click while the listing runs opens no input box (`asked` stays 1) and shows one box
    // saying "still being asked".
    QTest::mouseClick(domain, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("still being asked"))) << boxes.first().toStdString();

    // Cancel hides the progress window and puts the cursor back to an arrow.
    QTest::mouseClick(DialogButton(*progress, "XiButtonCancel"), Qt::LeftButton);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
    // After the cancel, a new request asks again and shows progress without another box.
    QTest::mouseClick(domain, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(progress->isVisible());
    // Closing the host list gives the listing up with it.
    QTest::mouseClick(DialogButton(dialog, "XiButtonCancel"), Qt::LeftButton);
    EXPECT_FALSE(progress->isVisible());
}

// What the directory gives reaches the user in words: a list its size limit cut (also by
// a server that takes no pages, or only small ones), no computer under the base, a server
// that cannot be reached, a base that does not exist, a bind refused because the stored
// password cannot be read. A password of hexadecimal digits written after "plain:" binds.
TEST(FormHosts, DomainListingSaysWhatTheDirectoryGave)
{
    HostListShared().UseSelectionWindow = false;
    const test::TClosedPort closed;
    // With 5 computers and a size limit of 3, three rows are added and this text is shown.
    const QString cut = QStringLiteral("Only 3 computers were listed: the directory's size limit cut the list short.");
    const QString pin = QStringLiteral("cn=pin,") + QLatin1String(test::kSuffix);
    // Per case: slapd size-limit settings, number of computers, domain typed, whether the URI
    // points at the closed port, bind DN and password to store, text the first box must contain,
    // rows expected.
    const struct {
        const char *name;
        const char *sizeLimit;
        int computers;
        const char *domain;
        bool closedServer;
        QString bindDN, password;
        QString box;
        int rows;
    } cases[] = {
        {"cut", "3", 5, "example.test", false, {}, {}, cut, 3},
        {"no pages", "size.soft=3 size.hard=unlimited size.prtotal=disabled", 5, "example.test", false, {}, {}, cut, 3},
        {"pages under 10", "size.soft=3 size.hard=unlimited size.pr=5", 5, "example.test", false, {}, {}, cut, 3},
        {"none", "unlimited", 0, "example.test", false, {}, {},
         QStringLiteral("No computer was found under DC=example,DC=test."), 0},
        {"no base", "unlimited", 1, "nowhere.test", false, {}, {},
         QStringLiteral("search: No such object (server ldap://127.0.0.1:"), 0},
        {"down", "unlimited", 1, "example.test", true, {}, {},
         QStringLiteral("bind: Can't contact LDAP server (server ldap://127.0.0.1:%1").arg(closed.Port()), 0},
        {"plain pin", "unlimited", 0, "example.test", false, pin, QStringLiteral("plain:cafe1234"),
         QStringLiteral("No computer was found under DC=example,DC=test."), 0},
        {"pin read as scrambled", "unlimited", 1, "example.test", false, pin, QStringLiteral("cafe1234"),
         QStringLiteral("the stored password (LdapPassword in section [Directory] of korvanel-server.ini) is damaged"),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new data folder and directory for each case, so settings and rows from one case do not
        // reach the next.
        test::TTempDataFolder folder;
        test::TSlapd slapd;
        slapd.SizeLimit = QLatin1String(c.sizeLimit);
        // The pin entry is loaded in every case; only the cases with a bindDN bind with it.
        slapd.ExtraLdif = QStringLiteral("dn: %1\nobjectClass: person\ncn: pin\nsn: Pin\nuserPassword: cafe1234\n\n").arg(pin);
        QStringList computers;
        for (int i = 1; i <= c.computers; ++i)
            computers.append(QStringLiteral("PC%1").arg(i));
        ASSERT_TRUE(slapd.Start(computers));
        // In the "down" case slapd still runs, but the settings name the closed port instead.
        const QString uri = c.closedServer ? QStringLiteral("ldap://127.0.0.1:%1/").arg(closed.Port()) : slapd.Uri();
        ASSERT_TRUE(UpdateSettingsFile(SettingsFilePath(), [&](IniFile &ini) {
            ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryUriKey), uri);
            // Bind DN and password are written only when the case has one, so the other cases keep
            // no stored credentials.
            if (!c.bindDN.isEmpty()) {
                ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryBindDNKey), c.bindDN);
                ini.WriteString(QLatin1String(kDirectorySection), QLatin1String(kDirectoryPasswordKey), c.password);
            }
        }));
        TFormHosts dialog{THostProcessSettings()};
        dialog.InitHostList(0, {}, {});
        dialog.show();
        QStringList boxes;
        test::TModalAnswerer answer([&](QWidget *window) {
            if (auto *input = qobject_cast<QInputDialog *>(window)) {
                input->setTextValue(QLatin1String(c.domain));
                input->accept();
            } else if (auto *box = qobject_cast<QMessageBox *>(window)) {
                boxes.append(box->text());
                box->accept();
            } else {
                ADD_FAILURE() << "unexpected window " << window->metaObject()->className();
                window->close();
            }
        });
        QTest::mouseClick(DialogButton(dialog, "XiButton11"), Qt::LeftButton);
        // Waits up to 30 s for the first box; `contains` lets the text run on after the part
        // checked, for example the server's port.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 30000));
        EXPECT_TRUE(boxes.first().contains(c.box)) << boxes.first().toStdString();
        EXPECT_EQ(dialog.Rows().Count(), c.rows);
    }
}

// The range dialog typed into as a user does: a click on an octet showing "0", Tab, a
// typed point, Ctrl+A; the address typed is the address scanned. Escape in an octet
// closes the dialog without adding anything.
TEST(FormHosts, RangeOctetsTakeTheAddressTyped)
{
    test::TTempDataFolder folder;
    HostListShared().UseSelectionWindow = false;
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {}, {});
    dialog.show();
    // Each character goes to whichever widget has focus at that moment, so a typed point moving
    // focus to the next octet is part of what is tested.
    const auto type = [](const char *keys) {
        for (const char *key = keys; *key; ++key)
            QTest::keyClick(QApplication::focusWidget(), *key);
    };
    const auto clickOctet = [](TIPEdit *edit, int octet) {
        // Right of the digit, where a click leaves the caret after the "0".
        QLineEdit *field = edit->Octet(octet);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));
    };
    bool escape = false;
    QStringList selected;
    test::TModalAnswerer answer([&](QWidget *window) {
        auto *range = qobject_cast<TFormIPRange *>(window);
        if (!range)
            return;
        // The range window is made active, so clicks and keys reach it and focus follows them.
        QApplication::setActiveWindow(range);
        ASSERT_TRUE(QTest::qWaitForWindowActive(range));
        if (escape) {
            clickOctet(range->StartEdit(), 2);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (range->isVisible()) {
                ADD_FAILURE() << "Escape left the dialog open";
                range->reject();
            }
            return;
        }
        clickOctet(range->StartEdit(), 0);
        EXPECT_EQ(QApplication::focusWidget(), range->StartEdit()->Octet(0));
        type("127.0.0.1");
        // A click on the third octet of the end address lands there, not on its first.
        clickOctet(range->EndEdit(), 2);
        EXPECT_EQ(QApplication::focusWidget(), range->EndEdit()->Octet(2));
        type("9");
        clickOctet(range->EndEdit(), 0);
        type("127");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        type("0");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        selected << range->EndEdit()->Octet(2)->selectedText();
        type("0");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        type("3");
        EXPECT_EQ(range->StartEdit()->Text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(range->EndEdit()->Text(), QStringLiteral("127.0.0.3"));
        // Return in an octet must accept the dialog; if it stays open, the test fails and accepts
        // it itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (range->isVisible()) {
            ADD_FAILURE() << "Enter in an octet left the dialog open";
            range->accept();
        }
    });

    QTest::mouseClick(DialogButton(dialog, "XiButton3"), Qt::LeftButton);
    // Ctrl+A in the octet selected exactly "9", the digit typed there before.
    EXPECT_EQ(selected, QStringList{QStringLiteral("9")});
    ASSERT_EQ(dialog.Rows().Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dialog.Rows().At(i).Caption, QStringLiteral("127.0.0.%1").arg(i + 1));

    // The second opening presses Escape in an octet: the dialog must close and the row count stays
    // 3.
    escape = true;
    QTest::mouseClick(DialogButton(dialog, "XiButton3"), Qt::LeftButton);
    EXPECT_EQ(dialog.Rows().Count(), 3);
}

// Every column of the host list and of the selection window opens wide enough for its
// caption ("Remote connection port", "Computer name or address"), in the bold face of a
// highlighted header section.
TEST(FormHosts, ColumnsOpenWideEnoughForTheirCaptions)
{
    test::TTempDataFolder folder;
    // A section counts as wide enough when it is at least the caption's width in the header font
    // made bold.
    const auto expectWide = [](const QHeaderView *head) {
        QFont bold = head->font();
        bold.setBold(true);
        for (int column = 0; column < head->count(); ++column) {
            const QString caption = head->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            EXPECT_GE(head->sectionSize(column), QFontMetrics(bold).horizontalAdvance(caption)) << caption.toStdString();
        }
    };
    TFormHosts dialog{THostProcessSettings()};
    dialog.InitHostList(0, {QStringLiteral("pc1,61230,")}, {});
    dialog.show();
    expectWide(dialog.ListView()->header());
    TFormHostsFilter filter{THostProcessSettings()};
    filter.DisplayLangItems();
    filter.SetHostLines({QStringLiteral("pc1")});
    filter.LoadHostList();
    filter.show();
    expectWide(filter.ListView()->header());
}
