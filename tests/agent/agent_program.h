#pragma once
// The agent program as a child process: found beside the tests' build folder, run with
// arguments and an environment, its output and exit code kept.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kvl::test {

inline QString AgentProgramPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo(dir.filePath(QStringLiteral("korvanel-agent"))).isExecutable())
            return dir.filePath(QStringLiteral("korvanel-agent"));
    } while (dir.cdUp());
    return QString();
}

struct TAgentRun {
    int ExitCode = -1;
    QByteArray StdOut;
    QByteArray StdErr;
};

// Runs the program to its end (60 s at most).
inline TAgentRun RunAgent(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(AgentProgramPath(), arguments);
    TAgentRun run;
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.StdOut = process.readAllStandardOutput();
    run.StdErr = process.readAllStandardError();
    return run;
}

} // namespace kvl::test
