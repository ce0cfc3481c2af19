// VemoExtraTexturePassSet: the extra texture passes a polygon draws on top of its material's
// texture, in pass order. A shape keeps a list of sets; polygons name one by index.
#pragma once

#include <list>

#include "Graphics/3D/VemoExtraTexturePass.h"

struct VemoExtraTexturePassSet {
    std::list<VemoExtraTexturePass> passes;
};
