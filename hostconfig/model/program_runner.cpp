#include "hostconfig/model/program_runner.h"

namespace kvl {

TProgramRunner::TProgramRunner(QObject *parent) : QObject(parent), m_process(new QProcess(this))
{
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        Done(status == QProcess::CrashExit ? Crashed : code);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Reported from the event loop, so that the caller of Start never sees the end
        // before Start has returned.
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(this, [this] { Done(NotStarted); }, Qt::QueuedConnection);
    });
}

TProgramRunner::~TProgramRunner()
{
    // The owner is going: its handler must not run, and the program must not outlive it.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool TProgramRunner::Start(const QString &program, const QStringList &arguments)
{
    if (m_running)
        return false;
    m_running = true;
    m_process->start(program, arguments);
    return true;
}

void TProgramRunner::Done(int exitCode)
{
    if (!m_running)
        return;
    m_running = false;
    Q_EMIT Finished(exitCode);
}

} // namespace kvl
