#include "OS/Linux/Sound/VemoLnxSoundEngine.h"

#include <algorithm>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxAudioDevice.h"
#include "OS/Linux/Sound/VemoLnxSoundChannel.h"

VemoLnxSoundEngine::VemoLnxSoundEngine(VemoWindow* window) : VemoSoundEngine(vrx_Engine_Platform, window) {}

VemoLnxSoundEngine::~VemoLnxSoundEngine() {
    delete_all_channels();
    release_sounds();
}

VemoLong VemoLnxSoundEngine::get_max_channels() {
    int32_t limit = -1;
    try {
        limit = VemoLnxAudioDevice::source_limit();
    } catch (const VemoError&) {
        // No device: nothing to tell; making a channel says why.
    }
    if (limit < 0) return -1;
    // One source to a channel, whichever engine holds it, on the device new channels are made on:
    // channels left on a lost device hold none of its sources.
    int32_t own = 0;
    for (VemoSoundChannel* c : channels)
        if (const auto* channel = dynamic_cast<VemoLnxSoundChannel*>(c);
            channel && VemoLnxAudioDevice::is_current(channel->al_context()))
            ++own;
    const int32_t elsewhere = VemoLnxAudioDevice::current_user_count() - own;
    return std::max<int32_t>(0, limit - std::max<int32_t>(0, elsewhere));
}

VemoSoundChannel* VemoLnxSoundEngine::create_sound_channel() { return new VemoLnxSoundChannel; }
