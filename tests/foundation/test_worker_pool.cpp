#include "foundation/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace kvl;
using namespace std::chrono_literals;

namespace {

// Waits up to ten seconds for a condition.
template <typename F>
bool WaitFor(F done)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct TAtScopeEnd {
    std::function<void()> Run;
    ~TAtScopeEnd() { Run(); }
};

} // namespace

// Work beyond the bound waits for a thread and then runs in the order it came; none is lost.
// The waiting tasks are let go one at a time, each only once the one before has begun: a
// single thread is free at each step, so the task that begins next is the one the pool
// chose, not whichever of two threads got to the record first.
TEST(WorkerPool, WorkBeyondTheBoundWaitsItsTurnInOrder)
{
    constexpr int kTasks = 8;
    std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
    int running = 0;
    int mostAtOnce = 0;
    std::vector<int> order;
    const auto waitForBegun = [&](size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return order.size() >= count; });
    };
    const auto permit = [&](int count) {
        {
            std::lock_guard lock(mutex);
            permits += count;
        }
        changed.notify_all();
    };
    {
        TWorkerPool pool("TestWorkers", 2, 10s);
        // Every task is let go before the pool's end waits for them, also after a failed check.
        const TAtScopeEnd letAllGo{[&] { permit(kTasks); }};
        for (int i = 0; i < kTasks; ++i) {
            pool.Start([&, i] {
                std::unique_lock lock(mutex);
                order.push_back(i);
                mostAtOnce = std::max(mostAtOnce, ++running);
                changed.notify_all();
                changed.wait(lock, [&] { return permits > 0; });
                --permits;
                --running;
            });
        }
        ASSERT_TRUE(waitForBegun(2));
        EXPECT_EQ(pool.Threads(), 2);
        for (int next = 2; next < kTasks; ++next) {
            permit(1);
            ASSERT_TRUE(waitForBegun(size_t(next) + 1)) << "task " << next;
        }
    }
    EXPECT_EQ(mostAtOnce, 2);
    // The first two started at once; the rest in the order they were handed over.
    ASSERT_EQ(order.size(), size_t(kTasks));
    for (int i = 2; i < kTasks; ++i)
        EXPECT_EQ(order[i], i);
}

// An idle thread ends after the expiry, and work handed over later gets a thread again.
TEST(WorkerPool, IdleThreadsEndAndComeBackForNewWork)
{
    TWorkerPool pool("TestWorkers", 4, 50ms);
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        pool.Start([&] { ++done; });
    ASSERT_TRUE(WaitFor([&] { return done == 3; }));
    ASSERT_TRUE(WaitFor([&] { return pool.Threads() == 0; }));
    // Quick work in a row is handed to the thread that just went idle, not to new ones.
    for (int i = 0; i < 20; ++i) {
        const int before = done;
        pool.Start([&] { ++done; });
        ASSERT_TRUE(WaitFor([&] { return done == before + 1; }));
    }
    EXPECT_LE(pool.Threads(), 2);
}

// Hand-backs that come in while one waits are posted with it: every one exactly once,
// each thread's in the order it handed them back, and most of them posted by the thread
// that was already waiting, not by their own. Posting each on its own thread would pass
// the first two checks, however the threads' time slices fall; not the last.
TEST(WorkerPool, HandBacksComingTogetherArePostedTogether)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    std::mutex mutex;
    std::vector<std::pair<int, int>> posted; // (thread, its count)
    int postedByAnother = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            const std::thread::id own = std::this_thread::get_id();
            for (int i = 0; i < kEach; ++i) {
                HandBackGathered([&, t, i, own] {
                    std::lock_guard lock(mutex);
                    posted.emplace_back(t, i);
                    postedByAnother += std::this_thread::get_id() != own;
                });
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The last hand-back may still wait with the thread that gathers it.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return posted.size() == size_t(kThreads * kEach);
    }));
    std::lock_guard lock(mutex);
    std::vector<int> next(kThreads, 0);
    for (const auto &[thread, count] : posted) {
        EXPECT_EQ(count, next[thread]) << "thread " << thread;
        next[thread] = count + 1;
    }
    // A gathering thread posts its own hand-back and those that joined it; each other
    // thread's hand-backs join it at once, while it waits.
    EXPECT_GE(postedByAnother, kThreads * kEach / 2);
}
