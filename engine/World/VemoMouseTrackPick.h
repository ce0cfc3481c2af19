// VemoMouseTrackPick: the pick a world sends to the active viewport to learn what lies under
// the mouse, with the mouse state the world read from its input engine.
#pragma once

#include <cstdint>

#include "World/VemoPickRequest.h"

class VemoWorld;

class VemoMouseTrackPick : public VemoPickRequest {
public:
    const VemoWorld* world = nullptr;  // whose tracking asks: only a viewport of it serves the pick
    int16_t mouse_x = 0, mouse_y = 0;  // as the input engine reports it
    bool mouse_button = false;         // the button is down
    bool hit = false;                  // set by the viewport that served the pick
};
