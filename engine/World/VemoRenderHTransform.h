// VemoRenderHTransform: the hierarchical transform handed down the render traversal: the
// accumulated orientation, the world position of the element's origin, the accumulated scale,
// and the parent's scale and position. Default-constructed it is the identity transform.
#pragma once

#include "Core/Vemo3DAxis.h"

struct VemoRenderHTransform {
    Vemo3DAxis axis{Vemo3DVector(1.0f, 0.0f, 0.0f, 1.0f), Vemo3DVector(0.0f, 1.0f, 0.0f, 1.0f),
                    Vemo3DVector(0.0f, 0.0f, 1.0f, 1.0f)};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float scale_x = 1.0f, scale_y = 1.0f, scale_z = 1.0f;
    float super_scale_x = 1.0f, super_scale_y = 1.0f, super_scale_z = 1.0f;
    float super_x = 0.0f, super_y = 0.0f, super_z = 0.0f;
};
