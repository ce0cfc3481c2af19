// VemoExtraTexturePassSet: the extra texture passes a polygon draws on top of its material's
// texture, in pass order. A shape keeps a list of sets; polygons name one by index.
#pragma once

#include <vector>

#include "Graphics/3D/VemoExtraTexturePass.h"

struct VemoExtraTexturePassSet {
    // A vector because renderers take a set's passes as one (compared by identity).
    std::vector<VemoExtraTexturePass> passes;
};
