// Stand-ins for what a render thread works with: a clock the test steps, a context that records
// where it is current, and a view that records its frames. They let the thread's machinery be
// tested without OpenGL.
#pragma once

#include "core/ZarvoProcessState.h"
#include "core/ZarvoRenderClient.h"
#include "core/ZarvoRenderClock.h"
#include "core/ZarvoRenderContext.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A clock that jumps to the end of each sleep at once for the first `freeSleeps` sleeps, then
// really waits until a job or a stop wakes the thread (the thread is "parked"), so a test
// looks at a run of exactly that many passes. Work is simulated by advance().
class SteppedClock final : public ZarvoRenderClock {
public:
    explicit SteppedClock(size_t freeSleeps) : freeSleeps_(freeSleeps) {}

    Duration now() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return time_;
    }

    void advance(Duration d) {
        std::lock_guard<std::mutex> guard(mutex_);
        time_ += d;
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Duration deadline) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (time_ < deadline && sleeps_.size() < freeSleeps_) {
                sleeps_.push_back(deadline - time_);
                time_ = deadline;
                return;
            }
            parked_ = true;
            changed_.notify_all();
        }
        wake.wait(lock);
    }

    // Waits until the thread has used up its free sleeps and parked; answers the sleeps in
    // seconds.
    std::vector<double> waitParked() {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [&] { return parked_; });
        std::vector<double> seconds;
        for (Duration d : sleeps_) seconds.push_back(std::chrono::duration<double>(d).count());
        return seconds;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Duration time_{0};
    std::vector<Duration> sleeps_;
    const size_t freeSleeps_;
    bool parked_ = false;
};

// A context that knows on which thread it is current and logs what was done with it.
class FakeContext final : public ZarvoRenderContext {
public:
    void attach() override {
        {
            std::unique_lock<std::mutex> guard(mutex_);
            log_.push_back("attach");
            attached_ = true;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !holdAttach_; });
        }
    }
    bool makeCurrent() override {
        current_ = std::this_thread::get_id();
        return canBeCurrent_;
    }
    void doneCurrent() override {
        current_ = std::thread::id();
        note("doneCurrent");
    }
    void swapBuffers() override {
        ++swaps;
        note("swap");
    }
    void detach() override { note("detach"); }

    bool currentHere() const { return current_.load() == std::this_thread::get_id(); }
    void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        log_.push_back(what);
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> guard(mutex_);
        return log_;
    }
    // attach() blocks until releaseAttach(), so a test sees the thread before it runs.
    void holdAttach() {
        std::lock_guard<std::mutex> guard(mutex_);
        holdAttach_ = true;
    }
    void releaseAttach() {
        std::lock_guard<std::mutex> guard(mutex_);
        holdAttach_ = false;
        changed_.notify_all();
    }
    void waitAttached() {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [&] { return attached_; });
    }

    std::atomic<int> swaps{0};
    std::atomic<bool> canBeCurrent_{true};

private:
    std::atomic<std::thread::id> current_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> log_;
    bool attached_ = false;
    bool holdAttach_ = false;
};

// A view whose frames simulate `workMs` of work on the stepped clock and record their input,
// and whether each ran with the render lock held and the context current.
class FakeView final : public ZarvoRenderClient {
public:
    FakeView(FakeContext& context, SteppedClock* clock = nullptr) : context_(context), clock_(clock) {}

    bool isFrontView() const override { return front; }
    bool isExposed() const override { return exposed; }
    bool isRecording() const override { return recording; }

    void periodical(const std::vector<ZarvoMouseEvent>& input) override {
        check();
        context_.note("periodical");
        {
            std::lock_guard<std::mutex> guard(mutex_);
            inputs_.push_back(input);
        }
        if (clock_) clock_->advance(std::chrono::duration_cast<ZarvoRenderClock::Duration>(
                        std::chrono::duration<double, std::milli>(workMs.load())));
        if (throwInPeriodical) throw std::runtime_error("frame failed");
    }
    void render() override {
        check();
        context_.note("render");
        ++renders;
    }

    std::vector<std::vector<ZarvoMouseEvent>> inputs() {
        std::lock_guard<std::mutex> guard(mutex_);
        return inputs_;
    }

    std::atomic<bool> front{true}, exposed{true}, recording{false}, throwInPeriodical{false};
    std::atomic<double> workMs{0};
    std::atomic<int> renders{0};
    // Frame steps that ran without the render lock or the context.
    std::atomic<int> unguarded{0};

private:
    void check() {
        if (!renderLock().heldByThisThread() || !context_.currentHere()) ++unguarded;
    }

    FakeContext& context_;
    SteppedClock* clock_;
    std::mutex mutex_;
    std::vector<std::vector<ZarvoMouseEvent>> inputs_;
};
