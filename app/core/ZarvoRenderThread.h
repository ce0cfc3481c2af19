// ZarvoRenderThread: the thread of one painting view. It owns the view's OpenGL context (current
// on this thread only), paints the view's frames at the user's frame rate while the view is in
// front, and runs the OpenGL work that the main thread posts to it as jobs.
#pragma once

#include "core/ZarvoMouseQueue.h"
#include "core/ZarvoRenderClient.h"
#include "core/ZarvoRenderClock.h"
#include "core/ZarvoRenderContext.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class ZarvoRenderThread {
public:
    // Seconds a view that does not render sleeps per pass (besides the paced sleep).
    static constexpr double idleSeconds = 1.0 / 30.0;
    // The paced sleep is never shorter than this nor longer than maxSleepSeconds.
    static constexpr double minSleepSeconds = 0.01;
    static constexpr double maxSleepSeconds = 1.0;

    // The factor the loop can keep: a frame no shorter than the shortest paced sleep and no
    // longer than the longest (a factor that is not a number counts as the slowest). Beyond
    // either the frames would come at the loop's pace while each stepped the animation by the
    // factor's: it would run slower or faster than at factor 1.
    static double heldFpsFactor(double wantedRate, double fpsFactor);
    // Seconds per frame: wantedRate at frame factor 1, longer as the factor falls (the factor
    // held).
    static double framePeriod(double wantedRate, double fpsFactor);
    // The fixed time step of one frame in milliseconds: wantedRate x 1000 and the quotient by
    // the factor each rounded to single precision (25 at factor 1, 50 at factor 0.5; the factor
    // held), so that motion per second does not depend on the frame rate.
    static float frameStepMilliseconds(double wantedRate, double fpsFactor);
    // The paced sleep before a pass: what is left of `frameSeconds` after the previous pass's
    // work, at most maxSleepSeconds, and at least minSleepSeconds even after an over-long pass.
    static double sleepSeconds(double frameSeconds, double workMilliseconds);

    // The thread is not started yet; context, client and clock must outlive it.
    ZarvoRenderThread(ZarvoRenderContext& context, ZarvoRenderClient& client,
                      ZarvoRenderClock& clock = ZarvoRenderClock::steady());
    // Stops the thread (without a last job) and waits for it.
    ~ZarvoRenderThread();
    ZarvoRenderThread(const ZarvoRenderThread&) = delete;
    ZarvoRenderThread& operator=(const ZarvoRenderThread&) = delete;

    // Main thread, once, and not after stop. Counts the thread in zarvitThreadsRunning, then
    // starts it. The thread takes the context and serves jobs, and paints from the first pass
    // after setInitialized.
    void start();
    // The view's set-up is complete: the thread may begin its frames.
    void setInitialized();

    // Frame pacing (wantedRate seconds per frame at factor 1; 0.025 unless set).
    void setWantedRate(double seconds);
    double wantedRate() const;
    void setFpsFactor(double factor);
    double fpsFactor() const;
    // A paused loop paints nothing and idles as a view in the background does; jobs and the
    // frame driver still run.
    void setLoopPaused(bool paused);

    // Runs `job` on the render thread with renderLock held and the context current, and waits
    // for it; an exception of the job is raised here. False at once, without running the job,
    // when the thread is not running (not started, stopping or ended). On the render thread
    // itself the job runs in place. The caller must not hold renderLock (checked: the process
    // aborts, since the wait could never end).
    [[nodiscard]] bool run(std::function<void()> job);
    // The frame driver: `frames` frames (periodical, render, swap) back to back in one job.
    // Each frame steps the view by its fixed time step whatever time passes, so with the loop
    // paused the result depends on nothing else. False, with no frame, as for run.
    [[nodiscard]] bool runFrames(int32_t frames);
    // A redraw without a step, as a window system's expose asks for: render and swap in a job.
    [[nodiscard]] bool redraw();
    // One frame in a job whose back buffer the caller reads: the step (with the mouse events
    // queued since the last frame) when `step`, the render, then `beforeSwap` while the back
    // buffer still holds the frame, then the swap. False, with nothing done, as for run.
    [[nodiscard]] bool renderFrame(bool step, const std::function<void()>& beforeSwap);

    // Main thread. Asks the thread to end and waits for it. Jobs already posted run first, then
    // `lastJob` (with renderLock held and the context current) as the thread's last work. When
    // the thread is not running (never started, or ended by quitting), `lastJob` runs here on
    // the calling thread with renderLock held and the context made current here; either way
    // it runs exactly once, and its exception is raised here. Later calls only wait.
    void stop(std::function<void()> lastJob = {});

    // Whether the thread takes jobs: started and not yet told to stop.
    bool running() const;
    // The view's mouse events; the main thread pushes, each frame takes them at its start.
    ZarvoMouseQueue& mouseQueue() { return mouse_; }
    // Frames rendered by the loop and the frame driver together.
    uint64_t framesRendered() const { return frames_.load(); }
    // The first exception that escaped a frame of the loop (the loop goes on); none after.
    std::exception_ptr takeFrameError();

    // Wakes every render thread of the process that sleeps or waits, so that it looks at
    // zarvoStopAllThread at once.
    static void wakeAll();

private:
    struct Job {
        std::function<void()> work;
        std::exception_ptr error;
        bool done = false;
    };

    void body();
    void loop();
    // Sleeps `seconds` on the clock, running the jobs posted meanwhile. False when told to stop.
    bool sleepServingJobs(double seconds);
    // Runs the queued jobs, unlocking `lock` while each one runs.
    void runJobs(std::unique_lock<std::mutex>& lock);
    void execute(Job& job);
    void renderPass();
    // One frame with renderLock held and the context current.
    void frame();
    bool stopSeen() const;
    void checkNotHoldingRenderLock(const char* what) const;

    ZarvoRenderContext& context_;
    ZarvoRenderClient& client_;
    ZarvoRenderClock& clock_;
    ZarvoMouseQueue mouse_;

    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<double> wantedRate_{0.025};
    std::atomic<double> fpsFactor_{1.0};
    std::atomic<bool> paused_{false};
    std::atomic<uint64_t> frames_{0};

    // Guards everything below; wake_ tells the thread of a job, set-up or stop, done_ tells
    // posters of a finished job.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
    std::function<void()> lastJob_;
    std::exception_ptr lastJobError_;
    std::exception_ptr frameError_;
    bool started_ = false;
    bool accepting_ = false;
    bool initialized_ = false;
    std::atomic<bool> stopRequested_{false};
};
