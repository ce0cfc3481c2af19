/*
 * Owns a window's channels as a vector indexed by channel number and ties dying sounds to them: a
 * channel taking a sound makes the engine mark it once with a slave, whose death makes every
 * channel forget the sound. Teardown deletes the channels, then disables those marks.
 */
#include "Engines/VemoSoundEngine.h"

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "Engines/VemoSoundChannel.h"
#include "Engines/VemoSoundSlave.h"

VemoSoundEngine::VemoSoundEngine(vrx_EngineID id, VemoWindow* window) : VemoEngine(id, window) {}

VemoSoundEngine::~VemoSoundEngine() {
    delete_all_channels();
    release_sounds();
}

void VemoSoundEngine::release_sounds() {
    // The slaves outlive this part of the engine (the engine part deletes them after announcing
    // its deletion): from here on they have no channels to clear.
    for (VemoEngineImpSlave* slave : implementation_list)
        if (auto* mark = dynamic_cast<VemoSoundSlave*>(slave)) mark->engine_alive = false;
}

void VemoSoundEngine::set_buffer_format(VemoSound*) {}

void VemoSoundEngine::compact_buffer() {}

VemoLong VemoSoundEngine::get_max_channels() { return 0; }

VemoLong VemoSoundEngine::get_nchannels() { return VemoLong(channels.size()); }

VemoLong VemoSoundEngine::set_nchannels(VemoLong count) {
    const VemoLong max = get_max_channels();
    const VemoLong current = get_nchannels();
    // Example: max 4, current 2, count 6 adds two channels, stops at the limit and returns 4;
    // count -1 deletes every channel and returns 0.
    if (count == current) return count;
    if (count > current) {
        for (VemoLong i = current; i < count; ++i) {
            if (max != -1 && get_nchannels() >= max) break;
            VemoSoundChannel* channel = create_sound_channel();
            if (channel == nullptr) VEMO_RAISE(vrx_Err_OutOfMemory);
            // The back link lets the channel's hold_sound reach this engine.
            channel->engine = this;
            channels.push_back(channel);
        }
    } else {
        for (VemoLong i = count < 0 ? 0 : count; i < current; ++i) {
            delete channels.back();
            channels.pop_back();
        }
    }
    return get_nchannels();
}

bool VemoSoundEngine::play(VemoLong channel, VemoSound* sound, bool queue, bool loop) {
    if (channel < 0 || channel >= get_nchannels()) return false;
    return channels[size_t(channel)]->play(sound, queue, loop);
}

VemoSoundChannel* VemoSoundEngine::create_sound_channel() { return new VemoSoundChannel; }

void VemoSoundEngine::delete_all_channels() {
    // Emptying channels before any destructor runs means a forget_sound reached meanwhile walks an
    // empty vector, not half-deleted channels.
    std::vector<VemoSoundChannel*> gone;
    gone.swap(channels);
    for (VemoSoundChannel* channel : gone) delete channel;
}

void VemoSoundEngine::hold_sound(VemoSound* sound) {
    // One slave per engine and sound: the key must match exactly with null data; the new slave
    // lists itself with the sound and this engine, so its pointer need not be kept here.
    if (sound->find_implementation(this, VemoSoundSlave::slave_key, nullptr, false) == nullptr)
        new VemoSoundSlave(this, sound);
}

void VemoSoundEngine::forget_sound(VemoSound* sound) {
    for (VemoSoundChannel* channel : channels)
        if (channel != nullptr) channel->forget_sound(sound);
}
