// VemoRendererDef: one renderer that can draw on a video card, as a video engine lists it for
// the card it is linked to.
#pragma once

#include <cstdint>
#include <string>

#include "Core/VemoTypes.h"

enum : VemoULong {
    vrc_RendererOpenGL = 3,    // VemoGLRenderer
    vrc_RendererSoftware = 5,  // VemoVRXRenderer
};

enum : VemoULong {
    vrc_RendererAccelerated = 1,  // the only attribute bit anything reads
};

struct VemoRendererDef {
    VemoULong type = 0;
    VemoULong renderer_id = 0;  // the platform's id of an OpenGL renderer; none for software
    std::string name;
    VemoULong attributes = 0;
    // Depth-buffer sizes offered: 1 8-bit, 2 16-bit, 4 24-bit, 8 32-bit, 16 64-bit.
    uint16_t zbuffer_depths = 0;
    // Colour formats offered: 1 RGB 5-5-5, 2 RGB 5-6-5, 4 ARGB 1-5-5-5, 8 RGB 8-8-8, 16 ARGB 8-8-8-8.
    VemoULong pixel_formats = 0;

    friend bool operator==(const VemoRendererDef&, const VemoRendererDef&) = default;
};
