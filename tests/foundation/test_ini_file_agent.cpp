// What files exchanged with agents need of IniFile.
#include "foundation/ini_file.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

TEST(IniFileAgent, BlanksAfterEqualsAreTrimmedOnlyWhenAsked)
{
    // Two blanks follow the first equals sign, and a tab and a blank follow the second, to test
    // the trimming.
    const QString text = QStringLiteral("[S]\nKey =  value \nOther=\t x\n");
    IniFile plain;
    plain.LoadFromText(text);
    // A plain IniFile keeps the blanks after the equals sign and drops only the trailing one.
    EXPECT_EQ(plain.ReadString(QStringLiteral("S"), QStringLiteral("Key")), QStringLiteral("  value"));
    // An empty path is enough here because only text is loaded; what matters is the agent setup,
    // which trims values on both sides.
    IniFile agent = AgentIniFile(QString(), "windows-1252");
    agent.LoadFromText(text);
    EXPECT_EQ(agent.ReadString(QStringLiteral("S"), QStringLiteral("Key")), QStringLiteral("value"));
    EXPECT_EQ(agent.ReadString(QStringLiteral("S"), QStringLiteral("Other")), QStringLiteral("x"));
    // The trimmed values are what get written back, with no blanks around the equals sign and with
    // CR LF endings.
    EXPECT_EQ(agent.ToText(), QStringLiteral("[S]\r\nKey=value\r\nOther=x\r\n"));
}

TEST(IniFileAgent, MissingFileIsToldFromUnreadableOne)
{
    test::TTempDataFolder data;
    IniFile missing(data.File(QStringLiteral("none.ini")));
    // LoadChecked tells a file that does not exist apart from one that exists but cannot be read.
    EXPECT_EQ(missing.LoadChecked(), IniFile::LoadOutcome::Missing);
    // A folder in the file's place exists but cannot be read as a file (file permissions
    // would not stop a test running as root).
    ASSERT_TRUE(QDir(data.Path()).mkdir(QStringLiteral("folder.ini")));
    IniFile unreadable(data.File(QStringLiteral("folder.ini")));
    EXPECT_EQ(unreadable.LoadChecked(), IniFile::LoadOutcome::Unreadable);
    WriteBytes(data.File(QStringLiteral("ok.ini")), "[S]\r\nK=v\r\n");
    IniFile ok(data.File(QStringLiteral("ok.ini")));
    EXPECT_EQ(ok.LoadChecked(), IniFile::LoadOutcome::Loaded);
    EXPECT_EQ(ok.ReadString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("v"));
}

TEST(IniFileAgent, EveryHighByteOfTheCodePageSurvivesLoadAndSave)
{
    test::TTempDataFolder data;
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    // All 128 high bytes appear once in a value and once in a key, so each one must decode to a
    // character and encode back to the same byte.
    const QByteArray bytes = "[Any]\r\nValue=" + high + "\r\n" + high + "=key\r\n";
    const QString path = data.File(QStringLiteral("agent.ini"));
    WriteBytes(path, bytes);
    IniFile ini = AgentIniFile(path, "windows-1252");
    ASSERT_EQ(ini.LoadChecked(), IniFile::LoadOutcome::Loaded);
    // An empty FirstUnencodable means every section, key and value fits the code page.
    EXPECT_TRUE(ini.FirstUnencodable().isEmpty());
    ASSERT_TRUE(ini.SaveChecked().IsOk());
    // The saved file must equal the input byte for byte.
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST(IniFileAgent, CharacterTheCodePageLacksRefusesTheSaveAndNamesTheKey)
{
    test::TTempDataFolder data;
    const QString path = data.File(QStringLiteral("agent.ini"));
    WriteBytes(path, "[Email]\r\nUser=old\r\n");
    IniFile ini = AgentIniFile(path, "windows-1252");
    ASSERT_EQ(ini.LoadChecked(), IniFile::LoadOutcome::Loaded);
    ini.WriteString(QStringLiteral("Email"), QStringLiteral("User"), QStringLiteral("\u0141ukasz \u20AC"));
    // The first text the code page cannot hold is named as its section in brackets, followed by
    // its key.
    EXPECT_EQ(ini.FirstUnencodable(), QStringLiteral("[Email] User"));
    const Status saved = ini.SaveChecked();
    ASSERT_FALSE(saved.IsOk());
    EXPECT_TRUE(saved.Error().contains(QStringLiteral("[Email] User")));
    // A refused save leaves the file on disk as it was.
    EXPECT_EQ(ReadBytes(path), QByteArray("[Email]\r\nUser=old\r\n"));
    // The euro sign alone is in the code page.
    ini.WriteString(QStringLiteral("Email"), QStringLiteral("User"), QStringLiteral("\u20AC"));
    EXPECT_TRUE(ini.SaveChecked().IsOk());
    EXPECT_EQ(ReadBytes(path), QByteArray("[Email]\r\nUser=\x80\r\n"));
}

TEST(IniFileAgent, LeadingNumber)
{
    // By these rows, LeadingNumber reads an optional sign and then decimal, $ or 0x hexadecimal
    // digits, stopping at the first other character, so 4.5 gives 4. No digits gives 0, as does a
    // blank between the sign and the digits. A number past the range stops at 2 to the power 62.
    const struct { const char *text; qint64 value; } cases[] = {
        {"12", 12}, {"  -7px", -7}, {"+3", 3}, {"$1F", 31}, {"0x1f", 31}, {"-$10", -16}, {"", 0}, {"abc", 0},
        {"4.5", 4}, {"- 3", 0}, {"0xg", 0}, {"99999999999999999999999", qint64(1) << 62},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    IniFile ini;
    ini.LoadFromText(QStringLiteral("[S]\nK=42 items\nE=\n"));
    EXPECT_EQ(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1")), 42);
    // An empty value reads as 0; only an absent key falls back to the default text, which is
    // itself parsed, so "650" gives 650.
    EXPECT_EQ(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("E"), QStringLiteral("1")), 0);
    EXPECT_EQ(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("Absent"), QStringLiteral("650")), 650);
}

TEST(IniFileAgent, CommaText)
{
    // By these rows, parsing splits at commas and at blanks outside quotes, trims each item and
    // turns doubled quotes inside quotes into one. Empty items stay, so "a," gives two items.
    // Composing quotes the items that hold a blank, a comma or a quote.
    const struct { const char *text; QStringList list; const char *written; } cases[] = {
        {"GLOBAL=1,DEFAULT=10", {"GLOBAL=1", "DEFAULT=10"}, "GLOBAL=1,DEFAULT=10"},
        {"\"C:\\My Disk=5\",D:=2", {"C:\\My Disk=5", "D:=2"}, "\"C:\\My Disk=5\",D:=2"},
        {" a , b ", {"a", "b"}, "a,b"},
        {"a b", {"a", "b"}, "a,b"},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x"},
        {"a,,b", {"a", "", "b"}, "a,,b"},
        {"a,", {"a", ""}, "a,"},
        {"", {}, ""},
        {"\"1,2\"", {"1,2"}, "\"1,2\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ParseCommaText(QString::fromLatin1(c.text)), c.list) << c.text;
        EXPECT_EQ(ComposeCommaText(c.list), QString::fromLatin1(c.written)) << c.text;
    }
    IniFile ini;
    ini.WriteCommaList(QStringLiteral("S"), QStringLiteral("L"), {QStringLiteral("a b"), QStringLiteral("c")});
    // WriteCommaList stores the composed text, so the raw value has "a b" in quotes.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("L")), QStringLiteral("\"a b\",c"));
    EXPECT_EQ(ini.ReadCommaList(QStringLiteral("S"), QStringLiteral("L")), (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));
    // An absent key gives the default list unchanged.
    EXPECT_EQ(ini.ReadCommaList(QStringLiteral("S"), QStringLiteral("X"), {QStringLiteral("d")}), QStringList{QStringLiteral("d")});
}
