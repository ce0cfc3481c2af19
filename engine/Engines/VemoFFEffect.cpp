/*
 * Builds an effect that caches elements of its type's device; the portable play, stop and update
 * do nothing.
 */
#include "Engines/VemoFFEffect.h"

#include "Engines/VemoFFEffectType.h"
#include "Engines/VemoHIDElement.h"
#include "Engines/VemoHumanInterfaceDevice.h"

VemoFFEffect::VemoFFEffect(VemoFFEffectType* type) : type(type) {
    VemoHumanInterfaceDevice* const device = type != nullptr ? type->device : nullptr;
    // With no type, no device or an unlocked device (null element list), both element pointers
    // stay null.
    if (device == nullptr || device->element_list == nullptr) return;
    for (VemoHIDElement* element : *device->element_list) {
        // The null checks keep only the first match of each kind, in list order.
        if (element->kind_code == 1 && first_element == nullptr) first_element = element;
        if (element->kind_code == 2 && second_element == nullptr) second_element = element;
    }
}

// The listener base unlinks the effect from every broadcaster.
VemoFFEffect::~VemoFFEffect() = default;

void VemoFFEffect::play(bool) {}

void VemoFFEffect::stop() {}

void VemoFFEffect::update() {}
