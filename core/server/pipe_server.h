#pragma once
// The service pipe: a local socket served by a thread of its own, so that a console
// program gets its answers while the main thread monitors. Each client sends one message
// and gets one reply; clients are taken as they come, and one that stays silent is
// dropped after ClientWaitMs without holding up the others.
#include "core/server/pipe_query.h"
#include "foundation/result.h"

#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <functional>

namespace kvl {

inline constexpr char kPipeExistsError[] = "Requested PIPE exists already.";
inline constexpr char kPipeCreateError[] = "Could not create PIPE.";

class TPipeServer : public QThread {
    Q_OBJECT
public:
    using TMessageHandler =
        std::function<TPipeQueryResult(const QString &pipeName, const TPipeMessage &request, TPipeMessage &reply)>;

    // How long a live socket of another process may take to accept before its name is
    // counted as served.
    static constexpr int ExistsWaitMs = 1000;
    // A client that has not sent its whole message by then is dropped.
    static constexpr int ClientWaitMs = 5000;
    // A failed accept (out of descriptors) closes the listening socket; this often it is
    // looked for and the pipe listened on again.
    static constexpr int RelistenCheckMs = 1000;

    // pipeName: the full name, that is the socket path.
    TPipeServer(QString pipeName, TMessageHandler onMessage, QObject *parent = nullptr);
    ~TPipeServer() override;

    // Takes the socket name and starts serving. Fails with kPipeExistsError when a live
    // process serves the name already (it is left to it), else kPipeCreateError; a socket
    // file that nobody serves is taken over.
    Status CreatePipe();
    // Stops serving and removes the socket; the thread ends.
    void Shutdown();
    QString PipeName() const { return m_pipeName; }
    // Serving: until Shutdown or a client's shutdown message.
    bool IsServing() const { return m_serving.loadAcquire(); }

protected:
    void run() override;

private:
    QString m_pipeName;
    TMessageHandler m_onMessage;
    QSemaphore m_listened;
    bool m_listenOk = false;
    QAtomicInt m_serving = 0;
};

// Hands the pipe thread's sort requests to the thread the object lives in (the main
// thread) through its event loop; the caller waits without holding any lock.
class TMainThreadSorter : public QObject, public IPipeSorter {
    Q_OBJECT
public:
    explicit TMainThreadSorter(std::function<void(int column)> sort, QObject *parent = nullptr);
    ~TMainThreadSorter() override;
    bool SortDriveList(int column, int timeoutMs) override;
    // Every wait ends now and later requests fail at once (the server is going down).
    void Cancel();

private:
    struct TRequest;
    std::function<void(int)> m_sort;
    QMutex m_lock;
    QWaitCondition m_doneSignal;
    bool m_cancelled = false;
};

} // namespace kvl
