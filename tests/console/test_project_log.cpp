// The project log as an agent writes it (Windows-1252, CR LF) and its viewer: outcomes,
// origins, dates from day numbers, sorting, the size limit and the kept sort state.
#include "console/drive_list_images.h"
#include "console/form_project_log.h"
#include "console/project_log.h"

#include "core/model/drive_cells.h"
#include "core/server/window_state.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <algorithm>

using namespace kvl;

namespace {

// The log as the agent writes it; every test that loads rows uses this one file, so its thirteen
// rows fix all the counts and orders checked below.
const QString kFixture = QStringLiteral(KVL_FIXTURES_DIR "/project_log/KVLActions.log");
// The fixture's bytes are in this code page, so the accented first project name only reads back as
// the expected UTF-8 text when this is passed to Load and to the form.
const QByteArray kCodePage = "windows-1252";

// Builds the StartedBy text expected for a run started from another place: text 200194, a blank
// and the origin in brackets, e.g. "desk 7" gives "<text 200194> (desk 7)".
QString Remote(const QString &origin)
{
    return LangText(200194) + QStringLiteral(" (") + origin + QLatin1Char(')');
}

// A failed load is reported as a non-fatal failure carrying the error, and an empty list comes
// back, so the caller's size assertion fails instead of reading the value of an error result.
QList<TProjectLogRow> FixtureRows()
{
    const Result<QList<TProjectLogRow>> rows = TProjectLog::Load(kFixture, kCodePage);
    EXPECT_TRUE(rows.IsOk()) << rows.Error().toStdString();
    return rows ? rows.Value() : QList<TProjectLogRow>();
}

// Reduces rows to their project names in their current order, so the result of a sort can be
// compared as one string list.
QStringList Projects(const QList<TProjectLogRow> &rows)
{
    QStringList names;
    for (const TProjectLogRow &row : rows)
        names << row.Project;
    return names;
}

} // namespace

TEST(ProjectLog, RowsOfTheFixtureInFileOrder)
{
    const QList<TProjectLogRow> rows = FixtureRows();
    // Expected Status of a failed run: text 200202, a blank, then the number, e.g. "<text 200202>
    // 255" for the last row.
    const QString error = LangText(200202) + QLatin1Char(' ');
    // Rows whose outcome the table does not know (Odd, Big, Bad) still load with their day and
    // time, but with an empty Status and image -1.
    const struct {
        const char *Project;
        QString Status;
        int Image;
        int Day;
        const char *Time;
        QString StartedBy;
    } expected[] = {
        {"Défragmentation", LangText(200195), 1, 45000, "02:30:00", LangText(200192)},
        {"Backup", LangText(200196), 4, 45000, "14:05:10", LangText(200193)},
        {"Sync", error + "1", 9, 45000, "09:00:00", Remote("ops-console")},
        {"Clean", LangText(200201), 1, 45000, "09:30:00", Remote("desk 7")},
        {"Late", LangText(200195), 1, 45000, "23:00:00", LangText(200192)}, // second [45000] joins the first
        {"New Year", LangText(200197), 24, 36525, "00:00:05", Remote("New Year,MANUAL,REMOTE")},
        {"Report", LangText(200198), 1, 36525, "23:59:59", LangText(200192)},
        {"Starter", LangText(200200), 9, 36525, "08:00:00", LangText(200192)},
        {"Eve", LangText(200199), 10, 36524, "23:59:00", LangText(200192)},
        {"Odd", QString(), -1, 36524, "10:00:00", LangText(200192)},
        {"Big", QString(), -1, 36524, "10:00:00", LangText(200192)},
        {"Bad", QString(), -1, 36524, "10:00:00", LangText(200192)},
        {"Lost", error + "255", 9, 0, "10:00:00", LangText(200192)},
    };
    // Fatal, so the loop below never indexes past the expected table.
    ASSERT_EQ(rows.size(), int(std::size(expected)));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &e = expected[i];
        const TProjectLogRow &row = rows[i];
        EXPECT_EQ(row.Project, QString::fromUtf8(e.Project)) << i;
        EXPECT_EQ(row.Status, e.Status) << e.Project;
        EXPECT_EQ(row.Image, e.Image) << e.Project;
        EXPECT_EQ(row.Day, e.Day) << e.Project;
        EXPECT_EQ(row.TimeText, QLatin1String(e.Time)) << e.Project;
        EXPECT_EQ(row.StartedBy, e.StartedBy) << e.Project;
    }
    // DateText is made with the system locale's short format, so the expectation is built the same
    // way instead of being written out as text.
    const QLocale locale = QLocale::system();
    // Day 45000 gives 2023-03-15 and day 0 gives 1899-12-30, so the day numbers count from
    // 1899-12-30.
    EXPECT_EQ(rows[0].DateText, locale.toString(QDate(2023, 3, 15), QLocale::ShortFormat));
    EXPECT_EQ(rows.last().DateText, locale.toString(QDate(1899, 12, 30), QLocale::ShortFormat));
}

TEST(ProjectLog, OutcomeTable)
{
    const struct {
        const char *Code;
        const char *Flag;
        int Text; // 0: none; -n: text 200202 with n
        int Image;
    } cases[] = {
        {"0", "1", 200195, 1},   {"1", "", 200196, 4},    {"2", "", 200197, 24},  {"99", "", 200198, 1},
        {"100", "1", 200199, 10}, {"101", "1", 200200, 9}, {"103", "1", 200201, 1}, {"101", "", -1, 9},
        {"103", "0", -3, 9},     {"355", "", -255, 9},    {"102", "1", 0, -1},    {"104", "1", 0, -1},
        {"355", "1", 0, -1},     {"356", "", 0, -1},      {"98", "", 0, -1},      {"-1", "", 0, -1},
        {"", "", 0, -1},         {"x", "1", 0, -1},
    };
    for (const auto &c : cases) {
        // The code and the flag are passed as text, so an empty code and a non-numeric "x" are
        // both read and both give no text and image -1.
        const TProjectOutcome outcome = ProjectOutcome(QLatin1String(c.Code), QLatin1String(c.Flag));
        // A positive Text is a text number, a negative one is the error text followed by its
        // absolute value, and zero means an empty QString.
        const QString text = c.Text > 0   ? LangText(c.Text)
                             : c.Text < 0 ? LangText(200202) + QLatin1Char(' ') + QString::number(-c.Text)
                                          : QString();
        // Traced from the table: codes 101, 103 and 355 without flag "1" give the error text with
        // the code less 100 (1, 3, 255), while 356 gives nothing; with flag "1", 101 and 103 have
        // their own texts and 102, 104 and 355 have none.
        EXPECT_EQ(outcome.Text, text) << c.Code << "/" << c.Flag;
        EXPECT_EQ(outcome.Image, c.Image) << c.Code << "/" << c.Flag;
    }
}

TEST(ProjectLog, DateSortUsesTheDayAcrossTheCenturyNotTheDateText)
{
    QList<TProjectLogRow> rows = FixtureRows();
    // The fixture's date texts do not sort as their days do in this locale.
    QStringList texts, byDay;
    for (const TProjectLogRow &row : rows)
        texts << row.DateText;
    // Sorts the date texts case-insensitively, as a plain text column would be sorted.
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QList<TProjectLogRow> sorted = rows;
    // Column 1 is the date; direction 1 puts the earliest day first and -1 the latest.
    TProjectLog::Sort(sorted, 1, 1);
    for (const TProjectLogRow &row : sorted)
        byDay << row.DateText;
    // If the texts happened to sort as the days do, the order checks below could not tell a day
    // sort from a text sort.
    EXPECT_NE(texts, byDay);

    // By day and then by time: day 0 (Lost), then day 36524 with the three 10:00:00 rows in file
    // order before Eve at 23:59:00, then day 36525 from 00:00:05 to 23:59:59, then day 45000 from
    // 02:30:00 to 23:00:00.
    EXPECT_EQ(Projects(sorted), (QStringList{"Lost", "Odd", "Big", "Bad", "Eve", "New Year", "Starter", "Report",
                                             "Défragmentation", "Sync", "Clean", "Backup", "Late"}));
    // Descending puts day 45000 at 23:00:00 (Late) first and day 0 (Lost) last.
    TProjectLog::Sort(rows, 1, -1);
    EXPECT_EQ(Projects(rows).mid(0, 3), (QStringList{"Late", "Backup", "Clean"}));
    EXPECT_EQ(Projects(rows).last(), QStringLiteral("Lost"));
}

TEST(ProjectLog, TimeSortBreaksTiesOnTheDay)
{
    QList<TProjectLogRow> rows = FixtureRows();
    // Column 2 is the time of day, ascending: 00:00:05, 02:30:00 and 08:00:00 come first.
    TProjectLog::Sort(rows, 2, 1);
    EXPECT_EQ(Projects(rows).mid(0, 3), (QStringList{"New Year", "Défragmentation", "Starter"}));
    // Four runs at 10:00:00: the earliest day first, then those of one day in file order.
    EXPECT_EQ(Projects(rows).mid(5, 4), (QStringList{"Lost", "Odd", "Big", "Bad"}));
    // 23:59:59 is later than Eve's 23:59:00 and Late's 23:00:00, so Report ends the list.
    EXPECT_EQ(Projects(rows).last(), QStringLiteral("Report"));
    // Text that does not parse gives -1; otherwise milliseconds since midnight, and a one-digit
    // hour is accepted: 9:05:01 gives (32400 + 300 + 1) * 1000 = 32701000.
    EXPECT_EQ(ProjectTimeOfDay(QStringLiteral("not a time")), -1);
    EXPECT_EQ(ProjectTimeOfDay(QStringLiteral("9:05:01")), (9 * 3600 + 5 * 60 + 1) * 1000);
}

TEST(ProjectLog, MissingEmptyAndOversizedFiles)
{
    test::TTempDataFolder folder;
    // A missing file is no error: Ok with no rows, so a host that never wrote the log shows an
    // empty list.
    const Result<QList<TProjectLogRow>> missing = TProjectLog::Load(folder.File(QStringLiteral("none.log")), kCodePage);
    ASSERT_TRUE(missing.IsOk());
    EXPECT_TRUE(missing.Value().isEmpty());

    QFile empty(folder.File(QStringLiteral("empty.log")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A zero-byte file loads the same way as a missing one.
    EXPECT_TRUE(TProjectLog::Load(empty.fileName(), kCodePage).Value().isEmpty());

    QFile big(folder.File(QStringLiteral("big.log")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // A valid section and entry, so only the size can make the load fail.
    ASSERT_TRUE(big.write("[45000]\r\nA=0,10:00:00\r\n") > 0);
    // Padding to one byte over MaxFileSize makes Load return an error even though the file begins
    // with readable lines.
    ASSERT_TRUE(big.resize(TProjectLog::MaxFileSize + 1));
    big.close();
    EXPECT_FALSE(TProjectLog::Load(big.fileName(), kCodePage).IsOk());
}

TEST(ProjectLogViewer, KeptSortStateIsMadeValidShownAndFlippedByHeaderClicks)
{
    TWindowState state;
    // Both kept values are out of range: there is no column 9, and a direction must be 1 or -1.
    state.ProjectLogColumn = 9;
    state.ProjectLogSort = -5;
    // The form keeps working on this same state object: what it sets is read back from `state`
    // below.
    TFormProjectLog form(state, kCodePage);
    // Fatal mode checks every change the model reports from now on, so the tester must exist
    // before ShowProjectLog fills the model.
    QAbstractItemModelTester tester(&form.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Loading also makes the kept sort valid: column 9 becomes 0 and direction -5 becomes -1,
    // written back into the state.
    form.ShowProjectLog(QStringLiteral("HOST-1"), kFixture);
    EXPECT_EQ(form.windowTitle(), LangText(198) + QStringLiteral(" - HOST-1"));
    EXPECT_EQ(state.ProjectLogColumn, 0);
    EXPECT_EQ(state.ProjectLogSort, -1);
    QHeaderView *header = form.ListView()->header();
    TProjectLogModel &model = form.Model();
    // The sort mark is the drive list's pair of pictures (7 ascending, 8 descending), not
    // the style's arrow, which points the other way.
    EXPECT_FALSE(header->isSortIndicatorShown());
    // Reads a header section's decoration as an image so it can be compared pixel by pixel with
    // the drive list pictures; a section without a mark gives a null image.
    const auto markOf = [&](int section) {
        return model.headerData(section, Qt::Horizontal, Qt::DecorationRole).value<QPixmap>().toImage();
    };
    const QImage ascending = DriveListImage(ImageSortAscending).toImage();
    const QImage descending = DriveListImage(ImageSortDescending).toImage();
    // Only the sorted column carries a mark, and a descending direction shows the descending
    // picture.
    EXPECT_EQ(markOf(0), descending);
    EXPECT_TRUE(markOf(1).isNull());
    // Fatal, so the index() calls below never point past the rows.
    ASSERT_EQ(model.rowCount(), 13);
    // Column 3 is headed by text 100512 and holds the project names read below.
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), LangText(100512));

    // Another column turns the direction round too.
    form.show();
    // Clicks 5 pixels inside the section's left edge, at half the header's height; the form must
    // be shown first so the header has its geometry.
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // Coming from column 0 with -1, the first click on column 1 gives +1.
    clickHeader(1);
    EXPECT_EQ(state.ProjectLogColumn, 1);
    EXPECT_EQ(state.ProjectLogSort, 1);
    EXPECT_EQ(markOf(1), ascending);
    // The mark moves: the previously sorted column loses its decoration.
    EXPECT_TRUE(markOf(0).isNull());
    // Ascending by date puts day 0 (Lost) on the first row.
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("Lost"));
    // A second click on the same column flips +1 to -1.
    clickHeader(1);
    EXPECT_EQ(state.ProjectLogSort, -1);
    EXPECT_EQ(markOf(1), descending);
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("Late"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QLocale::system().toString(QDate(2023, 3, 15), QLocale::ShortFormat));

    // Rows 2 and 6 are white and row 3 is 0xF3F3F3, in columns 2 and 0 alike; the grey has three
    // equal bytes, so the byte order that ColorFromWinRGB reads makes no difference.
    EXPECT_EQ(model.index(2, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(model.index(3, 2).data(Qt::BackgroundRole).value<QColor>(), ColorFromWinRGB(0xF3F3F3));
    EXPECT_EQ(model.index(6, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));

    // The state goes to the settings file with the window state.
    test::TTempDataFolder folder;
    // Saving and loading again shows that the column and direction the clicks left in the state
    // are kept.
    ASSERT_TRUE(state.SaveToFile(folder.File(QStringLiteral("s.ini"))).IsOk());
    const TWindowState loaded = TWindowState::LoadFromFile(22, folder.File(QStringLiteral("s.ini")));
    EXPECT_EQ(loaded.ProjectLogColumn, 1);
    EXPECT_EQ(loaded.ProjectLogSort, -1);
}

TEST(ProjectLogViewer, MissingFileGivesAnEmptyList)
{
    TWindowState state;
    TFormProjectLog form(state, kCodePage);
    // A path that cannot exist gives an empty list, and a default-constructed state ends with
    // column 1.
    form.ShowProjectLog(QStringLiteral("HOST-2"), QStringLiteral("/nonexistent/KVLActions.log"));
    EXPECT_EQ(form.Model().rowCount(), 0);
    EXPECT_EQ(state.ProjectLogColumn, 1);
}

TEST(ProjectLogViewer, HostFolderLogIsFoundWhateverTheCaseOfItsName)
{
    test::TTempDataFolder folder;
    const QString host = folder.File(QStringLiteral("HOST-3"));
    ASSERT_TRUE(QDir().mkpath(host));
    // With no log in the folder yet, the path still names KVLActions.log inside the host folder.
    EXPECT_EQ(HostProjectLogFile(host), host + QStringLiteral("/KVLActions.log"));
    // Copied under the same name in another letter case, so finding it depends on a
    // case-insensitive match.
    ASSERT_TRUE(QFile::copy(kFixture, host + QStringLiteral("/kvlactions.LOG")));
    TWindowState state;
    TFormProjectLog form(state, kCodePage);
    form.ShowProjectLog(QStringLiteral("HOST-3"), HostProjectLogFile(host));
    // All thirteen fixture rows are read through the differently cased file.
    EXPECT_EQ(form.Model().rowCount(), 13);
}
