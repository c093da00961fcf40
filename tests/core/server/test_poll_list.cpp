#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "fake_downloads.h"
#include "foundation/customization.h"
#include "foundation/ini_file.h"
#include "support/temp_data_folder.h"

#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QtEndian>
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
    // Saved because a description moved; the other lines, the blank one too, as written.
    EXPECT_EQ(ReadText(folder.File("hosts.cfg")), "\"srv\",61230,\r\n\"web, two\",61231,\r\n\r\nnas,1000\r\n");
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
    EXPECT_EQ(saved, "\"ok\",61230,\r\nnoport\r\n\"abc\",,\r\n" + kept[0] + "\r\n" + kept[1] + "\r\n" + kept[2]
                         + "\r\n\r\n" + kept[3] + "\r\n" + kept[4] + "\r\n\"old\",1000,\r\n\"quoted\",\"61231\"\r\n"
                         + kept[5] + "\r\n" + kept[6] + "\r\n");
}

TEST_F(PollListFile, MissingFileGivesAnEmptyListAndNoFile)
{
    LoadPollListAtStartup(list, removeList, noCloud);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(QFile::exists(folder.File("hosts.cfg")));
}

// A poll list that is there but cannot be read polls nothing, is said in the log, and is
// never replaced by the save of the empty list that a removal would force.
TEST_F(PollListFile, AFileThatCannotBeReadIsNeverSavedOver)
{
    QFile file(folder.File("hosts.cfg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"srv\",61230,\r\n");
    ASSERT_TRUE(file.resize(64 * 1024 * 1024 + 1));
    file.close();
    removeList.SetText("GONE*1");
    LoadPollListAtStartup(list, removeList, noCloud);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(QFileInfo(folder.File("hosts.cfg")).size(), 64 * 1024 * 1024 + 1);
    const QByteArray log = ReadText(folder.File("Log.txt"));
    EXPECT_EQ(log.count("cannot be read (it is larger than 64 MB)"), 1) << log.constData();
    EXPECT_EQ(log.count("is not saved: it could not be read at the start"), 1) << log.constData();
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

// Hand-written files as editors save them, through the start-up load, the polls of the
// first sweep and the save at start-up (forced by an entry of the removal list), then a
// second start on the saved file. Lines the load did not change keep their bytes, so
// both starts poll the same hosts; a line that is not understood is logged once, with
// every control character of it escaped.
QByteArray Utf16(const char *utf8, bool littleEndian, bool mark = true)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes = !mark ? QByteArray() : littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const QChar c : text) {
        char unit[2];
        if (littleEndian)
            qToLittleEndian<quint16>(c.unicode(), unit);
        else
            qToBigEndian<quint16>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    return bytes;
}

struct TFileCase {
    const char *Name;
    QByteArray File;
    QStringList Polled;       // host:port, in the order of the sweep
    QStringList Folders;      // under HostData, sorted
    QByteArray Saved;         // the file after the start-up save
    QStringList Logged;       // texts of the log lines about the file, in order
};

void PrintTo(const TFileCase &c, std::ostream *os)
{
    *os << c.Name;
}

class HandWrittenPollList : public ::testing::TestWithParam<TFileCase> {
protected:
    struct TStart {
        QStringList Polled;
        QByteArray Saved;
    };
    // One program start: removal list, poll list, a sweep over every entry.
    TStart Start()
    {
        TPollRemoveList removal;
        removal.SetText("GONE*1");
        EXPECT_TRUE(removal.UpdatePollRemoveFile());
        TDataModel model;
        TServerSettings settings;
        test::TFakeDownloads downloads;
        TManualClock clock;
        TPollSchedule schedule(model, settings, downloads, clock);
        schedule.SetExternalTicks(true);
        schedule.LoadPollList(TCustomization());
        schedule.Start1Click(TActor::User);
        for (int i = 0; i < schedule.PollList().Count(); ++i)
            schedule.Timer1Timer();
        schedule.Stop1Click(TActor::User);
        TStart start;
        for (const TDownloadRequest &request : downloads.Requests)
            start.Polled.append(request.Host + ":" + QString::number(request.Port));
        start.Saved = ReadText(folder.File("hosts.cfg"));
        return start;
    }

    test::TTempDataFolder folder;
};

TEST_P(HandWrittenPollList, LinesKeepTheirMeaningAndBytesAcrossSaves)
{
    const TFileCase &c = GetParam();
    WriteText(folder.File("hosts.cfg"), c.File);

    const TStart first = Start();
    EXPECT_EQ(first.Polled, c.Polled);
    EXPECT_EQ(QDir(GetHostDataRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), c.Folders);
    EXPECT_EQ(first.Saved, c.Saved);

    const QByteArray log = ReadText(folder.File("Log.txt"));
    QStringList logged;
    for (const QString &line : QString::fromUtf8(log).split("\r\n"))
        if (line.contains("hosts.cfg"))
            logged.append(line.section("  ", 2, -1));
    EXPECT_EQ(logged, c.Logged);
    QByteArray text = log;
    for (const char byte : text.replace("\r\n", ""))
        ASSERT_GE(uchar(byte), 0x20) << "a control byte in the log:\n" << log.toStdString();

    const TStart second = Start();
    EXPECT_EQ(second.Polled, c.Polled);
    EXPECT_EQ(second.Saved, c.Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HandWrittenPollList,
    ::testing::Values(
        TFileCase{"LoneCarriageReturns",
                  "\"localhost\",43101,\r\"localhost\",43104,desc\r\"localhost\",43105,\r",
                  {"localhost:43101", "localhost:43104", "localhost:43105"},
                  {"localhost_43101", "localhost_43104", "localhost_43105"},
                  "\"localhost\",43101,\r\n\"localhost\",43104,\r\n\"localhost\",43105,\r\n",
                  {}},
        TFileCase{"Comments",
                  "; lab hosts\r\n\"pc1\",61230,\r\n# pc2,61230\r\n  ;old, 5\r\n\r\n\"pc3\",1000\r\n",
                  {"pc1:61230", "pc3:1000"},
                  {"pc1_61230", "pc3_1000"},
                  "; lab hosts\r\n\"pc1\",61230,\r\n# pc2,61230\r\n  ;old, 5\r\n\r\n\"pc3\",1000\r\n",
                  {}},
        TFileCase{"Utf16LittleEndian",
                  Utf16("\"pc1\",61230,\r\n; note\r\npc2,1000\r\n", true),
                  {"pc1:61230", "pc2:1000"},
                  {"pc1_61230", "pc2_1000"},
                  Utf16("\"pc1\",61230,\r\n; note\r\npc2,1000\r\n", true),
                  {"\"hosts.cfg\" is UTF-16 (byte-order mark FF FE): read as UTF-16 and saved so"}},
        // The moved description rewrites its line, in the file's own encoding.
        TFileCase{"Utf16BigEndianOldLine",
                  Utf16("\"pc3\",61230,Third\r\n\"pc4\",61230\r\n", false),
                  {"pc3:61230", "pc4:61230"},
                  {"pc3_61230", "pc4_61230"},
                  Utf16("\"pc3\",61230,\r\n\"pc4\",61230\r\n", false),
                  {"\"hosts.cfg\" is UTF-16 (byte-order mark FE FF): read as UTF-16 and saved so"}},
        // Without a byte-order mark the 0 bytes tell it; saved again without one.
        TFileCase{"Utf16LittleEndianWithoutMark",
                  Utf16("\"caf\u00E9\",61230,\r\npc2,1000\r\n", true, false),
                  {"caf\u00E9:61230", "pc2:1000"},
                  {"caf\u00E9_61230", "pc2_1000"},
                  Utf16("\"caf\u00E9\",61230,\r\npc2,1000\r\n", true, false),
                  {"\"hosts.cfg\" is UTF-16 (little-endian, without a byte-order mark): read as UTF-16 and saved so"}},
        TFileCase{"Utf16BigEndianWithoutMark",
                  Utf16("pc5,42100\r\n", false, false),
                  {"pc5:42100"},
                  {"pc5_42100"},
                  Utf16("pc5,42100\r\n", false, false),
                  {"\"hosts.cfg\" is UTF-16 (big-endian, without a byte-order mark): read as UTF-16 and saved so"}},
        TFileCase{"Latin1HostName",
                  "caf\xE9,61230\r\n\"pc1\",61230,\r\n",
                  {"caf\u00E9:61230", "pc1:61230"},
                  {"caf\u00E9_61230", "pc1_61230"},
                  "caf\xE9,61230\r\n\"pc1\",61230,\r\n",
                  {"\"hosts.cfg\" line 1 is not UTF-8, read as Windows-1252 and kept in its own bytes: caf\u00E9,61230"}},
        TFileCase{"UnclosedQuote",
                  "\"ldh, cemmas\t\r\nplain\r\n",
                  {"ldh, cemmas:61230", "plain:61230"},
                  {"ldh, cemmas_61230", "plain_61230"},
                  "\"ldh, cemmas\t\r\nplain\r\n",
                  {}},
        TFileCase{"ControlBytes",
                  QByteArray("\"p") + '\0' + "c\",61230,\r\n\"ok\",61230,\r\n",
                  {"ok:61230"},
                  {"ok_61230"},
                  QByteArray("\"p") + '\0' + "c\",61230,\r\n\"ok\",61230,\r\n",
                  {"\"hosts.cfg\" line 1 skipped: host name holds a control character; it stays in the file as "
                   "written: \"p\\x00c\",61230,"}}),
    [](const ::testing::TestParamInfo<TFileCase> &info) { return std::string(info.param.Name); });

TEST(PollEntry, MarkValueIsTheDayNumberWithEightDecimals)
{
    TPollEntry entry;
    entry.Name = "\"srv\",61230,";
    EXPECT_EQ(entry.ValueText(), "");
    entry.Mark = TRunMark{1, 0, 46037.5};
    EXPECT_EQ(entry.ValueText(), "46037.50000000,A");
}

} // namespace
} // namespace kvl
