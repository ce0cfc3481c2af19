// VemoGLRenderState: the OpenGL state that the ports of one render target cache. The ports
// share one context, so they share one cache: a change made through one port is known to all.
#pragma once

#include <vector>

#include "Graphics/Renderers/VemoRenderTypes.h"

// One OpenGL light as the ports last sent it.
struct VemoGLLightRecord {
    vrx_LightType type = vrx_LightType_Directional;
    float spot_cutoff = 45.0f;
    float position[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    float spot_direction[3] = {0.0f, 0.0f, -1.0f};
};

struct VemoGLRenderState {
    // The context does not hold the values below (it is new, or someone else touched it): the
    // next begin_render sends every one of them.
    bool resync = true;
    vrx_ZBufferWrite zbuffer_write = vrx_ZWrite_Off;
    vrx_ZBufferTest zbuffer_test = vrx_ZTest_Off;
    bool lighting = false;
    bool blending = false;
    bool face_culling = false;
    bool flat_shading = false;  // glShadeModel: GL_FLAT, else GL_SMOOTH
    // One per OpenGL light, made at the first begin_render.
    std::vector<VemoGLLightRecord> lights;
};
