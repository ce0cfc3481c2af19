// VemoLnxInputEngine: the platform's input engine. It reads the mouse and the key map from the
// installed event source at each call (nothing is cached, and making it starts nothing) and,
// unless told not to, attaches one keyboard device.
#pragma once

#include "Engines/VemoInputEngine.h"

class VemoLnxInputEngine : public VemoInputEngine {
public:
    VemoLnxInputEngine(VemoWindow* window, bool no_devices, vrx_EngineID id);

    bool mouse_down() override;
    uint16_t get_command_keys_status() override;
    // Desktop coordinates, also for an engine of a window.
    void get_sysmouse_position(int16_t& h, int16_t& v) override;

    virtual void init_hid();
};
