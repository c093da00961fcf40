#pragma once
// The threads of workers that wait on peers for up to minutes (report downloads, host
// jobs). Their number is bounded by what the open-file limit leaves: every such worker
// holds a socket, its thread's wake-up descriptor and now and then a file, and a thread
// that cannot get its wake-up descriptor ends the whole process. Work beyond the bound
// waits for a thread. The pool is never destroyed: at exit a worker still waiting on a
// silent peer must not hold the program up.
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace kvl {

// A pool of threads for work that waits on peers. A piece of work handed to it goes
// straight to an idle thread, which is woken only after the pool's lock is left, so the
// woken thread never starts by waiting for a lock its waker still holds: handing a report's
// download over costs one system call on each side, the wake and the wait. Work beyond
// the bound waits in the order it came. A thread idle for the expiry ends.
class TWorkerPool {
public:
    TWorkerPool(const char *name, int maxThreads, std::chrono::milliseconds expiry);
    TWorkerPool(const TWorkerPool &) = delete;
    TWorkerPool &operator=(const TWorkerPool &) = delete;
    // Never returns before the threads are gone: a pool that may outlive its work is
    // never destroyed.
    ~TWorkerPool();

    void Start(std::function<void()> work);
    // Threads alive, busy or idle.
    int Threads() const;

private:
    struct TState;
    TState *m_state;
};

// How much work on peers the open-file limit allows at once.
struct TPeerBudget {
    int Downloads = 0; // report downloads in flight
    int Threads = 0;   // the pool's threads: the downloads and host jobs beside them
    // Descriptors the push endpoint's connections may hold, its peers being no more
    // entitled to the descriptors than the agents polled.
    int PushDescriptors = 0;
};

// Descriptors one download may hold at once: its socket, its thread's wake-up descriptor
// and its target or error file.
inline constexpr int kFilesPerDownload = 3;
// Threads kept beyond the downloads for host jobs, which their creators run a few at a time.
inline constexpr int kJobThreads = 16;
// Downloads in flight, whatever the limit: beyond this more only cost memory.
inline constexpr int kMaxDownloadsInFlight = 512;

// The budget under an open-file limit. A quarter of the limit, and at least 96
// descriptors, stays beside the downloads: half of it for the push endpoint's
// connections, the rest for files, logs and pipes.
TPeerBudget PeerBudgetFor(qint64 openFileLimit);
// The budget under the limit in force when it is first asked for.
const TPeerBudget &PeerBudget();
// The soft limit of open files in force now.
qint64 OpenFileLimit();

// Raises the soft limit of open files to the hard limit (as far as the system allows);
// gives the soft limit in force afterwards. Called at start, before any worker runs.
qint64 RaiseOpenFileLimit();

// How long a worker thread with nothing to do is kept.
inline constexpr std::chrono::milliseconds kWorkerExpiry{30000};

TWorkerPool &PeerWorkerPool();

// Hands the free pages of every malloc arena back to the system. Each worker thread
// allocates in an arena of its own, and the arenas keep what a download freed: under
// sustained load that is several megabytes the process holds for nothing. The trim walks
// and locks every arena, which takes long enough to be felt as a pause: it runs on a
// worker, one at a time, and the caller does not wait for it.
void ReturnFreeMemoryToSystem();

// Blocks larger than a usual report are taken from the system and handed back to it as
// soon as they are freed. Left to itself, malloc raises that bound to the largest block
// freed so far (up to 32 MB): from then on every worker thread's arena carves such blocks
// itself and keeps the holes they leave, which the trim cannot hand back while a live
// block sits beside them, and under sustained load the process grows by tens of megabytes
// for nothing. Once per process; later calls do nothing.
void KeepLargeBlocksOutOfArenas();

// How long a finished piece of work waits for others to be handed back with it.
inline constexpr std::chrono::milliseconds kHandBackGather{20};

// Hands finished work back to the thread that owns it: `post` queues the hand-over into
// that thread's event loop. Work finishing alone would wake the owner's loop once for
// each piece, and every wake of an idle thread meets cold caches: the first hand-over
// waits kHandBackGather on its worker, and those that come in meanwhile are posted
// with it, in the order they came, so that the loop takes them in one pass. A worker
// whose hand-over joins one already waiting returns at once.
void HandBackGathered(std::function<void()> post);

// Closes a descriptor on a worker rather than on the caller's thread: the last close of a
// file that has been replaced frees its blocks, which can wait for the disk. The next
// report download to start closes it; a few waiting at most get a worker of their own.
void CloseOnWorker(int fd);
// Closes the descriptors handed over so far; a report download calls it as it starts.
void CloseHandedOverFiles();

} // namespace kvl
