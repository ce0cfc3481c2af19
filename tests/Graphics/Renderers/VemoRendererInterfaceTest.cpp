/*
 * Checks the renderer interface at two levels. First the fixed widths and numeric values of its
 * enumerations and how a render vertex copies. Then one pass through all 60 virtual slots, called
 * through a VemoRendererInterface pointer on a RecordingRenderer. The recorder is first given
 * canned answers for its queries and its pick. Each slot is then called once in slot order, the
 * caller overwrites every argument, and the log is checked for call order, slot numbers and the
 * copied argument values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/RecordingRenderer.h"

namespace {
// Builds a colour channel by channel, so colour(0.1f, 0.2f, 0.3f, 0.4f) gives red 0.1 and alpha
// 0.4.
VemoFARGBColor colour(float r, float g, float b, float a) {
    VemoFARGBColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}
// Uses exact == with no tolerance, since the log is expected to hold the very values that were
// passed.
bool same(const VemoFARGBColor& a, const VemoFARGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
// Two rectangles match only when all four edges are equal.
bool same(const VemoRect& a, const VemoRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

TEST(VemoRendererInterface, EnumerationsAndRecordsHaveTheirFixedValuesAndWidths) {
    // Each of these enumerations must take four bytes; a mismatch stops compilation rather than
    // failing at run time.
    static_assert(sizeof(vrx_ZBufferFunc) == 4 && sizeof(vrx_RenderDrawMode) == 4 && sizeof(vrx_Blend) == 4);
    EXPECT_EQ(vrx_ZFunc_GreaterEqual, 5);
    EXPECT_EQ(vrx_ZFunc_Greater, 6);
    EXPECT_EQ(vrx_ZFunc_NotEqual, 7);
    EXPECT_EQ(vrx_RenderDraw_Polygon, 7);
    EXPECT_EQ(vrx_LightType_Spot, 2);
    // Changing a's extra pair after copying it into b shows the copy has its own storage: b still
    // reads 0.25.
    VemoRenderVertex a;
    a.extra_uv = {{0.25f, 0.5f}, {1.0f, 2.0f}};
    VemoRenderVertex b = a;
    a.extra_uv[0].u = 9.0f;
    ASSERT_EQ(b.extra_uv.size(), 2u);
    EXPECT_EQ(b.extra_uv[0].u, 0.25f);  // a copied vertex owns its extra pairs
    // A default vertex position has w = 1.
    EXPECT_EQ(a.position.w, 1.0f);
}

// Every slot through the interface, in slot order: the log names the operations in that order
// and keeps copies of the arguments, unaffected by what the caller does to them afterwards.
TEST(VemoRendererInterface, EverySlotReachesTheImplementationInOrderWithItsArguments) {
    // These are the canned answers: the get_ queries below return them, and with pick_hits_mode
    // left at its default, end_picking answers with pick_hits.
    RecordingRenderer rec;
    rec.requirement_flags = 4;
    rec.view_bounds = VemoRect{1, 2, 301, 202};
    rec.max_lights = 3;
    rec.max_texture_passes = 2;
    rec.pick_hits = {{7, -0.5f, 0.25f}};
    auto* pick = reinterpret_cast<VemoPickRequest*>(&rec);  // identity only, never dereferenced
    rec.pick_mode = pick;
    // Every call below goes through the base-class pointer, so it reaches the recorder by virtual
    // dispatch and logs the slot actually called.
    VemoRendererInterface* ri = &rec;

    VemoFARGBColor c1 = colour(0.1f, 0.2f, 0.3f, 0.4f), c2 = colour(0.5f, 0.6f, 0.7f, 0.8f);
    VemoFARGBColor c3 = colour(1, 0, 0, 1), c4 = colour(0, 1, 0, 1);
    VemoRect r{3, 4, 50, 60};
    // Identity plus a translation of 5 in x, with the hint left as identity; the log is later
    // checked to keep both exactly as passed.
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    m.m[3][0] = 5.0f;
    Vemo3DPoint p(1, 2, 3), q(4, 5, 6), s(7, 8, 9), t(10, 11, 12);
    Vemo3DVector v(0, 0, 1);
    // As with pick, only the address matters: the set_texture log entry is compared against it.
    auto* canvas = reinterpret_cast<VemoCanvas*>(&c1);
    // One triangle with a second-pass material: a first-pass call leaves it for the second.
    Vemo3DMaterial glass;
    // The only polygon uses this second-pass material, so a first-pass draw_shape draws nothing
    // and sets the flag, which is checked right after the call.
    glass.flags = Vemo3DMaterial::second_pass;
    Vemo3DShape shape_data;
    shape_data.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon& triangle = shape_data.polygons.emplace_back();
    for (VemoULong i = 0; i < 3; ++i) triangle.vertices.emplace_back().point = i;
    shape_data.polygons.back().set_material(&glass);
    Vemo3DShape* shape = &shape_data;
    // Another address used only for identity; it is compared with the set_extra_texture_passes log
    // entry.
    auto* passes = reinterpret_cast<std::vector<VemoExtraTexturePass>*>(&c3);
    // Two vertices, the second with a position and one extra uv pair; the log must still hold both
    // after verts.clear() below.
    std::vector<VemoRenderVertex> verts(2);
    verts[1].position = Vemo3DPoint(1, 1, 1);
    verts[1].extra_uv = {{0.5f, 0.75f}};
    std::vector<Vemo3DPoint> opoints = {p, q};
    std::vector<VemoFARGBColor> ocolors = {c1};
    // Points and colours are overridden but normals are not. The logged list records which were
    // present (has_points true, has_normals false) and copies the lists.
    VemoRendererOverrideVertexList over;
    over.points = &opoints;
    over.colors = &ocolors;

    // From here each line is one slot, in slot order. Queries are checked at once against the
    // canned values; every other call is checked only through the log afterwards.
    EXPECT_EQ(ri->get_requirement_flags(), 4u);
    VemoRect bounds{};
    ri->get_view_bounds(bounds);
    EXPECT_TRUE(same(bounds, rec.view_bounds));
    ri->clear_all_buffers(c1);
    ri->clear_colorbuffer(c2, &r);
    ri->clear_zbuffer(nullptr);
    ri->set_zbuffer_write(vrx_ZWrite_On);
    ri->set_zbuffer_test(vrx_ZTest_Off);
    ri->set_zbuffer_func(vrx_ZFunc_GreaterEqual);
    ri->enable_clipping_rect(true);
    ri->set_clipping_rect(r);
    ri->set_model_view(m);
    ri->set_projection(m);
    ri->enable_lighting();
    ri->disable_lighting();
    EXPECT_EQ(ri->get_max_lights(), 3);
    ri->start_light_edit();
    ri->end_light_edit();
    ri->enable_light(1);
    ri->disable_light(2);
    ri->set_light_type(1, vrx_LightType_Spot);
    ri->set_light_pos(1, p);
    ri->set_light_dir(1, v);
    ri->set_light_ambient(0, c1);
    ri->set_light_diffuse(0, c2);
    ri->set_light_specular(0, c3);
    ri->set_light_attenuation(2, 100.0f, 1.0f, 0.5f, 0.25f);
    ri->set_light_spot_cutoff(2, 30.0f);
    ri->set_light_spot_exponent(2, 2.0f);
    ri->set_light_global_ambient(c4);
    ri->set_material(c1, c2, c3, c4, 12.5f);
    ri->set_blend(vrx_Blend_On);
    ri->set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    ri->set_override_material_fill_mode(true);
    ri->set_fill_mode(vrx_FillMode_Lines);
    ri->set_shade_mode(vrx_ShadeMode_Gouraud);
    ri->enable_faceculling();
    ri->disable_faceculling();
    ri->set_texture(canvas);
    ri->set_extra_texture_passes(passes);
    EXPECT_EQ(ri->get_max_texture_passes(), 2);
    ri->set_texture_address_mode(vrx_TextureAddress_Wrap);
    ri->set_texture_color_operation(vrx_TextureColor_Modulate);
    ri->draw(verts, vrx_RenderDraw_TriangleFan);
    ri->draw_surface(canvas, 1, 2, 3, 64, 32, c2);
    ri->start_surface_quad(canvas);
    ri->end_surface_quad();
    ri->draw_surface_quad(p, q, s, t, c3);
    // Passed in as false; the log keeps 0 even though the variable comes back true.
    bool second = false;
    ri->draw_shape(shape, second, &over);
    EXPECT_TRUE(second);
    // 64 is logged as the argument; end_picking then answers with the single fixed hit {7, -0.5,
    // 0.25}.
    ri->start_picking(64);
    std::vector<VemoPickHit>* hits = ri->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].id, 7u);
    EXPECT_EQ((*hits)[0].nearest_depth, -0.5f);
    // 0xFFFFFFFE is 4294967294; a double holds it exactly, so the logged number can be compared
    // with ==.
    ri->set_picking_id(0xFFFFFFFEu);
    EXPECT_EQ(ri->get_pick_mode(), pick);
    ri->flush_pipeline();
    ri->enable_fog(false);
    ri->set_fog_density(0.3f);
    ri->set_fog_color(c4);
    ri->set_fog_range(100.0f, 1000.0f);
    ri->enable_texture_persp(true);
    ri->enable_override_viewport_bounds(r);
    ri->disable_override_viewport_bounds();

    // The caller changes everything it handed over.
    c1 = c2 = c3 = c4 = colour(9, 9, 9, 9);
    // Every argument is overwritten after the calls. The entries read below must still show the
    // earlier values, which shows the recorder copied them rather than referring to them.
    r = VemoRect{0, 0, 0, 0};
    m.m[3][0] = -1.0f;
    p = q = s = t = Vemo3DPoint(-1, -1, -1);
    v = Vemo3DVector(9, 9, 9);
    verts.clear();
    opoints.clear();
    ocolors.clear();

    const std::vector<std::string> order = {"get_requirement_flags",
                                            "get_view_bounds",
                                            "clear_all_buffers",
                                            "clear_colorbuffer",
                                            "clear_zbuffer",
                                            "set_zbuffer_write",
                                            "set_zbuffer_test",
                                            "set_zbuffer_func",
                                            "enable_clipping_rect",
                                            "set_clipping_rect",
                                            "set_model_view",
                                            "set_projection",
                                            "enable_lighting",
                                            "disable_lighting",
                                            "get_max_lights",
                                            "start_light_edit",
                                            "end_light_edit",
                                            "enable_light",
                                            "disable_light",
                                            "set_light_type",
                                            "set_light_pos",
                                            "set_light_dir",
                                            "set_light_ambient",
                                            "set_light_diffuse",
                                            "set_light_specular",
                                            "set_light_attenuation",
                                            "set_light_spot_cutoff",
                                            "set_light_spot_exponent",
                                            "set_light_global_ambient",
                                            "set_material",
                                            "set_blend",
                                            "set_blend_func",
                                            "set_override_material_fill_mode",
                                            "set_fill_mode",
                                            "set_shade_mode",
                                            "enable_faceculling",
                                            "disable_faceculling",
                                            "set_texture",
                                            "set_extra_texture_passes",
                                            "get_max_texture_passes",
                                            "set_texture_address_mode",
                                            "set_texture_color_operation",
                                            "draw",
                                            "draw_surface",
                                            "start_surface_quad",
                                            "end_surface_quad",
                                            "draw_surface_quad",
                                            "draw_shape",
                                            "start_picking",
                                            "end_picking",
                                            "set_picking_id",
                                            "get_pick_mode",
                                            "flush_pipeline",
                                            "enable_fog",
                                            "set_fog_density",
                                            "set_fog_color",
                                            "set_fog_range",
                                            "enable_texture_persp",
                                            "enable_override_viewport_bounds",
                                            "disable_override_viewport_bounds"};
    // The list must name all 60 slots before it is compared, so a missing name fails here as a
    // count rather than as a long mismatch.
    ASSERT_EQ(order.size(), 60u);
    ASSERT_EQ(rec.ops(), order);
    // Entry i must carry slot i. The calls were made in slot order, so a mismatch means a call
    // reached a different slot.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(rec.log[size_t(i)].slot, i) << order[size_t(i)];

    // Entries are indexed by slot: 2 is clear_all_buffers, 10 set_model_view, 29 set_material, 42
    // draw, 47 draw_shape.
    const auto& L = rec.log;
    EXPECT_TRUE(same(L[2].colors[0], colour(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_TRUE(same(L[3].rects[0], VemoRect{3, 4, 50, 60}));
    EXPECT_TRUE(L[4].null_rect);
    // Enumerations are logged as their numeric values: vrx_ZWrite_On is recorded as 1 and
    // vrx_ZFunc_GreaterEqual as 5, as asserted in the first test.
    EXPECT_EQ(L[5].numbers, std::vector<double>{1});
    EXPECT_EQ(L[7].numbers, std::vector<double>{5});
    EXPECT_EQ(L[10].matrix->m[3][0], 5.0f);
    // The hint is logged as passed, identity, even though the matrix holds a translation.
    EXPECT_EQ(L[10].matrix->hint, vrx_Matrix_Identity);
    EXPECT_EQ(L[19].numbers, (std::vector<double>{1, 2}));
    EXPECT_EQ(L[20].points[0], Vemo3DPoint(1, 2, 3));
    EXPECT_EQ(L[21].vectors[0], Vemo3DVector(0, 0, 1));
    // The light index comes first, then the four floats in argument order.
    EXPECT_EQ(L[25].numbers, (std::vector<double>{2, 100, 1, 0.5, 0.25}));
    ASSERT_EQ(L[29].colors.size(), 4u);
    EXPECT_TRUE(same(L[29].colors[3], colour(0, 1, 0, 1)));
    EXPECT_EQ(L[29].numbers, std::vector<double>{12.5});
    // The two blend factors, source first, logged as numbers.
    EXPECT_EQ(L[31].numbers, (std::vector<double>{6, 7}));
    EXPECT_EQ(L[37].objects[0], canvas);
    EXPECT_EQ(L[38].objects[0], passes);
    ASSERT_EQ(L[42].vertices.size(), 2u);
    EXPECT_EQ(L[42].vertices[1].position, Vemo3DPoint(1, 1, 1));
    ASSERT_EQ(L[42].vertices[1].extra_uv.size(), 1u);
    EXPECT_EQ(L[42].vertices[1].extra_uv[0].v, 0.75f);
    EXPECT_EQ(L[42].numbers, std::vector<double>{6});
    // draw_surface logs x, y, z, width and height in that order; the canvas and colour are not
    // among these numbers.
    EXPECT_EQ(L[43].numbers, (std::vector<double>{1, 2, 3, 64, 32}));
    ASSERT_EQ(L[46].points.size(), 4u);
    EXPECT_EQ(L[46].points[3], Vemo3DPoint(10, 11, 12));
    EXPECT_EQ(L[47].objects[0], shape);
    EXPECT_EQ(L[47].numbers, std::vector<double>{0});  // the flag as it came in
    // has_value shows that an override list was recorded, because a non-null one was passed.
    ASSERT_TRUE(L[47].override_list.has_value());
    EXPECT_TRUE(L[47].override_list->has_points);
    EXPECT_FALSE(L[47].override_list->has_normals);
    ASSERT_EQ(L[47].override_list->points.size(), 2u);
    EXPECT_EQ(L[47].override_list->points[1], Vemo3DPoint(4, 5, 6));
    ASSERT_EQ(L[47].override_list->colors.size(), 1u);
    EXPECT_EQ(L[48].numbers, std::vector<double>{64});
    // 4294967294 has no exact float value, so this check relies on the log keeping its numbers as
    // doubles.
    EXPECT_EQ(L[50].numbers, std::vector<double>{4294967294.0});
    EXPECT_EQ(L[56].numbers, (std::vector<double>{100, 1000}));
    EXPECT_TRUE(same(L[58].rects[0], VemoRect{3, 4, 50, 60}));
}
