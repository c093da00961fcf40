/*
 * Tests WriteLog, which appends one timestamped line to a log file, Log.txt by default, either by
 * a name in the data folder or by a full path, and can trim the file to a limit given in KB. The
 * fixture installs a manual clock so that every timestamp is the same, and ReadLines checks that
 * each line ends in CR LF before stripping it. Trimming, a write cut short by a file size limit,
 * an unwritable path and several threads writing to one file are checked.
 */
#include "foundation/log.h"

#include "foundation/clock.h"
#include "support/file_size_limit.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kvl;

namespace {

QList<QByteArray> ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    EXPECT_TRUE(data.isEmpty() || data.endsWith("\r\n"));
    QList<QByteArray> lines = data.split('\n');
    // Splitting text that ends in LF leaves an empty last item, which is removed here.
    lines.removeLast();
    for (QByteArray &l : lines) {
        EXPECT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    return lines;
}

// Line i of a test log: "line 000000 xxxx..." of `length` bytes, or empty for length 0.
QByteArray NumberedLine(int i, int length)
{
    if (length == 0)
        return QByteArray();
    QByteArray line = QByteArray("line ") + QByteArray::number(i).rightJustified(6, '0') + ' ';
    return line.leftJustified(length, 'x');
}

void WriteLogFile(const QString &path, int count, int length)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < count; ++i)
        f.write(NumberedLine(i, length) + "\r\n");
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogClock(&m_clock); }
    void TearDown() override { SetLogClock(nullptr); }

    test::TTempDataFolder m_dir;
    // A fixed time makes every timestamp 07/03/2026  09:05:04.032 under the C locale.
    TManualClock m_clock{QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4, 32))};
};

} // namespace

TEST_F(LogTest, LineFormsByFirstCharacter)
{
    // The tests run under the C locale, whose separators are "/" and ":".
    const struct {
        QString Text;
        QByteArray Line;
    } cases[] = {
        {QStringLiteral("Server started"), "07/03/2026  09:05:04.032  Server started"},
        {QStringLiteral(",12,ok"), "07/03/2026  09:05:04.032,12,ok"},
        {QStringLiteral(":--- raw line"), "--- raw line"},
        {QStringLiteral("Größe"), "07/03/2026  09:05:04.032  Gr\xC3\xB6\xC3\x9F" "e"},
    };
    // A leading comma joins the text straight to the timestamp, and a leading colon writes the
    // rest with no timestamp. Other text follows two blanks and is written as UTF-8.
    for (const auto &c : cases) {
        EXPECT_TRUE(WriteLog(c.Text, QStringLiteral("forms.txt")));
    }
    const QList<QByteArray> lines = ReadLines(m_dir.File(QStringLiteral("forms.txt")));
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], cases[i].Line);
}

TEST_F(LogTest, DefaultFileAndFullPaths)
{
    EXPECT_TRUE(WriteLog(QStringLiteral("one")));
    // With no file named, the entry goes to Log.txt in the data folder.
    EXPECT_EQ(ReadLines(m_dir.File(QStringLiteral("Log.txt"))).size(), 1);
    EXPECT_TRUE(WriteLog(QStringLiteral("two"), m_dir.File(QStringLiteral("full.txt"))));
    EXPECT_EQ(ReadLines(m_dir.File(QStringLiteral("full.txt"))).size(), 1);
}

TEST_F(LogTest, TrimmingKeepsTheLimit)
{
    // Each row writes Lines lines of Length bytes and then appends ":new" with LimitKB, where -1
    // means no limit. The "first 500 stay" row expects the first 500 lines kept while the oldest
    // after them are dropped. With 50 lines nothing is trimmed, although the file is over 1 KB.
    const struct {
        const char *Name;
        int LimitKB;
        int Lines;
        int Length;
        int KeptHead;       // lines at the start that must stay
        bool ExpectTrimmed;
    } cases[] = {
        {"no limit", -1, 1000, 100, 1000, false},
        {"oldest first", 500, 1000, 612, 0, true},
        {"first 500 stay", 1000, 20000, 58, 500, true},
        {"fewer than 100 lines", 1, 50, 100, 50, false},
        {"empty lines", 1, 600, 0, 0, true},
        // Not one old line fits: the newest of them stays beside the new one.
        {"lines longer than the limit", 1, 150, 2000, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = m_dir.File(QString::fromLatin1(c.Name) + QStringLiteral(".txt"));
        WriteLogFile(path, c.Lines, c.Length);
        ASSERT_TRUE(WriteLog(QStringLiteral(":new"), path, c.LimitKB));

        const QList<QByteArray> lines = ReadLines(path);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.constLast(), QByteArray("new"));
        for (int i = 0; i < c.KeptHead; ++i)
            ASSERT_EQ(lines[i], NumberedLine(i, c.Length)) << i;
        if (!c.ExpectTrimmed) {
            EXPECT_EQ(lines.size(), c.Lines + 1);
            continue;
        }
        // The old lines that stay are within the limit, and one more would not have been;
        // the newest old line stays even when it alone is over the limit.
        const qint64 limit = qint64(c.LimitKB) * 1024;
        // Each old line costs Length plus 2 bytes for CR LF; the new line is not counted.
        const qint64 kept = qint64(lines.size() - 1) * (c.Length + 2);
        ASSERT_GE(lines.size(), 2);
        if (lines.size() > 2) {
            EXPECT_LE(kept, limit);
        }
        // One more old line would have passed the limit, so no more was dropped than needed. For
        // example, 500 KB is 512000 bytes: at 614 bytes a line, 833 lines fit in 511462 bytes and
        // 834 would not.
        EXPECT_GT(kept + c.Length + 2, limit);
        EXPECT_EQ(lines[lines.size() - 2], NumberedLine(c.Lines - 1, c.Length));
        // After the kept head the oldest of the remaining lines follows, in order.
        if (c.Length > 0) {
            // The number of old lines that are gone; the first line after the kept head must be
            // the oldest one that survives.
            const int dropped = c.Lines - (lines.size() - 1);
            EXPECT_EQ(lines[c.KeptHead], NumberedLine(c.KeptHead + dropped, c.Length));
        }
    }
}

// A full disk cuts an append short: the next entry, once there is room again, starts on
// a line of its own instead of being glued to the half line.
TEST_F(LogTest, AnAppendCutShortLeavesTheNextEntryOnItsOwnLine)
{
    const QString path = m_dir.File(QStringLiteral("Log.txt"));
    EXPECT_TRUE(WriteLog(QStringLiteral("before")));
    const qint64 before = QFile(path).size();
    {
        // While the limit object is alive, the file may grow only 30 bytes past its current size,
        // so the long entry is cut short and WriteLog reports failure.
        test::TFileSizeLimit limit(before + 30);
        EXPECT_FALSE(WriteLog(QStringLiteral("a line far longer than the room that is left on the disk")));
    }
    // The 30 bytes that fit stay in the file: the timestamp and its two blanks take 26, and "a li"
    // takes the other 4.
    EXPECT_EQ(QFile(path).size(), before + 30);
    // The next entry first ends the half line with CR LF, which is why ReadLines finds three
    // complete lines.
    EXPECT_TRUE(WriteLog(QStringLiteral("after")));
    const QList<QByteArray> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "07/03/2026  09:05:04.032  before");
    EXPECT_EQ(lines[1], "07/03/2026  09:05:04.032  a li");
    EXPECT_EQ(lines[2], "07/03/2026  09:05:04.032  after");
}

TEST_F(LogTest, UnwritableFileFailsAndDoesNotBlockOthers)
{
    EXPECT_FALSE(WriteLog(QStringLiteral("lost"), m_dir.File(QStringLiteral("no/such/folder/log.txt"))));
    bool written = false;
    // A write from another thread after the failure still succeeds, so a failed write must not
    // keep the log held.
    std::thread other([&] { written = WriteLog(QStringLiteral("after"), QStringLiteral("other.txt")); });
    other.join();
    EXPECT_TRUE(written);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> threads;
    // Four threads each write 200 raw lines of about 210 bytes to one file. That stays under the
    // 1000 KB limit, so all 800 lines must remain.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                WriteLog(QStringLiteral(":T%1 %2 %3").arg(t).arg(i).arg(QString(200, QLatin1Char('z'))),
                         QStringLiteral("shared.txt"), 1000);
        });
    for (std::thread &t : threads)
        t.join();
    const QList<QByteArray> lines = ReadLines(m_dir.File(QStringLiteral("shared.txt")));
    ASSERT_EQ(lines.size(), kThreads * kLinesEach);
    for (const QByteArray &l : lines)
        EXPECT_TRUE(l.startsWith('T') && l.endsWith(QByteArray(200, 'z'))) << l.constData();
}
