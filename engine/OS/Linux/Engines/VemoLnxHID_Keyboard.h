// VemoLnxHID_Keyboard: the keyboard as a human-interface device. Locking it builds one element
// per special key, the four modifier keys, and every other key once for each modifier state
// (none, shift, option, both) in which the current layout makes it type a character.
#pragma once

#include <cstdint>
#include <set>

#include "Application/VemoEvent.h"
#include "Engines/VemoHumanInterfaceDevice.h"

class VemoLnxHID_Keyboard : public VemoHumanInterfaceDevice {
public:
    explicit VemoLnxHID_Keyboard(VemoInputEngine* engine);
    // Deletes the element list whatever the count.
    ~VemoLnxHID_Keyboard() override;

    ElementList* lock() override;
    // The last unlock deletes the elements; an unlock while unlocked changes nothing, so that a
    // matched lock and unlock always leave no list behind.
    void unlock() override;
};

// Makes one special-key element and takes its key code.
void vrf_NEW_SPECIAL_KEY(vrx_SpecialKey key, uint8_t code, VemoLnxHID_Keyboard* keyboard,
                         VemoHumanInterfaceDevice::ElementList* list, std::set<uint8_t>& taken);
// Makes one command-key element.
void vrf_NEW_COMMAND_KEY(uint16_t bit, uint8_t code, VemoLnxHID_Keyboard* keyboard,
                         VemoHumanInterfaceDevice::ElementList* list);
