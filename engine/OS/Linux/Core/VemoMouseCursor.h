// VemoMouseCursor: the cursor's shape (arrow or wait) and its counted hiding: only the first
// hide and the matching last show reach the system.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

enum vrx_MouseCursorShape : int32_t {
    vrx_CursorArrow = 0,
    vrx_CursorWatch = 1,  // other values change nothing
};

class VemoMouseCursor {
public:
    // Where the driver has no cursors the shape is still recorded.
    static void set_shape(vrx_MouseCursorShape new_shape);
    static void hide();
    // A show without a matching hide is ignored.
    static void show();
    // Shows the cursor whatever the count, which becomes 0.
    static void force_show();

    static vrx_MouseCursorShape shape;  // the last shape set
    static VemoLong hide_count;
};
