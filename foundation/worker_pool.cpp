#include "foundation/worker_pool.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <atomic>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kvl {
namespace {

// Enough to ride on the workers of a poll cycle, few enough to be no burden when none runs.
constexpr size_t kMaxWaitingCloses = 16;
// malloc's own starting bound: a report, its text and a receive buffer stay below it.
constexpr int kLargeBlockBytes = 128 * 1024;

QMutex g_closeMutex;
std::vector<int> g_closes;

} // namespace

TPeerBudget PeerBudgetFor(qint64 openFileLimit)
{
    const qint64 kept = std::max<qint64>(96, openFileLimit / 4);
    TPeerBudget budget;
    budget.Downloads = int(std::clamp<qint64>((openFileLimit - kept) / kFilesPerDownload, 4, kMaxDownloadsInFlight));
    budget.Threads = budget.Downloads + kJobThreads;
    budget.PushDescriptors = int(std::min<qint64>(kept / 2, INT_MAX));
    return budget;
}

qint64 OpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxDownloadsInFlight * 8;
    return qint64(limit.rlim_cur);
}

const TPeerBudget &PeerBudget()
{
    static const TPeerBudget budget = PeerBudgetFor(OpenFileLimit());
    return budget;
}

qint64 RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return OpenFileLimit();
    rlim_t wanted = limit.rlim_max;
    // An unlimited hard limit still stops at the system's ceiling for one process.
    if (wanted == RLIM_INFINITY) {
        QFile ceiling(QStringLiteral("/proc/sys/fs/nr_open"));
        bool ok = false;
        const qint64 most = ceiling.open(QIODevice::ReadOnly) ? ceiling.readAll().trimmed().toLongLong(&ok) : 0;
        wanted = ok && most > 0 ? rlim_t(most) : limit.rlim_cur;
    }
    if (wanted > limit.rlim_cur) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return OpenFileLimit();
}

void ReturnFreeMemoryToSystem()
{
    static std::atomic<bool> trimming{false};
    if (trimming.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        trimming = false;
    });
}

void KeepLargeBlocksOutOfArenas()
{
    static const bool set = [] {
        // Fixing the bound also keeps malloc from raising it.
        return mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
    }();
    (void)set;
}

QThreadPool &PeerWorkerPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("PeerWorkers"));
        threads->setMaxThreadCount(PeerBudget().Threads);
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
