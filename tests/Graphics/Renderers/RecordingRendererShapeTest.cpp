// The recording renderer's draw_shape, which the element tests rely on: the two passes chosen by
// the materials, the polygons left out, and geometric picks named by polygon index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "World/VemoPickRequest.h"
#include "fakes/RecordingRenderer.h"

namespace {
Vemo3DPolygon& triangle(Vemo3DShape& s, VemoULong a, VemoULong b, VemoULong c, Vemo3DMaterial* m) {
    Vemo3DPolygon& p = s.polygons.emplace_back();
    for (VemoULong i : {a, b, c}) {
        Vemo3DPolygonVertex& v = p.vertices.emplace_back();
        v.point = i;
        v.normal = i;
        v.color = i;
    }
    p.set_material(m);
    return p;
}

std::vector<size_t> drawn(RecordingRenderer& rec, Vemo3DShape& s, bool& second,
                          VemoRendererOverrideVertexList* over = nullptr) {
    rec.draw_shape(&s, second, over);
    return rec.log.back().polygons;
}
}  // namespace

TEST(RecordingRendererShape, PassesFollowTheMaterialFlags) {
    Vemo3DMaterial opaque, glass;
    glass.flags = Vemo3DMaterial::second_pass;
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    triangle(s, 0, 1, 2, &glass);
    triangle(s, 0, 1, 2, &opaque);
    triangle(s, 0, 1, 2, nullptr);                               // no material
    triangle(s, 0, 1, 2, &opaque).flags = Vemo3DPolygon::hidden;  // hidden
    triangle(s, 0, 1, 2, &glass);
    RecordingRenderer rec;
    bool second = false;
    EXPECT_EQ(drawn(rec, s, second), (std::vector<size_t>{1}));
    EXPECT_TRUE(second);
    EXPECT_EQ(drawn(rec, s, second), (std::vector<size_t>{0, 4}));
    EXPECT_FALSE(second);
    EXPECT_EQ(s.lock_count, 0);

    // Every material second-pass: a first-pass call draws nothing and says so.
    s.polygons[1].set_material(&glass);
    EXPECT_TRUE(drawn(rec, s, second).empty());
    EXPECT_TRUE(second);
    // No marked material: the flag comes back false.
    for (Vemo3DPolygon& p : s.polygons) p.set_material(&opaque);
    second = false;
    EXPECT_EQ(drawn(rec, s, second), (std::vector<size_t>{0, 1, 2, 4}));
    EXPECT_FALSE(second);
}

// An index beyond a list the material uses hides the polygon; one the material does not use
// hides nothing. Override lists count as the shape's own.
TEST(RecordingRendererShape, IndicesAreCheckedWhereTheyAreUsed) {
    struct Case {
        const char* what;
        VemoLong light_mode, shade_mode;
        size_t normals, colors;
        bool drawn;
    };
    const Case cases[] = {
        {"material colour ignores normals and colours", 0, 1, 0, 0, true},
        {"lit flat ignores vertex normals", 2, 0, 0, 0, true},
        {"lit smooth needs every normal", 2, 1, 2, 0, false},
        {"lit smooth with every normal", 2, 1, 3, 0, true},
        {"vertex colours need every colour", 1, 0, 0, 2, false},
        {"vertex colours without colours draw white", 1, 0, 0, 0, true},
        {"vertex colours with every colour", 1, 0, 0, 3, true},
    };
    for (const Case& c : cases) {
        Vemo3DMaterial m;
        m.light_mode = c.light_mode;
        m.shade_mode = c.shade_mode;
        Vemo3DShape s;
        s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
        s.normals.assign(c.normals, Vemo3DVector(0, 0, 1));
        s.colors.assign(c.colors, VemoFARGBColor{{1, 1, 1}, 1});
        triangle(s, 0, 1, 2, &m);
        RecordingRenderer rec;
        bool second = false;
        EXPECT_EQ(drawn(rec, s, second).size(), c.drawn ? 1u : 0u) << c.what;
    }

    Vemo3DMaterial m;
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    triangle(s, 0, 1, 2, &m);
    triangle(s, 0, 1, 3, &m);
    triangle(s, 0, 0xFFFFFFFF, 2, &m);
    RecordingRenderer rec;
    bool second = false;
    EXPECT_EQ(drawn(rec, s, second), (std::vector<size_t>{0}));
    std::vector<Vemo3DPoint> more(4);
    VemoRendererOverrideVertexList over;
    over.points = &more;
    EXPECT_EQ(drawn(rec, s, second, &over), (std::vector<size_t>{0, 1}));
    ASSERT_TRUE(rec.log.back().override_list);
    EXPECT_EQ(rec.log.back().override_list->points.size(), 4u);
}

// Geometric picks: each polygon is named by its index; polygons outside the pick square give
// no hit, and set_picking_id is not logged for them.
TEST(RecordingRendererShape, GeometricPicksNamePolygonsByIndex) {
    Vemo3DMaterial m;
    Vemo3DShape s;
    s.points = {Vemo3DPoint(-1, -1, 0.5f), Vemo3DPoint(1, -1, 0.5f), Vemo3DPoint(0, 1, 0.5f),
                Vemo3DPoint(5, 5, 0.2f), Vemo3DPoint(6, 5, 0.2f), Vemo3DPoint(5, 6, 0.2f),
                Vemo3DPoint(-1, -1, 0.25f), Vemo3DPoint(1, -1, 0.25f), Vemo3DPoint(0, 1, 0.25f)};
    triangle(s, 0, 1, 2, &m);
    triangle(s, 3, 4, 5, &m);  // outside
    triangle(s, 6, 7, 8, nullptr);  // not drawn, so not hit
    triangle(s, 6, 7, 8, &m);
    RecordingRenderer rec;
    VemoPickRequest request;
    rec.pick_mode = &request;
    rec.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    rec.start_picking(4);
    bool second = false;
    rec.draw_shape(&s, second, nullptr);
    const std::vector<VemoPickHit> hits = *rec.end_picking();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 0u);
    EXPECT_EQ(hits[0].nearest_depth, 0.5f);
    EXPECT_EQ(hits[1].id, 3u);
    EXPECT_EQ(hits[1].farthest_depth, 0.25f);
    EXPECT_TRUE(rec.ops({"set_picking_id"}).empty());
}
