#include "World/VemoFocus.h"

#include "Core/VemoLifeGuard.h"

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
            VemoLifeGuard alive(life_frames());
            focus = nullptr;
            old->update_focus(false);
            // Its reaction (a field's done message) may have deleted this object, or given the
            // focus to someone, this object included, who was told so: either way that stands.
            if (alive.died || focus != nullptr) return;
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
