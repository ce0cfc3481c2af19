// VemoLnxHideMBar: counted hiding of the menu bar while full-screen windows cover the main
// display. Linux desktops have no global menu bar to hide (a full-screen window covers the
// display itself), so only the count is kept.
#pragma once

#include "Core/VemoTypes.h"

class VemoLnxHideMBar {
public:
    static void hide();
    // A show without a matching hide keeps the count at 0.
    static void show();

    static VemoLong count;  // hides not yet matched by a show
};
