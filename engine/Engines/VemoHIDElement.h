// VemoHIDElement: one key, button or axis of a human-interface device; it reads its current
// value on request. Elements on the same physical key share the first one made as master.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoTypes.h"

class VemoHumanInterfaceDevice;

enum vrx_HIDElementType : VemoLong {
    vrx_HIDCharacterKey = 5,
    vrx_HIDSpecialKey = 6,
    vrx_HIDCommandKey = 7,
    vrx_HIDElementBase = 9,
};

// The value an element reports: for a key 1 pressed, 0 released.
struct VemoHIDElementData {
    VemoLong value = 0;
};

class VemoHIDElement {
public:
    explicit VemoHIDElement(VemoHumanInterfaceDevice* device);
    virtual ~VemoHIDElement();
    VemoHIDElement(const VemoHIDElement&) = delete;
    VemoHIDElement& operator=(const VemoHIDElement&) = delete;

    // The base reads nothing.
    virtual void read_data(VemoHIDElementData& data);

    VemoLong element_type = vrx_HIDElementBase;
    std::string name;           // a character key's name holds its Latin-1 byte
    int32_t kind_code = 0;      // what force feedback looks for; keys leave it 0
    uint16_t command_keys = 0;  // character keys: the modifiers that produce the character
    // A special key's vrx_SpecialKey, a command key's bit or a character key's byte (0-255).
    VemoLong key_value = 0;
    VemoHumanInterfaceDevice* device;
    VemoHIDElement* master_element;
};
