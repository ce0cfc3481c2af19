// The 3D data value types that travel through the renderer interface and the element
// traversal: extra texture coordinates of a vertex and a bounding sphere. They belong to the
// 3D data folder; while its headers are not in the tree, these minimal definitions stand in,
// and the first header of that folder that exists is used instead.
#pragma once

#if __has_include("Graphics/3D/VemoExtraTexturePassUV.h")
#include "Graphics/3D/VemoExtraTexturePassUV.h"
#elif __has_include("Graphics/3D/VemoExtraTexturePass.h")
#include "Graphics/3D/VemoExtraTexturePass.h"
#else
// The texture coordinates of one extra texture pass at one vertex.
struct VemoExtraTexturePassUV {
    float u = 0.0f;
    float v = 0.0f;
    bool operator==(const VemoExtraTexturePassUV&) const = default;
};
#endif

#if __has_include("Graphics/3D/VemoSphere.h")
#include "Graphics/3D/VemoSphere.h"
#else
#include "Core/Vemo3DPoint.h"
// A bounding sphere: a centre and a radius.
struct VemoSphere {
    Vemo3DPoint center;
    float radius = 0.0f;
};
#endif

#if __has_include("Graphics/3D/VemoExtraTexturePass.h")
#include "Graphics/3D/VemoExtraTexturePass.h"
#else
class VemoExtraTexturePass;  // only passed by pointer
#endif
