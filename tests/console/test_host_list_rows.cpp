// The rules of the host list without widgets: adding with the duplicate test, removal
// into the archive and delete lists, sorting, ranges, import lines and typed ports.
#include "console/host_list_rows.h"


#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Renders each row as "Caption:PortText" in list order, so both the order and the port text are
// checked by one comparison.
QStringList Captions(const THostListRows &rows)
{
    QStringList captions;
    for (const THostRow &row : rows.Rows())
        captions.append(row.Caption + QLatin1Char(':') + row.PortText);
    return captions;
}

// Builds two poll lines and one restore line; "CLOUD:abc" yields no row. The lambda supplies the
// description for a poll line whose third field is empty ("Server2/1234"), while the restore line
// keeps its quoted description, comma included.
THostListRows Filled()
{
    THostListRows rows;
    rows.Fill({QStringLiteral("\"PC\",61230,"), QStringLiteral("Server2,1234,"), QStringLiteral("CLOUD:abc")},
              {QStringLiteral("\"Old\",61230,\"archived, once\"")},
              [](const QString &host, const QString &port) { return host + QLatin1Char('/') + port; });
    return rows;
}

} // namespace

// Rows built by Fill count as existing and start with version and status "-".
TEST(HostListRows, FillTakesPollLinesAndRestoreLinesButNoWebServiceEntries)
{
    const THostListRows rows = Filled();
    ASSERT_EQ(rows.Count(), 3);
    EXPECT_EQ(Captions(rows), (QStringList{"PC:61230", "Server2:1234", "Old:61230"}));
    EXPECT_EQ(rows.At(1).Description, QStringLiteral("Server2/1234"));
    EXPECT_EQ(rows.At(2).Description, QStringLiteral("archived, once"));
    for (const THostRow &row : rows.Rows()) {
        EXPECT_TRUE(row.IsExisting());
        EXPECT_EQ(row.Version, QStringLiteral("-"));
        EXPECT_EQ(row.Status, QStringLiteral("-"));
    }
}

// One AddHost case: the name and port to add, the expected result, and for Added, the caption and
// port text of the new fourth row.
struct TAddCase {
    const char *Name;
    int Port;
    TAddHost Expected;
    const char *Caption; // of the added row
    const char *PortText;
};

class HostListAdd : public ::testing::TestWithParam<TAddCase> {};

// Every case is added to the Filled list, whose row PC is on port 61230.
TEST_P(HostListAdd, NextToRowPCOnDefaultPort)
{
    const TAddCase &c = GetParam();
    THostListRows rows = Filled();
    EXPECT_EQ(rows.AddHost(QString::fromUtf8(c.Name), c.Port, QStringLiteral("d")), c.Expected);
    if (c.Expected == TAddHost::Added) {
        ASSERT_EQ(rows.Count(), 4);
        EXPECT_EQ(rows.At(3).Caption, QLatin1String(c.Caption));
        EXPECT_EQ(rows.At(3).PortText, QLatin1String(c.PortText));
        EXPECT_FALSE(rows.At(3).IsExisting());
    } else {
        EXPECT_EQ(rows.Count(), 3);
    }
}

// Traced cases: "pc" on 61230, or on port 0, matches PC:61230 without regard to case, so 0 counts
// as the default port 61230. Port 1 makes a new row. Two leading backslashes are stripped
// ("NEWPC") and port -1 becomes 61230. Four backslashes, "../etc" and "a/b" are Unsafe. Spaces,
// and a name left empty after stripping the backslashes, are Blank. Port 70000 is kept as text
// with no range check.
INSTANTIATE_TEST_SUITE_P(Cases, HostListAdd,
                         ::testing::Values(TAddCase{"pc", 61230, TAddHost::Duplicate, "", ""},
                                           TAddCase{"pc", 0, TAddHost::Duplicate, "", ""},
                                           TAddCase{"pc", 1, TAddHost::Added, "pc", "1"},
                                           TAddCase{"\\\\NEWPC", -1, TAddHost::Added, "NEWPC", "61230"},
                                           TAddCase{"\\\\\\\\pc", 61230, TAddHost::Unsafe, "", ""},
                                           TAddCase{"  ", 1, TAddHost::Blank, "", ""},
                                           TAddCase{"\\\\", 1, TAddHost::Blank, "", ""},
                                           TAddCase{"../etc", 1, TAddHost::Unsafe, "", ""},
                                           TAddCase{"a/b", 1, TAddHost::Unsafe, "", ""},
                                           TAddCase{"10.0.0.1", 70000, TAddHost::Added, "10.0.0.1", "70000"}));

// The duplicate test follows the edited port text: once row 0 reads 5000, PC on 61230 can be added
// again and pc on 5000 cannot.
TEST(HostListRows, DuplicateTestFollowsEditsAndRemovals)
{
    THostListRows rows = Filled();
    rows.SetPortText({0}, QStringLiteral("5000"));
    EXPECT_EQ(rows.AddHost(QStringLiteral("PC"), 61230, {}), TAddHost::Added);
    EXPECT_EQ(rows.AddHost(QStringLiteral("pc"), 5000, {}), TAddHost::Duplicate);
    ASSERT_TRUE(rows.Rename(1, QStringLiteral("Renamed")));
    // A new name with path characters is refused and the row keeps "Renamed".
    EXPECT_FALSE(rows.Rename(1, QStringLiteral("a\\..\\b/c")));
    EXPECT_EQ(rows.AddHost(QStringLiteral("Server2"), 1234, {}), TAddHost::Added);
    // After the rename, the old name Server2 is free and the new name is taken. LoadedName still
    // keeps the name the row was loaded with.
    EXPECT_EQ(rows.AddHost(QStringLiteral("RENAMED"), 1234, {}), TAddHost::Duplicate);
    EXPECT_EQ(rows.At(1).LoadedName, QStringLiteral("Server2"));
    rows.Remove({1}, false);
    // After removal, the name is free again.
    EXPECT_EQ(rows.AddHost(QStringLiteral("renamed"), 1234, {}), TAddHost::Added);
}

// Remove(..., true) fills DeleteList and Remove(..., false) fills ArchiveList, each entry
// "caption*port". Adding the same host again, in any case, takes its entry out.
TEST(HostListRows, RemovalListsAndAddingAgainCancelsTheRemoval)
{
    THostListRows rows = Filled();
    rows.AddHost(QStringLiteral("New"), 1, {});
    // AnyExisting is true when any of the given indices is a loaded row; the newly added row 3
    // alone gives false.
    EXPECT_FALSE(rows.AnyExisting({3}));
    EXPECT_TRUE(rows.AnyExisting({3, 0}));
    // Removing a row that was only added leaves nothing in the lists.
    rows.Remove({3}, true); // an added row leaves no trace
    EXPECT_TRUE(rows.DeleteList.isEmpty());
    rows.Remove({0}, true);
    // The indices shift after each removal: with PC gone, row 0 is Server2, so this call archives
    // Server2.
    rows.Remove({0}, false);
    EXPECT_EQ(rows.DeleteList, QStringList{"PC*61230"});
    EXPECT_EQ(rows.ArchiveList, QStringList{"Server2*1234"});
    rows.AddHost(QStringLiteral("pc"), 61230, {});
    rows.AddHost(QStringLiteral("server2"), 1234, {});
    EXPECT_TRUE(rows.DeleteList.isEmpty());
    EXPECT_TRUE(rows.ArchiveList.isEmpty());

    // The rows left are Old, pc and server2. The re-added pc counts as new in the edit, even
    // though its removal was cancelled.
    const THostListEdit edit = rows.ToEdit();
    ASSERT_EQ(edit.Rows.size(), 3);
    EXPECT_EQ(edit.Rows[0].FormerHost, QStringLiteral("Old"));
    EXPECT_TRUE(edit.Rows[1].IsNew());
}

TEST(HostListRows, SortByTextAndPortNumber)
{
    THostListRows rows;
    rows.AddHost(QStringLiteral("b"), 900, QStringLiteral("z"));
    rows.AddHost(QStringLiteral("C"), 10000, QStringLiteral("y"));
    rows.AddHost(QStringLiteral("a"), 61230, QStringLiteral("x"));
    // The port text is now "9x", whose sort value is 9.
    rows.SetPortText({0}, QStringLiteral("9x")); // leading digits count
    // Column 0 sorts captions without regard to case, so "C" follows "b".
    rows.Sort(0, 1);
    EXPECT_EQ(Captions(rows), (QStringList{"a:61230", "b:9x", "C:10000"}));
    // Column 1 compares the leading-digit value of the port text, here in descending order: 61230,
    // 10000, then 9.
    rows.Sort(1, -1);
    EXPECT_EQ(Captions(rows), (QStringList{"a:61230", "C:10000", "b:9x"}));
    // Column 2 is the description: x, y, z.
    rows.Sort(2, 1);
    EXPECT_EQ(Captions(rows), (QStringList{"a:61230", "C:10000", "b:9x"}));
    EXPECT_EQ(LeadingDigitsValue(QStringLiteral("abc")), 0);
}

// Accepts 1 to 65535 with surrounding spaces trimmed. Zero, out-of-range values, signs, letters,
// trailing letters, empty text and "[ Default ]" all give a result that tests false.
TEST(HostListRows, TypedPorts)
{
    EXPECT_EQ(ParseTypedPort(QStringLiteral("1")), 1);
    EXPECT_EQ(ParseTypedPort(QStringLiteral(" 65535 ")), 65535);
    for (const char *bad : {"0", "65536", "-5", "abc", "", "[ Default ]", "12a"})
        EXPECT_FALSE(ParseTypedPort(QLatin1String(bad))) << bad;
}

struct TRangeCase {
    const char *Start, *End;
    QStringList Expected;
};

TEST(HostListRows, AddressRanges)
{
    // Packs a dotted address into a 32-bit value with the first octet highest, the form
    // ExpandIPRange takes.
    const auto value = [](const char *text) {
        const QStringList parts = QString::fromLatin1(text).split(QLatin1Char('.'));
        return quint32(parts[0].toUInt() << 24 | parts[1].toUInt() << 16 | parts[2].toUInt() << 8 | parts[3].toUInt());
    };
    const TRangeCase cases[] = {
        {"192.168.1.10", "192.168.2.12",
         {"192.168.1.10", "192.168.1.11", "192.168.1.12", "192.168.2.10", "192.168.2.11", "192.168.2.12"}},
        {"192.168.1.12", "192.168.1.10", {}},
        {"10.0.0.250", "10.0.1.5", {}},
        {"10.0.0.1", "10.0.1.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.1.1", "10.0.1.2", "10.0.1.3"}},
        {"10.1.1.1", "10.1.1.1", {"10.1.1.1"}},
    };
    for (const TRangeCase &c : cases) {
        const Result<QStringList> range = ExpandIPRange(value(c.Start), value(c.End));
        ASSERT_TRUE(range) << c.Start;
        EXPECT_EQ(range.Value(), c.Expected) << c.Start << " " << c.End;
    }
    // 256 × 256 addresses are allowed. Twice that, and the whole address space, give an error.
    EXPECT_EQ(ExpandIPRange(value("10.0.0.0"), value("10.0.255.255")).Value().size(), 65536);
    EXPECT_FALSE(ExpandIPRange(value("10.0.0.0"), value("10.1.255.255")));
    EXPECT_FALSE(ExpandIPRange(0, 0xFFFFFFFF));
}

TEST(HostListRows, ImportLines)
{
    // The default port 4321 fills in lines without a port.
    const TImportLines parsed = ParseImportLines(
        {QStringLiteral("PC1"), QStringLiteral(""), QStringLiteral("   "), QStringLiteral("10.0.0.0/24,5000,Net, office"),
         QStringLiteral("\"a,b\",1"), QStringLiteral("/24,1"), QStringLiteral(" PC2 , 7 , desc ")},
        4321);
    ASSERT_EQ(parsed.Hosts.size(), 3);
    EXPECT_EQ(parsed.Hosts[0].Host, QStringLiteral("PC1"));
    EXPECT_EQ(parsed.Hosts[0].PortText, QStringLiteral("4321"));
    // The "/24" suffix is cut from the host, and the description keeps only the third field,
    // dropping ", office".
    EXPECT_EQ(parsed.Hosts[1].Host, QStringLiteral("10.0.0.0"));
    EXPECT_EQ(parsed.Hosts[1].PortText, QStringLiteral("5000"));
    EXPECT_EQ(parsed.Hosts[1].Description, QStringLiteral("Net"));
    // Spaces around each field are trimmed.
    EXPECT_EQ(parsed.Hosts[2].Host, QStringLiteral("PC2"));
    EXPECT_EQ(parsed.Hosts[2].PortText, QStringLiteral("7"));
    EXPECT_EQ(parsed.Skipped, 2);
    EXPECT_EQ(CandidateLines(parsed.Hosts).at(1), QStringLiteral("10.0.0.0,5000,Net"));

    // More lines than kMaxHostCandidates: the list stops at the cap and Capped is set.
    QStringList many(kMaxHostCandidates + 10, QStringLiteral("h"));
    const TImportLines capped = ParseImportLines(many, 1);
    EXPECT_TRUE(capped.Capped);
    EXPECT_EQ(capped.Hosts.size(), kMaxHostCandidates);
}

TEST(HostListRows, ImportFileIsReadWholeUpToItsCap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hosts.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lines end in CRLF. The byte 0xE9 on its own is not valid UTF-8.
    file.write("PC1\r\nPC\xE9,2\r\n");
    file.close();
    const Result<QStringList> lines = ReadImportFile(path);
    ASSERT_TRUE(lines);
    // The lone byte comes back as é, so it was read in a single-byte encoding in which 0xE9 is é.
    EXPECT_EQ(lines.Value().at(1), QStringLiteral("PC\u00E9,2"));
    // A missing file gives an error result.
    EXPECT_FALSE(ReadImportFile(dir.filePath(QStringLiteral("missing.txt"))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A file one byte over kMaxImportFileBytes is refused whole, not cut.
    file.resize(kMaxImportFileBytes + 1);
    file.close();
    EXPECT_FALSE(ReadImportFile(path));
}
