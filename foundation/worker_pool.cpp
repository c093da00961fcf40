#include "foundation/worker_pool.h"

#include "foundation/log.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace kvl {
namespace {

// Enough to ride on the workers of a poll cycle, few enough to be no burden when none runs.
constexpr size_t kMaxWaitingCloses = 16;
// malloc's own starting bound: a report, its text and a receive buffer stay below it.
constexpr int kLargeBlockBytes = 128 * 1024;

QMutex g_closeMutex;
std::vector<int> g_closes;

// Hand-backs waiting to be posted. Never destroyed, as the pool is: a worker may still
// wait to post them while the process ends.
struct THandBacks {
    QMutex Mutex;
    std::vector<std::function<void()>> Waiting;
    bool Gathering = false; // a worker waits to post them
};

THandBacks &HandBacks()
{
    static THandBacks *const handBacks = new THandBacks;
    return *handBacks;
}

// An idle thread's place: the work it is handed and its own wake-up, which its waker
// takes after leaving the pool's lock. The wake-up is a bare futex: a condition variable's
// mutex, taken again by the woken thread, costs that thread one more system call for
// every piece of work.
struct TIdleThread {
    std::atomic<int> Woken{0};
    std::function<void()> Work;

    void Hand(std::function<void()> work)
    {
        Work = std::move(work);
        Woken.store(1, std::memory_order_release);
        ::syscall(SYS_futex, reinterpret_cast<int *>(&Woken), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Waits until handed work or until the deadline; true when handed.
    bool Wait(std::chrono::steady_clock::time_point deadline)
    {
        while (Woken.load(std::memory_order_acquire) == 0) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return false;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec timeout{time_t(seconds.count()),
                                   long(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
            // Returns at once when the value is no longer 0; a wake-up or a signal just looks again.
            ::syscall(SYS_futex, reinterpret_cast<int *>(&Woken), FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
        }
        return true;
    }

    std::function<void()> Take()
    {
        Woken.store(0, std::memory_order_relaxed);
        return std::exchange(Work, nullptr);
    }
};

} // namespace

struct TWorkerPool::TState {
    std::string Name;
    int MaxThreads = 1;
    std::chrono::milliseconds Expiry{0};
    mutable std::mutex Mutex;
    std::condition_variable Gone;
    std::deque<std::function<void()>> Waiting;
    std::vector<TIdleThread *> Idle; // the last to go idle is handed work first
    int Threads = 0;
    bool Stopping = false;

    static void Loop(TState *state);
};

void TWorkerPool::TState::Loop(TState *state)
{
    ::pthread_setname_np(::pthread_self(), state->Name.substr(0, 15).c_str());
    TIdleThread self;
    std::unique_lock lock(state->Mutex);
    for (;;) {
        std::function<void()> work;
        if (!state->Waiting.empty()) {
            work = std::move(state->Waiting.front());
            state->Waiting.pop_front();
        } else if (state->Stopping) {
            break;
        } else {
            state->Idle.push_back(&self);
            lock.unlock();
            const bool woken = self.Wait(std::chrono::steady_clock::now() + state->Expiry);
            lock.lock();
            if (!woken) {
                const auto it = std::find(state->Idle.begin(), state->Idle.end(), &self);
                if (it != state->Idle.end()) {
                    state->Idle.erase(it);
                    break;
                }
                // Handed work between the expiry and the lock: it is on its way.
                lock.unlock();
                self.Wait(std::chrono::steady_clock::time_point::max());
                lock.lock();
            }
            work = self.Take();
            if (!work) // woken to stop
                continue;
        }
        lock.unlock();
        work();
        work = nullptr; // what it holds goes outside the lock
        lock.lock();
    }
    --state->Threads;
    state->Gone.notify_all();
}

TWorkerPool::TWorkerPool(const char *name, int maxThreads, std::chrono::milliseconds expiry)
    : m_state(new TState)
{
    m_state->Name = name;
    m_state->MaxThreads = std::max(1, maxThreads);
    m_state->Expiry = expiry;
}

TWorkerPool::~TWorkerPool()
{
    {
        std::unique_lock lock(m_state->Mutex);
        m_state->Stopping = true;
        // Still under the lock: an idle thread ends only after taking it.
        for (TIdleThread *thread : m_state->Idle)
            thread->Hand(nullptr);
        m_state->Idle.clear();
        m_state->Gone.wait(lock, [&] { return m_state->Threads == 0; });
    }
    delete m_state;
}

void TWorkerPool::Start(std::function<void()> work)
{
    std::unique_lock lock(m_state->Mutex);
    if (!m_state->Idle.empty()) {
        TIdleThread *const thread = m_state->Idle.back();
        m_state->Idle.pop_back();
        lock.unlock();
        // Its place stays: a thread that expires meanwhile finds itself taken and waits.
        thread->Hand(std::move(work));
        return;
    }
    m_state->Waiting.push_back(std::move(work));
    if (m_state->Threads >= m_state->MaxThreads)
        return;
    ++m_state->Threads;
    lock.unlock();
    try {
        std::thread(&TState::Loop, m_state).detach();
    } catch (const std::system_error &error) {
        // The work waits for a thread that ends its own, or for the next start.
        lock.lock();
        --m_state->Threads;
        m_state->Gone.notify_all();
        lock.unlock();
        WriteLog(QStringLiteral("%1: no thread could be started for waiting work: %2")
                     .arg(QString::fromStdString(m_state->Name), QString::fromLocal8Bit(error.what())));
    }
}

int TWorkerPool::Threads() const
{
    std::lock_guard lock(m_state->Mutex);
    return m_state->Threads;
}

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

TWorkerPool &PeerWorkerPool()
{
    static TWorkerPool *const pool = new TWorkerPool("PeerWorkers", PeerBudget().Threads, kWorkerExpiry);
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
        PeerWorkerPool().Start([] { CloseHandedOverFiles(); });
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

void HandBackGathered(std::function<void()> post)
{
    THandBacks &handBacks = HandBacks();
    {
        QMutexLocker lock(&handBacks.Mutex);
        handBacks.Waiting.push_back(std::move(post));
        if (handBacks.Gathering)
            return;
        handBacks.Gathering = true;
    }
    std::this_thread::sleep_for(kHandBackGather);
    std::vector<std::function<void()>> gathered;
    {
        QMutexLocker lock(&handBacks.Mutex);
        gathered.swap(handBacks.Waiting);
        handBacks.Gathering = false;
    }
    for (const std::function<void()> &handBack : gathered)
        handBack();
}

} // namespace kvl
