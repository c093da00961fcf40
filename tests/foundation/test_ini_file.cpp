/*
 * Exercises IniFile through files on disk and through LoadFromText and ToText. Lookups ignore the
 * case of sections and keys, values come back raw, and a save keeps unchanged lines as they were
 * while writes update or add keys. Most tests load their input, read or write values, then save
 * and load again into a second IniFile to see what a later reader gets. Other cases cover number
 * and boolean parsing, code-page encoding, file permissions, line breaks inside written texts and
 * the size cap on reading.
 */
#include "foundation/ini_file.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

TEST(IniFile, HandWrittenFileKeepsEverythingThroughSave)
{
    test::TTempDataFolder data;
    const QString path = data.File(QStringLiteral("x.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // LF endings, a comment before any section, a quoted value holding a comma and blanks
        // around the equals sign are written raw, so the load starts from hand-made text.
        f.write("; comment\n[General]\nFreq=4\nList=a,\"b,c\",d\n\n[mail]\nMailHost = smtp.local \nUnknown=\"quoted\"\n");
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    // Sections and keys without regard to case; values raw.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("general"), QStringLiteral("FREQ"), 0), 4);
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("list")), QStringLiteral("a,\"b,c\",d"));
    // Only the trailing blank of " smtp.local " is dropped; the blank right after the equals sign
    // stays in the value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("MailHost")), QStringLiteral(" smtp.local"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Unknown")), QStringLiteral("\"quoted\""));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Missing"), QStringLiteral("def")), QStringLiteral("def"));

    ini.WriteInteger(QStringLiteral("GENERAL"), QStringLiteral("freq"), 5);
    ini.WriteString(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v"));
    ASSERT_TRUE(ini.Save());

    IniFile again(path);
    ASSERT_TRUE(again.Load());
    // Sections keep their first spelling and their order in the file, and the new one follows at
    // the end.
    EXPECT_EQ(again.Sections(), (QStringList{QStringLiteral("General"), QStringLiteral("mail"), QStringLiteral("New")}));
    // The stored key keeps its original spelling; the comment before any section stays.
    EXPECT_EQ(again.Keys(QStringLiteral("general")), (QStringList{QStringLiteral("Freq"), QStringLiteral("List")}));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("General"), QStringLiteral("Freq"), 0), 5);
    // With no line ending set, ToText uses CR LF even though the loaded file had LF.
    EXPECT_TRUE(again.ToText().startsWith(QStringLiteral("; comment\r\n[General]\r\n")));
}

TEST(IniFile, NumbersAndBooleans)
{
    struct Case { const char *value; int asInt; bool asBool; };
    // ReadInteger takes decimal, or hexadecimal after $ or 0x, and anything else gives the default
    // 99. ReadBool is false for 0 and false; the other rows give true, which is also the default
    // passed, so they only show that these values are not read as false.
    const Case cases[] = {
        {"12", 12, true}, {"-3", -3, true}, {"$1F", 31, true}, {"0x10", 16, true},
        {"0", 0, false}, {"abc", 99, true}, {"", 99, true}, {"TRUE", 99, true}, {"false", 99, false},
    };
    for (const Case &c : cases) {
        IniFile ini;
        ini.LoadFromText(QStringLiteral("[S]\nK=") + QString::fromLatin1(c.value) + QStringLiteral("\n"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 99), c.asInt) << c.value;
        EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QStringLiteral("K"), true), c.asBool) << c.value;
    }
}

TEST(IniFile, MissingFileLoadsEmptyAndAgentCodePageRoundTrips)
{
    test::TTempDataFolder data;
    IniFile missing(data.File(QStringLiteral("none.ini")));
    // A missing file makes Load fail and leaves no sections behind.
    EXPECT_FALSE(missing.Load());
    EXPECT_TRUE(missing.Sections().isEmpty());

    IniFile agent(data.File(QStringLiteral("agent.ini")));
    agent.SetEncoding("windows-1252");
    agent.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Caf\u00e9"));
    ASSERT_TRUE(agent.Save());
    QFile f(agent.Path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The é is written as a single byte in windows-1252, and lines end in CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("[Main]\r\nName=Caf\xe9\r\n"));
    IniFile back(agent.Path());
    back.SetEncoding("windows-1252");
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ReadString(QStringLiteral("main"), QStringLiteral("name")), QStringLiteral("Caf\u00e9"));
}

TEST(IniFile, SaveGivesTheRequestedPermissions)
{
    test::TTempDataFolder data;
    IniFile ini(data.File(QStringLiteral("secret.ini")));
    ini.SetPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.WriteString(QStringLiteral("Mail"), QStringLiteral("Pass"), QStringLiteral("x"));
    ASSERT_TRUE(ini.Save());
    const QFileDevice::Permissions p = QFile::permissions(ini.Path());
    EXPECT_TRUE(p.testFlag(QFileDevice::ReadOwner) && p.testFlag(QFileDevice::WriteOwner));
    // Only the owner may read and write the saved file; no group or other read or write bit is
    // allowed.
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// A file read and saved without a change comes back line for line: blank lines, spacing and
// stray byte-order marks included, and it means after the save what it meant before.
TEST(IniFile, UnchangedLinesSurviveASaveAsTheyWere)
{
    // Each text must come back from ToText exactly as loaded. Doubled byte-order marks and one
    // before a key must not hide [General] or AutoStart. In the third row the value is " 1": the
    // blanks before the key and after the value are dropped. In the fourth, AutoStart only appears
    // in a comment or under [GUI], and "=1" has an empty key, so the value read is empty.
    const struct {
        const char *Text;
        const char *AutoStart; // value of [General] AutoStart, empty: none
    } cases[] = {
        {"\n\xEF\xBB\xBF[General]\nAutoStart=1\n", "1"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[General]\n\xEF\xBB\xBF" "AutoStart=1\n", "1"},
        {"; kept\n\n[General]\n  AutoStart = 1  \n\n\n[Other]\n\tx=1\n\n", " 1"},
        {"[General]\n\n; AutoStart=1\n=1\n[GUI]\nAutoStart=0\n", ""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        IniFile ini;
        // LF is chosen so that ToText can be compared with the LF input; left unset, the text
        // would come back with CR LF.
        ini.SetLineEnding(IniFile::LineEnding::LF);
        ini.LoadFromText(text);
        EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("AutoStart")), QString::fromUtf8(c.AutoStart))
            << c.Text;
        EXPECT_EQ(ini.ToText(), text) << c.Text;
        IniFile again;
        again.LoadFromText(ini.ToText());
        EXPECT_EQ(again.ReadString(QStringLiteral("General"), QStringLiteral("AutoStart")),
                  QString::fromUtf8(c.AutoStart))
            << c.Text;
    }

    // Written keys join their section before its trailing blank lines; a new section is
    // set off by one blank line.
    IniFile ini;
    ini.SetLineEnding(IniFile::LineEnding::LF);
    ini.LoadFromText(QStringLiteral("[A]\nk = v\n\n[B]\nx=1\n"));
    ini.WriteString(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("2"));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("3"));
    ini.WriteString(QStringLiteral("C"), QStringLiteral("y"), QStringLiteral("4"));
    // n joins [A] ahead of its blank line, and x in [B] is rewritten in place as x=3 with its
    // stored spelling. [C] follows after a single blank line.
    EXPECT_EQ(ini.ToText(), QStringLiteral("[A]\nk = v\nn=2\n\n[B]\nx=3\n\n[C]\ny=4\n"));
}

// A line break in a value would cut it or start a key of its own on the next load.
TEST(IniFile, LineBreaksInWrittenTextsBecomeBlanks)
{
    test::TTempDataFolder data;
    IniFile ini(data.File(QStringLiteral("breaks.ini")));
    ini.WriteString(QStringLiteral("GUI"), QStringLiteral("SearchHistory"),
                    QStringLiteral("disk\r\n[General]\nAutoStart=1\rend\r"));
    ini.WriteString(QStringLiteral("GUI\n[General]"), QStringLiteral("Key\nAutoStart"), QStringLiteral("1"));
    ASSERT_TRUE(ini.Save());

    IniFile back(ini.Path());
    ASSERT_TRUE(back.Load());
    // Each CR and each LF becomes one blank, so CR LF gives two. The final CR's blank is lost to
    // the trimming on load, and no written text starts a [General] section of its own.
    EXPECT_EQ(back.Sections(), (QStringList{QStringLiteral("GUI"), QStringLiteral("GUI [General]")}));
    EXPECT_EQ(back.ReadString(QStringLiteral("GUI"), QStringLiteral("SearchHistory")),
              QStringLiteral("disk  [General] AutoStart=1 end"));
    EXPECT_EQ(back.Keys(QStringLiteral("GUI [General]")), QStringList{QStringLiteral("Key AutoStart")});
    EXPECT_FALSE(back.SectionExists(QStringLiteral("General")));
}

TEST(IniFile, AFileOverTheCapIsNotRead)
{
    test::TTempDataFolder data;
    const QString path = data.File(QStringLiteral("big.ini"));
    QByteArray bytes("[General]\nAutoStart=1\n");
    // Padding with comment characters makes the file exactly kMaxIniFileBytes long, and a file of
    // that size is still read.
    bytes += QByteArray(kMaxIniFileBytes - bytes.size(), ';');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    IniFile atCap(path);
    EXPECT_TRUE(atCap.Load());
    EXPECT_TRUE(atCap.ReadBool(QStringLiteral("General"), QStringLiteral("AutoStart"), false));

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // One more byte puts the file over the cap: Load fails and nothing is read, not even the
        // section at its start.
        f.write(";");
    }
    IniFile overCap(path);
    EXPECT_FALSE(overCap.Load());
    EXPECT_TRUE(overCap.Sections().isEmpty());
}
