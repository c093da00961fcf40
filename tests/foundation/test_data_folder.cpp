#include "foundation/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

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

// The host data folder holds a folder per host: its listing is kept between look-ups, and
// what others and the program change in it is still found as it stands on disk.
TEST(DataFolder, FindsNamesInALargeFolderAfterChanges)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(dir.mkdir(QStringLiteral("Host%1_61230").arg(i)));
    const auto find = [&](const char *name) { return FindFileNoCase(tmp.path(), QString::fromUtf8(name)); };
    const auto path = [&](const char *name) { return tmp.filePath(QString::fromUtf8(name)); };
    EXPECT_EQ(find("HOST5_61230"), path("Host5_61230"));
    EXPECT_EQ(find("new_61230"), QString());

    // Another program adds and removes folders.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("NEW_61230")));
    EXPECT_EQ(find("new_61230"), path("NEW_61230"));
    ASSERT_TRUE(dir.rmdir(QStringLiteral("Host7_61230")));
    EXPECT_EQ(find("host7_61230"), QString());
    ASSERT_TRUE(dir.rename(QStringLiteral("Host8_61230"), QStringLiteral("Moved_61230")));
    EXPECT_EQ(find("HOST8_61230"), QString());

    // The program makes a folder; another spelling of it is found, and so is a folder
    // another program adds right after it.
    EXPECT_TRUE(MakeFolderPath(path("Made_61230")));
    EXPECT_TRUE(MakeFolderPath(path("Made_61230")));
    EXPECT_EQ(find("MADE_61230"), path("Made_61230"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("Other_61230")));
    EXPECT_EQ(find("other_61230"), path("Other_61230"));
    EXPECT_TRUE(MakeFolderPath(path("deeper/still")));
    EXPECT_TRUE(QFileInfo(path("deeper/still")).isDir());
    EXPECT_EQ(find("DEEPER"), path("deeper"));
}

// Qt sets the C library's locale from the environment at start. Under a Turkish one the C
// library does not take "I" for the capital of "i"; the search must still find the name.
TEST(DataFolder, FindsNamesWithIUnderATurkishLocale)
{
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty())
        GTEST_SKIP() << "no localedef";
    QTemporaryDir locales;
    QProcess make;
    make.start(localedef, {QStringLiteral("-i"), QStringLiteral("tr_TR"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                           locales.filePath(QStringLiteral("tr_TR.UTF-8"))});
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        GTEST_SKIP() << "the Turkish locale cannot be made here";
    const QByteArray before = qgetenv("LOCPATH");
    const bool hadBefore = qEnvironmentVariableIsSet("LOCPATH");
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;

    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("HOST.INI")));
    const bool made = file.open(QIODevice::WriteOnly);
    file.close();
    const QString found = FindFileNoCase(tmp.path(), QStringLiteral("host.ini"));

    std::setlocale(LC_ALL, saved.c_str());
    if (hadBefore)
        qputenv("LOCPATH", before);
    else
        qunsetenv("LOCPATH");
    if (!turkish)
        GTEST_SKIP() << "the Turkish locale cannot be set";
    ASSERT_TRUE(made);
    EXPECT_EQ(found, tmp.filePath(QStringLiteral("HOST.INI")));
}
