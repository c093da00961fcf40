#include "core/model/host_ini.h"
#include "core/server/poll_list.h"
#include "foundation/customization.h"
#include "foundation/ini_file.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kvl {
namespace {

void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PollListFile : public ::testing::Test {
protected:
    test::TTempDataFolder folder;
    TPollList list;
    TPollRemoveList removeList;
    TCustomization noCloud;
};

TEST_F(PollListFile, OldLinesAreConvertedAndTheirDescriptionsMoved)
{
    WriteText(folder.File("hosts.cfg"), "srv,61230,Main server\r\n\"web, two\",61231,\r\n\r\nnas,1000\r\n");
    LoadPollListAtStartup(list, removeList, noCloud);

    EXPECT_EQ(list.Names(), QStringList({"\"srv\",61230,", "\"web, two\",61231,", "nas,1000,"}));
    EXPECT_EQ(ReadHostDescription("srv", "61230"), "Main server");
    EXPECT_EQ(list.At(1).Host(), "web, two");
    EXPECT_EQ(list.At(1).Port(), 61231);
    // Saved because a description moved; blank lines do not survive.
    EXPECT_EQ(ReadText(folder.File("hosts.cfg")), "\"srv\",61230,\r\n\"web, two\",61231,\r\nnas,1000,\r\n");
}

// Lines that name no pollable host are not polled, each named in the diagnostic log with
// its line number and reason; polling them could only write beside the data. They stay
// in the file where they stood. A line without a port names the agent's default port.
TEST_F(PollListFile, MalformedLinesAreSkippedWithTheirReason)
{
    const QByteArray kept[] = {"\"nan\",12x,", "\"big\",70000,", "\"zero\",0,", ",61230,", "\"../up\",61230,",
                               "\"halfquoted\",61232\"", "\"cut, at=\",61233,"};
    WriteText(folder.File("hosts.cfg"), "\"ok\",61230,\r\n"
                                        "noport\r\n"
                                        "\"abc\",,\r\n"
                                        "\"nan\",12x,\r\n"
                                        "\"big\",70000,\r\n"
                                        "\"zero\",0,\r\n"
                                        "\r\n"
                                        ",61230,\r\n"
                                        "\"../up\",61230,\r\n"
                                        "old,  1000 ,Old server\r\n"
                                        "\"quoted\",\"61231\"\r\n"
                                        "\"halfquoted\",61232\"\r\n"
                                        "\"cut, at=\",61233,\r\n");
    LoadPollListAtStartup(list, removeList, noCloud);
    EXPECT_EQ(list.Names(),
              QStringList({"\"ok\",61230,", "noport,", "\"abc\",,", "\"old\",1000,", "\"quoted\",\"61231\","}));
    EXPECT_EQ(list.At(1).Host(), "noport");
    EXPECT_EQ(list.At(1).Port(), 61230);
    EXPECT_EQ(list.At(2).PortText(), "61230");

    const QString log = QString::fromUtf8(ReadText(folder.File("Log.txt")));
    const struct { int line; const char *reason; } skipped[] = {
        {4, "port \"12x\" is not a number from 1 to 65535"},
        {5, "port \"70000\" is not a number from 1 to 65535"},
        {6, "port \"0\" is not a number from 1 to 65535"},
        {8, "no host name"},
        {9, "host name holds \"..\""},
        {12, "port \"61232\"\" is not a number from 1 to 65535"},
        {13, "the line holds \"=\""},
    };
    for (const auto &s : skipped)
        EXPECT_TRUE(log.contains(QStringLiteral("\"hosts.cfg\" line %1 skipped: %2").arg(s.line).arg(QLatin1String(s.reason))))
            << s.line << "\n" << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("skipped")), 7);

    // The moved description saved the file: the skipped lines are in it as they were.
    const QByteArray saved = ReadText(folder.File("hosts.cfg"));
    EXPECT_EQ(saved, "\"ok\",61230,\r\nnoport,\r\n\"abc\",,\r\n" + kept[0] + "\r\n" + kept[1] + "\r\n" + kept[2]
                         + "\r\n" + kept[3] + "\r\n" + kept[4] + "\r\n\"old\",1000,\r\n\"quoted\",\"61231\",\r\n"
                         + kept[5] + "\r\n" + kept[6] + "\r\n");
}

TEST_F(PollListFile, MissingFileGivesAnEmptyListAndNoFile)
{
    LoadPollListAtStartup(list, removeList, noCloud);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(QFile::exists(folder.File("hosts.cfg")));
}

TEST_F(PollListFile, RemovedHostsLeaveTheFileAtTheNextStart)
{
    WriteText(folder.File("hosts.cfg"), "\"srv\",61230,\r\n\"Srv\",61231,\r\n\"keep\",61230,\r\n");
    removeList.SaveHostToBeRemovedFromPollList("srv", 61230);
    removeList.SaveHostToBeRemovedFromPollList("srv", 61230); // listed once only
    removeList.SaveHostToBeRemovedFromPollList("gone", 5);
    EXPECT_EQ(removeList.Text(), "SRV*61230,GONE*5");

    TPollRemoveList reloaded;
    reloaded.LoadPollRemoveFile();
    EXPECT_TRUE(reloaded.IsHostSetPollRemoved("Srv", "61230"));
    EXPECT_FALSE(reloaded.IsHostSetPollRemoved("srv", "61231"));

    LoadPollListAtStartup(list, reloaded, noCloud);
    EXPECT_EQ(list.Names(), QStringList({"\"Srv\",61231,", "\"keep\",61230,"}));
    EXPECT_TRUE(reloaded.IsEmpty());
    EXPECT_EQ(ReadText(folder.File("hosts.cfg")), "\"Srv\",61231,\r\n\"keep\",61230,\r\n");
    TPollRemoveList emptied;
    emptied.LoadPollRemoveFile();
    EXPECT_TRUE(emptied.IsEmpty());
}

TEST_F(PollListFile, WebServiceEntriesReplaceTheStoredOnes)
{
    WriteText(folder.File("hosts.cfg"), "\"srv\",61230,\r\nCLOUD:old\r\n");
    TCustomization cloud;
    cloud.RemoteEnabled = true;
    cloud.RemoteProvider = "p1,p2";
    LoadPollListAtStartup(list, removeList, cloud);
    EXPECT_EQ(list.Names(), QStringList({"\"srv\",61230,", "CLOUD:p1", "CLOUD:p2"}));

    // Without the web service the entries stay as the file has them.
    TPollList plain;
    LoadPollListAtStartup(plain, removeList, noCloud);
    EXPECT_EQ(plain.Count(), 2);
}

TEST(PollEntry, MarkValueIsTheDayNumberWithEightDecimals)
{
    TPollEntry entry{"\"srv\",61230,", std::nullopt};
    EXPECT_EQ(entry.ValueText(), "");
    entry.Mark = TRunMark{1, 0, 46037.5};
    EXPECT_EQ(entry.ValueText(), "46037.50000000,A");
}

} // namespace
} // namespace kvl
