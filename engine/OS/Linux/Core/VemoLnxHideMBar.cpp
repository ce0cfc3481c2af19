#include "OS/Linux/Core/VemoLnxHideMBar.h"

VemoLong VemoLnxHideMBar::count = 0;

void VemoLnxHideMBar::hide() {
    ++count;
    if (count == 1 && changed != nullptr) changed();
}

void VemoLnxHideMBar::show() {
    // Guarded like the cursor's: an unmatched show must not make a later hide ineffective.
    if (count < 1) {
        count = 0;
        return;
    }
    --count;
    if (count == 0 && changed != nullptr) changed();
}
