#include "foundation/worker_pool.h"

#include <QMutex>

#include <limits>
#include <vector>

#include <unistd.h>

namespace kvl {
namespace {

// Enough to ride on the workers of a poll cycle, few enough to be no burden when none runs.
constexpr size_t kMaxWaitingCloses = 16;

QMutex g_closeMutex;
std::vector<int> g_closes;

} // namespace

QThreadPool &PeerWorkerPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("PeerWorkers"));
        threads->setMaxThreadCount(std::numeric_limits<int>::max());
        return threads;
    }();
    return *pool;
}

void CloseOnWorker(int fd)
{
    if (fd < 0)
        return;
    bool full = false;
    {
        QMutexLocker lock(&g_closeMutex);
        g_closes.push_back(fd);
        full = g_closes.size() >= kMaxWaitingCloses;
    }
    if (full)
        PeerWorkerPool().start([] { CloseHandedOverFiles(); });
}

void CloseHandedOverFiles()
{
    std::vector<int> closes;
    {
        QMutexLocker lock(&g_closeMutex);
        closes.swap(g_closes);
    }
    for (const int fd : closes)
        ::close(fd);
}

} // namespace kvl
