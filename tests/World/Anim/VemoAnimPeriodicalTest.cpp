// The frame clock on the trap clock: when frames are due, what a frame sends, picking frames,
// replacing and deleting the clock, also from inside a frame. Nothing here sleeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Core/VemoTimeCounter.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoWorld.h"
#include "fakes/MessageRecorder.h"
#include "fakes/ScriptedListener.h"

namespace {

VemoULong fake_now = 0;
VemoULong fake_clock() { return fake_now; }

bool hears(const VemoBroadcaster& broadcaster, const VemoListener* listener) {
    for (const VemoListener* l : broadcaster.listeners)
        if (l == listener) return true;
    return false;
}

// Each test runs on the trap clock, with the class-wide settings cleared, and leaves the
// program-wide clock and the singleton as it found them.
class FrameClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 5000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
    }
    void TearDown() override {
        VemoTimeCounter::set_millisecs_trap(nullptr);
        VemoAnimPeriodical::picking_mode = nullptr;
        VemoAnimPeriodical::quick_refresh = false;
    }

    // Wires a recorder to both broadcasters of the clock; the log holds -604 and -605.
    void listen(VemoAnimPeriodical& clock) {
        clock.update_broadcaster.addlistener(&on_update);
        clock.render_broadcaster.addlistener(&on_render);
    }
    // The 1-based numbers of the slices, `ms` apart, that made a frame.
    std::vector<int> frames_over(VemoAnimPeriodical& clock, int slices, VemoULong ms) {
        std::vector<int> frames;
        for (int i = 1; i <= slices; ++i) {
            if (i > 1) fake_now += ms;
            const size_t before = log.size();
            clock.spend_time();
            if (log.size() != before) frames.push_back(i);
        }
        return frames;
    }

    std::vector<VemoLong> log;
    MessageRecorder on_update{&log}, on_render{&log};
};

TEST_F(FrameClockTest, AFrameIsDueWhenTheGatheredTimeExceedsThePeriod) {
    const struct {
        VemoLong period;
        VemoULong slice_ms;
        int slices;
        std::vector<int> frames;
    } cases[] = {
        // The counter is stopped at the first slice; then 15, 30, 45 (remainder 5), 20, 35, 50
        // (10), 25, 40 (equal: no frame, 40 kept), 55 (15), 30, 45.
        {40, 15, 12, {1, 4, 7, 10, 12}},
        // 30, 60, 90, 120 (20), 50, 80, 110 (10), 40, 70, 100 (equal, kept), 130 (30), 60, 90, 120.
        {100, 30, 15, {1, 5, 8, 12, 15}},
        // Slices longer than the period: one frame each, never two.
        {10, 35, 4, {1, 2, 3, 4}},
        // Reaching the period exactly is not yet a frame, but the time stays: 25, 50, 75 (25),
        // 50, 75 (25), 50, 75.
        {50, 25, 8, {1, 4, 6, 8}},
        // A negative period makes only the first frame.
        {-5, 100, 5, {1}},
    };
    for (const auto& c : cases) {
        VemoAnimPeriodical clock;
        listen(clock);
        clock.period = c.period;
        log.clear();
        EXPECT_EQ(frames_over(clock, c.slices, c.slice_ms), c.frames) << c.period << " / " << c.slice_ms;
        EXPECT_GE(clock.accumulated, 0);
        EXPECT_LE(clock.accumulated, c.period > 0 ? c.period : 0);
    }
}

TEST_F(FrameClockTest, ABusyMainLoopOfShortSlicesGetsAFrameEveryPeriod) {
    // A main loop that hands out a slice every millisecond: a 40 ms clock makes 25 frames in a
    // second, one every 40 slices once it runs.
    VemoAnimPeriodical clock;
    listen(clock);
    clock.period = 40;
    const std::vector<int> frames = frames_over(clock, 1001, 1);
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_EQ(frames[0], 1);
    EXPECT_EQ(frames[1], 42);  // the gathered time first passes 40 ms at 41
    for (size_t i = 2; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 40) << i;
    // Slices of no time at all never lose what was gathered.
    const VemoLong before = clock.accumulated;
    frames_over(clock, 5, 0);
    EXPECT_EQ(clock.accumulated, before);
}

TEST_F(FrameClockTest, AFrameUpdatesLogicThenRendersWithoutAPickRequest) {
    VemoAnimPeriodical clock;
    listen(clock);
    clock.period = 40;
    clock.spend_time();
    EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_UpdateLogic, vrsg_RenderFrame}));
    EXPECT_EQ(on_update.last_data, nullptr);
    EXPECT_EQ(on_render.last_data, nullptr);
    // The counter runs from this slice on.
    EXPECT_FALSE(clock.counter.stopped);
    fake_now += 41;
    EXPECT_EQ(clock.counter.get_elapsed(), 41u);
}

TEST_F(FrameClockTest, PeriodZeroOrQuickRefreshMakesAFrameAtEverySliceWithoutTheCounter) {
    for (const bool quick : {false, true}) {
        VemoAnimPeriodical clock;
        listen(clock);
        clock.period = quick ? 1000 : 0;
        VemoAnimPeriodical::quick_refresh = quick;
        log.clear();
        for (int i = 0; i < 3; ++i) clock.spend_time();  // no time passes at all
        EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_UpdateLogic, vrsg_RenderFrame, vrsg_UpdateLogic,
                                              vrsg_RenderFrame, vrsg_UpdateLogic, vrsg_RenderFrame}))
            << quick;
        EXPECT_TRUE(clock.counter.stopped) << quick;
        EXPECT_EQ(clock.accumulated, 0) << quick;
    }
}

TEST_F(FrameClockTest, APickingFrameSendsOnlyTheRenderMessageWithTheRequestWhateverThePeriod) {
    VemoAnimPeriodical clock;
    listen(clock);
    clock.period = 40;
    clock.spend_time();  // the first frame; the next is not due for 40 ms
    log.clear();
    int request = 0;  // identity only
    VemoAnimPeriodical::picking_mode = reinterpret_cast<VemoPickRequest*>(&request);
    fake_now += 1;
    clock.spend_time();
    EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_RenderFrame}));
    EXPECT_EQ(on_render.last_data, &request);
    // Picking leaves the normal frames' timing alone.
    VemoAnimPeriodical::picking_mode = nullptr;
    log.clear();
    fake_now += 10;
    clock.spend_time();
    EXPECT_TRUE(log.empty());
}

TEST_F(FrameClockTest, AVeryLongSliceIsOneFrameAndKeepsTheRemainderInRange) {
    VemoAnimPeriodical clock;
    listen(clock);
    clock.period = 40;
    clock.spend_time();
    log.clear();
    // Longer than the largest signed 32-bit count: a suspended program comes back.
    fake_now += 3000000017u;
    clock.spend_time();
    EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_UpdateLogic, vrsg_RenderFrame}));
    EXPECT_EQ(clock.accumulated, VemoLong(3000000017u % 40u));
}

TEST_F(FrameClockTest, TheMainLoopGivesTheClockItsSlicesUnlessItIsSkipped) {
    VemoAnimPeriodical clock;
    listen(clock);
    VemoPeriodical::devote_time();
    EXPECT_EQ(log, (std::vector<VemoLong>{vrsg_UpdateLogic, vrsg_RenderFrame}));
    clock.periodical_skip = true;
    VemoPeriodical::devote_time();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(FrameClockTest, TheSingletonIsMadeOnceAndReplacingItMovesEveryListenerInOrder) {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);  // a clock no earlier test listens to
    VemoAnimPeriodical* const old = VemoAnimPeriodical::get_anim_periocial();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(VemoAnimPeriodical::get_anim_periocial(), old);
    EXPECT_EQ(old->period, 0);

    std::vector<std::string> names;
    ScriptedListener a("a", &names), b("b", &names), c("c", &names), mine("mine", &names);
    old->update_broadcaster.addlistener(&a);
    old->update_broadcaster.addlistener(&b);
    old->render_broadcaster.addlistener(&c);
    old->render_broadcaster.addlistener(&a);
    auto* fresh = new VemoAnimPeriodical;
    fresh->update_broadcaster.addlistener(&mine);
    fresh->update_broadcaster.addlistener(&b);  // already there: not linked twice
    const size_t listening = old->update_broadcaster.listeners.size();
    {
        VemoWorld w;
        EXPECT_TRUE(hears(old->update_broadcaster, &w));
        EXPECT_EQ(old->update_broadcaster.listeners.size(), listening + 1);
    }
    // A deleted world leaves the clock (its address is not looked for: it no longer points anywhere).
    EXPECT_EQ(old->update_broadcaster.listeners.size(), listening);
    VemoWorld kept;
    EXPECT_TRUE(hears(old->update_broadcaster, &kept));

    VemoAnimPeriodical::replace_anim_periocial(fresh);
    EXPECT_EQ(VemoAnimPeriodical::get_anim_periocial(), fresh);
    EXPECT_EQ(fresh->update_broadcaster.listeners, (std::list<VemoListener*>{&mine, &b, &a, &kept}));
    EXPECT_EQ(fresh->render_broadcaster.listeners, (std::list<VemoListener*>{&c, &a}));
    // The old clock is gone: its links with the listeners went with it.
    EXPECT_EQ(a.broadcasters.size(), 2u);
    for (const auto& link : a.broadcasters)
        EXPECT_TRUE(link.broadcaster == &fresh->update_broadcaster ||
                    link.broadcaster == &fresh->render_broadcaster);
    fresh->spend_time();
    EXPECT_EQ(names, (std::vector<std::string>{"mine", "b", "a", "c", "a"}));

    // Replacing the clock by itself changes nothing.
    VemoAnimPeriodical::replace_anim_periocial(fresh);
    EXPECT_EQ(VemoAnimPeriodical::get_anim_periocial(), fresh);
    EXPECT_EQ(fresh->update_broadcaster.listeners.size(), 4u);

    // Null deletes the clock; the next one asked for is new and has no listeners.
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    EXPECT_EQ(VemoAnimPeriodical::anim_periodical, nullptr);
    EXPECT_TRUE(a.broadcasters.empty());
    EXPECT_TRUE(kept.broadcasters.empty());
    VemoAnimPeriodical* const next = VemoAnimPeriodical::get_anim_periocial();
    EXPECT_TRUE(next->update_broadcaster.listeners.empty());
    EXPECT_TRUE(next->render_broadcaster.listeners.empty());
}

TEST_F(FrameClockTest, DeletingTheSingletonDirectlyLeavesNoDanglingClock) {
    delete VemoAnimPeriodical::get_anim_periocial();
    EXPECT_EQ(VemoAnimPeriodical::anim_periodical, nullptr);
    EXPECT_NE(VemoAnimPeriodical::get_anim_periocial(), nullptr);
}

TEST_F(FrameClockTest, TheExitHelperDeletesTheClockAndUnlinksItsListeners) {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    VemoWorld world;
    ASSERT_EQ(world.broadcasters.size(), 1u);
    { VemoAnimPeriodicalAutoDtor at_exit; }
    EXPECT_EQ(VemoAnimPeriodical::anim_periodical, nullptr);
    EXPECT_TRUE(world.broadcasters.empty());
}

TEST_F(FrameClockTest, ReplacingTheClockDuringItsOwnFrameEndsThatFrameSafely) {
    // The listener that replaces the clock hears -604; the old clock is then gone, so the frame
    // stops there and its -605 never goes out, while the moved listeners hear the new clock.
    for (const bool with_new_clock : {true, false}) {
        VemoAnimPeriodical::replace_anim_periocial(new VemoAnimPeriodical);
        VemoAnimPeriodical* const clock = VemoAnimPeriodical::get_anim_periocial();
        clock->period = 40;
        std::vector<std::string> names;
        ScriptedListener replacer("replacer", &names), later("later", &names), renderer("renderer", &names);
        replacer.on_message = [&](VemoLong message, void*) {
            if (message == vrsg_UpdateLogic)
                VemoAnimPeriodical::replace_anim_periocial(with_new_clock ? new VemoAnimPeriodical : nullptr);
        };
        clock->update_broadcaster.addlistener(&replacer);
        clock->update_broadcaster.addlistener(&later);
        clock->render_broadcaster.addlistener(&renderer);
        VemoPeriodical::devote_time();
        EXPECT_EQ(names, (std::vector<std::string>{"replacer"})) << with_new_clock;
        VemoAnimPeriodical* const now = VemoAnimPeriodical::get_anim_periocial();
        EXPECT_EQ(now->render_broadcaster.listeners.size(), with_new_clock ? 1u : 0u);
        names.clear();
        replacer.on_message = nullptr;
        now->spend_time();
        EXPECT_EQ(names, with_new_clock ? (std::vector<std::string>{"replacer", "later", "renderer"})
                                        : std::vector<std::string>{})
            << with_new_clock;
    }
}

}  // namespace
