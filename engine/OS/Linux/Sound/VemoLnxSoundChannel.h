// VemoLnxSoundChannel: a sound channel on one OpenAL source. Each start copies the sound's
// samples into the channel's own buffer; loops use the source's gapless looping, and the next
// queued sound starts in the first time slice after the source has fallen silent.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include "Engines/VemoSoundChannel.h"

class VemoLnxSoundChannel : public VemoSoundChannel {
public:
    // Error 2 (result code 0) without an audio device or when it has no source left.
    VemoLnxSoundChannel();
    // Stops and frees the source; errors are swallowed.
    ~VemoLnxSoundChannel() override;

    // Starts the next queued sound once the channel is silent, unless a sound loops.
    void spend_time() override;
    // A silent channel starts the sound; a busy one queues it when queue is set. A sound without
    // samples is neither started nor queued. On a device that was lost: error 15 with
    // ALC_INVALID_DEVICE, nothing started or queued.
    bool play(VemoSound* sound, bool queue, bool loop) override;
    // Ends looping and silences the source; the queue stays.
    void stop() override;
    // Clamped to 0..255.
    void set_volume(int16_t volume) override;
    // Changes the playing sound's rate relative to the rate it was started at.
    void set_frequency(VemoULong frequency) override;

    // Playing or paused; never on a lost device.
    bool is_busy();
    ALuint al_source() const { return source; }
    ALCcontext* al_context() const { return context; }

    float base_rate = 0.0f;               // hertz the playing sound was started at; 0 before any start
    VemoULong rate_multiplier = 0x10000;  // 16.16, the last one set_frequency applied
    VemoULong playing_native_rate = 0;    // hertz of the playing sound's samples

private:
    void start(VemoSound* sound, bool loop);

    // Whether the channel's context is the current one: its names mean nothing in another.
    bool in_own_context() const;

    ALCcontext* context = nullptr;  // the context its source and buffer live in
    ALuint source = 0;
    ALuint buffer = 0;
};
