// The PDF status report: what it collects from the drive list, and the written document
// read back with poppler's tools.
#include "console/pdf_read_back.h"
#include "console/pdf_report.h"
#include "console/status_report_data.h"
#include "core/model/drive_list_fixture.h"
#include "core/model/qt_print.h"
#include "core/model/report_values.h"
#include "foundation/lang_text.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Degree sign that every expected temperature text is built from, for both the Celsius and the
// Fahrenheit cases.
const QString kDegree = QStringLiteral(u"\u00B0");
// A host whose HostKey is set to this value is the one HostsFigureCountsPushedAndArchivedHosts
// adds as its pushed host; adding it changes the expected Hosts figure from the poll list count to
// a count of the model's hosts.
const QString kPushedKey = QStringLiteral(".GUID-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// Sets the default locale for the lifetime of the object, so a test that fails part way still
// resets it; the destructor sets the C locale, not whichever default was in place before.
class TPinnedLocale {
public:
    explicit TPinnedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TPinnedLocale() { QLocale::setDefault(QLocale::c()); }
};

// -1 stands for an unknown value, and the expectations leave such values out of every figure; by
// default a drive is online and matches the filter with nothing else known. Designated
// initializers must follow the declaration order, so the calls below have to list fields in this
// order.
struct TDriveValues {
    int Health = -1;
    int Temperature = -1;
    int Performance = -1;
    bool Online = true;
    bool FilterMatch = true;
};

class StatusReport : public ::testing::Test {
protected:
    test::TDriveListFixture fixture;
    TDriveListSettings settings; // HICond 90, LOCond 50
    QTemporaryDir dir;

    // Adds a drive to the host through the fixture and copies the five values onto it; the
    // returned reference lets a test set further fields such as Model or DiskNumber.
    TDriveRecord &Drive(THostData &host, const TDriveValues &v)
    {
        return fixture.AddDrive(host, [&](TDriveRecord &d) {
            d.Health = v.Health;
            d.Temperature = v.Temperature;
            d.Performance = v.Performance;
            d.Online = v.Online;
            d.FilterMatch = v.FilterMatch;
        });
    }

    // Every drive of the model, in DriveList order.
    QList<PDriveRecord> AllDrives() const
    {
        QList<PDriveRecord> rows;
        for (int i = 0; i < fixture.Model.DriveList.Count(); ++i)
            rows.append(fixture.Model.DriveList.At(i));
        return rows;
    }

    // Copies the current settings into cells on each call, so a change made in the test body, such
    // as TempUnit, takes effect. EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT
    // macros cannot be used in a function that returns a value; a failed collect is recorded and
    // the data is still returned.
    TStatusReportData Collect(const QList<PDriveRecord> &rows, int mode, int pollListCount = 0,
                              bool showArchived = false)
    {
        cells.SetSettings(settings);
        TStatusReportData data;
        EXPECT_TRUE(data.CollectReportData(fixture.Model, cells, rows, mode, {pollListCount, showArchived}));
        return data;
    }

    // Writes into the temporary directory, records the Status error text if writing fails, and
    // returns the path either way.
    QString WritePdf(const TStatusReportData &data, const QString &name = QStringLiteral("report.pdf"))
    {
        const QString file = dir.filePath(name);
        const Status written = CreatePDFReport(file, data);
        EXPECT_TRUE(written.IsOk()) << written.Error().toStdString();
        return file;
    }

    // Also used directly by HostsFigureCountsPushedAndArchivedHosts, which builds its own fixture
    // and calls CollectReportData without going through Collect.
    TDriveCells cells;
};

} // namespace

// With critical 50 and warning 90, a health of 50 counts as a failure and 90 counts as healthy, so
// the values at each threshold fall on the stricter side.
TEST_F(StatusReport, FiguresAtTheThresholdsAndTheWorstDrives)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    a.Description = QStringLiteral("  Mail  ");
    THostData &b = fixture.AddHost(QStringLiteral("ws-02"));
    Drive(a, {.Health = 50, .Temperature = 30, .Performance = 80});          // at the critical threshold: failure
    Drive(a, {.Health = 90, .Temperature = 45, .Performance = 100});         // at the warning threshold: healthy
    TDriveRecord &low = Drive(b, {.Health = 20, .Temperature = 0, .Performance = 60, .Online = false});
    Drive(b, {.Health = 70, .Temperature = -1, .Performance = -1});          // between: neither
    Drive(b, {.Health = -1, .Temperature = 35, .Performance = 100});         // unknown health counts nowhere
    low.Model = QStringLiteral("Weak One");

    // The model has no pushed host, so the Hosts figure is the poll list count passed here, 7.
    const TStatusReportData data = Collect(AllDrives(), ExportAllRows, 7);
    const TReportSummaryTexts &t = data.Texts();
    EXPECT_EQ(t.Hosts, "7");       // no pushed host: the poll list
    EXPECT_EQ(t.OnlineHosts, "2"); // the offline drive's host has online drives as well
    EXPECT_EQ(t.Drives, "5");
    EXPECT_EQ(t.Failures, "2");    // 50 and 20
    EXPECT_EQ(t.Healthy, "1");
    // (30 + 45 + 35) / 3 = 110 / 3 = 36.67; the offline drive's 0 and the unknown -1 are left out.
    EXPECT_EQ(t.AvgTemp, "36.67 " + kDegree + "C"); // 30, 45, 35: 0 and unknown are left out
    // (50 + 90 + 20 + 70) / 4 = 230 / 4 = 57.50; the drive with health -1 is not counted.
    EXPECT_EQ(t.AvgHealth, "57.50 %");
    EXPECT_EQ(t.HighestTemp, "45 " + kDegree + "C");
    // The host description "  Mail  " appears trimmed and placed before the host name; ws-02 has
    // no description, so its lines below start with the host.
    EXPECT_EQ(t.HottestDrive, "Mail - ws-01 (61230) - Tarrow TH2000-7K");
    EXPECT_EQ(t.LowestHealth, "20 %");
    EXPECT_EQ(t.LowestHealthDrive, "ws-02 (61230) - Weak One");
    // The offline drive still counts toward the lowest health and lowest performance figures, and
    // the -1 performance of another drive is ignored.
    EXPECT_EQ(t.LowestPerf, "60 %");
    EXPECT_EQ(t.LowestPerfDrive, "ws-02 (61230) - Weak One");
}

TEST_F(StatusReport, NothingKnownGivesQuestionMarks)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    Drive(a, {.Online = false});
    // Selected mode with no rows gives no drives, but the Hosts figure still comes from the poll
    // list, and the report still has one detail page.
    const TStatusReportData none = Collect({}, ExportSelectedRows, 3);
    EXPECT_EQ(none.Texts().Hosts, "3");
    EXPECT_EQ(none.Texts().Drives, "0");
    EXPECT_EQ(none.Texts().OnlineHosts, "0");
    EXPECT_EQ(none.Texts().AvgTemp, "? " + kDegree + "C");
    EXPECT_EQ(none.Texts().AvgHealth, "? %");
    EXPECT_EQ(none.Texts().HighestTemp, "? " + kDegree + "C");
    EXPECT_EQ(none.Texts().LowestHealth, "? %");
    EXPECT_EQ(none.Texts().LowestPerf, "? %");
    EXPECT_TRUE(none.Texts().HottestDrive.isEmpty());
    EXPECT_EQ(none.DetailPageCount(), 1);

    // The drive is counted even though it is offline and nothing about it is known, yet the
    // averages stay "?".
    const TStatusReportData unknown = Collect(AllDrives(), ExportAllRows, 3);
    EXPECT_EQ(unknown.Texts().Drives, "1");
    EXPECT_EQ(unknown.Texts().AvgHealth, "? %");
    // Columns 5 and 6 are temperature and health, as RowTexts shows; an unknown value is written
    // as "-".
    EXPECT_EQ(unknown.RowTexts(*fixture.Model.DriveList.At(0))[5], "-");
    EXPECT_EQ(unknown.RowTexts(*fixture.Model.DriveList.At(0))[6], "-");
}

TEST_F(StatusReport, HostsFigureCountsPushedAndArchivedHosts)
{
    struct TCase {
        bool Pushed;
        bool ShowArchived;
        const char *Hosts;
    };
    // Without a pushed host the poll list count (9) is expected whether or not archived hosts are
    // shown. With one, the hosts are counted instead: ws-01 and laptop give 2, and the archived
    // ws-02 raises that to 3 only when ShowArchived is set.
    for (const TCase c : {TCase{false, false, "9"}, TCase{false, true, "9"}, TCase{true, false, "2"},
                          TCase{true, true, "3"}}) {
        test::TDriveListFixture f;
        f.AddHost(QStringLiteral("ws-01"));
        f.AddHost(QStringLiteral("ws-02")).Archived = true;
        if (c.Pushed) {
            THostData &pushed = f.AddHost(QStringLiteral("laptop"));
            pushed.HostKey = kPushedKey;
        }
        TStatusReportData data;
        ASSERT_TRUE(data.CollectReportData(f.Model, cells, {}, ExportAllRows, {9, c.ShowArchived}));
        EXPECT_EQ(data.Texts().Hosts, c.Hosts) << c.Pushed << c.ShowArchived;
    }
}

TEST_F(StatusReport, ModeOneLeavesHiddenDrivesOutModeTwoTakesEverySelected)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    Drive(a, {.Health = 100});
    Drive(a, {.Health = 10, .FilterMatch = false});
    // ExportAllRows drops the drive whose FilterMatch is false, while ExportSelectedRows takes
    // every row it is given, so that drive's health of 10 adds one failure.
    EXPECT_EQ(Collect(AllDrives(), ExportAllRows).ReportDrives().size(), 1);
    const TStatusReportData selected = Collect(AllDrives(), ExportSelectedRows);
    EXPECT_EQ(selected.ReportDrives().size(), 2);
    EXPECT_EQ(selected.Texts().Failures, "1");
}

TEST_F(StatusReport, RowTexts)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    // Entries are separated by '&'. The expectations take the free space from the last field of
    // the entry whose first field is the drive's disk number (506 for disk 0). Disk 1 falls inside
    // the "1-2" entry and is shown as RAID, and disk 5 matches no entry, so it gets "N/A".
    a.PartitionSummary = QStringLiteral("0,C,1000,506&1-2,D,2000,100");
    TDriveRecord &plain = Drive(a, {.Health = 97, .Temperature = 40});
    plain.DiskNumber = 0;
    plain.TotalSize = 1024;
    plain.PowerOnTime = QStringLiteral("120 days");
    TDriveRecord &raid = Drive(a, {});
    raid.DiskNumber = 1;
    TDriveRecord &bare = Drive(a, {});
    bare.DiskNumber = 5;
    // Fahrenheit: the 40 C drive is expected as 40 × 9 / 5 + 32 = 104 F.
    settings.TempUnit = 1;
    settings.TempUnitSuffix = kDegree + "F";
    const TStatusReportData data = Collect(AllDrives(), ExportAllRows);
    const auto row = data.RowTexts(plain);
    EXPECT_EQ(row[0], "ws-01 (61230)");
    EXPECT_EQ(row[1], "Tarrow TH2000-7K");
    EXPECT_EQ(row[2], plain.Serial);
    EXPECT_EQ(row[4], SizeText(506));
    EXPECT_EQ(row[5], "104 " + kDegree + "F");
    EXPECT_EQ(row[6], "97 %");
    EXPECT_EQ(row[7], "120 days");
    EXPECT_TRUE(data.RowTexts(raid)[4].startsWith("RAID: ")) << data.RowTexts(raid)[4].toStdString();
    EXPECT_EQ(data.RowTexts(bare)[4], "N/A");
}

TEST_F(StatusReport, SummaryLabelsAndPlaces)
{
    // The trailing colon and spaces are removed, and an all-capitals word is recased ("HEALTH"
    // becomes "Health"), while "Temp." keeps its form.
    EXPECT_EQ(TStatusReportData::CleanSummaryLabel(QStringLiteral("Temp.:")), "Temp.");
    EXPECT_EQ(TStatusReportData::CleanSummaryLabel(QStringLiteral(" HEALTH: ")), "Health");
    const std::vector<TSummaryLine> lines = Collect({}, ExportAllRows).SummaryLines();
    // Fifteen lines from 167 to 16 * 20 + 127 = 447 are consistent with one line every 20 points
    // from 127 + 2 * 20.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.front().Top, 167);
    EXPECT_TRUE(lines.front().Section);
    EXPECT_TRUE(lines[6].Label.isEmpty()); // the blank line before the averages
    EXPECT_EQ(lines.back().Top, 16 * 20 + 127);
    // The last line is the lowest performance; its value comes first and is followed by two spaces
    // and the drive text, which is empty here.
    EXPECT_TRUE(lines.back().Value.startsWith("? %  "));
}

// The worst drives' lines name a host and a model of any length: each word stays within
// the summary panel, short of the page's edge, and the line still begins with its value.
TEST_F(StatusReport, LongWorstDriveLinesStayOnThePage)
{
    THostData &a = fixture.AddHost(QStringLiteral("workstation-0042.engineering.example.com"));
    a.Description = QStringLiteral("Engineering laboratory, second floor, rack 12");
    Drive(a, {.Health = 40, .Temperature = 58, .Performance = 70}).Model =
        QStringLiteral("Tarrow TH2000-7K SATA 6Gb/s Enterprise Edition");
    const QString file = WritePdf(Collect(AllDrives(), ExportAllRows), QStringLiteral("long.pdf"));
    const QString boxes = test::RunTool(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), file, QStringLiteral("-")});
    // Group 1 captures xMin and group 2 captures xMax; only the right edge is checked.
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\""));
    int words = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext(); ++words) {
        const QRegularExpressionMatch m = it.next();
        // The summary panel ends 32 + 534 points from the page's left edge.
        EXPECT_LE(m.captured(2).toDouble(), 566.5) << m.captured(0).toStdString();
    }
    // Without this count, a pattern that matched nothing would let the loop pass without checking
    // a single word.
    EXPECT_GT(words, 20);
    const QString text = test::PdfText(file, 1);
    // Only whitespace may come between the hottest temperature and the first word of the
    // description, even after the long text has been wrapped.
    EXPECT_TRUE(text.contains(QRegularExpression("58 " + kDegree + "C\\s+Engineering"))) << text.toStdString();
}

// Each cell of the table stays in its column: a host named with its port (its description
// has no room there), a RAID volume's free space before the temperature.
TEST_F(StatusReport, TableCellsStayInTheirColumns)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"), 42101);
    a.Description = QStringLiteral("Front desk");
    // Disk 0 lies inside the range "0-1", which makes it a RAID volume; 238469 / 1024 = 232.88,
    // which matches the expected GB text.
    a.PartitionSummary = QStringLiteral("0-1,D,476938,238469");
    Drive(a, {.Health = 97, .Temperature = 40}).DiskNumber = 0;
    const TStatusReportData data = Collect(AllDrives(), ExportAllRows);
    ASSERT_EQ(data.RowTexts(*fixture.Model.DriveList.At(0))[4], "RAID: 232.88 GB");
    const QString file = WritePdf(data, QStringLiteral("cells.pdf"));
    const QString table = test::PdfText(file, 2);
    EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("RAID:\\s+232\\.88\\s+GB")))) << table.toStdString();
    const QString boxes = test::RunTool(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("2"),
                                         QStringLiteral("-l"), QStringLiteral("2"), file, QStringLiteral("-")});
    // The last word of a cell, after the one before it; the page's margin is 24 points, the
    // Free column ends at 400 and the Host column at 80, and a cell's text ends a clear gap
    // (4 points) before the next column.
    const struct {
        QString Before;
        QString Last;
        double RightLimit;
    } cells[] = {{QStringLiteral("232.88"), QStringLiteral("GB"), 24 + 400 - 4},
                 {QStringLiteral("ws-01"), QStringLiteral("(42101)"), 24 + 80 - 4}};
    const QString word = QStringLiteral("\\s*<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>");
    for (const auto &cell : cells) {
        // Requiring the preceding word right before the last word ties the match to this cell, not
        // to some other "GB" on the page; capture 2 is the last word's xMax.
        const QRegularExpressionMatch m = QRegularExpression(word + QRegularExpression::escape(cell.Before)
                                                             + QStringLiteral("</word>") + word
                                                             + QRegularExpression::escape(cell.Last))
                                              .match(boxes);
        ASSERT_TRUE(m.hasMatch()) << cell.Last.toStdString() << "\n" << boxes.toStdString();
        EXPECT_LE(m.captured(2).toDouble(), cell.RightLimit) << cell.Last.toStdString();
    }
}

TEST_F(StatusReport, PagesOfThirtyRows)
{
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    struct TCase {
        int Drives;
        int Pages;
        int RowsOnLastPage;
    };
    // Drives pile up across cases because the fixture is shared and the loop below only adds
    // drives up to the target, so the cases must stay in ascending order of Drives.
    for (const TCase c : {TCase{0, 2, 0}, TCase{30, 3, 0}, TCase{31, 3, 1}}) {
        while (fixture.Model.DriveList.Count() < c.Drives)
            Drive(a, {.Health = 100});
        const QString file = WritePdf(Collect(AllDrives(), ExportAllRows), QStringLiteral("pages-%1.pdf").arg(c.Drives));
        EXPECT_EQ(test::PdfPageCount(file), c.Pages) << c.Drives;
        const QString last = test::PdfText(file, c.Pages);
        // Every last page carries this text and the "S/N" heading, even when it holds no rows.
        EXPECT_TRUE(last.contains(LangText(37))) << c.Drives;
        EXPECT_TRUE(last.contains("S/N")) << c.Drives;
        EXPECT_EQ(last.count("ws-01"), c.RowsOnLastPage) << c.Drives;
    }
}

TEST_F(StatusReport, DocumentTextsInFahrenheitUnderAGermanLocale)
{
    // Under German number formatting, the expected figures below still use '.' as the decimal
    // point.
    TPinnedLocale german(QLocale(QLocale::German, QLocale::Germany));
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    Drive(a, {.Health = 99, .Temperature = 30, .Performance = 95});
    Drive(a, {.Health = 98, .Temperature = 31});
    TDriveRecord &unknown = Drive(a, {.FilterMatch = false});
    unknown.Serial = QStringLiteral("UNKNOWN-1");
    settings.TempUnit = 1;
    settings.TempUnitSuffix = kDegree + "F";

    const QString all = WritePdf(Collect(AllDrives(), ExportAllRows), QStringLiteral("all.pdf"));
    const QString summary = test::PdfText(all, 1);
    EXPECT_TRUE(summary.contains(LangText(200020)));
    // These figures agree with each drive being converted to whole degrees first: 30 C gives 86 F
    // and 31 C gives 87.8, rounded to 88 F, for an average of 87.00. Converting 30.5 C directly
    // would give 86.90.
    EXPECT_TRUE(summary.contains("87.00 " + kDegree + "F")) << summary.toStdString(); // 30.5 C
    // (99 + 98) / 2 = 98.50; the third drive has no health and is filtered out of ExportAllRows in
    // any case.
    EXPECT_TRUE(summary.contains("98.50 %")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QRegularExpression("88 " + kDegree + "F\\s+ws-01 \\(61230\\) - Tarrow TH2000-7K")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Korvanel - " + QString::fromLatin1(kReportWebAddress)));
    const QString table = test::PdfText(all, 2);
    EXPECT_FALSE(table.contains("UNKNOWN-1"));
    EXPECT_TRUE(table.contains("86 " + kDegree + "F"));
    // Column headings are names, not labels waiting for a value.
    EXPECT_TRUE(table.contains(LangTextPlain(350))) << table.toStdString();
    EXPECT_FALSE(table.contains(LangText(350))) << table.toStdString();

    // Selected mode includes the filtered-out drive because it was passed explicitly.
    const QString selected = WritePdf(Collect({&unknown}, ExportSelectedRows), QStringLiteral("selected.pdf"));
    const QString row = test::PdfText(selected, 2);
    ASSERT_TRUE(row.contains("UNKNOWN-1")) << row.toStdString();
    // Counts the newlines before the serial to find its line index, then takes exactly that line.
    const QString line = row.section(QLatin1Char('\n'), row.left(row.indexOf("UNKNOWN-1")).count('\n'),
                                     row.left(row.indexOf("UNKNOWN-1")).count('\n'));
    // The drive's unknown values show up as exactly two "-" cells on its row.
    EXPECT_EQ(line.split(QLatin1Char(' '), Qt::SkipEmptyParts).count("-"), 2) << line.toStdString();
}

TEST_F(StatusReport, FailedWriteKeepsTheOldFileAndLeavesNoPartOfTheNew)
{
    const QString file = dir.filePath(QStringLiteral("old.pdf"));
    test::WriteBytes(file, "old report");
    THostData &a = fixture.AddHost(QStringLiteral("ws-01"));
    // Forty drives are meant to make the document larger than the 4096-byte limit set below.
    for (int i = 0; i < 40; ++i)
        Drive(a, {.Health = 100});
    const TStatusReportData data = Collect(AllDrives(), ExportAllRows);

    Status written;
    {
        // The limit is scoped so that it is lifted before the checks below read and list files.
        test::TFileSizeLimit limit(4096);
        written = CreatePDFReport(file, data);
    }

    EXPECT_FALSE(written.IsOk());
    EXPECT_TRUE(written.Error().contains(file)) << written.Error().toStdString();
    EXPECT_EQ(test::ReadBytes(file), "old report");
    // QDir::Hidden is included so that a leftover hidden temporary file would also raise the count
    // above one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const Status missing = CreatePDFReport(dir.filePath(QStringLiteral("no/such/report.pdf")), data);
    EXPECT_FALSE(missing.IsOk());
    // Writing into a missing directory fails without creating any part of that directory.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no"))));
}
