/*
 * Tests the render thread through the fakes: its frame pacing, the jobs other threads post to it,
 * its start and stop lifecycle, and the calls that drive frames on demand. Each Rig runs a real
 * thread on a SteppedClock, which grants a set number of instant sleeps and then parks the thread.
 * A test can therefore read off the exact sleeps and frames of those passes. Jobs and stops wake a
 * parked thread. The global stop flag and thread count are shared with other tests, so tests that
 * quit restore the flag on exit.
 */
#include "core/ZarvoRenderThread.h"

#include "Core/VemoError.h"
#include "ZarvoRenderThreadFakes.h"
#include "core/ZarvoViewMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr double tolerance = 1e-6;  // the clock counts whole nanoseconds

struct StopFlagReset {
    ~StopFlagReset() { zarvoStopAllThread = false; }
};

// Sizes must match first, so a missing or extra pass fails before any single sleep is compared.
void expectSleeps(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "sleep " << i;
}

// A started, initialized thread on a stepped clock with its view and context.
struct Rig {
    // Members are built in declaration order, so the clock and context exist before the view and
    // the thread that hold references to them.
    explicit Rig(size_t freeSleeps) : clock(freeSleeps), view(context, &clock), thread(context, view, clock) {}
    // The thread serves jobs before setInitialized, but its frame loop only runs after it.
    void go() {
        thread.start();
        thread.setInitialized();
    }
    SteppedClock clock;
    FakeContext context;
    FakeView view;
    ZarvoRenderThread thread;
};

}  // namespace

TEST(ZarvoRenderThreadPacing, FramePeriodStepAndSleep) {
    EXPECT_DOUBLE_EQ(ZarvoRenderThread::framePeriod(0.025, 1.0), 0.025);
    // framePeriod divides the rate by the factor: 0.025 / 0.5 = 0.05 s. The step in milliseconds
    // is that period times 1000.
    EXPECT_DOUBLE_EQ(ZarvoRenderThread::framePeriod(0.025, 0.5), 0.05);
    EXPECT_EQ(ZarvoRenderThread::frameStepMilliseconds(0.025, 1.0), 25.0f);
    EXPECT_EQ(ZarvoRenderThread::frameStepMilliseconds(0.025, 0.5), 50.0f);
    // Motion per second stays the same: half the frames, each twice the step.
    EXPECT_EQ(ZarvoRenderThread::frameStepMilliseconds(0.025, 0.5) / ZarvoRenderThread::framePeriod(0.025, 0.5),
              ZarvoRenderThread::frameStepMilliseconds(0.025, 1.0) / ZarvoRenderThread::framePeriod(0.025, 1.0));

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double frame, workMs, sleep;
    } cases[] = {
        {0.025, 0, 0.025},        // first pass: no work measured yet
        {0.025, 10, 0.015},       // the work is taken off
        {0.05, 10, 0.04},         // factor 0.5
        {0.025, 15, 0.01},        // exactly the shortest sleep
        {0.025, 24.999, 0.01},    // a sliver left still sleeps the shortest
        {0.025, 40, 0.01},        // an over-long pass still sleeps
        {2.5, 10, 1.0},           // factor 0.01: the thread wakes every second
        {1.0, 0, 1.0},
        {inf, 0, 1.0},            // factor 0
        {std::nan(""), 0, 1.0},   // factor not a number
        {-inf, 0, 0.01},          // negative factor
    };
    // The sleep is the frame period less the work, held between 10 ms and 1 s. Worked: 25 ms less
    // 10 ms gives 15 ms, while 25 ms less 40 ms falls below 10 ms and sleeps 10 ms. An infinite or
    // not-a-number period, from a factor of 0 or NaN, sleeps the full 1 s.
    for (const Case& c : cases)
        EXPECT_NEAR(ZarvoRenderThread::sleepSeconds(c.frame, c.workMs), c.sleep, 1e-12) << c.frame << " " << c.workMs;
}

// At every factor a view runs with, from the palette's slider (0 to 2, read as at least 0.01) to
// whatever the typed field or a document gives, the frames come at the period the loop keeps and
// each steps the animation by that period: one second of animation a second.
TEST(ZarvoRenderThreadPacing, TheAnimationRunsInRealTimeAtEveryFactor) {
    const double factors[] = {0.0, 0.01, 0.02, 0.025, 0.1, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 10.0, 1e30, std::nan("")};
    for (const double rate : {0.025, 1.0 / 20, 1.0 / 40}) {
        for (const double factor : factors) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " factor " << factor);
            // A pass of no work: the loop's frame is its paced sleep.
            const double period = ZarvoRenderThread::sleepSeconds(ZarvoRenderThread::framePeriod(rate, factor), 0.0);
            const double step = ZarvoRenderThread::frameStepMilliseconds(rate, factor);
            // The step must follow the clamped sleep, not the raw period. Worked: factor 10 at
            // rate 0.025 asks for 2.5 ms, but the loop sleeps 10 ms, so the step must be 10 ms.
            // Factor 0.01 asks for 2.5 s, the loop sleeps 1 s, and the step must be 1000 ms.
            EXPECT_NEAR(step / 1000.0 / period, 1.0, 1e-6);
            // ZarvoViewMotion::frameStep must agree with the thread's own step, so view animation
            // and loop pacing stay matched.
            EXPECT_NEAR(double(ZarvoViewMotion::frameStep(rate, factor)) / 1000.0 / period, 1.0, 1e-6);
        }
    }
}

TEST(ZarvoRenderThreadPacing, LoopSleepsThePeriodLessTheWork) {
    struct Case {
        double factor, workMs;
        std::vector<double> sleeps;
    } cases[] = {
        {1.0, 10, {0.025, 0.015, 0.015, 0.015}},
        {0.5, 10, {0.05, 0.04, 0.04, 0.04}},
        {1.0, 40, {0.025, 0.01, 0.01, 0.01}},  // over-long passes
        {0.01, 10, {1.0, 0.99, 0.99, 0.99}},   // held to the longest period the loop keeps, 1 s
        {4.0, 0, {0.01, 0.01, 0.01, 0.01}},    // held to the shortest, 10 ms
        {1.0, 0, {0.025, 0.025, 0.025, 0.025}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " work " << c.workMs);
        // Granting as many free sleeps as expected makes the thread park after exactly that many
        // passes, with one frame rendered after each sleep.
        Rig rig(c.sleeps.size());
        rig.thread.setFpsFactor(c.factor);
        rig.view.workMs = c.workMs;
        rig.go();
        expectSleeps(rig.clock.waitParked(), c.sleeps);
        // One frame after each sleep, each under the lock with the context current.
        EXPECT_EQ(rig.thread.framesRendered(), c.sleeps.size());
        EXPECT_EQ(rig.context.swaps, static_cast<int>(c.sleeps.size()));
        EXPECT_EQ(rig.view.unguarded, 0);
    }
}

TEST(ZarvoRenderThreadPacing, ViewThatMayNotRenderIdlesAtAThirtiethYetServesJobs) {
    enum Reason { background, hidden, recording, paused };
    for (Reason reason : {background, hidden, recording, paused}) {
        // Each reason alone is enough to stop rendering: not the front view, not exposed,
        // recording, or a paused loop.
        SCOPED_TRACE(reason);
        Rig rig(6);
        rig.view.front = reason != background;
        rig.view.exposed = reason != hidden;
        rig.view.recording = reason == recording;
        rig.thread.setLoopPaused(reason == paused);
        rig.go();
        // The paced sleep, then the idle sleep, whose length the next paced sleep counts as work.
        expectSleeps(rig.clock.waitParked(), {0.025, 1.0 / 30, 0.01, 1.0 / 30, 0.01, 1.0 / 30});
        EXPECT_EQ(rig.thread.framesRendered(), 0u);
        EXPECT_EQ(rig.view.renders, 0);

        // The thread sleeps (parked by the clock); a job wakes it and runs.
        const std::thread::id poster = std::this_thread::get_id();
        std::thread::id ranOn;
        bool locked = false, current = false;
        // The thread is parked in the clock's wait on its wake condition, so posting the job must
        // wake it. run returns true only after the job has run there.
        ASSERT_TRUE(rig.thread.run([&] {
            ranOn = std::this_thread::get_id();
            locked = renderLock().heldByThisThread();
            current = rig.context.currentHere();
        }));
        // The job ran on the render thread, not on the thread that posted it.
        EXPECT_NE(ranOn, poster);
        EXPECT_TRUE(locked);
        EXPECT_TRUE(current);
    }
}

TEST(ZarvoRenderThreadPacing, OnlyTheFrontViewRenders) {
    // Each rig has its own clock and thread, so the two run side by side, and only the view that
    // is front renders.
    Rig front(4), back(4);
    back.view.front = false;
    front.go();
    back.go();
    front.clock.waitParked();
    back.clock.waitParked();
    EXPECT_EQ(front.thread.framesRendered(), 4u);
    EXPECT_EQ(back.thread.framesRendered(), 0u);
}

TEST(ZarvoRenderThreadPacing, AViewInTheBackStillTakesTheMouseEventsItWasGiven) {
    // A stroke ends in this view just as another window comes to the front.
    Rig rig(4);
    rig.view.front = false;
    // The events are queued before the thread starts, so they are already waiting at the first
    // pass.
    rig.thread.mouseQueue().push(ZarvoMouseKind::press, 10, 20, 10, 20, 0);
    rig.thread.mouseQueue().push(ZarvoMouseKind::move, 30, 40, 30, 40);
    rig.thread.mouseQueue().push(ZarvoMouseKind::release, 30, 40, 30, 40);
    rig.go();
    rig.clock.waitParked();
    // One frame takes them; with the queue empty the view idles again.
    EXPECT_EQ(rig.thread.framesRendered(), 1u);
    const std::vector<std::vector<ZarvoMouseEvent>> inputs = rig.view.inputs();
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(inputs[0].size(), 3u);
    EXPECT_EQ(inputs[0][0].kind, ZarvoMouseKind::press);
    EXPECT_EQ(inputs[0][2].kind, ZarvoMouseKind::release);
    // Taking the input empties the queue, so later passes see nothing pending and stay idle.
    EXPECT_TRUE(rig.thread.mouseQueue().empty());
}

TEST(ZarvoRenderThreadJobs, PosterWaitsAndGetsTheJobsError) {
    // With no free sleeps, the first wait parks, so framesRendered stays 0 and only jobs do work.
    Rig rig(0);  // parked in its first sleep: only jobs run
    rig.go();
    rig.clock.waitParked();
    int value = 0;
    ASSERT_TRUE(rig.thread.run([&] { value = 7; }));
    EXPECT_EQ(value, 7) << "run returns after the job";

    try {
        (void)rig.thread.run([] { throw VemoError(vrx_Err_InvalidParameter, 3, "", __FILE__, __LINE__); });
        ADD_FAILURE() << "the job's error was lost";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_InvalidParameter);
        EXPECT_EQ(e.result_code, 3);
    }
    // A job posting a job from the render thread does not wait for itself.
    bool inner = false;
    // The inner run is called on the render thread itself, so it runs the job in place instead of
    // waiting on a queue only that thread could serve.
    ASSERT_TRUE(rig.thread.run([&] { EXPECT_TRUE(rig.thread.run([&] { inner = true; })); }));
    EXPECT_TRUE(inner);
    EXPECT_EQ(rig.thread.framesRendered(), 0u);
}

TEST(ZarvoRenderThreadJobs, ContextThatCannotBeCurrentFailsTheJob) {
    Rig rig(0);
    rig.go();
    rig.clock.waitParked();
    // makeCurrent now answers false, so the job is refused before it runs.
    rig.context.canBeCurrent_ = false;
    bool ran = false;
    try {
        (void)rig.thread.run([&] { ran = true; });
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_GLCantAttachContext);
    }
    EXPECT_FALSE(ran);
}

TEST(ZarvoRenderThreadJobs, JobOnAThreadThatDoesNotRunFailsAtOnce) {
    StopFlagReset reset;
    bool ran = false;
    auto job = [&] { ran = true; };
    {
        FakeContext context;
        FakeView view(context);
        ZarvoRenderThread never(context, view);
        // A thread never started refuses every kind of work and returns false instead of blocking.
        EXPECT_FALSE(never.run(job));
        EXPECT_FALSE(never.runFrames(1));
        EXPECT_FALSE(never.redraw());
        EXPECT_FALSE(never.running());
        never.stop();
        // After stop, start no longer launches a thread, so the count stays 0.
        never.start();  // stopping is final
        EXPECT_FALSE(never.running());
        EXPECT_EQ(zarvitThreadsRunning, 0);
    }
    {
        Rig stopped(0);
        stopped.go();
        stopped.thread.stop();
        EXPECT_FALSE(stopped.thread.running());
        EXPECT_FALSE(stopped.thread.run(job));
    }
    {
        Rig quitting(0);
        quitting.go();
        quitting.clock.waitParked();
        // The quit ends this thread through the global flag, and from then on run refuses work
        // like a stopped thread.
        ASSERT_TRUE(zarvoStopAllRenderThreads(std::chrono::milliseconds(60000)));
        EXPECT_FALSE(quitting.thread.running());
        EXPECT_FALSE(quitting.thread.run(job));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(zarvitThreadsRunning, 0);
}

TEST(ZarvoRenderThreadJobs, WaitingWhileHoldingTheRenderLockAborts) {
    // The threadsafe style re-runs the test in a fresh process, which death tests need when other
    // threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeContext context;
    FakeView view(context);
    ZarvoRenderThread thread(context, view);
    // Waiting on the render thread while holding the lock it must take would never end, so run
    // aborts with this message. Here it aborts even though the thread was never started, so the
    // lock check comes before the running check.
    EXPECT_DEATH(
        {
            ZarvoRenderLockGuard guard(renderLock());
            (void)thread.run([] {});
        },
        "holds renderLock");
    EXPECT_DEATH(
        {
            ZarvoRenderLockGuard guard(renderLock());
            thread.stop();
        },
        "holds renderLock");
}

TEST(ZarvoRenderThreadLifecycle, CountRisesBeforeTheThreadRunsAndFallsAtItsEnd) {
    ASSERT_EQ(zarvitThreadsRunning, 0);
    FakeContext context;
    FakeView view(context);
    ZarvoRenderThread thread(context, view);
    // Holding attach stops the new thread at its first step, so the count seen next must come from
    // start() itself.
    context.holdAttach();
    thread.start();
    EXPECT_EQ(zarvitThreadsRunning, 1) << "counted before its first step";
    EXPECT_TRUE(thread.running());
    context.waitAttached();
    EXPECT_EQ(zarvitThreadsRunning, 1);
    context.releaseAttach();
    // stop joins the thread, so the count is back to 0 when it returns.
    thread.stop();
    EXPECT_EQ(zarvitThreadsRunning, 0);
    thread.start();  // once only
    EXPECT_EQ(zarvitThreadsRunning, 0);
    EXPECT_FALSE(thread.running());
}

TEST(ZarvoRenderThreadLifecycle, StopBeforeInitializedRunsTheLastJobAndEnds) {
    FakeContext context;
    FakeView view(context);
    ZarvoRenderThread thread(context, view);
    thread.start();  // set-up never completes
    context.waitAttached();
    // setInitialized is never called, yet the job runs, so jobs are served while set-up is
    // pending.
    ASSERT_TRUE(thread.run([&] { context.note("job"); })) << "jobs are served before set-up ends";
    std::thread::id lastOn;
    int lastRuns = 0;
    thread.stop([&] {
        lastOn = std::this_thread::get_id();
        EXPECT_TRUE(renderLock().heldByThisThread());
        EXPECT_TRUE(context.currentHere());
        ++lastRuns;
        context.note("last");
    });
    EXPECT_EQ(lastRuns, 1);
    EXPECT_NE(lastOn, std::this_thread::get_id());
    // The last job runs after every earlier job and before the context is released and detached.
    EXPECT_EQ(context.log(), (std::vector<std::string>{"attach", "job", "last", "doneCurrent", "detach"}));
    EXPECT_EQ(view.renders, 0);
    EXPECT_EQ(zarvitThreadsRunning, 0);
    thread.stop([&] { ++lastRuns; });
    // With the thread already gone, the second stop runs its job on the caller.
    EXPECT_EQ(lastRuns, 2) << "a later stop has no thread, so runs its job in place";
}

TEST(ZarvoRenderThreadLifecycle, QuitBeforeInitializedEndsTheWait) {
    StopFlagReset reset;
    FakeContext context;
    FakeView view(context);
    ZarvoRenderThread thread(context, view);
    thread.start();
    context.waitAttached();
    // The thread waits for set-up with no timeout: only the wake of the quit can end it.
    EXPECT_TRUE(zarvoStopAllRenderThreads(std::chrono::milliseconds(60000)));
    EXPECT_EQ(zarvitThreadsRunning, 0);
    EXPECT_FALSE(thread.running());
}

TEST(ZarvoRenderThreadLifecycle, TeardownAfterQuitRunsOnTheCaller) {
    StopFlagReset reset;
    Rig rig(2);
    rig.go();
    rig.clock.waitParked();
    // After the quit the thread has ended, so stop has no thread to hand the last job to.
    ASSERT_TRUE(zarvoStopAllRenderThreads(std::chrono::milliseconds(60000)));
    std::thread::id lastOn;
    bool current = false, locked = false;
    rig.thread.stop([&] {
        lastOn = std::this_thread::get_id();
        current = rig.context.currentHere();
        locked = renderLock().heldByThisThread();
    });
    // The job ran on the caller, which first took the lock and made the context current for it.
    EXPECT_EQ(lastOn, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(rig.context.currentHere()) << "released after the job";
}

TEST(ZarvoRenderThreadLifecycle, LastJobIsTheLastWorkAndItsErrorReachesStop) {
    Rig rig(3);
    rig.go();
    rig.clock.waitParked();
    ASSERT_TRUE(rig.thread.run([&] { rig.context.note("job"); }));
    // The exception thrown by the last job on the render thread is rethrown from stop on the
    // caller.
    EXPECT_THROW(rig.thread.stop([&] {
        rig.context.note("last");
        throw std::runtime_error("teardown failed");
    }),
                 std::runtime_error);
    const std::vector<std::string> log = rig.context.log();
    ASSERT_GE(log.size(), 4u);
    // Only the tail is checked: the frames before the job add their own entries ahead of it.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"job", "last", "doneCurrent", "detach"}));
    EXPECT_EQ(rig.thread.framesRendered(), 3u);
    // The error is handed over once, so a second stop has nothing to rethrow.
    EXPECT_NO_THROW(rig.thread.stop()) << "the error was raised once";
}

TEST(ZarvoRenderThreadLifecycle, FrameErrorIsKeptAndTheLoopGoesOn) {
    Rig rig(3);
    rig.view.throwInPeriodical = true;
    rig.go();
    rig.clock.waitParked();
    // The loop keeps a frame's exception instead of ending. takeFrameError hands it over and
    // clears it, so the next call returns null.
    const std::exception_ptr error = rig.thread.takeFrameError();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    EXPECT_FALSE(rig.thread.takeFrameError());
    // Three parked passes gave three inputs, so each pass still ran its frame after the earlier
    // throws.
    EXPECT_EQ(rig.view.inputs().size(), 3u) << "every pass tried its frame";
    EXPECT_TRUE(rig.thread.run([] {}));
}

TEST(ZarvoRenderThreadDriver, RunsFramesAsOneJobWhileTheLoopIsPaused) {
    Rig rig(4);
    rig.thread.setLoopPaused(true);
    rig.go();
    rig.clock.waitParked();
    // With the loop paused, runFrames runs all three frames inside one job, each with a step, a
    // render and a swap.
    ASSERT_TRUE(rig.thread.runFrames(3));
    EXPECT_EQ(rig.thread.framesRendered(), 3u);
    EXPECT_EQ(rig.view.unguarded, 0);
    std::vector<std::string> expected = {"attach"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {"periodical", "render", "swap"});
    EXPECT_EQ(rig.context.log(), expected);

    ASSERT_TRUE(rig.thread.redraw());
    EXPECT_EQ(rig.view.renders, 4);
    // redraw renders once and swaps without calling periodical, so the step count and the frame
    // count stay put.
    EXPECT_EQ(rig.view.inputs().size(), 3u) << "a redraw takes no step";
    EXPECT_EQ(rig.thread.framesRendered(), 3u);
}

TEST(ZarvoRenderThreadDriver, ClickShorterThanAFrameReachesTheFrameWhole) {
    Rig rig(0);
    rig.thread.setLoopPaused(true);
    rig.go();
    rig.clock.waitParked();
    ZarvoMouseQueue& mouse = rig.thread.mouseQueue();
    // The press carries 1 in its last field; the release is pushed without it and reaches the
    // frame carrying that same 1.
    mouse.push(ZarvoMouseKind::press, 10, 20, 110, 120, 1);
    mouse.push(ZarvoMouseKind::release, 10, 20, 110, 120);
    ASSERT_TRUE(rig.thread.runFrames(2));
    const auto inputs = rig.view.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], (std::vector<ZarvoMouseEvent>{{ZarvoMouseKind::press, 10, 20, 110, 120, 1},
                                                       {ZarvoMouseKind::release, 10, 20, 110, 120, 1}}));
    // Both events of the click reach the first frame together, and the second frame gets an empty
    // list.
    EXPECT_TRUE(inputs[1].empty()) << "each event reaches one frame";
}

TEST(ZarvoRenderThreadDriver, ARecordedFrameIsReadBetweenTheRenderAndTheSwap) {
    Rig rig(4);
    rig.view.recording = true;  // the loop stands still: frames come from jobs only
    rig.go();
    rig.clock.waitParked();
    bool guarded = false;
    // With true, the frame takes a step before rendering; the read runs after render and before
    // swap, under the lock with the context current.
    ASSERT_TRUE(rig.thread.renderFrame(true, [&] {
        rig.context.note("read");
        guarded = renderLock().heldByThisThread() && rig.context.currentHere();
    }));
    // With false, the frame only renders, reads and swaps, as the log below shows.
    ASSERT_TRUE(rig.thread.renderFrame(false, [&] { rig.context.note("read"); }));
    EXPECT_TRUE(guarded);
    EXPECT_EQ(rig.context.log(), (std::vector<std::string>{"attach", "periodical", "render", "read", "swap", "render",
                                                           "read", "swap"}));
    EXPECT_EQ(rig.thread.framesRendered(), 2u);
    rig.thread.stop();
    // After stop, renderFrame returns false and never runs its read.
    EXPECT_FALSE(rig.thread.renderFrame(true, [&] { rig.context.note("late"); }));
}
