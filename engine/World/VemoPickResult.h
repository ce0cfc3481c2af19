// VemoPickResult: what one element hit by a pick reports: the element (or the one it redirects
// picking to), its shape or canvas, and one sub-result per hit.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoPickSubResult.h"

class Vemo3DShape;
class VemoCanvas;
class VemoElement;
class VemoViewPort;

class VemoPickResult {
public:
    int32_t kind = 0;                   // 1 an element was hit; 0 none
    VemoViewPort* viewport = nullptr;   // set by the viewport after its layers have drawn
    VemoElement* element = nullptr;
    Vemo3DShape* shape = nullptr;       // shape elements only
    VemoCanvas* canvas = nullptr;       // canvas elements only
    std::vector<VemoPickSubResult> sub_results;
    // How the hit was drawn, set by the layer that drew it: what decides whether it covers what
    // was drawn under the pick point before it. With the depth test it covers what its depth
    // passes depth_func against; without it, everything; it leaves its depth behind for later
    // drawing only with the test and depth_write on.
    bool depth_test = true;
    bool depth_write = true;
    vrx_ZBufferFunc depth_func = vrx_ZFunc_Less;
    // The request's counts of clears of the depth buffer and of the picture at the pick point
    // when the hit was drawn: a count that differs from the hit before's is a clear between them.
    uint32_t depth_clears = 0;
    uint32_t picture_clears = 0;
};
