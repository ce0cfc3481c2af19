/*
 * Portable input engine that reports no mouse button and no modifiers, places the mouse at the
 * desktop origin plus its offset, and deletes the devices it owns.
 */
#include "Engines/VemoInputEngine.h"

#include "Engines/VemoHumanInterfaceDevice.h"

VemoInputEngine::VemoInputEngine(vrx_EngineID id, VemoWindow* window) : VemoEngine(id, window) {}

VemoInputEngine::~VemoInputEngine() {
    for (VemoHumanInterfaceDevice* device : devices) delete device;
    devices.clear();
}

bool VemoInputEngine::mouse_down() { return false; }

void VemoInputEngine::get_mouse_position(int16_t& h, int16_t& v) {
    get_sysmouse_position(h, v);
    // Example: offsets 10 and -5 give (10, -5) here, since the system position is (0, 0).
    h = int16_t(h + mouse_offset_h);
    v = int16_t(v + mouse_offset_v);
}

uint16_t VemoInputEngine::get_command_keys_status() { return 0; }

void VemoInputEngine::get_sysmouse_position(int16_t& h, int16_t& v) {
    h = 0;
    v = 0;
}
