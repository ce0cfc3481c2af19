/*
 * Tests the program-wide millisecond clock and the two timers built on it. get_millisecs returns a
 * trap function's value when one is set, even while paused, otherwise the raw clock shifted by
 * pauses and added jumps, unless raw_clock_flag makes it read the raw clock outright.
 * VemoTimeCounter is a stopwatch whose elapsed value freezes while locked, and VemoRateManager
 * decides on each begin_update whether an update is due: every call between a floor and a ceiling,
 * after a fixed period, or after a period it derives from measured frames. Differences are taken
 * modulo 2^32, so timing holds across the wrap. The fixture installs a fake clock and restores
 * trap, flags and pause, which the whole program shares.
 */
#include "Core/VemoRateManager.h"
#include "Core/VemoTimeCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A global so that fake_clock, a plain function pointer with no state, can read it; tests move it
// with advance or by assignment.
VemoULong fake_now = 0;
VemoULong fake_clock() { return fake_now; }

// Every test starts on the trap clock and leaves the program-wide clock as it found it.
class TimeCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 1000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
    }
    void TearDown() override {
        VemoTimeCounter::set_millisecs_trap(nullptr);
        // All three shared settings are reset, so a later test, fixture or not, finds the raw
        // clock running unpaused.
        VemoTimeCounter::set_flags_millisecs(0);
        VemoTimeCounter::pause_millisecs(false);
    }
    static void advance(VemoULong ms) { fake_now += ms; }
};

}  // namespace

// Half a millisecond rounds up: 1499 us gives 1 and 1500 gives 2. The wrap case is 2^32 ms plus
// 1.499 ms, which rounds to 2^32 + 1 and keeps only the low 32 bits, 1. The last case expects (us
// + 500) / 1000, computed without passing the 64-bit limit.
TEST(VemoTimeCounterClock, RoundsMicrosecondsToNearestMillisecondAndWraps) {
    struct Case {
        uint64_t us;
        VemoULong ms;
    } cases[] = {
        {0, 0},
        {499, 0},
        {500, 1},
        {1499, 1},
        {1500, 2},
        {uint64_t(0xFFFFFFFFu) * 1000, 0xFFFFFFFFu},
        {uint64_t(0x100000000u) * 1000 + 1499, 1},  // one turn of the 32-bit range later
        {UINT64_MAX - 1000, VemoULong((UINT64_MAX - 500) / 1000)},
    };
    for (const auto& c : cases) EXPECT_EQ(VemoTimeCounter::microseconds_to_millisecs(c.us), c.ms) << c.us;
}

TEST(VemoTimeCounterClock, RawClockIsMonotonic) {
    const VemoULong a = VemoTimeCounter::lowlevel_get_millisecs();
    const VemoULong b = VemoTimeCounter::lowlevel_get_millisecs();
    // Unsigned subtraction: were b before a, the difference would wrap to nearly 2^32 and fail.
    EXPECT_LT(b - a, 1000u);  // modulo 2^32: b is not before a
}

TEST_F(TimeCounterTest, TrapReplacesTheClockPausedOrNot) {
    EXPECT_EQ(VemoTimeCounter::get_millisecs_trap(), &fake_clock);
    EXPECT_EQ(VemoTimeCounter::get_millisecs(), 1000u);
    VemoTimeCounter::pause_millisecs(true);
    EXPECT_TRUE(VemoTimeCounter::is_paused_millisecs());
    advance(25);
    // Even paused, the trap's value passes straight through.
    EXPECT_EQ(VemoTimeCounter::get_millisecs(), 1025u);
}

TEST_F(TimeCounterTest, RawClockFlagOverridesTrapAndPause) {
    fake_now = 7;
    VemoTimeCounter::pause_millisecs(true);
    VemoTimeCounter::set_flags_millisecs(VemoTimeCounter::raw_clock_flag);
    EXPECT_EQ(VemoTimeCounter::get_flags_millisecs(), VemoTimeCounter::raw_clock_flag);
    const VemoULong before = VemoTimeCounter::lowlevel_get_millisecs();
    const VemoULong now = VemoTimeCounter::get_millisecs();
    const VemoULong after = VemoTimeCounter::lowlevel_get_millisecs();
    // Both differences are taken from before, so now lies between the two raw readings;
    // get_millisecs read the raw clock, not the trap's 7, and was not frozen by the pause.
    EXPECT_LE(now - before, after - before);
}

TEST_F(TimeCounterTest, PauseFreezesTheEngineClockAndResumeContinuesFromThere) {
    // Without the trap the pause acts on the real clock.
    VemoTimeCounter::set_millisecs_trap(nullptr);
    VemoTimeCounter::pause_millisecs(true);
    const VemoULong t = VemoTimeCounter::get_millisecs();
    // The raw clock must move for the pause to mean anything; this waits about 3 ms at most.
    const VemoULong raw0 = VemoTimeCounter::lowlevel_get_millisecs();
    // The loop is capped by a count as well as by time, so it cannot hang; the ASSERT stops the
    // test if the raw clock never moved 3 ms.
    for (int i = 0; i < 100000000 && VemoTimeCounter::lowlevel_get_millisecs() - raw0 < 3; ++i) {
    }
    ASSERT_GE(VemoTimeCounter::lowlevel_get_millisecs() - raw0, 3u);
    EXPECT_EQ(VemoTimeCounter::get_millisecs(), t);
    VemoTimeCounter::pause_millisecs(true);  // no change of state: nothing happens
    EXPECT_EQ(VemoTimeCounter::get_millisecs(), t);
    VemoTimeCounter::pause_millisecs(false);
    EXPECT_FALSE(VemoTimeCounter::is_paused_millisecs());
    // On resume it continues from the frozen t, not from the raw time that passed meanwhile.
    EXPECT_LE(VemoTimeCounter::get_millisecs() - t, 1u);
}

TEST_F(TimeCounterTest, AddMillisecsJumpsAhead) {
    VemoTimeCounter::set_millisecs_trap(nullptr);
    const VemoULong before = VemoTimeCounter::get_millisecs();
    VemoTimeCounter::add_millisecs(100000);
    const VemoULong jumped = VemoTimeCounter::get_millisecs() - before;
    // Undone at once, since the offset is program-wide; the check below allows under a second for
    // the time the test itself takes.
    VemoTimeCounter::add_millisecs(-100000);
    EXPECT_GE(jumped, 100000u);
    // 100000 plus at most a second of real time between the two readings.
    EXPECT_LT(jumped, 101000u);
    EXPECT_LT(VemoTimeCounter::get_millisecs() - before, 1000u);
}

TEST_F(TimeCounterTest, AJumpMadeWhilePausedIsKeptWhenTheClockRunsAgain) {
    VemoTimeCounter::set_millisecs_trap(nullptr);
    // For -100000, VemoULong(amount) wraps, so t + VemoULong(amount) is t - 100000 modulo 2^32.
    for (const VemoLong amount : {VemoLong(100000), VemoLong(-100000), VemoLong(1)}) {
        SCOPED_TRACE(amount);
        VemoTimeCounter::pause_millisecs(true);
        const VemoULong t = VemoTimeCounter::get_millisecs();
        VemoTimeCounter::add_millisecs(amount);
        // Still paused, at the jumped time.
        EXPECT_EQ(VemoTimeCounter::get_millisecs(), t + VemoULong(amount));
        VemoTimeCounter::pause_millisecs(false);
        const VemoULong resumed = VemoTimeCounter::get_millisecs() - (t + VemoULong(amount));
        EXPECT_LT(resumed, 1000u);  // runs on from the jumped time, not from t
        // Takes the jump back so the next amount starts from the real clock.
        VemoTimeCounter::add_millisecs(-amount);
    }
}

TEST_F(TimeCounterTest, StopwatchMeasuresStopsAndLocks) {
    VemoTimeCounter w;
    // A new stopwatch is stopped and reports 0.
    EXPECT_TRUE(w.stopped);
    EXPECT_EQ(w.get_elapsed(), 0u);
    w.restart();
    advance(120);
    EXPECT_EQ(w.get_elapsed(), 120u);
    w.lock();
    advance(30);
    EXPECT_EQ(w.get_elapsed(), 120u);  // locked: not recomputed
    w.unlock();
    // Unlocking recomputes the frozen value: 120 + 30 = 150.
    EXPECT_EQ(w.elapsed, 150u);
    w.stop();
    advance(1000);
    // Stopped, it keeps 150 however far the clock moves.
    EXPECT_EQ(w.get_elapsed(), 150u);
    w.restart();
    EXPECT_EQ(w.elapsed, 150u);  // kept until the next query
    EXPECT_EQ(w.get_elapsed(), 0u);
}

TEST_F(TimeCounterTest, StopwatchAcrossThe32BitWrap) {
    fake_now = 0xFFFFFFF0u;
    VemoTimeCounter w;
    w.restart();
    fake_now = 0x10;
    // 0x10 ms up to the wrap plus 0x10 after it gives 0x20, by unsigned subtraction.
    EXPECT_EQ(w.get_elapsed(), 0x20u);
}

TEST_F(TimeCounterTest, EveryCallModeWithFloorAndCeiling) {
    VemoRateManager r;  // mode 1, 40, ceiling 500, floor 1, stopped
    ASSERT_EQ(r.mode, vrx_Rate_EveryCall);
    EXPECT_TRUE(r.begin_update());  // a stopped stopwatch skips the floor
    EXPECT_EQ(r.elapsed, 0u);
    // A due begin_update leaves the manager locked; the caller must unlock it.
    EXPECT_TRUE(r.locked);
    r.unlock();
    // No time has passed: elapsed 0 is below the floor of 1, and a refused update leaves it
    // unlocked.
    EXPECT_FALSE(r.begin_update());  // same millisecond: below the floor
    EXPECT_FALSE(r.locked);
    advance(800);
    EXPECT_TRUE(r.begin_update());
    EXPECT_EQ(r.elapsed, 500u);  // clamped to the ceiling
    // The clamped elapsed becomes the recorded rate.
    EXPECT_EQ(r.rate_fixed, 500u);
    advance(10);
    EXPECT_EQ(r.get_elapsed(), 500u);  // still locked for the caller
    r.unlock();
    // Unlock recomputes from the last due update: 10 ms since it.
    EXPECT_EQ(r.elapsed, 10u);
    advance(7);
    EXPECT_TRUE(r.begin_update());
    // Measured from the update 17 ms ago, not from the unlock.
    EXPECT_EQ(r.elapsed, 17u);
}

TEST_F(TimeCounterTest, FixedModeWaitsForThePeriod) {
    VemoRateManager r;
    r.mode = vrx_Rate_Fixed;
    r.rate_fixed = 40;
    // Starts the stopwatch, so the period is measured from here.
    r.restart();
    advance(30);
    // 30 is short of 40: not due, and not locked.
    EXPECT_FALSE(r.begin_update());
    EXPECT_FALSE(r.locked);
    advance(20);
    EXPECT_TRUE(r.begin_update());
    // elapsed is the real 50 since restart, not the period.
    EXPECT_EQ(r.elapsed, 50u);
    r.unlock();
    advance(39);
    EXPECT_FALSE(r.begin_update());
    advance(1);
    // 40 since the last due update: exactly one period is enough.
    EXPECT_TRUE(r.begin_update());
    EXPECT_EQ(r.elapsed, 40u);
    EXPECT_EQ(r.rate_fixed, 40u);
}

TEST_F(TimeCounterTest, SelfRegulatedPeriod) {
    VemoRateManager r;
    r.mode = vrx_Rate_AutoRegulated;
    r.rate_fixed = 99;
    r.elapsed = 0;
    // An elapsed of 0 sets the period to 40, replacing the 99.
    r.update_autoregulate();
    EXPECT_EQ(r.rate_fixed, 40u);

    for (int i = 0; i < 16; ++i) {
        r.elapsed = 20;
        r.update_autoregulate();
    }
    EXPECT_EQ(r.rate_fixed, 40u);  // 16 gathered; the next call takes their mean
    r.update_autoregulate();
    // The mean of the sixteen samples: 16 × 20 / 16 = 20, and counting starts over.
    EXPECT_EQ(r.rate_fixed, 20u);
    EXPECT_EQ(r.rate_auto_framecount, 0u);

    for (int i = 0; i < 3; ++i) {
        r.elapsed = 30;
        r.update_autoregulate();
    }
    r.elapsed = 600;
    r.update_autoregulate();
    // After three samples of 30, the 600 ends the gathering: the period becomes 30 and both
    // counters go back to 0.
    EXPECT_EQ(r.rate_fixed, 30u);
    EXPECT_EQ(r.rate_auto_framecount, 0u);
    EXPECT_EQ(r.rate_auto_ratetotal, 0u);
}

TEST_F(TimeCounterTest, SelfRegulatedUpdatesOnTheTrapClock) {
    VemoRateManager r;
    r.mode = vrx_Rate_AutoRegulated;
    r.rate_floor = 0;
    EXPECT_FALSE(r.begin_update());  // first measure is 0: period 40, nothing due yet
    EXPECT_EQ(r.rate_fixed, 40u);
    // The first begin_update also starts the stopwatch.
    EXPECT_FALSE(r.stopped);
    advance(40);
    EXPECT_TRUE(r.begin_update());
    EXPECT_EQ(r.elapsed, 40u);
    r.unlock();
    advance(45);
    EXPECT_TRUE(r.begin_update());
    EXPECT_EQ(r.elapsed, 45u);
    EXPECT_EQ(r.rate_auto_framecount, 2u);
    // Both frames were gathered: 40 + 45 = 85.
    EXPECT_EQ(r.rate_auto_ratetotal, 85u);
}

TEST_F(TimeCounterTest, RateManagerAcrossThe32BitWrap) {
    fake_now = 0xFFFFFFFFu - 5;
    VemoRateManager r;
    // A new manager is stopped, so its first update is due at once.
    EXPECT_TRUE(r.begin_update());
    r.unlock();
    fake_now = 20;  // 26 ms later, past the wrap
    EXPECT_TRUE(r.begin_update());
    EXPECT_EQ(r.elapsed, 26u);
}
