// VemoEventManager: the periodical that feeds the engine with the desktop's events. Each pass
// takes at most one system event record from the installed event source, lets filters claim
// it, converts it into a VemoEvent, does on the spot what belongs to the platform (menu
// shortcuts, window-manager moves, resizes and closes, update painting, suspend and resume,
// Apple events) and sends the record to the main supervisor. Key releases are made up from
// the list of held keys and the source's key map.
#pragma once

#include <cstdint>
#include <list>

#include "Application/VemoEvent.h"
#include "Core/VemoBroadcaster.h"
#include "Core/VemoPeriodical.h"

class VemoMessagePort;
class VemoWindow;
struct VemoLnxEventRecord;

// One held key, in press order.
struct VemoLnxKeyDown {
    uint16_t command_keys;
    uint8_t key_code;
    int8_t character;
};

// The data of vrsg_FilterEvent: the system event record and the flag a filter sets to claim it.
struct VemoFilterEventRecord {
    void* event;
    bool handled;
};

class VemoEventManager : public VemoPeriodical {
public:
    VemoEventManager();
    ~VemoEventManager() override;

    void spend_time() override;
    // `osevent` is a VemoLnxEventRecord; the caller reads the resulting type.
    virtual void osevent_to_vrxevent(void* osevent, VemoEvent* event);
    // Lets the active window's platform half set its items' states.
    virtual void update_menu_states();
    // True when a filter claimed the event.
    virtual bool filter_event(void* osevent);

    // Nothing reports the local handler.
    VemoMessagePort* get_local_message_handler() { return nullptr; }

    // The special key of a key code and the record's char; the code wins when both apply.
    static void vrx_oseventspkey_to_vrxevent(int16_t key_code, VemoEvent* event);
    // ORs the modifiers into the command keys, sets the global position and, with a window,
    // the local one.
    static void vrx_oseventextra_to_vrxevent(const VemoLnxEventRecord* osevent, VemoEvent* event);
    // Sends the message of a menu choice (menu id << 16 | item) to the main supervisor.
    static void vrf_HandleMenu(VemoLong choice);
    // The same for the menus of a given window, the one whose menu bar was used.
    static void handle_menu_of(VemoWindow* window, VemoLong choice);
    // The first item of the active window's menus, menu then item order, whose shortcut is the
    // upper-cased char, as menu id << 16 | item; 0 when none.
    static VemoLong menu_key(char character);

    VemoBroadcaster mouse_broadcaster;   // vrsg_MouseClick, vrsg_MouseClick_Up
    VemoBroadcaster key_broadcaster;     // vrsg_KeyDown, vrsg_KeyUp without a local handler
    VemoBroadcaster filter_broadcaster;  // vrsg_FilterEvent
    // While set, it receives the key messages instead of the key broadcaster.
    VemoMessagePort* local_message_handler = nullptr;

    static inline VemoEventManager* event_manager = nullptr;
    static std::list<VemoLnxKeyDown> keydown;
    // Suspends not yet answered by a resume.
    static inline VemoLong sleepCount = 0;

private:
    void report_click(VemoEvent* event);
    void send_key(VemoLong message, VemoEvent* event);
    void release_keys();
};
