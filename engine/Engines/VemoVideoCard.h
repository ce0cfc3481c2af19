// VemoVideoCard: one display device that a video engine can drive: its name, flags, modes and
// desktop origin. Modes point back to their card, so a card never moves once listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"
#include "Engines/VemoVideoMode.h"
#include "OS/Linux/Platform/VemoLnxDisplayKey.h"

enum : uint16_t {
    vrc_VideoCardAccelerated = 1,  // the device has a hardware-accelerated OpenGL renderer
    vrc_VideoCardMain = 4,         // the main device (display 0)
};

struct VemoVideoCard {
    VemoVideoCard() = default;
    VemoVideoCard(const VemoVideoCard&) = delete;
    VemoVideoCard& operator=(const VemoVideoCard&) = delete;

    std::string name;  // "Monitor " and its number in scan order, from 1
    uint16_t flags = 0;
    // As the display offered them when the card was listed or last linked: a link that finds
    // them changed replaces the list, and modes taken from it before are then no longer valid.
    std::vector<VemoVideoMode> modes;
    VemoLong left = 0;
    VemoLong top = 0;
    VemoLnxDisplayKey device;  // the platform's handle of the display
};
