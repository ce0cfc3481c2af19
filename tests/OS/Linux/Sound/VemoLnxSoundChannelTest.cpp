/*
 * Tests the Linux OpenAL sound engine and its channels: channel counts bounded by the device's
 * sources, starting, queueing, looping and flushing, pitch and gain, buffer formats, sounds or
 * engines deleted first, and a lost device. Fixture tests replace the millisecond clock with
 * fake_now and play into a LoopbackAudio. Channel positions follow fake_now, while whether a
 * channel is busy follows the frames rendered. Queued sounds start only in a
 * VemoPeriodical::devote_time pass after the channel falls silent. Every test must leave no user
 * of the shared audio device. Tests needing another OpenAL driver or configuration run in separate
 * processes.
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <chrono>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoPeriodical.h"
#include "Core/VemoTimeCounter.h"
#include "Engines/VemoSound.h"
#include "Engines/VemoSoundEngine.h"
#include "ErrorIdOf.h"
#include "OS/NewProcessCheck.h"
#include "OS/Linux/Platform/VemoLnxAudioDevice.h"
#include "OS/Linux/Sound/SoundFixtures.h"
#include "OS/Linux/Sound/VemoLnxRtgSound.h"
#include "OS/Linux/Sound/VemoLnxSoundChannel.h"
#include "OS/Linux/Sound/VemoLnxSoundEngine.h"
#include "fakes/LoopbackAudio.h"

namespace {

// The clock the engine reads during fixture tests. It only moves when a test adds to it, e.g. +400
// to see a position of 400.
VemoULong fake_now = 0;
VemoULong fake_clock() { return fake_now; }

// Every test plays into a loopback device and reads the engine's clock from fake_now.
class SoundChannelTest : public ::testing::Test {
protected:
    // Saves the previous trap so TearDown can restore it. The fake clock is installed before the
    // LoopbackAudio is made.
    void SetUp() override {
        saved_trap_ = VemoTimeCounter::get_millisecs_trap();
        fake_now = 100000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
        audio_ = std::make_unique<LoopbackAudio>();
    }
    void TearDown() override {
        // Checked before audio_ is reset, so a channel the test left alive shows up here as a
        // nonzero count.
        EXPECT_EQ(VemoLnxAudioDevice::user_count(), 0) << "a channel kept the audio device";
        audio_.reset();
        VemoTimeCounter::set_millisecs_trap(saved_trap_);
    }

    // Starts at -1, so a query that does not write the value reads -1 rather than a plausible gain
    // or pitch.
    static float source_float(VemoLnxSoundChannel& c, ALenum what) {
        float v = -1.0f;
        alGetSourcef(c.al_source(), what, &v);
        return v;
    }
    // at() throws on a number past the engine's channels. The cast relies on the engine having
    // made Linux channels.
    static VemoLnxSoundChannel& channel(VemoSoundEngine& e, size_t n) {
        return *static_cast<VemoLnxSoundChannel*>(e.channels.at(n));
    }

    std::unique_ptr<LoopbackAudio> audio_;
    VemoTimeCounter::Trap saved_trap_ = nullptr;
};

// Reads the whole file. A missing file records a failure and gives an empty vector.
std::vector<uint8_t> wave_file(const std::string& name) {
    std::ifstream in(std::string(VEMO_TEST_DATA_DIR) + "/wave/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---- the engine and its channels ----

TEST_F(SoundChannelTest, PlatformEngineGrowsAndShrinksFromTheEnd) {
    VemoLnxSoundEngine engine(nullptr);
    EXPECT_GE(engine.get_max_channels(), 4);
    EXPECT_EQ(engine.set_nchannels(4), 4);
    ASSERT_EQ(engine.get_nchannels(), 4);
    // Copied so the test can show that shrinking drops channels from the end and keeps the first
    // two pointers as they were.
    const std::vector<VemoSoundChannel*> before = engine.channels;
    // Each channel counts as one user of the shared device.
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), 4);
    EXPECT_EQ(engine.set_nchannels(2), 2);
    EXPECT_EQ(engine.channels, std::vector<VemoSoundChannel*>(before.begin(), before.begin() + 2));
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), 2);
    EXPECT_EQ(engine.channels[0]->engine, &engine);
}

// The sources the device has, asked of OpenAL itself.
int32_t device_sources() {
    // Reads the current context's device, so a channel must already have opened it;
    // first.set_nchannels(1) comes before this call.
    ALCdevice* const device = alcGetContextsDevice(alcGetCurrentContext());
    ALCint mono = 0, stereo = 0;
    alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(device, ALC_STEREO_SOURCES, 1, &stereo);
    return mono + stereo;
}

// One source a channel: the engine tells how many the device has and stops there; a second
// engine gets what the first left, and a channel beyond every source is "Can't open" with
// result code 0.
TEST_F(SoundChannelTest, TheDevicesSourcesLimitTheChannelsOfEveryEngine) {
    VemoLnxSoundEngine first(nullptr), second(nullptr);
    ASSERT_EQ(first.set_nchannels(1), 1);
    const int32_t sources = device_sources();
    ASSERT_GT(sources, 1);
    // The maximum counts an engine's own channels: first holds one source and still reports all of
    // them, while second sees sources - 1.
    EXPECT_EQ(first.get_max_channels(), sources);
    EXPECT_EQ(second.get_max_channels(), sources - 1);
    // Asking for 44 more than exist is capped at the number of sources.
    EXPECT_EQ(first.set_nchannels(sources + 44), sources);
    EXPECT_EQ(first.get_nchannels(), sources);
    EXPECT_EQ(second.get_max_channels(), 0);
    EXPECT_EQ(second.set_nchannels(1), 0);
    int id = -1, code = -1;
    try {
        // No free source is left, so the constructor throws. id and code stay -1 if nothing is
        // thrown, which fails both expectations.
        VemoLnxSoundChannel beyond;
    } catch (const VemoError& e) {
        id = e.error_id;
        code = e.result_code;
    }
    EXPECT_EQ(id, vrx_Err_CantOpen);
    EXPECT_EQ(code, 0);
    // The channel that failed is not counted as a device user.
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), sources);
    // Every made channel plays.
    auto s = sine_sound(11025, 1, 16, 0.1, 441);
    // sources - 1 is the last channel made, showing that even the last one got a working source.
    EXPECT_TRUE(first.play(sources - 1, s.get(), false, false));
    // Dropping three channels frees three sources, so second gets 3 of the 5 it asks for.
    EXPECT_EQ(first.set_nchannels(sources - 3), sources - 3);
    EXPECT_EQ(second.get_max_channels(), 3);
    EXPECT_EQ(second.set_nchannels(5), 3);
    EXPECT_TRUE(second.play(2, s.get(), false, false));
}

TEST_F(SoundChannelTest, PortableEngineMakesNoChannel) {
    // The base engine class reports no channels even when given vrx_Engine_Platform, and a base
    // channel refuses to play.
    VemoSoundEngine engine(vrx_Engine_Platform, nullptr);
    EXPECT_EQ(engine.get_max_channels(), 0);
    EXPECT_EQ(engine.set_nchannels(4), 0);
    EXPECT_EQ(engine.get_nchannels(), 0);
    auto s = sine_sound(11025, 1, 16, 0.1, 441);
    EXPECT_FALSE(engine.play(0, s.get(), true, false));
    VemoSoundChannel portable;
    EXPECT_FALSE(portable.play(s.get(), true, false));
}

TEST_F(SoundChannelTest, PlayOnAChannelNumberOutsideTheEngineIsRefused) {
    VemoLnxSoundEngine engine(nullptr);
    engine.set_nchannels(4);
    auto s = sine_sound(11025, 1, 16, 0.1, 441);
    // Valid numbers are 0 to 3. The refused numbers 5, 4 and -1 start nothing on any channel.
    EXPECT_FALSE(engine.play(5, s.get(), false, false));
    EXPECT_FALSE(engine.play(4, s.get(), false, false));
    EXPECT_FALSE(engine.play(-1, s.get(), false, false));
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(channel(engine, i).is_busy());
    EXPECT_TRUE(engine.play(3, s.get(), false, false));
    EXPECT_TRUE(channel(engine, 3).is_busy());
}

TEST_F(SoundChannelTest, FlushEmptiesTheQueueOrRemovesOneSoundAndAlwaysStops) {
    VemoLnxSoundEngine engine(nullptr);
    engine.set_nchannels(1);
    auto a = sine_sound(11025, 1, 16, 1.0, 441);
    auto b = sine_sound(11025, 1, 16, 0.5, 441);
    auto c = sine_sound(11025, 1, 16, 0.5, 441);
    VemoLnxSoundChannel& ch = channel(engine, 0);

    // a plays; b is queued, then c looping, then b again. flush(b) removes both entries for b and
    // leaves c with its loop flag. It stops the channel even though a, not b, is playing.
    ASSERT_TRUE(ch.play(a.get(), false, false));
    ASSERT_TRUE(ch.play(b.get(), true, false));
    ASSERT_TRUE(ch.play(c.get(), true, true));
    ASSERT_TRUE(ch.play(b.get(), true, false));
    ch.flush(b.get());  // a is playing, not b: the channel stops all the same
    EXPECT_FALSE(ch.is_busy());
    ASSERT_EQ(ch.queue.size(), 1u);
    EXPECT_EQ(ch.queue.front().sound, c.get());
    EXPECT_TRUE(ch.queue.front().loop);

    ASSERT_TRUE(ch.play(a.get(), false, false));
    ch.play(b.get(), true, false);
    // flush(nullptr) empties the whole queue, stops the channel and resets playing_length.
    ch.flush(nullptr);
    EXPECT_TRUE(ch.queue.empty());
    EXPECT_FALSE(ch.is_busy());
    EXPECT_EQ(ch.playing_length, 0u);
}

TEST_F(SoundChannelTest, PlayingSoundInfoFollowsTheChannelClock) {
    VemoLnxSoundChannel ch;
    // One second at 11025 Hz gives a length of 1000 ms.
    auto s = sine_sound(11025, 1, 8, 1.0, 441);
    ASSERT_TRUE(ch.play(s.get(), false, false));
    VemoULong position = 99;
    VemoULong length = 99;
    // The position is fake-clock time since the start: 400 ms in reports 400 of 1000.
    fake_now += 400;
    ch.get_playing_sound_info(position, length);
    EXPECT_EQ(position, 400u);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(ch.get_playing_sound(), s.get());
    // At 1500 ms, past the 1000 ms length, the query reports 0 and 0 and clears the playing sound,
    // with nothing rendered.
    fake_now += 1100;
    ch.get_playing_sound_info(position, length);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ch.playing_length, 0u);
    EXPECT_EQ(ch.get_playing_sound(), nullptr);
}

// ---- starting, queueing and looping ----

TEST_F(SoundChannelTest, SilentChannelStartsBusyChannelQueuesOnlyWhenAsked) {
    VemoLnxSoundChannel ch;
    auto a = sine_sound(11025, 1, 16, 0.5, 441);
    auto b = sine_sound(11025, 1, 16, 0.5, 441);
    EXPECT_TRUE(ch.play(a.get(), false, false));
    EXPECT_TRUE(ch.is_busy());
    EXPECT_EQ(ch.playing_sound, a.get());
    // A busy channel refuses a play that doesn't ask to queue. With queueing asked, it appends the
    // sound with its loop flag and leaves the playing sound alone.
    EXPECT_FALSE(ch.play(b.get(), false, false));
    EXPECT_TRUE(ch.queue.empty());
    EXPECT_TRUE(ch.play(b.get(), true, true));
    ASSERT_EQ(ch.queue.size(), 1u);
    EXPECT_EQ(ch.queue.front().sound, b.get());
    EXPECT_TRUE(ch.queue.front().loop);
    EXPECT_EQ(ch.playing_sound, a.get());
}

TEST_F(SoundChannelTest, QuarterSecondSoundIsBusyAfterPointTwoAndSilentAfterPointThree) {
    VemoLnxSoundChannel ch;
    auto s = sine_sound(11025, 1, 16, 0.25, 441);
    ASSERT_TRUE(ch.play(s.get(), false, false));
    EXPECT_EQ(ch.playing_length, 250u);
    // fake_now never moves in this test, so busy here follows the 0.2 s then 0.3 s rendered
    // against the 250 ms length.
    audio_->render_seconds(0.2);
    EXPECT_TRUE(ch.is_busy());
    audio_->render_seconds(0.1);
    EXPECT_FALSE(ch.is_busy());
}

TEST_F(SoundChannelTest, QueuedSoundsStartInOrderInThePassAfterTheChannelFalls_silent) {
    VemoLnxSoundChannel ch;
    auto a = sine_sound(11025, 1, 16, 0.1, 441);
    auto b = sine_sound(11025, 1, 16, 0.1, 441);
    auto c = sine_sound(11025, 1, 16, 0.1, 441);
    ch.play(a.get(), false, false);
    ch.play(b.get(), true, false);
    ch.play(c.get(), true, false);
    // 0.05 s into a's 0.1 s, so the pass finds the channel busy.
    audio_->render_seconds(0.05);
    VemoPeriodical::devote_time();
    EXPECT_EQ(ch.playing_sound, a.get()) << "a pass while the channel is busy starts nothing";
    EXPECT_EQ(ch.queue.size(), 2u);
    // 0.11 s in total is past a's end, so this pass starts b, the first queued.
    audio_->render_seconds(0.06);
    VemoPeriodical::devote_time();
    EXPECT_EQ(ch.playing_sound, b.get());
    EXPECT_TRUE(ch.is_busy());
    ASSERT_EQ(ch.queue.size(), 1u);
    // Another 0.11 s takes b past its end, and the pass starts c.
    audio_->render_seconds(0.11);
    VemoPeriodical::devote_time();
    EXPECT_EQ(ch.playing_sound, c.get());
    EXPECT_TRUE(ch.queue.empty());
}

TEST_F(SoundChannelTest, LoopingSoundHoldsTheQueueUntilStop) {
    VemoLnxSoundChannel ch;
    auto loop = sine_sound(11025, 1, 16, 0.1, 441);
    auto next = sine_sound(11025, 1, 16, 0.1, 441);
    ASSERT_TRUE(ch.play(loop.get(), false, true));
    ASSERT_TRUE(ch.play(next.get(), true, false));
    // Ten renders of 0.1 s, each followed by a pass. The looping sound keeps the channel busy, so
    // the queued sound never starts.
    for (int i = 0; i < 10; ++i) {
        audio_->render_seconds(0.1);
        VemoPeriodical::devote_time();
    }
    EXPECT_TRUE(ch.is_busy()) << "still looping after 1 s";
    EXPECT_GT(LoopbackAudio::rms(audio_->render_seconds(0.05)), 0.1);
    EXPECT_EQ(ch.playing_sound, loop.get());
    EXPECT_EQ(ch.queue.size(), 1u);
    // stop clears looping and silences the channel but keeps the queue, so the next pass starts
    // `next`.
    ch.stop();
    EXPECT_FALSE(ch.looping);
    EXPECT_FALSE(ch.is_busy());
    EXPECT_EQ(ch.queue.size(), 1u) << "stop keeps the queue";
    VemoPeriodical::devote_time();
    EXPECT_EQ(ch.playing_sound, next.get());
    EXPECT_TRUE(ch.queue.empty());
    EXPECT_TRUE(ch.is_busy());
}

// ---- rate and volume ----

TEST_F(SoundChannelTest, FrequencyReplacesTheSoundsRateAndScalesFromTheStartRate) {
    VemoLnxSoundChannel ch;
    auto s = sine_sound(11025, 1, 16, 1.0, 441);
    // Before any sound starts, base_rate stays 0.
    ch.set_frequency(22050);
    EXPECT_EQ(ch.base_rate, 0.0f) << "nothing started yet";
    ASSERT_TRUE(ch.play(s.get(), false, false));
    // The first play takes the set frequency as base_rate and writes it into the retarget's
    // rate_field as 16.16 fixed point. Pitch is 22050 / 11025 = 2.
    EXPECT_EQ(ch.base_rate, 22050.0f);
    EXPECT_EQ(static_cast<VemoLnxRtgSound*>(s->retarget)->rate_field, uint64_t(22050) << 16);
    EXPECT_FLOAT_EQ(source_float(ch, AL_PITCH), 2.0f);
    // A later frequency scales from base_rate: 44100 / 22050 = 2, kept as rate_multiplier 0x20000
    // (2.0 in 16.16). Pitch becomes 44100 / 11025 = 4, and base_rate is unchanged.
    ch.set_frequency(44100);
    EXPECT_EQ(ch.rate_multiplier, 0x00020000u);
    EXPECT_FLOAT_EQ(source_float(ch, AL_PITCH), 4.0f);
    EXPECT_EQ(ch.base_rate, 22050.0f);
}

TEST_F(SoundChannelTest, DoubledFrequencyDoublesTheZeroCrossings) {
    auto s = sine_sound(11025, 1, 16, 1.0, 441);
    int crossings[2] = {0, 0};
    for (int doubled = 0; doubled < 2; ++doubled) {
        // A fresh channel each pass, so the frequency set in the second pass cannot carry into the
        // first.
        VemoLnxSoundChannel ch;
        if (doubled) ch.set_frequency(22050);
        ASSERT_TRUE(ch.play(s.get(), false, false));
        crossings[doubled] = LoopbackAudio::zero_crossings(audio_->render_seconds(0.4));
        ch.stop();
        audio_->render(64);
    }
    // A 441 Hz sine crosses zero twice a cycle: 2 * 441 * 0.4 = 352.8 in 0.4 s, within 4.
    EXPECT_NEAR(crossings[0], 2 * 441 * 0.4, 4);
    // At double the rate the sine sounds at 882 Hz, so the ratio is 2 within 1%.
    EXPECT_NEAR(double(crossings[1]) / crossings[0], 2.0, 0.02);
}

TEST_F(SoundChannelTest, VolumeSetsTheGainAndClampsToItsRange) {
    VemoLnxSoundChannel ch;
    // The comparisons are exact: 128 must give 0.5 and 255 must give 1.0. Values outside 0 to 255
    // are stored clamped.
    ch.set_volume(255);
    EXPECT_EQ(source_float(ch, AL_GAIN), 1.0f);
    ch.set_volume(0);
    EXPECT_EQ(source_float(ch, AL_GAIN), 0.0f);
    ch.set_volume(128);
    EXPECT_EQ(source_float(ch, AL_GAIN), 0.5f);
    ch.set_volume(-3);
    EXPECT_EQ(ch.volume, 0);
    EXPECT_EQ(source_float(ch, AL_GAIN), 0.0f);
    ch.set_volume(300);
    EXPECT_EQ(ch.volume, 255);
    EXPECT_EQ(source_float(ch, AL_GAIN), 1.0f);
}

TEST_F(SoundChannelTest, VolumeScalesTheOutput) {
    auto s = sine_sound(11025, 1, 16, 0.5, 441);
    auto level = [&](int16_t volume) {
        VemoLnxSoundChannel ch;
        ch.set_volume(volume);
        EXPECT_TRUE(ch.play(s.get(), false, false));
        const double r = LoopbackAudio::rms(audio_->render_seconds(0.3), 2000);
        ch.stop();
        audio_->render(64);
        return r;
    };
    const double full = level(255);
    ASSERT_GT(full, 0.1);
    // Volume 128 halves the RMS within 0.5%. Volume -3 clamps to 0 and is exactly silent. Volume
    // 300 clamps to 255 and matches full.
    EXPECT_NEAR(level(128) / full, 0.5, 0.005);
    EXPECT_EQ(level(-3), 0.0);
    EXPECT_NEAR(level(300) / full, 1.0, 1e-6);
}

TEST_F(SoundChannelTest, EightAndSixteenBitMonoStereoAndQuadBuffersPlay) {
    struct Case {
        int channels;
        int bits;
    };
    // Each case is 0.2 s at 22050 Hz. After 0.1 s plus 0.15 s (0.25 s) it has ended. The
    // four-channel case plays a prepared file instead.
    for (Case c : {Case{1, 8}, Case{1, 16}, Case{2, 8}, Case{2, 16}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        auto s = sine_sound(22050, c.channels, c.bits, 0.2, 441);
        VemoLnxSoundChannel ch;
        ASSERT_TRUE(ch.play(s.get(), false, false));
        EXPECT_GT(LoopbackAudio::rms(audio_->render_seconds(0.1)), 0.1);
        audio_->render_seconds(0.15);
        EXPECT_FALSE(ch.is_busy());
    }
    auto quad = sound_of(wave_file("sox_s16_quad_22050.wav"));
    VemoLnxSoundChannel ch;
    ASSERT_TRUE(ch.play(quad.get(), false, false));
    EXPECT_GT(LoopbackAudio::rms(audio_->render_seconds(0.05)), 0.01);
}

TEST_F(SoundChannelTest, ChannelCountWithoutAnOpenALFormatRaisesOSErrorAndIsNotQueued) {
    // Three channels has no matching OpenAL format. Both starting and queueing throw OSError, and
    // nothing is queued.
    auto s = sine_sound(8000, 3, 16, 0.1, 441);
    auto playing = sine_sound(8000, 1, 16, 0.1, 441);
    VemoLnxSoundChannel ch;
    EXPECT_EQ(error_id_of([&] { ch.play(s.get(), false, false); }), vrx_Err_OSError);
    EXPECT_FALSE(ch.is_busy());
    ASSERT_TRUE(ch.play(playing.get(), false, false));
    EXPECT_EQ(error_id_of([&] { ch.play(s.get(), true, false); }), vrx_Err_OSError);
    EXPECT_TRUE(ch.queue.empty());
}

TEST_F(SoundChannelTest, SoundWithoutSamplesIsNeitherStartedNorQueued) {
    VemoLnxSoundChannel ch;
    // A default VemoSound has no samples. It and nullptr are refused even when queueing is asked.
    VemoSound empty;
    EXPECT_FALSE(ch.play(&empty, true, false));
    EXPECT_FALSE(ch.play(nullptr, true, false));
    EXPECT_FALSE(ch.is_busy());
    EXPECT_TRUE(ch.queue.empty());
}

// ---- sounds that die before their channels ----

TEST_F(SoundChannelTest, SoundDeletedWhileQueuedOrPlayingLeavesTheEnginesChannels) {
    VemoLnxSoundEngine engine(nullptr);
    engine.set_nchannels(2);
    auto a = sine_sound(11025, 1, 16, 0.1, 441);
    auto b = sine_sound(11025, 1, 16, 0.1, 441);
    auto keep = sine_sound(11025, 1, 16, 0.5, 441);
    // Channel 0 plays a with b queued twice, once looping. Channel 1 plays keep with b queued. b
    // gets one mark for the engine, not one per entry.
    ASSERT_TRUE(engine.play(0, a.get(), false, false));
    ASSERT_TRUE(engine.play(0, b.get(), true, false));
    ASSERT_TRUE(engine.play(0, b.get(), true, true));
    ASSERT_TRUE(engine.play(1, keep.get(), false, false));
    ASSERT_TRUE(engine.play(1, b.get(), true, false));
    EXPECT_EQ(b->slaves.size(), 1u) << "one mark per engine, however often it is queued";

    // Deleting b removes all its entries from both queues. Channels playing other sounds carry on.
    b.reset();
    EXPECT_TRUE(channel(engine, 0).queue.empty());
    EXPECT_TRUE(channel(engine, 1).queue.empty());
    EXPECT_TRUE(channel(engine, 1).is_busy()) << "a channel playing another sound plays on";
    EXPECT_TRUE(channel(engine, 0).is_busy());

    // Deleting a while it plays stops channel 0 and clears its sound. The later pass finds nothing
    // queued to start.
    a.reset();
    EXPECT_FALSE(channel(engine, 0).is_busy());
    EXPECT_EQ(channel(engine, 0).playing_sound, nullptr);
    EXPECT_EQ(channel(engine, 0).get_playing_sound(), nullptr);
    audio_->render_seconds(0.6);
    VemoPeriodical::devote_time();
    EXPECT_FALSE(channel(engine, 0).is_busy());
}

TEST_F(SoundChannelTest, EngineDeletedBeforeItsSoundsLeavesThemUnmarked) {
    auto s = sine_sound(11025, 1, 16, 0.1, 441);
    {
        VemoLnxSoundEngine engine(nullptr);
        engine.set_nchannels(1);
        ASSERT_TRUE(engine.play(0, s.get(), false, false));
        EXPECT_EQ(s->slaves.size(), 1u);
    }
    // Destroying the engine removes its mark from the sound that outlives it.
    EXPECT_TRUE(s->slaves.empty());
}

// ---- the process's device ----

// The test command's ALSOFT_DRIVERS=null gives a device without a sound card.
TEST(SoundChannelOnDefaultDevice, ChannelsShareOneDeviceOpenedByTheFirstAndClosedByTheLast) {
    // No fixture here: this uses the process's real default device, and starts from zero only if
    // earlier tests released theirs.
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), 0);
    auto s = sine_sound(11025, 1, 16, 0.5, 441);
    {
        VemoLnxSoundEngine engine(nullptr);
        EXPECT_EQ(engine.set_nchannels(2), 2);
        EXPECT_EQ(VemoLnxAudioDevice::user_count(), 2);
        EXPECT_TRUE(engine.play(0, s.get(), false, true));
        EXPECT_TRUE(static_cast<VemoLnxSoundChannel*>(engine.channels[0])->is_busy());
        // Shrinking while channel 0 loops removes only channel 1.
        EXPECT_EQ(engine.set_nchannels(1), 1);
        EXPECT_EQ(VemoLnxAudioDevice::user_count(), 1);
    }
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), 0);
    // After the last user left, a new channel opens the device again as its only user.
    VemoLnxSoundChannel again;  // the device opens anew
    EXPECT_EQ(VemoLnxAudioDevice::user_count(), 1);
}

// ---- no audio device ----

// OpenAL reads ALSOFT_DRIVERS once per process, so the check runs in a child process of its own.
TEST(SoundChannelWithoutDevice, MakingAChannelRaisesCantOpen) {
    // With the threadsafe style the death test starts the program anew, so the child's OpenAL
    // reads the bad driver. It exits 0 only for CantOpen with result code 0, 3 for another
    // VemoError, and 1 if nothing was thrown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no_such_driver", 1);
            int code = 1;
            try {
                VemoLnxSoundChannel ch;
            } catch (const VemoError& e) {
                code = (e.error_id == vrx_Err_CantOpen && e.result_code == 0) ? 0 : 3;
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- a device lost while channels play ----

// Whether the current context's device still stands, waiting (for an event, not a time) until
// OpenAL reports it lost or a generous bound passes.
bool current_device_lost() {
    // Polls ALC_CONNECTED every 10 ms up to 2000 times, about 20 s. It returns true as soon as the
    // device reports disconnected.
    ALCdevice* const device = alcGetContextsDevice(alcGetCurrentContext());
    for (int i = 0; i < 2000; ++i) {
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
        if (connected == ALC_FALSE) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Sends OpenAL's output to a wave file, in a new folder, that is a link to /dev/full, so the first
// device fails its writes; `before_wave` leads the configuration (other sections). Removing
// `output` lets the next device write.
void send_output_to_full_device(const std::string& before_wave, std::filesystem::path& folder,
                                std::filesystem::path& output) {
    namespace fs = std::filesystem;
    // mkdtemp fills in the XXXXXX in place. A failed ASSERT only returns from this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    char folder_name[] = "/tmp/vemo-lost-device-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_name), nullptr);
    folder = folder_name;
    output = folder / "out.wav";
    const fs::path conf = folder / "alsoft.conf";
    fs::create_symlink("/dev/full", output);
    // The environment is set before any device opens in this process, so OpenAL's first read sees
    // this file.
    std::ofstream(conf) << before_wave << "[wave]\nfile = " << output.string() << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
}

// OpenAL's wave-file output writes to a file named by its configuration; a link there to
// /dev/full makes the first device fail its writes, which OpenAL reports as the device lost
// (as when a card is unplugged). Once lost, a sound is not reported started nor queued, and a
// channel made afterwards opens the device anew, which plays; the old channel stays refused.
// OpenAL reads its configuration once per process, so the check runs in a new process.
TEST(SoundChannelOnALostDevice, PlayRaisesAndANewChannelOpensTheDeviceAnew) {
    expect_in_new_process([] {
        namespace fs = std::filesystem;
        fs::path folder, output;
        ASSERT_NO_FATAL_FAILURE(send_output_to_full_device("", folder, output));
        auto s = sine_sound(11025, 1, 16, 0.5, 441);
        {
            VemoLnxSoundEngine engine(nullptr);
            ASSERT_EQ(engine.set_nchannels(1), 1);
            auto& lost = *static_cast<VemoLnxSoundChannel*>(engine.channels[0]);
            // Kept to show that the device opened later comes with a different context.
            ALCcontext* const old_context = alcGetCurrentContext();
            ASSERT_TRUE(current_device_lost()) << "the wave output never failed";
            int code = 0;
            // The inner catch records the result code and rethrows, so error_id_of still sees the
            // OSError.
            EXPECT_EQ(error_id_of([&] {
                          try {
                              engine.play(0, s.get(), false, false);
                          } catch (const VemoError& e) {
                              code = e.result_code;
                              throw;
                          }
                      }),
                      vrx_Err_OSError);
            EXPECT_EQ(code, ALC_INVALID_DEVICE);
            // Queueing on the lost device also throws, and the queue stays empty.
            EXPECT_EQ(error_id_of([&] { engine.play(0, s.get(), true, false); }), vrx_Err_OSError);
            EXPECT_TRUE(lost.queue.empty());
            EXPECT_FALSE(lost.is_busy());

            // The output file can be written now: the next channel gets a device that plays.
            fs::remove(output);
            // With the link removed, the second channel opens a new device, which reports
            // connected.
            ASSERT_EQ(engine.set_nchannels(2), 2);
            EXPECT_NE(alcGetCurrentContext(), old_context);
            ALCint connected = ALC_FALSE;
            alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_CONNECTED, 1, &connected);
            EXPECT_EQ(connected, ALC_TRUE);
            EXPECT_TRUE(engine.play(1, s.get(), false, false));
            EXPECT_TRUE(static_cast<VemoLnxSoundChannel*>(engine.channels[1])->is_busy());
            // Channel 0 stays bound to the lost device and keeps refusing.
            EXPECT_EQ(error_id_of([&] { engine.play(0, s.get(), false, false); }), vrx_Err_OSError);
            // These calls on the lost channel must not throw. Both channels still count as users
            // until the engine goes.
            lost.spend_time();
            lost.set_volume(100);
            lost.stop();
            EXPECT_EQ(VemoLnxAudioDevice::user_count(), 2);
        }
        EXPECT_EQ(VemoLnxAudioDevice::user_count(), 0);
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
}

// Channels that filled a device that was then lost hold none of the sources of the device that
// comes back: a new engine is told every source of it and gets its channels.
TEST(SoundChannelOnALostDevice, ChannelsOfTheLostDeviceLeaveTheNewDevicesSourcesFree) {
    expect_in_new_process([] {
        namespace fs = std::filesystem;
        fs::path folder, output;
        // "sources = 6" bounds the device's sources. Asking for 100 fills the device, so the
        // result lies between 2 and 99.
        ASSERT_NO_FATAL_FAILURE(send_output_to_full_device("[general]\nsources = 6\n", folder, output));
        {
            VemoLnxSoundEngine full(nullptr);
            const VemoLong sources = full.set_nchannels(100);
            ASSERT_GT(sources, 1);
            ASSERT_LT(sources, 100);
            ASSERT_TRUE(current_device_lost()) << "the wave output never failed";
            fs::remove(output);
            VemoLnxSoundEngine fresh(nullptr);
            // The device opened after the link is removed offers every source, though full's
            // channels still exist.
            EXPECT_EQ(fresh.get_max_channels(), sources);
            EXPECT_EQ(fresh.set_nchannels(2), 2);
            EXPECT_EQ(fresh.get_max_channels(), sources);
            // A third engine sees sources - 2, because fresh holds two.
            EXPECT_EQ(VemoLnxSoundEngine(nullptr).get_max_channels(), sources - 2);
        }
        EXPECT_EQ(VemoLnxAudioDevice::user_count(), 0);
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
}

// An empty sound and a 16-bit sound with an odd last byte play their whole frames.
TEST_F(SoundChannelTest, EmptyAndOddSizedSoundsPlayTheirWholeFrames) {
    // Zero seconds gives a header with data size 0. The sound still has samples, and it plays and
    // ends within 256 frames.
    std::vector<uint8_t> image = sine_wave_image(11025, 1, 16, 0.0, 441);
    auto empty = sound_of(image);
    ASSERT_TRUE(empty->has_samples());
    VemoLnxSoundChannel ch;
    EXPECT_TRUE(ch.play(empty.get(), false, false));
    audio_->render(256);
    EXPECT_FALSE(ch.is_busy());

    image = sine_wave_image(11025, 2, 16, 0.1, 441);
    image.push_back(0x55);  // one byte past the last frame, counted in the data size
    // In the 44-byte header the data size sits at byte 40 and the RIFF size at byte 4. 4412
    // (0x113C) and 4448 (0x1160) both take +1 in their low byte without a carry.
    image[40] = uint8_t(image[40] + 1);
    image[4] = uint8_t(image[4] + 1);
    auto odd = sound_of(image);
    // 4413 % 4 = 1: the stray byte is one short of a stereo 16-bit frame.
    ASSERT_EQ(static_cast<VemoLnxRtgSound*>(odd->retarget)->data_size % 4, 1u);
    EXPECT_TRUE(ch.play(odd.get(), false, false));
    EXPECT_TRUE(ch.is_busy());
    // 0.11 s covers the 0.1 s of whole frames, so the stray byte adds no playing time.
    audio_->render_seconds(0.11);
    EXPECT_FALSE(ch.is_busy());
}
