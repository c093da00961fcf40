// The main window's log pages, their deletion commands and the activity log, offscreen
// over host folders and logs as the server writes them in a private data folder.
#include "console/drive_list_view.h"
#include "console/event_log_images.h"
#include "console/global_log_model.h"
#include "console/host_log_model.h"
#include "console/main_form.h"
#include "main_form_fixture.h"
#include "core/alerts/event_log_lines.h"
#include "core/alerts/events.h"
#include "core/model/model_test_files.h"
#include "foundation/lang_text.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIdentityProxyModel>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kvl;
using test::WriteFile;

namespace {

// Remembers which rows a view asked for.
class TRowRecorder : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            Rows.insert(index.row());
        return QIdentityProxyModel::data(index, role);
    }
    mutable QSet<int> Rows;
};

QByteArray LogLines(int count, const QString &hostLabel)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("20260115 1011%1 %2 Line %3").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 2 ? QStringLiteral("05") : QStringLiteral("zz")).arg(i);
        if (!hostLabel.isEmpty())
            line += QStringLiteral(" // ") + hostLabel;
        bytes += line.toUtf8() + "\r\n";
    }
    return bytes;
}

} // namespace

class MainFormLogs : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    QString HostFolder(const QString &name) { return data.File(QStringLiteral("HostData/") + name); }

    void WriteHost(const QString &folder, const QString &serial, int logLines)
    {
        const QString path = test::WriteStoredHost(data, folder, serial);
        if (logLines > 0)
            WriteFile(path + QStringLiteral("/log.txt"), LogLines(logLines, QString()));
    }

    std::unique_ptr<TFormKVLS> Make(const QStringList &arguments = {}) { return test::MakeShownMainForm(data, arguments); }
    // Started but not shown: showing chooses the first drive, and with it a host to show.
    std::unique_ptr<TFormKVLS> MakeUnshown()
    {
        auto form = test::MakeMainForm(data);
        form->InitServer();
        return form;
    }

    static void Choose(TFormKVLS &form, const QString &serial)
    {
        TDriveListView &view = form.DriveListView();
        for (int row = 0; row < view.model()->rowCount(); ++row)
            if (view.ListModel().DriveAt(row)->Serial == serial) {
                view.selectionModel()->setCurrentIndex(view.model()->index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return;
            }
        FAIL() << serial.toStdString();
    }

    static QTabWidget &Pages(TFormKVLS &form) { return *form.findChild<QTabWidget *>(QStringLiteral("PageControl1")); }
    static void Trigger(TFormKVLS &form, const char *action) { form.findChild<QAction *>(QLatin1String(action))->trigger(); }
};

// Each header names what its column holds: the event text first, then its time and host.
TEST_F(MainFormLogs, LogHeadersNameTheirColumns)
{
    const auto form = Make();
    const auto headers = [&](const char *list) {
        const QAbstractItemModel *model = form->findChild<QTreeView *>(QLatin1String(list))->model();
        QStringList texts;
        for (int column = 0; column < model->columnCount(); ++column)
            texts.append(model->headerData(column, Qt::Horizontal).toString());
        return texts;
    };
    EXPECT_EQ(headers("ListViewGeneralLog"), (QStringList{QStringLiteral("Event"), QStringLiteral("Date"), QStringLiteral("Host")}));
    EXPECT_EQ(headers("ListViewLog"), (QStringList{QStringLiteral("Event"), QStringLiteral("Date")}));
}

// 99,999 lines: the newest shows first, split at "//" into the text and the host label,
// and painting the page reads no more rows than it shows.
TEST_F(MainFormLogs, GlobalLogShowsNewestFirstReadingOnlyVisibleRows)
{
    // Start-up adds its own line: the log then holds the most the view ever shows.
    WriteFile(data.File(QStringLiteral("hostlog.txt")), LogLines(99998, QStringLiteral("Main server - ALPHA (61230)")));
    const auto form = Make();
    TGlobalLogModel &model = form->GlobalLogModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 99999);
    EXPECT_EQ(model.index(0, 0).data().toString(), LangText(200228)); // server started
    EXPECT_TRUE(model.index(0, 2).data().toString().isEmpty());

    const QModelIndex newest = model.index(1, 0);
    EXPECT_EQ(newest.data().toString(), QStringLiteral("Line 99997 "));
    EXPECT_EQ(model.index(1, 1).data().toString(), StampToDisplayText(QStringLiteral("20260115 101137")));
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("Main server - ALPHA (61230)"));
    // Code 05 has the critical disk; a code that is no number shows picture 0.
    EXPECT_EQ(newest.data(Qt::DecorationRole).value<QPixmap>().toImage(), EventLogImage(1).toImage());
    EXPECT_EQ(model.index(2, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(), EventLogImage(0).toImage());
    EXPECT_EQ(model.index(99998, 0).data().toString(), QStringLiteral("Line 0 "));

    auto *view = form->findChild<QTreeView *>(QStringLiteral("ListViewGeneralLog"));
    TRowRecorder recorder;
    recorder.setSourceModel(&model);
    view->setModel(&recorder);
    view->viewport()->grab();
    ASSERT_FALSE(recorder.Rows.isEmpty());
    EXPECT_TRUE(recorder.Rows.contains(0));
    EXPECT_LT(*std::max_element(recorder.Rows.begin(), recorder.Rows.end()), 100);

    // A writer's line comes first; the count follows it.
    recorder.Rows.clear();
    form->Core().AddEntryToGlobalLog(QStringLiteral("Newest"), 0xF0);
    EXPECT_EQ(recorder.rowCount(), 100000);
    EXPECT_TRUE(recorder.index(0, 0).data().toString().endsWith(QLatin1String("Newest")));
    view->viewport()->grab();
    EXPECT_LT(*std::max_element(recorder.Rows.begin(), recorder.Rows.end()), 100);
}

// The host log page counts what the writers add and take away for the host it shows.
TEST_F(MainFormLogs, HostLogRowsFollowTheirWriters)
{
    WriteHost(QStringLiteral("ALPHA_61230"), QStringLiteral("A-1"), 3);
    const auto form = MakeUnshown();
    THostLogModel &model = form->HostLogModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1); // the "no host" row
    Choose(*form, QStringLiteral("A-1"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Line 2"));

    THostData *host = form->DriveListView().FocusedDrive()->Host;
    form->Core().Events().AddEntryToHostAndGlobalLog(host, QStringLiteral("22"), QStringLiteral("Short self-test"),
                                                     QDateTime::currentDateTime());
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Short self-test"));
    EXPECT_EQ(model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(), EventLogImage(4).toImage());
    EXPECT_TRUE(form->GlobalLogModel().index(0, 2).data().toString().startsWith(QLatin1String("alpha"), Qt::CaseInsensitive));
}

struct TDeleteCase {
    const char *Action;
    int Page;         // the log page shown
    bool Yes;
    int Title;        // of the question
    bool GlobalGone;
    bool AlphaGone;   // the shown host's log
    bool BravoGone;
};

class MainFormDelete : public MainFormLogs, public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(MainFormDelete, AsksThenDeletesTheFilesAndEmptiesTheViews)
{
    const TDeleteCase c = GetParam();
    WriteHost(QStringLiteral("ALPHA_61230"), QStringLiteral("A-1"), 3);
    WriteHost(QStringLiteral("BRAVO_61230"), QStringLiteral("B-1"), 2);
    const auto form = Make();
    Choose(*form, QStringLiteral("A-1"));
    Pages(*form).setCurrentIndex(c.Page);
    QStringList asked;
    form->AskYesNo = [&](const QString &title, const QString &text) {
        asked << title << text;
        return c.Yes;
    };
    const QString global = data.File(QStringLiteral("hostlog.txt"));
    const QString alpha = HostFolder(QStringLiteral("ALPHA_61230/log.txt"));
    const QString bravo = HostFolder(QStringLiteral("BRAVO_61230/log.txt"));
    ASSERT_TRUE(QFile::exists(global));

    Trigger(*form, c.Action);

    EXPECT_EQ(asked, (QStringList{LangText(c.Title), LangText(200178)}));
    EXPECT_EQ(QFile::exists(global), !c.GlobalGone);
    EXPECT_EQ(QFile::exists(alpha), !c.AlphaGone);
    EXPECT_EQ(QFile::exists(bravo), !c.BravoGone);
    EXPECT_EQ(form->GlobalLogModel().rowCount() == 0, c.GlobalGone);
    EXPECT_EQ(form->HostLogModel().rowCount(), c.AlphaGone ? 0 : 3);
    // The records follow the files.
    for (const THostData *host : form->Core().Model().HostList)
        EXPECT_EQ(host->EventLog.isEmpty(), host->HostName.startsWith(QLatin1String("Alpha"), Qt::CaseInsensitive)
                                                ? c.AlphaGone : c.BravoGone) << host->HostName.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MainFormDelete,
    ::testing::Values(TDeleteCase{"Deletegloballog1", 1, true, 200176, true, false, false},
                      TDeleteCase{"Deletegloballog1", 0, false, 200176, false, false, false},
                      TDeleteCase{"Deletehostlog1", 0, true, 200177, false, true, false},
                      TDeleteCase{"Deletehostlog1", 1, false, 200177, false, false, false},
                      TDeleteCase{"LogListItem1", 0, true, 200176, true, false, false},
                      TDeleteCase{"LogListItem1", 1, true, 200177, false, true, false},
                      TDeleteCase{"Deletealllogs1", 0, true, 200219, true, true, true},
                      TDeleteCase{"Deletealllogs1", 1, false, 200219, false, false, false}));

TEST_F(MainFormLogs, HostLogDeletionWithoutAHostShownIsAnError)
{
    WriteHost(QStringLiteral("ALPHA_61230"), QStringLiteral("A-1"), 3);
    const auto form = MakeUnshown();
    bool asked = false;
    QStringList error;
    form->AskYesNo = [&](const QString &, const QString &) { return asked = true; };
    form->ShowError = [&](const QString &title, const QString &text) { error << title << text; };
    Trigger(*form, "Deletehostlog1");
    EXPECT_FALSE(asked);
    EXPECT_EQ(error, (QStringList{LangText(1), LangText(200041)}));
    EXPECT_TRUE(QFile::exists(HostFolder(QStringLiteral("ALPHA_61230/log.txt"))));
}

// With "/DEBUG" the activity log is a page of its own: lines logged while another page
// is shown are laid out only when the page shows, all of them and in their order, and
// lines logged while it shows go in at once.
TEST_F(MainFormLogs, ActivityLinesReachTheDebugPageWhenItShows)
{
    const auto form = Make({QStringLiteral("/DEBUG")});
    QApplication::processEvents();
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    ASSERT_FALSE(memo->isVisible());
    for (int i = 0; i < 30; ++i)
        form->DispLog(QStringLiteral("hidden %1").arg(i));
    EXPECT_TRUE(memo->toPlainText().isEmpty()) << memo->toPlainText().toStdString();

    QTabWidget &pages = Pages(*form);
    pages.setCurrentWidget(form->findChild<QWidget *>(QStringLiteral("TabSheetDebug")));
    ASSERT_TRUE(memo->isVisible());
    const int first = memo->blockCount() - 30;
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(memo->document()->findBlockByNumber(first + i).text().endsWith(QStringLiteral(" hidden %1").arg(i)))
            << memo->document()->findBlockByNumber(first + i).text().toStdString();
    form->DispLog(QStringLiteral("shown"));
    EXPECT_TRUE(memo->document()->lastBlock().text().endsWith(QLatin1String(" shown")));
}

// The activity log keeps its newest lines: 200, or 10,000 with "/DEBUG"; the start-up
// load names a report it could not read there.
TEST_F(MainFormLogs, ActivityLogKeepsItsNewestLines)
{
    WriteFile(HostFolder(QStringLiteral("BROKEN_61230/data_2026_01_15.xml")), "<not a report");
    for (const bool debug : {false, true}) {
        const auto form = Make(debug ? QStringList{QStringLiteral("/DEBUG")} : QStringList{});
        QApplication::processEvents();
        QPlainTextEdit &memo = form->ActivityLogMemo();
        EXPECT_TRUE(memo.toPlainText().contains(LangText(200001) + QStringLiteral(" BROKEN_61230")))
            << memo.toPlainText().toStdString();
        for (int i = 0; i < 250; ++i)
            form->DispLog(QStringLiteral("line %1").arg(i));
        // Reading the page takes the lines logged since: the page is not on screen.
        ASSERT_EQ(&form->ActivityLogMemo(), &memo);
        const int kept = debug ? memo.blockCount() : 201;
        EXPECT_EQ(memo.blockCount(), kept);
        EXPECT_TRUE(memo.document()->lastBlock().text().endsWith(QLatin1String(" line 249")));
        if (debug) {
            EXPECT_GT(memo.blockCount(), 250);
        } else {
            EXPECT_TRUE(memo.document()->firstBlock().text().endsWith(QLatin1String(" line 49")))
                << memo.document()->firstBlock().text().toStdString();
        }
    }
}
