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
        f.write("; comment\n[General]\nFreq=4\nList=a,\"b,c\",d\n\n[mail]\nMailHost = smtp.local \nUnknown=\"quoted\"\n");
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    // Sections and keys without regard to case; values raw.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("general"), QStringLiteral("FREQ"), 0), 4);
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("list")), QStringLiteral("a,\"b,c\",d"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("MailHost")), QStringLiteral(" smtp.local"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Unknown")), QStringLiteral("\"quoted\""));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Mail"), QStringLiteral("Missing"), QStringLiteral("def")), QStringLiteral("def"));

    ini.WriteInteger(QStringLiteral("GENERAL"), QStringLiteral("freq"), 5);
    ini.WriteString(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v"));
    ASSERT_TRUE(ini.Save());

    IniFile again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Sections(), (QStringList{QStringLiteral("General"), QStringLiteral("mail"), QStringLiteral("New")}));
    // The stored key keeps its original spelling; the comment before any section stays.
    EXPECT_EQ(again.Keys(QStringLiteral("general")), (QStringList{QStringLiteral("Freq"), QStringLiteral("List")}));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("General"), QStringLiteral("Freq"), 0), 5);
    EXPECT_TRUE(again.ToText().startsWith(QStringLiteral("; comment\r\n[General]\r\n")));
}

TEST(IniFile, NumbersAndBooleans)
{
    struct Case { const char *value; int asInt; bool asBool; };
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
    EXPECT_FALSE(missing.Load());
    EXPECT_TRUE(missing.Sections().isEmpty());

    IniFile agent(data.File(QStringLiteral("agent.ini")));
    agent.SetEncoding("windows-1252");
    agent.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Caf\u00e9"));
    ASSERT_TRUE(agent.Save());
    QFile f(agent.Path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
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
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}
