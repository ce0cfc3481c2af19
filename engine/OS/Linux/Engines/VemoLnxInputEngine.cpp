#include "OS/Linux/Engines/VemoLnxInputEngine.h"

#include <memory>

#include "Application/VemoEvent.h"
#include "Core/VemoTypes.h"
#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"
#include "OS/Linux/Platform/VemoLnxEventSource.h"

VemoLnxInputEngine::VemoLnxInputEngine(VemoWindow* window, bool no_devices, vrx_EngineID id)
    : VemoInputEngine(id, window) {
    if (!no_devices) init_hid();
}

bool VemoLnxInputEngine::mouse_down() { return VemoLnxEventSource::installed().button(); }

uint16_t VemoLnxInputEngine::get_command_keys_status() {
    const VemoLnxKeyMap keys = VemoLnxEventSource::installed().get_keys();
    uint16_t status = 0;
    if (vrf_key_map_bit(keys, vrc_LnxShiftCode)) status |= vrc_CmdKeyShift;
    if (vrf_key_map_bit(keys, vrc_LnxCommandCode)) status |= vrc_CmdKeyCommand;
    if (vrf_key_map_bit(keys, vrc_LnxControlCode)) status |= vrc_CmdKeyControl;
    if (vrf_key_map_bit(keys, vrc_LnxOptionCode)) status |= vrc_CmdKeyAlt;
    return status;
}

void VemoLnxInputEngine::get_sysmouse_position(int16_t& h, int16_t& v) {
    int32_t x = 0;
    int32_t y = 0;
    VemoLnxEventSource::installed().get_mouse(x, y);
    h = vrf_saturate_cast<int16_t>(double(x));
    v = vrf_saturate_cast<int16_t>(double(y));
}

void VemoLnxInputEngine::init_hid() {
    devices.clear();
    auto keyboard = std::make_unique<VemoLnxHID_Keyboard>(this);
    devices.push_back(keyboard.get());
    keyboard.release();
}
