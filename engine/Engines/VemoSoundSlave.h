// VemoSoundSlave: a sound engine's mark on a sound that one of its channels has played or
// queued. When the sound dies first, the slave takes it out of the engine's channels, so that no
// channel later starts or reports freed memory.
#pragma once

#include "Engines/VemoEngineImpSlave.h"

class VemoSound;
class VemoSoundEngine;

class VemoSoundSlave : public VemoEngineImpSlave {
public:
    static constexpr uint32_t slave_key = 0x736E6471;  // 'sndq'

    VemoSoundSlave(VemoSoundEngine* engine, VemoSound* sound);
    // Takes the sound out of the engine's channels while the engine still has them.
    ~VemoSoundSlave() override;

    VemoSoundEngine* sound_engine;
    VemoSound* sound;
    bool engine_alive = true;  // cleared when the engine has deleted its channels
};
