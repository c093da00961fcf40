#include "core/server/pipe_server.h"

#include "core/server/single_instance.h"
#include "foundation/log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace kvl {

namespace {

enum class TSocketFile { Missing, Stale, Live, Foreign };

// What stands at the socket path: nothing, a socket nobody serves, a served socket, or
// something this process must not remove (another user's file, or no socket at all).
TSocketFile ProbeSocketFile(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return TSocketFile::Missing;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
        return TSocketFile::Foreign;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(TPipeServer::ExistsWaitMs)) {
        probe.abort();
        return TSocketFile::Live;
    }
    // A socket whose owner died refuses at once; one that only accepts slowly is still
    // someone's.
    return probe.error() == QLocalSocket::ConnectionRefusedError || probe.error() == QLocalSocket::ServerNotFoundError
        ? TSocketFile::Stale
        : TSocketFile::Live;
}

// One client of the pipe: its message is gathered, answered once, and the connection
// closed. Lives in the pipe thread.
class TPipeConnection : public QObject {
public:
    TPipeConnection(QLocalSocket *socket, TPipeServer &server, const TPipeServer::TMessageHandler &onMessage,
                    std::function<void(QLocalSocket *)> onShutdown)
        : QObject(socket), m_socket(socket), m_server(server), m_onMessage(onMessage),
          m_onShutdown(std::move(onShutdown))
    {
        connect(socket, &QLocalSocket::readyRead, this, &TPipeConnection::ReadSome);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Silent or slow: dropped, so that the next client is not kept waiting.
        m_dropTimer.setSingleShot(true);
        connect(&m_dropTimer, &QTimer::timeout, this, [this] { m_socket->abort(); });
        m_dropTimer.start(TPipeServer::ClientWaitMs);
        ReadSome();
    }

private:
    void ReadSome()
    {
        if (m_answered)
            return;
        while (m_reader.State() == TPipeMessageReader::TState::NeedMore && m_socket->bytesAvailable() > 0) {
            const QByteArray bytes = m_socket->read(m_reader.Wanted());
            if (m_head.size() < TPipeMessage::HeadSize)
                m_head += bytes.left(TPipeMessage::HeadSize - m_head.size());
            m_reader.Feed(bytes);
        }
        TPipeMessage reply;
        bool shutdown = false;
        switch (m_reader.State()) {
        case TPipeMessageReader::TState::NeedMore:
            return;
        case TPipeMessageReader::TState::Invalid:
            // The head is answered like any request that fails: its command kept.
            reply.Command = qFromLittleEndian<qint32>(m_head.constData() + 4);
            PipeReplyError(reply);
            break;
        case TPipeMessageReader::TState::Complete:
            if (m_onMessage) {
                shutdown = m_onMessage(m_server.PipeName(), m_reader.Message(), reply) == TPipeQueryResult::Shutdown;
            } else {
                reply = m_reader.Message();
                PipeReplyError(reply);
            }
            break;
        }
        m_answered = true;
        // An answer that took long (a sort waits for the main thread) must not be cut off by
        // the drop that was due meanwhile: the client gets its own time to take the reply.
        m_dropTimer.start(TPipeServer::ClientWaitMs);
        UpdateMessageSize(reply);
        m_socket->write(EncodePipeMessage(reply));
        // Closes once the reply is written.
        m_socket->disconnectFromServer();
        if (shutdown)
            m_onShutdown(m_socket);
    }

    QLocalSocket *m_socket;
    TPipeServer &m_server;
    const TPipeServer::TMessageHandler &m_onMessage;
    std::function<void(QLocalSocket *)> m_onShutdown;
    TPipeMessageReader m_reader;
    QByteArray m_head;
    bool m_answered = false;
    QTimer m_dropTimer;
};

} // namespace

TPipeServer::TPipeServer(QString pipeName, TMessageHandler onMessage, QObject *parent)
    : QThread(parent), m_pipeName(std::move(pipeName)), m_onMessage(std::move(onMessage))
{
}

TPipeServer::~TPipeServer()
{
    Shutdown();
}

Status TPipeServer::CreatePipe()
{
    if (isRunning() || m_pipeName.isEmpty())
        return Status::Fail(QString::fromLatin1(kPipeCreateError));
    switch (ProbeSocketFile(m_pipeName)) {
    case TSocketFile::Live:
        return Status::Fail(QString::fromLatin1(kPipeExistsError));
    case TSocketFile::Foreign:
        return Status::Fail(QString::fromLatin1(kPipeCreateError));
    case TSocketFile::Stale:
        if (::unlink(QFile::encodeName(m_pipeName).constData()) != 0)
            return Status::Fail(QString::fromLatin1(kPipeCreateError));
        break;
    case TSocketFile::Missing:
        break;
    }
    start();
    m_listened.acquire();
    if (!m_listenOk) {
        wait();
        return Status::Fail(QString::fromLatin1(kPipeCreateError));
    }
    return Status::Ok();
}

void TPipeServer::run()
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    m_listenOk = server.listen(m_pipeName);
    m_serving.storeRelease(m_listenOk ? 1 : 0);
    m_listened.release();
    if (!m_listenOk)
        return;

    // The server stops once the reply to the shutdown message is on its way; the socket
    // file goes with it, so later clients find no pipe.
    auto stop = [this, &server](QLocalSocket *socket) {
        m_serving.storeRelease(0);
        server.close();
        if (socket->state() == QLocalSocket::UnconnectedState)
            quit();
        else
            connect(socket, &QLocalSocket::disconnected, this, [this] { quit(); }, Qt::DirectConnection);
    };
    connect(&server, &QLocalServer::newConnection, &server, [this, &server, stop] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            if (!PeerIsOwner(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new TPipeConnection(socket, *this, m_onMessage, stop);
        }
    });
    // Qt closes a local server whose accept failed (the process was out of descriptors
    // for a moment); the pipe is taken up again rather than lost for the rest of the run.
    QTimer relisten;
    connect(&relisten, &QTimer::timeout, &server, [this, &server] {
        if (!m_serving.loadAcquire() || server.isListening())
            return;
        const QString reason = server.errorString();
        if (server.listen(m_pipeName))
            WriteLog(QStringLiteral("The pipe %1 stopped accepting (%2) and listens again").arg(m_pipeName, reason));
    });
    relisten.start(RelistenCheckMs);
    exec();
    m_serving.storeRelease(0);
    server.close();
}

void TPipeServer::Shutdown()
{
    if (!isRunning())
        return;
    // The event loop ends between two clients; a reply being built is finished first.
    requestInterruption();
    quit();
    wait();
}

// ---- TMainThreadSorter

struct TMainThreadSorter::TRequest {
    bool Done = false;
    bool Abandoned = false;
};

TMainThreadSorter::TMainThreadSorter(std::function<void(int)> sort, QObject *parent)
    : QObject(parent), m_sort(std::move(sort))
{
}

TMainThreadSorter::~TMainThreadSorter()
{
    Cancel();
}

bool TMainThreadSorter::SortDriveList(int column, int timeoutMs)
{
    if (QThread::currentThread() == thread()) {
        m_sort(column);
        return true;
    }
    auto request = std::make_shared<TRequest>();
    QMutexLocker lock(&m_lock);
    if (m_cancelled)
        return false;
    QMetaObject::invokeMethod(this, [this, request, column] {
        {
            QMutexLocker inner(&m_lock);
            if (request->Abandoned || m_cancelled)
                return;
        }
        m_sort(column);
        QMutexLocker inner(&m_lock);
        request->Done = true;
        m_doneSignal.wakeAll();
    }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(timeoutMs);
    while (!request->Done && !m_cancelled) {
        if (!m_doneSignal.wait(&m_lock, deadline))
            break;
    }
    request->Abandoned = !request->Done;
    return request->Done;
}

void TMainThreadSorter::Cancel()
{
    QMutexLocker lock(&m_lock);
    m_cancelled = true;
    m_doneSignal.wakeAll();
}

} // namespace kvl
