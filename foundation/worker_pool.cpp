#include "foundation/worker_pool.h"

#include <limits>

namespace kvl {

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

} // namespace kvl
