// VemoFFEffectType: one kind of force-feedback effect a device offers. It owns the effects
// linked to its broadcaster. No device here offers effects, so create_effect() makes none.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoBroadcaster.h"

class VemoFFEffect;
class VemoHumanInterfaceDevice;

class VemoFFEffectType {
public:
    explicit VemoFFEffectType(VemoHumanInterfaceDevice* device);
    // Deletes the linked effects, first linked first.
    virtual ~VemoFFEffectType();
    VemoFFEffectType(const VemoFFEffectType&) = delete;
    VemoFFEffectType& operator=(const VemoFFEffectType&) = delete;

    virtual VemoFFEffect* create_effect();

    std::string name;
    VemoHumanInterfaceDevice* device;  // not owned
    VemoBroadcaster effects;           // its listeners are the effects, owned
    int32_t reserved[3] = {0, 0, 0};
};
