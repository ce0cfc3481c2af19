#include "core/ZarvoProcessState.h"

#include "core/ZarvoRenderThread.h"

#include <thread>

namespace {
// How deep the calling thread holds the render lock. There is one render lock, so one count
// per thread serves.
thread_local int32_t renderLockDepth = 0;
}  // namespace

void ZarvoRenderLock::lock() {
    mutex_.lock();
    ++renderLockDepth;
}

bool ZarvoRenderLock::try_lock() {
    if (!mutex_.try_lock()) return false;
    ++renderLockDepth;
    return true;
}

void ZarvoRenderLock::unlock() {
    --renderLockDepth;
    mutex_.unlock();
}

bool ZarvoRenderLock::heldByThisThread() const {
    return renderLockDepth > 0;
}

ZarvoRenderLock& renderLock() {
    // Made on first use (its construction is serialised by the language) and deliberately
    // leaked: a render thread may still take it while static objects are being destroyed.
    static ZarvoRenderLock* const lock = new ZarvoRenderLock;
    return *lock;
}

std::atomic<bool> zarvoStopAllThread{false};
std::atomic<int32_t> zarvitThreadsRunning{0};
std::atomic<ZarvoViewId> lastMainWindow{0};

ZarvoViewId zarvoNewViewId() {
    static std::atomic<ZarvoViewId> next{0};
    return ++next;
}

bool zarvoStopAllRenderThreads(std::chrono::milliseconds limit) {
    zarvoStopAllThread = true;
    ZarvoRenderThread::wakeAll();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (zarvitThreadsRunning.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
