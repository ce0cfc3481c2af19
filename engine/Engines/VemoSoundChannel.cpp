/*
 * Holds a channel's queue and timing for platform channels to build on; the portable play, stop,
 * volume and frequency calls do nothing, while flush, forget and the playing queries work on the
 * queue and clock.
 */
#include "Engines/VemoSoundChannel.h"

#include "Engines/VemoSoundEngine.h"

VemoSoundChannel::VemoSoundChannel() = default;

VemoSoundChannel::~VemoSoundChannel() {
    // The platform channel has stopped itself already; only the queue is left.
    queue.clear();
}

void VemoSoundChannel::spend_time() {}

bool VemoSoundChannel::play(VemoSound*, bool, bool) { return false; }

void VemoSoundChannel::stop() {}

void VemoSoundChannel::set_volume(int16_t) {}

void VemoSoundChannel::set_frequency(VemoULong) {}

void VemoSoundChannel::flush(VemoSound* sound) {
    stop();
    if (sound == nullptr) {
        queue.clear();
        return;
    }
    // Every entry of that sound goes, whatever its loop flag, and the other entries keep their
    // order.
    queue.remove_if([sound](const VemoQueuedSound& entry) { return entry.sound == sound; });
}

void VemoSoundChannel::forget_sound(VemoSound* sound) {
    queue.remove_if([sound](const VemoQueuedSound& entry) { return entry.sound == sound; });
    if (playing_sound != sound) return;
    // The platform may still be playing it (a looping sound outlives its playing length).
    stop();
    playing_sound = nullptr;
    playing_length = 0;
}

void VemoSoundChannel::get_playing_sound_info(VemoULong& position, VemoULong& length) {
    // Example: length 3000 with 3200 elapsed fails the test, so the reset below also zeroes
    // playing_length and later calls skip the clock.
    if (playing_length != 0) {
        position = clock.get_elapsed();
        length = playing_length;
        if (position <= length) return;
    }
    playing_length = 0;
    position = 0;
    length = 0;
}

VemoSound* VemoSoundChannel::get_playing_sound() {
    if (playing_length != 0 && clock.get_elapsed() <= playing_length) return playing_sound;
    playing_length = 0;
    return nullptr;
}

void VemoSoundChannel::hold_sound(VemoSound* sound) {
    // Does nothing without an engine or a sound.
    if (engine != nullptr && sound != nullptr) engine->hold_sound(sound);
}
