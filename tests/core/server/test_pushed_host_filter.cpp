// The pushed-host filter's OK: the exclusion list kept for hosts without a record, the
// settings saved, archived flags and descriptions in the records and the host files.
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/server/pushed_host_filter.h"
#include "foundation/ini_file.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// One MergeExcludedGUIDs case: Old is the stored GUIDs value, Listed the keys shown, Excluded
// those left checked, Expected the merged value. In ListedKeyUncheckedLeaves, ".guid-a" matches
// listed ".GUID-A", which is not excluded, so it leaves. ".GUID-B" is excluded, so it enters.
// ".GUID-GONE" is not listed, so it stays: ".GUID-B,.GUID-GONE".
struct TMergeCase {
    const char *Name;
    const char *Old;
    QStringList Listed;
    QStringList Excluded;
    const char *Expected;
};

class MergeGUIDs : public ::testing::TestWithParam<TMergeCase> {};

TEST_P(MergeGUIDs, KeepsExcludedKeysWithoutARecord)
{
    const TMergeCase &c = GetParam();
    TPushedHostFilterChoice choice;
    choice.ListedKeys = c.Listed;
    choice.ExcludedKeys = c.Excluded;
    EXPECT_EQ(MergeExcludedGUIDs(QString::fromLatin1(c.Old), choice), QString::fromLatin1(c.Expected));
}

// Each instance is named after its Name field. In QuotedWhenNeeded, a quoted entry holding a comma
// stays one entry and keeps its quotes.
INSTANTIATE_TEST_SUITE_P(
    Filter, MergeGUIDs,
    ::testing::Values(
        TMergeCase{"NothingAtAll", "", {}, {}, ""},
        TMergeCase{"NoPushedHostClearsNothingUnlisted", ".GUID-GONE", {}, {}, ".GUID-GONE"},
        TMergeCase{"ListedKeyUncheckedLeaves", ".guid-a,.GUID-GONE", {".GUID-A", ".GUID-B"}, {".GUID-B"},
                   ".GUID-B,.GUID-GONE"},
        TMergeCase{"NoDoubles", ".GUID-GONE,.guid-gone", {".GUID-A"}, {".GUID-A"}, ".GUID-A,.GUID-GONE"},
        TMergeCase{"QuotedWhenNeeded", "\".GUID-X,Y\"", {".GUID-A"}, {}, "\".GUID-X,Y\""}),
    [](const auto &info) { return std::string(info.param.Name); });

class ApplyFilter : public ::testing::Test {
protected:
    // Appends a record to the model and returns its handle. HostName is the key past its first six
    // characters, so ".GUID-A" gives "A".
    PHostData Add(const QString &key, bool archived, const QString &description)
    {
        auto host = std::make_unique<THostData>();
        host->HostKey = key;
        host->HostName = key.mid(6);
        host->Archived = archived;
        host->Description = description;
        return model.HostList.Append(std::move(host));
    }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
};

// Only A and B are listed. A is not excluded, so it is unarchived and takes its new description. B
// is excluded, so it is archived. LATE and the polled host are not listed, so they keep their
// flags and descriptions. GUIDs drops A, adds B and keeps GONE, which has no record.
TEST_F(ApplyFilter, RecordsAndFilesFollowTheChoice)
{
    const PHostData a = Add(".GUID-A", true, "old a");
    const PHostData b = Add(".GUID-B", false, "b");
    const PHostData late = Add(".GUID-LATE", false, "pushed while open");
    const PHostData polled = Add("SRV_61230", false, "polled");
    settings.GUIDs = QStringLiteral(".GUID-A,.GUID-GONE");

    TPushedHostFilterChoice choice;
    choice.ListedKeys = {".GUID-A", ".GUID-B"};
    choice.ExcludedKeys = {".GUID-B"};
    choice.FilterOut = true;
    choice.FilterOutValues = QStringLiteral("x,y");
    choice.FilterOnly = true;
    choice.FilterOnlyValues = QStringLiteral("z");
    choice.Descriptions = {{".GUID-A", "new, with comma"}, {".GUID-B", "b"}};
    const QString path = folder.File(QStringLiteral("korvanel-server.ini"));
    // The outcome tells whether the settings file was saved and whether any archived flag changed.
    const TPushedHostFilterOutcome outcome = ApplyPushedHostFilter(model, settings, choice, path);

    EXPECT_TRUE(outcome.Saved.IsOk());
    EXPECT_TRUE(outcome.ArchivedChanged);
    EXPECT_EQ(settings.GUIDs, ".GUID-B,.GUID-GONE");
    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("FilterGUID", "GUIDs"), ".GUID-B,.GUID-GONE");
    EXPECT_TRUE(ini.ReadBool("FilterGUID", "FilterOut", false));
    EXPECT_EQ(ini.ReadString("FilterGUID", "FilterOnlyValues"), "z");

    EXPECT_FALSE(a->Archived);
    EXPECT_TRUE(b->Archived);
    EXPECT_FALSE(late->Archived);
    EXPECT_FALSE(polled->Archived);
    EXPECT_EQ(a->Description, "new, with comma");
    EXPECT_EQ(late->Description, "pushed while open");
    EXPECT_EQ(polled->Description, "polled");
    // The host files must match the records, so a reload sees the same description and archived
    // flags.
    EXPECT_EQ(ReadHostIni(".GUID-A", "0").Description, "new, with comma");
    EXPECT_FALSE(ReadHostIni(".GUID-A", "0").Archived);
    EXPECT_TRUE(ReadHostIni(".GUID-B", "0").Archived);

    // The same choice again changes no flag.
    EXPECT_FALSE(ApplyPushedHostFilter(model, settings, choice, path).ArchivedChanged);
}

} // namespace
} // namespace kvl
