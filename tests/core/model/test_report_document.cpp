/*
 * Exercises how report XML is loaded and read. LoadReportXMLFile decodes a report's bytes by its
 * declared encoding, parses them strictly, repairs what it can and logs what it cannot. The
 * readers then fetch from TReportDocument the element text at angle-bracket paths, attributes,
 * record lines, disk numbers, partitions and S.M.A.R.T. data. Many tests compare two routes to one
 * answer, so that the quicker routes stay pinned to the plain ones: an index against an element's
 * own lookup, a one-pass reader against the path reader, a record read again against a fresh one.
 * Fixtures come from the reports directory, and logs and copies go to a temporary data folder.
 */
#include "qt_print.h"
#include "core/model/report_document.h"
#include "core/model/report_fields.h"
#include "core/model/report_readers.h"
#include "core/model/report_values.h"
#include "foundation/fields.h"
#include "model_test_files.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>

using namespace kvl;

namespace {

QString Fixture(const char *name)
{
    // KVL_FIXTURES_DIR is joined to the literal at compile time.
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

QString ReadText(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty string, so a log that was never written
    // compares as empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A fixture copied into a host folder of the test's data folder, as the server keeps it.
QString CopyToHostFolder(const test::TTempDataFolder &data, const char *name)
{
    // The folder name follows the host folder form of name, underscore and port.
    const QString folder = data.File(QStringLiteral("HostData/WS-TEST_61230"));
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/data_2024_03_11.xml");
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    QFile::copy(Fixture(name), target);
    return target;
}

// A path lists element names from below the root downward, each in angle brackets, with no closing
// tags.
const char *const kName = "<General_Information><Computer_Information><Computer_Name>";
const char *const kSummary1 = "<Physical_Disk_Information_Disk_1><Hard_Disk_Summary>";

struct PathCase {
    const char *file;
    const char *path;
    const char *expected;
};

class ReportPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ReportPath, ReadsTheElementText)
{
    const PathCase &c = GetParam();
    TReportDocument doc;
    // ASSERT, because path reads on a document that failed to load prove nothing.
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture(c.file)));
    EXPECT_EQ(GetXMLPathText(doc, QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

// An element that holds only elements gives an empty text; its children's texts are not joined.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReportPath, ::testing::Values(
    PathCase{"three_disks.xml", kName, "WS-ALPHA"},
    PathCase{"three_disks.xml", "<General_Information><System_Information><CPU_Type_Speed_1>",
             "Quadrant Q7-4400 @ 3.60 GHz"},
    PathCase{"three_disks.xml", "<Physical_Disk_Information_Disk_1><Hard_Disk_Summary><Current_Temperature>",
             "47 C (max 49 C at 12:30)"},
    PathCase{"three_disks.xml", "<ClientThresholds><FreeSpace>", "GLOBAL=1,DEFAULT=12,D:=20"},
    PathCase{"three_disks.xml", "<General_Information><System_Information><Optical_Drive_3>", "-"},
    // an element holding elements, a missing element, an empty path
    PathCase{"three_disks.xml", "<General_Information>", ""},
    PathCase{"three_disks.xml", "<General_Information><No_Such_Element>", ""},
    PathCase{"three_disks.xml", "", ""},
    // "Hard_disk_summary" in the report: found by the retry in proper case
    PathCase{"one_disk_events.xml", "<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Hard_Disk_Revision>",
             "FW0.91"},
    PathCase{"one_disk_events.xml", "<DriveEvents><ID1>", "20240310081502 - Tarrow TH500, S/N TW0500AA11"},
    PathCase{"latin2.xml", kName, "KÖNYVELŐ-PC"},
    PathCase{"latin2.xml", "<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Description>",
             "A meghajtó állapota kiváló. Tűrőképes, őrzött adatok; Łódź ügyfélszolgálat."},
    // repaired: the 0x01 byte and the bare "&" are blanks
    PathCase{"broken_bad_char.xml", "<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Hard_Disk_Serial_Number>",
             "TW K7Q2M9"},
    PathCase{"broken_bad_char.xml", "<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Description>",
             "Backup disk of R D, checked by IT"},
    PathCase{"broken_smart_line.xml", "<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Hard_Disk_Serial_Number>",
             "TW1A2B3C4D"},
    PathCase{"wait.xml", "<WAIT>", "The agent is examining the disks. Please wait."}));

TEST(ReportDocument, ProperCaseRetryFindsOnlyTheProperCaseSpelling)
{
    test::TTempDataFolder data;
    const QString file = data.File(QStringLiteral("capitals.xml"));
    // Neither child is spelled as the first lookup asks. The all-capitals spelling comes first and
    // the "Hard_disk_summary" spelling second.
    test::WriteFile(file, "<?xml version=\"1.0\"?>\r\n<Korvanel>\r\n<Physical_Disk_Information_Disk_0>\r\n"
                     "<HARD_DISK_SUMMARY><Health>90 %</Health></HARD_DISK_SUMMARY>\r\n"
                     "<Hard_disk_summary><Health>80 %</Health></Hard_disk_summary>\r\n"
                     "</Physical_Disk_Information_Disk_0>\r\n</Korvanel>\r\n");
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, file));
    // The retry takes the second child (80 %), never the all-capitals one listed before it.
    EXPECT_EQ(GetXMLPathText(doc, QStringLiteral("<Physical_Disk_Information_Disk_0><Hard_Disk_Summary><Health>")),
              QStringLiteral("80 %"));
    // Asked in its own spelling, the all-capitals child is found directly.
    EXPECT_EQ(GetXMLPathText(doc, QStringLiteral("<Physical_Disk_Information_Disk_0><HARD_DISK_SUMMARY><Health>")),
              QStringLiteral("90 %"));
    // the attribute reader and the record readers match exactly
    QStringList records;
    // ReadXMLRecords has no retry, so the mismatched spelling gives no records.
    ReadXMLRecords(doc, QStringLiteral("<Physical_Disk_Information_Disk_0><Hard_Disk_Summary>"), records);
    EXPECT_TRUE(records.isEmpty());
}

TEST(ReportDocument, LegacyEncodingGivesTheSameDocumentAsUtf8)
{
    TReportDocument latin2, utf8;
    ASSERT_TRUE(LoadReportXMLFile(latin2, Fixture("latin2.xml")));
    ASSERT_TRUE(LoadReportXMLFile(utf8, Fixture("latin2_utf8.xml")));
    // The legacy file and its UTF-8 twin give the same text, because the declaration is rewritten
    // to name UTF-8.
    EXPECT_EQ(latin2.XMLText(), utf8.XMLText());
    EXPECT_TRUE(latin2.XMLText().contains(QLatin1String("encoding=\"UTF-8\"")));
}

TEST(ReportDocument, UnknownEncodingIsRefused)
{
    const Result<QString> decoded = DecodeReportBytes("<?xml version=\"1.0\" encoding=\"no-such-set\"?><K/>");
    // Result converts to false on error, and the error names the encoding that was not found.
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.Error().contains(QLatin1String("no-such-set")));
}

TEST(ReportDocument, TheDeclarationNamesTheEncoding)
{
    // "\xB1" is "ą" in ISO-8859-2 and "±" when the bytes are read as Latin-1.
    const struct { const char *text; const char *decoded; } cases[] = {
        {"<?xml version='1.0' encoding='iso-8859-2'?><K>\xB1</K>", "<?xml version='1.0' encoding='UTF-8'?><K>\u0105</K>"},
        {" \r\n<?XML ENCODING = \"ISO-8859-2\" ?><K>\xB1</K>", " \r\n<?XML ENCODING = \"UTF-8\" ?><K>\u0105</K>"},
        {"<?xml version=\"1.0\" encodingX=\"ISO-8859-2\" encoding=\"ISO-8859-2\"?><K>\xB1</K>",
         "<?xml version=\"1.0\" encodingX=\"ISO-8859-2\" encoding=\"UTF-8\"?><K>\u0105</K>"},
        // "encoding" outside the declaration names nothing: the text stays UTF-8
        {"<?xml version=\"1.0\"?><K encoding=\"ISO-8859-2\">\xC4\x85</K>",
         "<?xml version=\"1.0\"?><K encoding=\"ISO-8859-2\">\u0105</K>"},
        {"<K/><?xml encoding=\"ISO-8859-2\"?>\xC4\x85", "<K/><?xml encoding=\"ISO-8859-2\"?>\u0105"},
    };
    for (const auto &c : cases) {
        const Result<QByteArray> utf8 = ReportBytesToUtf8(QByteArray(c.text));
        ASSERT_TRUE(utf8) << c.text;
        EXPECT_EQ(QString::fromUtf8(utf8.Value()), QString::fromUtf8(c.decoded)) << c.text;
    }
}

TEST(ReportDocument, Utf8OfAReportIsTheDecodedText)
{
    // Passed through unchanged only where the decoder would give the same bytes.
    const char *const cases[] = {
        "<?xml version=\"1.0\"?><K>plain</K>",
        "<K>\xC2\xA0\xEF\xBF\xBE\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80</K>",
        "<K>\xED\xA0\x80</K>",          // a surrogate
        "<K>\xC0\x80\xE0\x80\xAF</K>",  // overlong forms
        "<K>\xF4\x90\x80\x80</K>",      // above U+10FFFF
        "<K>a\x80</K>",                  // a lone continuation byte
        "<K>\xE2\x82",                   // cut off
        "\xEF\xBB\xBF<K>BOM</K>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><K>\xB1</K>",
    };
    for (const char *text : cases) {
        const QByteArray bytes(text);
        const Result<QByteArray> utf8 = ReportBytesToUtf8(bytes);
        ASSERT_TRUE(utf8) << text;
        // The direct UTF-8 route must equal decoding to QString and encoding back, including for
        // malformed input, where the decoder's replacements decide the bytes.
        EXPECT_EQ(utf8.Value(), DecodeReportBytes(bytes).Value().toUtf8()) << text;
    }
    // An unknown encoding fails this route as it fails DecodeReportBytes.
    EXPECT_FALSE(ReportBytesToUtf8("<?xml version=\"1.0\" encoding=\"no-such-set\"?><K/>"));
}

TEST(ReportDocument, StrictParseRefusesWhatAConformingParserRefuses)
{
    // A bare '&', an unknown entity, a character reference to a control character, a control byte
    // in text, attribute or comment, an unclosed element and an empty text are refused. Tab, CR
    // and LF, entities, CDATA, comments and processing instructions are accepted, even with '&' or
    // DEL inside them.
    const struct { const char *text; bool ok; } cases[] = {
        {"<K>a &amp; b &lt; &#65; &#x42; &quot;</K>", true},
        {"<K><![CDATA[R&D \x7f]]><!-- a & b --></K>", true},
        {"<K>R&D</K>", false},
        {"<K>&unknown;</K>", false},
        {"<K>&#1;</K>", false},
        {"<K a=\"x&y\"/>", false},
        {"<K>a\x01</K>", false},
        {"<K>\t\r\n</K>", true},
        {"<?pi R&D?><K><![CDATA[]]]]>&amp;</K>", true},
        {"<K><!-- \x02 --></K>", false},
        {"<K>", false},
        {"", false},
    };
    for (const auto &c : cases) {
        pugi::xml_document doc;
        EXPECT_EQ(ParseReportText(doc, QByteArray(c.text)).IsOk(), c.ok) << c.text;
    }
}

// Reports are long: the strict scan must find the same faults wherever they lie in the
// text, block boundaries of a wide scan included, and name their column.
TEST(ReportDocument, StrictParseFindsFaultsAtEveryOffset)
{
    // badAt is the byte offset of the fault within inner, and -1 means the text is well formed.
    const struct { const char *inner; int badAt; } cases[] = {
        {"R&D", 1},
        {"a\x01b", 1},
        {"x<!-- \x02 -->", 6},
        {"<!-- a & b --><![CDATA[R&D <K>]]><?pi a&b?>&amp;\xC3\xA9\x7f\t\r\n<E/><E a=\"&lt;\"/>", -1},
        {"<!-- a --><E/>&b", 14},
        {"<![CDATA[x]]>\x1f", 13},
    };
    for (const auto &c : cases) {
        // pad moves inner by 0 to 40 bytes while the total length stays the same, so each fault
        // falls at every alignment of a block scan.
        for (int pad = 0; pad <= 40; ++pad) {
            const QByteArray head = "<R>" + QByteArray(pad, ' ');
            const QByteArray text = head + c.inner + QByteArray(40 - pad, ' ') + "</R>";
            pugi::xml_document doc;
            const Status status = ParseReportText(doc, text);
            EXPECT_EQ(status.IsOk(), c.badAt < 0) << c.inner << " pad " << pad;
            if (c.badAt >= 0 && !status.IsOk()) {
                // The column counts from 1 on the line. With pad 0, head is "<R>", 3 bytes, so
                // "R&D" gives 3 + 1 + 1 = column 5.
                const QString column = QStringLiteral("column %1:").arg(head.size() + c.badAt + 1);
                EXPECT_TRUE(status.Error().contains(column)) << status.Error().toStdString() << " pad " << pad;
            }
        }
    }
}

TEST(ReportDocument, ParseErrorNamesTheLineFromItsTag)
{
    pugi::xml_document doc;
    // The second quote ends y's value early, which makes the 'b' that follows the fault.
    const Status status = ParseReportText(doc, "<K>\r\n  <A x=\"1\" y=\"a\"b\"/>\r\n</K>\r\n");
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.Error().contains(QLatin1String("line 2")));
    // The error ends with the faulty tag's own text, without the line's leading blanks.
    EXPECT_TRUE(status.Error().endsWith(QLatin1String(": <A x=\"1\" y=\"a\"b\"/>"))) << status.Error().toStdString();
}

TEST(ReportDocument, ValuesCarryNoControlCharacters)
{
    test::TTempDataFolder data;
    const QString file = data.File(QStringLiteral("forged.xml"));
    test::WriteFile(file, "<?xml version=\"1.0\"?>\n<Korvanel>\n<A>host&#13;&#10;01/01/2024 forged line</A>\n"
                     "<L><R V=\"x&#10;y\"/></L>\n</Korvanel>\n");
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, file));
    // Each of the two control characters from the references becomes a blank, hence the two blanks
    // after "host".
    EXPECT_EQ(GetXMLPathText(doc, QStringLiteral("<A>")), QStringLiteral("host  01/01/2024 forged line"));
    QStringList records;
    ReadXMLRecords(doc, QStringLiteral("<L>"), records);
    // A record line's first field is the element's own text, empty here, and each attribute
    // follows as a quoted "name=value" field.
    EXPECT_EQ(records, QStringList{QStringLiteral(",\"V=x y\"")});
}

TEST(ReportDocument, InactiveDocumentIsParsedAgainFromItsSource)
{
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("three_disks.xml")));
    // After SetActive(false), a read parses the text again and leaves the document active.
    doc.SetActive(false);
    EXPECT_FALSE(doc.IsActive());
    EXPECT_EQ(GetXMLPathText(doc, QString::fromLatin1(kName)), QStringLiteral("WS-ALPHA"));
    EXPECT_TRUE(doc.IsActive());

    // a repaired document keeps its repaired text as the source
    TReportDocument repaired;
    ASSERT_TRUE(LoadReportXMLFile(repaired, Fixture("broken_bad_char.xml")));
    repaired.SetActive(false);
    // A repaired document is parsed again from the repaired text, not from the broken file.
    EXPECT_EQ(GetXMLPathText(repaired, QString::fromLatin1(kName)), QStringLiteral("WS-BADCHAR"));
}

TEST(ReportDocument, SavedDocumentLoadsWithTheSameValues)
{
    test::TTempDataFolder data;
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("latin2.xml")));
    // The copy's name has blanks and '!', and the saved text loads with the legacy letters
    // unchanged.
    const QString copy = data.File(QStringLiteral("! added 2024_03_11_14_30_05 17.txt"));
    ASSERT_TRUE(doc.SaveToFile(copy));
    TReportDocument again;
    ASSERT_TRUE(LoadReportXMLFile(again, copy));
    EXPECT_EQ(GetXMLPathText(again, QString::fromLatin1(kName)), QStringLiteral("KÖNYVELŐ-PC"));
}

TEST(ReportRepair, SmartLineWithAQuoteIsDeleted)
{
    test::TTempDataFolder data;
    const QString file = CopyToHostFolder(data, "broken_smart_line.xml");
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, file));
    QStringList records;
    // The S.M.A.R.T. line with a quote was deleted, so the two lines around it remain as records.
    ReadXMLAttributeRecords(doc, DiskPath(0) + QStringLiteral("<S.M.A.R.T.>"), records);
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records.at(0).contains(QLatin1String("\"ID=5\"")));
    EXPECT_TRUE(records.at(1).contains(QLatin1String("\"ID=199\"")));
    EXPECT_EQ(ReadSMARTData(doc, DiskPath(0), 199), 12);
    // A repair that succeeds writes no parse log.
    EXPECT_FALSE(QFileInfo::exists(data.File(QString::fromLatin1(kXmlParseLogName))));
}

TEST(ReportRepair, UnrepairableReportIsLoggedTwiceAndStaysEmpty)
{
    test::TTempDataFolder data;
    const QString file = CopyToHostFolder(data, "broken_mismatched.xml");
    TReportDocument doc;
    // The load fails, and the document stays inactive and empty, so every reader gives its empty
    // answer.
    EXPECT_FALSE(LoadReportXMLFile(doc, file));
    EXPECT_FALSE(doc.IsActive());
    EXPECT_EQ(GetXMLPathText(doc, QString::fromLatin1(kName)), QString());
    std::array<quint8, 101> numbers{};
    EXPECT_EQ(ListDiskNumbers(doc, numbers), 0);

    const QString programLog = ReadText(data.File(QString::fromLatin1(kXmlParseLogName)));
    const QString folderLog = ReadText(QFileInfo(file).absolutePath() + QLatin1Char('/') + kXmlParseLogName);
    // The log in the data folder and the log in the host folder each hold exactly one line, marked
    // "EX " and naming the file.
    for (const QString &log : {programLog, folderLog}) {
        EXPECT_EQ(log.count(QLatin1String("EX ")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("EX ") + file + QStringLiteral(" : ")));
        EXPECT_EQ(log.count(QLatin1Char('\n')), 1);
    }
}

TEST(ReportRepair, ViewerAlwaysGetsADocument)
{
    test::TTempDataFolder data;
    const struct { const char *file; const char *root; } cases[] = {
        {"three_disks.xml", "Korvanel"},
        {"broken_not_xml.xml", "T"},
        {"broken_bad_char.xml", "Korvanel"},
        {"broken_mismatched.xml", "T2"},
        {"no_such_file.xml", "T"},
    };
    // Whatever the file holds, or if it is missing, a document comes back active. A file that
    // cannot be used gets its own small root, named in the table.
    for (const auto &c : cases) {
        TReportDocument doc;
        LoadXMLFileOrEmpty(doc, Fixture(c.file));
        EXPECT_TRUE(doc.IsActive()) << c.file;
        EXPECT_STREQ(doc.Root().name(), c.root) << c.file;
    }
    // every failed first parse is logged, in the data folder only
    const QString log = ReadText(data.File(QString::fromLatin1(kXmlParseLogName)));
    // Four of the five cases fail their first parse, the repaired one included, and each adds one
    // line. The loader's "EX " mark does not appear.
    EXPECT_EQ(log.count(QLatin1Char('\n')), 4);
    EXPECT_FALSE(log.contains(QLatin1String("EX ")));
}

TEST(ReportReaders, WaitReport)
{
    const struct { const char *file; bool wait; } cases[] = {{"wait.xml", true}, {"three_disks.xml", false}};
    for (const auto &c : cases) {
        TReportDocument doc;
        ASSERT_TRUE(LoadReportXMLFile(doc, Fixture(c.file)));
        EXPECT_EQ(IsWaitReport(doc), c.wait) << c.file;
    }
}

TEST(ReportReaders, AttributeLookup)
{
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("three_disks.xml")));
    // After the element path, ":Key=Value:Attribute" picks the child whose Key attribute has that
    // value and reads Attribute from it. A missing id, a missing attribute, or a path with no
    // selector gives empty.
    const struct { const char *path; const char *expected; } cases[] = {
        {"<Physical_Disk_Information_Disk_1><S.M.A.R.T.>:ID=4:Data", "0000000004D2"},
        {"<Physical_Disk_Information_Disk_1><S.M.A.R.T.>:Name=Start/Stop Count:Value", "99"},
        {"<Physical_Disk_Information_Disk_1><S.M.A.R.T.>:ID=4:NoSuchAttribute", ""},
        {"<Physical_Disk_Information_Disk_1><S.M.A.R.T.>:ID=3:Data", ""},
        {"<Physical_Disk_Information_Disk_1><S.M.A.R.T.>", ""},
        {"<Partition_Information>:Total_Space=465.75 GB:Free_Space", "200000 MB"},
        // no retry in proper case for attribute paths
        {"<Physical_Disk_Information_Disk_1><s.m.a.r.t.>:ID=4:Data", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetXMLAttributeValue(doc, QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(ReportReaders, DisksPartitionsAndSmartData)
{
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("three_disks.xml")));
    std::array<quint8, 101> numbers{};
    // The count is returned, and the array's slots after the disks found hold 255.
    ASSERT_EQ(ListDiskNumbers(doc, numbers), 3);
    EXPECT_EQ(numbers[0], 0);
    EXPECT_EQ(numbers[2], 2);
    EXPECT_EQ(numbers[3], 255);
    EXPECT_EQ(numbers[100], 255);

    // Entries are joined with '&', each as disk, drive letter, total MB and free MB. For example,
    // 1.5 TB becomes 1572864 and 512.5 GB becomes 524800.
    EXPECT_EQ(ReadPartitions(doc), QStringLiteral("0,C,237824,120345&1-2,D,1572864,524800&2,E,476928,200000"));

    QStringList records;
    ReadXMLRecords(doc, QStringLiteral("<Partition_Information>"), records);
    ASSERT_EQ(records.size(), 3);
    // an element without text of its own gives an empty first field
    EXPECT_EQ(records.at(1), QStringLiteral(",\"Drive=D: (#1-2)\",\"Total_Space=1.5 TB\",\"Free_Space=512.5 GB\""));

    EXPECT_EQ(ReadSMARTData(doc, DiskPath(1), 4), 1234);
    // Disk 0 has no attribute with id 4, which gives -1.
    EXPECT_EQ(ReadSMARTData(doc, DiskPath(0), 4), -1);
    // 0x100000007 is wider than 32 bits: kept whole, clamped only into a 32-bit field
    EXPECT_EQ(ReadSMARTData(doc, DiskPath(2), 199), 0x100000007LL);
}

// Record fields and volumes read straight from the attributes are what the record lines
// give: quotes, commas, trailing and control blanks, text of the element, too few
// attributes.
TEST(ReportReaders, RecordFieldsFromAttributesEqualThoseFromRecordLines)
{
    TReportDocument doc;
    doc.SetXMLText(QStringLiteral(
        "<K><Partition_Information>"
        "<Partition Drive=\"C: (#0)\" Total_Space=\"237824\" Free_Space=\"120345\"/>"
        "<Partition Drive=\"D: &quot;x&quot;, (#1-2)  \" Total_Space=\"1.5 TB \" Free_Space=\"&#9;512.5 GB&#9;\"/>"
        "<Partition Drive='\"\"' Total_Space=\"\" Free_Space=\"=5=\">text \"quoted\", too</Partition>"
        "<Partition Drive=\"E:\"/>"
        "<Partition/>"
        "<!-- a comment is no volume -->"
        "<Partition Other=\"x\" Drive=\"F: (#3)\" Total_Space=\"2 GB\" Free_Space=\"1 GB\" Extra=\"y\"/>"
        "<Partition Drive=\"G:\" Total_Space=\"0000000000000000000000000000000000000000000000000000000000000000005 MB\" "
        "Free_Space=\"   \"/>"
        "</Partition_Information></K>"));
    QStringList records;
    ReadXMLRecords(doc, QStringLiteral("<Partition_Information>"), records);
    const QList<TVolumeRecord> fromLines = VolumeRecords(records);
    // The same volumes are read straight from the element, without going through record lines.
    const QList<TVolumeRecord> direct =
        VolumeRecords(TReportElement::Root(doc).ExactChild("Partition_Information"));
    // Seven elements give seven volumes; the comment among them gives none.
    ASSERT_EQ(fromLines.size(), 7);
    ASSERT_EQ(direct.size(), fromLines.size());
    for (qsizetype i = 0; i < direct.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(direct[i].Drive, fromLines[i].Drive);
        EXPECT_EQ(direct[i].Drive.isNull(), fromLines[i].Drive.isNull());
        EXPECT_EQ(direct[i].TotalMB, fromLines[i].TotalMB);
        EXPECT_EQ(direct[i].FreeMB, fromLines[i].FreeMB);
    }
    int line = 0;
    for (pugi::xml_node child : TReportElement::Root(doc).ExactChild("Partition_Information").Node().children()) {
        if (child.type() != pugi::node_element)
            continue;
        // Fields 2 to 6 of a line are the attribute fields. Each must equal what RecordFieldValue
        // reads from the element, null-ness included.
        for (int field = 2; field <= 6; ++field) {
            SCOPED_TRACE(field);
            const QString fromLine = ValueAfterEquals(GetField(records[line], field));
            EXPECT_EQ(RecordFieldValue(TReportElement(child), field), fromLine);
            EXPECT_EQ(RecordFieldValue(TReportElement(child), field).isNull(), fromLine.isNull());
        }
        ++line;
    }
    // Entities are decoded, the trailing blanks are dropped and the inner comma is kept.
    EXPECT_EQ(direct[1].Drive, QStringLiteral("D: \"x\", (#1-2)"));
    // The tab-wrapped "512.5 GB" is trimmed and converted to 524800 MB.
    EXPECT_EQ(direct[1].FreeMB, QStringLiteral("524800"));
    EXPECT_EQ(PartitionSummaryText(direct), PartitionSummaryText(fromLines));
    // a report without volumes has no summary at all
    EXPECT_TRUE(PartitionSummaryText(QList<TVolumeRecord>()).isNull());
}

// A drive read again keeps the texts the next report repeats: every text ends as it does
// when the report is read into a new record, whether it stayed, changed, went or came.
TEST(ReportReaders, DriveReadAgainHoldsWhatANewRecordHolds)
{
    const auto report = [](const char *summary, const char *details) {
        return QStringLiteral("<K><Physical_Disk_Information_Disk_0><Hard_Disk_Summary>%1</Hard_Disk_Summary>"
                              "<S.M.A.R.T._Details>%2</S.M.A.R.T._Details></Physical_Disk_Information_Disk_0></K>")
            .arg(QString::fromUtf8(summary), QString::fromUtf8(details));
    };
    TReportDocument first;
    first.SetXMLText(report("<Hard_Disk_Model_ID>Tarrow TH2000</Hard_Disk_Model_ID><Firmware_Revision>CC43"
                            "</Firmware_Revision><Hard_Disk_Serial_Number>TW1</Hard_Disk_Serial_Number>"
                            "<Interface>S-ATA</Interface><Tip>None</Tip><Description>Good.</Description>",
                            "<Self_Test_Execution_Status>Done</Self_Test_Execution_Status>"));
    TReportDocument second;
    second.SetXMLText(report("<Hard_Disk_Model_ID>Tarrow TH2000</Hard_Disk_Model_ID><Hard_Disk_Revision>CC44"
                             "</Hard_Disk_Revision><Hard_Disk_Serial_Number>TW1\xC3\xA9</Hard_Disk_Serial_Number>"
                             "<Interface>S-ATA</Interface><Tip></Tip><Description>Good.<!-- x --> Still.</Description>"
                             "<Power_on_time>5 days</Power_on_time>",
                             "<Self_Test_Execution_Status>Done</Self_Test_Execution_Status>"));
    // again reads both reports in turn, while fresh reads only the second. Texts and their
    // null-ness must match.
    TDriveRecord again;
    TReportDisks(first).ReadDriveReportFields(0, again);
    ASSERT_EQ(again.Firmware, QStringLiteral("CC43"));
    TReportDisks(second).ReadDriveReportFields(0, again);
    TDriveRecord fresh;
    TReportDisks(second).ReadDriveReportFields(0, fresh);
    const auto texts = [](const TDriveRecord &d) {
        return QStringList{d.Model, d.Firmware, d.Serial, d.Interface, d.Tip, d.DescriptionText, d.PowerOnTime,
                           d.RemainingLifetime, d.SelfTestStatus, d.LastShortSelfTestResult, d.DiskFamily};
    };
    const QStringList got = texts(again);
    const QStringList want = texts(fresh);
    ASSERT_EQ(got, want);
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].isNull(), want[i].isNull()) << i;
    // The second report has no Firmware_Revision, so the value comes from Hard_Disk_Revision.
    EXPECT_EQ(again.Firmware, QStringLiteral("CC44"));
    EXPECT_EQ(again.Serial, QStringLiteral("TW1\u00E9"));
    // The comment inside Description is dropped and the texts on either side are joined.
    EXPECT_EQ(again.DescriptionText, QStringLiteral("Good. Still."));
    // An empty Tip replaces the earlier "None"; it does not keep it.
    EXPECT_TRUE(again.Tip.isEmpty());
}

TEST(ReportReaders, DiskNumbersAreTheExactElementNames)
{
    TReportDocument doc;
    doc.SetXMLText(QStringLiteral("<K><Physical_Disk_Information_Disk_100/><Physical_Disk_Information_Disk_07/>"
                                  "<Physical_Disk_Information_Disk_5/><Physical_Disk_Information_Disk_101/>"
                                  "<Physical_Disk_Information_Disk_5/><Physical_Disk_Information_Disk_/>"
                                  "<Physical_Disk_Information_Disk_0/><physical_disk_information_disk_1/></K>"));
    std::array<quint8, 101> numbers{};
    // Only exact names with 0 to 100 and no leading zero count. A duplicate counts once, and the
    // lower-case element is ignored.
    ASSERT_EQ(ListDiskNumbers(doc, numbers), 3);
    EXPECT_EQ(numbers[0], 0);
    EXPECT_EQ(numbers[1], 5);
    // Numbers come out ascending, whatever the order of the elements.
    EXPECT_EQ(numbers[2], 100);
    std::array<quint8, 2> room{};
    // With room for two, the two lowest are kept and the count is 2.
    EXPECT_EQ(ListDiskNumbers(doc, room), 2);
    EXPECT_EQ(room[1], 5);
}

TEST(ReportReaders, SmartTableText)
{
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("three_disks.xml")));
    QString text = QStringLiteral("old");
    // The earlier content of text is replaced, and lines are joined with '\r'.
    GetSMARTTableText(doc, DiskPath(2), text);
    const QStringList lines = text.split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.at(0), QStringLiteral("1,Raw Read Error Rate,51,121,97,OK,000000003A41"));

    GetSMARTTableText(doc, DiskPath(7), text);
    // A disk that is not in the report gives "NA".
    EXPECT_EQ(text, QStringLiteral("NA"));

    // an older table of three attributes per record; a record short of one gives an empty line
    EXPECT_EQ(FormatSMARTRecord(QStringLiteral("\"\",\"Name=Temp\",\"Threshold=0\",\"Value=40\""), false),
              QStringLiteral("Temp,0,40"));
    EXPECT_EQ(FormatSMARTRecord(QStringLiteral("\"\",\"Name=Temp\",\"Value=40\""), false), QString());
}

TEST(ReportReaders, SummaryFileLeavesOutDisksAndPrivateSections)
{
    TReportDocument doc;
    ASSERT_TRUE(LoadReportXMLFile(doc, Fixture("three_disks.xml")));
    // The summary is written to a temporary file, which the caller removes.
    const QString path = WriteReportSummaryFile(doc);
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo info(path);
    EXPECT_TRUE(info.fileName().startsWith(QLatin1String("VORURA-")));
    EXPECT_TRUE(info.fileName().endsWith(QLatin1String(".tmp")));
    // Neither the group nor others may read the file.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    const QString text = ReadText(path);
    QFile::remove(path);
    for (const char *gone : {"Physical_Disk_Information_Disk_", "<Errors", "ClientThresholds", "<Projects",
                             "Additional_Info", "Windows_Volume_RAID_Information"})
        EXPECT_FALSE(text.contains(QLatin1String(gone))) << gone;
    for (const char *kept : {"<Computer_Name>WS-ALPHA</Computer_Name>", "<Partition_Information>",
                             "<PCI_Device_Information>", "</Korvanel>"})
        EXPECT_TRUE(text.contains(QLatin1String(kept))) << kept;
    // the document itself keeps its disks
    EXPECT_FALSE(GetXMLPathText(doc, QString::fromLatin1(kSummary1) + QStringLiteral("<Health>")).isEmpty());
}

} // namespace

// The index of an element's children finds, for every name, the child the element's own
// lookup finds: first of equal names, proper-case retry, names cut at a NUL, names whose
// hashes are equal, text and comments and processing instructions among the children.
TEST(ReportReaders, ChildIndexFindsWhatTheElementFinds)
{
    QString xml = QStringLiteral("<K><E>"
                                 "<Health>1</Health><Health>2</Health><HEALTH>3</HEALTH>"
                                 "<Hard_disk_summary>4</Hard_disk_summary><Hard_Disk_summary>5</Hard_Disk_summary>"
                                 "<AAAAAAAA1BBBBBBBB/><AAAAAAAA2BBBBBBBB/><Tip/>text<!-- Comment --><?Pi x?>"
                                 "<S.M.A.R.T./><s.m.a.r.t._details/><Power_On_Time/>");
    // enough children to grow the table past its first size
    for (int i = 0; i < 70; ++i)
        xml += QStringLiteral("<Optical_Drive_%1/>").arg(i);
    // and an element of few children, compared one after the other
    xml += QStringLiteral("</E><F><Health>1</Health><Health>2</Health><HEALTH>3</HEALTH>"
                          "<Hard_disk_summary>4</Hard_disk_summary>text<!-- Comment -->"
                          "<AAAAAAAA1BBBBBBBB/><AAAAAAAA2BBBBBBBB/></F></K>");
    TReportDocument doc;
    doc.SetXMLText(xml);
    const std::string_view names[] = {
        "Health", "HEALTH", "health", "Hard_Disk_Summary", "Hard_disk_summary", "HARD_DISK_SUMMARY",
        "AAAAAAAA1BBBBBBBB", "AAAAAAAA2BBBBBBBB", "AAAAAAAA3BBBBBBBB", "Tip", "tip", "TIP", "S.M.A.R.T.",
        "s.m.a.r.t.", "S.M.A.R.T._Details", "Power_on_time", "Pi", "", std::string_view("Tip\0x", 5),
        std::string_view("\0Tip", 4), "Optical_Drive_0", "Optical_Drive_69", "optical_drive_7", "Optical_Drive_70",
        "Missing"};
    // an index listing one element after another, as the disks of a report are read
    TChildIndex reused;
    // The index that is reused moves from E to F and back to E, so nothing found for one element
    // may leak into the next.
    for (const std::string_view parent : {"E", "F", "E"}) {
        const TReportElement element = TReportElement::Root(doc).ExactChild(parent);
        ASSERT_TRUE(element);
        const TChildIndex index(element);
        reused.Assign(element);
        for (const std::string_view name : names) {
            SCOPED_TRACE(std::string(parent) + " " + std::string(name));
            const TChildName constant(name);
            // Child applies the proper-case retry and ExactChild does not. Every route of the
            // index must match one of these two.
            const pugi::xml_node proper = element.Child(name).Node();
            const pugi::xml_node exact = element.ExactChild(name).Node();
            EXPECT_EQ(index.Child(name).Node(), proper);
            EXPECT_EQ(index.Child(constant).Node(), proper);
            EXPECT_EQ(element.Child(constant).Node(), proper);
            EXPECT_EQ(index.ExactChild(name).Node(), exact);
            EXPECT_EQ(index.ExactChild(constant).Node(), exact);
            EXPECT_EQ(reused.Child(constant).Node(), proper);
        }
        // Of equal names, the first child wins.
        EXPECT_EQ(index.Child("Health").Text(), QStringLiteral("1"));
        EXPECT_EQ(index.Child("HEALTH").Text(), QStringLiteral("3"));
        // No child is spelled exactly as asked, and the retry finds the first matching spelling,
        // "Hard_disk_summary", which holds 4.
        EXPECT_EQ(index.Child("Hard_Disk_Summary").Text(), QStringLiteral("4"));
    }
    // an element without children finds nothing, whatever the name
    const TChildIndex empty(TReportElement::Root(doc).ExactChild("Missing"));
    EXPECT_FALSE(empty.Child("Health"));
    EXPECT_FALSE(empty.Child("Health"_child));
}

// Plain ASCII is taken as it stands only where Text gives the same: every length around
// the steps the check takes, a byte out of range at every place.
TEST(ReportReaders, PlainAsciiTextIsTheTextWhereItIsGiven)
{
    // Control bytes, DEL and bytes beyond ASCII must be refused, while blank and '~', the ends of
    // the printable range, must be accepted. 0xC3 is followed by 0xA9 so the text stays
    // well-formed UTF-8.
    const char bad[] = {'\x01', '\x1F', '\x7F', '\x80', '\xC3', ' ', '~'};
    // Sizes from 1 to 40, with the odd byte at every place, cover each step of a wide check and
    // its remainder.
    for (int size = 1; size <= 40; ++size) {
        for (int at = 0; at < size; ++at) {
            for (const char c : bad) {
                std::string value(size_t(size), 'x');
                value[size_t(at)] = c;
                if (c == '\xC3')
                    value.insert(size_t(at) + 1, 1, '\xA9');
                pugi::xml_document xml;
                xml.append_child("E").append_child(pugi::node_pcdata).set_value(value.c_str());
                const TReportElement element(xml.first_child());
                const QLatin1String plain = PlainAsciiText(element);
                const bool printable = static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
                EXPECT_EQ(plain.isNull(), !printable) << size << " " << at << " " << int(c);
                if (!plain.isNull()) {
                    // When the plain text is given, it must equal Text(); when it is null, the
                    // caller falls back to Text().
                    EXPECT_EQ(QString(plain), element.Text()) << size << " " << at;
                }
                // TElementText must equal Text() in every case, whether or not the plain route
                // applies.
                EXPECT_EQ(TElementText(element).View(), element.Text()) << size << " " << at << " " << int(c);
            }
        }
    }
}

// The attribute data read in one pass over the S.M.A.R.T. element is what the path reader
// gives for each attribute: blanks and control characters at the ends, values too wide,
// an attribute without data, repeated ids and attribute names, characters beyond ASCII.
TEST(ReportReaders, SmartDataOfOnePassEqualsThePathReader)
{
    TReportDocument doc;
    doc.SetXMLText(QString::fromUtf8(
        "<K><Physical_Disk_Information_Disk_0><S.M.A.R.T.>"
        "<A ID=\"1\" Data=\" 0004D2&#9;\"/>"
        "<A ID=\"2\" Name=\"x\"/><A ID=\"2\" Data=\"FF\"/>"
        "<A Data=\"10\" ID=\"3\"/>"
        "<A ID=\"4\" ID=\"5\" Data=\"11\" Data=\"12\"/>"
        "<A ID=\"5\" Data=\"1FFFFFFFFFFFFFFFFFFF\"/>"
        "<A ID=\"6\" Data=\"FFFFFFFFFFFFFFF\"/>"
        "<A ID=\"7\" Data=\"4 D2\"/>"
        "<A ID=\"8\" Data=\"12\xC2\xA0\"/>"
        "<A ID=\"9\" Data=\"\xC3\xA9\"/>"
        "<A ID=\"10\" Data=\"\"/>"
        "<A ID=\"11\" Data=\"G1 \xC2\xA0\"/>"
        "<A ID=\"012\" Data=\"1\"/>"
        "<A ID=\"13\" Data=\"FFFFFFFFFFFFFFFF\"/>"
        "</S.M.A.R.T.></Physical_Disk_Information_Disk_0></K>"));
    // Id 99 is absent and id 1 is asked twice; each slot of data answers its own id.
    const std::array<int, 15> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 99, 1};
    std::array<qint64, ids.size()> data;
    ReadSMARTData(TReportElement::Root(doc).ExactChild("Physical_Disk_Information_Disk_0").ExactChild("S.M.A.R.T."),
                  ids, data);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(data[i], ReadSMARTData(doc, DiskPath(0), ids[i])) << ids[i];
    // The blank and tab around the hex digits are trimmed, and 0004D2 gives 1234.
    EXPECT_EQ(data[0], 1234);
    // The first element with id 2 has no Data, and the value comes from the next one with that id.
    EXPECT_EQ(data[1], 255);
    // The key attribute is the wanted one as well.
    EXPECT_EQ(GetXMLAttributeValue(doc, QStringLiteral("<Physical_Disk_Information_Disk_0><S.M.A.R.T.>:ID=3:ID")),
              QStringLiteral("3"));
}

// Drives read one after the other share the texts they repeat: each ends with the text its
// own disk gives, also where two texts fall on the same place of the shared ones.
TEST(ReportReaders, DrivesReadInTurnHoldTheirOwnTexts)
{
    const char *const descriptions[] = {"AAAAAAAA1BBBBBBBB", "AAAAAAAA2BBBBBBBB", "AAAAAAAA1BBBBBBBB", "",
                                        "AAAAAAAA2BBBBBBBB", "Caf\xC3\xA9 AAAAAAAA"};
    QString xml = QStringLiteral("<K>");
    for (int n = 0; n < int(std::size(descriptions)); ++n)
        xml += QStringLiteral("<Physical_Disk_Information_Disk_%1><Hard_Disk_Summary><Description>%2</Description>"
                              "<Interface>S-ATA</Interface></Hard_Disk_Summary></Physical_Disk_Information_Disk_%1>")
                   .arg(n)
                   .arg(QString::fromUtf8(descriptions[n]));
    TReportDocument doc;
    doc.SetXMLText(xml + QStringLiteral("</K>"));
    // One TReportDisks serves every disk, and again is reused across them, so each text must be
    // replaced by its own disk's text.
    const TReportDisks disks(doc);
    TDriveRecord again;
    for (int n = 0; n < int(std::size(descriptions)); ++n) {
        TDriveRecord fresh;
        disks.ReadDriveReportFields(n, fresh);
        disks.ReadDriveReportFields(n, again);
        const QString want = GetXMLPathText(doc, DiskPath(n) + QStringLiteral("<Hard_Disk_Summary><Description>"));
        EXPECT_EQ(fresh.DescriptionText, want) << n;
        EXPECT_EQ(again.DescriptionText, want) << n;
        // The empty description must also match the path reader's null-ness.
        EXPECT_EQ(again.DescriptionText.isNull(), want.isNull()) << n;
        EXPECT_EQ(again.Interface, QStringLiteral("S-ATA")) << n;
    }
}

// Threshold numbers and volume sizes of a host are what QString's readers make of the texts.
TEST(ReportReaders, HostNumbersReadAsQtReadsThem)
{
    // The texts cover blanks, signs, leading zeros, both 32-bit bounds and just past them,
    // exponent and hex forms, empty and lone signs, an inner blank and a digit outside ASCII.
    const char *const texts[] = {"5", " 7 ", "+5", "-0", "007", "-12", "999999999", "2147483647", "2147483648",
                                 "-2147483648", "1e3", "0x10", "", "-", "+", "5 5", "\xD9\xA3"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        TReportDocument doc;
        doc.SetXMLText(QStringLiteral("<K><ClientThresholds><YellowHealth>%1</YellowHealth></ClientThresholds>"
                                      "<Partition_Information><P Drive=\"C: (#0)\" Total_Space=\"%1\" "
                                      "Free_Space=\"%1 GB\"/></Partition_Information></K>")
                           .arg(QString::fromUtf8(text)));
        THostData host;
        ReadHostReportFields(doc, host, QByteArray("windows-1252"));
        bool ok = false;
        const int health = QString::fromUtf8(text).trimmed().toInt(&ok);
        // Health is what trimmed toInt gives, and -1 when the text is not a number.
        EXPECT_EQ(host.YellowHealth, ok ? health : -1);
        // The volume counts even when its sizes cannot be read.
        ASSERT_EQ(host.PartitionCount, 1);
        const qint64 total = SizeTextToMB(QString::fromUtf8(text)).toLongLong(&ok);
        // Both sizes follow SizeTextToMB and then toLongLong, and are -1 when that fails.
        EXPECT_EQ(host.Partitions[0].TotalSpace, ok ? total : -1);
        const qint64 free = SizeTextToMB(QString::fromUtf8(text) + QStringLiteral(" GB")).toLongLong(&ok);
        EXPECT_EQ(host.Partitions[0].FreeSpace, ok ? free : -1);
    }
}
