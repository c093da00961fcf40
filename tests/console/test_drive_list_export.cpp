// The exports of the drive list: the save dialog's proposal and the remembered folder,
// comma-separated files byte for byte, workbooks read back with openpyxl, the PDF report,
// failures, and the Reports menu of the main window over its list's columns and selection.
#include "console/drive_list_export.h"
#include "console/drive_list_view.h"
#include "console/main_form_fixture.h"
#include "console/pdf_read_back.h"
#include "core/model/drive_list_fixture.h"
#include "core/model/host_list_export.h"
#include "core/model/qt_print.h"
#include "foundation/lang_text.h"
#include "foundation/settings_store.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Tests the drive list exporter with TAnsweringDialogs recording each proposal, error and opened
// file. TDriveListExport gets everything through its sources: the rows for a mode, the text lines
// for the chosen columns, the report data for a PDF, and a fixed current time that makes names
// predictable. ExportData proposes a name and asks for a file. The PDF item writes a report;
// otherwise a .csv name gives comma-separated text and any other name a workbook. It then shows
// any error or opens a workbook. The last test runs the same through the main window's Reports
// menu and drive list view.
class TAnsweringDialogs : public IExportDialogs {
public:
    QString Answer; // empty: cancel
    // These hold the last proposal, suffix and filter the exporter offered.
    QString Proposed, Suffix, Filter;
    // These collect every error shown and every file the exporter opened.
    QStringList Errors, Opened;

    QString AskSaveFileName(const QString &proposed, const QString &suffix, const QString &filter) override
    {
        Proposed = proposed;
        Suffix = suffix;
        Filter = filter;
        return Answer;
    }
    void ShowError(const QString &text) override { Errors.append(text); }
    void OpenFile(const QString &fileName) override { Opened.append(fileName); }
};

// A fixed current time, so proposed file names and sheet names carry a known stamp.
const QDateTime kNow(QDate(2027, 1, 31), QTime(9, 5, 42));

class DriveListExport : public ::testing::Test {
protected:
    test::TTempDataFolder data;
    test::TDriveListFixture fixture;
    TDriveCells cells;
    TAnsweringDialogs dialogs;
    // The indexes of the columns to export, in the order they are written.
    QList<int> columns{0, 1, 6};
    QList<PDriveRecord> rows; // what the list's rows of either mode are here

    // Two hosts with one drive each. The first host's description holds a comma and quotes to
    // exercise CSV quoting. The second drive's health is -1, which is written as "?".
    DriveListExport()
    {
        THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
        a.Description = QStringLiteral("Mail, \"north\"");
        rows.append(&fixture.AddDrive(a, [](TDriveRecord &d) { d.Health = 97; }));
        THostData &b = fixture.AddHost(QStringLiteral("ws-02"));
        rows.append(&fixture.AddDrive(b, [](TDriveRecord &d) {
            d.Model = QStringLiteral("Plain");
            d.Health = -1;
        }));
    }

    // Builds a fresh exporter over the fixture's current fields, so a test can change the columns
    // or rows before calling it.
    TDriveListExport Make()
    {
        TDriveListExport::TSources sources;
        sources.Rows = [this](int) { return rows; };
        sources.Lines = [this](const QList<PDriveRecord> &drives) {
            QStringList captions;
            for (int c = 0; c < DriveListColumnCount; ++c)
                captions.append(QStringLiteral("Col %1").arg(c));
            // A caption with quotes checks how header fields are escaped.
            captions[1] = QStringLiteral("Hard \"Disk\"");
            return HostListExport(cells, columns, captions, QList<const TDriveRecord *>(drives.cbegin(), drives.cend()));
        };
        sources.Collect = [this](TStatusReportData &report, const QList<PDriveRecord> &drives, int mode) {
            // PDF report data comes from the fixture's model with fixed report options.
            return report.CollectReportData(fixture.Model, cells, drives, mode, {2, false});
        };
        sources.Now = [] { return kNow; };
        return TDriveListExport(dialogs, std::move(sources));
    }

    QString DataFolder() const { return QDir(data.Path()).absolutePath(); }
};

} // namespace

TEST_F(DriveListExport, ProposalAndTheFolderRememberedAlsoWhenCancelled)
{
    TDriveListExport exporter = Make();
    exporter.ExportData(QStringLiteral("CSV"), ExportAllRows);
    // The proposal lies in the data folder. Its name is a prefix, the fixed time to the minute,
    // and the format's suffix. The filter reuses the text-file label with CSV in place of TXT.
    EXPECT_EQ(dialogs.Proposed, DataFolder() + "/KVLServer-details-20270131-0905.csv");
    EXPECT_EQ(dialogs.Suffix, "csv");
    EXPECT_EQ(dialogs.Filter, LangText(241).replace("TXT", "CSV") + " (*.csv);;" + LangText(242) + " (*)");
    // The folder is stored in the settings even though this dialog was cancelled.
    EXPECT_EQ(ReadSetting(ServerSettingsKey, SettingXLSFolder), DataFolder());

    QDir().mkpath(data.File("exports"));
    dialogs.Answer = data.File("exports/list.csv");
    // The XLS item proposes an .xlsx name. The answer, a file in a subfolder, sets the folder that
    // later proposals use.
    exporter.ExportData(QStringLiteral("XLS"), ExportAllRows);
    EXPECT_EQ(dialogs.Proposed, DataFolder() + "/KVLServer-details-20270131-0905.xlsx");
    EXPECT_EQ(dialogs.Suffix, "xlsx");

    // The chosen folder comes back next time, and stays after a cancelled dialog.
    dialogs.Answer.clear();
    exporter.ExportData(QStringLiteral("PDF"), ExportSelectedRows);
    EXPECT_EQ(dialogs.Proposed, DataFolder() + "/exports/KVLServer-details-20270131-0905.pdf");
    exporter.ExportData(QStringLiteral("CSV"), ExportSelectedRows);
    EXPECT_EQ(dialogs.Proposed, DataFolder() + "/exports/KVLServer-details-20270131-0905.csv");
    EXPECT_TRUE(dialogs.Errors.isEmpty());
}

TEST_F(DriveListExport, CommaSeparatedBytes)
{
    struct TCase {
        const char *Name;
        QList<int> Columns;
        int Rows;
        QByteArray Bytes;
    };
    // Fields containing a comma or a quote are wrapped in quotes, with inner quotes doubled. Lines
    // end in CR LF. One row is written without a header line, and no rows give an empty file.
    const TCase cases[] = {
        {"QuotedWhereNeeded", {0, 1, 6}, 2,
         "Col 0,\"Hard \"\"Disk\"\"\",Col 6\r\n"
         "\"Mail, \"\"north\"\" - ws-01\",Tarrow TH2000-7K,97 %\r\n"
         "ws-02,Plain,? %\r\n"},
        // Column 1 hidden, 6 moved before 0.
        {"HiddenAndMoved", {6, 0}, 2, "Col 6,Col 0\r\n97 %,\"Mail, \"\"north\"\" - ws-01\"\r\n? %,ws-02\r\n"},
        {"OneRowWithoutHeader", {1, 6}, 1, "Tarrow TH2000-7K,97 %\r\n"},
        {"NoRows", {0, 1}, 0, ""},
    };
    for (const TCase &c : cases) {
        columns = c.Columns;
        // The cases shorten rows in place, so the row counts down the list must never increase.
        rows = rows.mid(0, c.Rows);
        const QString file = data.File(QString::fromLatin1(c.Name) + ".csv");
        dialogs.Answer = file;
        Make().ExportData(QStringLiteral("CSV"), ExportAllRows);
        EXPECT_EQ(test::ReadBytes(file), c.Bytes) << c.Name;
        // A comma-separated file is not opened after export in any of these cases.
        EXPECT_TRUE(dialogs.Opened.isEmpty()) << c.Name;
    }
    EXPECT_TRUE(dialogs.Errors.isEmpty());
}

// Any other name than ".csv" gives a workbook, whichever item was chosen.
TEST_F(DriveListExport, WorkbookReadBackAndOpened)
{
    // A .txt name chosen with the CSV item still produces a workbook, and that workbook is opened.
    const QString file = data.File("list.txt");
    dialogs.Answer = file;
    Make().ExportData(QStringLiteral("CSV"), ExportAllRows);
    ASSERT_TRUE(dialogs.Errors.isEmpty()) << dialogs.Errors.join('\n').toStdString();
    EXPECT_EQ(dialogs.Opened, QStringList{file});

    QProcess python;
    // Python with openpyxl loads the file and prints the sheet names and cell rows as JSON, with
    // empty cells as empty strings.
    python.start(QStringLiteral(KVL_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import io, json, sys, openpyxl\n"
                                 "book = openpyxl.load_workbook(io.BytesIO(open(sys.argv[1], 'rb').read()))\n"
                                 "sheet = book.worksheets[0]\n"
                                 "print(json.dumps({'names': book.sheetnames,"
                                 " 'rows': [[c if c is not None else '' for c in r]"
                                 " for r in sheet.iter_rows(values_only=True)]}))\n"),
                  file});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject book = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // The workbook has one sheet named after a prefix and the fixed time. Its cells hold the same
    // texts as the CSV, without quoting.
    EXPECT_EQ(book["names"].toArray(), QJsonArray{"Hosts-20270131-0905"});
    const QJsonArray expected{QJsonArray{"Col 0", "Hard \"Disk\"", "Col 6"},
                              QJsonArray{"Mail, \"north\" - ws-01", "Tarrow TH2000-7K", "97 %"},
                              QJsonArray{"ws-02", "Plain", "? %"}};
    EXPECT_EQ(book["rows"].toArray(), expected);
}

TEST_F(DriveListExport, PdfReportOfTheRowsNotOpened)
{
    const QString file = data.File("status.pdf");
    dialogs.Answer = file;
    Make().ExportData(QStringLiteral("PDF"), ExportSelectedRows);
    ASSERT_TRUE(dialogs.Errors.isEmpty()) << dialogs.Errors.join('\n').toStdString();
    // The two selected drives give a two-page report with the second host on page 2, and a PDF is
    // not opened.
    EXPECT_EQ(test::PdfPageCount(file), 2);
    EXPECT_TRUE(test::PdfText(file, 2).contains("ws-02"));
    EXPECT_TRUE(dialogs.Opened.isEmpty());
}

TEST_F(DriveListExport, FailureShowsTheReasonAndKeepsTheOldFile)
{
    for (const char *name : {"old.csv", "old.xlsx", "old.pdf"}) {
        const QString file = data.File(QString::fromLatin1(name));
        // Each format starts from an old file and 300 more drives under a 2048-byte file size
        // limit, so the write fails.
        test::WriteBytes(file, "old");
        for (int i = 0; i < 300; ++i)
            rows.append(&fixture.AddDrive(*fixture.Model.HostList.At(0)));
        dialogs.Answer = file;
        dialogs.Errors.clear();
        {
            // The limit holds only inside this block, so later checks can read files normally.
            test::TFileSizeLimit limit(2048);
            Make().ExportData(QFileInfo(file).suffix() == "pdf" ? QStringLiteral("PDF") : QStringLiteral("CSV"),
                              ExportAllRows);
        }
        ASSERT_EQ(dialogs.Errors.size(), 1) << name;
        EXPECT_TRUE(dialogs.Errors[0].contains(file)) << dialogs.Errors[0].toStdString();
        // The error names the file, and the old bytes remain in place.
        EXPECT_EQ(test::ReadBytes(file), "old") << name;
    }
    EXPECT_TRUE(dialogs.Opened.isEmpty());

    dialogs.Errors.clear();
    // A file in a folder that does not exist fails with one error.
    dialogs.Answer = data.File("missing/list.csv");
    Make().ExportData(QStringLiteral("CSV"), ExportAllRows);
    EXPECT_EQ(dialogs.Errors.size(), 1);
    // Nothing but the old files and the settings store is left behind.
    EXPECT_EQ(QDir(data.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"old.csv", "old.pdf", "old.xlsx", "registry.ini"}));
}

// The menu items of the window export the list's visible columns in their displayed order,
// and the selected rows are exactly the selected ones.
TEST(DriveListExportWindow, ReportsMenuTakesTheListsColumnsAndSelection)
{
    test::TTempDataFolder data;
    const auto form = test::MakeMainForm(data);
    form->Init();
    TDataModel &model = form->Core().Model();
    for (const char *name : {"ws-a", "ws-b", "ws-c"}) {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        host->HostName = QString::fromLatin1(name);
        host->HostKey = host->HostName.toUpper() + "_61230";
        THostData *record = model.HostList.Append(std::move(host));
        auto drive = std::make_unique<TDriveRecord>();
        InitDriveRecord(drive.get());
        drive->Host = record;
        drive->Model = "Model " + record->HostName;
        drive->Health = 90;
        model.DriveList.Append(record->HostKey, std::move(drive));
    }
    // The index list and the display are rebuilt so the view shows the three added drives.
    RebuildDriveIndexList(model);
    form->Core().DriveListDisplay().Refresh();

    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 3);
    for (int column = 0; column < DriveListColumnCount; ++column)
        view.header()->setSectionHidden(column, column != 0 && column != 1 && column != 6);
    view.header()->moveSection(view.header()->visualIndex(6), 0);
    // Rows 0 and 2 are selected, leaving the middle row out.
    view.selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    TAnsweringDialogs dialogs;
    // The window's exporter is given the recorder, so no real dialog opens.
    form->DriveListExport().SetDialogs(dialogs);
    const QString file = data.File("selected.csv");
    dialogs.Answer = file;
    QAction *item = form->findChild<QAction *>("ReportCSVSelected1");
    ASSERT_NE(item, nullptr);
    item->trigger();
    const QString health = view.model()->headerData(6, Qt::Horizontal).toString();
    const QString host = view.model()->headerData(0, Qt::Horizontal).toString();
    const QString disk = view.model()->headerData(1, Qt::Horizontal).toString();
    // The file follows the displayed column order, health then host then disk, with the view's
    // captions as headers, and holds only the two selected rows.
    EXPECT_EQ(QString::fromUtf8(test::ReadBytes(file)),
              health + "," + host + "," + disk + "\r\n90 %,ws-a,Model ws-a\r\n90 %,ws-c,Model ws-c\r\n");

    dialogs.Answer = data.File("all.pdf");
    form->findChild<QAction *>("ReportPDFAll1")->trigger();
    // The PDF of all rows has two pages, and the middle host's drive appears on page 2.
    EXPECT_EQ(test::PdfPageCount(dialogs.Answer), 2);
    EXPECT_TRUE(test::PdfText(dialogs.Answer, 2).contains("ws-b"));
    EXPECT_TRUE(dialogs.Errors.isEmpty());
}
