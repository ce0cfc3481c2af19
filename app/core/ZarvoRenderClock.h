// ZarvoRenderClock: the clock a render thread paces itself by, and its sleep, which a posted job
// or a stop request cuts short. Tests replace it with a clock they step themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ZarvoRenderClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~ZarvoRenderClock() = default;

    // The time on this clock; it never goes back.
    virtual Duration now() = 0;
    // Waits on `wake` (with `lock` held on entry and on return) until it is notified or this
    // clock reaches `deadline`. It may return early; the caller looks again.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           Duration deadline) = 0;

    // The monotonic clock of the system, shared by every render thread.
    static ZarvoRenderClock& steady();
};
