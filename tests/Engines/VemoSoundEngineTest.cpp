/*
 * Tests the sound engine's channel management with a channel that accepts any sound without a
 * device, and an engine whose channel limit and channel factory the test controls. set_nchannels
 * grows the channel list through create_sound_channel up to get_max_channels, and play forwards a
 * sound to a numbered channel. A played sound holds one slave entry for the engine. Deleting the
 * sound stops the channels playing it and drops it from every queue, and destroying the engine
 * empties the sound's slave list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "Engines/VemoSoundChannel.h"
#include "Engines/VemoSoundEngine.h"
#include "Engines/VemoSoundSlave.h"
#include "ErrorIdOf.h"

namespace {

// A channel that takes every sound it is given, as a platform channel does, without a device.
struct TakingChannel : VemoSoundChannel {
    // While another sound still has a nonzero length, a new sound is queued only when asked and
    // refused otherwise. An idle channel takes the sound at once with a fixed length of 1000.
    bool play(VemoSound* sound, bool queue, bool loop) override {
        hold_sound(sound);
        if (playing_sound != nullptr && playing_length != 0) {
            if (!queue) return false;
            this->queue.push_back({sound, loop});
            return true;
        }
        playing_sound = sound;
        playing_length = 1000;
        return true;
    }
    // Besides counting stops, zeroing the length marks the channel idle for the next play.
    void stop() override {
        ++stops;
        playing_length = 0;
    }
    int stops = 0;
};

// An engine with a channel limit and a channel factory that can run dry.
struct TestEngine : VemoSoundEngine {
    TestEngine() : VemoSoundEngine(vrx_Engine_Platform, nullptr) {}
    // Channels and held sounds are released here, so a sound that outlives the engine is left with
    // no slave entry, as the last test checks.
    ~TestEngine() override {
        delete_all_channels();
        release_sounds();
    }
    VemoLong get_max_channels() override { return max; }
    VemoSoundChannel* create_sound_channel() override {
        // A fail_after of -1 never equals made, so the factory never runs dry. With 2, the third
        // call returns null.
        if (made == fail_after) return nullptr;
        ++made;
        return new TakingChannel;
    }
    TakingChannel& channel(size_t n) { return *static_cast<TakingChannel*>(channels.at(n)); }
    VemoLong max = -1;
    int made = 0;
    int fail_after = -1;
};

}  // namespace

TEST(VemoSoundEngine, ChannelLimitStopsTheGrowth) {
    TestEngine e;
    e.max = 3;
    // Asking for 5 with a limit of 3 yields 3 channels. Asking again for 3 creates none, so made
    // stays at 3.
    EXPECT_EQ(e.set_nchannels(5), 3);
    EXPECT_EQ(e.set_nchannels(3), 3);
    EXPECT_EQ(e.made, 3);
}

TEST(VemoSoundEngine, FailedChannelRaisesOutOfMemoryAndKeepsTheOthers) {
    TestEngine e;
    e.fail_after = 2;
    // The third creation returns null, so set_nchannels raises out-of-memory, yet the two channels
    // already made stay in place.
    EXPECT_EQ(error_id_of([&] { e.set_nchannels(4); }), vrx_Err_OutOfMemory);
    EXPECT_EQ(e.get_nchannels(), 2);
    e.delete_all_channels();
    EXPECT_EQ(e.get_nchannels(), 0);
}

TEST(VemoSoundEngine, PlayReachesTheNumberedChannel) {
    TestEngine e;
    e.set_nchannels(3);
    VemoSound s;
    EXPECT_TRUE(e.play(1, &s, false, false));
    EXPECT_EQ(e.channel(1).playing_sound, &s);
    EXPECT_EQ(e.channel(0).playing_sound, nullptr);
    // Index 3 is past the last channel, index 2, so play refuses.
    EXPECT_FALSE(e.play(3, &s, false, false));
}

TEST(VemoSoundEngine, DyingSoundLeavesEveryChannelAndOnlyStopsTheOnesPlayingIt) {
    TestEngine e;
    e.set_nchannels(2);
    VemoSound other;
    auto* s = new VemoSound;
    e.play(0, s, false, false);
    e.play(0, &other, true, false);
    // Channel 0 plays s, then queues other and a looping s. Channel 1 plays other and queues s.
    // Deleting s stops only channel 0, once, and removes s from both queues.
    e.play(0, s, true, true);
    e.play(1, &other, false, false);
    e.play(1, s, true, false);
    // Although s went to two channels of the same engine, it holds a single slave entry.
    ASSERT_EQ(s->slaves.size(), 1u);
    EXPECT_EQ(s->slaves.front()->slave_type, VemoSoundSlave::slave_key);
    delete s;
    EXPECT_EQ(e.channel(0).playing_sound, nullptr);
    EXPECT_EQ(e.channel(0).stops, 1);
    ASSERT_EQ(e.channel(0).queue.size(), 1u);
    EXPECT_EQ(e.channel(0).queue.front().sound, &other);
    EXPECT_EQ(e.channel(1).playing_sound, &other);
    EXPECT_EQ(e.channel(1).stops, 0);
    EXPECT_TRUE(e.channel(1).queue.empty());
}

TEST(VemoSoundEngine, SoundOutlivingItsEngineKeepsNoMark) {
    VemoSound s;
    {
        TestEngine e;
        e.set_nchannels(1);
        e.play(0, &s, false, false);
        EXPECT_EQ(s.slaves.size(), 1u);
    }
    EXPECT_TRUE(s.slaves.empty());
}
