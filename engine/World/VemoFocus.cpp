#include "World/VemoFocus.h"

VemoFocus::~VemoFocus() {
    // The derived part is gone already, so this reaches only the base update_focus.
    if (focus == this) {
        focus = nullptr;
        VemoFocus::update_focus(false);
    }
}

void VemoFocus::set_focus(bool take) {
    if (take) {
        if ((focus_flags & vrx_Focus_Refuse) != 0 || focus == this) return;
        // The old holder is cleared before it is told, so it already sees no holder.
        if (VemoFocus* old = focus) {
            focus = nullptr;
            old->update_focus(false);
        }
        focus = this;
        update_focus(true);
        return;
    }
    if (focus != this) return;
    focus = nullptr;
    update_focus(false);
}

void VemoFocus::update_focus(bool) {}
