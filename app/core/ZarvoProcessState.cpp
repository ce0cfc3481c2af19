#include "core/ZarvoProcessState.h"

#include <thread>

std::recursive_mutex& renderLock() {
    // Made on first use (its construction is serialised by the language) and deliberately
    // leaked: a render thread may still take it while static objects are being destroyed.
    static std::recursive_mutex* const lock = new std::recursive_mutex;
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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (zarvitThreadsRunning.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
