// VemoSoundEngine: plays sounds for a window on numbered channels (channel n is element n). The
// portable engine makes no channels; the platform engine makes channels that play.
#pragma once

#include <vector>

#include "Engines/VemoEngine.h"

class VemoSound;
class VemoSoundChannel;

class VemoSoundEngine : public VemoEngine {
public:
    VemoSoundEngine(vrx_EngineID id, VemoWindow* window);
    // Deletes the channels, then the engine part.
    ~VemoSoundEngine() override;

    // Part of the interface; nothing to do on this platform.
    virtual void set_buffer_format(VemoSound* sound);
    virtual void compact_buffer();
    // The most channels the platform allows; -1 for no limit. Portable: 0.
    virtual VemoLong get_max_channels();
    // Adds channels at the end or deletes the last ones; returns the number there is after.
    // Error 1 when a channel cannot be made (those made before stay).
    virtual VemoLong set_nchannels(VemoLong count);
    virtual VemoLong get_nchannels();
    // Channel n's play; false for a channel number the engine does not have.
    virtual bool play(VemoLong channel, VemoSound* sound, bool queue, bool loop);
    virtual VemoSoundChannel* create_sound_channel();
    virtual void delete_all_channels();

    // A channel of this engine takes the sound: mark it once, so that its death reaches us.
    void hold_sound(VemoSound* sound);
    // The sound dies: every channel forgets it.
    void forget_sound(VemoSound* sound);

    std::vector<VemoSoundChannel*> channels;  // owned

protected:
    // Called by the most derived destructor before its channels go.
    void release_sounds();
};
