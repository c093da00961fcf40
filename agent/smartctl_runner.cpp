#include "agent/smartctl_runner.h"

#include "agent/json_view.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <memory>

#include <csignal>
#include <unistd.h>

namespace kvl::agent {

TSmartctlRunner::TSmartctlRunner(QString program, int timeoutMs, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_timeoutMs(timeoutMs)
{
}

void TSmartctlRunner::Run(const QStringList &args, TDone done)
{
    auto *process = new QProcess(this);
    auto *timer = new QTimer(process);
    auto run = std::make_shared<TSmartctlRun>();
    auto finished = std::make_shared<bool>(false);
    run->Args = args;
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its error output is not the report's; without a reader it would fill the pipe.
    process->setStandardErrorFile(QProcess::nullDevice());
    // smartctl speaks English and prints plain numbers whatever the host's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    // A group of its own: a time-out ends what smartctl started as well (a wrapper script's
    // children, a helper it forked), not only the one process.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    // Reports the run once; the process object goes when the process has ended.
    const auto report = [run, finished, done = std::move(done)]() {
        if (*finished)
            return;
        *finished = true;
        done(*run);
    };
    const auto finish = [process, report]() {
        process->disconnect();
        process->deleteLater();
        report();
    };
    connect(process, &QProcess::readyReadStandardOutput, process, [process, run] {
        const QByteArray bytes = process->readAllStandardOutput();
        if (run->StdOut.size() < kMaxSmartctlOutputBytes)
            run->StdOut += bytes.left(kMaxSmartctlOutputBytes - run->StdOut.size());
    });
    connect(process, &QProcess::finished, process, [process, run, finish](int code, QProcess::ExitStatus status) {
        const QByteArray rest = process->readAllStandardOutput();
        if (run->StdOut.size() < kMaxSmartctlOutputBytes)
            run->StdOut += rest.left(kMaxSmartctlOutputBytes - run->StdOut.size());
        if (!run->TimedOut)
            run->ExitStatus = status == QProcess::NormalExit ? code : -1;
        // smartctl's indentation is a third to a half of its JSON: without it, the outputs
        // of a collection's disks, held until the report is built, take that much less.
        const auto first = std::find_if(run->StdOut.cbegin(), run->StdOut.cend(), [](char c) { return !std::isspace(uchar(c)); });
        if (first != run->StdOut.cend() && *first == '{') {
            run->StdOut = CompactJson(run->StdOut);
            run->StdOut.squeeze();
        }
        finish();
    });
    connect(process, &QProcess::errorOccurred, process, [process, run, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill ends in finished as well
        run->ExitStatus = -1;
        run->StartError = QStringLiteral("%1: %2").arg(process->program(), process->errorString());
        finish();
    });
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, process, [process, run, timer, report] {
        if (run->TimedOut) {
            // Killed, yet not ended: a process in uninterruptible disk I/O ends only when
            // the disk answers. The run is reported now; the process is left to end alone.
            report();
            return;
        }
        run->TimedOut = true;
        run->ExitStatus = -1;
        if (const qint64 pid = process->processId(); pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process->kill();
        timer->start(kKillGraceMs);
    });
    timer->start(m_timeoutMs);
    process->start(m_program, args);
}

TSmartctlRun TSmartctlRunner::RunAndWait(const QStringList &args)
{
    TSmartctlRun result;
    QEventLoop loop;
    bool done = false;
    Run(args, [&](const TSmartctlRun &run) {
        result = run;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
}

} // namespace kvl::agent
