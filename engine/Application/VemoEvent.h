// VemoEvent: the engine's record of one user event, sent with vrsg_Event and the mouse and key
// messages; a receiver may change it (a type set to 0 keeps it from going further).
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

class VemoWindow;

enum vrx_EventType : VemoLong {
    vrx_EventNone = 0,
    vrx_EventMouseDown = 1,  // in the content of the active window
    vrx_EventMouseUp = 2,
    vrx_EventKeyDown = 5,  // pressed or repeated
    vrx_EventKeyUp = 6,
    vrx_EventUpdate = 7,
    vrx_EventCloseBox = 8,
    vrx_EventActivate = 9,
    vrx_EventDeactivate = 10,
};

// Named keys of key events and keyboard elements; 26 to 36 occur only on elements.
enum vrx_SpecialKey : VemoLong {
    vrx_SpkNone = 0,
    vrx_SpkEscape = 1,
    vrx_SpkBackspace = 2,
    vrx_SpkReturn = 3,
    vrx_SpkDelete = 4,
    vrx_SpkEnter = 5,
    vrx_SpkLeftArrow = 6,
    vrx_SpkRightArrow = 7,
    vrx_SpkTopArrow = 8,
    vrx_SpkBottomArrow = 9,
    vrx_SpkTab = 10,
    vrx_SpkF1 = 11,  // F2 to F15 follow
    vrx_SpkF15 = 25,
    vrx_SpkKeypad0 = 26,  // Keypad 1 to 9 follow
    vrx_SpkKeypad9 = 35,
    vrx_SpkKeypadDot = 36,
};

// Command-key bits of events and of the input engine.
inline constexpr uint16_t vrc_CmdKeyShift = 1;
inline constexpr uint16_t vrc_CmdKeyCommand = 2;
inline constexpr uint16_t vrc_CmdKeyControl = 4;
inline constexpr uint16_t vrc_CmdKeyAlt = 8;

struct VemoEvent {
    VemoLong type = vrx_EventNone;
    uint16_t command_keys = 0;
    vrx_SpecialKey special_key = vrx_SpkNone;
    int8_t character = 0;
    VemoLong global_h = 0;
    VemoLong global_v = 0;
    VemoLong local_h = 0;  // global minus the window's left and top; 0 without a window
    VemoLong local_v = 0;
    VemoLong reserved = 0;
    VemoWindow* window = nullptr;
};
