/*
 * Drives VemoAnim, the frame player, over a VemoAnimDef and checks which frame it shows, the time
 * left on that frame and that next_frame always equals find_next_frame(). Each frame is labelled
 * through its offset_x by label(), so shown() turns the current frame into a small number, with 0
 * meaning none. PlayTable replays short scripted cases built from Action steps. The later tests
 * cover advance_frame's end report, backward and ping-pong order, very large updates against the
 * integer ReferencePlayer, tiny durations, foreign frames, definition locks, frames that leave the
 * definition while playing, and the player's stored record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/Anim/AnimTestTools.h"
#include "World/Anim/VemoAnim.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Anim/VemoCanvasAnimDef.h"

namespace {

// NaN is the "not checked" mark for Action::left, and it is also fed in as a frame duration and as
// an elapsed time.
const float nan_ms = std::numeric_limits<float>::quiet_NaN();
const float inf_ms = std::numeric_limits<float>::infinity();

// Frames labelled by their offset_x: sequence s, position p is s * 10 + p + 1.
void label(VemoAnimDef& def) {
    // For example, the second frame of sequence 1 gets 1 * 10 + 2 = 12. Labels stay distinct while
    // no sequence holds more than ten frames.
    for (size_t s = 0; s < def.sequences.size(); ++s) {
        int p = 0;
        // The pre-increment makes the first frame 1 rather than 0, so no frame ever carries the
        // label that shown() uses for "no frame".
        for (VemoAnimFrame* f : *def.sequences[s]) f->offset_x = float(s * 10 + ++p);
    }
}
int shown(const VemoAnim& a) { return a.current_frame ? int(a.current_frame->offset_x) : 0; }

// One scripted step of a PlayCase and the state expected right after it.
struct Action {
    enum Kind { Update, Pause, Resume, Sequence, FrameAt } kind;
    float value = 0;      // elapsed ms, or the sequence
    VemoLong pos = 0;     // restart flag for Sequence, position for FrameAt
    int frame = 0;        // the frame shown afterwards
    float left = nan_ms;  // the time left afterwards; NaN: not checked
};
// The first update only starts the first frame, so a U(…, 1, 40) on 40 ms frames expects the full
// 40 ms still left.
Action U(float ms, int frame, float left = nan_ms) { return {Action::Update, ms, 0, frame, left}; }
Action P(int frame) { return {Action::Pause, 0, 0, frame}; }
Action R(int frame) { return {Action::Resume, 0, 0, frame}; }
// The restart flag travels in pos, and the sequence travels as a float in value; both are turned
// back into VemoLong when the step is applied.
Action S(VemoLong s, bool restart, int frame) { return {Action::Sequence, float(s), restart, frame}; }
Action F(VemoLong s, VemoLong pos, int frame) { return {Action::FrameAt, float(s), pos, frame}; }

// Each inner vector of sequences becomes one sequence of the definition, in order, and an empty
// vector makes an empty sequence. By default play is time-based and loops.
struct PlayCase {
    std::string name;
    std::vector<std::vector<float>> sequences;  // frame durations
    bool time_based = true, loop = true, ping_pong = false;
    float scale = 1.0f;
    std::vector<Action> actions;
};

TEST(Anim, PlayTable) {
    // The usual single sequence of three 40 ms frames, labelled 1, 2 and 3.
    const std::vector<float> three = {40, 40, 40};
    // Worked example for the first case. The first update starts frame 1 with 40 left, and the
    // next two leave 24 and 8. The fourth spends 8 to end frame 1 and carries 8 into frame 2,
    // leaving 32. The sixth brings frame 2 to exactly 0, which already moves on to frame 3 with 40
    // left. Under scale 2 elapsed time is halved: 79 ms counts as 39.5, leaving 0.5.
    const std::vector<PlayCase> cases = {
        // clang-format off
        {"16 ms updates on 40 ms frames", {three}, true, true, false, 1,
         {U(16, 1, 40), U(16, 1, 24), U(16, 1, 8), U(16, 2, 32), U(16, 2, 16), U(16, 3, 40)}},
        {"a 100 ms jump", {three}, true, true, false, 1, {U(16, 1, 40), U(100, 3, 20), U(20, 1, 40)}},
        {"leftover time carries on", {{40, 10, 30}}, true, true, false, 1,
         {U(5, 1, 40), U(55, 3, 25), U(25, 1, 40), U(95, 1, 25)}},
        {"duration scale 2", {three}, true, true, false, 2,
         {U(16, 1, 40), U(40, 1, 20), U(40, 2, 40), U(79, 2, 0.5f)}},
        {"duration scale -2 counts as 2", {three}, true, true, false, -2, {U(16, 1, 40), U(80, 2, 40)}},
        {"duration scale 0 freezes time play", {three}, true, true, false, 0,
         {U(16, 1, 40), U(1000, 1, 40), U(1e9f, 1, 40)}},
        {"duration scale 0 leaves tick play", {three}, false, true, false, 0, {U(0, 1), U(0, 2), U(0, 3)}},
        {"loop", {three}, false, true, false, 1,
         {U(16, 1), U(16, 2), U(16, 3), U(16, 1), U(16, 2), U(16, 3)}},
        {"ping-pong", {three}, false, true, true, 1,
         {U(16, 1), U(16, 2), U(16, 3), U(16, 2), U(16, 1), U(16, 2)}},
        {"ping-pong by time", {three}, true, false, true, 1,
         {U(1, 1), U(40, 2), U(40, 3), U(40, 2), U(40, 1), U(40, 2), U(80, 2)}},
        {"no loop, no ping-pong", {three}, false, false, false, 1,
         {U(16, 1), U(16, 2), U(16, 3), U(16, 3), U(16, 3)}},
        {"no loop by time stops on the last frame", {three}, true, false, false, 1,
         {U(1, 1), U(1000, 3, 0), U(1000, 3, 0)}},
        {"one frame", {{40}}, false, true, false, 1, {U(16, 1), U(16, 1), U(16, 1)}},
        {"one frame by time", {{40}}, true, true, true, 1, {U(16, 1, 40), U(100, 1, 0), U(100, 1, 0)}},
        {"nested pause", {three}, true, true, false, 1,
         {U(16, 1, 40), U(16, 1, 24), P(1), P(1), U(100, 1, 24), R(1), U(100, 1, 24), R(1), U(16, 1, 40),
          U(16, 1, 24)}},
        {"a sequence beyond the last", {three, {40, 40}}, true, true, false, 1,
         {U(1, 1), S(9, false, 11), U(1, 11), S(1, true, 11), S(-4, true, 1)}},
        {"position 4 of 8 into 3 frames", {{40, 40, 40, 40, 40, 40, 40, 40}, three}, true, true, false, 1,
         {F(0, 4, 5), S(1, false, 13), F(0, 99, 8), F(0, -2, 1), S(1, false, 11)}},
        {"an empty sequence shows nothing", {three, {}}, true, true, false, 1,
         {U(1, 1), S(1, false, 0), U(50, 0), S(0, false, 1)}},
        {"a frame of 0 ms holds", {{40, 0, 40}}, true, true, false, 1,
         {U(1, 1, 40), U(45, 2, 0), U(1e6f, 2, 0)}},
        {"frames of NaN and negative ms hold", {{40, nan_ms, -5}}, true, true, false, 1,
         {U(1, 1, 40), U(45, 2, 0), U(1e6f, 2, 0), F(0, 2, 3), U(1, 3, 0), U(500, 3, 0)}},
        {"a first frame of NaN ms holds", {{nan_ms, 40}}, true, true, false, 1, {U(1, 1, 0), U(500, 1, 0)}},
        {"NaN, infinite and negative elapsed time play nothing", {three}, true, true, false, 1,
         {U(1, 1, 40), U(10, 1, 30), U(nan_ms, 1, 30), U(-25, 1, 30), U(inf_ms, 1, 30)}},
        {"ticks per frame", {{40, 40}}, false, true, false, 1, {U(0, 1), U(0, 1), U(0, 2), U(0, 2), U(0, 1)}},
        // clang-format on
    };
    // Every case builds its own definition and player, so nothing carries over from one case to
    // the next.
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoAnimDef def;
        for (size_t s = 0; s < c.sequences.size(); ++s) {
            // The sequence count is grown to s + 1 before sequence s gets its frames; an empty
            // duration list still creates its sequence.
            def.setnsequences(VemoULong(s + 1));
            // create_frame appends, so the duration list order is the play order.
            for (float ms : c.sequences[s]) def.create_frame(VemoLong(s))->frame_ms = ms;
        }
        // PlayCase has no tick field, so this one case is picked by name. Its frames last two
        // ticks each, which gives the expected 1 1 2 2 1.
        if (c.name == "ticks per frame")
            for (VemoAnimFrame* f : *def.sequences[0]) f->frame_ticks = 2;
        // Labelling comes after every frame exists, so all of them carry labels.
        label(def);
        VemoAnim a;
        a.set_anim_def(&def);
        // When play is not time-based each update counts as one tick whatever its milliseconds,
        // which is why tick cases pass 0 ms.
        a.setplay_timebased(c.time_based);
        a.loop = c.loop;
        a.ping_pong = c.ping_pong;
        a.duration_scale = c.scale;
        for (size_t i = 0; i < c.actions.size(); ++i) {
            const Action& x = c.actions[i];
            switch (x.kind) {
                case Action::Update:
                    a.update_logic(x.value);
                    break;
                case Action::Pause:
                    a.pause(true);
                    break;
                case Action::Resume:
                    a.pause(false);
                    break;
                case Action::Sequence:
                    // A nonzero pos is the restart flag built by S().
                    a.setcurrentsequence(VemoLong(x.value), x.pos != 0);
                    break;
                case Action::FrameAt:
                    a.setcurrentframe(VemoLong(x.value), x.pos);
                    break;
            }
            EXPECT_EQ(shown(a), x.frame) << "after action " << i;
            // A NaN left means this step does not check the time.
            if (!std::isnan(x.left)) {
                // The float comparison allows a few ULPs of difference, which matters for
                // fractional results such as 0.5 under scale 2.
                EXPECT_FLOAT_EQ(a.frame_time_left, x.left) << "after action " << i;
            }
            // The next frame is always the one the next step reaches.
            EXPECT_EQ(a.next_frame, a.find_next_frame()) << "after action " << i;
        }
    }
}

// advance_frame returns true when it could not move on (no definition, or the end without looping)
// and false when it stepped.
TEST(Anim, AdvanceReportsTheEnd) {
    VemoAnimDef def;
    fill_durations(def, {{40, 40, 40}, {40}});
    label(def);
    VemoAnim a;
    EXPECT_TRUE(a.advance_frame(false)) << "no definition";
    a.set_anim_def(&def);
    a.loop = false;
    // With no current frame a single advance takes the first frame and then steps on, so label 2
    // shows.
    EXPECT_FALSE(a.advance_frame(false));  // no frame yet: the first one, then on to the second
    EXPECT_EQ(shown(a), 2);
    EXPECT_FALSE(a.advance_frame(false));
    EXPECT_EQ(shown(a), 3);
    // At the last frame without looping, each further advance reports the end, stays put and
    // leaves next_frame on the current frame.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(a.advance_frame(false));
        EXPECT_EQ(shown(a), 3);
        EXPECT_EQ(a.next_frame, a.current_frame);
    }
    a.backward = true;
    EXPECT_FALSE(a.advance_frame(false));
    EXPECT_EQ(shown(a), 2);
    // Sequence 1 holds a single frame, labelled 11, so the restarting advance below has nowhere to
    // go and leaves frame_started false.
    a.setcurrentsequence(1, true);
    EXPECT_EQ(shown(a), 11);
    EXPECT_TRUE(a.advance_frame(true));
    EXPECT_EQ(a.next_frame, a.current_frame);
    EXPECT_FALSE(a.frame_started);
}

// Backward with looping wraps from the first frame to the last: 3 2 1 3. Ping-pong then bounces at
// each end without showing the end frame twice: 2 1 2 3 2.
TEST(Anim, BackwardLoopAndPingPongFromTheFirstFrame) {
    VemoAnimDef def;
    fill_durations(def, {{40, 40, 40}});
    label(def);
    VemoAnim a;
    a.set_anim_def(&def);
    a.setcurrentframe(0, 0);
    a.backward = true;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        a.advance_frame(false);
        seen.push_back(shown(a));
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 3}));
    a.ping_pong = true;
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        a.advance_frame(false);
        seen.push_back(shown(a));
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 2, 3, 2}));
}

// Plays whole milliseconds frame by frame, the way the player does, in exact integers.
struct ReferencePlayer {
    std::vector<int64_t> ms;
    bool loop = true, ping_pong = false, back = false;
    size_t at = 0;
    int64_t left = 0;

    // Returns false when no move is possible: a single frame, or an end reached with neither
    // ping-pong nor loop. Ping-pong is tested before loop, so it bounces even when loop is false.
    bool step() {
        const size_t n = ms.size();
        if (n == 1) return false;
        if (!back) {
            if (at + 1 < n) return ++at, true;
            if (ping_pong) return back = true, --at, true;
            if (!loop) return false;
            return at = 0, true;
        }
        if (at > 0) return --at, true;
        if (ping_pong) return back = false, ++at, true;
        if (!loop) return false;
        return at = n - 1, true;
    }
    // Time first uses up left. Then each step enters a frame, and time shorter than that frame
    // stops there with the rest left. Time equal to a frame's length moves on. Example with
    // durations 40 30 20 70, at 1 and left 25: play(25) steps to index 2 with 20 left.
    void play(int64_t t) {
        // The comparison is strict, so time that exactly ends the frame falls through and steps
        // on.
        if (t < left) return void(left -= t);
        t -= left;
        for (;;) {
            // When no step is possible the player holds its frame with nothing left.
            if (!step()) return void(left = 0);
            if (t < ms[at]) return void(left = ms[at] - t);
            t -= ms[at];
        }
    }
};

// Large updates land where playing frame by frame lands, and return at once: beyond one whole
// cycle the time is taken modulo the cycle.
TEST(Anim, LargeUpdatesLandWhereFrameByFramePlayLands) {
    struct Order {
        const char* name;
        bool loop, ping_pong, backward;
    };
    // "ping-pong backward" also turns loop on, unlike plain "ping-pong".
    const Order orders[] = {{"loop", true, false, false},
                            {"loop backward", true, false, true},
                            {"ping-pong", false, true, false},
                            {"ping-pong backward", true, true, true},
                            {"no loop", false, false, false}};
    const std::vector<int64_t> durations = {40, 30, 20, 70};
    // One forward cycle is 40 + 30 + 20 + 70 = 160 ms, so these updates fall just before, on and
    // just after one and two cycles, and then far beyond.
    const std::vector<int64_t> updates = {1, 159, 160, 161, 319, 320, 321, 1234567, 9999999, 1000000000};
    for (const Order& o : orders) {
        for (int64_t e : updates) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(e) + " ms");
            VemoAnimDef def;
            for (int64_t d : durations) def.create_frame(0)->frame_ms = float(d);
            label(def);
            VemoAnim a;
            a.set_anim_def(&def);
            a.loop = o.loop;
            a.ping_pong = o.ping_pong;
            // Position 1 is the 30 ms frame. The 16 ms update starts it and the 5 ms update leaves
            // 25, which matches the reference state at index 1 with 25 left.
            a.setcurrentframe(0, 1);
            a.backward = o.backward;
            a.update_logic(16);  // starts the second frame
            a.update_logic(5);
            ReferencePlayer r{durations, o.loop, o.ping_pong, o.backward, 1, 25};
            // An ASSERT here stops this order and update pair if the starting state differs,
            // because every later comparison assumes it.
            ASSERT_EQ(a.frame_time_left, 25.0f);
            a.update_logic(float(e));
            r.play(e);
            EXPECT_EQ(shown(a), int(r.at) + 1);
            EXPECT_EQ(a.backward, r.back);
            // Exact equality holds because every expected time left is a whole number of
            // milliseconds, which a float stores exactly.
            EXPECT_EQ(a.frame_time_left, float(r.left));
        }
    }
}

TEST(Anim, ABillionMillisecondsOnFortyMillisecondFrames) {
    VemoAnimDef def;
    fill_durations(def, {{40, 40, 40}});
    label(def);
    VemoAnim a;
    a.set_anim_def(&def);
    // Starts frame 1 with 40 left, so the billion below begins from 40 owed.
    a.update_logic(16);
    // 10^9 = 8333333 cycles of 120 ms and 40 ms more: the first frame ends exactly.
    a.update_logic(1e9f);
    EXPECT_EQ(shown(a), 2);
    EXPECT_EQ(a.frame_time_left, 40.0f);
}

TEST(Anim, FramesOfNextToNoDurationReturnAtOnce) {
    // 1e-30 is a normal float. denorm_min and 1e-40 are subnormal, and 1e-40 rounds to a nearby
    // subnormal.
    for (float tiny : {1e-30f, std::numeric_limits<float>::denorm_min(), 1e-40f}) {
        SCOPED_TRACE(tiny);
        for (bool ping_pong : {false, true}) {
            VemoAnimDef def;
            fill_durations(def, {{tiny, tiny, tiny}});
            label(def);
            VemoAnim a;
            a.set_anim_def(&def);
            a.ping_pong = ping_pong;
            a.update_logic(16);
            a.update_logic(16);
            ASSERT_NE(a.current_frame, nullptr);
            // Whatever the rounding, the time left must stay within one frame's tiny duration and
            // never go negative.
            EXPECT_GE(a.frame_time_left, 0.0f);
            EXPECT_LE(a.frame_time_left, tiny);
            a.update_logic(1e9f);
            EXPECT_LE(a.frame_time_left, tiny);
        }
        // Without looping, two updates carry play to the last frame, where it holds with exactly 0
        // left.
        VemoAnimDef def;
        fill_durations(def, {{tiny, tiny, tiny}});
        label(def);
        VemoAnim a;
        a.set_anim_def(&def);
        a.loop = false;
        a.update_logic(16);
        a.update_logic(16);
        EXPECT_EQ(shown(a), 3);
        EXPECT_EQ(a.frame_time_left, 0.0f);
    }
}

// A frame of another definition, and a frame in none, raise vrx_Err_CantSetUnlinkedFrame with an
// empty message and leave the player on label 2.
TEST(Anim, AForeignFrameRaises25AndChangesNothing) {
    VemoAnimDef def, other;
    fill_durations(def, {{40, 40}});
    fill_durations(other, {{40}});
    label(def);
    VemoAnim a;
    a.set_anim_def(&def);
    a.setcurrentframe(0, 1);
    VemoAnimFrame loose;
    for (VemoAnimFrame* foreign : {other.frame_at(0, 0), &loose}) {
        try {
            a.setcurrentframe(foreign);
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_CantSetUnlinkedFrame);
            EXPECT_TRUE(e.message.empty());
        }
        EXPECT_EQ(shown(a), 2);
    }
    // A frame of the player's own definition is accepted and its position is read back as 0.
    a.setcurrentframe(def.frame_at(0, 0));
    EXPECT_EQ(shown(a), 1);
    EXPECT_EQ(a.getcurrentframe_pos(), 0);
    // Passing null clears both current_frame and next_frame, and the position then reads 0.
    a.setcurrentframe(nullptr);
    EXPECT_EQ(a.current_frame, nullptr);
    EXPECT_EQ(a.next_frame, nullptr);
    EXPECT_EQ(a.getcurrentframe_pos(), 0);
}

// Each player linked to a definition adds one to db_locked_count. Switching to another definition
// moves the lock and clears the frame, the sequence and frame_started.
TEST(Anim, TheDefinitionHoldsOneLockPerPlayer) {
    VemoAnimDef def, other;
    fill_durations(def, {{40, 40}});
    {
        VemoAnim a, b;
        a.set_anim_def(&def);
        b.set_anim_def(&def);
        EXPECT_EQ(def.db_locked_count, 2);
        a.update_logic(1);
        a.update_logic(50);
        // Setting the same definition again keeps both the lock count and the position reached,
        // here 1 after 51 ms.
        a.set_anim_def(&def);  // the same one: nothing changes
        EXPECT_EQ(a.getcurrentframe_pos(), 1);
        a.set_anim_def(&other);
        EXPECT_EQ(def.db_locked_count, 1);
        EXPECT_EQ(other.db_locked_count, 1);
        EXPECT_EQ(a.current_frame, nullptr);
        EXPECT_EQ(a.current_sequence, 0);
        EXPECT_FALSE(a.frame_started);
    }
    // Both players are destroyed at the closing brace, and with them every remaining lock.
    EXPECT_EQ(def.db_locked_count, 0);
    EXPECT_EQ(other.db_locked_count, 0);
}

// A frame the player stands on may leave the definition while it plays: the player goes on from
// a frame that is still there (or shows none), and never reads the one that left.
bool in_definition(const VemoAnimDef& def, const VemoAnimFrame* frame) {
    for (const auto& sequence : def.sequences)
        for (const VemoAnimFrame* f : *sequence)
            if (f == frame) return true;
    return false;
}

struct LeavingCase {
    const char* name;
    VemoLong sequence, position;  // where the player stands, timed, before the edit
    bool backward, loop;
    std::function<void(VemoAnimDef& def, VemoAnimDef& other)> edit;
    // Labels as set by label(), so 3 means the third frame of sequence 0 and 11 the first of
    // sequence 1.
    int shown_after, next_after;  // labels; 0 for none
};

TEST(Anim, FramesThatLeaveTheDefinitionAreNeverReadAgain) {
    // Sequence 0 holds frames 1 2 3, sequence 1 frames 11 12.
    const auto delete_at = [](VemoLong s, VemoLong p) {
        // Deleting a frame takes it out of its sequence, as the frame counts and positions checked
        // afterwards show.
        return [s, p](VemoAnimDef& def, VemoAnimDef&) { delete def.frame_at(s, p); };
    };
    // For example, the first case stands forward and looping on frame 2. Deleting frame 2 leaves
    // frame 3 shown and frame 1 next.
    const LeavingCase cases[] = {
        {"the current frame deleted: on from the one after it", 0, 1, false, true, delete_at(0, 1), 3, 1},
        {"the current last frame deleted: round to the first", 0, 2, false, true, delete_at(0, 2), 1, 2},
        {"the current last frame deleted without loop: the one before", 0, 2, false, false, delete_at(0, 2),
         2, 2},
        {"the current frame deleted, backward: the one before", 0, 1, true, true, delete_at(0, 1), 1, 3},
        {"the next frame deleted", 0, 1, false, true, delete_at(0, 2), 2, 1},
        {"every frame of the sequence deleted", 1, 1, false, true,
         [](VemoAnimDef& def, VemoAnimDef&) {
             while (!def.sequences[1]->empty()) delete def.sequences[1]->front();
         },
         0, 0},
        {"setnsequences drops the player's sequence", 1, 0, false, true,
         [](VemoAnimDef& def, VemoAnimDef&) { def.setnsequences(1); }, 0, 0},
        {"setnsequences keeps the player's sequence", 0, 1, false, true,
         [](VemoAnimDef& def, VemoAnimDef&) { def.setnsequences(1); }, 2, 3},
        {"purge", 0, 1, false, true, [](VemoAnimDef& def, VemoAnimDef&) { def.purge(); }, 0, 0},
        {"the current frame moved to another sequence", 0, 1, false, true,
         [](VemoAnimDef& def, VemoAnimDef&) { def.frame_at(0, 1)->link(&def, 1); }, 3, 1},
        {"the current frame moved to another definition", 0, 1, false, true,
         [](VemoAnimDef& def, VemoAnimDef& other) { def.frame_at(0, 1)->link(&other, 0); }, 3, 1},
        {"a frame appended after the current last one", 0, 2, false, false,
         [](VemoAnimDef& def, VemoAnimDef&) { def.create_frame(0)->offset_x = 4; }, 3, 4},
    };
    for (const LeavingCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoAnimDef def, other;
        fill_durations(def, {{40, 40, 40}, {40, 40}});
        label(def);
        VemoAnim a;
        a.set_anim_def(&def);
        a.loop = c.loop;
        // The first update starts the chosen frame and the second leaves it 24 ms. The player is
        // therefore mid-frame, and has a next frame, when the edit lands.
        a.setcurrentframe(c.sequence, c.position);
        a.backward = c.backward;
        a.update_logic(16);
        a.update_logic(16);
        c.edit(def, other);
        EXPECT_EQ(shown(a), c.shown_after);
        EXPECT_EQ(a.next_frame ? int(a.next_frame->offset_x) : 0, c.next_after);
        // Whatever is played next is a frame of the definition, timed from its start.
        for (float ms : {16.0f, 40.0f, 1000.0f, 7.0f}) {
            EXPECT_TRUE(!a.current_frame || in_definition(def, a.current_frame));
            EXPECT_TRUE(!a.next_frame || in_definition(def, a.next_frame));
            EXPECT_EQ(a.next_frame, a.find_next_frame());
            if (a.current_frame) {
                EXPECT_EQ(def.frame_at(a.current_sequence, a.getcurrentframe_pos()), a.current_frame);
            }
            // Writing the record after the edit also runs the write path on the new state; the
            // bytes are thrown away.
            VemoMemStream out;
            a.write_class(out);
            a.update_logic(ms);
        }
    }
}

// A definition that goes before its players leaves them without one.
TEST(Anim, ADefinitionDeletedBeforeItsPlayerIsLetGo) {
    VemoAnim a;
    auto* def = new VemoAnimDef;
    fill_durations(*def, {{40, 40}});
    a.set_anim_def(def);
    a.update_logic(16);
    delete def;
    EXPECT_EQ(a.animdef, nullptr);
    EXPECT_EQ(a.current_frame, nullptr);
    EXPECT_EQ(a.next_frame, nullptr);
    a.update_logic(50);
    EXPECT_EQ(a.getcurrentframe_pos(), 0);
}

// ---- the player's record ----

class AnimRecord : public ::testing::Test {
protected:
    // Registers the builders for both definition chunk types with the database. get_object and the
    // links in a record need them to build or resolve a definition.
    void SetUp() override {
        VemoDataBase::register_object(VemoAnimDef::chunk_type_id, &VemoAnimDef::db_builder, 5);
        VemoDataBase::register_object(VemoCanvasAnimDef::chunk_type_id, &VemoCanvasAnimDef::db_builder, 5);
    }
};

TEST_F(AnimRecord, GoldenBytesAndBack) {
    VemoMemStream file;
    VemoDataBase db(&file);
    // Chunk id 3 is the one the record's link names. The object returned holds a lock of its own,
    // released by the db_unlock at the end.
    auto* def = dynamic_cast<VemoAnimDef*>(db.get_object(VemoAnimDef::chunk_type_id, 3));
    fill_durations(*def, {{40}, {40, 40, 40}});
    label(*def);
    VemoAnim a;
    a.set_anim_def(def);
    a.setcurrentframe(1, 2);
    a.pause(true);
    a.loop = false;
    a.ping_pong = true;
    VemoMemStream m;
    m.current_object = def;  // links resolve in the definition's database
    a.write_class(m);
    AnimBytes g;
    // The expected record is the link to the definition, sequence 1 and position 2 as longs, then
    // a long of 1, then four booleans.
    g.link("Aabs", 3).l(1).l(2).l(1).boolean(true).boolean(false).boolean(false).boolean(true);
    ASSERT_EQ(stream_bytes(m), g.b);

    VemoAnim b;
    m.setposition(0, 0);
    b.read_class(m);
    EXPECT_EQ(b.animdef, def);
    EXPECT_EQ(b.current_sequence, 1);
    EXPECT_EQ(shown(b), 13);
    EXPECT_EQ(b.anim_pause_count, 1);
    EXPECT_FALSE(b.loop);
    EXPECT_TRUE(b.ping_pong);
    // Three locks on the definition: get_object's, a's and b's.
    EXPECT_EQ(def->db_locked_count, 3);

    // Negative numbers count as 0; a definition of another chunk type is none.
    AnimBytes n;
    // Sequence -7 and position -1 both read back as 0, which puts b on label 1.
    n.link("Aabs", 3).l(-7).l(-1).l(0).boolean(true).boolean(true).boolean(false).boolean(false);
    auto s = stream_of(n.b);
    s->current_object = def;
    b.read_class(*s);
    EXPECT_EQ(b.current_sequence, 0);
    EXPECT_EQ(shown(b), 1);
    AnimBytes other;
    other.link("Canv", 3).l(0).l(0).l(0).boolean(true).boolean(true).boolean(false).boolean(false);
    s = stream_of(other.b);
    s->current_object = def;
    // A link to a "Canv" chunk does not count as this definition, so b drops it and gives up its
    // lock, which brings the count down to 2.
    b.read_class(*s);
    EXPECT_EQ(b.animdef, nullptr);
    EXPECT_EQ(def->db_locked_count, 2);

    // Every cut of the record raises 4.
    for (size_t cut = 0; cut < g.b.size(); ++cut) {
        auto t = stream_of({g.b.begin(), g.b.begin() + cut});
        t->current_object = def;
        VemoAnim c;
        EXPECT_EQ(error_id_of([&] { c.read_class(*t); }), vrx_Err_BadFormat) << cut;
    }
    // Both remaining locks are released before the database and its objects go away.
    a.set_anim_def(nullptr);
    def->db_unlock();
}

}  // namespace
