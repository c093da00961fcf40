/*
 * Tests the per-host ini file under HostData/<host>_<port>/host.ini in a temporary data folder.
 * Written values read back, folders and files of any letter case are reused with their other keys
 * kept, and a pushed host is read from the folder of its key. Bad names or ports fail without
 * creating a folder, and a description cannot add keys.
 */
#include "core/model/host_ini.h"

#include "core/model/host_data.h"
#include "support/temp_data_folder.h"
#include "model_test_files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;
using kvl::test::WriteFile;

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // Empty when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(HostIni, WritesCreateTheFolderAndReadBack)
{
    test::TTempDataFolder data;
    // The spaces around the host name are trimmed, and the port "061230" in the next write reaches
    // the same folder as "61230".
    EXPECT_TRUE(WriteHostDescription(QStringLiteral(" myhost "), QStringLiteral("61230"), QStringLiteral("Accounts, 2nd floor")));
    EXPECT_TRUE(WriteHostArchived(QStringLiteral("myhost"), QStringLiteral("061230"), true));
    const QString file = data.Path() + QStringLiteral("HostData/myhost_61230/host.ini");
    // Both writes land in one file, in call order, with a [General] section and bare line feeds.
    EXPECT_EQ(ReadFile(file), QByteArray("[General]\nDescription=Accounts, 2nd floor\nArchived=1\n"));

    // Reading with the name in capitals finds the same file.
    const THostIni values = ReadHostIni(QStringLiteral("MYHOST"), QStringLiteral("61230"));
    EXPECT_TRUE(values.Archived);
    EXPECT_EQ(values.Description, QStringLiteral("Accounts, 2nd floor"));
    EXPECT_EQ(ReadHostDescription(QStringLiteral("myhost"), QStringLiteral("61230")), QStringLiteral("Accounts, 2nd floor"));

    EXPECT_TRUE(WriteHostArchived(QStringLiteral("myhost"), QStringLiteral("61230"), false));
    EXPECT_FALSE(ReadHostIni(QStringLiteral("myhost"), QStringLiteral("61230")).Archived);
}

TEST(HostIni, ExistingFilesWhateverTheirCase)
{
    test::TTempDataFolder data;
    // A folder and file written on a system that ignores letter case, with other keys kept.
    const QString file = data.Path() + QStringLiteral("Hostdata/SRV-DB01_61230/HOST.INI");
    // Lower-case section and keys with CRLF line ends are still read.
    WriteFile(file, "[general]\r\ndescription=Database\r\narchived=1\r\n[Other]\r\nKeep=me\r\n");
    const THostIni values = ReadHostIni(QStringLiteral("Srv-db01"), QStringLiteral("61230"));
    EXPECT_TRUE(values.Archived);
    EXPECT_EQ(values.Description, QStringLiteral("Database"));

    EXPECT_TRUE(WriteHostDescription(QStringLiteral("Srv-db01"), QStringLiteral("61230"), QStringLiteral("DB")));
    EXPECT_TRUE(ReadFile(file).contains("Keep=me"));
    // The write reused the existing Hostdata folder and made no second one.
    EXPECT_EQ(QDir(data.Path() + QStringLiteral("Hostdata")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_FALSE(QDir(data.Path() + QStringLiteral("HostData")).exists());
}

TEST(HostIni, PushedHostIsReadFromTheFolderOfItsKey)
{
    test::TTempDataFolder data;
    WriteFile(data.Path() + QStringLiteral("HostData/.GUID-abc/host.ini"), "[General]\nDescription=Laptop\n");
    THostData host;
    host.HostKey = QStringLiteral(".GUID-ABC");
    // The key ".GUID-ABC" finds the folder ".GUID-abc"; without the host data, the name and port
    // lead to no file and an empty description.
    EXPECT_EQ(ReadHostIni(QStringLiteral("Laptop-7"), QStringLiteral("0"), &host).Description, QStringLiteral("Laptop"));
    EXPECT_EQ(ReadHostIni(QStringLiteral("Laptop-7"), QStringLiteral("0")).Description, QString());
}

TEST(HostIni, FailuresLeaveDefaults)
{
    test::TTempDataFolder data;
    const THostIni missing = ReadHostIni(QStringLiteral("nohost"), QStringLiteral("61230"));
    EXPECT_FALSE(missing.Archived);
    EXPECT_TRUE(missing.Description.isEmpty());
    // A name holding a path step and a port that is no number both fail, and neither leaves a
    // HostData folder.
    EXPECT_FALSE(WriteHostDescription(QStringLiteral("../escape"), QStringLiteral("61230"), QStringLiteral("x")));
    EXPECT_FALSE(WriteHostArchived(QStringLiteral("host"), QStringLiteral("port"), true));
    EXPECT_FALSE(QDir(data.Path() + QStringLiteral("HostData")).exists());
}

TEST(HostIni, DescriptionCannotAddKeys)
{
    test::TTempDataFolder data;
    EXPECT_TRUE(WriteHostDescription(QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("one\r\nArchived=1")));
    const THostIni values = ReadHostIni(QStringLiteral("h"), QStringLiteral("1"));
    EXPECT_FALSE(values.Archived);
    // The carriage return and line feed each became a space, so the text stays one value and
    // Archived remains false.
    EXPECT_EQ(values.Description, QStringLiteral("one  Archived=1"));
}
