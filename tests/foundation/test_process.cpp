/*
 * Exercises command-line splitting and the ways of running programs: exit codes with and without
 * waiting, the built-in md, rd, copy and del commands, captured output, timeouts and process
 * statistics. The programs are small shell scripts written into a QTemporaryDir, and each is run
 * through a command line passed as one string. Quoting the script path keeps a path with a space
 * in it as one program name. The expected return codes pin down how starting failures, signals and
 * timeouts are reported.
 */
#include "foundation/process.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Writes an executable shell script into the folder and returns its path.
QString WriteScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Owner execute permission lets the kernel run the script through its #! line.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Wraps a path in double quotes, so a space in it stays inside one argument when the line is
// split.
QString Quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

TEST(Process, SplitCommandLineByWindowsRules)
{
    struct Case { const char *line; QStringList expected; };
    // Backslashes are literal except before a double quote. In a\\"b c" the two backslashes become
    // one and the quote opens a quoted part, giving a\b c; in a\\\"b the three backslashes give
    // one backslash and a literal quote. Inside quotes a doubled "" is one literal quote, and
    // quotes may open and close in the middle of a word, as in x"y z"w.
    const Case cases[] = {
        {"prog a  b", {"prog", "a", "b"}},
        {"\t prog\ta ", {"prog", "a"}},
        {R"("C:\Program Files\KorvanelDB.exe" /S "a b")", {R"(C:\Program Files\KorvanelDB.exe)", "/S", "a b"}},
        {R"(C:\dir\p.exe x\y\\z)", {R"(C:\dir\p.exe)", R"(x\y\\z)"}},
        {R"(p "a\"b")", {"p", "a\"b"}},
        {R"(p a\\"b c")", {"p", "a\\b c"}},
        {R"(p a\\\"b)", {"p", "a\\\"b"}},
        {R"(p "a""b" "")", {"p", "a\"b", ""}},
        {R"(p x"y z"w)", {"p", "xy zw"}},
        {"   ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(Process, RunShellCommandExitCodes)
{
    QTemporaryDir dir;
    // The space in the name checks that the quoted path stays one program name.
    const QString exitWith = WriteScript(dir, QStringLiteral("exit with.sh"), "exit \"$1\"\n");
    // kill -KILL on the shell's own PID ends it by a signal rather than by an exit.
    const QString crash = WriteScript(dir, QStringLiteral("crash.sh"), "kill -KILL $$\n");
    struct Case { QString line; bool wait; int expected; };
    // Without waiting, a program that starts gives 0 whatever its exit code. A program killed by a
    // signal gives 3, and a missing program or an empty line gives -1, whether waiting or not.
    const Case cases[] = {
        {Quoted(exitWith) + QStringLiteral(" 0"), true, 0},
        {Quoted(exitWith) + QStringLiteral(" 7"), true, 7},
        {Quoted(exitWith) + QStringLiteral(" 7"), false, 0},
        {Quoted(crash), true, 3},
        {Quoted(dir.filePath(QStringLiteral("missing"))), true, -1},
        {Quoted(dir.filePath(QStringLiteral("missing"))), false, -1},
        {QString(), true, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunShellCommand(c.line, true, c.wait, true), c.expected) << qPrintable(c.line) << " wait " << c.wait;
}

TEST(Process, InterpreterCommandsRunWithoutAShell)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("new folder"));
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    const QString copy = dir.filePath(QStringLiteral("b.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    // md, RD, Copy and del are matched without regard to case and handled without a shell; each
    // returns 0 on success and 1 on failure.
    EXPECT_EQ(RunShellCommand(QStringLiteral("md ") + Quoted(folder), true, true, true), 0);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(RunShellCommand(QStringLiteral("RD ") + Quoted(folder), true, true, true), 0);
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(RunShellCommand(QStringLiteral("Copy ") + Quoted(file) + QLatin1Char(' ') + Quoted(copy), true, true, true), 0);
    EXPECT_TRUE(QFile::exists(copy));
    // Every named file goes; one that is missing makes the command fail.
    EXPECT_EQ(RunShellCommand(QStringLiteral("  del ") + Quoted(copy) + QStringLiteral(" missing.txt"), true, true, true), 1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(file));
    // Deleting a file that is already gone fails with 1.
    EXPECT_EQ(RunShellCommand(QStringLiteral("del ") + Quoted(copy), true, true, true), 1);
}

TEST(Process, ACopyThatCannotBeFinishedKeepsTheOldTarget)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    const QString copy = dir.filePath(QStringLiteral("b.txt"));
    WriteBytes(file, QByteArray(4096, 'n'));
    WriteBytes(copy, "old");
    const QString command = QStringLiteral("copy ") + Quoted(file) + QLatin1Char(' ') + Quoted(copy);
    {
        // The limit object lives only within this block, so the later copy does not run under it.
        TFileSizeLimit limit(1024);
        // The 4096-byte source cannot be written under a 1024-byte limit, so the copy fails with
        // 1.
        EXPECT_EQ(RunShellCommand(command, true, true, true), 1);
    }
    EXPECT_EQ(ReadBytes(copy), "old");
    // Only the two original files remain, so the failed copy leaves no partly written file in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // Over an existing target the copy replaces it.
    EXPECT_EQ(RunShellCommand(command, true, true, true), 0);
    EXPECT_EQ(ReadBytes(copy), QByteArray(4096, 'n'));
    // Copying a file onto itself is refused with 1.
    EXPECT_EQ(RunShellCommand(QStringLiteral("copy ") + Quoted(file) + QLatin1Char(' ') + Quoted(file), true, true, true), 1);
}

TEST(Process, CapturedOutput)
{
    QTemporaryDir dir;
    // The first printf writes CRLF line ends and an empty line, and the second writes to standard
    // error.
    const QString lines = WriteScript(dir, QStringLiteral("lines.sh"),
                                      "printf 'one\\r\\ntwo\\r\\n\\r\\n'\nprintf 'gr\\303\\266\\303\\237e\\n' >&2\n");
    const QString args = WriteScript(dir, QStringLiteral("args.sh"), "for a in \"$@\"; do echo \"$a\"; done\n");
    const QString pwd = WriteScript(dir, QStringLiteral("pwd.sh"), "pwd\n");

    // The stale entry shows that the list is replaced, not appended to.
    QStringList list{QStringLiteral("stale")};
    EXPECT_TRUE(RunCapturedLines(Quoted(lines), list));
    // Each CR is stripped and the empty line dropped, and the line from standard error follows
    // those from standard output.
    EXPECT_EQ(list, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("gr\u00f6\u00dfe")}));

    // Arguments reach the program as they are: nothing is expanded or run by a shell.
    EXPECT_TRUE(RunCapturedLines(Quoted(args) + QStringLiteral(R"( "a b" $HOME ;ls `id` *)"), list));
    EXPECT_EQ(list, (QStringList{QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral(";ls"),
                                 QStringLiteral("`id`"), QStringLiteral("*")}));

    QString output;
    // The third argument is the working directory, as the output of the pwd script shows.
    EXPECT_TRUE(RunCaptured(Quoted(pwd), false, dir.path(), output));
    // Compared with the canonical path, so that a link in the temporary path cannot make the two
    // texts differ.
    EXPECT_EQ(output.trimmed(), QDir(dir.path()).canonicalPath());

    output = QStringLiteral("stale");
    // A program that cannot start gives false and empties the output, just as the list form below
    // empties its list.
    EXPECT_FALSE(RunCaptured(Quoted(dir.filePath(QStringLiteral("missing"))), false, QString(), output));
    EXPECT_TRUE(output.isEmpty());
    EXPECT_FALSE(RunCapturedLines(Quoted(dir.filePath(QStringLiteral("missing"))), list));
    EXPECT_TRUE(list.isEmpty());
}

TEST(Process, TimeOutEndsAHangingProgram)
{
    QTemporaryDir dir;
    // exec replaces the shell with sleep, so the process that the timeout ends is the one that
    // hangs.
    const QString hang = WriteScript(dir, QStringLiteral("hang.sh"), "echo started\nexec sleep 600\n");
    QString output;
    // The last argument is the timeout. Once 200 has passed, the run is ended and reported as a
    // failure, and the shell-command form gives -1.
    EXPECT_FALSE(RunCaptured(Quoted(hang), false, QString(), output, 200));
    EXPECT_EQ(RunShellCommand(Quoted(hang), true, true, true, 200), -1);
}

TEST(Process, ProcessStats)
{
    qint64 workingSet = -1;
    int threads = -1;
    // An id of 0 succeeds, with a positive working set and at least one thread.
    EXPECT_TRUE(GetProcessStats(0, workingSet, threads));
    EXPECT_GT(workingSet, 0);
    EXPECT_GE(threads, 1);
    // A negative id fails and sets the working set to 0, so a caller is not left with a stale
    // number.
    EXPECT_FALSE(GetProcessStats(-5, workingSet, threads));
    EXPECT_EQ(workingSet, 0);
}
