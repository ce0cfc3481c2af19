/*
 * Tests the portable sound channel's bookkeeping of its playing sound against a fake millisecond
 * clock. The fixture installs that clock as VemoTimeCounter's trap at 5000 ms and restores the
 * saved trap after each test. started() sets the same fields a platform channel sets when a sound
 * begins, and restarts the channel's clock at the fake time. The tests then move fake_now to check
 * position, expiry at the end of a sound, and queue flushing.
 */
#include <gtest/gtest.h>

#include "Core/VemoTimeCounter.h"
#include "Engines/VemoSound.h"
#include "Engines/VemoSoundChannel.h"

namespace {

// The fake time is read through the installed trap. Tests advance it to move the channel's clock
// forward.
VemoULong fake_now = 0;
VemoULong fake_clock() { return fake_now; }

// The portable channel's bookkeeping, as a platform channel leaves it when it starts a sound.
class PortableChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = VemoTimeCounter::get_millisecs_trap();
        fake_now = 5000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
    }
    void TearDown() override { VemoTimeCounter::set_millisecs_trap(saved_); }

    // The clock is stopped and then restarted so it counts from the current fake_now, whatever it
    // held before.
    static void started(VemoSoundChannel& c, VemoSound* s, VemoULong length) {
        c.playing_sound = s;
        c.playing_length = length;
        c.clock.stop();
        c.clock.restart();
    }

    VemoTimeCounter::Trap saved_ = nullptr;
};

}  // namespace

TEST_F(PortableChannelTest, ConstructedIdleAtFullVolume) {
    VemoSoundChannel c;
    EXPECT_EQ(c.volume, 255);
    EXPECT_EQ(c.frequency, 0u);
    EXPECT_FALSE(c.looping);
    EXPECT_EQ(c.get_playing_sound(), nullptr);
    VemoULong position = 7;
    VemoULong length = 7;
    c.get_playing_sound_info(position, length);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 0u);
}

// Trace: the sound starts at 5000 with a length of 1000, so at 5400 the position is 400. At 6000
// the elapsed time equals the length and the sound still plays. At 6500 it has ended, so the info
// is 0,0 and playing_length is cleared.
TEST_F(PortableChannelTest, PlayingSoundInfoAt400AndAfterTheEnd) {
    VemoSoundChannel c;
    VemoSound s;
    started(c, &s, 1000);
    fake_now += 400;
    VemoULong position = 0;
    VemoULong length = 0;
    c.get_playing_sound_info(position, length);
    EXPECT_EQ(position, 400u);
    EXPECT_EQ(length, 1000u);
    fake_now += 600;
    EXPECT_EQ(c.get_playing_sound(), &s) << "the last millisecond still counts";
    fake_now += 500;
    c.get_playing_sound_info(position, length);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(c.playing_length, 0u);
}

TEST_F(PortableChannelTest, PlayingSoundClearsTheLengthOnceItHasEnded) {
    VemoSoundChannel c;
    VemoSound s;
    started(c, &s, 250);
    fake_now += 251;
    EXPECT_EQ(c.get_playing_sound(), nullptr);
    EXPECT_EQ(c.playing_length, 0u);
    fake_now = 5000;  // even a clock that went back does not revive it
    EXPECT_EQ(c.get_playing_sound(), nullptr);
}

TEST_F(PortableChannelTest, FlushKeepsOtherSoundsInOrder) {
    VemoSoundChannel c;
    VemoSound a;
    VemoSound b;
    // The queue is a, b looping, a looping, b. Flushing a removes both of its entries and leaves b
    // looping then b, in their order. flush(nullptr) empties the queue.
    c.queue = {{&a, false}, {&b, true}, {&a, true}, {&b, false}};
    started(c, &b, 1000);
    c.flush(&a);
    ASSERT_EQ(c.queue.size(), 2u);
    EXPECT_EQ(c.queue.front().sound, &b);
    EXPECT_TRUE(c.queue.front().loop);
    EXPECT_FALSE(c.queue.back().loop);
    c.flush(nullptr);
    EXPECT_TRUE(c.queue.empty());
}
