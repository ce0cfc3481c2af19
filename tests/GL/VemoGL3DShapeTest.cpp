// The display-list cache of 3D shapes on the test window: runs by material, pass set and
// sidedness, merged vertices, the run limits, strips and line loops, pixels equal to the
// polygon-by-polygon road, rebuilding after a change and deleting the lists.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "GL/ShapePortFixture.h"

namespace {

using namespace shape_test;

class VemoGL3DShapeTest : public ShapePortFixture {
protected:
    // The shape drawn polygon by polygon and from its lists: the pixels of both.
    std::pair<Bytes, Bytes> both_roads(Vemo3DShape& s) {
        s.flags = 0;
        Bytes immediate = drawn(s);
        s.flags = Vemo3DShape::cacheable;
        Bytes lists = drawn(s);
        EXPECT_NE(cache_of(s), nullptr);
        return {immediate, lists};
    }
};

TEST_F(VemoGL3DShapeTest, FlatLitCubeIsOneRunOf24VerticesAnd12TrianglesDrawnLikeItsPolygons) {
    Vemo3DMaterial m;
    lit(m, colour(1, 0.5f, 0.25f), 0);
    Vemo3DShape s;
    make_turned_cube(s, &m, 100.0f, 0.5f, 0.7f, 400.0f, 300.0f);
    const auto [immediate, lists] = both_roads(s);
    VemoGL3DShape* cache = cache_of(s);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->runs_pass0.size(), 1u);
    EXPECT_TRUE(cache->runs_pass1.empty());
    EXPECT_FALSE(cache->has_second_pass);
    const VemoGLVBuffer& run = cache->runs_pass0[0];
    EXPECT_EQ(run.vertex_count, 24u);  // each corner three times, with three normals
    EXPECT_EQ(run.triangle_count, 12u);
    EXPECT_EQ(run.material, &m);
    EXPECT_FALSE(run.two_sided);
    EXPECT_TRUE(glIsList(run.display_list));
    // Culling is on: three faces show, in three shades, the same on both roads.
    EXPECT_TRUE(target->state.face_culling);
    EXPECT_GT(lit_pixels(lists), 30000u);
    const std::string diff = first_difference(immediate, lists, width);
    EXPECT_TRUE(diff.empty()) << diff;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGL3DShapeTest, SmoothLitSphereDrawsLikeItsPolygons) {
    Vemo3DMaterial m;
    lit(m, colour(0.2f, 0.9f, 0.6f), 1);
    Vemo3DShape s;
    s.make_sphere(150.0f, 12, 16);
    s.set_material(&m);
    s.translate(400.0f, 300.0f, 0.0f);
    face_outwards(s, 400.0f, 300.0f, 0.0f, true);
    const auto [immediate, lists] = both_roads(s);
    EXPECT_GT(lit_pixels(lists), 50000u);
    const std::string diff = first_difference(immediate, lists, width, 1);
    EXPECT_TRUE(diff.empty()) << diff;
    // Corners equal in position, normal and texture coordinates are one vertex.
    std::set<std::vector<float>> distinct;
    for (const Vemo3DPolygon& p : s.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            const Vemo3DPoint& q = s.points[v.point];
            const Vemo3DVector& n = s.normals[v.normal];
            distinct.insert({q.x, q.y, q.z, n.x, n.y, n.z, v.u, v.v});
        }
    ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].vertex_count, distinct.size());
}

TEST_F(VemoGL3DShapeTest, SharedCornersOfTwoPolygonsMergeIntoOneVertex) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &m, 0, 0, 20);
    add_square(s, &m, 20, 0, 20);  // its left edge is the first square's right edge
    drawn(s);
    ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].vertex_count, 6u);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].triangle_count, 4u);
    // A different texture coordinate keeps corners apart.
    s.lock(VemoEngineImplementation::lock_write);
    s.polygons[1].vertices[0].u = 0.5f;
    s.unlock();
    drawn(s);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].vertex_count, 7u);
}

TEST_F(VemoGL3DShapeTest, SecondPassMaterialHasNoFirstPassRun) {
    Vemo3DMaterial glass;
    plain(glass, colour(0, 1, 0));
    glass.flags = Vemo3DMaterial::second_pass;
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &glass, 0, 0, 20);
    bool second = false;
    port->draw_shape(&s, second, nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(pixel(10, 10), 0x000000FFu);
    VemoGL3DShape* cache = cache_of(s);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->runs_pass0.empty());
    EXPECT_TRUE(cache->has_second_pass);
    ASSERT_EQ(cache->runs_pass1.size(), 1u);
    port->draw_shape(&s, second, nullptr);
    EXPECT_FALSE(second);  // after a second-pass call the flag is false on this road too
    EXPECT_EQ(pixel(10, 10), 0x00FF00FFu);
}

TEST_F(VemoGL3DShapeTest, TwoSidedAndOneSidedPolygonsMakeTwoRuns) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &m, 0, 0, 20, Vemo3DPolygon::two_sided, true);  // back facing
    add_square(s, &m, 30, 0, 20, 0, true);                        // back facing, culled
    drawn(s);
    VemoGL3DShape* cache = cache_of(s);
    ASSERT_EQ(cache->runs_pass0.size(), 2u);
    EXPECT_FALSE(cache->runs_pass0[0].two_sided);  // one-sided first
    EXPECT_TRUE(cache->runs_pass0[1].two_sided);
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(40, 10), 0x000000FFu);
    EXPECT_FALSE(target->state.face_culling);  // the last run was two-sided
}

TEST_F(VemoGL3DShapeTest, RunsSplitBeforeTheLimitAndOneHugePolygonHasItsOwn) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    struct Case {
        const char* name;
        std::vector<int> polygon_sizes;  // of consecutive polygons
        std::vector<uint32_t> run_triangles;
    };
    // 21845 triangles are 65535 indices; every corner is a vertex of its own.
    const Case cases[] = {
        {"21845 triangles fit", std::vector<int>(21845, 3), {21845}},
        {"the 21846th starts a run", std::vector<int>(21846, 3), {21845, 1}},
        {"30000-vertex polygon between triangles", {3, 30000, 3}, {1, 29998, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape s;
        s.flags = Vemo3DShape::cacheable;
        size_t k = 0;
        for (int n : c.polygon_sizes) {
            std::vector<Vemo3DPoint> corners;
            for (int i = 0; i < n; ++i) {
                const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
                corners.push_back(Vemo3DPoint(float(k % 700) + 50.0f + 10.0f * std::cos(a),
                                              float(k / 700 % 500) + 50.0f + 10.0f * std::sin(a), float(k) * 1e-3f));
            }
            add_polygon(s, &m, corners);
            ++k;
        }
        drawn(s);
        std::vector<uint32_t> triangles;
        for (const VemoGLVBuffer& run : cache_of(s)->runs_pass0) {
            triangles.push_back(run.triangle_count);
            EXPECT_LE(run.vertex_count, 3 * run.triangle_count);
        }
        EXPECT_EQ(triangles, c.run_triangles);
    }
}

TEST_F(VemoGL3DShapeTest, PolygonOf30000VerticesDrawsLikeOnTheImmediateRoad) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 0));
    Vemo3DShape s;
    std::vector<Vemo3DPoint> corners;
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
        corners.push_back(Vemo3DPoint(400.0f + 250.0f * std::cos(a), 300.0f + 250.0f * std::sin(a), 0.0f));
    }
    add_polygon(s, &m, corners);
    const auto [immediate, lists] = both_roads(s);
    ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].triangle_count, uint32_t(n - 2));
    EXPECT_EQ(pixel(400, 300), 0xFFFF00FFu);
    EXPECT_EQ(pixel(400, 40), 0x000000FFu);
    // A disc of radius 250: pi r^2 pixels, give or take its rim.
    EXPECT_NEAR(double(lit_pixels(lists)), std::numbers::pi * 250.0 * 250.0, 2.0 * std::numbers::pi * 250.0);
    const std::string diff = first_difference(immediate, lists, width);
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST_F(VemoGL3DShapeTest, FillOneShowsTheDiagonalsOfQuads) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    m.fill_mode = 1;
    Vemo3DShape s;
    add_square(s, &m, 100.5f, 100.5f, 100);
    const auto [immediate, lists] = both_roads(s);
    // On the diagonal from the first corner to the third.
    const auto on = [](const Bytes& b, int x, int y) { return b[(size_t(y) * width + size_t(x)) * 4] != 0; };
    const auto near_diagonal = [&](const Bytes& b) {
        for (int d = -1; d <= 1; ++d)
            if (on(b, 150 + d, 150)) return true;
        return false;
    };
    EXPECT_TRUE(near_diagonal(lists));
    EXPECT_FALSE(near_diagonal(immediate));  // a line loop round the polygon only
    EXPECT_FALSE(on(lists, 170, 130));
    EXPECT_TRUE(on(lists, 100, 150));  // the outline too
    ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
}

TEST_F(VemoGL3DShapeTest, WriteLockAndUnlockRebuildTheLists) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &m, 0, 0, 20);
    drawn(s);
    VemoGL3DShape* cache = cache_of(s);
    const GLuint old_list = cache->runs_pass0.at(0).display_list;
    // A read lock changes nothing.
    s.lock(VemoEngineImplementation::lock_read);
    s.unlock();
    EXPECT_FALSE(cache->rebuild);
    s.lock(VemoEngineImplementation::lock_write);
    for (Vemo3DPoint& p : s.points) p.x += 100.0f;
    s.unlock();
    EXPECT_TRUE(cache->rebuild);
    drawn(s);
    EXPECT_EQ(cache_of(s), cache);
    EXPECT_FALSE(cache->rebuild);
    EXPECT_EQ(pixel(10, 10), 0x000000FFu);
    EXPECT_EQ(pixel(110, 10), 0xFFFFFFFFu);
    const GLuint new_list = cache->runs_pass0.at(0).display_list;
    EXPECT_TRUE(glIsList(new_list));
    if (new_list != old_list) EXPECT_FALSE(glIsList(old_list));
}

TEST_F(VemoGL3DShapeTest, ListsAreGoneAfterPurgeAndAfterDeletion) {
    Vemo3DMaterial m, glass;
    plain(m, colour(1, 1, 1));
    plain(glass, colour(1, 1, 1));
    glass.flags = Vemo3DMaterial::second_pass;
    auto s = std::make_unique<Vemo3DShape>();
    s->flags = Vemo3DShape::cacheable;
    add_square(*s, &m, 0, 0, 20);
    add_square(*s, &glass, 30, 0, 20);
    drawn(*s);
    VemoGL3DShape* cache = cache_of(*s);
    std::vector<GLuint> names;
    for (const auto* runs : {&cache->runs_pass0, &cache->runs_pass1})
        for (const VemoGLVBuffer& run : *runs) names.push_back(run.display_list);
    ASSERT_EQ(names.size(), 2u);
    cache->purge();
    EXPECT_TRUE(cache->rebuild);
    EXPECT_TRUE(cache->runs_pass0.empty() && cache->runs_pass1.empty());
    for (GLuint n : names) EXPECT_FALSE(glIsList(n));

    // Deleting the shape deletes its cache and the lists.
    drawn(*s);
    names.clear();
    for (const auto* runs : {&cache_of(*s)->runs_pass0, &cache_of(*s)->runs_pass1})
        for (const VemoGLVBuffer& run : *runs) names.push_back(run.display_list);
    ASSERT_EQ(names.size(), 2u);
    s.reset();
    for (GLuint n : names) EXPECT_FALSE(glIsList(n));

    // Deleting the target deletes the caches of its shapes.
    Vemo3DShape kept;
    kept.flags = Vemo3DShape::cacheable;
    add_square(kept, &m, 0, 0, 20);
    drawn(kept);
    const GLuint list = cache_of(kept)->runs_pass0.at(0).display_list;
    end_frame();
    target.reset();
    EXPECT_FALSE(glIsList(list));
    EXPECT_TRUE(kept.slaves.empty());
}

TEST_F(VemoGL3DShapeTest, PointsAndLineLoopsAndEmptyListsByFillMode) {
    struct Case {
        VemoLong fill;
        bool centre, corner;
    };
    for (const Case& c : {Case{0, false, true}, Case{2, true, true}, Case{3, false, false}}) {
        SCOPED_TRACE(c.fill);
        Vemo3DMaterial m;
        plain(m, colour(1, 1, 1));
        m.fill_mode = c.fill;
        Vemo3DShape s;
        s.flags = Vemo3DShape::cacheable;
        add_square(s, &m, 100.5f, 100.5f, 50);
        drawn(s);
        EXPECT_EQ(pixel(125, 125) != 0x000000FFu, c.centre);
        EXPECT_EQ(pixel(100, 100) != 0x000000FFu, c.corner);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST(VemoGLBVertexKey, CornersAreOneVertexWhenEqualAsFloats) {
    VemoGLBVertex a, b;
    a.values[0] = 0.0f;
    b.values[0] = -0.0f;
    EXPECT_EQ(a.key(), b.key());
    a.values[1] = std::nanf("1");
    b.values[1] = -std::nanf("2");
    EXPECT_EQ(a.key(), b.key());  // model files may hold NaNs: they merge instead of breaking the set
    b.values[2] = 1e-30f;
    EXPECT_NE(a.key(), b.key());
    b.values[2] = 0.0f;
    b.unit_count = 2;
    EXPECT_NE(a.key(), b.key());
    b.unit_count = 1;
    b.values[VemoGLBVertex::value_count - 1] = 0.5f;  // the last unit's v
    EXPECT_NE(a.key(), b.key());
}

TEST_F(VemoGL3DShapeTest, PointsThatAreNotNumbersBuildAndDraw) {
    Vemo3DMaterial m;
    plain(m, colour(1, 1, 1));
    Vemo3DShape s;
    s.flags = Vemo3DShape::cacheable;
    add_square(s, &m, 0, 0, 20);
    const float nan = std::nanf("");
    add_polygon(s, &m, {{nan, nan, nan}, {nan, 1, 0}, {2, nan, 0}, {nan, nan, nan}});
    drawn(s);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);
    ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
    EXPECT_EQ(cache_of(s)->runs_pass0[0].vertex_count, 4u + 3u);  // the two all-NaN corners are one
}

}  // namespace
