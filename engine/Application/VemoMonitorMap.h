// VemoMonitorMap: one video engine per monitor of the machine, each linked to its own card,
// in card order. The engines belong to the window they were made for.
#pragma once

#include <vector>

#include "Engines/VemoEngine.h"

class VemoVideoEngine;
class VemoWindow;

class VemoMonitorMap {
public:
    // Counts the cards with a first engine it deletes again, then makes and links one engine
    // per card. Errors pass; the engines made so far stay attached to the window.
    VemoMonitorMap(vrx_EngineID id, VemoWindow* window);

    std::vector<VemoVideoEngine*> engines;  // in card order
};
