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
