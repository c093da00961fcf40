/*
 * Tests the report-file helpers: case-blind name masks, the daily, download, history and
 * drive-change file names, dates read back from report names, and the XML completeness check. It
 * also tests the folder routines that list, prune and delete report files. Most cases build files
 * in a temporary data folder with Touch, which can also set a modification time so that pruning
 * has to decide by time. The last group uses Qt's QDir, QFileInfo and QFile as the reference that
 * the quick name, listing and subfolder routines must agree with.
 */
#include "qt_print.h"
#include "core/model/report_files.h"
#include "foundation/data_folder.h"
#include "model_test_files.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kvl;

namespace {

// KVL_FIXTURES_DIR is joined to the literal by string-literal concatenation, so it has to be a
// string literal defined at compile time.
QString Fixture(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

// The file is reopened in Append mode so its content stays while setFileTime gets a handle. An
// invalid QDateTime, which is the default, or a failed open leaves the time the write gave.
void Touch(const QString &path, const QDateTime &modified = QDateTime(), const QByteArray &content = "x")
{
    test::WriteFile(path, content);
    QFile file(path);
    if (modified.isValid() && file.open(QIODevice::Append))
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Only plain files are listed, sorted by name, so subfolders never appear in the whole-folder
// comparisons below.
QStringList Names(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The rows show the mask must cover the whole name without regard to case. "*.xml" rejects a
// trailing ".new", "log.txt" rejects "hostlog.txt", "?" needs exactly one character so "a?b" fails
// on "ab", and "*" matches even the empty name.
TEST(ReportFiles, MatchesMask)
{
    const struct { const char *name; const char *mask; bool match; } cases[] = {
        {"data_2024_03_11.xml", "*.xml", true},
        {"DATA_2024_03_11.XML", "*.xml", true},
        {"data_2024_03_11.xml.new", "*.xml", false},
        {"data_2024_03_11_14.xm2", "*.xm2", true},
        {"log.txt", "log.txt", true},
        {"hostlog.txt", "log.txt", false},
        {"Norvik NS500 SSD", "norvik*", true},
        {"Norvik NS500 SSD", "*", true},
        {"", "*", true},
        {"Norvik NS500 SSD", "Norvik NS500", false},
        {"Norvik NS500 SSD", "norvik ns?00 ssd", true},
        {"Norvik NS500 SSD", "*NS5*SSD", true},
        {"Tarrow TH2000-7K", "*NS5*", false},
        {"abc", "a*b*c*", true},
        {"ab", "a?b", false},
    };
    // The name and mask go into the failure message so a failing row can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " ~ " << c.mask;
}

TEST(ReportFiles, Names)
{
    // Month, day, hour, minute and second each have one digit, so every expected name below checks
    // zero padding.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 3));
    EXPECT_EQ(DailyReportFileName(when.date()), QStringLiteral("data_2024_03_09.xml"));
    EXPECT_EQ(DownloadFileName(when.date()), QStringLiteral("data_2024_03_09.xml.new"));
    // The ".XML" extension is replaced without regard to case by "_07.xm2" (hour 7 padded to two
    // digits) and the folder is kept. A name that does not end in .xml yields an empty string.
    EXPECT_EQ(HistoryCopyName(QStringLiteral("/h/A_1/data_2024_03_09.XML"), 7), QStringLiteral("/h/A_1/data_2024_03_09_07.xm2"));
    EXPECT_EQ(HistoryCopyName(QStringLiteral("/h/A_1/data_2024_03_09.txt"), 7), QString());
    // The date and time run down to seconds, followed by the number, and true or false picks
    // "added" or "removed".
    EXPECT_EQ(DriveChangeCopyName(true, when, 42), QStringLiteral("! added 2024_03_09_07_05_03 42.txt"));
    EXPECT_EQ(DriveChangeCopyName(false, when, 0), QStringLiteral("! removed 2024_03_09_07_05_03 0.txt"));
    // "xml" in the folder stays: the error file lands beside its target
    EXPECT_EQ(ErrorFileName(QStringLiteral("/d/HostData/XMLHOST_61230/data_2024_03_09.xml.new")),
              QStringLiteral("/d/HostData/XMLHOST_61230/data_2024_03_09.err.new-part"));
}

TEST(ReportFiles, ReportFileNameToDateTime)
{
    // The hour comes from the "_14" suffix of an .xm2 name, and the folder part is ignored. An
    // impossible date such as 30 February, a non-numeric hour, or a name that is not a report each
    // give an invalid QDateTime.
    const struct { const char *name; QDateTime when; } cases[] = {
        {"data_2024_03_11.xml", QDateTime(QDate(2024, 3, 11), QTime(0, 0))},
        {"/x/HostData/H_1/data_2024_03_11_14.xm2", QDateTime(QDate(2024, 3, 11), QTime(14, 0))},
        {"data_2024_02_30.xml", QDateTime()},
        {"data_2024_03_11_xx.xm2", QDateTime()},
        {"log.txt", QDateTime()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportFileNameToDateTime(QString::fromUtf8(c.name)), c.when) << c.name;
}

TEST(ReportFiles, CompletenessTest)
{
    // broken_mismatched.xml still counts as complete, so the check does not validate the structure
    // of the whole document.
    const struct { const char *file; bool complete; } cases[] = {
        {"three_disks.xml", true},
        {"latin2.xml", true},
        {"broken_mismatched.xml", true},
        {"broken_cut_off.xml", false},
        {"broken_not_xml.xml", false},
        {"no_such_file.xml", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsCompleteXMLFile(Fixture(c.file)), c.complete) << c.file;

    // Each row rewrites the same t.xml, so every result depends only on that row's text.
    test::TTempDataFolder data;
    // The rows show that a lone "\r" ends a line, that U+00A0 is trimmed as a blank, and that a
    // blank inside the declaration ("<?xm l?>") or after the closing name ("</K >") fails. A
    // closing line that repeats the opening one also fails, as in "<K>" twice.
    const struct { const char *text; bool complete; } texts[] = {
        {"<?xml version=\"1.0\"?>\n\n  <korvanel>  \n<A/>\n   \n</Korvanel>\n\n", true},
        {"<?xml version=\"1.0\"?>\n<Korvanel>\n", false},
        {"<?xml version=\"1.0\"?>\n<Korvanel>\n</Other>\n", false},
        {"<?xml?>\r<K>\r\r\n<A/>\r</k>", true},
        {"<?xml?>\n<K>\n\xC2\xA0</K>\n\xC2\xA0\r\n", true},
        {"<?xml?>\n<K>\n\xC2\xA0\n", false},
        // ASCII lines compared without regard to case, blanks of every kind trimmed
        {"<?XmL?>\n\t<Ab c=\"1\">\x0B\n<x/>\n\f</aB C=\"1\"> \n", true},
        {"<?xm l?>\n<K>\n</K>\n", false},
        {"<?xml?>\nK\nk\n", true},
        {"<?xml?>\n<\n</\n", true},
        {"<?xml?>\n<K>\n</K >\n", false},
        {"<?xml?>\n<K>\n<K>\n", false},
        // and other lines upper-cased as text
        {"<?xml?>\n<\xC3\xA4>\n</\xC3\x84>\n", true},
        {"<?xml?>\n<Stra\xC3\x9F\x65>\n</STRASSE>\n", true},
    };
    for (const auto &t : texts) {
        const QString path = data.File(QStringLiteral("t.xml"));
        Touch(path, QDateTime(), t.text);
        EXPECT_EQ(IsCompleteXMLFile(path), t.complete) << t.text;
    }
}

TEST(ReportFiles, ReportFileNamesSortedWithoutRegardToCase)
{
    test::TTempDataFolder data;
    const QString folder = data.File(QStringLiteral("H_1"));
    // The outputs start non-empty so that the first call is shown to clear them all.
    QString newest = QStringLiteral("x"), oldest = QStringLiteral("x"), previous = QStringLiteral("x");
    QDir().mkpath(folder);
    // An empty folder still succeeds and gives three empty names.
    EXPECT_TRUE(GetReportFileNames(folder, newest, oldest, previous));
    EXPECT_TRUE(newest.isEmpty() && oldest.isEmpty() && previous.isEmpty());

    Touch(folder + QStringLiteral("/data_2024_03_10.xml"));
    EXPECT_TRUE(GetReportFileNames(folder, newest, oldest, previous));
    EXPECT_EQ(newest, folder + QStringLiteral("/data_2024_03_10.xml"));
    EXPECT_EQ(oldest, newest);
    EXPECT_TRUE(previous.isEmpty());

    // The upper-case DATA_2024_03_11.XML must sort as the newest. The .xml.new download, log.txt
    // and the folder named zzz.xml are not taken as reports.
    Touch(folder + QStringLiteral("/DATA_2024_03_11.XML"));
    Touch(folder + QStringLiteral("/data_2024_03_09.xml"));
    Touch(folder + QStringLiteral("/data_2024_03_12.xml.new"));
    Touch(folder + QStringLiteral("/log.txt"));
    QDir().mkpath(folder + QStringLiteral("/zzz.xml"));
    GetReportFileNames(folder, newest, oldest, previous);
    EXPECT_EQ(newest, folder + QStringLiteral("/DATA_2024_03_11.XML"));
    EXPECT_EQ(previous, folder + QStringLiteral("/data_2024_03_10.xml"));
    EXPECT_EQ(oldest, folder + QStringLiteral("/data_2024_03_09.xml"));

    // With the trailing true, newest names log.txt instead of a report.
    GetReportFileNames(folder, newest, oldest, previous, true);
    EXPECT_EQ(newest, folder + QStringLiteral("/log.txt"));
}

// RemoveOldReports keeps the two oldest and the 28 newest reports by modification time. With 30
// reports nothing goes; with 35 the five in between are removed.
TEST(ReportFiles, RemoveOldReportsKeepsTheOldestAndTheNewest)
{
    const QDateTime base(QDate(2024, 1, 1), QTime(12, 0));
    for (const int count : {30, 35}) {
        test::TTempDataFolder data;
        const QString folder = data.Path();
        QStringList expected;
        // names in the opposite order to their times: the times decide
        for (int i = 0; i < count; ++i) {
            // Names run data_99 downward while the times rise a day at a time, so sorting by name
            // would pick the wrong files.
            const QString name = QStringLiteral("data_%1.xml").arg(99 - i);
            Touch(folder + name, base.addDays(i));
            // i < 2 marks the two oldest, and i >= count - 28 the 28 newest. For count 30 these
            // two ranges cover every file.
            if (i < 2 || i >= count - 28)
                expected.append(name);
        }
        // These three files are older than every report yet must survive, so names like these are
        // left out of pruning.
        Touch(folder + QStringLiteral("data_DEBUG.xml"), base.addDays(-5));
        Touch(folder + QStringLiteral("x.ini.xml"), base.addDays(-5));
        Touch(folder + QStringLiteral("data_1.xm2"), base.addDays(-5));
        RemoveOldReports(folder);
        QStringList left = Names(folder);
        left.removeAll(QStringLiteral("data_DEBUG.xml"));
        left.removeAll(QStringLiteral("x.ini.xml"));
        left.removeAll(QStringLiteral("data_1.xm2"));
        expected.sort();
        EXPECT_EQ(left, expected) << count;
        // Both counts end at 33: 30 kept reports plus the 3 set-aside files, since 2 + 28 = 30
        // when count is 35.
        EXPECT_EQ(Names(folder).size(), 33) << "the left-aside files stay";
    }
}

TEST(ReportFiles, RemoveOldHistoryDeletesUpToMidnightTwoDaysBack)
{
    test::TTempDataFolder data;
    const QString folder = data.Path();
    for (const char *name : {"data_2024_03_10_23.xm2", "data_2024_03_11_00.xm2", "data_2024_03_11_01.xm2",
                             "data_2024_03_13_09.xm2", "data_2024_03_09.xml", "data_bad.xm2"})
        Touch(folder + QString::fromLatin1(name));
    // The clock reads 13 March 10:30, so with 2 days the cutoff is midnight starting 11 March. The
    // 10_23 and 11_00 copies are at or before it and go, which makes 2. The 11_01 copy, the .xml
    // report and the unparseable data_bad.xm2 stay.
    TManualClock clock(QDateTime(QDate(2024, 3, 13), QTime(10, 30)));
    EXPECT_EQ(RemoveOldHistory(folder, 2, clock), 2);
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("data_2024_03_09.xml"), QStringLiteral("data_2024_03_11_01.xm2"),
                                          QStringLiteral("data_2024_03_13_09.xm2"), QStringLiteral("data_bad.xm2")}));
}

TEST(ReportFiles, HourlyCopyOnlyOncePerHour)
{
    test::TTempDataFolder data;
    const QString received = data.File(QStringLiteral("data_2024_03_11.xml.new"));
    const QString report = data.File(QStringLiteral("data_2024_03_11.xml"));
    Touch(received, QDateTime(), "first");
    // The first call for hour 14 writes data_2024_03_11_14.xm2 beside the report from the received
    // file's content.
    EXPECT_TRUE(MakeHourlyHistoryCopy(received, report, 14));
    Touch(received, QDateTime(), "second");
    // A second call in the same hour returns false and keeps the "first" content rather than the
    // newer one.
    EXPECT_FALSE(MakeHourlyHistoryCopy(received, report, 14));
    QFile copy(data.File(QStringLiteral("data_2024_03_11_14.xm2")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("first"));
    // A new hour makes a new copy again.
    EXPECT_TRUE(MakeHourlyHistoryCopy(received, report, 15));
    // Each copy is written whole under a name of its own first: none is left behind.
    EXPECT_TRUE(QDir(data.Path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST(ReportFiles, DeletingTreesAndMatchingFiles)
{
    test::TTempDataFolder data;
    const QString root = data.File(QStringLiteral("HostData"));
    // Deletion descends into subfolders and matches without regard to case. "log.txt" takes
    // A_1/log.txt, B_2/LOG.TXT and B_2/sub/log.txt, which makes 3, but not hostlog.txt.
    for (const char *name : {"A_1/log.txt", "A_1/data_2024_03_11.xml", "A_1/data_2024_03_11_01.xm2",
                             "B_2/LOG.TXT", "B_2/sub/log.txt", "B_2/hostlog.txt"})
        Touch(root + QLatin1Char('/') + QString::fromLatin1(name));
    // The read-only file is still removed, because on POSIX unlinking depends on the folder's
    // permissions, not the file's.
    QFile::setPermissions(root + QStringLiteral("/B_2/LOG.TXT"), QFileDevice::ReadOwner);
    // a link out of the tree is removed, never followed
    Touch(data.File(QStringLiteral("outside/keep.txt")));
    QFile::link(data.File(QStringLiteral("outside")), root + QStringLiteral("/B_2/link"));

    EXPECT_EQ(DeleteMatchingFiles(root, QStringLiteral("log.txt")), 3);
    EXPECT_EQ(DeleteMatchingFiles(root, QStringLiteral("*.xm2")), 1);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/B_2/hostlog.txt")));

    // The return value counts removed entries. A second call on the missing root finds nothing and
    // gives 0.
    EXPECT_EQ(DeleteFolderTree(root), 3); // the report, hostlog.txt and the link
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(data.File(QStringLiteral("outside/keep.txt"))));
    EXPECT_EQ(DeleteFolderTree(root), 0);
}

// The quick ways for plain names must give what the general routines give.
TEST(ReportFiles, QuickNameRoutinesAgreeWithTheGeneralOnes)
{
    // The folders cover a trailing slash, the root, an empty folder, a relative path, a doubled
    // slash, a dot segment and a Qt resource prefix. The names mix ASCII with non-ASCII case pairs
    // and special characters.
    const QStringList folders = {"/d/HostData/A_1", "/d/HostData/", "/", "", "rel/a", "a//b", "/a/./b", ":/res"};
    const QStringList names = {
        "data_2024_03_11.xml", "DATA_2024_03_11.XML", "data_2024_03_11.XmL", ".xml", "xml", "a.xm", "a.xml.new",
        "*", "", ":x.xml", "/abs", "a b.xml", QString::fromUtf8("Ärger.xml"), QString::fromUtf8("ärger.xml"),
        QString::fromUtf8("a.xmé"), QString::fromUtf8("a.\xef\xbd\x98ml"), QString::fromUtf8("stra\xc3\x9f" "e"),
        QString::fromUtf8("STRASSE"), QString::fromUtf8("\xe2\x84\xaa" "elvin"), "kelvin", "Kelvin", "log.txt",
        "Log.txt", "LOG.TXT", "log.txt2", "_", "a", "A", "Z", "[",
    };
    for (const QString &folder : folders) {
        for (const QString &name : names)
            EXPECT_EQ(JoinFolderPath(folder, name), QDir(folder).filePath(name)) << qPrintable(folder + " + " + name);
        for (const QString &path : {folder, folder + "/x.xml", folder + "/"})
            EXPECT_EQ(FileNameOfPath(path), QFileInfo(path).fileName()) << qPrintable(path);
    }
    const auto isAscii = [](const QString &text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    for (const QString &name : names) {
        EXPECT_EQ(MatchesReportMask(name), MatchesMask(name, QStringLiteral("*.xml"))) << qPrintable(name);
        for (const QString &other : names) {
            // The expected order compares without regard to case and breaks ties by plain
            // code-unit order, so distinct spellings still sort strictly. For example, "A" and "a"
            // tie first, then "A" < "a". The third argument tells LessNoCase whether both names
            // are ASCII.
            const int order = name.compare(other, Qt::CaseInsensitive);
            EXPECT_EQ(LessNoCase(name, other, isAscii(name) && isAscii(other)), order != 0 ? order < 0 : name < other)
                << qPrintable(name + " < " + other);
        }
        // The name goes to local encoded bytes and back, so DecodeEntryName must match
        // QFile::decodeName and report whether the name is ASCII.
        const QByteArray local = QFile::encodeName(name);
        bool ascii = false;
        EXPECT_EQ(DecodeEntryName(local.constData(), ascii), QFile::decodeName(local)) << qPrintable(name);
        EXPECT_EQ(ascii, isAscii(name)) << qPrintable(name);
    }
    // Byte sequences that are not plain ASCII must clear the flag, even where they do not decode
    // cleanly.
    for (const char *bytes : {"\xff\xfe.xml", "caf\xc3", "a\x80z"}) {
        bool ascii = true;
        EXPECT_EQ(DecodeEntryName(bytes, ascii), QFile::decodeName(bytes)) << bytes;
        EXPECT_FALSE(ascii) << bytes;
    }
}

// A load looks names up in its listing of the host folder; of several spellings it must
// take the one FindFileNoCase takes, whatever order the folder lists them in.
TEST(ReportFiles, ListingFindsWhatFindFileNoCaseFinds)
{
    test::TTempDataFolder data;
    const QString folder = data.File(QStringLiteral("HostData/A_1"));
    // Four spellings of host.ini and three of log.txt are created, so the listing's choice among
    // equals is tested against FindFileNoCase whatever order the folder returns them in.
    for (const char *name : {"hOST.ini", "Host.ini", "HOST.INI", "host.INI", "log.txt", "LOG.TXT", "Log.Txt",
                             "\xc3\x84rger.txt"})
        Touch(folder + QLatin1Char('/') + QString::fromUtf8(name));
    THostFolderListing listing(folder);
    for (const char *name : {"host.ini", "HOST.INI", "log.txt", "LOG.txt", "log.TXT", "missing.txt", "host.in"}) {
        const QString found = FindFileNoCase(folder, QString::fromUtf8(name));
        // FindFileNoCase returns a full path, so only its file-name part is compared. A missing
        // name, including the prefix "host.in", gives an empty string on both sides.
        EXPECT_EQ(listing.FindNoCase(QLatin1String(name)), found.isEmpty() ? QString() : FileNameOfPath(found))
            << name;
    }
    EXPECT_EQ(listing.FindNoCase(QLatin1String("host.ini")), QStringLiteral("HOST.INI"));
}

TEST(ReportFiles, SubfoldersAsQDirListsThem)
{
    test::TTempDataFolder data;
    const QString root = data.File(QStringLiteral("HostData"));
    // The six subfolders expected are these five plus linked_1, a link to a folder. stray.txt, the
    // link to a file and the broken link must not count.
    for (const char *folder : {"A_1", ".GUID-X", "\xc3\x84rger_61230", "b_2", "z_9"})
        QDir().mkpath(root + QLatin1Char('/') + QString::fromUtf8(folder));
    Touch(root + QStringLiteral("/stray.txt"));
    QFile::link(root + QStringLiteral("/A_1"), root + QStringLiteral("/linked_1"));
    QFile::link(root + QStringLiteral("/stray.txt"), root + QStringLiteral("/file_link"));
    QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/broken_link"));
    Touch(root + QString::fromUtf8("/\xc3\x84rger_61230/DATA_2024_03_11.XML"));
    Touch(root + QString::fromUtf8("/\xc3\x84rger_61230/data_2024_03_10.xml"));

    // O_DIRECTORY makes the open fail if root is not a folder, and O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int dir = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    QStringList names;
    for (const TSubfolder &folder : ListSubfolders(dir)) {
        names.append(folder.Name);
        // Opened relative to the root, a folder lists what its path lists.
        const QString path = JoinFolderPath(root, folder.Name);
        QString byRoot[3], byPath[3];
        // Given the root descriptor and the subfolder's LocalName, the listing opens the folder
        // relative to the root. Its newest, oldest and previous names must equal those from the
        // plain path.
        THostFolderListing(path, dir, folder.LocalName).GetReportFileNames(byRoot[0], byRoot[1], byRoot[2]);
        THostFolderListing(path).GetReportFileNames(byPath[0], byPath[1], byPath[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(byRoot[i], byPath[i]) << qPrintable(folder.Name);
    }
    ::close(dir);
    // QDir::Unsorted keeps the order the folder itself returns, so ListSubfolders must neither
    // sort nor reorder.
    EXPECT_EQ(names, QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted));
    EXPECT_EQ(names.size(), 6);
}

} // namespace
