/*
 * Checks the settings store kept as a file in a temporary data folder. Values written with
 * WriteSetting read back through ReadSetting without regard to the case of key or name, or to a
 * leading backslash. A write must keep hand-written lines, dword: numbers and other sections, and
 * a failure to write reaches the caller as a Status with an error text. The file also checks which
 * keys count as the product key and how command-line switches are matched.
 */
#include "foundation/settings_store.h"
#include "foundation/switches.h"

#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }
const QString kProductKey = QString(ServerSettingsKey);

// Puts a file in place before a test, so reads start from known text.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(SettingsStore, WrittenValueReadsBackWhateverTheKeyCase)
{
    // Each test gets its own data folder, so writes made here do not reach the other tests.
    test::TTempDataFolder data;
    const QString xls = QString(SettingXLSFolder);
    // A leading backslash and any mix of case name the same key and the same value name.
    EXPECT_TRUE(WriteSetting(U("\\") + kProductKey, xls, U("/home/ops/exports")));
    EXPECT_EQ(ReadSetting(U("software\\korvanel"), xls.toLower()), U("/home/ops/exports"));
    EXPECT_TRUE(WriteSetting(kProductKey, xls, U("/srv/x")));
    EXPECT_EQ(ReadSetting(kProductKey, xls), U("/srv/x"));
    // An unknown value name or an unknown key reads as an empty string.
    EXPECT_EQ(ReadSetting(kProductKey, U("Missing")), QString());
    EXPECT_EQ(ReadSetting(U("SOFTWARE\\Other"), xls), QString());
    EXPECT_TRUE(QFile::exists(data.File(QString(RegistryFileName))));
}

TEST(SettingsStore, NumbersReadAsDecimalAndOtherEntriesSurviveAWrite)
{
    test::TTempDataFolder data;
    WriteFile(data.File(U("Registry.INI")),
              "; kept by hand\n"
              "[SOFTWARE\\Korvanel]\n"
              "RAIDPowerCompatibility=dword:0000002a\n"
              "ForceStandbyDetect=dword:FFFFFFFF\n"
              "[Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
              "CurrentVersion=6.3\n");
    // dword: values are hexadecimal and read back as signed decimal: 0000002a is 42, and FFFFFFFF
    // is -1.
    EXPECT_EQ(ReadSetting(kProductKey, QString(SettingRAIDPowerCompatibility)), U("42"));
    EXPECT_EQ(ReadSetting(kProductKey, QString(SettingForceStandbyDetect)), U("-1"));
    EXPECT_EQ(ReadSetting(U("\\Software\\Microsoft\\Windows NT\\CurrentVersion"), U("CurrentVersion")), U("6.3"));

    // Writing a new value leaves the other entries and the other section readable afterwards.
    EXPECT_TRUE(WriteSetting(kProductKey, U("New"), U("v")));
    EXPECT_EQ(ReadSetting(kProductKey, QString(SettingRAIDPowerCompatibility)), U("42"));
    EXPECT_EQ(ReadSetting(U("\\Software\\Microsoft\\Windows NT\\CurrentVersion"), U("CurrentVersion")), U("6.3"));
    // The file name is matched without regard to case, so the existing Registry.INI is the file
    // that gets updated.
    EXPECT_FALSE(QFile::exists(data.File(U("registry.ini")))) << "the existing file is written, not a second one";
}

TEST(SettingsStore, WriteFailuresReachTheCaller)
{
    test::TTempDataFolder data;
    // An empty key is accepted without writing anything, so no store file appears.
    EXPECT_TRUE(WriteSetting(QString(), U("Name"), U("v"))) << "no key: nothing written, nothing reported";
    EXPECT_FALSE(QFile::exists(data.File(U("registry.ini"))));
    // A line break in the value, '=' in the name or ']' in the key would break the file's line
    // structure, so each one is refused.
    EXPECT_FALSE(WriteSetting(kProductKey, U("Name"), U("two\nlines")));
    EXPECT_FALSE(WriteSetting(kProductKey, U("a=b"), U("v")));
    EXPECT_FALSE(WriteSetting(U("SOFTWARE\\K]x"), U("Name"), U("v")));
    // The store cannot be replaced when a folder stands in its place.
    ASSERT_TRUE(QDir(data.Path()).mkdir(U("registry.ini")));
    // With a folder at the store's path, the write fails with an error text and nothing is stored.
    const Status written = WriteSetting(kProductKey, U("Name"), U("v"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.Error().isEmpty());
    EXPECT_EQ(ReadSetting(kProductKey, U("Name")), QString());
}

TEST(SettingsStore, ProductKey)
{
    // Matching ignores case and a leading backslash, and subkeys of the product key count too.
    EXPECT_TRUE(IsProductKey(U("\\SOFTWARE\\Korvanel\\Sub")));
    EXPECT_TRUE(IsProductKey(U("software\\korvanel")));
    EXPECT_FALSE(IsProductKey(U("\\Software\\Microsoft\\Windows NT\\CurrentVersion")));
    EXPECT_FALSE(IsProductKey(QString()));
}

TEST(Switches, WholeParameterWithoutRegardToCase)
{
    const QString debug = QString(SwitchDebug);
    // A switch matches only a whole parameter, slash included, in any case; a longer word, a value
    // after '=' or a missing slash does not count.
    const struct { QStringList parameters; bool given; } cases[] = {
        {{U("/DEBUG")}, true},
        {{U("/debug")}, true},
        {{U("x"), U("/Debug")}, true},
        {{U("/DEBUGX")}, false},
        {{U("/DEBUG=1")}, false},
        {{U("DEBUG")}, false},
        {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasSwitch(debug, c.parameters), c.given) << c.parameters.join(QLatin1Char(' ')).toStdString();
    // With no list given, the test expects the terminate switch to be absent from this run.
    EXPECT_FALSE(HasSwitch(QString(SwitchTerminate)));
}

} // namespace
