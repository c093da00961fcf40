#pragma once
// Running outside programs. No command line ever goes through a shell: a command line given
// as one text is split into a program and its arguments by the Windows rules (the form the
// rest of the system and the agents write) and started directly with an argument list.
#include <QString>
#include <QStringList>

namespace kvl {

// Wait without limit.
inline constexpr int kNoTimeout = -1;

// Splits a command line into program and arguments as Windows programs read theirs:
// blanks and tabs separate; double quotes group and are removed; inside or outside quotes,
// 2n backslashes before a quote give n backslashes and the quote groups, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; "" inside quotes is a
// literal quote. The program (first item) ends at its closing quote or the first blank,
// its backslashes always literal.
QStringList SplitCommandLine(const QString &commandLine);

// Starts a command line. The commands COPY, DEL, ECHO, MD and RD (the program named alone,
// any case) are carried out here instead of by a command interpreter. With `wait`, waits
// for the end (up to timeoutMs, kNoTimeout for no limit; a process still running then is
// killed and -1 returned) and returns the exit code, a crash or a code above 1,000,000
// counting as 3; without it returns 0 once started. -1 when the program could not start.
// `hide` and `noFeedback` concern windows and cursors of the desktop the command runs on;
// the programs started here are started alike either way.
int RunShellCommand(const QString &commandLine, bool hide, bool wait, bool noFeedback,
                    int timeoutMs = kNoTimeout);

// Runs a console program with standard input from this process and standard output and
// error together captured into `output`. With processMessages pending events are handled
// first; an empty working folder means the current one. False (and empty output) when the
// program could not start or did not end within timeoutMs (then it is killed).
bool RunCaptured(const QString &commandLine, bool processMessages, const QString &workingFolder,
                 QString &output, int timeoutMs = kNoTimeout);

// Clears the list and adds each non-empty line of RunCaptured's output (CR and LF both end
// a line); pending events are handled first. The result is RunCaptured's.
bool RunCapturedLines(const QString &commandLine, QStringList &lines, int timeoutMs = kNoTimeout);

// Resident memory in bytes and thread count of a process of this computer (0 for the
// calling process). False when the process does not exist or cannot be read.
bool GetProcessStats(qint64 pid, qint64 &workingSetSize, int &threadCount);

} // namespace kvl
