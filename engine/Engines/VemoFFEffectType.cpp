#include "Engines/VemoFFEffectType.h"

#include "Engines/VemoFFEffect.h"

VemoFFEffectType::VemoFFEffectType(VemoHumanInterfaceDevice* device) : device(device) {}

VemoFFEffectType::~VemoFFEffectType() {
    // An effect's destructor unlinks it, so the first listener is always the next one. Only
    // effects are linked here; a stray listener of another kind is unlinked, not deleted.
    while (!effects.listeners.empty()) {
        VemoListener* const first = effects.listeners.front();
        if (auto* effect = dynamic_cast<VemoFFEffect*>(first))
            delete effect;
        else
            effects.removelistener(first);
    }
}

VemoFFEffect* VemoFFEffectType::create_effect() { return nullptr; }
