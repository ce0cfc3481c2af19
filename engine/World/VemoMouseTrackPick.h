// VemoMouseTrackPick: the pick a world sends to the active viewport to learn what lies under
// the mouse, with the mouse state the world read from its input engine.
#pragma once

#include <cstdint>

#include "World/VemoPickRequest.h"

class VemoMouseTrackPick : public VemoPickRequest {
public:
    int16_t mouse_x = 0, mouse_y = 0;  // as the input engine reports it
    bool mouse_button = false;         // the button is down
    bool hit = false;                  // set by the viewport that served the pick
};
