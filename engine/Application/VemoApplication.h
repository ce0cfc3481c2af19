// VemoApplication: the object a program built on the engine creates first and runs until it
// quits. It is the root supervisor, owns the event manager, runs the main loop over the
// periodicals and hands window events (update, close box, activation) to their window.
#pragma once

#include <cstdint>

#include "Core/VemoSupervisor.h"

class VemoEventManager;
class VemoRetarget;

// How much desktop start-up the application's platform half does.
enum vrx_InitAppHints : int32_t {
    vrx_InitNothing = 0,
    vrx_InitFlushAndCursor = 1,  // empty the event queue, show the arrow cursor
    vrx_InitAppleEvents = 2,     // as 1, and install the Apple-event handlers
};

class VemoApplication : public VemoSupervisor {
public:
    // Makes the event manager, the platform half when `platform_startup` asks for it, and
    // becomes the main supervisor.
    VemoApplication(vrx_InitAppHints hints, bool platform_startup);
    // Deletes the event manager, then the platform half (which removes the Apple-event
    // handlers); the supervisor base then deletes the subordinates.
    ~VemoApplication() override;

    // vrsg_Quit sets the quit flag; vrsg_Event goes to its window and no further.
    void listen_to_message(VemoLong message, void* data) override;
    // Quit is always enabled.
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override;

    // Runs passes of the periodicals, without sleeping, until the quit flag is set.
    virtual void start();
    virtual void init_retarget(vrx_InitAppHints hints);

    bool quit = false;  // never cleared once set
    VemoRetarget* retarget = nullptr;
    VemoEventManager* event_manager = nullptr;
};
