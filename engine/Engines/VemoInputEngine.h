// VemoInputEngine: the engine that reports user input for a window: mouse position and button,
// the modifier keys and the human-interface devices it owns. The base reports nothing; the
// platform's input engine reads the desktop.
#pragma once

#include <cstdint>
#include <list>

#include "Engines/VemoEngine.h"

class VemoHumanInterfaceDevice;

class VemoInputEngine : public VemoEngine {
public:
    VemoInputEngine(vrx_EngineID id, VemoWindow* window);
    // Deletes the devices, then the engine announces its deletion.
    ~VemoInputEngine() override;

    virtual bool mouse_down();
    // The system position plus the mouse offset.
    virtual void get_mouse_position(int16_t& h, int16_t& v);
    // Bits 1 shift, 2 command, 4 control, 8 alt of the modifier keys held.
    virtual uint16_t get_command_keys_status();
    // The mouse in desktop coordinates.
    virtual void get_sysmouse_position(int16_t& h, int16_t& v);

    int16_t mouse_offset_h = 0;
    int16_t mouse_offset_v = 0;
    std::list<VemoHumanInterfaceDevice*> devices;  // owned
};
