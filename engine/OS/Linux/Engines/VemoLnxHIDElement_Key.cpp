#include "OS/Linux/Engines/VemoLnxHIDElement_Key.h"

#include "OS/Linux/Platform/VemoLnxEventSource.h"

VemoLnxHIDElement_Key::VemoLnxHIDElement_Key(VemoHumanInterfaceDevice* device, VemoLong type, VemoLong value,
                                             uint8_t code)
    : VemoHIDElement(device), key_code(code) {
    element_type = type;
    key_value = value;
}

void VemoLnxHIDElement_Key::read_data(VemoHIDElementData& data) {
    data.value = vrf_key_map_bit(VemoLnxEventSource::installed().get_keys(), key_code) ? 1 : 0;
}
