#include "OS/Linux/Sound/VemoLnxSoundEngine.h"

#include "OS/Linux/Sound/VemoLnxSoundChannel.h"

VemoLnxSoundEngine::VemoLnxSoundEngine(VemoWindow* window) : VemoSoundEngine(vrx_Engine_Platform, window) {}

VemoLnxSoundEngine::~VemoLnxSoundEngine() {
    delete_all_channels();
    release_sounds();
}

VemoLong VemoLnxSoundEngine::get_max_channels() { return -1; }

VemoSoundChannel* VemoLnxSoundEngine::create_sound_channel() { return new VemoLnxSoundChannel; }
