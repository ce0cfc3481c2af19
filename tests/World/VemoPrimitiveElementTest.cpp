// The primitive element: its drawing state and draw, rejection, picks that carry a surface point,
// and the "Epri" record.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoPickRequest.h"
#include "World/VemoPrimitiveElement.h"
#include "World/VemoViewPort.h"
#include "WorldFixtures.h"
#include "fakes/FailingMemStream.h"
#include "fakes/GeometricViewportPick.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

void draw_once(VemoElement& e, VemoRendererInterface* ri) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, M4::identity(), M4::identity(), VemoLightList{}, nullptr, 0);
}

// Scans the whole log and returns the first call with this op, or nullptr when there is none; the
// tests compare against nullptr to show that a call never happened.
const RecordedCall* first_call(const RecordingRenderer& rec, const std::string& op) {
    for (const auto& c : rec.log)
        if (c.op == op) return &c;
    return nullptr;
}

// Builds a vertex at the given position with opaque white colour and leaves every other field at
// its default.
VemoRenderVertex vertex(float x, float y, float z) {
    VemoRenderVertex v;
    v.position = Vemo3DPoint(x, y, z);
    v.color = VemoFARGBColor{{1, 1, 1}, 1};
    return v;
}

// The state calls of one draw, with their numbers.
std::vector<std::string> state_calls(const RecordingRenderer& rec) {
    // Keeps every logged call except get_pick_mode and draw, and adds each of its numbers cast to
    // int. For example, a set_blend_func call with 6 and 7 becomes "set_blend_func 6 7".
    std::vector<std::string> out;
    for (const auto& c : rec.log) {
        if (c.op == "get_pick_mode" || c.op == "draw") continue;
        std::string s = c.op;
        // int(n) truncates toward zero, so a fractional number would show without its fraction.
        for (double n : c.numbers) s += " " + std::to_string(int(n));
        out.push_back(s);
    }
    return out;
}
}  // namespace

// ---- drawing ----

TEST(PrimitiveElement, ANewElementDrawsItsVerticesAsFlatUnlitPoints) {
    // A default element reports the "Epri" tag, the same tag its record writes.
    VemoPrimitiveElement e;
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Epri"));
    e.x = 7;
    e.vertices = {vertex(1, 2, 3), vertex(4, 5, 6)};
    RecordingRenderer rec;
    draw_once(e, &rec);
    // Two pick-mode queries come before any state call, and draw comes last, after the texture and
    // the extra passes.
    EXPECT_EQ(rec.ops(), (std::vector<std::string>{"get_pick_mode", "get_pick_mode", "set_model_view",
                                                   "disable_faceculling", "disable_lighting", "set_blend",
                                                   "set_shade_mode", "set_fill_mode", "set_texture",
                                                   "set_texture_address_mode", "set_texture_color_operation",
                                                   "set_extra_texture_passes", "draw"}));
    // These are the numbers for an untouched element: set_blend 0 with no set_blend_func, shade 0,
    // fill 2, address mode 1 and colour operation 1.
    EXPECT_EQ(state_calls(rec),
              (std::vector<std::string>{"set_model_view", "disable_faceculling", "disable_lighting",
                                        "set_blend 0", "set_shade_mode 0", "set_fill_mode 2", "set_texture",
                                        "set_texture_address_mode 1", "set_texture_color_operation 1",
                                        "set_extra_texture_passes"}));
    EXPECT_EQ(rec.model_views().at(0).m[3][0], 7.0f);
    // With no texture set, set_texture still runs and carries a null object. The passes call
    // carries the address of the element's own extra_passes vector.
    EXPECT_EQ(first_call(rec, "set_texture")->objects, std::vector<const void*>{nullptr});
    EXPECT_EQ(first_call(rec, "set_extra_texture_passes")->objects,
              std::vector<const void*>{&e.extra_passes});
    const RecordedCall* d = first_call(rec, "draw");
    EXPECT_EQ(d->numbers, std::vector<double>{0});
    ASSERT_EQ(d->vertices.size(), 2u);
    EXPECT_EQ(d->vertices[1].position, Vemo3DPoint(4, 5, 6));
}

// One table row holds the field values written into a fresh element and the state_calls list that
// one draw must produce.
struct StateCase {
    const char* name;
    uint16_t flags;
    vrx_BlendFunc src, dest;
    vrx_ShadeMode shade;
    vrx_RenderDrawMode mode;
    vrx_TextureAddressMode address;
    vrx_TextureColorOperation op;
    std::vector<std::string> expected;
};

TEST(PrimitiveElement, StateFieldsChooseTheCalls) {
    // Only the lowest flag bit turns on culling: 0xFFFE sets every other bit and still gets
    // disable_faceculling. The pair One/Zero alone gives set_blend 0. Any other pair, even
    // One/One, gives set_blend 1 followed by set_blend_func with both values.
    const StateCase cases[] = {
        {"culling",
         vrx_Primitive_FaceCulling,
         vrx_BlendFunc_One,
         vrx_BlendFunc_Zero,
         vrx_ShadeMode_Flat,
         vrx_RenderDraw_Triangles,
         vrx_TextureAddress_Wrap,
         vrx_TextureColor_Modulate,
         {"set_model_view", "enable_faceculling", "disable_lighting", "set_blend 0", "set_shade_mode 0",
          "set_fill_mode 2", "set_texture", "set_texture_address_mode 1", "set_texture_color_operation 1",
          "set_extra_texture_passes"}},
        {"other flag bits do not cull",
         0xFFFE,
         vrx_BlendFunc_One,
         vrx_BlendFunc_Zero,
         vrx_ShadeMode_Flat,
         vrx_RenderDraw_Triangles,
         vrx_TextureAddress_Wrap,
         vrx_TextureColor_Modulate,
         {"set_model_view", "disable_faceculling", "disable_lighting", "set_blend 0", "set_shade_mode 0",
          "set_fill_mode 2", "set_texture", "set_texture_address_mode 1", "set_texture_color_operation 1",
          "set_extra_texture_passes"}},
        {"alpha blending, gouraud, clamp, replace",
         0,
         vrx_BlendFunc_Src_Alpha,
         vrx_BlendFunc_Inv_Src_Alpha,
         vrx_ShadeMode_Gouraud,
         vrx_RenderDraw_TriangleFan,
         vrx_TextureAddress_Clamp,
         vrx_TextureColor_Replace,
         {"set_model_view", "disable_faceculling", "disable_lighting", "set_blend 1", "set_blend_func 6 7",
          "set_shade_mode 1", "set_fill_mode 2", "set_texture", "set_texture_address_mode 0",
          "set_texture_color_operation 0", "set_extra_texture_passes"}},
        {"one of the pair off is still blending",
         0,
         vrx_BlendFunc_One,
         vrx_BlendFunc_One,
         vrx_ShadeMode_Flat,
         vrx_RenderDraw_LineLoop,
         vrx_TextureAddress_Wrap,
         vrx_TextureColor_Modulate,
         {"set_model_view", "disable_faceculling", "disable_lighting", "set_blend 1", "set_blend_func 1 1",
          "set_shade_mode 0", "set_fill_mode 2", "set_texture", "set_texture_address_mode 1",
          "set_texture_color_operation 1", "set_extra_texture_passes"}},
    };
    VemoCanvas texture;
    for (const StateCase& k : cases) {
        VemoPrimitiveElement e;
        e.vertices = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)};
        e.primitive_flags = k.flags;
        e.blend_src = k.src, e.blend_dest = k.dest;
        e.shade_mode = k.shade;
        e.draw_mode = k.mode;
        e.texture_address_mode = k.address;
        e.texture_color_operation = k.op;
        e.set_texture(&texture);
        // Two extra passes still make a single set_extra_texture_passes call, whatever the vector
        // holds.
        e.extra_passes.resize(2);
        RecordingRenderer rec;
        draw_once(e, &rec);
        EXPECT_EQ(state_calls(rec), k.expected) << k.name;
        EXPECT_EQ(first_call(rec, "set_texture")->objects, std::vector<const void*>{&texture}) << k.name;
        // The draw number follows the case's draw mode, so the mode is passed through unchanged.
        EXPECT_EQ(first_call(rec, "draw")->numbers, std::vector<double>{double(k.mode)}) << k.name;
        EXPECT_EQ(first_call(rec, "draw")->vertices.size(), 3u) << k.name;
    }
    EXPECT_EQ(texture.db_locked_count, 0);
}

TEST(PrimitiveElement, RejectedElementsDrawAndRecordNothing) {
    struct Case {
        const char* name;
        bool hidden;
        VemoULong flags;
        bool picking;
        bool drawn;
    };
    // Hiding stops the draw in both modes. NotPickable stops it only while the renderer reports a
    // pick request. A far-off z still draws.
    const Case cases[] = {
        {"hidden", true, 0, false, false},
        {"hidden while picking", true, 0, true, false},
        {"not pickable while picking", false, vrx_Element_NotPickable, true, false},
        {"not pickable, drawing", false, vrx_Element_NotPickable, false, true},
        {"far away: no culling by volume", false, 0, false, true},
    };
    for (const Case& k : cases) {
        VemoPrimitiveElement e;
        e.vertices = {vertex(0, 0, 0)};
        // The element is still not drawn even with vrx_Element_RenderHiddenSubElements set, so
        // that flag does not bring back the hidden element itself.
        if (k.hidden) e.hide(true), e.element_flags |= vrx_Element_RenderHiddenSubElements;
        e.element_flags |= k.flags;
        // With z at -1e30 the element is far outside any sensible volume; the last case expects a
        // draw, which shows there is no volume rejection.
        e.z = -1e30f;
        VemoPickRequest request;
        RecordingRenderer rec;
        // A hit is ready, so any pick that did start would leave a result; every case expects none
        // and no start_picking.
        rec.pick_hits = {{0, 0.5f, 0.6f}};
        // A non-null pick_mode makes the fake renderer answer get_pick_mode with this request,
        // which puts the element in picking.
        if (k.picking) rec.pick_mode = &request;
        draw_once(e, &rec);
        EXPECT_EQ(first_call(rec, "draw") != nullptr, k.drawn) << k.name;
        EXPECT_EQ(first_call(rec, "start_picking"), nullptr) << k.name;
        EXPECT_TRUE(request.results.empty()) << k.name;
    }
}

TEST(PrimitiveElement, ResetRestoresTheStateButKeepsTextureModesAndPasses) {
    VemoCanvas texture;
    VemoPrimitiveElement e;
    e.vertices = {vertex(0, 0, 0)};
    e.draw_mode = vrx_RenderDraw_Polygon;
    e.shade_mode = vrx_ShadeMode_Gouraud;
    e.blend_src = e.blend_dest = vrx_BlendFunc_Src_Alpha;
    e.primitive_flags = 1;
    e.texture_address_mode = vrx_TextureAddress_Clamp;
    e.texture_color_operation = vrx_TextureColor_Replace;
    e.extra_passes.resize(1);
    e.extra_passes[0].set_texture(&texture);
    // Setting the same canvas a second time adds no lock: the count stays at 2.
    e.set_texture(&texture);
    e.set_texture(&texture);
    EXPECT_EQ(texture.db_locked_count, 2);  // one for the element, one for its pass
    e.its_id = 3;
    // reset clears the vertices, the modes, the blend pair, the flags, the texture and its_id. It
    // keeps the address mode, the colour operation and the passes, and it drops only the element's
    // own lock, so the count goes from 2 to 1.
    e.reset();
    EXPECT_TRUE(e.vertices.empty());
    EXPECT_EQ(e.draw_mode, vrx_RenderDraw_Points);
    EXPECT_EQ(e.shade_mode, vrx_ShadeMode_Flat);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Zero);
    EXPECT_EQ(e.primitive_flags, 0);
    EXPECT_EQ(e.texture, nullptr);
    EXPECT_EQ(e.its_id, 0);
    EXPECT_EQ(e.texture_address_mode, vrx_TextureAddress_Clamp);
    EXPECT_EQ(e.texture_color_operation, vrx_TextureColor_Replace);
    EXPECT_EQ(e.extra_passes.size(), 1u);
    EXPECT_EQ(texture.db_locked_count, 1);
    // A closing database takes every canvas back, the passes' too.
    e.set_texture(&texture);
    // After this call the count drops from 2 to 0: both the element's lock and the pass's lock are
    // given back.
    e.db_release_links();
    EXPECT_EQ(texture.db_locked_count, 0);
    EXPECT_EQ(e.extra_passes[0].get_texture(), nullptr);
}

// ---- picking ----

TEST(PrimitiveElement, APickYieldsOneResultWithASurfacePointAtZero) {
    VemoPrimitiveElement e, owner;
    e.vertices = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)};
    e.draw_mode = vrx_RenderDraw_Triangles;
    VemoPickRequest request;
    request.mode = vrx_Pick_PerElement;
    RecordingRenderer rec;
    rec.pick_mode = &request;
    // The result keeps the first hit's depths, 0.25 and 0.5. The second hit, with a negative near
    // depth, leaves no trace in the single sub-result.
    rec.pick_hits = {{0, 0.25f, 0.5f}, {0, -0.5f, 0.75f}};
    draw_once(e, &rec);
    // In pick mode the usual state calls and the draw run between start_picking with
    // set_picking_id and end_picking.
    EXPECT_EQ(rec.ops(),
              (std::vector<std::string>{"get_pick_mode", "get_pick_mode", "start_picking", "set_picking_id",
                                        "set_model_view", "disable_faceculling", "disable_lighting",
                                        "set_blend", "set_shade_mode", "set_fill_mode", "set_texture",
                                        "set_texture_address_mode", "set_texture_color_operation",
                                        "set_extra_texture_passes", "draw", "end_picking"}));
    EXPECT_EQ(first_call(rec, "start_picking")->numbers, std::vector<double>{1});
    EXPECT_EQ(first_call(rec, "set_picking_id")->numbers, std::vector<double>{0});
    ASSERT_EQ(request.results.size(), 1u);
    const VemoPickResult& r = request.results[0];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.viewport, nullptr);
    EXPECT_EQ(r.element, &e);
    EXPECT_EQ(r.shape, nullptr);
    EXPECT_EQ(r.canvas, nullptr);
    ASSERT_EQ(r.sub_results.size(), 1u);
    const VemoPickSubResult& s = r.sub_results[0];
    EXPECT_EQ(s.zmin, 0.25f);
    EXPECT_EQ(s.zmax, 0.5f);
    // The sub-result has no polygon index (-1). It is a fixed surface point, u and v of 0 with
    // inv_w of 1, whatever the hit depths were.
    EXPECT_EQ(s.polygon_index, -1);
    EXPECT_TRUE(s.surface_hit);
    EXPECT_EQ(s.u, 0.0f);
    EXPECT_EQ(s.v, 0.0f);
    EXPECT_EQ(s.inv_w, 1.0f);

    // No hits: nothing; a redirect names the other element.
    rec.pick_hits.clear();
    draw_once(e, &rec);
    EXPECT_EQ(request.results.size(), 1u);
    // With redirect_picking set, the new result names owner rather than the element that was hit.
    e.redirect_picking = &owner;
    rec.pick_hits = {{0, 0.1f, 0.2f}};
    draw_once(e, &rec);
    ASSERT_EQ(request.results.size(), 2u);
    EXPECT_EQ(request.results[1].element, &owner);
}

// A triangle in front of a canvas tile, picked through a viewport for a surface point only: the
// triangle's (0, 0) counts as a surface point, so it wins over the tile behind it.
TEST(PrimitiveElement, ItsSurfacePointCountsForSurfaceOnlyPicks) {
    VemoCanvas solid;
    solid.create(4, 4, nullptr);
    auto world = world_with_layers(1);
    layer_at(*world, 0)->layer_flags |= vrx_Layer_ZTest | vrx_Layer_ZWrite;  // depth decides what is in front
    auto* vp = new_linked<VemoViewPort>(world.get());
    VemoRect view{0, 0, 800, 600};
    vp->setbounds(&view);
    auto* tri = new_linked<VemoPrimitiveElement>(world.get(), 1);
    // The triangle spans -100 to 100 around the origin at z 300; the tile behind it spans -200 to
    // 200 at z 600.
    tri->vertices = {vertex(-100, -100, 0), vertex(100, -100, 0), vertex(0, 100, 0)};
    tri->draw_mode = vrx_RenderDraw_Triangles;
    tri->z = 300.0f;
    auto* tile = new_linked<VemoCanvasElement>(world.get(), 2);
    tile->set_canvas(&solid);
    tile->canvas_flags = vrx_CanvasElement_ExplicitSize;
    tile->width = tile->height = 400.0f;
    // An explicit size of 400 with offsets of -200 centres the tile on the origin, under the pick
    // point just as the triangle is.
    tile->offset_x = tile->offset_y = -200.0f;
    tile->z = 600.0f;
    for (bool pickable : {true, false}) {
        // When the triangle is not pickable, only the tile's result remains, and it becomes
        // nearest.
        tri->element_flags = pickable ? 0 : vrx_Element_NotPickable;
        VemoPickRequest r;
        r.mode = vrx_Pick_Surface;
        r.flags = vrx_Pick_SurfaceHitsOnly;
        // The pick is a half-pixel square at the centre of the 800 x 600 viewport.
        r.x = 400.0f, r.y = 300.0f, r.w = r.h = 0.5f;
        geometric_pick_viewport(vp, &r);
        ASSERT_EQ(r.results.size(), pickable ? 2u : 1u);
        EXPECT_EQ(r.nearest.element, pickable ? static_cast<VemoElement*>(tri) : tile);
        ASSERT_EQ(r.nearest.sub_results.size(), 1u);
        EXPECT_TRUE(r.nearest.sub_results[0].surface_hit);
        if (pickable) {
            EXPECT_EQ(r.nearest.sub_results[0].u, 0.0f);
            EXPECT_EQ(r.nearest.sub_results[0].v, 0.0f);
        }
    }
}

// ---- the "Epri" record ----

namespace {
// Writes the value high byte first through an unsigned cast, so a negative value keeps its
// two's-complement bits: -2 becomes FF FE.
void s16(RecordBytes& b, int16_t v) {
    b.bytes.push_back(uint8_t(uint16_t(v) >> 8));
    b.bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
}

// Gives each stored field a distinct value. Position w of 7, normal w of 9 and extra_uv are set
// only to show that the record drops them.
void fill_golden(VemoPrimitiveElement& e) {
    e.x = 1, e.y = 2, e.z = 3;
    e.its_id = 5;
    e.element_desc = "line";
    VemoRenderVertex a;
    a.position = Vemo3DPoint(1, 2, 3, 7);  // w is not stored
    a.color = VemoFARGBColor{{0.25f, 0.5f, 0.75f}, 0.125f};
    a.specular = VemoFRGBColor{0.1f, 0.2f, 0.3f};
    a.u = 0.5f, a.v = -0.5f;
    a.normal = Vemo3DVector(0, 0, 1, 9);
    a.extra_uv = {{0.3f, 0.4f}};  // not stored either
    VemoRenderVertex b;
    b.position = Vemo3DPoint(-4, 5, -6);
    b.color = VemoFARGBColor{{1, 0, 0}, 1};
    b.normal = Vemo3DVector(1, 0, 0);
    e.vertices = {a, b};
    e.draw_mode = vrx_RenderDraw_Lines;
    e.shade_mode = vrx_ShadeMode_Gouraud;
    e.blend_src = vrx_BlendFunc_Src_Alpha;
    e.blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    e.primitive_flags = 0x8001;
}

// The layout is: base element fields, the vertex count, 15 floats per vertex, four 16-bit fields,
// two flag bytes, and a two-byte texture link.
std::vector<uint8_t> golden_record() {
    RecordBytes b;
    b.econ(0).elem_fields(1, 2, 3, 0, 0, 0, 0, 5, 0, "line", -1);
    b.l(2);
    // Vertex order: position xyz, then alpha before red, green and blue, then specular rgb, then u
    // and v, followed by the normal on the next line.
    b.f(1).f(2).f(3).f(0.125f).f(0.25f).f(0.5f).f(0.75f).f(0.1f).f(0.2f).f(0.3f).f(0.5f).f(-0.5f);
    b.f(0).f(0).f(1);
    b.f(-4).f(5).f(-6).f(1).f(1).f(0).f(0).f(0).f(0).f(0).f(0).f(0).f(1).f(0).f(0);
    s16(b, 1);  // lines
    s16(b, 1);  // gouraud
    // Src_Alpha and Inv_Src_Alpha are stored as 6 and 7, the same numbers set_blend_func received
    // in the state test.
    s16(b, 6);
    s16(b, 7);
    // The flags 0x8001 are stored high byte first.
    b.raw({0x80, 0x01});
    b.raw({0x00, 0x00});  // no texture
    return b.bytes;
}

// Serialises the element with write_class alone and returns the bytes, so the tests compare whole
// records.
std::vector<uint8_t> written(VemoPrimitiveElement& e) {
    VemoMemStream s;
    e.write_class(s);
    return stream_bytes(s);
}

// After a round trip, position w reads back as 1 and normal w as 0, whatever was written, and
// extra_uv comes back empty.
void expect_golden_fields(const VemoPrimitiveElement& e) {
    EXPECT_EQ(e.its_id, 5);
    EXPECT_EQ(e.element_desc, "line");
    ASSERT_EQ(e.vertices.size(), 2u);
    const VemoRenderVertex& a = e.vertices[0];
    EXPECT_EQ(a.position, Vemo3DPoint(1, 2, 3, 1));  // w 1
    EXPECT_EQ(a.color.alpha, 0.125f);
    EXPECT_EQ(a.color.red, 0.25f);
    EXPECT_EQ(a.color.blue, 0.75f);
    EXPECT_EQ(a.specular.green, 0.2f);
    EXPECT_EQ(a.u, 0.5f);
    EXPECT_EQ(a.v, -0.5f);
    EXPECT_EQ(a.normal.z, 1.0f);
    EXPECT_EQ(a.normal.w, 0.0f);  // w 0
    EXPECT_TRUE(a.extra_uv.empty());
    EXPECT_EQ(e.vertices[1].position, Vemo3DPoint(-4, 5, -6, 1));
    EXPECT_EQ(e.draw_mode, vrx_RenderDraw_Lines);
    EXPECT_EQ(e.shade_mode, vrx_ShadeMode_Gouraud);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(e.primitive_flags, 0x8001);
}
}  // namespace

TEST(PrimitiveElementRecord, WritesAndReadsTheGoldenBytes) {
    VemoPrimitiveElement e;
    fill_golden(e);
    EXPECT_EQ(written(e), golden_record());

    VemoCanvas old;
    VemoPrimitiveElement back;
    back.vertices = {vertex(9, 9, 9)};  // replaced, not appended to
    back.set_texture(&old);
    back.texture_address_mode = vrx_TextureAddress_Clamp;
    back.texture_color_operation = vrx_TextureColor_Replace;
    auto s = stream_of(golden_record());
    back.read_class(*s);
    // The read consumes exactly the record, with no bytes left over.
    EXPECT_EQ(s->remaining(), 0u);
    expect_golden_fields(back);
    EXPECT_EQ(back.texture, nullptr);
    EXPECT_EQ(old.db_locked_count, 0);
    // Not stored: they stay as they were before the read.
    EXPECT_EQ(back.texture_address_mode, vrx_TextureAddress_Clamp);
    EXPECT_EQ(back.texture_color_operation, vrx_TextureColor_Replace);
    EXPECT_EQ(written(back), golden_record());
}

TEST(PrimitiveElementRecord, SixteenBitFieldsAreSignExtended) {
    std::vector<uint8_t> bytes = golden_record();
    // The size minus 2 link bytes minus 10 (four 16-bit fields and 2 flag bytes) is the offset of
    // the draw mode.
    const size_t fields = bytes.size() - 2 - 10;  // draw mode, shade mode, blend pair, flags, link
    bytes[fields] = 0xFF, bytes[fields + 1] = 0xFE;
    // Offset fields+4 is blend_src, and 80 00 reads back as -32768. Writing the element again
    // reproduces the changed bytes.
    bytes[fields + 4] = 0x80, bytes[fields + 5] = 0x00;
    VemoPrimitiveElement e;
    auto s = stream_of(bytes);
    e.read_class(*s);
    EXPECT_EQ(e.draw_mode, vrx_RenderDrawMode(-2));
    EXPECT_EQ(e.blend_src, vrx_BlendFunc(-32768));
    EXPECT_EQ(written(e), bytes);
}

TEST(PrimitiveElementRecord, EveryCutRaisesBadFormatAndLeavesTheDefaults) {
    // Also with a link that names a chunk: cut right after its flag it is no empty link.
    std::vector<uint8_t> linked = golden_record();
    // A last byte of 1 marks the link as naming a chunk; a "Canv" type and the long 3 follow it.
    linked.back() = 0x01;
    RecordBytes chunk;
    chunk.type("Canv").l(3);
    linked.insert(linked.end(), chunk.bytes.begin(), chunk.bytes.end());
    VemoCanvas held;
    // Every prefix shorter than the whole record, from 0 bytes up, must raise BadFormat. The
    // element must be left with no vertices, no texture and zero flags, and with held's lock given
    // back.
    for (const std::vector<uint8_t>& full : {golden_record(), linked})
        for (size_t n = 0; n < full.size(); ++n) {
            VemoPrimitiveElement e;
            e.set_texture(&held);
            auto s = stream_of(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
            EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << n;
            EXPECT_TRUE(e.vertices.empty()) << n;
            EXPECT_EQ(e.texture, nullptr) << n;
            EXPECT_EQ(held.db_locked_count, 0) << n;
            EXPECT_EQ(e.primitive_flags, 0) << n;
        }
    // Whole, outside a database: the chunk cannot be found and the texture stays empty.
    VemoPrimitiveElement e;
    auto s = stream_of(linked);
    e.read_class(*s);
    EXPECT_EQ(e.texture, nullptr);
    EXPECT_EQ(e.vertices.size(), 2u);
    // Outside a database the linked record is still read to its end; only the texture stays null.
    EXPECT_EQ(s->remaining(), 0u);
}

// Vertex counts that the bytes left cannot hold are refused before anything is allocated.
TEST(PrimitiveElementRecord, HostileVertexCountsRaiseBadFormat) {
    for (int32_t count :
         {-1, std::numeric_limits<int32_t>::min(), 3, 1000000, std::numeric_limits<int32_t>::max()}) {
        RecordBytes b;
        b.econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 0, 0, "", -1);
        // A count of 3 is refused as well: three vertices need 180 bytes, but only 120 float bytes
        // and 12 tail bytes follow.
        b.l(count);
        // Room for two vertices and the tail, not for more.
        for (int i = 0; i < 2 * 15; ++i) b.f(0);
        // The 12 tail bytes cover the four 16-bit fields, the two flag bytes and the two link
        // bytes.
        b.raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        VemoPrimitiveElement e;
        auto s = stream_of(b.bytes);
        EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << count;
        EXPECT_TRUE(e.vertices.empty()) << count;
    }
}

TEST(PrimitiveElementRecord, WorldRecordBuildsPrimitiveElements) {
    VemoDataBase::register_object(vrf_fourcc("Epri"), &VemoPrimitiveElement::db_builder, 0);
    RecordBytes b;
    // The golden record is wrapped as the world's single element entry, and the world must write
    // back exactly these bytes.
    b.econ(1).type("Epri").raw(golden_record());
    auto world = world_with_layers(1);
    auto s = stream_of(b.bytes);
    world->read_class(*s);
    ASSERT_EQ(world->elements.size(), 1u);
    auto* e = dynamic_cast<VemoPrimitiveElement*>(world->elements.front());
    ASSERT_NE(e, nullptr);
    expect_golden_fields(*e);
    VemoMemStream out;
    world->write_class(out);
    EXPECT_EQ(stream_bytes(out), b.bytes);
}

// Through an object database: the texture comes back through its link with one lock of the
// element's, and the address mode and colour operation of the element that reads stay.
TEST(PrimitiveElementRecord, DatabaseRoundTripKeepsTheTextureAndTheElementsModes) {
    VemoDataBase::register_object(vrf_fourcc("Epri"), &VemoPrimitiveElement::db_builder, 40);
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    VemoDataBase::set_cache_size(0);
    // Both database scopes use this one stream: the first writes into it when it closes, and the
    // second reads from it.
    FailingMemStream file;
    {
        VemoDataBase db(&file);
        auto* c = dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, 3));
        ASSERT_NE(c, nullptr);
        c->create(6, 2, nullptr);
        c->modified = true;
        auto* e = dynamic_cast<VemoPrimitiveElement*>(db.get_object(vrf_fourcc("Epri"), 1));
        ASSERT_NE(e, nullptr);
        fill_golden(*e);
        e->set_texture(c);
        e->texture_address_mode = vrx_TextureAddress_Clamp;
        e->texture_color_operation = vrx_TextureColor_Replace;
        e->modified = true;
        c->db_unlock();
        e->db_unlock();
    }
    {
        VemoDataBase db(&file);
        auto* e = dynamic_cast<VemoPrimitiveElement*>(db.get_object(vrf_fourcc("Epri"), 1));
        ASSERT_NE(e, nullptr);
        expect_golden_fields(*e);
        ASSERT_NE(e->texture, nullptr);
        // A width of 6 shows that the canvas created in the first scope came back through the
        // link.
        EXPECT_EQ(e->texture->width, 6);
        EXPECT_EQ(e->texture->db_locked_count, 1);
        // A new element's: the modes are not stored.
        EXPECT_EQ(e->texture_address_mode, vrx_TextureAddress_Wrap);
        EXPECT_EQ(e->texture_color_operation, vrx_TextureColor_Modulate);
        e->modified = false;
        e->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}
