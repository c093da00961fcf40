#pragma once
// The product's remote-execution program, installed beside the server: it runs a WMI
// query or a command line on a remote Windows host on the server's behalf and leaves its
// answer in a result file (one comma-separated line per object, the line forms of
// foundation/platform/wmi.h). Only its arguments, its time-outs and the form of its
// result file are fixed here. The program is started only when it is present and
// executable, always with an argument list, and ended at its time-out whether or not it
// has finished; a result file it left is still read.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kDetectProgramName[] = "detect.bin";
inline constexpr char kDetectProgramFallbackName[] = "detect.dll";
inline constexpr char kDetectWMIFunction[] = "*WMIC2*";
inline constexpr char kDetectRunFunction[] = "*RUN*";
inline constexpr int kDetectHelperTimeoutMs = 20000;
// A result file is read up to this size; what lies beyond is dropped with a log line.
inline constexpr qint64 kMaxDetectResultBytes = 16 * 1024 * 1024;
inline constexpr char kDetectNoResponse[] = "NO RESPONSE";
inline constexpr char kDetectResultCutText[] = "result file cut at its size limit";

struct TDetectOptions {
    QString ProgramFolder;                   // empty: the server's own program folder
    qint64 MaxResultBytes = kMaxDetectResultBytes;
    QByteArray CodePage = "windows-1252";    // of the result file
    QString LogFile;                         // empty: the default log
};

// The program to run: "detect.bin" in the folder, else "detect.dll", each only when it
// is a file this process may execute; empty when neither is.
QString FindDetectProgram(const QString &programFolder);

// "yymmddhhnnsszzz" of the moment, ".", the random number (0 to 99,999,999) and ".tmp".
QString DetectResultFileName(const QDateTime &moment, quint32 random);

// The log form of a result line: a line over 100 characters is cut to 97 and "...".
QString DetectLogTail(const QString &line);

// Runs the query on the host through the program ("*WMIC2*", host, result file, query)
// and loads the result lines into the list, which is cleared first. Waits up to
// timeoutMs. Logs the call and the last result line, or "NO RESPONSE".
void RunDetectWMIQuery(const QString &host, const QString &query, QStringList &list, int timeoutMs,
                       const TDetectOptions &options = {});

// Runs the program with the arguments ("*RUN*", host and a command line from its
// callers), waits at most 20,000 ms and then ends it. False when it did not start.
bool RunDetectHelper(const QStringList &arguments, const TDetectOptions &options = {},
                     int timeoutMs = kDetectHelperTimeoutMs);

} // namespace kvl
