// VemoLnxGLRtgRenderer: the platform half of the OpenGL renderer: which OpenGL renderer its
// render targets ask for and the display they draw on.
#pragma once

#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"
#include "OS/Linux/Platform/VemoLnxDisplayKey.h"

class VemoLnxGLRtgRenderer : public VemoRetarget {
public:
    VemoLnxGLRtgRenderer(VemoULong renderer_id, VemoLnxDisplayKey display)
        : VemoRetarget(vrx_Rtg_GLRenderer), renderer_id(renderer_id), display(std::move(display)) {}

    VemoULong renderer_id;      // the renderer definition's id
    VemoLnxDisplayKey display;  // the display of the video mode's card
};
