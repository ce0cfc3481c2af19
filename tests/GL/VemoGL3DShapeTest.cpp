// The display-list cache of 3D shapes on the test window: runs by material, pass set and
// sidedness, merged vertices, the run limits, strips and line loops, pixels equal to the
// polygon-by-polygon road, rebuilding after a change and deleting the lists.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>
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

    // A grid of `across` x `down` quads, each a polygon of its own, is one run of two triangles a
    // quad and `distinct` vertices, and its lists draw it as its polygons do.
    void expect_one_run_of_grid(Vemo3DShape& s, size_t distinct, int across, int down, float step) {
        const auto [immediate, lists] = both_roads(s);
        ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
        EXPECT_EQ(cache_of(s)->runs_pass0[0].vertex_count, distinct);
        EXPECT_EQ(cache_of(s)->runs_pass0[0].triangle_count, uint32_t(2 * across * down));
        EXPECT_GT(lit_pixels(lists), size_t(float(across * down) * step * step * 0.9f));
        const std::string diff = first_difference(immediate, lists, width, 1);
        EXPECT_TRUE(diff.empty()) << diff;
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
    if (new_list != old_list) {
        EXPECT_FALSE(glIsList(old_list));
    }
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


// The strips of a run found by following the greedy rule word for word: each vertex's triangles
// in a list of their own, a strip grown only through the lists of its second-to-last vertex,
// and started at the first corner, by preference, from which it grows.
struct Strips {
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> lengths;
    bool operator==(const Strips&) const = default;
};
Strips strips_by_the_rule(std::vector<VemoGLVBTriangle> triangles, size_t vertex_count) {
    std::vector<std::vector<uint32_t>> of(vertex_count);
    for (uint32_t t = 0; t < triangles.size(); ++t)
        for (uint32_t c : triangles[t].vertices) of[c].push_back(t);
    // The first triangle not yet taken, in the list of `second_last`, that holds the edge from
    // `last` to `second_last` (backwards) or the other way round, with its third corner.
    const auto grow = [&](uint32_t second_last, uint32_t last, bool backwards, uint32_t& third) {
        for (uint32_t t : of[second_last]) {
            VemoGLVBTriangle& candidate = triangles[t];
            if (candidate.emitted) continue;
            for (int e = 0; e < 3; ++e) {
                const uint32_t from = candidate.vertices[e], to = candidate.vertices[(e + 1) % 3];
                if (backwards ? (from == last && to == second_last) : (from == second_last && to == last)) {
                    third = candidate.vertices[(e + 2) % 3];
                    return &candidate;
                }
            }
        }
        return static_cast<VemoGLVBTriangle*>(nullptr);
    };
    Strips out;
    for (VemoGLVBTriangle& first : triangles) {
        if (first.emitted) continue;
        first.emitted = true;
        // Corners by preference: fewest triangles first, the later corner among equals.
        std::vector<int> order;
        for (int c = 2; c >= 0; --c) order.push_back(c);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return of[first.vertices[a]].size() < of[first.vertices[b]].size(); });
        int start = order[0];
        for (int c : order) {
            uint32_t third = 0;
            if (grow(first.vertices[(c + 1) % 3], first.vertices[(c + 2) % 3], true, third) != nullptr) {
                start = c;
                break;
            }
        }
        const size_t before = out.vertices.size();
        for (int c = 0; c < 3; ++c) out.vertices.push_back(first.vertices[(start + c) % 3]);
        uint32_t second_last = first.vertices[(start + 1) % 3], last = first.vertices[(start + 2) % 3];
        for (bool backwards = true;; backwards = !backwards) {
            uint32_t third = 0;
            VemoGLVBTriangle* const next = grow(second_last, last, backwards, third);
            if (next == nullptr) break;
            next->emitted = true;
            out.vertices.push_back(third);
            second_last = last;
            last = third;
        }
        out.lengths.push_back(uint32_t(out.vertices.size() - before));
    }
    return out;
}

Strips found_strips(std::vector<VemoGLVBTriangle> triangles, size_t vertex_count) {
    Strips out;
    VemoGL3DShape::find_strips(triangles, vertex_count, out.vertices, out.lengths);
    for (const VemoGLVBTriangle& t : triangles) EXPECT_TRUE(t.emitted);
    return out;
}

VemoGLVBTriangle triangle(uint32_t a, uint32_t b, uint32_t c) {
    VemoGLVBTriangle t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    return t;
}

TEST(VemoGL3DShapeStrips, ARowOfQuadsIsOneStripAndAlternatingWindingIsFollowed) {
    // Quads (i, i+1) over a bottom row 0..4 and a top row 5..9, each as the fan of a polygon.
    std::vector<VemoGLVBTriangle> row;
    for (uint32_t i = 0; i < 4; ++i) {
        row.push_back(triangle(i, i + 1, i + 6));
        row.push_back(triangle(i, i + 6, i + 5));
    }
    const Strips found = found_strips(row, 10);
    EXPECT_EQ(found, strips_by_the_rule(row, 10));
    // Every triangle of the strip is one of the row's, in the row's winding.
    std::set<std::vector<uint32_t>> wound;
    for (const VemoGLVBTriangle& t : row) {
        std::vector<uint32_t> c(t.vertices, t.vertices + 3);
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        wound.insert(c);
    }
    size_t at = 0, drawn = 0;
    for (uint32_t length : found.lengths) {
        for (uint32_t k = 0; k + 2 < length; ++k, ++drawn) {
            std::vector<uint32_t> c{found.vertices[at + k], found.vertices[at + k + 1], found.vertices[at + k + 2]};
            if (k % 2 == 1) std::swap(c[0], c[1]);
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            EXPECT_EQ(wound.count(c), 1u) << "strip triangle " << k;
        }
        at += length;
    }
    EXPECT_EQ(drawn, row.size());
    EXPECT_LT(found.lengths.size(), row.size());  // some strip holds more than one triangle
}

TEST(VemoGL3DShapeStrips, AGridOfQuadsIsAFewLongStripsWhicheverWayItsDiagonalsRun) {
    // A grid of 12 x 8 quads, each the fan of a polygon counter-clockwise from its corner
    // (i, j), or from (i + 1, j) so that its diagonal runs the other way. A strip started where
    // its first step finds nothing would leave most triangles alone.
    constexpr uint32_t across = 12, down = 8;
    const auto at = [](uint32_t i, uint32_t j) { return j * (across + 1) + i; };
    for (bool other_diagonal : {false, true}) {
        std::vector<VemoGLVBTriangle> grid;
        for (uint32_t j = 0; j < down; ++j)
            for (uint32_t i = 0; i < across; ++i) {
                uint32_t c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                if (other_diagonal) std::rotate(c, c + 1, c + 4);
                grid.push_back(triangle(c[0], c[1], c[2]));
                grid.push_back(triangle(c[0], c[2], c[3]));
            }
        const size_t vertex_count = (across + 1) * (down + 1);
        const Strips found = found_strips(grid, vertex_count);
        EXPECT_EQ(found, strips_by_the_rule(grid, vertex_count));
        size_t drawn = 0;
        for (uint32_t length : found.lengths) drawn += length - 2;
        EXPECT_EQ(drawn, grid.size());
        EXPECT_LE(found.lengths.size(), size_t(across + down)) << "other diagonal " << other_diagonal;
    }
}

TEST(VemoGL3DShapeStrips, RandomRunsGiveTheStripsOfTheRule) {
    struct Case {
        size_t vertices;
        size_t triangles;
    };
    // Few vertices make many shared edges both ways round (and corners repeated in a triangle).
    const Case cases[] = {{3, 4}, {5, 20}, {8, 60}, {30, 200}, {200, 300}};
    std::mt19937 random(48);
    for (const Case& c : cases)
        for (int round = 0; round < 20; ++round) {
            std::uniform_int_distribution<uint32_t> pick(0, uint32_t(c.vertices - 1));
            std::vector<VemoGLVBTriangle> run;
            for (size_t t = 0; t < c.triangles; ++t) run.push_back(triangle(pick(random), pick(random), pick(random)));
            const Strips found = found_strips(run, c.vertices);
            ASSERT_EQ(found, strips_by_the_rule(run, c.vertices)) << c.vertices << " vertices, round " << round;
            size_t sent = 0;
            for (uint32_t length : found.lengths) sent += length - 2;
            EXPECT_EQ(sent, run.size());
        }
}

TEST_F(VemoGL3DShapeTest, ShortStripsSentAsTrianglesDrawLikeTheStrips) {
    // Overlapping triangles of many colours, flat shaded, drawn in order without a depth test
    // and with back faces culled: the picture shows each triangle's winding, its order and the
    // vertex that gives it its colour.
    std::mt19937 random(4809);
    std::uniform_real_distribution<float> x(20.0f, float(width - 20)), y(20.0f, float(height - 20)), unit(0.0f, 1.0f);
    std::vector<VemoGLBVertex> vertices(60);
    for (VemoGLBVertex& v : vertices) {
        v.values[0] = x(random);
        v.values[1] = y(random);
        for (int k = 6; k < 9; ++k) v.values[k] = unit(random);
        v.values[9] = 1.0f;
    }
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(vertices.size() - 1));
    std::vector<uint32_t> strip_vertices, strip_lengths;
    // Strips of 1 to 8 triangles: below, at and above the length that keeps its own primitive.
    for (uint32_t length : {3u, 4u, 10u, 5u, 3u, 3u, 6u, 7u, 8u, 3u, 5u, 9u, 4u})
        for (int repeat = 0; repeat < 3; ++repeat) {
            strip_lengths.push_back(length);
            for (uint32_t k = 0; k < length; ++k) strip_vertices.push_back(pick(random));
        }
    const auto picture = [&](bool as_sent) {
        next_frame();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glShadeModel(GL_FLAT);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        if (as_sent) {
            VemoGL3DShape::send_strips(vertices, strip_vertices, strip_lengths, VemoGLBVertex::send_color);
        } else {
            const uint32_t* next = strip_vertices.data();
            for (uint32_t length : strip_lengths) {
                glBegin(GL_TRIANGLE_STRIP);
                for (uint32_t k = 0; k < length; ++k) vertices[*next++].send_vertex(VemoGLBVertex::send_color);
                glEnd();
            }
        }
        glEndList();
        glCallList(list);
        glDeleteLists(list, 1);
        glPopAttrib();
        return read_pixels(0, 0, width, height);
    };
    const Bytes strips = picture(false);
    const Bytes sent = picture(true);
    EXPECT_GT(lit_pixels(strips), size_t(width * height / 4));
    const std::string diff = first_difference(strips, sent, width);
    EXPECT_TRUE(diff.empty()) << diff;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A rippled grid of (across + 1) x (down + 1) points, row by row, each with the ripple's smooth
// normal, listed twice: points and normals of the second copy follow those of the first.
void add_grid_twice(Vemo3DShape& s, int across, int down, float step) {
    for (int copy = 0; copy < 2; ++copy)
        for (int j = 0; j <= down; ++j)
            for (int i = 0; i <= across; ++i) {
                const float a = float(i) * 0.6f, b = float(j) * 0.5f;
                s.points.push_back(Vemo3DPoint(150.0f + float(i) * step, 100.0f + float(j) * step,
                                               30.0f * std::sin(a) * std::cos(b)));
                const float dx = 0.45f * std::cos(a) * std::cos(b), dy = -0.4f * std::sin(a) * std::sin(b);
                const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
                s.normals.push_back(Vemo3DVector(-dx / len, -dy / len, 1.0f / len));
            }
}

TEST_F(VemoGL3DShapeTest, CornersMergeByTheirValuesWhicheverListEntriesTheyComeFrom) {
    // A smooth lit grid whose points and normals are each listed twice, the polygons taking
    // either copy; some corners take a normal of their own (a crease) and texture coordinates
    // from a few values. Merged vertices are the distinct corners by value, and the lists draw
    // the grid as the polygons do.
    Vemo3DMaterial m;
    lit(m, colour(0.8f, 0.6f, 0.3f), 1);
    Vemo3DShape s;
    const int across = 12, down = 9;
    const float step = 40.0f;
    add_grid_twice(s, across, down, step);
    const VemoULong crease = VemoULong(s.normals.size());
    s.normals.push_back(Vemo3DVector(0.6f, 0.0f, 0.8f));
    const VemoULong per_copy = VemoULong((across + 1) * (down + 1));
    std::mt19937 random(77);
    std::uniform_int_distribution<int> coin(0, 1), die(0, 5);
    std::set<std::vector<uint32_t>> distinct;
    const auto bits = [](float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); };
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            Vemo3DPolygon p;
            p.set_material(&m);
            for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                const VemoULong at = VemoULong((j + dj) * (across + 1) + i + di);
                Vemo3DPolygonVertex v;
                v.point = at + (coin(random) != 0 ? per_copy : 0);
                const int roll = die(random);
                v.normal = roll == 0 ? crease : at + (coin(random) != 0 ? per_copy : 0);
                v.u = roll == 1 ? 0.5f : 0.0f;
                v.v = roll == 2 ? 0.25f : -0.0f;
                p.vertices.push_back(v);
                const Vemo3DPoint& q = s.points[v.point];
                const Vemo3DVector& n = s.normals[v.normal];
                distinct.insert({bits(q.x), bits(q.y), bits(q.z), bits(n.x), bits(n.y), bits(n.z), bits(v.u), bits(v.v)});
            }
            s.polygons.push_back(std::move(p));
        }
    expect_one_run_of_grid(s, distinct.size(), across, down, step);
}

TEST_F(VemoGL3DShapeTest, MergedVerticesAreTheDistinctCornersForEveryLightMode) {
    // A grid of quads whose points, normals and colours are each listed twice, the corners
    // taking either copy, with texture coordinates, polygon normals and some corner colours from
    // a few values: for each way a material takes a corner's normal and colour, the run holds
    // exactly the distinct corners by the values it draws, and draws like the polygons.
    struct Case {
        const char* name;
        VemoLong light_mode;
        VemoLong shade_mode;
    };
    const Case cases[] = {{"lit, smooth", 2, 1}, {"lit, flat", 2, 0}, {"vertex colours", 1, 1}, {"material colour", 0, 1}};
    const int across = 14, down = 10;
    const float step = 36.0f;
    const auto bits = [](float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DMaterial m;
        lit(m, colour(0.7f, 0.5f, 0.9f), c.shade_mode);
        m.light_mode = c.light_mode;
        Vemo3DShape s;
        add_grid_twice(s, across, down, step);
        for (int copy = 0; copy < 2; ++copy)
            for (int j = 0; j <= down; ++j)
                for (int i = 0; i <= across; ++i)
                    s.colors.push_back(colour(float(i % 3) * 0.4f, float(j % 4) * 0.3f, 0.5f));
        const VemoULong per_copy = VemoULong((across + 1) * (down + 1));
        std::mt19937 random(4811);
        std::uniform_int_distribution<int> coin(0, 1), die(0, 5);
        std::set<std::vector<uint32_t>> distinct;
        for (int j = 0; j < down; ++j)
            for (int i = 0; i < across; ++i) {
                Vemo3DPolygon p;
                p.set_material(&m);
                p.normal = die(random) == 0 ? Vemo3DVector(0.6f, 0.0f, 0.8f) : Vemo3DVector(0.0f, 0.0f, 1.0f);
                for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                    const VemoULong at = VemoULong((j + dj) * (across + 1) + i + di);
                    Vemo3DPolygonVertex v;
                    v.point = at + (coin(random) != 0 ? per_copy : 0);
                    v.normal = at + (coin(random) != 0 ? per_copy : 0);
                    v.color = die(random) == 0 ? 0 : at + (coin(random) != 0 ? per_copy : 0);
                    const int roll = die(random);
                    v.u = roll == 1 ? 0.5f : 0.0f;
                    v.v = roll == 2 ? 0.25f : -0.0f;
                    p.vertices.push_back(v);
                    const Vemo3DPoint& q = s.points[v.point];
                    Vemo3DVector n(0.0f, 0.0f, 1.0f);
                    if (c.light_mode == 2) n = c.shade_mode == 0 ? p.normal : s.normals[v.normal];
                    const VemoFARGBColor k = c.light_mode == 1 ? s.colors[v.color] : m.diffuse;
                    distinct.insert({bits(q.x), bits(q.y), bits(q.z), bits(n.x), bits(n.y), bits(n.z), bits(k.red),
                                     bits(k.green), bits(k.blue), bits(k.alpha), bits(v.u), bits(v.v)});
                }
                s.polygons.push_back(std::move(p));
            }
        expect_one_run_of_grid(s, distinct.size(), across, down, step);
    }
}

TEST_F(VemoGL3DShapeTest, ValuesEveryCornerSharesDrawAsWhenSentWithEachCorner) {
    // A textured quad and a quad of vertex colours, whose corners share their texture
    // coordinates or colour or not: the lists draw what the polygons draw, a shared texture
    // coordinate showing one texel over the whole quad.
    VemoCanvas canvas;
    fill_canvas(canvas, 4, 4);
    struct Case {
        const char* name;
        bool textured;
        bool shared;
    };
    const Case cases[] = {{"texture, own coordinates", true, false},
                          {"texture, one coordinate", true, true},
                          {"vertex colours, own", false, false},
                          {"vertex colours, one", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DMaterial m;
        plain(m, colour(1, 1, 1));
        if (c.textured) {
            m.set_texture(&canvas);
            m.texture_address_mode = 0;
            m.texture_color_op = 0;
        } else {
            m.light_mode = 1;
            m.shade_mode = 1;  // smooth: a flat polygon and its triangles take their colours from other corners
        }
        Vemo3DShape s;
        add_square(s, &m, 100, 100, 200);
        add_square(s, &m, 300, 100, 200);  // shares an edge with the first
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        for (Vemo3DPolygon& p : s.polygons)
            for (size_t k = 0; k < p.vertices.size(); ++k) {
                p.vertices[k].u = c.shared ? 0.6f : corners[k][0];
                p.vertices[k].v = c.shared ? 0.35f : corners[k][1];
                const float shade = c.shared ? 0.5f : 0.25f * float(k + 1);
                s.colors.push_back(colour(shade, 1.0f - shade, c.shared ? 0.75f : 0.2f * float(k)));
            }
        const auto [immediate, lists] = both_roads(s);
        ASSERT_EQ(cache_of(s)->runs_pass0.size(), 1u);
        EXPECT_GT(lit_pixels(lists), 70000u);
        // Colours blend between corners a little differently over a polygon and its triangles.
        const std::string diff = first_difference(immediate, lists, width, 1);
        EXPECT_TRUE(diff.empty()) << diff;
        // Drawn again from its lists after other values were sent.
        glTexCoord2f(0.1f, 0.9f);
        glColor4f(0.3f, 0.2f, 0.1f, 1.0f);
        const std::string again = first_difference(immediate, drawn(s), width, 1);
        EXPECT_TRUE(again.empty()) << again;
        if (c.shared && c.textured) {
            // One texel over both quads.
            EXPECT_EQ(pixel(110, 110), pixel(490, 290));
            EXPECT_EQ(pixel(110, 110), pixel(300, 200));
        }
    }
}

}  // namespace

namespace {

// A quad of side 80 at (20, 20) with its corners red, green, blue and yellow (light mode 1).
void add_coloured_quad(Vemo3DShape& s, Vemo3DMaterial* m) {
    add_square(s, m, 20, 20, 80);
    s.colors = {colour(1, 0, 0), colour(0, 1, 0), colour(0, 0, 1), colour(1, 1, 0)};
}

}  // namespace

// A flat polygon in its vertex colours keeps its first corner's colour on both roads: the
// lists' strips must not hand its triangles another corner's.
TEST_F(VemoGL3DShapeTest, FlatVertexColouredPolygonKeepsItsFirstCornersColourOnBothRoads) {
    Vemo3DMaterial m;
    m.light_mode = 1;
    m.shade_mode = 0;
    Vemo3DShape s;
    add_coloured_quad(s, &m);
    // A hexagon fanned into four triangles beside it.
    std::vector<Vemo3DPoint> hexagon;
    for (int k = 0; k < 6; ++k)
        hexagon.emplace_back(160.0f + 40.0f * std::cos(float(k) * 1.0471976f), 60.0f + 40.0f * std::sin(float(k) * 1.0471976f), 0.0f);
    add_polygon(s, &m, hexagon);
    for (int k = 0; k < 6; ++k) s.colors.push_back(k == 0 ? colour(0, 1, 1) : colour(float(k) / 6.0f, 0.2f, 0.5f));
    const auto [immediate, lists] = both_roads(s);
    EXPECT_EQ(first_difference(immediate, lists, width), "");
    for (const auto& [x, y, want] : {std::tuple{30, 30, 0xFF0000FFu}, std::tuple{90, 90, 0xFF0000FFu},
                                     std::tuple{30, 90, 0xFF0000FFu}, std::tuple{160, 90, 0x00FFFFFFu},
                                     std::tuple{130, 60, 0x00FFFFFFu}}) {
        SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
        EXPECT_EQ(uint32_t(lists[at]) << 24 | uint32_t(lists[at + 1]) << 16 | uint32_t(lists[at + 2]) << 8 | lists[at + 3],
                  want);
    }
}

// A material changed after the lists were made reaches the next draw: an unlit colour, the fill
// mode, the light and shade modes, as on the immediate road (outlines leave the inside empty;
// the lists outline each triangle, so only the inside is compared).
TEST_F(VemoGL3DShapeTest, MaterialChangesReachTheNextDrawFromTheLists) {
    struct Change {
        const char* what;
        void (*apply)(Vemo3DMaterial&);
        bool outline;
    };
    const Change changes[] = {
        {"diffuse recoloured", [](Vemo3DMaterial& m) { m.diffuse = colour(0, 0, 1); }, false},
        {"switched to lines", [](Vemo3DMaterial& m) { m.fill_mode = 1; }, true},
        {"switched to points", [](Vemo3DMaterial& m) { m.fill_mode = 0; }, true},
        {"vertex colours", [](Vemo3DMaterial& m) { m.light_mode = 1; }, false},
        {"smooth vertex colours",
         [](Vemo3DMaterial& m) {
             m.light_mode = 1;
             m.shade_mode = 1;
         },
         false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Vemo3DMaterial m;
        plain(m, colour(1, 0, 0));
        Vemo3DShape s;
        add_coloured_quad(s, &m);
        s.flags = Vemo3DShape::cacheable;
        drawn(s);  // the lists are made with the red material
        ASSERT_NE(cache_of(s), nullptr);
        c.apply(m);
        const Bytes lists = drawn(s);
        s.flags = 0;
        const Bytes immediate = drawn(s);
        if (c.outline) {
            const size_t centre = (size_t(45) * size_t(width) + 75) * 4;  // off the diagonal
            EXPECT_EQ(immediate[centre], 0);
            EXPECT_EQ(lists[centre], 0);
            EXPECT_LT(lit_pixels(lists), size_t(80 * 80 / 4));
        } else {
            EXPECT_EQ(first_difference(immediate, lists, width, 2), "");
        }
    }
}
