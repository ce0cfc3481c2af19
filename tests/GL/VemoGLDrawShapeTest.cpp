// draw_shape polygon by polygon on the test window: each material's texture, blending,
// lighting, shading and fill through the port's caches, read back with glGet and pixels; the
// two passes; hidden and material-less polygons; picks named by polygon index; override lists;
// indices outside their lists.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "GL/ShapePortFixture.h"
#include "Graphics/3D/VemoExtraTexturePass.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "World/Anim/VemoAnimPeriodical.h"

namespace {

using namespace shape_test;

// Adds nothing to ShapePortFixture; every test draws through its port and reads back with its
// helpers such as add_square, pixel and next_frame.
class VemoGLDrawShapeTest : public ShapePortFixture {};

// Starts at -1 so that a name glGetIntegerv does not fill comes back as -1 rather than as an
// uninitialised value.
GLint get_int(GLenum name) {
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
}

// second starts true so the test can see draw_shape clear it for a null shape; a lit_pixels count
// of zero over the whole window means nothing reached the framebuffer.
TEST_F(VemoGLDrawShapeTest, NullShapeDrawsNothingAndHasNoSecondPass) {
    bool second = true;
    port->draw_shape(nullptr, second, nullptr);
    EXPECT_FALSE(second);
    EXPECT_EQ(lit_pixels(read_pixels(0, 0, width, height)), 0u);
}

TEST_F(VemoGLDrawShapeTest, MaterialStateGoesThroughTheCaches) {
    struct Case {
        const char* name;
        VemoLong light_mode, shade_mode, blend_src, blend_dest;
        bool lighting, blending;
        GLint shade_model, src, dest;  // -1: glBlendFunc left as it was (no blending makes no call)
    };
    // Light modes as the names show: 0 unlit, 1 vertex colours, 2 lit, and lit gets GL_SMOOTH even
    // with shade mode 0. Factors 1 and 0 leave blending off; 6 and 7 become GL_SRC_ALPHA and
    // GL_ONE_MINUS_SRC_ALPHA; 1 and 1 become GL_ONE twice. Factor 11 or -1 turns blending on but
    // makes no glBlendFunc call.
    const Case cases[] = {
        {"unlit flat, no blending", 0, 0, 1, 0, false, false, GL_FLAT, -1, -1},
        {"unlit smooth, alpha blending", 0, 1, 6, 7, false, true, GL_SMOOTH, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"lit flat shading is smooth", 2, 0, 1, 0, true, false, GL_SMOOTH, -1, -1},
        {"vertex colours, additive", 1, 1, 1, 1, false, true, GL_SMOOTH, GL_ONE, GL_ONE},
        {"factor 11 makes no glBlendFunc", 0, 0, 11, 1, false, true, GL_FLAT, -1, -1},
        {"factor -1 makes no glBlendFunc", 0, 0, 6, -1, false, true, GL_FLAT, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_frame();
        // Seeded with factors that no case expects, so a -1 row proves draw_shape made no
        // glBlendFunc call of its own.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);  // what an earlier call left
        Vemo3DMaterial m;
        m.light_mode = c.light_mode;
        m.shade_mode = c.shade_mode;
        m.blend_src = c.blend_src;
        m.blend_dest = c.blend_dest;
        Vemo3DShape s;
        add_square(s, &m, 10, 10, 20);
        bool second = false;
        port->draw_shape(&s, second, nullptr);
        EXPECT_FALSE(second);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Each flag is checked in GL and in target->state, so a cache that drifts from the real GL
        // state fails here.
        EXPECT_EQ(bool(glIsEnabled(GL_LIGHTING)), c.lighting);
        EXPECT_EQ(target->state.lighting, c.lighting);
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blending);
        EXPECT_EQ(target->state.blending, c.blending);
        EXPECT_EQ(get_int(GL_SHADE_MODEL), c.shade_model);
        // -1 in the case means the seeded factors must still be in place after the draw.
        EXPECT_EQ(get_int(GL_BLEND_SRC), c.src == -1 ? GL_DST_COLOR : c.src);
        EXPECT_EQ(get_int(GL_BLEND_DST), c.dest == -1 ? GL_SRC_COLOR : c.dest);
    }
}

TEST_F(VemoGLDrawShapeTest, LitMaterialSendsItsColoursAndIsShadedByTheLight) {
    Vemo3DMaterial m;
    lit(m, colour(0.0f, 1.0f, 0.0f), 0);
    m.emission = colour(0.25f, 0.0f, 0.0f);
    m.shininess = 7.0f;
    Vemo3DShape s;
    add_square(s, &m, 10, 10, 20);  // facing the light
    // add_square returns the index of the polygon it adds, which is used here to change that
    // polygon's normal.
    const size_t away = add_square(s, &m, 50, 10, 20);
    s.polygons[away].normal = Vemo3DVector(1.0f, 0.0f, 0.0f);  // across the light
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    GLfloat diffuse[4], emission[4], shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    // Emission is read from the back face, so this passes only if the material reaches both faces,
    // not GL_FRONT alone.
    glGetMaterialfv(GL_BACK, GL_EMISSION, emission);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(diffuse[1], 1.0f);
    EXPECT_EQ(emission[0], 0.25f);
    EXPECT_EQ(shininess, 7.0f);
    // Red 0x40 is the 0.25 emission (0.25 × 255 ≈ 64), green 0xFF the full diffuse under a light
    // along the normal, and the low byte alpha; the square across the light gets no diffuse, so
    // only the emission red is left.
    EXPECT_EQ(pixel(20, 20), 0x40FF00FFu);  // emission plus the full diffuse
    EXPECT_EQ(pixel(60, 20), 0x400000FFu);  // emission only
}

TEST_F(VemoGLDrawShapeTest, SmoothLitPolygonTakesTheNormalsOfItsVertices) {
    Vemo3DMaterial m;
    lit(m, colour(1, 1, 1), 1);
    Vemo3DShape s;
    add_square(s, &m, 0, 0, 200);
    // Left edge faces the light, the right edge lies across it.
    s.normals = {Vemo3DVector(0, 0, 1), Vemo3DVector(1, 0, 0), Vemo3DVector(1, 0, 0), Vemo3DVector(0, 0, 1)};
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    // Shifting by 24 keeps the top byte, the red channel as the other tests pack it; with a white
    // diffuse, red follows how squarely each edge faces the light.
    const uint32_t left = pixel(2, 100) >> 24, right = pixel(197, 100) >> 24;
    // The bounds are loose because the sampled pixels sit a little inside the edges, where the
    // interpolated colour has not quite reached its end value.
    EXPECT_GT(left, 240u);
    EXPECT_LT(right, 15u);
    // The same material flat: one polygon normal, one colour.
    m.shade_mode = 0;
    next_frame();
    // second is still false here, since this material has no second-pass flag, so this is again a
    // first-pass draw.
    port->draw_shape(&s, second, nullptr);
    EXPECT_EQ(pixel(2, 100), pixel(197, 100));
}

TEST_F(VemoGLDrawShapeTest, BlendingMixesWithWhatIsDrawn) {
    Vemo3DMaterial under, over;
    plain(under, colour(1, 0, 0));
    plain(over, colour(0, 0, 1, 0.5f));
    over.blend_src = vrx_BlendFunc_Src_Alpha;
    over.blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    Vemo3DShape s;
    add_square(s, &under, 0, 0, 40);
    // The over square spans x 20 to 60, so its left half lies on the red square and its right half
    // on the black background.
    add_square(s, &over, 20, 0, 40, 0, false, 1.0f);
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    const uint32_t mixed = pixel(30, 10), blue_on_black = pixel(50, 10);
    // With alpha 0.5, red keeps 255 × 0.5 ≈ 128 and blue adds 255 × 0.5 ≈ 128; the tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(int(mixed >> 24), 128, 1);
    EXPECT_NEAR(int((mixed >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(mixed >> 24 & 0xFF, mixed >> 24);
    // Over black, red stays 0 and only the halved blue appears.
    EXPECT_EQ(blue_on_black >> 24, 0u);
    EXPECT_NEAR(int((blue_on_black >> 8) & 0xFF), 128, 1);
}

TEST_F(VemoGLDrawShapeTest, FillModesOfTheMaterialUnlessOverridden) {
    struct Case {
        const char* name;
        VemoLong fill;
        bool override_on;
        bool centre, edge;
    };
    // Fill 2 covers centre and edge, 1 only the edge, 3 neither; in the last row the port's solid
    // mode wins over the material's outline.
    const Case cases[] = {
        {"filled", 2, false, true, true},
        {"outline", 1, false, false, true},
        {"fill 3 draws nothing", 3, false, false, false},
        {"outline overridden by filled", 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next_frame();
        Vemo3DMaterial m;
        plain(m, colour(1, 1, 1));
        m.fill_mode = c.fill;
        Vemo3DShape s;
        // The half-pixel origin places the square's left edge on the column that the edge sample
        // reads, so an outline shows there.
        add_square(s, &m, 100.5f, 100.5f, 50);
        // The port is set to solid before each case; that mode only matters when the override is
        // on.
        port->set_fill_mode(vrx_FillMode_Solid);
        port->set_override_material_fill_mode(c.override_on);
        bool second = false;
        port->draw_shape(&s, second, nullptr);
        // Turned off at once so the next case sees the material's own mode again.
        port->set_override_material_fill_mode(false);
        EXPECT_EQ(pixel(125, 125) != 0x000000FFu, c.centre);
        EXPECT_EQ(pixel(100, 125) != 0x000000FFu, c.edge);
        // Without the override, the port's fill_mode is left at the material's value.
        if (!c.override_on) {
            EXPECT_EQ(port->fill_mode, vrx_FillMode(c.fill));
        }
    }
}

TEST_F(VemoGLDrawShapeTest, HiddenAndMaterialLessPolygonsAreNotDrawnAndCullingFollowsTheSides) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    add_square(s, &m, 0, 0, 20);                                // drawn
    add_square(s, &m, 30, 0, 20, Vemo3DPolygon::hidden);        // hidden
    add_square(s, nullptr, 60, 0, 20);                          // no material
    add_square(s, &m, 90, 0, 20, 0, true);                      // back facing, one-sided: culled
    add_square(s, &m, 120, 0, 20, Vemo3DPolygon::two_sided, true);  // back facing, two-sided
    add_square(s, &m, 150, 0, 20, 0, true);                     // culling back on
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    // Only the plain square and the two-sided back-facing square show white. Hidden, material-less
    // and culled one-sided back faces leave black.
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(40, 10), 0x000000FFu);
    EXPECT_EQ(pixel(70, 10), 0x000000FFu);
    EXPECT_EQ(pixel(100, 10), 0x000000FFu);
    EXPECT_EQ(pixel(130, 10), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(160, 10), 0x000000FFu);
    // The two-sided polygon turns culling off only for itself; the one-sided square after it is
    // culled again, and culling is left on.
    EXPECT_TRUE(target->state.face_culling);
}

TEST_F(VemoGLDrawShapeTest, SecondPassPolygonsWaitForTheSecondCall) {
    Vemo3DMaterial opaque, glass;
    plain(opaque, colour(1, 0, 0));
    plain(glass, colour(0, 1, 0));
    glass.flags = Vemo3DMaterial::second_pass;
    Vemo3DShape s;
    add_square(s, &opaque, 0, 0, 20);
    add_square(s, &glass, 30, 0, 20);
    bool second = false;
    // The first call draws only first-pass polygons and sets second to ask for another call.
    port->draw_shape(&s, second, nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(pixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(pixel(40, 10), 0x000000FFu);
    // Called with second true, the same shape draws only its second-pass polygons and clears the
    // flag; the red square from the first call stays.
    port->draw_shape(&s, second, nullptr);
    EXPECT_FALSE(second);
    EXPECT_EQ(pixel(40, 10), 0x00FF00FFu);

    // Every material second-pass: the first call draws nothing and asks for the second.
    Vemo3DShape only_glass;
    add_square(only_glass, &glass, 100, 0, 20);
    next_frame();
    // Reset to false so this call is a first pass again.
    second = false;
    port->draw_shape(&only_glass, second, nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(pixel(110, 10), 0x000000FFu);
}

TEST_F(VemoGLDrawShapeTest, PicksNamePolygonsByIndex) {
    Vemo3DMaterial m, glass;
    plain(m, colour(1, 1, 1));
    plain(glass, colour(1, 1, 1));
    glass.flags = Vemo3DMaterial::second_pass;
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;  // picks never use the lists
    add_square(s, &m, 0, 0, 20);                          // 0
    add_square(s, &m, 30, 0, 20, Vemo3DPolygon::hidden);  // 1: hidden, no hit
    add_square(s, &m, 60, 0, 20);                         // 2
    add_square(s, &glass, 90, 0, 20);                     // 3: second pass
    port->start_picking(16);
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    EXPECT_TRUE(second);
    std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_NE(hits, nullptr);
    std::vector<uint32_t> ids;
    for (const VemoPickHit& h : *hits) ids.push_back(h.id);
    // Hit ids are polygon indices. Polygon 1 is hidden and polygon 3 waits for the second pass, so
    // only 0 and 2 answer.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2}));
    // Picking drew the cacheable shape without building its cache.
    EXPECT_EQ(cache_of(s), nullptr);

    port->start_picking(16);
    // second is still true from the first pick, so this pick runs the second pass and hits only
    // polygon 3.
    port->draw_shape(&s, second, nullptr);
    hits = port->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].id, 3u);
}

TEST_F(VemoGLDrawShapeTest, OverrideListsReplaceTheShapesOwn) {
    Vemo3DMaterial m;
    m.light_mode = 1;
    Vemo3DShape s;
    add_square(s, &m, 0, 0, 20);
    // The shape's own colours are red; the blue override must replace them.
    s.colors.assign(4, colour(1, 0, 0));
    std::vector<Vemo3DPoint> moved;
    for (const Vemo3DPoint& p : s.points) moved.push_back(Vemo3DPoint(p.x + 100, p.y, p.z));
    std::vector<VemoFARGBColor> blue(4, colour(0, 0, 1));
    VemoRendererOverrideVertexList o;
    o.points = &moved;
    o.colors = &blue;
    bool second = false;
    // Both replacements are used: the square draws 100 pixels to the right in blue, and nothing is
    // left at its own place.
    port->draw_shape(&s, second, &o);
    EXPECT_EQ(pixel(10, 10), 0x000000FFu);
    EXPECT_EQ(pixel(110, 10), 0x0000FFFFu);
    // A replacement shorter than the indices: the polygon is left out.
    moved.resize(3);
    next_frame();
    port->draw_shape(&s, second, &o);
    EXPECT_EQ(pixel(110, 10), 0x000000FFu);
}

TEST_F(VemoGLDrawShapeTest, MaterialTextureIsBoundWithItsModes) {
    VemoCanvas canvas;
    // Channel 0 is 200 and channel 3 is 255, the rest 0. The drawn 0xC8 red (200) with full alpha
    // shows that replace mode ignores the white material colour.
    fill_canvas(canvas, 4, 4, [](VemoLong, VemoLong, int k) { return uint8_t(k == 3 ? 255 : k == 0 ? 200 : 0); });
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    m.set_texture(&canvas);
    // Modes 0 and 0 come out as clamp and replace, both on the port and in GL.
    m.texture_address_mode = 0;
    m.texture_color_op = 0;
    Vemo3DShape s;
    add_square(s, &m, 0, 0, 20);
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    EXPECT_EQ(port->current_texture, &canvas);
    EXPECT_EQ(port->texture_address_mode, vrx_TextureAddress_Clamp);
    EXPECT_EQ(port->texture_color_operation, vrx_TextureColor_Replace);
    GLint wrap = 0, env = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(env, GL_REPLACE);
    EXPECT_EQ(pixel(10, 10), 0xC80000FFu);
    // A material without texture turns it off.
    Vemo3DMaterial bare;
    plain(bare, colour(0, 1, 0));
    Vemo3DShape t;
    add_square(t, &bare, 30, 0, 20);
    port->draw_shape(&t, second, nullptr);
    // The untextured material clears current_texture, and the square keeps its plain green, so
    // texturing is off in GL as well.
    EXPECT_EQ(port->current_texture, nullptr);
    EXPECT_EQ(pixel(40, 10), 0x00FF00FFu);
}

TEST_F(VemoGLDrawShapeTest, ExtraPassSetsOfPolygonsAreSetAndRemovedOnBothRoads) {
    VemoCanvas base, layer;
    fill_canvas(base, 4, 4);
    fill_canvas(layer, 4, 4);
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    m.set_texture(&base);
    // Each shape is drawn once immediately (flags 0) and once as a cacheable shape; the extra-pass
    // state must end the same on both.
    for (uint16_t flags : {uint16_t(0), uint16_t(Vemo3DShape::cacheable)}) {
        SCOPED_TRACE(flags);
        Vemo3DShape s;
        s.flags = flags;
        s.extra_pass_sets.resize(1);
        s.extra_pass_sets[0].passes.emplace_back().set_texture(&layer);
        const size_t with = add_square(s, &m, 0, 0, 20);
        s.polygons[with].extra_pass_set = 0;
        bool second = false;
        port->draw_shape(&s, second, nullptr);
        // Drawing the polygon that names set 0 leaves the port holding that set's pass list.
        EXPECT_EQ(port->extra_texture_passes, &s.extra_pass_sets[0].passes);
        // The shape is changed under a write lock, while the draw takes its own read lock.
        s.lock(VemoEngineImplementation::lock_write);
        add_square(s, &m, 30, 0, 20, Vemo3DPolygon::two_sided);  // no set: the passes go
        s.unlock();
        port->draw_shape(&s, second, nullptr);
        // Immediate drawing goes in polygon order, so the last polygon, which has no set, leaves
        // the extra passes off.
        if (flags == 0) {
            EXPECT_EQ(port->extra_texture_passes, nullptr);
        } else {
            // Runs by pass set: none first, so the set is on after the last run.
            ASSERT_NE(cache_of(s), nullptr);
            // The cache groups polygons into runs ordered by pass set, with -1 (no set) before 0.
            ASSERT_EQ(cache_of(s)->runs_pass0.size(), 2u);
            EXPECT_EQ(cache_of(s)->runs_pass0[0].pass_set, -1);
            EXPECT_EQ(cache_of(s)->runs_pass0[1].pass_set, 0);
            EXPECT_EQ(port->extra_texture_passes, &s.extra_pass_sets[0].passes);
        }
    }
}

// Indices a shape built here puts outside its lists: the polygon that uses one is left out;
// indices into lists the material does not use hide nothing; no colours draw white.
TEST_F(VemoGLDrawShapeTest, PolygonsWithIndicesOutsideTheirListsAreLeftOut) {
    Vemo3DMaterial unlit, smooth, flat, colours;
    plain(unlit, colour(0, 1, 0));
    lit(smooth, colour(0, 1, 0), 1);
    lit(flat, colour(0, 1, 0), 0);
    colours.light_mode = 1;
    struct Case {
        const char* name;
        Vemo3DMaterial* m;
        VemoULong point, normal, color;
        VemoLong pass_set;
        bool drawn;
    };
    // An index far past any list this small shape has; a 0 in a case means the index add_square
    // gave is kept.
    const VemoULong far = 0xFFFFFFF0u;
    const Case cases[] = {
        {"good", &unlit, 0, 0, 0, -1, true},
        {"point out of range", &unlit, far, 0, 0, -1, false},
        {"normal out of range, smooth lit", &smooth, 0, far, 0, -1, false},
        {"normal out of range, flat lit", &flat, 0, far, 0, -1, true},
        {"normal out of range, unlit", &unlit, 0, far, 0, -1, true},
        {"colour out of range, vertex colours", &colours, 0, 0, far, -1, false},
        {"colour out of range, unlit", &unlit, 0, 0, far, -1, true},
        {"pass set out of range", &unlit, 0, 0, 0, 1, false},
        {"pass set below -1", &unlit, 0, 0, 0, -2, false},
    };
    // The same cases run immediately and through display lists, and both must leave out exactly
    // the same squares.
    for (bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "display lists" : "immediate");
        Vemo3DShape s;
        s.flags = lists ? Vemo3DShape::cacheable : 0;
        s.extra_pass_sets.resize(1);
        const int n = int(std::size(cases));
        for (int i = 0; i < n; ++i) add_square(s, cases[i].m, float(i * 30), 0, 20);
        const size_t points = s.points.size();
        // Full normal and colour lists, one per point, so only the planted index can be out of
        // range.
        s.normals.assign(points, Vemo3DVector(0, 0, 1));
        s.colors.assign(points, colour(0, 1, 0));
        for (int i = 0; i < n; ++i) {
            Vemo3DPolygon& p = s.polygons[size_t(i)];
            // The shape has one pass set, so 1 is past the end and -2 is below the -1 that means
            // no set.
            p.extra_pass_set = cases[i].pass_set;
            // The last vertex carries the bad index.
            Vemo3DPolygonVertex& v = p.vertices.back();
            if (cases[i].point) v.point = cases[i].point;
            if (cases[i].normal) v.normal = cases[i].normal;
            if (cases[i].color) v.color = cases[i].color;
        }
        drawn(s);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].name);
            // Drawn means the square's centre shows the green that every material here gives; the
            // pixel is printed in hex on failure.
            EXPECT_EQ(pixel(i * 30 + 10, 10) == 0x00FF00FFu, cases[i].drawn) << std::hex << pixel(i * 30 + 10, 10);
        }
        // Vertex colours without any colour: opaque white.
        s.lock(VemoEngineImplementation::lock_write);
        s.colors.clear();
        s.unlock();
        drawn(s);
        // Case 5 is the vertex-colour material: with the colour list empty, its square is drawn
        // white instead of being left out, despite its far colour index.
        EXPECT_EQ(pixel(5 * 30 + 10, 10), 0xFFFFFFFFu);
    }
}

TEST_F(VemoGLDrawShapeTest, QuickRefreshAndOverrideFillKeepCacheableShapesPolygonByPolygon) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &m, 0, 0, 20);
    bool second = false;
    // While quick_refresh is set, a cacheable shape is drawn without building its cache. The flag
    // is a global, so it is cleared right after.
    VemoAnimPeriodical::quick_refresh = true;
    port->draw_shape(&s, second, nullptr);
    VemoAnimPeriodical::quick_refresh = false;
    EXPECT_EQ(cache_of(s), nullptr);
    // The fill-mode override also keeps the shape off its cache, yet the square is still drawn.
    port->set_override_material_fill_mode(true);
    port->draw_shape(&s, second, nullptr);
    port->set_override_material_fill_mode(false);
    EXPECT_EQ(cache_of(s), nullptr);
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);
    // With both off, the same shape builds its cache on its next draw.
    port->draw_shape(&s, second, nullptr);
    EXPECT_NE(cache_of(s), nullptr);
}

// Records the locks taken on it: 1 read, 2 write, 0 an unlock.
struct LockLog : Vemo3DShape {
    void lock(uint16_t flags) override {
        log.push_back(flags);
        // Forwards to the base so the draw still takes its real lock.
        Vemo3DShape::lock(flags);
    }
    void unlock() override {
        log.push_back(0);
        Vemo3DShape::unlock();
    }
    // Kept in call order; the test compares it to the expected read-then-unlock sequence.
    std::vector<int> log;
};

TEST_F(VemoGLDrawShapeTest, OneReadLockIsHeldForEachDrawOnBothRoads) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    for (uint16_t flags : {uint16_t(0), uint16_t(Vemo3DShape::cacheable)}) {
        LockLog s;
        s.flags = flags;
        add_square(s, &m, 0, 0, 20);
        bool second = false;
        port->draw_shape(&s, second, nullptr);
        // One read lock and one unlock on both paths, and lock_count back at 0 shows the base lock
        // was released.
        EXPECT_EQ(s.log, (std::vector<int>{1, 0}));
        EXPECT_EQ(s.lock_count, 0);
    }
}

}  // namespace
