#include "OS/Linux/Core/VemoMouseCursor.h"

#include "OS/Linux/Platform/VemoLnxSDL.h"

vrx_MouseCursorShape VemoMouseCursor::shape = vrx_CursorArrow;
VemoLong VemoMouseCursor::hide_count = 0;

void VemoMouseCursor::set_shape(vrx_MouseCursorShape new_shape) {
    if (new_shape == vrx_CursorArrow)
        VemoLnxSDL::set_system_cursor(VemoLnxSDL::cursor_arrow);
    else if (new_shape == vrx_CursorWatch)
        VemoLnxSDL::set_system_cursor(VemoLnxSDL::cursor_wait);
    else
        return;
    shape = new_shape;
}

void VemoMouseCursor::hide() {
    if (hide_count == 0) VemoLnxSDL::show_cursor(false);
    ++hide_count;
}

void VemoMouseCursor::show() {
    if (hide_count < 1) {
        hide_count = 0;
        return;
    }
    if (--hide_count == 0) VemoLnxSDL::show_cursor(true);
}

void VemoMouseCursor::force_show() {
    hide_count = 0;
    VemoLnxSDL::show_cursor(true);
}
