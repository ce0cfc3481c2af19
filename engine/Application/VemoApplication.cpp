/*
 * Builds the program's root supervisor. The constructor creates the event manager, optionally
 * builds the Linux platform half, and only then registers itself as the main supervisor. start
 * spins over the periodicals until a quit message sets the flag. listen_to_message routes window
 * events to the window each one names and passes every other message to the supervisor base.
 */
#include "Application/VemoApplication.h"

#include <new>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoPeriodical.h"
#include "OS/Linux/Application/VemoLnxRtgApplication.h"

VemoApplication::VemoApplication(vrx_InitAppHints hints, bool platform_startup) : VemoSupervisor(nullptr) {
    event_manager = new VemoEventManager;
    if (platform_startup) {
        try {
            // A throwing constructor runs no destructor, so the event manager made just above is
            // deleted here before the exception goes on.
            VemoApplication::init_retarget(hints);
        } catch (...) {
            delete event_manager;
            event_manager = nullptr;
            throw;
        }
    }
    // Reached only after start-up succeeded, so a failed construction never becomes the main
    // supervisor.
    VemoSupervisor::main_supervisor = this;
}

VemoApplication::~VemoApplication() {
    delete event_manager;
    event_manager = nullptr;
    delete retarget;
    retarget = nullptr;
}

void VemoApplication::init_retarget(vrx_InitAppHints hints) {
    // The nothrow form turns a failed allocation into the engine's own out-of-memory error instead
    // of std::bad_alloc.
    retarget = new (std::nothrow) VemoLnxRtgApplication(this, hints);
    if (retarget == nullptr) VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
}

void VemoApplication::start() {
    while (!quit) VemoPeriodical::devote_time();
}

void VemoApplication::listen_to_message(VemoLong message, void* data) {
    if (message == vrsg_Quit) {
        quit = true;
        return;
    }
    if (message == vrsg_Event) {
        const VemoEvent* event = static_cast<const VemoEvent*>(data);
        // Events naming no window are dropped here and never reach the supervisor base.
        if (event == nullptr || event->window == nullptr) return;
        switch (event->type) {
            case vrx_EventUpdate:
                event->window->refresh();
                break;
            case vrx_EventCloseBox:
                event->window->close();
                break;
            case vrx_EventActivate:
                event->window->activated();
                break;
            case vrx_EventDeactivate:
                event->window->deactivated();
                break;
            default:
                break;
        }
        return;
    }
    VemoSupervisor::listen_to_message(message, data);
}

bool VemoApplication::update_message_state(VemoLong command, bool& enabled, bool& checked) {
    if (command == vrsg_Quit) {
        // checked is left as the caller set it.
        enabled = true;
        return true;
    }
    return VemoSupervisor::update_message_state(command, enabled, checked);
}
