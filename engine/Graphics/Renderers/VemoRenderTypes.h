// The values that travel through the renderer interface: drawing-state enumerations, one
// vertex of a vertex list, the lists that replace a 3D shape's own geometry, and one pick hit.
// Every enumeration is 32 bits wide; the values are fixed by the interface.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Core/VemoFRGBColor.h"
#include "Graphics/Renderers/VemoRenderer3DTypes.h"

enum vrx_Blend : int32_t {
    vrx_Blend_Off = 0,
    vrx_Blend_On = 1,  // renderers take every value other than 0 as on
};

enum vrx_FillMode : int32_t {
    vrx_FillMode_Points = 0,
    vrx_FillMode_Lines = 1,
    vrx_FillMode_Solid = 2,
};

enum vrx_ShadeMode : int32_t {
    vrx_ShadeMode_Flat = 0,
    vrx_ShadeMode_Gouraud = 1,
};

enum vrx_LightType : int32_t {
    vrx_LightType_Directional = 0,
    vrx_LightType_Point = 1,
    vrx_LightType_Spot = 2,
};

enum vrx_RenderDrawMode : int32_t {
    vrx_RenderDraw_Points = 0,
    vrx_RenderDraw_Lines = 1,
    vrx_RenderDraw_LineStrip = 2,
    vrx_RenderDraw_LineLoop = 3,
    vrx_RenderDraw_Triangles = 4,
    vrx_RenderDraw_TriangleStrip = 5,
    vrx_RenderDraw_TriangleFan = 6,
    vrx_RenderDraw_Polygon = 7,
};

// 1 repeats; every other value clamps.
enum vrx_TextureAddressMode : int32_t {
    vrx_TextureAddress_Clamp = 0,
    vrx_TextureAddress_Wrap = 1,
};

// 1 modulates the vertex colour by the texel; every other value replaces it.
enum vrx_TextureColorOperation : int32_t {
    vrx_TextureColor_Replace = 0,
    vrx_TextureColor_Modulate = 1,
};

// The engine's own order (not OpenGL's): renderers map it by value.
enum vrx_ZBufferFunc : int32_t {
    vrx_ZFunc_Never = 0,
    vrx_ZFunc_Always = 1,
    vrx_ZFunc_Less = 2,
    vrx_ZFunc_LessEqual = 3,
    vrx_ZFunc_Equal = 4,
    vrx_ZFunc_GreaterEqual = 5,
    vrx_ZFunc_Greater = 6,
    vrx_ZFunc_NotEqual = 7,
};

// 1 on; every other value off.
enum vrx_ZBufferTest : int32_t {
    vrx_ZTest_Off = 0,
    vrx_ZTest_On = 1,
};

// 1 on; every other value off.
enum vrx_ZBufferWrite : int32_t {
    vrx_ZWrite_Off = 0,
    vrx_ZWrite_On = 1,
};

// One vertex of a vertex list. Copying a vertex copies its extra texture coordinates.
struct VemoRenderVertex {
    Vemo3DPoint position;  // w is carried, not drawn
    VemoFARGBColor color{};
    VemoFRGBColor specular{};  // added to the colour
    float u = 0.0f;
    float v = 0.0f;
    Vemo3DVector normal;                           // x, y and z are drawn
    std::vector<VemoExtraTexturePassUV> extra_uv;  // one pair per extra texture pass, in pass order
};

// Lists that replace a 3D shape's own points, normals and vertex colours while it is drawn;
// each may be null. Polygons index them as they index the shape's lists, so a replacement is
// at least as long as the list it replaces.
struct VemoRendererOverrideVertexList {
    std::vector<Vemo3DPoint>* points = nullptr;
    std::vector<Vemo3DVector>* normals = nullptr;
    std::vector<VemoFARGBColor>* colors = nullptr;
};

// One hit of a pick: the picking id current when the hit geometry was drawn and its depth range
// from -1 (near plane) to 1 (far plane).
struct VemoPickHit {
    uint32_t id = 0;
    float nearest_depth = 0.0f;
    float farthest_depth = 0.0f;
};
