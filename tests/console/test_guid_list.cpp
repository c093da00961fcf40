// The pushed-host list of the filter dialog as plain logic, and as the view's model.
#include "console/guid_list.h"
#include "core/model/containers.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Tests the list of pushed hosts in the filter dialog, first as plain logic and then through the
// Qt model that shows it. Fill builds a host list from rows of text, and LoadGUIDList turns it
// into sorted rows, taking a comma-separated key string that says which rows start checked. Header
// clicks re-sort the rows and set the header images. Toggles and SelectAll change the checks that
// GetSelectedGUIDs gives back. TGUIDListModel reads the same list object, and a list change made
// inside its Reset is what the model then shows.
struct THostRow {
    const char *Key;
    const char *Name;
    const char *Version;
    const char *Description;
};

// Builds one host per row; the list takes ownership of each through the unique pointer.
void Fill(THostList &hosts, const QList<THostRow> &rows)
{
    for (const THostRow &row : rows) {
        auto host = std::make_unique<THostData>();
        host->HostKey = QString::fromLatin1(row.Key);
        host->HostName = QString::fromLatin1(row.Name);
        host->WindowsVersion = QString::fromLatin1(row.Version);
        host->Description = QString::fromLatin1(row.Description);
        hosts.Append(std::move(host));
    }
}

// The host names in the list's current row order.
QStringList Names(const TGUIDList &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(list.Field(i, GUIDFieldHostName));
    return names;
}

class GUIDList : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fill(hosts, {{".GUID-C", "carol", "10.0", "b desk"},
                     {"SRV_61230", "srv", "6.1", "polled"},
                     {".GUID-A", "alice", "6.1", "a, with comma"},
                     {".GUID-B", "bob", "10.0", ""}});
        // Four hosts, of which the list keeps three and leaves out "srv". The selection key is
        // written in lower case yet still checks carol, while ".GUID-GONE" matches no host and is
        // dropped.
        list.LoadGUIDList(hosts, QStringLiteral(".guid-c,.GUID-GONE"));
    }
    THostList hosts;
    TGUIDList list;
};

TEST_F(GUIDList, LoadsPushedHostsSortedWithTheirChecks)
{
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(Names(list), QStringList({"alice", "bob", "carol"}));
    // A line reads check flag, name, version, description and key; the description is quoted
    // because it holds a comma.
    EXPECT_EQ(list.Lines().at(0), "0,alice,6.1,\"a, with comma\",.GUID-A");
    EXPECT_EQ(list.RowImage(2), GUIDImageChecked);
    EXPECT_EQ(list.RowImage(0), GUIDImageUnchecked);
    // Selected keys come back in the host's own spelling, not in the lower case they were given
    // in.
    EXPECT_EQ(list.GetSelectedGUIDs(), ".GUID-C");
    EXPECT_EQ(list.GetGUIDDescription(".GUID-A"), "a, with comma");
    // Unlike the selection, description lookup needs the key's exact case.
    EXPECT_EQ(list.GetGUIDDescription(".guid-a"), "");
    // After loading, the rows are sorted by name ascending, and only that column shows a sort
    // image.
    EXPECT_EQ(list.HeaderImage(0), GUIDImageAscending);
    EXPECT_EQ(list.HeaderImage(1), GUIDImageNone);
}

TEST_F(GUIDList, EmptyListYieldsNoKeys)
{
    THostList none;
    list.LoadGUIDList(none, QStringLiteral(".GUID-A"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetSelectedGUIDs(), "");
}

struct TSortCase {
    int Column;
    QStringList Expected; // after one click (descending), then after a second (ascending)
    QStringList Again;
};

class GUIDListSort : public GUIDList, public ::testing::WithParamInterface<TSortCase> {};

TEST_P(GUIDListSort, HeaderClicksSortByTheColumnThenTheTieBreaker)
{
    const TSortCase &c = GetParam();
    list.HeaderClicked(c.Column);
    EXPECT_EQ(Names(list), c.Expected);
    EXPECT_EQ(list.HeaderImage(c.Column), GUIDImageDescending);
    list.HeaderClicked(c.Column);
    EXPECT_EQ(Names(list), c.Again);
    EXPECT_EQ(list.HeaderImage(c.Column), GUIDImageAscending);
}

// Version descending as text puts alice's "6.1" first, then the 10.0 tie broken by name
// descending, carol before bob. Descriptions descend as "b desk", "a, with comma", then the empty
// one.
INSTANTIATE_TEST_SUITE_P(Columns, GUIDListSort,
                         ::testing::Values(TSortCase{0, {"carol", "bob", "alice"}, {"alice", "bob", "carol"}},
                                           // Versions compare as text: "6.1" after "10.0".
                                           TSortCase{1, {"alice", "carol", "bob"}, {"bob", "carol", "alice"}},
                                           TSortCase{2, {"carol", "alice", "bob"}, {"bob", "alice", "carol"}}));

TEST_F(GUIDList, LargeListKeepsRecordOrderUntilAHeaderClick)
{
    THostList many;
    // Hosts are added from the highest number down, with no version, so record order is the
    // reverse of name order.
    for (int i = GUIDSortLimit; i > 0; --i) {
        auto host = std::make_unique<THostData>();
        host->HostKey = QStringLiteral(".GUID-%1").arg(i);
        host->HostName = QStringLiteral("h%1").arg(i, 5, 10, QLatin1Char('0'));
        many.Append(std::move(host));
    }
    list.LoadGUIDList(many, QString());
    // The first row is still the first record, and no header shows a sort image, so this list was
    // not sorted on loading.
    EXPECT_EQ(list.Field(0, GUIDFieldHostName), "h05000");
    EXPECT_EQ(list.HeaderImage(0), GUIDImageNone);
    list.HeaderClicked(1);
    EXPECT_EQ(list.Field(0, GUIDFieldHostName), "h05000"); // descending: version ties, names descend
    list.HeaderClicked(0);
    // The click on the name column follows a descending sort and gives ascending order, so h00001
    // comes first.
    EXPECT_EQ(list.Field(0, GUIDFieldHostName), "h00001");
}

TEST_F(GUIDList, TogglesSelectAllAndDescriptions)
{
    // Alice goes from unchecked to checked and carol from checked to unchecked, which leaves only
    // .GUID-A.
    list.ToggleItemSelected(0);
    list.ToggleItemSelected(2);
    EXPECT_EQ(list.GetSelectedGUIDs(), ".GUID-A");
    list.SelectAll(true);
    // With every row checked, the keys come out in row order, joined by commas.
    EXPECT_EQ(list.GetSelectedGUIDs(), ".GUID-A,.GUID-B,.GUID-C");
    list.SelectAll(false);
    EXPECT_EQ(list.GetSelectedGUIDs(), "");

    EXPECT_EQ(list.OfferedDescription(1, "a"), "a");             // bob has none
    EXPECT_EQ(list.OfferedDescription(0, "x"), "a, with comma"); // the typed text is dropped
    EXPECT_EQ(list.OfferedDescription(1, ""), "");
    list.SetDescription(1, QStringLiteral("new, \"quoted\" "));
    // The stored description loses its trailing blank but keeps the inner comma and quotes.
    EXPECT_EQ(list.GetGUIDDescription(".GUID-B"), "new, \"quoted\"");
    EXPECT_EQ(list.Field(1, GUIDFieldHostKey), ".GUID-B");
}

TEST(GUIDListRows, BandsAndPressAreas)
{
    TGUIDList list;
    // Rows come in bands of three: 0 to 2 plain, 3 to 5 banded, then plain again from 6.
    const QList<quint32> colors{list.RowColor(0), list.RowColor(2), list.RowColor(3), list.RowColor(5),
                                list.RowColor(6)};
    EXPECT_EQ(colors, QList<quint32>({GUIDPlainColor, GUIDPlainColor, GUIDBandColor, GUIDBandColor,
                                      GUIDPlainColor}));
    struct TPress {
        int X;
        bool Toggle;
        bool Edit;
    };
    for (const TPress &p : {TPress{0, false, false}, TPress{8, true, false}, TPress{20, false, false},
                            TPress{450, false, false}, TPress{451, false, true}, TPress{729, false, true},
                            TPress{730, false, false}}) {
        // Traced with these arguments: only x = 8 toggles, not 0 or 20. Editing holds from 451 to
        // 729 and not at 450 (150 + 300) or 730 (450 + 280), so both bounds are left out.
        const TGUIDList::TPressAction action = TGUIDList::PressAction(p.X, 0, 20, 150, 300, 280);
        EXPECT_EQ(action.Toggle, p.Toggle) << p.X;
        EXPECT_EQ(action.EditDescription, p.Edit) << p.X;
    }
}

TEST_F(GUIDList, ModelShowsTheLines)
{
    TGUIDListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Maps each image to its number, so the test can compare decoration values without real icons.
    model.ImageOf = [](TGUIDImage image) { return QVariant(int(image)); };
    model.Captions = {"Host", "Version", "Description"};
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole), "alice");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole), "a, with comma");
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole), int(GUIDImageChecked));
    EXPECT_FALSE(model.data(model.index(2, 1), Qt::DecorationRole).isValid());
    // A row in a plain band is painted white.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DecorationRole), int(GUIDImageAscending));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole), "Description");
    // The header click runs inside Reset, so the model shows the new order; sorting descends by
    // description, which puts carol first.
    model.Reset([&] { list.HeaderClicked(2); });
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "carol");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DecorationRole), int(GUIDImageDescending));
}

} // namespace
} // namespace kvl
