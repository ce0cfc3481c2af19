#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"

namespace {

Vemo3DPolygon polygon_of(std::initializer_list<VemoULong> ps, uint16_t flags = 0) {
    Vemo3DPolygon p;
    int16_t i = 0;
    p.vertices.resize(ps.size());
    for (VemoULong point : ps) p.set_point(i++, point, true);
    p.flags = flags;
    return p;
}

struct DVec {
    double x, y, z;
};

// The face normal in double: (p2 - p0) x (p1 - p0), scaled to length 1.
DVec face_normal(const Vemo3DShape& s, const Vemo3DPolygon& p) {
    const Vemo3DPoint& a0 = s.points[p.vertices[0].point];
    const Vemo3DPoint& a1 = s.points[p.vertices[1].point];
    const Vemo3DPoint& a2 = s.points[p.vertices[2].point];
    const DVec a{double(a1.x) - a0.x, double(a1.y) - a0.y, double(a1.z) - a0.z};
    const DVec b{double(a2.x) - a0.x, double(a2.y) - a0.y, double(a2.z) - a0.z};
    DVec n{b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x};
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l};
}

void expect_near(const Vemo3DVector& v, const DVec& e, double tolerance = 1e-6) {
    EXPECT_NEAR(v.x, e.x, tolerance);
    EXPECT_NEAR(v.y, e.y, tolerance);
    EXPECT_NEAR(v.z, e.z, tolerance);
}

// The cube's corners and faces with outward winding, as the cube generator lays them out.
void fill_cube(Vemo3DShape& s) {
    s.points = {Vemo3DPoint(1, -1, -1),     Vemo3DPoint(1, -1, 1),  Vemo3DPoint(1, 1, 1),
                Vemo3DPoint(1, 1, -1),      Vemo3DPoint(-1, -1, -1), Vemo3DPoint(-1, -1, 1),
                Vemo3DPoint(-1, 1, 1),      Vemo3DPoint(-1, 1, -1)};
    const VemoULong faces[6][4] = {{7, 4, 0, 3}, {6, 2, 1, 5}, {7, 3, 2, 6}, {5, 1, 0, 4}, {0, 1, 2, 3}, {7, 6, 5, 4}};
    for (const auto& f : faces) s.polygons.push_back(polygon_of({f[0], f[1], f[2], f[3]}));
}

// Two quads sharing the edge of points 1 and 4; the second one bent up by `lift` along z.
void fill_two_quads(Vemo3DShape& s, float lift) {
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(2, 0, lift),
                Vemo3DPoint(0, 1, 0), Vemo3DPoint(1, 1, 0), Vemo3DPoint(2, 1, lift), Vemo3DPoint(5, 5, 5)};
    s.polygons = {polygon_of({0, 3, 4, 1}), polygon_of({1, 4, 5, 2})};
}

}  // namespace

TEST(Vemo3DShapePrepare, CreaseFormOnTheCubeSplitsEveryCorner) {
    Vemo3DShape s;
    fill_cube(s);
    s.prepare(Vemo3DShape::prepare_polygon_normals);
    s.compute_normals(0.3f, false);
    ASSERT_EQ(s.normals.size(), 24u);
    std::set<VemoULong> first_use, appended;
    std::vector<bool> seen(8, false);
    for (const Vemo3DPolygon& p : s.polygons) {
        const DVec face = face_normal(s, p);
        expect_near(p.normal, face);
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            ASSERT_LT(v.normal, s.normals.size());
            // The first face at a corner keeps the corner's shared normal; the others get their own.
            if (!seen[v.point]) {
                EXPECT_EQ(v.normal, v.point);
                first_use.insert(v.normal);
                seen[v.point] = true;
            } else {
                EXPECT_GE(v.normal, 8u);
                appended.insert(v.normal);
            }
            expect_near(s.normals[v.normal], face);
        }
    }
    EXPECT_EQ(first_use.size(), 8u);
    EXPECT_EQ(appended.size(), 16u);
}

// Faces are compared with the leaders of the blocks found so far, not with every earlier face:
// a face within the first face's threshold joins its block even when it is beyond that of another
// face that joined it, and one beyond the first face starts a block that later faces are compared
// with.
TEST(Vemo3DShapePrepare, CreaseFormComparesWithBlockLeaders) {
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    const Vemo3DVector faces[] = {Vemo3DVector(0, 0, 1, 0), Vemo3DVector(0.6f, 0, 0.8f, 0), Vemo3DVector(-0.6f, 0, 0.8f, 0),
                                  Vemo3DVector(0, 1, 0, 0), Vemo3DVector(0, 0.8f, 0.6f, 0)};
    for (const Vemo3DVector& f : faces) {
        s.polygons.push_back(polygon_of({0, 1, 2}));
        s.polygons.back().normal = f;
    }
    s.compute_normals(0.3f, false);
    // Faces 1 and 2 are within face 0's threshold (though beyond each other's): one block.
    EXPECT_EQ(s.polygons[1].vertices[0].normal, s.polygons[0].vertices[0].normal);
    EXPECT_EQ(s.polygons[2].vertices[0].normal, s.polygons[0].vertices[0].normal);
    // Face 3 leads a block of its own; face 4 is beyond face 0 and so starts one too, though
    // within face 3's.
    EXPECT_NE(s.polygons[3].vertices[0].normal, s.polygons[0].vertices[0].normal);
    EXPECT_NE(s.polygons[4].vertices[0].normal, s.polygons[0].vertices[0].normal);
    EXPECT_NE(s.polygons[4].vertices[0].normal, s.polygons[3].vertices[0].normal);
    const Vemo3DVector& shared = s.normals[s.polygons[0].vertices[0].normal];
    EXPECT_NEAR(shared.x, 0.0f, 1e-6f);
    EXPECT_NEAR(shared.z, (1.0f + 0.8f + 0.8f) / 3, 1e-6f);
}

TEST(Vemo3DShapePrepare, CreaseFormSmoothsFacesWithinTheThreshold) {
    // Three faces round point 0: two almost flat, one at a right angle.
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0.1f), Vemo3DPoint(-1, 0, 0),
                Vemo3DPoint(0, 0, 1)};
    s.polygons = {polygon_of({0, 1, 2}), polygon_of({0, 2, 3}), polygon_of({0, 4, 1})};
    s.compute_polygon_normals(false);
    s.compute_normals(0.3f, false);
    const DVec a = face_normal(s, s.polygons[0]), b = face_normal(s, s.polygons[1]), c = face_normal(s, s.polygons[2]);
    // Point 0: blocks 0 and 1 share the mean of faces 0 and 1; face 2 is split off.
    expect_near(s.normals[s.polygons[0].vertices[0].normal], DVec{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
    EXPECT_EQ(s.polygons[0].vertices[0].normal, s.polygons[1].vertices[0].normal);
    EXPECT_NE(s.polygons[2].vertices[0].normal, 0u);
    expect_near(s.normals[s.polygons[2].vertices[0].normal], c);
    // A threshold below 0 never smooths: every later use at a point is split.
    Vemo3DShape t;
    t.points = s.points;
    t.polygons = {polygon_of({0, 1, 2}), polygon_of({0, 2, 3})};
    t.compute_polygon_normals(false);
    t.compute_normals(-1.0f, false);
    EXPECT_EQ(t.normals.size(), 5u + 2u);  // points 0 and 2 each get one appended normal

    // A polygon that uses a point twice gives it two blocks; a split one renumbers the first
    // vertex at that point, and the later one keeps the shared normal.
    Vemo3DShape twice;
    twice.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    twice.polygons = {polygon_of({0, 1, 2, 0})};
    twice.compute_polygon_normals(false);
    twice.compute_normals(-1.0f, false);
    ASSERT_EQ(twice.normals.size(), 4u);
    EXPECT_EQ(twice.polygons[0].vertices[0].normal, 3u);
    EXPECT_EQ(twice.polygons[0].vertices[3].normal, 0u);
    EXPECT_TRUE(same_vector(twice.normals[3], twice.polygons[0].normal));
    EXPECT_TRUE(same_vector(twice.normals[0], twice.polygons[0].normal));
}

TEST(Vemo3DShapePrepare, PlainSmoothingGivesTheMeanOfTheFaces) {
    Vemo3DShape flat, bent;
    fill_two_quads(flat, 0.0f);
    fill_two_quads(bent, 1.0f);
    for (Vemo3DShape* s : {&flat, &bent}) s->prepare(Vemo3DShape::prepare_polygon_normals | Vemo3DShape::prepare_normals);
    ASSERT_EQ(flat.normals.size(), 7u);
    for (VemoULong p : {1u, 4u}) {
        EXPECT_FLOAT_EQ(flat.normals[p].quick_magnitude(), 1.0f);
        EXPECT_LT(bent.normals[p].quick_magnitude(), 0.99f);
        const DVec a = face_normal(bent, bent.polygons[0]), b = face_normal(bent, bent.polygons[1]);
        expect_near(bent.normals[p], DVec{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
    }
    // The point no polygon uses keeps (0, 0, 1); every vertex refers to its point's normal.
    EXPECT_TRUE(same_vector(flat.normals[6], Vemo3DVector(0, 0, 1, 0)));
    for (const Vemo3DPolygon& p : bent.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices) EXPECT_EQ(v.normal, v.point);
}

TEST(Vemo3DShapePrepare, SelectedOnlySmoothingKeepsTheOthersNormals) {
    Vemo3DShape s;
    fill_two_quads(s, 1.0f);
    s.polygons.push_back(polygon_of({4, 5, 6}));
    s.compute_polygon_normals(false);
    // The unselected polygons hold normals of their own, some shared, one beyond the points.
    s.normals = {Vemo3DVector(1, 0, 0, 0.5f), Vemo3DVector(0, 1, 0), Vemo3DVector(0, 0, -1),
                 Vemo3DVector(3, 3, 3), Vemo3DVector(9, 9, 9), Vemo3DVector(0, 2, 0), Vemo3DVector(7, 7, 7),
                 Vemo3DVector(4, 0, 0)};
    const VemoULong others[2][4] = {{0, 1, 7, 2}, {2, 3, 3, 5}};
    s.polygons[0].flags = Vemo3DPolygon::selected;
    for (int k = 0; k < 2; ++k) {
        Vemo3DPolygon& p = s.polygons[size_t(k + 1)];
        p.vertices.resize(4);
        for (int i = 0; i < 4; ++i) p.vertices[size_t(i)].normal = others[k][i];
    }
    s.polygons[2].vertices[3].point = 0;
    std::vector<std::vector<Vemo3DVector>> before;
    for (size_t k = 1; k < 3; ++k) {
        before.emplace_back();
        for (const Vemo3DPolygonVertex& v : s.polygons[k].vertices) before.back().push_back(s.normals[v.normal]);
    }
    s.compute_normals(true);
    for (size_t k = 1; k < 3; ++k)
        for (size_t i = 0; i < 4; ++i) {
            const VemoULong n = s.polygons[k].vertices[i].normal;
            ASSERT_LT(n, s.normals.size());
            EXPECT_TRUE(same_vector(s.normals[n], before[k - 1][i])) << k << " " << i;
        }
    // The selected quad got its points' mean normals, and every normal left is used.
    for (const Vemo3DPolygonVertex& v : s.polygons[0].vertices) expect_near(s.normals[v.normal], face_normal(s, s.polygons[0]));
    std::vector<bool> used(s.normals.size(), false);
    for (const Vemo3DPolygon& p : s.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices) used[v.normal] = true;
    for (size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << i;
}

TEST(Vemo3DShapePrepare, MaterialSortGroupsAndKeepsOrderWithinEachMaterial) {
    Vemo3DMaterial m1, m2;
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0)};
    Vemo3DMaterial* order[8] = {&m2, &m1, nullptr, &m2, &m1, &m2, nullptr, &m1};
    for (VemoULong k = 0; k < 8; ++k) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.set_material(order[k]);
        p.aux_data = k;
    }
    s.prepare(Vemo3DShape::prepare_sort);
    std::vector<std::pair<const Vemo3DMaterial*, VemoULong>> got;
    for (const Vemo3DPolygon& p : s.polygons) got.emplace_back(p.get_material(), p.aux_data);
    const Vemo3DMaterial* lo = std::less<const Vemo3DMaterial*>()(&m1, &m2) ? &m1 : &m2;
    const Vemo3DMaterial* hi = lo == &m1 ? &m2 : &m1;
    std::vector<std::pair<const Vemo3DMaterial*, VemoULong>> want = {{nullptr, 2}, {nullptr, 6}};
    for (const Vemo3DMaterial* m : {lo, hi})
        for (VemoULong k = 0; k < 8; ++k)
            if (order[k] == m) want.emplace_back(m, k);
    EXPECT_EQ(got, want);
    EXPECT_EQ(m1.db_locked_count, 3);
    EXPECT_EQ(m2.db_locked_count, 3);
    s.polygons.clear();
}

TEST(Vemo3DShapePrepare, FlagsAndSpheresFollowTheirExamples) {
    struct Case {
        std::string name;
        std::function<void(Vemo3DShape&)> set_up;
        uint16_t flags;
        std::function<void(const Vemo3DShape&, const Vemo3DShape&)> check;  // before, after
    };
    auto triangle_and_pentagon = [](Vemo3DShape& s) {
        s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(1, 1, 0), Vemo3DPoint(0, 1, 0),
                    Vemo3DPoint(-1, 0.5f, 0), Vemo3DPoint(2, 6, -4)};
        s.polygons = {polygon_of({0, 1, 2}), polygon_of({0, 1, 2, 3, 4})};
        for (Vemo3DPolygon& p : s.polygons)
            for (Vemo3DPolygonVertex& v : p.vertices) {
                v.u = 7;
                v.v = 8;
                v.extra_uvs = {{5, 6}};
            }
        s.polygons[0].normal = Vemo3DVector(0, 0, 1, 0.75f);
        s.bsphere.radius = 99;
        s.coll_spheres = {VemoSphere{Vemo3DPoint(1, 2, 3, 1), 4}};
        s.global_bsphere.radius = 42;
    };
    const std::vector<Case> cases = {
        {"flags 0 change nothing", triangle_and_pentagon, 0, [](const Vemo3DShape& b, const Vemo3DShape& a) { expect_same_shape(a, b); }},
        {"0x08 alone changes nothing", triangle_and_pentagon, 0x08, [](const Vemo3DShape& b, const Vemo3DShape& a) { expect_same_shape(a, b); }},
        {"0x01: box centre and the farthest point, used or not", triangle_and_pentagon, 0x01,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             EXPECT_EQ(a.bsphere.center, Vemo3DPoint(0.5f, 3, -2, 1));
             EXPECT_FLOAT_EQ(a.bsphere.radius, std::sqrt(1.5f * 1.5f + 9.0f + 4.0f));
         }},
        {"0x09 is 0x01", triangle_and_pentagon, 0x09,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             Vemo3DShape plain;
             plain.points = a.points;
             plain.prepare(0x01);
             EXPECT_EQ(a.bsphere, plain.bsphere);
         }},
        {"0x04: four corners, the fifth keeps its u, v, passes untouched", triangle_and_pentagon, 0x04,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             const float uv[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {7, 8}};
             for (const Vemo3DPolygon& p : a.polygons)
                 for (size_t i = 0; i < p.vertices.size(); ++i) {
                     EXPECT_EQ(p.vertices[i].u, uv[i][0]);
                     EXPECT_EQ(p.vertices[i].v, uv[i][1]);
                     EXPECT_EQ(p.vertices[i].extra_uvs.size(), 1u);
                 }
         }},
        {"0x20: unit normals, w kept", triangle_and_pentagon, 0x20,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             EXPECT_TRUE(same_vector(a.polygons[0].normal, Vemo3DVector(0, 0, -1, 0.75f)));
             EXPECT_TRUE(same_vector(a.polygons[1].normal, Vemo3DVector(0, 0, -1, 0)));
         }},
        {"0x02 without 0x20 smooths the normals the faces hold", triangle_and_pentagon, 0x02,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             EXPECT_TRUE(same_vector(a.normals[2], Vemo3DVector(0, 0, 0.5f, 0)));
             EXPECT_TRUE(same_vector(a.normals[5], Vemo3DVector(0, 0, 1, 0)));
         }},
        {"0x10: one collision sphere is the global one", triangle_and_pentagon, 0x10,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             EXPECT_EQ(a.global_bsphere, (VemoSphere{Vemo3DPoint(1, 2, 3, 1), 4}));
         }},
        {"0x10 without collision spheres: origin, old radius",
         [&](Vemo3DShape& s) {
             triangle_and_pentagon(s);
             s.coll_spheres.clear();
             s.global_bsphere.center = Vemo3DPoint(5, 5, 5, 1);
         },
         0x10,
         [](const Vemo3DShape&, const Vemo3DShape& a) { EXPECT_EQ(a.global_bsphere, (VemoSphere{Vemo3DPoint(0, 0, 0, 1), 42})); }},
        {"0x10 with two spheres: mean centre, farthest reach",
         [&](Vemo3DShape& s) {
             triangle_and_pentagon(s);
             s.coll_spheres = {VemoSphere{Vemo3DPoint(0, 0, 0, 1), 1}, VemoSphere{Vemo3DPoint(4, 0, 0, 1), 3}};
         },
         0x10,
         [](const Vemo3DShape&, const Vemo3DShape& a) { EXPECT_EQ(a.global_bsphere, (VemoSphere{Vemo3DPoint(2, 0, 0, 1), 5})); }},
        {"degenerate and short polygons: zero normal, kept normal",
         [](Vemo3DShape& s) {
             s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 1, 1), Vemo3DPoint(2, 2, 2)};
             s.polygons = {polygon_of({0, 1, 2}), polygon_of({0, 1}), polygon_of({2, 2, 2})};
             for (Vemo3DPolygon& p : s.polygons) p.normal = Vemo3DVector(1, 2, 3, 4);
         },
         0x20,
         [](const Vemo3DShape&, const Vemo3DShape& a) {
             EXPECT_TRUE(same_vector(a.polygons[0].normal, Vemo3DVector(0, 0, 0, 4)));
             EXPECT_TRUE(same_vector(a.polygons[1].normal, Vemo3DVector(1, 2, 3, 4)));
             EXPECT_TRUE(same_vector(a.polygons[2].normal, Vemo3DVector(0, 0, 0, 4)));
         }},
    };
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape before, s;
        c.set_up(before);
        c.set_up(s);
        auto* slave = new CountingSlave(&engine, &s, nullptr);
        s.prepare(c.flags);
        c.check(before, s);
        EXPECT_EQ(s.lock_count, 0);
        EXPECT_EQ(slave->told, 1);
    }
}

namespace {

// Counts the steps prepare runs through the virtual operations.
class CountingShape : public Vemo3DShape {
public:
    void compute_polygon_normals(bool selected_only) override {
        ++face_steps;
        Vemo3DShape::compute_polygon_normals(selected_only);
    }
    void compute_normals(bool selected_only) override {
        ++smooth_steps;
        Vemo3DShape::compute_normals(selected_only);
    }
    using Vemo3DShape::compute_normals;
    int face_steps = 0, smooth_steps = 0;
};

}  // namespace

TEST(Vemo3DShapePrepare, NormalStepsTogetherEqualTheStepsOneAfterTheOther) {
    Vemo3DShape together, apart;
    CountingShape overridden;
    for (Vemo3DShape* s : {&together, &apart, static_cast<Vemo3DShape*>(&overridden)}) {
        fill_two_quads(*s, 0.7f);
        s->polygons.push_back(polygon_of({2, 5, 6}));
        s->polygons.push_back(polygon_of({6, 0}));
        s->polygons.push_back(polygon_of({0, 0, 3}));
        s->polygons.back().normal = Vemo3DVector(1, 1, 1, 3);
    }
    together.prepare(0x22);
    apart.compute_polygon_normals(false);
    apart.compute_normals(false);
    overridden.prepare(0x22);
    expect_same_shape(together, apart);
    expect_same_shape(overridden, apart);
    EXPECT_EQ(overridden.face_steps, 1);
    EXPECT_EQ(overridden.smooth_steps, 1);
}

namespace {

// The crease rule written out point by point: a point's uses are its polygons' vertices at it,
// in polygon and vertex order, each standing for its polygon's first vertex at the point. A use
// whose face is beyond the threshold of an earlier block leader's face (the first use's, or one
// that started a block) starts a block of its own. A block
// takes the mean of its face and the later faces within the threshold of that face (w of its own
// face); the first block's mean is the point's normal, the others are appended point by point.
void literal_crease(Vemo3DShape& s, float threshold) {
    const size_t point_count = s.points.size();
    std::vector<std::vector<Vemo3DPolygonVertex*>> stands(point_count);
    std::vector<std::vector<const Vemo3DVector*>> faces(point_count);
    for (Vemo3DPolygon& p : s.polygons)
        for (Vemo3DPolygonVertex& v : p.vertices) {
            v.normal = v.point;
            Vemo3DPolygonVertex* first = &v;
            for (Vemo3DPolygonVertex& w : p.vertices)
                if (w.point == v.point) {
                    first = &w;
                    break;
                }
            stands[v.point].push_back(first);
            faces[v.point].push_back(&p.normal);
        }
    const auto within = [threshold](const Vemo3DVector& a, const Vemo3DVector& b) {
        const float d = a.x * b.x + a.y * b.y + a.z * b.z;
        return 1.0f - d < threshold && d >= 0.0f;
    };
    std::vector<Vemo3DVector> normals(point_count, Vemo3DVector(0, 0, 1, 0)), appended;
    for (size_t p = 0; p < point_count; ++p) {
        const std::vector<const Vemo3DVector*>& f = faces[p];
        const size_t n = f.size();
        if (n == 0) continue;
        std::vector<bool> split(n, false);
        for (size_t v = 1; v < n; ++v)
            for (size_t u = 0; u < v && !split[v]; ++u)
                if ((u == 0 || split[u]) && !within(*f[u], *f[v])) split[v] = true;
        const auto block = [&](size_t b) {
            float x = f[b]->x, y = f[b]->y, z = f[b]->z;
            int count = 1;
            for (size_t v = b + 1; v < n; ++v)
                if (within(*f[b], *f[v])) {
                    x += f[v]->x;
                    y += f[v]->y;
                    z += f[v]->z;
                    ++count;
                }
            return Vemo3DVector(x / float(count), y / float(count), z / float(count), f[b]->w);
        };
        normals[p] = block(0);
        for (size_t b = 1; b < n; ++b)
            if (split[b]) {
                stands[p][b]->normal = VemoULong(point_count + appended.size());
                appended.push_back(block(b));
            }
    }
    normals.insert(normals.end(), appended.begin(), appended.end());
    s.normals = normals;
}

// A mesh of up to a few thousand points whose polygons take nearby points, now and then one
// point twice, around a fan of many triangles on point 0 (more uses than a machine word has
// bits), with faces in a few directions so that both sides of a threshold meet, some without
// area or without a number for a normal. Some points
// stay unused; the normal list starts longer than the points and the vertices name any normal.
void crease_mesh(Vemo3DShape& s, std::mt19937& rng, bool wide_fan) {
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const size_t point_count = 3 + pick(1500);
    for (size_t i = 0; i < point_count; ++i) s.points.emplace_back(float(i), 0.0f, 0.0f);
    s.normals.assign(point_count + 5, Vemo3DVector(9, 9, 9, 9));
    const Vemo3DVector directions[] = {Vemo3DVector(0, 0, 1, 0), Vemo3DVector(0, 0, 1, 2), Vemo3DVector(0.6f, 0, 0.8f, 1),
                                       Vemo3DVector(0, 1, 0, 0), Vemo3DVector(0, 0, -1, 3), Vemo3DVector(0.8f, 0.6f, 0, 0),
                                       // faces without area, and a normal that is no number
                                       Vemo3DVector(0, 0, 0, 0), Vemo3DVector(-0.0f, 0, 0, 5),
                                       Vemo3DVector(std::nanf(""), 0, 1, 0)};
    auto add = [&](std::vector<VemoULong> corners) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.vertices.resize(corners.size());
        for (size_t i = 0; i < corners.size(); ++i) {
            p.vertices[i].point = corners[i];
            p.vertices[i].normal = VemoULong(pick(point_count + 8));
        }
        p.normal = directions[pick(std::size(directions))];
    };
    const size_t fan = wide_fan ? 70 + pick(130) : pick(8);
    for (size_t i = 0; i < fan; ++i) add({0, VemoULong(1 + pick(point_count - 1)), VemoULong(1 + pick(point_count - 1))});
    const size_t polygon_count = pick(2 * point_count);
    // Points near the top of the list stay unused.
    const size_t used = point_count - pick(point_count / 4 + 1);
    for (size_t k = 0; k < polygon_count; ++k) {
        const size_t at = pick(used), sides = 2 + pick(4);
        std::vector<VemoULong> corners;
        for (size_t i = 0; i < sides; ++i) corners.push_back(VemoULong(std::min(at + pick(12), used - 1)));
        if (pick(10) == 0) corners.push_back(corners[0]);
        add(corners);
    }
}

}  // namespace

TEST(Vemo3DShapePrepare, CreaseFormFollowsTheRulePointByPointOnLargeMeshes) {
    std::mt19937 rng(4848);
    for (int round = 0; round < 16; ++round) {
        Vemo3DShape mesh;
        crease_mesh(mesh, rng, round % 2 == 1);
        for (float threshold : {0.3f, 0.05f, -1.0f, 2.5f}) {
            SCOPED_TRACE("round " + std::to_string(round) + " threshold " + std::to_string(threshold));
            Vemo3DShape ours, literal;
            CountingShape stepped;  // its own plain pass: the crease pass takes the general way
            ours = mesh;
            literal = mesh;
            static_cast<Vemo3DShape&>(stepped) = mesh;
            ours.compute_normals(threshold, false);
            stepped.compute_normals(threshold, false);
            literal_crease(literal, threshold);
            EXPECT_EQ(stepped.smooth_steps, 1);
            for (const Vemo3DShape* s : {static_cast<const Vemo3DShape*>(&ours), static_cast<const Vemo3DShape*>(&stepped)}) {
                ASSERT_EQ(s->normals.size(), literal.normals.size());
                for (size_t i = 0; i < s->normals.size(); ++i)
                    ASSERT_EQ(std::memcmp(&s->normals[i], &literal.normals[i], sizeof(Vemo3DVector)), 0) << i;
                ASSERT_EQ(s->polygons.size(), literal.polygons.size());
                for (size_t k = 0; k < s->polygons.size(); ++k) ASSERT_EQ(s->polygons[k].vertices, literal.polygons[k].vertices) << k;
            }
        }
    }
}

TEST(Vemo3DShapePrepare, BoxOfAllPointsIsTheBoxOfThemOneByOne) {
    // The centre of every point's box against the centre of the box of the points a polygon
    // naming each point once, in order, uses: the second adds them one at a time.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -7.0f, 3e38f, -3e38f, inf, -inf, nan, 1e-40f};
    std::mt19937 rng(1248);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    for (int round = 0; round < 300; ++round) {
        Vemo3DShape s;
        const size_t count = 1 + pick(round % 2 ? 5 : 200);
        for (size_t i = 0; i < count; ++i) s.points.emplace_back(pool[pick(12)], pool[pick(12)], pool[pick(12)]);
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.vertices.resize(count);
        for (size_t i = 0; i < count; ++i) p.vertices[i].point = VemoULong(i);
        float x = 5, y = 5, z = 5;
        s.find_center_offset(x, y, z);
        Vemo3DPoint one_by_one;
        s.find_center_offset(one_by_one, false);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(std::memcmp(&x, &one_by_one.x, 4), 0);
        EXPECT_EQ(std::memcmp(&y, &one_by_one.y, 4), 0);
        EXPECT_EQ(std::memcmp(&z, &one_by_one.z, 4), 0);
    }
    Vemo3DShape none;
    float x = 5, y = 5, z = 5;
    none.find_center_offset(x, y, z);
    EXPECT_EQ(Vemo3DPoint(x, y, z), Vemo3DPoint(0, 0, 0));
}

// A polygon whose first three corners lie in line (a triangle cut in two from a corner, a
// T-junction, a repeated corner) takes its normal from its first corners not in line; one
// whose corners all lie in line has none.
TEST(Vemo3DShapePrepare, AFaceWhoseFirstCornersLieInLineGetsTheNormalOfItsOutline) {
    Vemo3DShape s;
    s.points = {Vemo3DPoint(-0.8f, -0.8f, 0), Vemo3DPoint(0, -0.8f, 0), Vemo3DPoint(0.8f, -0.8f, 0),
                Vemo3DPoint(0, 0.8f, 0), Vemo3DPoint(1.6f, -0.8f, 0)};
    s.polygons = {polygon_of({0, 1, 2, 3}), polygon_of({0, 0, 2, 3}), polygon_of({0, 1, 2, 4}),
                  polygon_of({0, 2, 3})};
    s.compute_polygon_normals(false);
    const Vemo3DVector want = s.polygons[3].normal;  // the plain triangle's
    ASSERT_NE(want.z, 0.0f);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.polygons[size_t(i)].normal.x, want.x, 1e-6f);
        EXPECT_NEAR(s.polygons[size_t(i)].normal.y, want.y, 1e-6f);
        EXPECT_NEAR(s.polygons[size_t(i)].normal.z, want.z, 1e-6f);
    }
    EXPECT_EQ(s.polygons[2].normal.x, 0.0f);
    EXPECT_EQ(s.polygons[2].normal.y, 0.0f);
    EXPECT_EQ(s.polygons[2].normal.z, 0.0f);
}
