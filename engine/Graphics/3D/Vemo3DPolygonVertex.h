// Vemo3DPolygonVertex: one corner of a polygon: indices into its shape's points, normals and
// colours, texture coordinates, and one coordinate pair per extra texture pass of the polygon.
// A shape holds millions of them: 28 bytes each, the pairs behind one address.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/3D/VemoExtraTexturePassUVList.h"

struct Vemo3DPolygonVertex {
    VemoULong point = 0;
    VemoULong normal = 0;
    VemoULong color = 0;
    float u = 0.0f;
    float v = 0.0f;
    VemoExtraTexturePassUVList extra_uvs;

    bool operator==(const Vemo3DPolygonVertex&) const = default;
};
static_assert(sizeof(Vemo3DPolygonVertex) == 28);
