/*
 * Holds the menu table a window falls back on when given no menus of its own: a File menu, an Edit
 * menu and a Help title with the About item, closed by a vrc_MenuEnd entry.
 */
#include "Application/VemoMenu.h"

#include "Core/VemoMessageIds.h"

// The size 25 counts 13 entries for File, 9 for Edit, 2 for Help and the end marker, so adding an
// entry means raising the size here and in the header.
const VemoMenu vrc_DefaultMenus[25] = {
    {vrc_MenuTitle, "File", 0, 0, 0},
    {vrc_MenuItem, "New", vrsg_New, 'N', 0},
    {vrc_MenuItem, "Open...", vrsg_Open, 'O', 0},
    {vrc_MenuItem, "Close", vrsg_Close, 'W', 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Save", vrsg_Save, 'S', 0},
    {vrc_MenuItem, "Save As...", vrsg_SaveAs, 0, 0},
    {vrc_MenuItem, "Revert", vrsg_Revert, 0, 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Page Setup...", vrsg_PageSetup, 0, 0},
    {vrc_MenuItem, "Print...", vrsg_Print, 'P', 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Quit", vrsg_Quit, 'Q', 0},
    {vrc_MenuTitle, "Edit", 0, 0, 0},
    {vrc_MenuItem, "Undo", vrsg_Undo, 'Z', 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    // Copy stands before Cut.
    {vrc_MenuItem, "Copy", vrsg_Copy, 'C', 0},
    {vrc_MenuItem, "Cut", vrsg_Cut, 'X', 0},
    {vrc_MenuItem, "Paste", vrsg_Paste, 'V', 0},
    {vrc_MenuItem, "Clear", vrsg_Clear, 0, 0},
    {vrc_MenuSeparator, nullptr, 0, 0, 0},
    {vrc_MenuItem, "Select All", vrsg_SelectAll, 'A', 0},
    {vrc_MenuHelpTitle, "Help", 0, 0, 0},
    {vrc_MenuAboutItem, "About...", vrsg_About, 0, 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};
