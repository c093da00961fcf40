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
    QDir(tmp.path()).mkdir(QStringLiteral("SRV-DB01_61230"));
    QFile f(tmp.path() + QStringLiteral("/English.LNG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(FindFileNoCase(tmp.path(), QStringLiteral("srv-db01_61230")), tmp.path() + QStringLiteral("/SRV-DB01_61230"));
    EXPECT_EQ(FindFileNoCase(tmp.path(), QStringLiteral("english.lng")), tmp.path() + QStringLiteral("/English.LNG"));
    EXPECT_EQ(FindFileNoCase(tmp.path(), QStringLiteral("other.lng")), QString());
    EXPECT_EQ(ResolveFileNoCase(tmp.path(), QStringLiteral("new.txt")), tmp.path() + QStringLiteral("/new.txt"));
}
