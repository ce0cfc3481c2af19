// VemoLnxSoundEngine: the platform's sound engine: as many OpenAL channels as asked for.
#pragma once

#include "Engines/VemoSoundEngine.h"

class VemoLnxSoundEngine : public VemoSoundEngine {
public:
    explicit VemoLnxSoundEngine(VemoWindow* window);
    ~VemoLnxSoundEngine() override;

    // No limit.
    VemoLong get_max_channels() override;
    // A VemoLnxSoundChannel; error 2 without an audio device.
    VemoSoundChannel* create_sound_channel() override;
};
