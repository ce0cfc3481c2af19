// X events pushed into SDL's queue as SDL's x11 driver passes them on, just before the SDL events
// it makes of each, for tests of what the engine notes of them.
#pragma once

#include <SDL.h>

// Last: Xlib's macros (None, Bool, Status...) would break headers included after it.
#include <SDL_syswm.h>

// SDL_PushEvent's answer: 0 when a filter kept the event out of the queue.
inline int push_system_event(const XEvent& x) {
    SDL_SysWMmsg message{};
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    message.msg.x11.event = x;
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &message;
    return SDL_PushEvent(&e);
}
