// The host details viewer's logic over fixture reports: opening with repair, the agent's
// sections removed, the header rows, translated names, node texts, the text export and
// the tree model.
#include "core/model/xml_report_view.h"
#include "console/xml_tree_model.h"
#include "core/model/model_test_files.h"
#include "foundation/lang_choice.h"
#include "foundation/lang_text.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFont>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Joins the name to the reports subfolder of the compile-time fixtures folder; the name is read as
// Latin-1, so fixture names should stay plain ASCII.
QString Fixture(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

// Reads the parse log from the temporary data folder and splits it on CR LF. Removing the empty
// strings drops the one left after the final line end, and gives an empty list for a missing or
// empty file, so the size is the number of lines the open logged.
QStringList ParseLogLines(const test::TTempDataFolder &data)
{
    const QString text = QString::fromUtf8(test::ReadBytes(data.File(QStringLiteral("xmlparse.txt"))));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

// Converts the UTF-8 element name so node names can be compared against QString lists.
QString Name(pugi::xml_node node)
{
    return QString::fromUtf8(node.name());
}

// Lists the direct children in document order, so it shows the ADDED header rows that Prepare
// inserts as well as what the stripping removed.
QStringList ChildNames(pugi::xml_node node)
{
    QStringList names;
    for (pugi::xml_node child : node.children())
        names << Name(child);
    return names;
}

// A report opened from text, for the cases a fixture file would hide in its bulk.
void LoadText(TXMLReportView &view, const char *text)
{
    view.Document().SetXMLText(QString::fromUtf8(text));
    // An ASSERT inside this void helper only leaves the helper; the calling test goes on and shows
    // its own failures after this one.
    ASSERT_TRUE(view.Document().SetActive(true));
    // Prepare is what strips the agent's sections and inserts the header rows; with EN nothing is
    // translated, which the English test checks.
    view.Prepare(QStringLiteral("EN"));
}

} // namespace

// --- opening and repair ---

struct OpenCase {
    // This is the fixture file under reports; its part before the first dot also names the test
    // instance.
    const char *File;
    // Whether LoadXMLFile returns an ok Status, after repair for the damaged files that can be
    // repaired.
    bool Opens;
    int ParseLogLines; // lines the open adds to "xmlparse.txt"
};

// Each instance gets a fresh data folder, so the parse log it reads holds only this open's lines.
class XMLViewerOpen : public ::testing::TestWithParam<OpenCase> {
protected:
    test::TTempDataFolder data;
};

TEST_P(XMLViewerOpen, RepairsOrGivesTheParseError)
{
    const OpenCase &c = GetParam();
    TReportDocument doc;
    // Loads into a bare document without a view, so no Prepare step runs here.
    const Status opened = LoadXMLFile(doc, Fixture(c.File));
    EXPECT_EQ(opened.IsOk(), c.Opens) << opened.Error().toStdString();
    if (!c.Opens) {
        // A failed open must carry a message, and it is printed when the ok check fails.
        EXPECT_FALSE(opened.Error().isEmpty());
    }
    const QStringList log = ParseLogLines(data);
    // The expected count is 0 for the clean fixtures and 1 for each damaged one, whether or not it
    // could be repaired; entity_bomb also logs one line.
    ASSERT_EQ(log.size(), c.ParseLogLines);
    for (const QString &line : log)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" : ") + Fixture(c.File))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XMLViewerOpen, ::testing::Values(
    OpenCase{"three_disks.xml", true, 0},
    OpenCase{"latin2.xml", true, 0},
    OpenCase{"broken_bad_char.xml", true, 1},
    OpenCase{"broken_smart_line.xml", true, 1},
    OpenCase{"broken_mismatched.xml", false, 1},
    OpenCase{"broken_cut_off.xml", false, 1},
    OpenCase{"broken_not_xml.xml", false, 1},
    OpenCase{"entity_bomb.xml", true, 1}),
    [](const auto &info) {
        // The instance name is the file name up to the first dot, for example
        // "broken_bad_char.xml" gives "broken_bad_char".
        std::string name = info.param.File;
        return name.substr(0, name.find('.'));
    });

TEST(XMLViewerRepair, KeepsWhatTheDamageLeft)
{
    test::TTempDataFolder data;
    TReportDocument doc;
    // The Status converts to a truth value, and it is true here because the repair succeeds.
    ASSERT_TRUE(LoadXMLFile(doc, Fixture("broken_bad_char.xml")));
    const pugi::xml_node summary = doc.Root().child("Physical_Disk_Information_Disk_0").child("Hard_Disk_Summary");
    // The repaired document still holds the summary values around the damage, with their inner
    // blanks kept.
    EXPECT_EQ(QString::fromUtf8(summary.child_value("Hard_Disk_Serial_Number")), QStringLiteral("TW K7Q2M9"));
    EXPECT_EQ(QString::fromUtf8(summary.child_value("Description")), QStringLiteral("Backup disk of R D, checked by IT"));

    // The record line broken by a quote inside its name goes; the others stay.
    TReportDocument smart;
    ASSERT_TRUE(LoadXMLFile(smart, Fixture("broken_smart_line.xml")));
    // Only the ID attribute of each record is collected, so any record lost to the repair shows as
    // a missing number.
    QStringList ids;
    for (pugi::xml_node attribute : smart.Root().child("Physical_Disk_Information_Disk_0").child("S.M.A.R.T.").children())
        ids << QString::fromUtf8(attribute.attribute("ID").value());
    // The list has no header row, because LoadXMLFile alone does not add the ADDED element that
    // Prepare inserts.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("5"), QStringLiteral("199")}));
}

TEST(XMLViewerRepair, NeverExpandsEntities)
{
    test::TTempDataFolder data;
    TXMLReportView view;
    // Init opens the file and prepares the view in one call.
    ASSERT_TRUE(view.Init(Fixture("entity_bomb.xml")));
    const pugi::xml_node computer = view.RootNode().child("General_Information").child("Computer_Information");
    EXPECT_EQ(QString::fromUtf8(computer.child_value("Computer_Name")), QStringLiteral("WS-BOMB"));
    // The references are left as the text they were, neither expanded nor read from disk.
    EXPECT_EQ(QString::fromUtf8(computer.child_value("Comment")).trimmed(), QStringLiteral("lol9;"));
    EXPECT_EQ(QString::fromUtf8(computer.child_value("Local")).trimmed(), QStringLiteral("local;"));
    // The stored text stays under 1000 characters, which it could not do if the nested references
    // had been expanded.
    EXPECT_LT(view.Document().XMLText().size(), 1000);
}

// --- stripping and header rows ---

TEST(XMLViewerPrepare, StripsOnlyTheAgentsOwnSections)
{
    TXMLReportView view;
    LoadText(view, R"(<?xml version="1.0"?>
<Korvanel>
<Errors><E>root errors</E></Errors>
<Errors><E>second errors element</E></Errors>
<ClientThresholds><RedTempC>55</RedTempC></ClientThresholds>
<Projects><P A="x" B="y"/></Projects>
<DriveEvents><ID0>event</ID0></DriveEvents>
<Physical_Disk_Information_Disk_0><Errors><E>disk errors</E></Errors></Physical_Disk_Information_Disk_0>
<PCI_Device_Information><Device Name="SATA"/><Errors><E>pci errors</E></Errors></PCI_Device_Information>
</Korvanel>
)");
    // The root children left show that the first top-level Errors, ClientThresholds, Projects and
    // DriveEvents were removed.
    const pugi::xml_node root = view.RootNode();
    // The first of each goes; a section of the same name below a disk is the disk's own.
    EXPECT_EQ(ChildNames(root), (QStringList{QStringLiteral("Errors"), QStringLiteral("Physical_Disk_Information_Disk_0"),
                                              QStringLiteral("PCI_Device_Information")}));
    // The Errors element that remains is the second one, so only the first of each name at the top
    // goes.
    EXPECT_EQ(QString::fromUtf8(root.child("Errors").child_value("E")), QStringLiteral("second errors element"));
    // An Errors element under a disk section survives the stripping.
    EXPECT_TRUE(root.child("Physical_Disk_Information_Disk_0").child("Errors"));
    // Under PCI_Device_Information the nested Errors is gone, and an ADDED header comes first
    // because Device carries attributes.
    EXPECT_EQ(ChildNames(root.child("PCI_Device_Information")),
              (QStringList{QStringLiteral("ADDED"), QStringLiteral("Device")}));
}

TEST(XMLViewerPrepare, HeaderHoldsEachColumnOnceInFirstSeenOrder)
{
    TXMLReportView view;
    LoadText(view, R"(<?xml version="1.0"?>
<Korvanel>
<Table><Row ID="1" Name="a"/><Row ID="2" Name="b" Data="00"/><Row Name="c" ID="3"/></Table>
<Plain><Value>1</Value></Plain>
</Korvanel>
)");
    const pugi::xml_node table = view.RootNode().child("Table");
    const pugi::xml_node header = table.first_child();
    // Prepare puts the header row first, ahead of the data rows.
    ASSERT_EQ(Name(header), QStringLiteral("ADDED"));
    QStringList columns;
    // Each header attribute has its column name as both its name and its value.
    for (pugi::xml_attribute attribute : header.attributes()) {
        columns << QString::fromUtf8(attribute.name());
        EXPECT_STREQ(attribute.name(), attribute.value());
    }
    // Columns are collected in the order first seen: ID and Name from the first row, then Data
    // from the second; the third row's reversed Name and ID add nothing.
    EXPECT_EQ(columns, (QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Data")}));
    // The Table element now has 4 children: the header plus the three rows.
    EXPECT_EQ(XMLChildCount(table), 4);
    // Children without attributes get no header row.
    EXPECT_EQ(ChildNames(view.RootNode().child("Plain")), QStringList{QStringLiteral("Value")});
}

// --- names and texts ---

TEST(XMLViewerTexts, EnglishShowsElementNamesWithBlanks)
{
    TXMLReportView view;
    LoadText(view, R"(<?xml version="1.0"?>
<Korvanel><ATA><XN_48_bit_LBA_Supported>Yes [1]</XN_48_bit_LBA_Supported><CPU_Type_Speed_1>Q7</CPU_Type_Speed_1></ATA></Korvanel>
)");
    // With EN there is no translation and the list stays empty.
    EXPECT_FALSE(view.IsTranslating());
    EXPECT_TRUE(view.TranslationList().IsEmpty());
    const pugi::xml_node lba = view.RootNode().child("ATA").child("XN_48_bit_LBA_Supported");
    // Column 0 is the display name: the XN_ prefix is dropped and underscores become blanks, so
    // "XN_48_bit_LBA_Supported" reads "48 bit LBA Supported".
    EXPECT_EQ(view.GetXMLNodeText(lba, 0, false, false), QStringLiteral("48 bit LBA Supported"));
    // Column 1 is the value, and the trailing " [1]" of the text does not appear in it.
    EXPECT_EQ(view.GetXMLNodeText(lba, 1, false, false), QStringLiteral("Yes"));
    // Without translation the name comes back as it was given, underscores included; the blanks
    // come only from GetXMLNodeText.
    EXPECT_EQ(view.TranslateNameIfRequired(QStringLiteral("CPU_Type_Speed_1")), QStringLiteral("CPU_Type_Speed_1"));
}

TEST(XMLViewerTexts, TableRowsInCellsAndHintLines)
{
    TXMLReportView view;
    LoadText(view, R"(<?xml version="1.0"?>
<Korvanel><S><A ID="5" Name="Reallocated Sectors Count" Data=""/></S></Korvanel>
)");
    // The first child of S is the inserted header, and the data row follows it.
    const pugi::xml_node header = view.RootNode().child("S").first_child();
    const pugi::xml_node row = header.next_sibling();
    const QString cell = QString(kXMLCellWidth, QLatin1Char(' '));
    // Header cells give the column names (shown with blanks), data cells the values;
    // an empty value takes no cell.
    EXPECT_EQ(view.GetXMLNodeText(header, 0, true, false),
              QStringLiteral("ID").leftJustified(kXMLCellWidth) + QLatin1Char(' ')
                  + QStringLiteral("Name").leftJustified(kXMLCellWidth) + QLatin1Char(' ')
                  + QStringLiteral("Data").leftJustified(kXMLCellWidth) + QLatin1Char(' '));
    // A data row in cells gives one cell of kXMLCellWidth plus a blank for each value; the empty
    // Data value takes no cell.
    EXPECT_EQ(view.GetXMLNodeText(row, 1, true, false),
              QStringLiteral("5").leftJustified(kXMLCellWidth) + QLatin1Char(' ')
                  + QStringLiteral("Reallocated Sectors Count").leftJustified(kXMLCellWidth) + QLatin1Char(' '));
    // In hint form (the last flag set) each non-empty attribute becomes a "name: value" line ended
    // by CR.
    EXPECT_EQ(view.GetXMLNodeText(row, 0, false, true),
              QStringLiteral("ID: 5\rName: Reallocated Sectors Count\r"));
    // RowCopyText equals the column-0 cell text of the same row.
    EXPECT_EQ(view.RowCopyText(row), view.GetXMLNodeText(row, 0, true, false));
}

TEST(XMLViewerTexts, LongValuesWrapAtBlanksForHints)
{
    // The loop builds pieces "wordN " where N is the running length modulo 97, so word lengths
    // vary; the value is then cut to exactly 300 characters.
    QString value;
    while (value.size() < 300)
        value += QStringLiteral("word%1 ").arg(value.size() % 97);
    value = value.left(300);
    TXMLReportView view;
    // The values hold only letters, digits and blanks, so they can be placed into the XML
    // unescaped; Short holds the first 60 characters.
    view.Document().SetXMLText(QStringLiteral("<?xml version=\"1.0\"?><Korvanel><Tip>%1</Tip><Short>%2</Short></Korvanel>")
                                   .arg(value, value.left(60)));
    ASSERT_TRUE(view.Document().SetActive(true));
    view.Prepare(QStringLiteral("EN"));

    const QString hint = view.GetXMLNodeText(view.RootNode().child("Tip"), 1, false, true);
    const QStringList lines = hint.split(QLatin1Char('\r'));
    // 300 characters in lines of at most 50 need at least 6 lines.
    EXPECT_GE(lines.size(), 6);
    // Every line except the last is 39 to 50 characters long, so the text breaks at a blank near
    // 50 rather than in the middle of a word.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_GE(lines[i].size(), 39) << i;
        EXPECT_LE(lines[i].size(), 50) << i;
    }
    // Turning each CR back into a blank restores the value exactly, so wrapping only replaces the
    // blanks it breaks at.
    EXPECT_EQ(QString(hint).replace(QLatin1Char('\r'), QLatin1Char(' ')), value);
    // Not wrapped: without the flag, and at 60 characters.
    EXPECT_EQ(view.GetXMLNodeText(view.RootNode().child("Tip"), 1, false, false), value);
    // A 60-character value is not wrapped even with the hint flag set.
    EXPECT_EQ(view.GetXMLNodeText(view.RootNode().child("Short"), 1, false, true), value.left(60));
}

// --- another language ---

class XMLViewerHungarian : public ::testing::Test {
protected:
    // The language files below are written into this data folder.
    test::TTempDataFolder data;

    void SetUp() override
    {
        // This creates 400 empty numbered texts with only 109 and 361 filled; the "name=text"
        // translation pairs are appended after them.
        QStringList hu(400);
        hu[109] = QStringLiteral("Aktuális hőmérséklet:");
        hu[361] = QStringLiteral("Processzor típusa");
        hu.append({QStringLiteral("DMA=DMA"), QStringLiteral("Capacity=Kapacitás")});
        WriteLanguage(QStringLiteral("HU.LNG"), hu);
        // This is the project edition's text file; only entry 2 is filled.
        WriteLanguage(QStringLiteral("HUACT.LNG"), {QString(), QString(), QStringLiteral("Ütemezés")});
        SetUILanguageCode(QStringLiteral("HU"));
        ASSERT_TRUE(InitLanguage({}, TLocaleInfo()).IsOk());
        // Checking the code confirms that InitLanguage took the HU choice.
        ASSERT_EQ(UILanguageCode(), QStringLiteral("HU"));
    }
    void TearDown() override
    {
        // The language choice is global, so it is reset to empty and reloaded, leaving later tests
        // in English.
        SetUILanguageCode(QString());
        InitLanguage({}, TLocaleInfo());
    }
    void WriteLanguage(const QString &name, const QStringList &lines)
    {
        // The files are written in windows-1250 with CR LF after every line, including the last.
        QStringEncoder encoder("windows-1250");
        test::WriteBytes(data.File(name), encoder.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
};

TEST_F(XMLViewerHungarian, NamesShowAsTheLabelsTheyStandFor)
{
    TXMLReportView view;
    ASSERT_TRUE(view.Init(Fixture("three_disks.xml")));
    ASSERT_TRUE(view.IsTranslating());
    const struct {
        const char *Name;
        const char *Shown;
    } cases[] = {
        {"Current_Temperature", "Aktuális hőmérséklet"},    // a numbered text, without its colon
        {"CPU_Type_Speed_1", "Processzor típusa 1"}, // numbered: label and number
        {"Capacity", "Kapacitás"},                          // a translation pair
        {"Schedule", "Ütemezés"},                           // the project edition's texts
        {"Hard_Disk_Summary", "Hard_Disk_Summary"},         // not a label of the program
        {"Optical_Unknown_2", "Optical_Unknown_2"},
    };
    // The expected results are listed in the case table above. The temperature label comes from
    // text 109 with its colon dropped. The CPU label comes from text 361 followed by the name's
    // trailing number.
    for (const auto &c : cases)
        EXPECT_EQ(view.TranslateNameIfRequired(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Shown)) << c.Name;

    // The hint names the element and its label; the export shows the label alone.
    const pugi::xml_node temperature =
        view.RootNode().child("Physical_Disk_Information_Disk_0").child("Hard_Disk_Summary").child("Current_Temperature");
    // Column 0 gives the element name with blanks, then CR, then the label.
    EXPECT_EQ(view.GetXMLNodeText(temperature, 0, false, false),
              QStringLiteral("Current Temperature\rAktuális hőmérséklet"));
    // An export line holds a four-blank indent, the label padded with ". " leaders, and then ": "
    // with the value.
    EXPECT_TRUE(view.ExportLines().contains(
        QStringLiteral("    Aktuális hőmérséklet. . . . . . . . : 35 C")));
}

// --- the whole report ---

TEST(XMLViewerExport, MatchesTheGoldenText)
{
    test::TTempDataFolder data;
    TXMLReportView view;
    ASSERT_TRUE(view.Init(Fixture("three_disks.xml")));
    // The empty check catches a missing golden file, which would otherwise compare as an empty
    // text.
    const QString expected = QString::fromUtf8(test::ReadBytes(Fixture("three_disks_details.txt")));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(view.ExportText(), expected);
}

TEST(XMLViewerModel, RowsAreTheDocumentsElements)
{
    test::TTempDataFolder data;
    TXMLReportView view;
    ASSERT_TRUE(view.Init(Fixture("three_disks.xml")));
    TXMLTreeModel model;
    // The tester is attached before SetReport, so the model reset is checked as it happens; Fatal
    // stops at the first violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetReport(&view);

    // Top rows: the root's sections without the agent's own.
    QStringList top;
    for (int row = 0; row < model.rowCount(); ++row)
        top << model.index(row, 0).data().toString();
    EXPECT_EQ(top.first(), QStringLiteral("General Information"));
    EXPECT_FALSE(top.contains(QStringLiteral("Projects")));
    EXPECT_FALSE(top.contains(QStringLiteral("Errors")));

    // Find matches the display text; the second argument is the row number where the search
    // starts.
    const QModelIndex disk0 = model.Find(QStringLiteral("Physical Disk Information Disk 0"), 0);
    ASSERT_TRUE(disk0.isValid());
    // A top-level section is shown in bold.
    EXPECT_TRUE(disk0.data(Qt::FontRole).value<QFont>().bold());
    // The search starts from disk 0's row number, as given by RowNumber.
    const QModelIndex serial = model.Find(QStringLiteral("Serial"), model.RowNumber(disk0));
    ASSERT_TRUE(serial.isValid());
    EXPECT_EQ(serial.siblingAtColumn(1).data().toString(), QStringLiteral("NV5A00123456"));
    // A leaf has no font data, so it keeps the default weight.
    EXPECT_FALSE(serial.data(Qt::FontRole).isValid());
    // The serial sits two levels below disk 0, inside a summary element.
    EXPECT_EQ(model.parent(serial).parent(), disk0);

    // The S.M.A.R.T. table: its header row bold, its rows in cells.
    const QModelIndex smart = model.Find(QStringLiteral("S.M.A.R.T."), model.RowNumber(disk0));
    ASSERT_TRUE(smart.isValid());
    // Row 0 under S.M.A.R.T. is the ADDED header that Prepare inserted.
    const QModelIndex header = model.index(0, 0, smart);
    EXPECT_TRUE(header.data(TXMLTreeModel::TableRowRole).toBool());
    EXPECT_TRUE(header.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(header.data(TXMLTreeModel::CellsRole).toStringList().first(), QStringLiteral("ID"));
    const QModelIndex first = model.index(1, 0, smart);
    EXPECT_FALSE(first.data(Qt::FontRole).isValid());
    EXPECT_EQ(first.data(TXMLTreeModel::CellsRole).toStringList().first(), QStringLiteral("5"));
    // A table row's attributes are its cells, so it has no child rows.
    EXPECT_EQ(model.rowCount(first), 0);

    // A leaf's text child is its value, not a row.
    EXPECT_EQ(model.rowCount(serial), 0);
    // Find gives an invalid index when nothing matches.
    EXPECT_FALSE(model.Find(QStringLiteral("no such text anywhere"), 0).isValid());
    // Detaching the report leaves the model with no rows.
    model.SetReport(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}
