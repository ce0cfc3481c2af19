// VemoLnxSoundEngine: the platform's sound engine: as many OpenAL channels as the device has
// sources for.
#pragma once

#include "Engines/VemoSoundEngine.h"

class VemoLnxSoundEngine : public VemoSoundEngine {
public:
    explicit VemoLnxSoundEngine(VemoWindow* window);
    ~VemoLnxSoundEngine() override;

    // The device's sources less those other engines' channels hold on it (one source a channel;
    // channels on a lost device count against no device): the most channels this engine can
    // have; -1 when the device cannot tell or cannot be opened.
    VemoLong get_max_channels() override;
    // A VemoLnxSoundChannel; error 2 without an audio device.
    VemoSoundChannel* create_sound_channel() override;
};
