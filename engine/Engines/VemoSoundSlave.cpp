#include "Engines/VemoSoundSlave.h"

#include "Core/VemoError.h"
#include "Engines/VemoSound.h"
#include "Engines/VemoSoundEngine.h"

VemoSoundSlave::VemoSoundSlave(VemoSoundEngine* engine, VemoSound* sound)
    : VemoEngineImpSlave(engine, sound), sound_engine(engine), sound(sound) {
    slave_type = slave_key;
}

VemoSoundSlave::~VemoSoundSlave() {
    if (!engine_alive) return;
    try {
        sound_engine->forget_sound(sound);
    } catch (const VemoError&) {
        // A channel that fails to stop still loses its pointers to the sound.
    }
}
