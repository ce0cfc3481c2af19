/*
 * Tests the process-wide render state that all views share: one recursive render lock, a global
 * stop flag with a count of running render threads, and a source of view ids.
 * zarvoStopAllRenderThreads sets the flag and then waits, up to its timeout, for the count to
 * reach 0. Because these are globals, a test that sets the flag clears it on exit. Every test also
 * leaves the count back at 0, since the next test asserts it.
 */
#include "core/ZarvoProcessState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Render threads stand-ins: they count themselves in and leave when the stop flag is set.
struct FakeRenderThreads {
    std::vector<std::thread> threads;
    explicit FakeRenderThreads(int n, bool listen = true) {
        for (int i = 0; i < n; ++i) {
            ++zarvitThreadsRunning;
            threads.emplace_back([listen] {
                while (listen && !zarvoStopAllThread) std::this_thread::sleep_for(1ms);
                if (!listen) std::this_thread::sleep_for(400ms);
                --zarvitThreadsRunning;
            });
        }
    }
    ~FakeRenderThreads() {
        for (auto& t : threads) t.join();
    }
};

struct StopFlagReset {
    // zarvoStopAllRenderThreads leaves the flag set; clearing it on scope exit keeps later tests'
    // threads from ending at once.
    ~StopFlagReset() { zarvoStopAllThread = false; }
};

}  // namespace

TEST(ZarvoProcessState, RenderLockIsOneRecursiveLock) {
    EXPECT_EQ(&renderLock(), &renderLock());
    ZarvoRenderLockGuard outer(renderLock());
    {
        ZarvoRenderLockGuard inner(renderLock());  // a frame entering its view's context
        bool other = true;
        // The lock is held twice here, and another thread's try_lock must still fail.
        std::thread([&] { other = renderLock().try_lock(); }).join();
        EXPECT_FALSE(other);
    }
    bool other = true;
    std::thread([&] { other = renderLock().try_lock(); }).join();
    EXPECT_FALSE(other) << "still held once by the outer lock";
}

TEST(ZarvoProcessState, QuitWithNoRenderThreadReturnsAtOnce) {
    StopFlagReset reset;
    ASSERT_EQ(zarvitThreadsRunning, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(zarvoStopAllRenderThreads(5000ms));
    EXPECT_TRUE(zarvoStopAllThread);
    // With nothing counted in, the call returns well inside its 5 s budget.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(ZarvoProcessState, QuitWaitsForEveryRenderThread) {
    StopFlagReset reset;
    FakeRenderThreads two(2);
    EXPECT_TRUE(zarvoStopAllRenderThreads(5000ms));
    EXPECT_EQ(zarvitThreadsRunning, 0);
}

TEST(ZarvoProcessState, QuitGivesUpOnAStuckRenderThread) {
    StopFlagReset reset;
    FakeRenderThreads stuck(1, false);
    EXPECT_FALSE(zarvoStopAllRenderThreads(100ms));
    EXPECT_EQ(zarvitThreadsRunning, 1);
}

TEST(ZarvoProcessState, ViewIdsAreNeverZeroOrRepeated) {
    std::set<ZarvoViewId> seen;
    for (int i = 0; i < 100; ++i) {
        const ZarvoViewId id = zarvoNewViewId();
        EXPECT_NE(id, 0u);
        // insert reports false for an id already seen, so any repeat among the 100 fails here.
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_EQ(lastMainWindow.load(), 0u) << "no view seen yet";
}

TEST(ZarvoProcessState, RenderLockKnowsItsHolder) {
    EXPECT_FALSE(renderLock().heldByThisThread());
    {
        ZarvoRenderLockGuard outer(renderLock());
        {
            ZarvoRenderLockGuard inner(renderLock());
            EXPECT_TRUE(renderLock().heldByThisThread());
        }
        EXPECT_TRUE(renderLock().heldByThisThread()) << "still held once";
        bool other = true;
        // heldByThisThread is asked from a second thread, which does not hold the lock even though
        // this one does.
        std::thread([&] { other = renderLock().heldByThisThread(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(renderLock().heldByThisThread());
    // try_lock and unlock called directly are tracked the same way as the guard.
    ASSERT_TRUE(renderLock().try_lock());
    EXPECT_TRUE(renderLock().heldByThisThread());
    renderLock().unlock();
    EXPECT_FALSE(renderLock().heldByThisThread());
}
