// The remote-execution program through a stand-in "detect.bin": its arguments, the
// time-out that ends it while its result file is still read, the private result file,
// the size cap, the log lines, and a program that is missing or not executable.
#include "foundation/platform/detect_program.h"

#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// 150 characters is past the log's 100-character limit, so the logged return is cut to 97
// characters and "...".
const QString kLongLine = QString(150, QLatin1Char('x'));

class DetectProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_data.File(QStringLiteral("program"))));
        m_options.ProgramFolder = m_data.File(QStringLiteral("program"));
    }
    QString ProgramFile(const char *name) const { return m_options.ProgramFolder + QLatin1Char('/') + QLatin1String(name); }
    QString ArgsFile() const { return m_data.File(QStringLiteral("args.txt")); }

    // Writes its arguments, then for a query the result lines, then outlives any time-out.
    void WriteStandIn(const char *name, const QByteArray &result)
    {
        // The script writes each argument on its own line and, for a "*WMIC2*" query, writes the
        // result to the file named by its third argument; it then sleeps 30 s, so only the
        // time-out can end it.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ArgsFile().toUtf8() + "'\n"
                                  "if [ \"$1\" = '*WMIC2*' ]; then printf '" + result + "' > \"$3\"; fi\n"
                                  "exec sleep 30\n";
        ASSERT_TRUE(WriteStandInProgram(ProgramFile(name), script));
    }
    QStringList Log() const { return ReadFileLines(m_data.File(QStringLiteral("Log.txt"))); }

    TTempDataFolder m_data;
    TDetectOptions m_options;
};

TEST_F(DetectProgramTest, QueryEndedAtItsTimeOutStillGivesItsLines)
{
    // printf turns the escaped \r\n in its format into CRLF line ends.
    WriteStandIn("detect.bin", "+ WMI Path: a,  + Name = one\\r\\nsecond line\\r\\n" + kLongLine.toLatin1() + "\\r\\n");
    QStringList list{QStringLiteral("old")};
    QElapsedTimer timer;
    timer.start();
    RunDetectWMIQuery(QStringLiteral("pc1"), QStringLiteral("Select * from Win32_Process"), list, 300, m_options);
    // Because the script sleeps for 30 s, finishing within 10 s shows that the 300 ms time-out
    // ended it, yet the lines must still be read from the file it wrote first.
    EXPECT_LT(timer.elapsed(), 10000);
    // The entry "old" is gone because the list is replaced, not appended to, and the line ends are
    // stripped.
    EXPECT_EQ(list, (QStringList{QStringLiteral("+ WMI Path: a,  + Name = one"), QStringLiteral("second line"), kLongLine}));

    const QStringList args = ReadFileLines(ArgsFile());
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.at(0), QStringLiteral("*WMIC2*"));
    EXPECT_EQ(args.at(1), QStringLiteral("pc1"));
    EXPECT_EQ(args.at(3), QStringLiteral("Select * from Win32_Process"));
    // The result file: named by the moment and a number, in a folder of its own, gone afterwards.
    const QFileInfo result(args.at(2));
    EXPECT_TRUE(result.fileName().endsWith(QStringLiteral(".tmp")));
    // The first dot comes after the 15-character moment that DetectResultFileName writes, as in
    // "260102030405067".
    EXPECT_EQ(result.fileName().indexOf(QLatin1Char('.')), 15);
    EXPECT_NE(result.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(result.exists());
    EXPECT_FALSE(QFileInfo::exists(result.absolutePath()));

    const QStringList log = Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.at(0).endsWith(QStringLiteral("    Host: pc1 - Function: Select * from Win32_Process\r")));
    // The return line shows the last result line, cut to 97 characters and "..." because that line
    // is 150 long.
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral("    Host: pc1 - Return: ") + QString(97, QLatin1Char('x'))
                                   + QStringLiteral("...\r")))
        << log.at(1).toStdString();
}

TEST_F(DetectProgramTest, MissingOrNotExecutableProgramGivesNoResponse)
{
    QStringList list{QStringLiteral("old")};
    // With no program in the folder the list is still cleared and the helper reports failure.
    RunDetectWMIQuery(QStringLiteral("pc2"), QStringLiteral("q"), list, 300, m_options);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(RunDetectHelper({QStringLiteral("*RUN*"), QStringLiteral("pc2"), QStringLiteral("x.exe")}, m_options));

    WriteStandIn("detect.bin", "line\\r\\n");
    // Without execute permission the script is present but cannot run; the missing args file shows
    // that it never started.
    ASSERT_TRUE(QFile::setPermissions(ProgramFile("detect.bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    RunDetectWMIQuery(QStringLiteral("pc2"), QStringLiteral("q"), list, 300, m_options);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(QFile::exists(ArgsFile()));
    const QStringList log = Log();
    // Each of the two queries logs a function line and a NO RESPONSE return.
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral("    Host: pc2 - Return: NO RESPONSE\r")));
    EXPECT_TRUE(log.at(3).endsWith(QStringLiteral("    Host: pc2 - Return: NO RESPONSE\r")));
}

TEST_F(DetectProgramTest, FallbackProgramRunsCommandsAndResultsAreCapped)
{
    // Only detect.dll exists, so the run depends on that file being used when detect.bin is
    // absent.
    WriteStandIn("detect.dll", "aaaa\\nbbbb\\ncccccccccccccccc\\n");
    EXPECT_TRUE(RunDetectHelper({QStringLiteral("*RUN*"), QStringLiteral("pc3"), QStringLiteral("\"C:\\A B\\KVLCtrl.exe\" /START")},
                                m_options, 300));
    // The command reaches the program as one unchanged argument, with its quotes, backslashes and
    // space intact.
    EXPECT_EQ(ReadFileLines(ArgsFile()),
              (QStringList{QStringLiteral("*RUN*"), QStringLiteral("pc3"), QStringLiteral("\"C:\\A B\\KVLCtrl.exe\" /START")}));

    // A 12-byte cap keeps "aaaa\nbbbb\ncc"; the unfinished last line is dropped, which leaves two
    // lines.
    m_options.MaxResultBytes = 12;
    QStringList list;
    RunDetectWMIQuery(QStringLiteral("pc3"), QStringLiteral("q"), list, 300, m_options);
    EXPECT_EQ(list, (QStringList{QStringLiteral("aaaa"), QStringLiteral("bbbb")}));
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 3);
    // Reaching the cap adds a log line between the function line and the return line.
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral("    Host: pc3 - result file cut at its size limit\r")));
    EXPECT_TRUE(log.at(2).endsWith(QStringLiteral("    Host: pc3 - Return: bbbb\r")));
}

TEST(DetectProgram, LogTailAndResultName)
{
    EXPECT_EQ(DetectLogTail(QString(100, QLatin1Char('y'))), QString(100, QLatin1Char('y')));
    EXPECT_EQ(DetectLogTail(QString(101, QLatin1Char('y'))), QString(97, QLatin1Char('y')) + QStringLiteral("..."));
    // A two-digit year, month, day, hour, minute and second and three-digit milliseconds give
    // "260102030405067", followed by the number and ".tmp".
    EXPECT_EQ(DetectResultFileName(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 67)), 99999999),
              QStringLiteral("260102030405067.99999999.tmp"));
}

} // namespace
