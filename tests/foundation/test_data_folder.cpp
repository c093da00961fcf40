#include "foundation/data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

TEST(DataFolder, DataSwitchChoosesAndCreatesTheFolder)
{
    QTemporaryDir tmp;
    const QString wanted = tmp.path() + QStringLiteral("/sub/data");
    for (const QStringList &args : {QStringList{QStringLiteral("prog"), QStringLiteral("--data"), wanted},
                                    QStringList{QStringLiteral("prog"), QStringLiteral("--data=") + wanted}}) {
        const QString folder = InitDataFolder(args, false);
        EXPECT_EQ(folder, wanted + QLatin1Char('/'));
        EXPECT_EQ(GetDataFolder(), folder);
        EXPECT_TRUE(QDir(wanted).exists());
    }
    SetDataFolder(QString());
}

TEST(DataFolder, FindsFilesWithoutRegardToCase)
{
    QTemporaryDir tmp;
    for (const char *folder : {"SRV-DB01_61230", "Srv-Db02_61230", "SRV-DB02_61230", "ÜBERSICHT_61230", "ka_1"})
        ASSERT_TRUE(QDir(tmp.path()).mkdir(QString::fromUtf8(folder)));
    QFile f(tmp.path() + QStringLiteral("/English.LNG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct {
        const char *name;
        const char *found; // "" when none
    } cases[] = {
        {"srv-db01_61230", "SRV-DB01_61230"},
        {"english.lng", "English.LNG"},
        {"other.lng", ""},
        {"srv-db01_6123", ""},
        // Two spellings of one name: the first in name order, whatever order the folder lists.
        {"srv-db02_61230", "SRV-DB02_61230"},
        // Names beyond ASCII are compared as text, either way round.
        {"übersicht_61230", "ÜBERSICHT_61230"},
        {"\u212aA_1", "ka_1"},
    };
    for (const auto &c : cases) {
        const QString expected = *c.found ? tmp.path() + QLatin1Char('/') + QString::fromUtf8(c.found) : QString();
        EXPECT_EQ(FindFileNoCase(tmp.path(), QString::fromUtf8(c.name)), expected) << c.name;
    }
    EXPECT_EQ(ResolveFileNoCase(tmp.path(), QStringLiteral("new.txt")), tmp.path() + QStringLiteral("/new.txt"));
}
