// Our side of the software renderer's benchmark scenes (VRXBenchScenes.h): the scene's vertices
// as the renderer interface takes them, its matrices, its state and its texture, so that our
// benchmarks set up through any VemoRendererInterface what the Mesa reference sets up in OpenGL.
#pragma once

#include <cstring>
#include <vector>

#include "Core/VemoMatrix_4x4.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "VRXBenchScenes.h"

namespace vrx_bench {

// The scene's triangle list as vertices of the renderer interface (made once, drawn each frame).
inline std::vector<VemoRenderVertex> renderVertices(const Scene& s) {
    std::vector<VemoRenderVertex> out(s.vertices.size());
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        const Vertex& v = s.vertices[i];
        VemoRenderVertex& r = out[i];
        r.position = Vemo3DPoint(v.x, v.y, v.z);
        r.normal = Vemo3DVector(v.nx, v.ny, v.nz);
        r.color = VemoFARGBColor{{v.r, v.g, v.b}, v.a};
        r.u = v.u;
        r.v = v.v;
    }
    return out;
}

// The matrix with the hint that its shape allows, as the engine's cameras give them: identity,
// perspective projection, or general.
inline VemoMatrix_4x4 engineMatrix(const Matrix& from) {
    VemoMatrix_4x4 m;
    std::memcpy(m.m, from.m, sizeof from.m);
    const Matrix identity;
    if (std::memcmp(from.m, identity.m, sizeof from.m) == 0) return VemoMatrix_4x4::identity();
    const float* f = from.m;
    const bool projection = f[1] == 0 && f[2] == 0 && f[3] == 0 && f[4] == 0 && f[6] == 0 && f[7] == 0 && f[8] == 0 &&
                            f[9] == 0 && f[12] == 0 && f[13] == 0 && f[15] == 0;
    m.hint = projection ? vrx_Matrix_Projection : vrx_Matrix_General;
    return m;
}

inline VemoFARGBColor color4(const float* c) { return VemoFARGBColor{{c[0], c[1], c[2]}, c[3]}; }

// The benchmark texture as a canvas (bytes R, G, B, A as the canvas keeps them).
inline void fillTextureCanvas(VemoCanvas& canvas) {
    canvas.create(textureSide, textureSide, nullptr);
    canvas.lock(2);
    std::memcpy(canvas.pixels, textureBytes().data(), textureBytes().size());
    canvas.unlock();
}

// Everything of the scene's state but the texture: matrices, depth "less", culling, shading,
// and the light and material when lit. A textured scene also calls set_texture with its canvas
// and modulates.
inline void applyState(VemoRendererInterface& r, const Scene& s) {
    VemoMatrix_4x4 projection = engineMatrix(s.projection);
    VemoMatrix_4x4 modelView = engineMatrix(s.modelView);
    r.set_projection(projection);
    r.set_model_view(modelView);
    r.set_zbuffer_test(s.depthLess ? vrx_ZTest_On : vrx_ZTest_Off);
    r.set_zbuffer_write(s.depthLess ? vrx_ZWrite_On : vrx_ZWrite_Off);
    r.set_zbuffer_func(vrx_ZFunc_Less);
    if (s.cullBackFaces)
        r.enable_faceculling();
    else
        r.disable_faceculling();
    r.set_shade_mode(s.gouraud ? vrx_ShadeMode_Gouraud : vrx_ShadeMode_Flat);
    r.set_fill_mode(vrx_FillMode_Solid);
    r.set_blend(vrx_Blend_Off);
    r.set_texture_color_operation(vrx_TextureColor_Modulate);
    if (!s.lit) {
        r.disable_lighting();
        return;
    }
    const Lighting& l = s.lighting;
    r.enable_lighting();
    r.start_light_edit();
    r.set_light_type(0, vrx_LightType_Directional);
    Vemo3DVector direction(l.direction[0], l.direction[1], l.direction[2]);
    r.set_light_dir(0, direction);
    r.set_light_attenuation(0, 1000.0f, 1.0f, 0.0f, 0.0f);
    const float white[4] = {1, 1, 1, 1};
    VemoFARGBColor lightColor = color4(white);
    r.set_light_diffuse(0, lightColor);
    r.set_light_specular(0, lightColor);
    r.enable_light(0);
    r.end_light_edit();
    VemoFARGBColor ambient = color4(l.globalAmbient);
    r.set_light_global_ambient(ambient);
    VemoFARGBColor emission = color4(l.emission), diffuse = color4(l.diffuse), specular = color4(l.specular),
                   materialAmbient = color4(l.ambient);
    r.set_material(emission, diffuse, specular, materialAmbient, l.shininess);
}

}  // namespace vrx_bench
