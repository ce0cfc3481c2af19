// VemoGLVBuffer: one run of a shape's display-list cache: polygons of one material, one set of
// extra texture passes and one sidedness, compiled into one OpenGL display list.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "Core/VemoTypes.h"

class Vemo3DMaterial;

struct VemoGLVBuffer {
    Vemo3DMaterial* material = nullptr;
    // Index of the shape's set of extra passes, -1 none. Kept as an index and looked up at each
    // draw, so that a set list changed behind the cache's back is never read out of bounds.
    VemoLong pass_set = -1;
    bool two_sided = false;
    GLuint display_list = 0;  // 0: OpenGL made no list
    // What the list holds.
    uint32_t vertex_count = 0;
    uint32_t triangle_count = 0;
};
