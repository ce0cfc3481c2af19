// VemoMenu: one entry of a constant menu table, from which a window builds its menus; every
// item sends its message to the main supervisor when chosen. A table ends with an entry of
// kind vrc_MenuEnd.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

enum : VemoULong {
    vrc_MenuTitle = 0,
    vrc_MenuItem = 1,
    vrc_MenuSeparator = 2,
    vrc_MenuHelpTitle = 3,
    vrc_MenuAboutItem = 4,  // an item of the application menu
    vrc_MenuEnd = 5,
};

enum : uint16_t {
    vrc_MenuChecked = 1,  // the item starts with a check mark
};

struct VemoMenu {
    VemoULong kind;
    const char* text;  // null for separators and the end
    VemoLong message;  // 0 for titles and separators
    char shortcut;     // the command key, 0 for none
    uint16_t flags;
};

// File, Edit, and the application menu's About item.
extern const VemoMenu vrc_DefaultMenus[25];
