#include "core/server/pipe_notifier.h"

#include "core/server/pipe_client.h"

namespace kvl {

TPipeRepaintNotifier::TPipeRepaintNotifier(QString clientPipeName, QObject *parent)
    : QObject(parent), m_pipeName(std::move(clientPipeName)), m_worker(new QObject)
{
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

TPipeRepaintNotifier::~TPipeRepaintNotifier()
{
    m_thread.requestInterruption();
    m_thread.quit();
    m_thread.wait();
}

void TPipeRepaintNotifier::SendRepaintNotice(const QString &text, std::function<void()> done)
{
    QMetaObject::invokeMethod(m_worker, [this, name = m_pipeName, bytes = text.toLatin1(), done = std::move(done)] {
        // Errors are the console's absence or silence: nothing to tell anyone.
        TPipeClient(name).SendString(bytes);
        // This object outlives the helper thread's work, and a call still queued when it
        // goes is dropped with it.
        if (done)
            QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

} // namespace kvl
