// The engine's message ids. Each message is a 32-bit id with one untyped data pointer; the
// comment after each id says what that pointer carries. The engine's ids are negative; 0 and
// the positive ids belong to the programs built on the engine. Gaps in the numbering
// (-106 to -108, -118, -119, -126 to -129, -502, -503, -603) are not message ids.
#pragma once

#include "Core/VemoTypes.h"

// Application, events and menu commands. The menu commands carry the active window and are
// sent to the main supervisor.
constexpr VemoLong vrsg_Quit = -100;           // VemoWindow*: the active window for the menu item, else null
constexpr VemoLong vrsg_Event = -101;          // VemoEvent*
constexpr VemoLong vrsg_MouseClick = -102;     // VemoEvent*
constexpr VemoLong vrsg_MouseClick_Up = -103;  // VemoEvent*
constexpr VemoLong vrsg_KeyDown = -104;        // VemoEvent*
constexpr VemoLong vrsg_KeyUp = -105;          // VemoEvent*
constexpr VemoLong vrsg_LocalHandlerReplaced = -109;  // null
constexpr VemoLong vrsg_New = -110;                   // VemoWindow*: the active window
constexpr VemoLong vrsg_Open = -111;                  // VemoWindow*: the active window
constexpr VemoLong vrsg_Close = -112;                 // VemoWindow*: the active window
constexpr VemoLong vrsg_Save = -113;                  // VemoWindow*: the active window
constexpr VemoLong vrsg_SaveAs = -114;                // VemoWindow*: the active window
constexpr VemoLong vrsg_Revert = -115;                // VemoWindow*: the active window
constexpr VemoLong vrsg_PageSetup = -116;             // VemoWindow*: the active window
constexpr VemoLong vrsg_Print = -117;                 // VemoWindow*: the active window
constexpr VemoLong vrsg_Undo = -120;                  // VemoWindow*: the active window
constexpr VemoLong vrsg_Cut = -121;                   // VemoWindow*: the active window
constexpr VemoLong vrsg_Copy = -122;                  // VemoWindow*: the active window
constexpr VemoLong vrsg_Paste = -123;                 // VemoWindow*: the active window
constexpr VemoLong vrsg_Clear = -124;                 // VemoWindow*: the active window
constexpr VemoLong vrsg_SelectAll = -125;             // VemoWindow*: the active window
constexpr VemoLong vrsg_About = -130;                 // VemoWindow*: the active window
constexpr VemoLong vrsg_OpenFiles = -131;             // list of VemoFilePath*, deleted after the call
constexpr VemoLong vrsg_FilterEvent = -180;  // record of the platform event and its handled flag (bool)

// Engine objects deleted.
constexpr VemoLong vrsg_EngineDeleted = -350;           // VemoEngine*: the engine being deleted
constexpr VemoLong vrsg_OffscreenBufferDeleted = -351;  // null

// Widgets.
constexpr VemoLong vrsg_RadioSelected = -400;  // VemoAbstractButton*: the button now selected

// Video engines and windows.
constexpr VemoLong vrsg_VideoModeChanged = -500;       // VemoVideoEngine*
constexpr VemoLong vrsg_VideoModeChanging = -501;      // VemoVideoEngine*
constexpr VemoLong vrsg_VideoEngineLinked = -504;      // VemoVideoEngine*
constexpr VemoLong vrsg_VideoEngineUnlinked = -505;    // VemoVideoEngine*
constexpr VemoLong vrsg_VideoEngineDeleted = -506;     // VemoVideoEngine*
constexpr VemoLong vrsg_WindowDeleted = -507;          // VemoWindow*
constexpr VemoLong vrsg_WindowRendererChanged = -508;  // VemoWindow*
constexpr VemoLong vrsg_WindowBoundsChanged = -509;    // null

// World, viewports and rendering.
constexpr VemoLong vrsg_MouseDownHit = -600;    // the viewport's pick request
constexpr VemoLong vrsg_MouseUpHit = -601;      // the viewport's pick request
constexpr VemoLong vrsg_MouseTrack = -602;      // a mouse-track pick request
constexpr VemoLong vrsg_UpdateLogic = -604;     // null
constexpr VemoLong vrsg_RenderFrame = -605;     // a pick request, or null for a plain frame
constexpr VemoLong vrsg_RenderPortDraw = -606;  // the render port's renderer interface
constexpr VemoLong vrsg_MouseTrackPick = -607;  // the world's mouse-track pick request
constexpr VemoLong vrsg_TakesFocus = -608;      // bool*: set to true by an element that takes the focus

// Render objects deleted or selected.
constexpr VemoLong vrsg_RenderTargetDeleted = -700;  // VemoRenderTarget*
constexpr VemoLong vrsg_RendererDeleted = -701;      // VemoRenderer*
constexpr VemoLong vrsg_RenderPortDeleted = -702;    // VemoRenderPort*
constexpr VemoLong vrsg_RendererSelected = -703;     // VemoVideoEngine*
