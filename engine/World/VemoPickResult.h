// VemoPickResult: what one element hit by a pick reports: the element (or the one it redirects
// picking to), its shape or canvas, and one sub-result per hit.
#pragma once

#include <cstdint>
#include <vector>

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
};
