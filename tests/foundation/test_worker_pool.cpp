#include "foundation/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

} // namespace

// Work beyond the bound waits for a thread and then runs in the order it came; none is lost.
TEST(WorkerPool, WorkBeyondTheBoundWaitsItsTurnInOrder)
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::vector<int> order;
    {
        TWorkerPool pool("TestWorkers", 2, 10s);
        for (int i = 0; i < 8; ++i) {
            pool.Start([&, i] {
                const int now = ++running;
                for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
                }
                std::unique_lock lock(mutex);
                order.push_back(i);
                opened.wait(lock, [&] { return open; });
                --running;
            });
        }
        ASSERT_TRUE(WaitFor([&] { return running == 2; }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(running, 2);
        EXPECT_EQ(pool.Threads(), 2);
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(mutex);
            return order.size() == 8;
        }));
    }
    EXPECT_EQ(mostAtOnce, 2);
    // The first two started at once; the rest in the order they were handed over.
    ASSERT_EQ(order.size(), 8u);
    for (int i = 2; i < 8; ++i)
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
// each thread's in the order it handed them back, and far fewer passes than hand-backs.
TEST(WorkerPool, HandBacksComingTogetherArePostedTogether)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    std::mutex mutex;
    std::vector<std::pair<int, int>> posted; // (thread, its count)
    std::vector<std::thread::id> posters;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                HandBackGathered([&, t, i] {
                    std::lock_guard lock(mutex);
                    posted.emplace_back(t, i);
                    posters.push_back(std::this_thread::get_id());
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
    std::vector<int> next(kThreads, 0);
    int passes = 0;
    for (size_t k = 0; k < posted.size(); ++k) {
        const auto [thread, count] = posted[k];
        EXPECT_EQ(count, next[thread]) << "thread " << thread;
        next[thread] = count + 1;
        passes += k == 0 || posters[k] != posters[k - 1];
    }
    EXPECT_LE(passes, kThreads * kEach / 4);
}
