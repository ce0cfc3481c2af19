// VemoLnxHideMBar: counted hiding of the menu bar while full-screen windows cover the main
// display. The engine's windows draw their own menu bars: the first hide and the last show
// tell them, through the installed hook, to take their bars away or bring them back.
#pragma once

#include "Core/VemoTypes.h"

class VemoLnxHideMBar {
public:
    static void hide();
    // A show without a matching hide keeps the count at 0.
    static void show();
    static bool hidden() { return count > 0; }

    static VemoLong count;  // hides not yet matched by a show
    // Called when the menu bar goes or comes back; set by the windows' platform half.
    static inline void (*changed)() = nullptr;
};
