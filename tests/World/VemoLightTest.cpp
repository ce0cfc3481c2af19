/*
 * Tests for VemoLight: its defaults and reset, the renderer calls that render_light makes for each
 * light type, the camera-space pose it computes once per layer render, how prepare_lights fills
 * renderer slots by reach and by mask, how the world's light list follows linking, and the "Elig"
 * record read and write. next_render stands in for a layer starting a render by advancing the
 * static render count and setting the static layer key. A light recomputes its pose only when its
 * computed_stamp differs from that count, so each test calls next_render before
 * render_compute_light or prepare_lights. Both statics are shared by every test, so LightStatics
 * restores the key afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoLight.h"
#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// Sets the channels in alpha, red, green, blue order, which is also the order the record stores
// them.
VemoFARGBColor argb(float a, float r, float g, float b) {
    VemoFARGBColor c;
    c.alpha = a, c.red = r, c.green = g, c.blue = b;
    return c;
}

// Compares every channel exactly, because the tests expect colours to pass through the renderer
// and the stream unchanged.
bool same_color(const VemoFARGBColor& a, const VemoFARGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The offset goes in the fourth row, and the pose tests show it is added to transformed points:
// translation(0, 0, 100) moves a light at z 5 to z 105. The far-light test tells these matrices
// from the identity by their hint.
M4 translation(float x, float y, float z) {
    M4 t = M4::identity();
    t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
    t.hint = vrx_Matrix_Translate;
    return t;
}

// A light of the given type linked into the world at (x, y, z).
VemoLight* light_at(VemoElementContainer* c, vrx_LightType type, float x, float y, float z) {
    // Lights linked under the world end up in its lights list, as the LightWorld tests show, which
    // is what prepare_lights is given here.
    auto* l = new_linked<VemoLight>(c);
    l->light_type = type;
    l->x = x, l->y = y, l->z = z;
    return l;
}

// The light statics as a layer leaves them: a new render under the given key.
void next_render(VemoULong key = 0xFFFFFFFF) {
    // The cast keeps the count in 16 bits, so it wraps from 65535 to 0. A light whose
    // computed_stamp differs from it computes its pose again.
    VemoLight::current_render_count = uint16_t(VemoLight::current_render_count + 1);
    // The all-ones default shares a bit with every non-zero light mask, so masks never filter
    // unless a test passes a narrower key.
    VemoLight::render_layer_key = key;
}

// The slots enabled by one prepare_lights, and those disabled.
struct Slots {
    std::vector<int> enabled, disabled;
};
// Keeps the slot index, which is the first number of each call, in the order the calls were made.
Slots slots_of(const RecordingRenderer& rec) {
    Slots s;
    for (const auto& c : rec.log) {
        if (c.op == "enable_light") s.enabled.push_back(int(c.numbers[0]));
        if (c.op == "disable_light") s.disabled.push_back(int(c.numbers[0]));
    }
    return s;
}

struct LightStatics : ::testing::Test {
    // render_layer_key is static, so a narrow key left by one test would hide lights in later
    // tests. The render count is not restored because tests compare stamps only with its current
    // value.
    void TearDown() override { VemoLight::render_layer_key = 0xFFFFFFFF; }
};
}  // namespace

// ---- fields and the renderer's calls ----

TEST(Light, DefaultsAndReset) {
    VemoLight l;
    EXPECT_EQ(l.db_get_type(), vrf_fourcc("Elig"));
    EXPECT_EQ(l.light_mask, 0xFFFFFFFFu);
    EXPECT_EQ(l.light_type, vrx_LightType_Directional);
    EXPECT_EQ(l.attenuation_constant, 1.0f);
    EXPECT_EQ(l.attenuation_linear, 0.0f);
    EXPECT_EQ(l.attenuation_quadratic, 0.0f);
    EXPECT_EQ(l.range, 128.0f);
    // Pi/4 in radians. render_light sends it to the renderer as 45 degrees.
    EXPECT_EQ(l.spot_cutoff, 0.785398f);
    EXPECT_EQ(l.spot_exponent, 0.0f);
    EXPECT_TRUE(same_color(l.ambient, argb(1, 0, 0, 0)));
    EXPECT_TRUE(same_color(l.diffuse, argb(1, 1, 1, 1)));
    EXPECT_TRUE(same_color(l.specular, argb(1, 1, 1, 1)));
    // A stamp of 0 differs from any non-zero render count, so a new light computes its pose on its
    // first render.
    EXPECT_EQ(l.computed_stamp, 0);
    EXPECT_EQ(l.view_pos.w, 1.0f);

    // reset restores the light's own fields and leaves the element's.
    l.light_type = vrx_LightType_Spot;
    l.range = 5;
    l.diffuse = argb(0, 0, 0, 0);
    l.computed_stamp = 9;
    l.x = 4;
    // its_id and x belong to the element, so reset must leave them as they are.
    l.its_id = 3;
    l.reset();
    EXPECT_EQ(l.light_type, vrx_LightType_Directional);
    EXPECT_EQ(l.range, 128.0f);
    EXPECT_TRUE(same_color(l.diffuse, argb(1, 1, 1, 1)));
    EXPECT_EQ(l.computed_stamp, 0);
    EXPECT_EQ(l.x, 4.0f);
    EXPECT_EQ(l.its_id, 3);
}

// The calls of render_light per type, with the cone angle sent in degrees.
TEST(Light, RenderLightCallsPerType) {
    struct Case {
        vrx_LightType type;
        std::vector<std::string> ops;
    };
    // Every type begins with these four calls, including the unknown type 7, which gets nothing
    // more.
    const std::vector<std::string> colours = {"set_light_type", "set_light_ambient", "set_light_diffuse",
                                              "set_light_specular"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = colours;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {vrx_LightType_Directional, with({"set_light_dir"})},
        {vrx_LightType_Point, with({"set_light_pos", "set_light_attenuation"})},
        {vrx_LightType_Spot, with({"set_light_pos", "set_light_dir", "set_light_spot_cutoff",
                                   "set_light_spot_exponent", "set_light_attenuation"})},
        {vrx_LightType(7), colours},
    };
    for (const Case& c : cases) {
        VemoLight l;
        l.light_type = c.type;
        l.ambient = argb(1, 0.1f, 0.2f, 0.3f);
        l.diffuse = argb(0.5f, 0.4f, 0.5f, 0.6f);
        l.specular = argb(0.25f, 0.7f, 0.8f, 0.9f);
        l.range = 300, l.attenuation_constant = 2, l.attenuation_linear = 3, l.attenuation_quadratic = 4;
        l.spot_exponent = 6;
        l.view_pos = Vemo3DPoint(1, 2, 3);
        l.view_dir = Vemo3DVector(0, 0, 1);
        RecordingRenderer rec;
        // Slot 2 is used so that the check below can tell the slot number apart from the other
        // numbers in each call.
        l.render_light(2, &rec);
        EXPECT_EQ(rec.ops(), c.ops) << c.type;
        for (const auto& call : rec.log) EXPECT_EQ(call.numbers.at(0), 2.0) << call.op;
        // set_light_type carries the type as its second number, after the slot.
        EXPECT_EQ(rec.log[0].numbers[1], double(c.type));
        EXPECT_TRUE(same_color(rec.log[1].colors[0], l.ambient));
        EXPECT_TRUE(same_color(rec.log[2].colors[0], l.diffuse));
        EXPECT_TRUE(same_color(rec.log[3].colors[0], l.specular));
        for (const auto& call : rec.log) {
            if (call.op == "set_light_pos") {
                EXPECT_EQ(call.points[0], Vemo3DPoint(1, 2, 3));
            }
            if (call.op == "set_light_dir") {
                EXPECT_EQ(call.vectors[0], Vemo3DVector(0, 0, 1));
            }
            if (call.op == "set_light_attenuation") {
                // The attenuation call sends the slot, then range, constant, linear and quadratic:
                // 2, 300, 2, 3, 4.
                EXPECT_EQ(call.numbers, (std::vector<double>{2, 300, 2, 3, 4}));
            }
            if (call.op == "set_light_spot_cutoff") {
                EXPECT_NEAR(call.numbers[1], 45.0, 1e-4);  // pi/4
            }
            if (call.op == "set_light_spot_exponent") {
                EXPECT_EQ(call.numbers[1], 6.0);
            }
        }
    }
    // A second cutoff, pi/6 to 30 degrees, shows a real radians-to-degrees conversion and not a
    // fixed 45.
    VemoLight spot;
    spot.light_type = vrx_LightType_Spot;
    spot.spot_cutoff = float(M_PI / 6.0);
    RecordingRenderer rec;
    spot.render_light(0, &rec);
    for (const auto& call : rec.log)
        if (call.op == "set_light_spot_cutoff") {
            EXPECT_NEAR(call.numbers[1], 30.0, 1e-4);
        }
}

// ---- camera-space pose ----

// A light under a moving parent follows it; the pose is computed once per layer render, and a
// direction is the light's +z turned into camera space.
TEST(Light, ComputedOncePerRenderAndFollowsItsParent) {
    auto w = world_with_layers(1);
    auto* parent = new_linked<VemoElement>(w.get());
    parent->x = 10;
    // The light sits at z 5 under a parent at x 10, so with an identity view its pose is (10, 0,
    // 5).
    auto* l = light_at(parent, vrx_LightType_Spot, 0, 0, 5);
    next_render();
    l->render_compute_light(M4::identity());
    // The stamp records which render the pose belongs to.
    EXPECT_EQ(l->computed_stamp, VemoLight::current_render_count);
    EXPECT_EQ(l->view_pos, Vemo3DPoint(10, 0, 5, 1));
    EXPECT_NEAR(l->view_dir.x, 0.0f, 1e-6);
    // An unturned spot points along its local +z.
    EXPECT_NEAR(l->view_dir.z, 1.0f, 1e-6);

    // Same render: another view matrix changes nothing.
    parent->x = 20;
    // The stamp already equals the count, so neither the parent's move to x 20 nor the new view is
    // seen.
    l->render_compute_light(translation(0, 0, 100));
    EXPECT_EQ(l->view_pos, Vemo3DPoint(10, 0, 5, 1));

    // Next render: the parent's move and the view are taken.
    next_render();
    // After the next render both changes apply: (20, 0, 5) shifted by 100 in z gives (20, 0, 105).
    l->render_compute_light(translation(0, 0, 100));
    EXPECT_EQ(l->view_pos, Vemo3DPoint(20, 0, 105, 1));

    // A turned parent turns the direction: +z about y by a quarter turn.
    parent->angley = float(M_PI / 2.0);
    next_render();
    l->render_compute_light(M4::identity());
    // Only the absolute value is checked, so the sign convention of the turn stays open. The
    // magnitude check shows the direction stays of unit length.
    EXPECT_NEAR(std::fabs(l->view_dir.x), 1.0f, 1e-5);
    EXPECT_NEAR(l->view_dir.z, 0.0f, 1e-5);
    EXPECT_NEAR(l->view_dir.quick_magnitude(), 1.0f, 1e-5);
}

// A directional or spot light far from the camera keeps its direction: it does not depend on
// where the light is.
TEST(Light, FarLightsKeepTheirDirection) {
    const float quarter = float(M_PI / 2.0);
    for (const vrx_LightType type : {vrx_LightType_Directional, vrx_LightType_Spot}) {
        // At 1e8 neighbouring floats are 8 apart, so a direction found by subtracting transformed
        // points could not match the near light to 1e-6. Only a direction taken from the rotation
        // alone passes.
        for (const float far : {0.0f, 1e4f, 1e7f, 3e7f, 1e8f}) {
            struct Case {
                const char* what;
                float ax, ay;
                M4 view;
                Vemo3DVector expect;
            } cases[] = {
                {"far along x", 0, 0, M4::identity(), Vemo3DVector(0, 0, 1, 0)},
                {"far, turned a quarter about y", 0, quarter, M4::identity(), Vemo3DVector(-1, 0, 0, 0)},
                {"near, the camera far", 0, 0, translation(-far, far, -far), Vemo3DVector(0, 0, 1, 0)},
                {"far, turned about x", quarter / 2, 0, M4::identity(),
                 Vemo3DVector(0, float(M_SQRT1_2), float(M_SQRT1_2), 0)},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.what << " at " << far << " type " << int(type));
                VemoLight l;
                l.light_type = type;
                // The identity-view cases put the light far away. The translated case keeps the
                // light at the origin and moves the camera by the same amounts.
                const bool light_far = c.view.hint == vrx_Matrix_Identity;
                l.x = light_far ? far : 0, l.y = light_far ? -far : 0, l.z = light_far ? far : 0;
                l.anglex = c.ax, l.angley = c.ay;
                next_render();
                l.render_compute_light(c.view);
                // The direction of the same light at the origin, whatever the sign conventions.
                VemoLight near_light;
                near_light.light_type = type;
                near_light.anglex = c.ax, near_light.angley = c.ay;
                // near_light is new and has stamp 0, so it computes its pose on this call even
                // without another next_render.
                near_light.render_compute_light(M4::identity());
                EXPECT_NEAR(l.view_dir.x, near_light.view_dir.x, 1e-6);
                EXPECT_NEAR(l.view_dir.y, near_light.view_dir.y, 1e-6);
                EXPECT_NEAR(l.view_dir.z, near_light.view_dir.z, 1e-6);
                // The expected components are compared by absolute value because the turn signs
                // are left open. A turn of pi/4 about x gives y and z both at sqrt(1/2).
                EXPECT_NEAR(std::fabs(l.view_dir.x), std::fabs(c.expect.x), 1e-6);
                EXPECT_NEAR(std::fabs(l.view_dir.y), std::fabs(c.expect.y), 1e-6);
                EXPECT_NEAR(std::fabs(l.view_dir.z), std::fabs(c.expect.z), 1e-6);
            }
        }
    }
}

// A point light keeps no direction.
TEST(Light, PointLightsComputeNoDirection) {
    VemoLight l;
    l.light_type = vrx_LightType_Point;
    l.x = 3;
    next_render();
    l.render_compute_light(M4::identity());
    EXPECT_EQ(l.view_pos, Vemo3DPoint(3, 0, 0, 1));
    // Only the position is computed. The direction stays all zero, with w 0.
    EXPECT_EQ(l.view_dir, Vemo3DVector(0, 0, 0, 0));
}

// ---- choosing lights ----

// Reach of point and spot lights: range plus the sphere's radius, inclusive; directional
// lights reach everything.
TEST_F(LightStatics, PointLightsReachRangePlusRadius) {
    struct Case {
        vrx_LightType type;
        float distance;
        bool lit;
    };
    // The default range is 128 and the sphere radius is 10, so reach is 138. At 138 the light
    // reaches (the bound is inclusive), at 139 it does not. A directional light reaches even at
    // 1e6.
    const Case cases[] = {
        {vrx_LightType_Point, 138, true},        {vrx_LightType_Point, 139, false},
        {vrx_LightType_Spot, 138, true},         {vrx_LightType_Spot, 139, false},
        {vrx_LightType_Directional, 1e6f, true}, {vrx_LightType_Point, 0, true},
    };
    for (const Case& c : cases) {
        auto w = world_with_layers(1);
        light_at(w.get(), c.type, 0, 0, 0);
        VemoElement shape_like;
        VemoSphere sphere{Vemo3DPoint(0, c.distance, 0), 10.0f};
        next_render();
        RecordingRenderer rec;
        // With two slots, a lit case enables slot 0 and disables slot 1, and an unlit case
        // disables both.
        rec.max_lights = 2;
        shape_like.prepare_lights(&rec, sphere, w->lights, M4::identity());
        const Slots s = slots_of(rec);
        const std::vector<int> enabled = c.lit ? std::vector<int>{0} : std::vector<int>{};
        const std::vector<int> disabled = c.lit ? std::vector<int>{1} : std::vector<int>{0, 1};
        EXPECT_EQ(s.enabled, enabled) << c.type << " " << c.distance;
        EXPECT_EQ(s.disabled, disabled);
        // The edits are bracketed: the slot count is asked first, then start_light_edit, and
        // end_light_edit comes last.
        EXPECT_EQ(rec.ops().front(), "get_max_lights");
        EXPECT_EQ(rec.ops().at(1), "start_light_edit");
        EXPECT_EQ(rec.ops().back(), "end_light_edit");
    }
}

// Masks against the layer's key: 0 never lights; all ones lights every non-zero key.
TEST_F(LightStatics, MaskMustShareABitWithTheLayerKey) {
    struct Case {
        VemoULong mask, key;
        bool lit;
    };
    // A light applies when mask and key share a bit: 0x0F0 & 0x010 is non-zero so it lights, while
    // 0x0F0 & 0x100 and all-ones & 0 are zero so it does not.
    const Case cases[] = {
        {0, 0xFFFFFFFF, false}, {0, 1, false},          {0xFFFFFFFF, 1, true},
        {0xFFFFFFFF, 0, false}, {0x0F0, 0x100, false}, {0x0F0, 0x010, true},
    };
    for (const Case& c : cases) {
        auto w = world_with_layers(1);
        light_at(w.get(), vrx_LightType_Directional, 0, 0, 0)->light_mask = c.mask;
        VemoElement e;
        next_render(c.key);
        RecordingRenderer rec;
        // The default sphere is enough here because a directional light reaches any sphere.
        e.prepare_lights(&rec, VemoSphere{}, w->lights, M4::identity());
        EXPECT_EQ(slots_of(rec).enabled.size(), c.lit ? 1u : 0u) << c.mask << " " << c.key;
    }
}

// More matching lights than slots: the first linked win, and no slot is disabled; fewer: the
// remaining slots are disabled. An empty list touches nothing.
TEST_F(LightStatics, FirstLinkedLightsWinTheSlots) {
    auto w = world_with_layers(1);
    std::vector<VemoLight*> lights;
    // Point lights sit at x 0 through 4. With the default range 128 and a sphere of radius 1 at
    // the origin, each is in reach until one is moved to x 1000.
    for (int i = 0; i < 5; ++i) lights.push_back(light_at(w.get(), vrx_LightType_Point, float(i), 0, 0));
    lights[1]->x = 1000;  // out of reach: skipped, takes no slot
    VemoElement e;
    next_render();
    RecordingRenderer rec;
    rec.max_lights = 3;
    e.prepare_lights(&rec, VemoSphere{Vemo3DPoint(0, 0, 0), 1.0f}, w->lights, M4::identity());
    const Slots s = slots_of(rec);
    // Four lights qualify, at x 0, 2, 3 and 4. The first three in link order fill slots 0 to 2,
    // the one at x 4 is dropped, and with every slot used nothing is disabled.
    EXPECT_EQ(s.enabled, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(s.disabled.empty());
    std::vector<float> positions;
    for (const auto& c : rec.log)
        if (c.op == "set_light_pos") positions.push_back(c.points[0].x);
    EXPECT_EQ(positions, (std::vector<float>{0, 2, 3}));

    RecordingRenderer more;
    more.max_lights = 8;
    e.prepare_lights(&more, VemoSphere{Vemo3DPoint(0, 0, 0), 1.0f}, w->lights, M4::identity());
    EXPECT_EQ(slots_of(more).enabled, (std::vector<int>{0, 1, 2, 3}));
    // With eight slots the four qualifying lights take 0 to 3, and the four spare slots are
    // disabled.
    EXPECT_EQ(slots_of(more).disabled, (std::vector<int>{4, 5, 6, 7}));

    RecordingRenderer none;
    e.prepare_lights(&none, VemoSphere{}, VemoLightList{}, M4::identity());
    // Unlike a list whose lights all miss, which still disables every slot, an empty list makes no
    // renderer call at all, not even get_max_lights.
    EXPECT_TRUE(none.log.empty());
}

// Through a layer render: two lit shapes share one computation of the light, the light's
// position is sent in camera space, and the next render computes it again.
TEST_F(LightStatics, ALayerRenderComputesEachLightOnce) {
    // The shape outlives the world whose elements hold it.
    Vemo3DMaterial lit;
    lit.light_mode = 2;
    Vemo3DShape shape;
    auto w = world_with_layers(1);
    VemoLayer& layer = *layer_at(*w, 0);
    // Key 0x2 and the light's mask 0x3 share the bit 0x2, so the light applies to this layer.
    layer.light_key = 0x2;
    shape.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon& p = shape.polygons.emplace_back();
    // One triangle over points 0, 1 and 2.
    for (VemoULong i = 0; i < 3; ++i) p.vertices.emplace_back().point = i;
    p.set_material(&lit);
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 2.0f};
    // Two elements share the same shape, at x -10 and 10 and z 200. With range 1000 the light at z
    // 100 reaches both.
    for (float x : {-10.0f, 10.0f}) {
        auto* e = new_linked<Vemo3DShapeElement>(w.get());
        e->set_shape(&shape);
        e->x = x, e->z = 200;
    }
    auto* l = light_at(w.get(), vrx_LightType_Point, 0, 0, 100);
    l->light_mask = 0x3;
    l->range = 1000;
    RecordingRenderer rec;
    const M4 view = translation(0, 0, 50);
    // The layer render advances the render count and sets the key to the layer's light_key, as the
    // next checks show.
    layer.render(&rec, VemoRect{0, 0, 640, 480}, view);
    const uint16_t stamp = l->computed_stamp;
    EXPECT_EQ(stamp, VemoLight::current_render_count);
    EXPECT_EQ(VemoLight::render_layer_key, 0x2u);
    std::vector<Vemo3DPoint> sent;
    for (const auto& c : rec.log)
        if (c.op == "set_light_pos") sent.push_back(c.points[0]);
    ASSERT_EQ(sent.size(), 2u);
    // The view adds 50 to z, so the light at z 100 is sent at z 150. Both shapes receive the same
    // point, computed once for the render.
    EXPECT_EQ(sent[0], Vemo3DPoint(0, 0, 150, 1));
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(rec.ops({"draw_shape"}).size(), 2u);

    // After the move and a new render the stamp changes and the light is sent at 0 + 50 in z.
    l->z = 0;
    RecordingRenderer again;
    layer.render(&again, VemoRect{0, 0, 640, 480}, view);
    EXPECT_NE(l->computed_stamp, stamp);
    sent.clear();
    for (const auto& c : again.log)
        if (c.op == "set_light_pos") sent.push_back(c.points[0]);
    EXPECT_EQ(sent, (std::vector<Vemo3DPoint>(2, Vemo3DPoint(0, 0, 50, 1))));
}

// ---- the world's light list ----

TEST(LightWorld, LinkingJoinsAndLeavesTheWorldsList) {
    auto a = world_with_layers(1);
    auto b = world_with_layers(1);
    auto* first = new_linked<VemoLight>(a.get());
    auto* second = new_linked<VemoLight>(a.get());
    // The list keeps link order.
    EXPECT_EQ(a->lights, (std::list<VemoLight*>{first, second}));

    // Linking into another world passes through none.
    first->link(b.get());
    EXPECT_EQ(a->lights, (std::list<VemoLight*>{second}));
    EXPECT_EQ(b->lights, (std::list<VemoLight*>{first}));

    // A direct change of the world pointer moves it too.
    second->update_world_ptr(b.get());
    EXPECT_TRUE(a->lights.empty());
    EXPECT_EQ(b->lights, (std::list<VemoLight*>{first, second}));
    second->update_world_ptr(a.get());
    // Deleting world a deletes the light that was moved back to it, and b's list is left holding
    // only first.
    a.reset();  // the light is deleted with the world and leaves no entry behind
    EXPECT_EQ(b->lights, (std::list<VemoLight*>{first}));

    // Unlinking and deleting leave the list.
    first->unlink();
    EXPECT_TRUE(b->lights.empty());
    // A linked light that is deleted removes itself from the list.
    first->link(b.get());
    delete first;
    EXPECT_TRUE(b->lights.empty());
}

// A light under a parent joins the world with its parent and leaves with it.
TEST(LightWorld, SubElementLightsFollowTheirParentsWorld) {
    auto w = world_with_layers(1);
    // The parent is in no world yet, so its child light is in no list until the parent is linked.
    auto* parent = new VemoElement;
    auto* l = new_linked<VemoLight>(parent);
    EXPECT_TRUE(w->lights.empty());
    parent->link(w.get());
    EXPECT_EQ(w->lights, (std::list<VemoLight*>{l}));
    parent->unlink();
    EXPECT_TRUE(w->lights.empty());
    parent->link(w.get());
    delete parent;
    EXPECT_TRUE(w->lights.empty());
}

// ---- the "Elig" record ----

namespace {
// Writes a signed 16-bit value high byte first, so 2 becomes 00 02.
void s16(RecordBytes& b, int16_t v) {
    b.bytes.push_back(uint8_t(uint16_t(v) >> 8));
    b.bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
}

void fill_golden(VemoLight& l) {
    l.x = 1, l.y = 2, l.z = 3;
    l.its_id = 9;
    l.element_desc = "sun";
    l.light_type = vrx_LightType_Spot;
    l.light_mask = 0x80000F0F;
    l.attenuation_constant = 0.5f;
    l.attenuation_linear = 0.25f;
    l.attenuation_quadratic = 0.125f;
    l.range = 256;
    l.spot_cutoff = 0.5f;
    l.spot_exponent = 3;
    l.ambient = argb(1, 0.1f, 0.2f, 0.3f);
    l.diffuse = argb(0.75f, 0.4f, 0.5f, 0.6f);
    l.specular = argb(0.5f, 0.7f, 0.8f, 0.9f);
}

// Layout: a container with zero sub-elements, the element fields, the 16-bit type (spot written as
// 2), the 32-bit mask, six floats (constant, linear and quadratic attenuation, range, cutoff,
// exponent), then ambient, diffuse and specular, each alpha first.
std::vector<uint8_t> golden_record() {
    RecordBytes b;
    b.econ(0).elem_fields(1, 2, 3, 0, 0, 0, 0, 9, 0, "sun", -1);
    s16(b, 2);
    b.u(0x80000F0F);
    b.f(0.5f).f(0.25f).f(0.125f).f(256).f(0.5f).f(3);
    b.f(1).f(0.1f).f(0.2f).f(0.3f);  // alpha first
    b.f(0.75f).f(0.4f).f(0.5f).f(0.6f);
    b.f(0.5f).f(0.7f).f(0.8f).f(0.9f);
    return b.bytes;
}

// Serialises the light alone through write_class into memory and returns the bytes.
std::vector<uint8_t> written(VemoLight& l) {
    VemoMemStream s;
    l.write_class(s);
    return stream_bytes(s);
}
}  // namespace

TEST(LightRecord, WritesAndReadsTheGoldenBytes) {
    VemoLight l;
    fill_golden(l);
    EXPECT_EQ(written(l), golden_record());

    VemoLight back;
    new_linked<VemoElement>(&back);  // reading replaces the sub-elements
    auto s = stream_of(golden_record());
    back.read_class(*s);
    // The read consumes exactly one record, with nothing left over.
    EXPECT_EQ(s->remaining(), 0u);
    EXPECT_TRUE(back.elements.empty());
    EXPECT_EQ(back.its_id, 9);
    EXPECT_EQ(back.element_desc, "sun");
    EXPECT_EQ(back.light_type, vrx_LightType_Spot);
    EXPECT_EQ(back.light_mask, 0x80000F0Fu);
    EXPECT_EQ(back.attenuation_constant, 0.5f);
    EXPECT_EQ(back.attenuation_linear, 0.25f);
    EXPECT_EQ(back.attenuation_quadratic, 0.125f);
    EXPECT_EQ(back.range, 256.0f);
    EXPECT_EQ(back.spot_cutoff, 0.5f);
    EXPECT_EQ(back.spot_exponent, 3.0f);
    EXPECT_TRUE(same_color(back.ambient, l.ambient));
    EXPECT_TRUE(same_color(back.diffuse, l.diffuse));
    EXPECT_TRUE(same_color(back.specular, l.specular));
    // Writing the read-back light gives the same bytes again, so the round trip loses nothing.
    EXPECT_EQ(written(back), golden_record());
}

// The type is stored in 16 bits and sign-extended when read.
TEST(LightRecord, WideTypesDoNotSurvive) {
    VemoLight l;
    // 32769 does not fit in 16 signed bits. It is written as 0x8001 and read back as -32767.
    l.light_type = vrx_LightType(32768 + 1);
    VemoLight back;
    auto s = stream_of(written(l));
    back.read_class(*s);
    EXPECT_EQ(back.light_type, vrx_LightType(-32767));
}

// Every cut raises 4 and leaves the light's own fields at their defaults.
TEST(LightRecord, EveryCutRaisesBadFormat) {
    const std::vector<uint8_t> full = golden_record();
    // Every prefix shorter than the full record fails, the empty one included.
    for (size_t n = 0; n < full.size(); ++n) {
        VemoLight l;
        // The range is preset away from its default to show that even a failed read resets the
        // light's fields to 128 and Directional.
        l.range = 7;
        auto s = stream_of(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(error_id_of([&] { l.read_class(*s); }), vrx_Err_BadFormat) << n;
        EXPECT_EQ(l.range, 128.0f) << n;
        EXPECT_EQ(l.light_type, vrx_LightType_Directional) << n;
        // A failed read never leaves the stream past the bytes it was given.
        EXPECT_LE(s->getposition(), VemoLong(n));
    }
}

// Inside a world: an "Elig" entry is built by its registered builder and joins the light list.
TEST(LightRecord, WorldRecordBuildsLightsIntoTheList) {
    // Registers the builder for the "Elig" tag so the world's reader can construct lights.
    VemoDataBase::register_object(vrf_fourcc("Elig"), &VemoLight::db_builder, 0);
    RecordBytes b;
    // A world record with two entries, each a type tag followed by one light record.
    b.econ(2).type("Elig").raw(golden_record()).type("Elig").raw(golden_record());
    auto w = world_with_layers(1);
    auto s = stream_of(b.bytes);
    w->read_class(*s);
    ASSERT_EQ(w->lights.size(), 2u);
    // The light that was read is the same object in both the element list and the light list.
    EXPECT_EQ(w->lights.front(), w->elements.front());
    EXPECT_EQ(w->lights.front()->light_mask, 0x80000F0Fu);
    VemoMemStream out;
    w->write_class(out);
    EXPECT_EQ(stream_bytes(out), b.bytes);
    // Reading a world with no elements empties its light list.
    w->read_class(*stream_of(RecordBytes{}.econ(0).bytes));
    EXPECT_TRUE(w->lights.empty());
}
