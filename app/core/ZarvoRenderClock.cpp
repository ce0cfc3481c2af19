/*
 * Backs ZarvoRenderClock with the system steady clock, both for reading the time and for waits
 * that end at a deadline or on a notification.
 */
#include "core/ZarvoRenderClock.h"

namespace {

class ZarvoSteadyRenderClock final : public ZarvoRenderClock {
public:
    Duration now() override {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }

    // The deadline must come from this clock's now(), because it is read back as a steady_clock
    // time point.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Duration deadline) override {
        const std::chrono::steady_clock::time_point until(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
        wake.wait_until(lock, until);
    }
};

}  // namespace

ZarvoRenderClock& ZarvoRenderClock::steady() {
    static ZarvoSteadyRenderClock clock;
    return clock;
}
