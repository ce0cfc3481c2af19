// Every state slot of the software pipeline: what it stores, what it hands on to the port and
// what it leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Pipeline/PipelineFixture.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"

namespace {

VemoFARGBColor rgba(float r, float g, float b, float a) { return VemoFARGBColor{{r, g, b}, a}; }

bool same(const VemoFARGBColor& x, const VemoFARGBColor& y) {
    return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
}

// A copy of everything the state slots may touch, to show what a slot leaves alone.
struct Snapshot {
    explicit Snapshot(const VemoPipeline& p)
        : lighting(p.lighting), blend(p.blend), faceculling(p.faceculling), override_fill(p.override_material_fill),
          blend_src(p.blend_src), blend_dst(p.blend_dst), color_operation(p.color_operation),
          shade_mode(p.shade_mode), fill_mode(p.fill_mode), shininess(p.mat_shininess),
          emission(p.mat_emission), diffuse(p.mat_diffuse), specular(p.mat_specular), ambient(p.mat_ambient),
          global_ambient(p.global_ambient), texture(p.texture), picking(p.picking) {
        for (int i = 0; i < 16; ++i) {
            mv[i] = p.model_view.data()[i];
            pr[i] = p.projection.data()[i];
            inv[i] = p.inv_model_view.data()[i];
        }
        for (int i = 0; i < 8; ++i) {
            const VemoPipeLight& l = p.lights[i];
            light_bits[i] = {float(l.enabled), float(l.type), l.pos[0], l.pos[1], l.pos[2], l.pos[3], l.dir[0],
                             l.dir[1], l.dir[2], l.dir[3], l.ambient.red, l.diffuse.red, l.specular.red,
                             l.constant_att, l.linear_att, l.quadratic_att, l.inv_range, l.spot_exponent,
                             l.spot_cutoff};
        }
    }
    bool operator==(const Snapshot& o) const {
        return lighting == o.lighting && blend == o.blend && faceculling == o.faceculling &&
               override_fill == o.override_fill && blend_src == o.blend_src && blend_dst == o.blend_dst &&
               color_operation == o.color_operation && shade_mode == o.shade_mode && fill_mode == o.fill_mode &&
               shininess == o.shininess && same(emission, o.emission) && same(diffuse, o.diffuse) &&
               same(specular, o.specular) && same(ambient, o.ambient) && same(global_ambient, o.global_ambient) &&
               texture == o.texture && picking == o.picking && std::equal(mv, mv + 16, o.mv) &&
               std::equal(pr, pr + 16, o.pr) && std::equal(inv, inv + 16, o.inv) && light_bits == o.light_bits;
    }

    bool lighting, blend, faceculling, override_fill;
    vrx_BlendFunc blend_src, blend_dst;
    vrx_TextureColorOperation color_operation;
    vrx_ShadeMode shade_mode;
    vrx_FillMode fill_mode;
    float shininess;
    VemoFARGBColor emission, diffuse, specular, ambient, global_ambient;
    VemoVRXCanvasText* texture;
    bool picking;
    float mv[16], pr[16], inv[16];
    std::array<std::array<float, 19>, 8> light_bits;
};

struct SlotCase {
    int slot;
    const char* name;
    std::function<void(VemoPipeline&)> call;
    // The port operations that the call makes, in order.
    std::vector<std::string> port_ops;
    // Checks what the call stored; null for a slot that stores nothing.
    std::function<void(VemoPipeline&, VemoFakePipePort&)> check;
};

VemoFARGBColor g_color = rgba(0.25f, 0.5f, 0.75f, 0.125f);
VemoRect g_rect{3, 4, 50, 60};
Vemo3DPoint g_point(1.0f, 2.0f, 3.0f, 0.5f);
Vemo3DVector g_vector(-1.0f, -2.0f, -3.0f, 0.25f);

VemoMatrix_4x4 scale_translate() {
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    m.m[0][0] = 2.0f;
    m.m[1][1] = 4.0f;
    m.m[2][2] = 8.0f;
    m.m[3][0] = 1.0f;
    m.hint = vrx_Matrix_ScaleTranslate;
    return m;
}

}  // namespace

class VemoPipelineStateTest : public PipelineFixture {};

TEST_F(VemoPipelineStateTest, ConstructionDefaults) {
    EXPECT_EQ(pipeline.port, &port);
    EXPECT_EQ(pipeline.model_view.hint, vrx_Matrix_Identity);
    EXPECT_EQ(pipeline.projection.hint, vrx_Matrix_Identity);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(pipeline.inv_model_view.m[r][c], r == c ? 1.0f : 0.0f);
    for (const VemoPipeLight& l : pipeline.lights) {
        EXPECT_FALSE(l.enabled);
        EXPECT_EQ(l.type, vrx_LightType_Directional);
        EXPECT_EQ(l.pos[3], 1.0f);
        EXPECT_EQ(l.dir[2], 1.0f);
        EXPECT_TRUE(same(l.ambient, rgba(0, 0, 0, 1)));
        EXPECT_TRUE(same(l.diffuse, rgba(1, 1, 1, 1)));
        EXPECT_TRUE(same(l.specular, rgba(1, 1, 1, 1)));
        EXPECT_EQ(l.constant_att, 1.0f);
        EXPECT_EQ(l.linear_att, 0.0f);
        EXPECT_EQ(l.quadratic_att, 0.0f);
        EXPECT_EQ(l.inv_range, 200.0f);
        EXPECT_EQ(l.spot_exponent, 0.0f);
        EXPECT_EQ(vrf_float_bits(l.spot_cutoff), vrf_float_bits(float(M_PI / 2)) + 0u);
        EXPECT_GT(double(l.spot_cutoff), M_PI / 2);
    }
    EXPECT_TRUE(same(pipeline.mat_emission, rgba(0, 0, 0, 1)));
    EXPECT_TRUE(same(pipeline.mat_diffuse, rgba(0.8f, 0.8f, 0.8f, 1)));
    EXPECT_TRUE(same(pipeline.mat_specular, rgba(0, 0, 0, 1)));
    EXPECT_TRUE(same(pipeline.mat_ambient, rgba(0.2f, 0.2f, 0.2f, 1)));
    EXPECT_EQ(pipeline.mat_shininess, 0.0f);
    EXPECT_FALSE(pipeline.lighting);
    EXPECT_FALSE(pipeline.blend);
    EXPECT_FALSE(pipeline.faceculling);
    EXPECT_FALSE(pipeline.override_material_fill);
    EXPECT_EQ(pipeline.blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(pipeline.blend_dst, vrx_BlendFunc_Zero);
    EXPECT_EQ(pipeline.texture, nullptr);
    EXPECT_EQ(pipeline.color_operation, vrx_TextureColor_Modulate);
    EXPECT_EQ(pipeline.shade_mode, vrx_ShadeMode_Flat);
    EXPECT_EQ(pipeline.fill_mode, vrx_FillMode_Solid);
    EXPECT_FALSE(pipeline.picking);
    EXPECT_TRUE(pipeline.hits.empty());
}

TEST_F(VemoPipelineStateTest, EverySlot) {
    port.view_bounds = VemoRect{5, 6, 70, 80};
    const std::vector<SlotCase> cases = {
        {0, "get_requirement_flags", [](VemoPipeline& p) { EXPECT_EQ(p.get_requirement_flags(), 0u); }, {}, nullptr},
        {1, "get_view_bounds",
         [](VemoPipeline& p) {
             VemoRect r{};
             p.get_view_bounds(r);
             EXPECT_EQ(r.left, 5);
             EXPECT_EQ(r.top, 6);
             EXPECT_EQ(r.right, 70);
             EXPECT_EQ(r.bottom, 80);
         },
         {"get_view_bounds"}, nullptr},
        {2, "clear_all_buffers", [](VemoPipeline& p) { p.clear_all_buffers(g_color); },
         {"clear_colorbuffer", "clear_zbuffer"},
         [](VemoPipeline&, VemoFakePipePort& port) {
             ASSERT_EQ(port.calls.size(), 2u);
             EXPECT_TRUE(same(port.calls[0].color, g_color));
             EXPECT_TRUE(port.calls[0].null_rect);
             EXPECT_TRUE(port.calls[1].null_rect);
         }},
        {3, "clear_colorbuffer", [](VemoPipeline& p) { p.clear_colorbuffer(g_color, &g_rect); }, {"clear_colorbuffer"},
         [](VemoPipeline&, VemoFakePipePort& port) {
             EXPECT_TRUE(same(port.calls[0].color, g_color));
             EXPECT_FALSE(port.calls[0].null_rect);
             EXPECT_EQ(port.calls[0].rect.right, 50);
         }},
        {4, "clear_zbuffer", [](VemoPipeline& p) { p.clear_zbuffer(&g_rect); }, {"clear_zbuffer"},
         [](VemoPipeline&, VemoFakePipePort& port) { EXPECT_EQ(port.calls[0].rect.bottom, 60); }},
        {5, "set_zbuffer_write", [](VemoPipeline& p) { p.set_zbuffer_write(vrx_ZBufferWrite(7)); },
         {"set_zbuffer_write"}, [](VemoPipeline&, VemoFakePipePort& port) { EXPECT_EQ(port.calls[0].value, 7); }},
        {6, "set_zbuffer_test", [](VemoPipeline& p) { p.set_zbuffer_test(vrx_ZTest_On); }, {"set_zbuffer_test"},
         [](VemoPipeline&, VemoFakePipePort& port) { EXPECT_EQ(port.calls[0].value, 1); }},
        {7, "set_zbuffer_func", [](VemoPipeline& p) { p.set_zbuffer_func(vrx_ZFunc_GreaterEqual); },
         {"set_zbuffer_func"}, [](VemoPipeline&, VemoFakePipePort& port) { EXPECT_EQ(port.calls[0].value, 5); }},
        {8, "enable_clipping_rect", [](VemoPipeline& p) { p.enable_clipping_rect(true); }, {}, nullptr},
        {9, "set_clipping_rect", [](VemoPipeline& p) { p.set_clipping_rect(g_rect); }, {}, nullptr},
        {10, "set_model_view",
         [](VemoPipeline& p) {
             VemoMatrix_4x4 m = scale_translate();
             p.set_model_view(m);
         },
         {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(p.model_view.hint, vrx_Matrix_ScaleTranslate);
             EXPECT_EQ(p.model_view.m[1][1], 4.0f);
             EXPECT_EQ(p.inv_model_view.m[0][0], 0.5f);
             EXPECT_EQ(p.inv_model_view.m[2][2], 0.125f);
             EXPECT_EQ(p.inv_model_view.m[3][0], -0.5f);
         }},
        {11, "set_projection",
         [](VemoPipeline& p) {
             VemoMatrix_4x4 m = perspective(2.0f, 1.0f, 10.0f);
             m.hint = vrx_Matrix_Projection;
             p.set_projection(m);
         },
         {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(p.projection.hint, vrx_Matrix_Projection);
             EXPECT_EQ(p.projection.m[2][3], -1.0f);
             EXPECT_EQ(p.inv_model_view.m[0][0], 1.0f);  // only the model-view has an inverse
         }},
        {12, "enable_lighting", [](VemoPipeline& p) { p.enable_lighting(); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(p.lighting); }},
        {13, "disable_lighting",
         [](VemoPipeline& p) {
             p.lighting = true;
             p.disable_lighting();
         },
         {}, [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_FALSE(p.lighting); }},
        {14, "get_max_lights", [](VemoPipeline& p) { EXPECT_EQ(p.get_max_lights(), 8); }, {}, nullptr},
        {15, "start_light_edit", [](VemoPipeline& p) { p.start_light_edit(); }, {}, nullptr},
        {16, "end_light_edit", [](VemoPipeline& p) { p.end_light_edit(); }, {}, nullptr},
        {17, "enable_light", [](VemoPipeline& p) { p.enable_light(7); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(p.lights[7].enabled); }},
        {18, "disable_light",
         [](VemoPipeline& p) {
             p.lights[0].enabled = true;
             p.disable_light(0);
         },
         {}, [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_FALSE(p.lights[0].enabled); }},
        {19, "set_light_type", [](VemoPipeline& p) { p.set_light_type(2, vrx_LightType_Spot); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.lights[2].type, vrx_LightType_Spot); }},
        {20, "set_light_pos", [](VemoPipeline& p) { p.set_light_pos(3, g_point); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(std::vector<float>(p.lights[3].pos, p.lights[3].pos + 4),
                       (std::vector<float>{1.0f, 2.0f, 3.0f, 0.5f}));
         }},
        {21, "set_light_dir", [](VemoPipeline& p) { p.set_light_dir(4, g_vector); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(std::vector<float>(p.lights[4].dir, p.lights[4].dir + 4),
                       (std::vector<float>{-1.0f, -2.0f, -3.0f, 0.25f}));
         }},
        {22, "set_light_ambient", [](VemoPipeline& p) { p.set_light_ambient(5, g_color); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(same(p.lights[5].ambient, g_color)); }},
        {23, "set_light_diffuse", [](VemoPipeline& p) { p.set_light_diffuse(6, g_color); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(same(p.lights[6].diffuse, g_color)); }},
        {24, "set_light_specular", [](VemoPipeline& p) { p.set_light_specular(1, g_color); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(same(p.lights[1].specular, g_color)); }},
        {25, "set_light_attenuation", [](VemoPipeline& p) { p.set_light_attenuation(0, 4.0f, 1.0f, 0.0f, 0.0f); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(p.lights[0].constant_att, 1.0f);
             EXPECT_EQ(p.lights[0].linear_att, 0.0f);
             EXPECT_EQ(p.lights[0].quadratic_att, 0.0f);
             EXPECT_EQ(p.lights[0].inv_range, 0.25f);
         }},
        {26, "set_light_spot_cutoff", [](VemoPipeline& p) { p.set_light_spot_cutoff(0, 30.0f); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.lights[0].spot_cutoff, 30.0f); }},
        {27, "set_light_spot_exponent", [](VemoPipeline& p) { p.set_light_spot_exponent(0, 3.0f); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.lights[0].spot_exponent, 3.0f); }},
        {28, "set_light_global_ambient", [](VemoPipeline& p) { p.set_light_global_ambient(g_color); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(same(p.global_ambient, g_color)); }},
        {29, "set_material",
         [](VemoPipeline& p) {
             VemoFARGBColor e = rgba(0.1f, 0, 0, 1), d = rgba(0, 0.2f, 0, 1), s = rgba(0, 0, 0.3f, 1),
                            a = rgba(0.4f, 0, 0, 0.5f);
             p.set_material(e, d, s, a, 12.0f);
         },
         {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_TRUE(same(p.mat_emission, rgba(0.1f, 0, 0, 1)));
             EXPECT_TRUE(same(p.mat_diffuse, rgba(0, 0.2f, 0, 1)));
             EXPECT_TRUE(same(p.mat_specular, rgba(0, 0, 0.3f, 1)));
             EXPECT_TRUE(same(p.mat_ambient, rgba(0.4f, 0, 0, 0.5f)));
             EXPECT_EQ(p.mat_shininess, 12.0f);
         }},
        {30, "set_blend", [](VemoPipeline& p) { p.set_blend(vrx_Blend_On); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(p.blend); }},
        {31, "set_blend_func",
         [](VemoPipeline& p) { p.set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Src_Alpha_Saturate); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_EQ(p.blend_src, vrx_BlendFunc_Src_Alpha);
             EXPECT_EQ(p.blend_dst, vrx_BlendFunc_Src_Alpha_Saturate);
         }},
        {32, "set_override_material_fill_mode", [](VemoPipeline& p) { p.set_override_material_fill_mode(true); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(p.override_material_fill); }},
        {33, "set_fill_mode", [](VemoPipeline& p) { p.set_fill_mode(vrx_FillMode_Lines); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.fill_mode, vrx_FillMode_Lines); }},
        {34, "set_shade_mode", [](VemoPipeline& p) { p.set_shade_mode(vrx_ShadeMode_Gouraud); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.shade_mode, vrx_ShadeMode_Gouraud); }},
        {35, "enable_faceculling", [](VemoPipeline& p) { p.enable_faceculling(); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_TRUE(p.faceculling); }},
        {36, "disable_faceculling",
         [](VemoPipeline& p) {
             p.faceculling = true;
             p.disable_faceculling();
         },
         {}, [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_FALSE(p.faceculling); }},
        {37, "set_texture null",
         [](VemoPipeline& p) {
             p.texture = reinterpret_cast<VemoVRXCanvasText*>(&p);
             p.set_texture(nullptr);
         },
         {}, [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.texture, nullptr); }},
        {38, "set_extra_texture_passes", [](VemoPipeline& p) { p.set_extra_texture_passes(nullptr); }, {}, nullptr},
        {39, "get_max_texture_passes", [](VemoPipeline& p) { EXPECT_EQ(p.get_max_texture_passes(), 0); }, {},
         nullptr},
        {40, "set_texture_address_mode", [](VemoPipeline& p) { p.set_texture_address_mode(vrx_TextureAddress_Clamp); },
         {}, nullptr},
        {41, "set_texture_color_operation",
         [](VemoPipeline& p) { p.set_texture_color_operation(vrx_TextureColor_Replace); }, {},
         [](VemoPipeline& p, VemoFakePipePort&) { EXPECT_EQ(p.color_operation, vrx_TextureColor_Replace); }},
        {44, "start_surface_quad", [](VemoPipeline& p) { p.start_surface_quad(nullptr); }, {}, nullptr},
        {45, "end_surface_quad", [](VemoPipeline& p) { p.end_surface_quad(); }, {}, nullptr},
        {46, "draw_surface_quad",
         [](VemoPipeline& p) {
             Vemo3DPoint a, b, c, d;
             p.draw_surface_quad(a, b, c, d, g_color);
         },
         {}, nullptr},
        {52, "flush_pipeline",
         [](VemoPipeline& p) {
             p.blend = true;
             p.picking = true;
             p.texture = reinterpret_cast<VemoVRXCanvasText*>(&p);
             p.flush_pipeline();
         },
         {"flush_pipeline"},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_FALSE(p.blend);
             EXPECT_FALSE(p.picking);
             EXPECT_EQ(p.texture, nullptr);
         }},
        {53, "enable_fog", [](VemoPipeline& p) { p.enable_fog(true); }, {}, nullptr},
        {54, "set_fog_density", [](VemoPipeline& p) { p.set_fog_density(0.5f); }, {}, nullptr},
        {55, "set_fog_color", [](VemoPipeline& p) { p.set_fog_color(g_color); }, {}, nullptr},
        {56, "set_fog_range", [](VemoPipeline& p) { p.set_fog_range(1.0f, 2.0f); }, {}, nullptr},
        {57, "enable_texture_persp", [](VemoPipeline& p) { p.enable_texture_persp(true); }, {}, nullptr},
        // The rectangle is taken against the view at once.
        {58, "enable_override_viewport_bounds", [](VemoPipeline& p) { p.enable_override_viewport_bounds(g_rect); },
         {"get_view_bounds"},
         [](VemoPipeline& p, VemoFakePipePort&) {
             EXPECT_TRUE(p.override_viewport);
             EXPECT_EQ(p.override_rect.right, g_rect.right);
         }},
        {59, "disable_override_viewport_bounds", [](VemoPipeline& p) { p.disable_override_viewport_bounds(); }, {},
         nullptr},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + c.name);
        VemoFakePipePort fresh_port;
        fresh_port.view_bounds = port.view_bounds;
        VemoPipeline p(&fresh_port);
        fresh_port.pipeline = &p;
        p.begin(0);
        const Snapshot before(p);
        c.call(p);
        EXPECT_EQ(fresh_port.ops(), c.port_ops);
        if (c.check) {
            c.check(p, fresh_port);
        } else {
            EXPECT_TRUE(Snapshot(p) == before) << "a slot that stores nothing changed the state";
        }
    }
}

// With the override on, clears of the whole view or of a rectangle in it go to the part of the
// view the override covers (buffer pixels, from the view's top left), at once and until it goes.
TEST_F(VemoPipelineStateTest, ClearsFollowTheOverrideRectangle) {
    port.view_bounds = VemoRect{10, 20, 330, 220};  // the view in window pixels
    struct Case {
        const char* what;
        VemoRect override_rect;
        bool with_rect;
        VemoRect given;
        bool cleared;
        VemoRect expected;
    } cases[] = {
        {"the whole view", {110, 70, 210, 170}, false, {}, true, {100, 50, 200, 150}},
        {"a rectangle in it", {110, 70, 210, 170}, true, {10, 10, 20, 20}, true, {110, 60, 120, 70}},
        {"a rectangle cut to it", {110, 70, 210, 170}, true, {90, -5, 400, 20}, true, {190, 50, 200, 70}},
        {"a rectangle beside it", {110, 70, 210, 170}, true, {150, 0, 160, 10}, false, {}},
        {"an override past the view", {300, 200, 500, 500}, false, {}, true, {290, 180, 320, 200}},
    };
    VemoFARGBColor c = g_color;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        port.calls.clear();
        pipeline.enable_override_viewport_bounds(k.override_rect);
        VemoRect given = k.given;
        pipeline.clear_colorbuffer(c, k.with_rect ? &given : nullptr);
        pipeline.clear_zbuffer(k.with_rect ? &given : nullptr);
        std::vector<std::string> expected_ops{"get_view_bounds"};
        if (k.cleared) expected_ops.insert(expected_ops.end(), {"clear_colorbuffer", "clear_zbuffer"});
        ASSERT_EQ(port.ops(), expected_ops);
        for (size_t i = 1; i < port.calls.size(); ++i) {
            ASSERT_FALSE(port.calls[i].null_rect);
            const VemoRect& r = port.calls[i].rect;
            EXPECT_EQ((std::vector<VemoLong>{r.left, r.top, r.right, r.bottom}),
                      (std::vector<VemoLong>{k.expected.left, k.expected.top, k.expected.right, k.expected.bottom}));
        }
    }
    // An override that misses the view, or none, leaves the clears alone.
    for (const bool on : {true, false}) {
        port.calls.clear();
        if (on)
            pipeline.enable_override_viewport_bounds(VemoRect{400, 0, 500, 100});
        else
            pipeline.disable_override_viewport_bounds();
        pipeline.clear_all_buffers(c);
        ASSERT_EQ(port.calls.size(), on ? 3u : 2u);
        EXPECT_TRUE(port.calls.back().null_rect);
    }
}

TEST_F(VemoPipelineStateTest, SingularModelViewKeepsTheFormerInverse) {
    VemoMatrix_4x4 m = scale_translate();
    pipeline.set_model_view(m);
    const VemoMatrix_4x4 inverse = pipeline.inv_model_view;
    VemoMatrix_4x4 singular = VemoMatrix_4x4::identity();
    singular.m[1][1] = 0.0f;
    singular.hint = vrx_Matrix_General;
    pipeline.set_model_view(singular);
    EXPECT_EQ(pipeline.model_view.m[1][1], 0.0f);
    EXPECT_EQ(pipeline.model_view.hint, vrx_Matrix_General);
    EXPECT_TRUE(std::equal(inverse.data(), inverse.data() + 16, pipeline.inv_model_view.data()));
}

TEST_F(VemoPipelineStateTest, SetBlendOnlyOneTurnsBlendingOn) {
    const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}, {255, false}};
    for (auto [value, on] : cases) {
        pipeline.blend = !on;
        pipeline.set_blend(vrx_Blend(value));
        EXPECT_EQ(pipeline.blend, on) << value;
    }
}

// A factor the rasterizers could not look up never reaches the pipeline's state.
TEST_F(VemoPipelineStateTest, BlendFactorsOutsideTheTableAreRefused) {
    pipeline.set_blend_func(vrx_BlendFunc_Dst_Color, vrx_BlendFunc_Inv_Src_Alpha);
    const std::pair<int, int> refused[] = {{11, 1}, {1, 11}, {-1, 0}, {0, -1}, {1000, 1000}};
    for (auto [src, dst] : refused) {
        pipeline.set_blend_func(vrx_BlendFunc(src), vrx_BlendFunc(dst));
        EXPECT_EQ(pipeline.blend_src, vrx_BlendFunc_Dst_Color) << src << " " << dst;
        EXPECT_EQ(pipeline.blend_dst, vrx_BlendFunc_Inv_Src_Alpha) << src << " " << dst;
    }
    pipeline.set_blend_func(vrx_BlendFunc_Zero, vrx_BlendFunc_Src_Alpha_Saturate);  // both ends of the table
    EXPECT_EQ(pipeline.blend_src, vrx_BlendFunc_Zero);
    EXPECT_EQ(pipeline.blend_dst, vrx_BlendFunc_Src_Alpha_Saturate);
}

// An index outside 0 to 7 changes nothing, neither the lights nor the fields beyond them.
TEST_F(VemoPipelineStateTest, LightIndicesOutsideTheLightsDoNothing) {
    const VemoLong indices[] = {-1, 8, 9, -2147483647 - 1, 2147483647};
    VemoFARGBColor color = rgba(0.5f, 0.5f, 0.5f, 0.5f);
    Vemo3DPoint point(9, 9, 9, 9);
    Vemo3DVector vector(9, 9, 9, 9);
    for (VemoLong i : indices) {
        const Snapshot before(pipeline);
        pipeline.enable_light(i);
        pipeline.disable_light(i);
        pipeline.set_light_type(i, vrx_LightType_Point);
        pipeline.set_light_pos(i, point);
        pipeline.set_light_dir(i, vector);
        pipeline.set_light_ambient(i, color);
        pipeline.set_light_diffuse(i, color);
        pipeline.set_light_specular(i, color);
        pipeline.set_light_attenuation(i, 2.0f, 3.0f, 4.0f, 5.0f);
        pipeline.set_light_spot_cutoff(i, 6.0f);
        pipeline.set_light_spot_exponent(i, 7.0f);
        EXPECT_TRUE(Snapshot(pipeline) == before) << i;
    }
}

TEST_F(VemoPipelineStateTest, BeginResetsOnlyPickingBlendAndTexture) {
    pipeline.lighting = true;
    pipeline.faceculling = true;
    pipeline.blend = true;
    pipeline.picking = true;
    pipeline.texture = reinterpret_cast<VemoVRXCanvasText*>(&pipeline);
    pipeline.set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    pipeline.begin(0);
    EXPECT_FALSE(pipeline.blend);
    EXPECT_FALSE(pipeline.picking);
    EXPECT_EQ(pipeline.texture, nullptr);
    EXPECT_TRUE(pipeline.lighting);
    EXPECT_TRUE(pipeline.faceculling);
    EXPECT_EQ(pipeline.blend_src, vrx_BlendFunc_Src_Alpha);
}

// set_texture finds the canvas's software texture under the port's target, or makes it once,
// and converts it again only after the canvas changed.
TEST_F(VemoPipelineStateTest, SetTextureTwiceMakesOneSlaveAndRefillsAfterAChange) {
    VemoRenderTarget target(vrx_Engine_SoftwareTarget);
    port.target = &target;
    VemoCanvas canvas;
    canvas.create(4, 4, nullptr);
    canvas.lock(2);
    canvas.pixels[0] = 0;  // bytes R, G, B, A all 0
    canvas.unlock();

    pipeline.set_texture(&canvas);
    ASSERT_NE(pipeline.texture, nullptr);
    ASSERT_EQ(target.implementation_list.size(), 1u);
    auto* slave = dynamic_cast<VemoVRXCanvas*>(target.implementation_list.front());
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(pipeline.texture, slave->record(0));
    EXPECT_EQ(slave->slave_type, VemoULong(vrx_VRXCanvas_Exact));
    VemoVRXCanvasText* const first = pipeline.texture;
    const void* const texels = first->texels;

    pipeline.set_texture(&canvas);
    EXPECT_EQ(target.implementation_list.size(), 1u);
    EXPECT_EQ(pipeline.texture, first);

    canvas.lock(2);
    const uint8_t red[4] = {255, 0, 0, 255};
    std::memcpy(canvas.pixels, red, 4);
    canvas.unlock();
    ASSERT_TRUE(slave->modified);
    pipeline.set_texture(&canvas);
    EXPECT_EQ(target.implementation_list.size(), 1u);
    EXPECT_FALSE(slave->modified);
    EXPECT_EQ(pipeline.texture, first);
    EXPECT_EQ(first->texels, texels);  // refilled in place
    if (first->is_16bit) {
        uint16_t word = 0;
        std::memcpy(&word, first->texels, 2);
        EXPECT_EQ(word, 0xFC00);
    } else {
        uint32_t word = 0;
        std::memcpy(&word, first->texels, 4);
        EXPECT_EQ(word, 0xFFFF0000u);
    }

    pipeline.set_texture(nullptr);
    EXPECT_EQ(pipeline.texture, nullptr);
}

TEST_F(VemoPipelineStateTest, ACanvasWithoutPixelsGivesNoTexture) {
    VemoRenderTarget target(vrx_Engine_SoftwareTarget);
    port.target = &target;
    VemoCanvas canvas;
    canvas.create(0, 5, nullptr);
    pipeline.texture = reinterpret_cast<VemoVRXCanvasText*>(&pipeline);
    pipeline.set_texture(&canvas);
    EXPECT_EQ(pipeline.texture, nullptr);
}
