// VemoPipeLight: one light of the software pipeline, with its defaults. The lighting reads only
// enabled, type, pos, dir and the three attenuation terms; the rest is kept for callers.
#pragma once

#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

struct VemoPipeLight {
    bool enabled = false;
    vrx_LightType type = vrx_LightType_Directional;
    float pos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float dir[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // read for directional lights
    VemoFARGBColor ambient{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor diffuse{{1.0f, 1.0f, 1.0f}, 1.0f};
    VemoFARGBColor specular{{1.0f, 1.0f, 1.0f}, 1.0f};
    float constant_att = 1.0f;
    float linear_att = 0.0f;
    float quadratic_att = 0.0f;
    float inv_range = 200.0f;
    float spot_exponent = 0.0f;
    float spot_cutoff = 1.5707964f;  // the float just above pi/2
};
