#pragma once
// The agent program as a child process: found beside the tests' build folder, run with
// arguments and an environment, its output and exit code kept.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kvl::test {

// A program of the build ("korvanel-agent", "korvanel-server"), found in this program's
// folder or one above it; empty when it is not built.
inline QString BuiltProgramPath(const QString &name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo(dir.filePath(name)).isExecutable())
            return dir.filePath(name);
    } while (dir.cdUp());
    return QString();
}

inline QString AgentProgramPath()
{
    return BuiltProgramPath(QStringLiteral("korvanel-agent"));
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
