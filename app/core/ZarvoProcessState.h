// ZarvoProcessState: the few values that every thread of the painting application shares: the
// one recursive render lock, the quit flag, the count of running render threads and the front
// view seen last by a render thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

// The recursive render lock, which also knows whether the calling thread holds it: a thread
// that waits for a render thread's job while holding it would wait for ever.
class ZarvoRenderLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Whether the calling thread holds the lock (at any depth).
    bool heldByThisThread() const;

private:
    std::recursive_mutex mutex_;
};

// The one lock of the application. It exists from its first use to the end of the process
// (never destroyed, so threads still running at exit can take it). Recursive: a render thread
// that holds it for a frame takes it again when it enters its view's context.
ZarvoRenderLock& renderLock();

// Holds renderLock for a scope.
using ZarvoRenderLockGuard = std::lock_guard<ZarvoRenderLock>;

// Set once when the application quits, never cleared; render threads leave their loop on it.
extern std::atomic<bool> zarvoStopAllThread;
// Render threads that have started and not yet finished.
extern std::atomic<int32_t> zarvitThreadsRunning;

// Identifies a painting view without pointing at it, so that a render thread may compare it
// after the view has gone. 0 is no view.
using ZarvoViewId = uint64_t;
// The view whose window a render thread last saw as the main window; only compared.
extern std::atomic<ZarvoViewId> lastMainWindow;
// A fresh id for a new view, never 0 and never handed out twice in a run.
ZarvoViewId zarvoNewViewId();

// The quit step of the render threads: sets zarvoStopAllThread, wakes every render thread
// that waits (ZarvoRenderThread), then waits while
// zarvitThreadsRunning is above 0, looking every 50 ms, for at most `limit`. Answers whether
// every render thread has finished (true at once when none runs).
bool zarvoStopAllRenderThreads(std::chrono::milliseconds limit);
