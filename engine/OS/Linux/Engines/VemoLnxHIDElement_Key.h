// VemoLnxHIDElement_Key: one key of the keyboard device; it reads whether its key is held now
// from the installed event source's key map.
#pragma once

#include <cstdint>

#include "Engines/VemoHIDElement.h"

class VemoLnxHIDElement_Key : public VemoHIDElement {
public:
    VemoLnxHIDElement_Key(VemoHumanInterfaceDevice* device, VemoLong type, VemoLong value, uint8_t code);

    void read_data(VemoHIDElementData& data) override;

    uint8_t key_code;
};
