// VemoLnxGLRtgRenderer: the platform half of the OpenGL renderer: which OpenGL renderer its
// render targets ask for, the display they draw on and its pixel depth when the renderer was made.
#pragma once

#include <cstdint>

#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"
#include "OS/Linux/Platform/VemoLnxDisplayKey.h"

class VemoLnxGLRtgRenderer : public VemoRetarget {
public:
    VemoLnxGLRtgRenderer(VemoULong renderer_id, VemoLnxDisplayKey display, int32_t pixel_depth = 32)
        : VemoRetarget(vrx_Rtg_GLRenderer), renderer_id(renderer_id), display(std::move(display)),
          pixel_depth(pixel_depth) {}

    VemoULong renderer_id;      // the renderer definition's id
    VemoLnxDisplayKey display;  // the display of the video mode's card
    int32_t pixel_depth;        // bits per pixel of that mode: the colour sizes of new contexts
};
