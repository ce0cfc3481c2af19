#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/GeometryReference.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCollisionCache.h"
#include "WorldFixtures.h"

namespace {
Vemo3DPolygon& add_polygon(Vemo3DShape& s, std::vector<VemoULong> points, Vemo3DMaterial* m = nullptr) {
    Vemo3DPolygon& p = s.polygons.emplace_back();
    for (VemoULong i : points) p.vertices.emplace_back().point = i;
    p.set_material(m);
    return p;
}

// A triangle lying in z = 0: (-1, -1), (1, -1), (0, 1); bounding sphere radius 2.
void flat_triangle(Vemo3DShape& s) {
    s.points = {Vemo3DPoint(-1, -1, 0), Vemo3DPoint(1, -1, 0), Vemo3DPoint(0, 1, 0)};
    add_polygon(s, {0, 1, 2});
    s.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 2.0f};
}

// A triangle in x = 0 that pierces the flat one.
void standing_triangle(Vemo3DShape& s) {
    s.points = {Vemo3DPoint(0, -0.5f, -1), Vemo3DPoint(0, -0.5f, 1), Vemo3DPoint(0, 0.5f, 0)};
    add_polygon(s, {0, 1, 2});
    s.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 2.0f};
}

std::unique_ptr<Vemo3DShapeElement> element(Vemo3DShape* s, int level, float x = 0, float y = 0, float z = 0) {
    auto e = std::make_unique<Vemo3DShapeElement>();
    e->set_shape(s);
    e->collision_level = level;
    e->x = x, e->y = y, e->z = z;
    return e;
}

// A shape with only a bounding sphere (level 1) or only collision spheres (level 2).
void sphere_shape(Vemo3DShape& s, Vemo3DPoint centre, float radius) {
    s.bsphere = VemoSphere{centre, radius};
    s.coll_spheres = {VemoSphere{centre, radius}};
}

std::vector<VemoElement*> order_of(const VemoCollisionCache& c) {
    std::vector<VemoElement*> out;
    for (const VemoCollCacheBlock* b : c.blocks) out.push_back(b->element);
    return out;
}
}  // namespace

// ---- rays ----

TEST(CollisionRay, LevelsAndGlobalSpheres) {
    Vemo3DShape ball, tri, small_sphere_tri;
    sphere_shape(ball, Vemo3DPoint(0, 0, 0), 1.0f);
    flat_triangle(tri);
    flat_triangle(small_sphere_tri);
    small_sphere_tri.bsphere.radius = 0.1f;

    struct Case {
        const char* what;
        Vemo3DShape* shape;
        int level;
        Vemo3DPoint origin;
        Vemo3DVector dir;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"level 0 never hit", &ball, 0, {0, 0, 0}, {0, 0, 1}, false, 0},
        {"level 1 ahead", &ball, 1, {0, 0, 0}, {0, 0, 1}, true, 9},
        {"level 1, distance in lengths of dir", &ball, 1, {0, 0, 0}, {0, 0, 2}, true, 4.5f},
        {"level 1 from inside: the root ahead", &ball, 1, {0, 0, 9.5f}, {0, 0, 1}, true, 1.5f},
        {"level 1 behind the origin", &ball, 1, {0, 0, 20}, {0, 0, 1}, false, 0},
        {"level 1 beside", &ball, 1, {3, 0, 0}, {0, 0, 1}, false, 0},
        {"no direction", &ball, 1, {0, 0, 9.5f}, {0, 0, 0}, false, 0},
        {"level 3 through the triangle", &tri, 3, {0, 0, 0}, {0, 0, 1}, true, 10},
        {"level 3 sphere met, triangle missed", &tri, 3, {0, 1.5f, 0}, {0, 0, 1}, false, 0},
        {"level 3 sphere missed, triangle hit", &small_sphere_tri, 3, {0.5f, -0.5f, 0}, {0, 0, 1}, false, 0},
        {"level 2 from the collision spheres", &ball, 2, {0, 0, 0}, {0, 0, 1}, true, 9},
        {"level 3 without a shape", nullptr, 3, {0, 0, 0}, {0, 0, 1}, false, 0},
    };
    for (const Case& c : cases) {
        VemoCollisionCache cache;
        auto e = element(c.shape, c.level, 0, 0, 10);
        float distance = -1;
        EXPECT_EQ(e->ray_intersect(c.origin, c.dir, &cache, distance), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-5) << c.what;
        }
    }
}

// Sphere radii grow with the largest of the element's scale factors, so a scaled element is hit
// wherever its scaled triangles are drawn; an element that ignores scale keeps its radii.
TEST(CollisionRay, ScaledElementsAreHitWhereTheyAreDrawn) {
    Vemo3DShape ball, tri;
    sphere_shape(ball, Vemo3DPoint(0, 0, 0), 1.0f);
    flat_triangle(tri);  // at scale 3: (-3, -3), (3, -3), (0, 3); global sphere radius 2
    struct Case {
        const char* what;
        Vemo3DShape* shape;
        int level;
        float sx, sy, sz;
        VemoULong flags;
        float ray_x, ray_y;
        bool hit;
    };
    const Case cases[] = {
        {"triangles outside the unscaled sphere", &tri, 3, 3, 3, 3, 0, 0, -2.9f, true},
        {"beside the scaled triangles", &tri, 3, 3, 3, 3, 0, 2.5f, 2.5f, false},
        {"a global sphere scaled", &ball, 1, 3, 3, 3, 0, 2.5f, 0, true},
        {"collision spheres scaled", &ball, 2, 3, 3, 3, 0, 0, 2.5f, true},
        {"the largest factor counts", &ball, 2, 1, 3, 0.5f, 0, 2.5f, 0, true},
        {"a negative factor counts by its size", &ball, 1, -3, 1, 1, 0, 2.5f, 0, true},
        {"shrunk", &ball, 2, 0.5f, 0.5f, 0.5f, 0, 0.8f, 0, false},
        {"an element that ignores scale", &ball, 1, 3, 3, 3, vrx_Element_NoScale, 2.5f, 0, false},
        {"unscaled", &ball, 2, 1, 1, 1, 0, 0.99f, 0, true},
    };
    for (const Case& c : cases) {
        VemoCollisionCache cache;
        auto e = element(c.shape, c.level, 0, 0, 10);
        e->scale_x = c.sx, e->scale_y = c.sy, e->scale_z = c.sz;
        e->element_flags |= c.flags;
        float distance = -1;
        EXPECT_EQ(e->ray_intersect(Vemo3DPoint(c.ray_x, c.ray_y, 0), Vemo3DVector(0, 0, 1), &cache, distance), c.hit)
            << c.what;
    }

    // Two balls of radius 1, 5 apart, each at scale 2.6, overlap.
    VemoCollisionCache cache;
    auto a = element(&ball, 2);
    auto b = element(&ball, 2, 5);
    EXPECT_FALSE(a->collide(b.get(), &cache));
    cache.flush();
    for (auto* e : {a.get(), b.get()}) e->scale_x = e->scale_y = e->scale_z = 2.6f;
    EXPECT_TRUE(a->collide(b.get(), &cache));
}

// A ball of radius 1 ten thousand units away, through its global sphere (level 1) and its
// collision spheres (level 2): rays beside it miss, one through it enters one radius short of
// its centre.
TEST(CollisionRay, ASmallFarBallIsHitOnlyWhereItIs) {
    Vemo3DShape ball;
    sphere_shape(ball, Vemo3DPoint(0, 0, 0), 1.0f);
    for (int level : {1, 2}) {
        for (const float beside : {0.0f, 0.6f, 1.5f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << beside << " beside");
            VemoCollisionCache cache;
            auto e = element(&ball, level, 0, 0, 10000);
            float distance = -1;
            const bool hit = beside < 1;
            const bool met =
                e->ray_intersect(Vemo3DPoint(beside, 0, 0), Vemo3DVector(0, 0, 1), &cache, distance);
            EXPECT_EQ(met, hit);
            if (hit && met) {
                EXPECT_NEAR(distance, 10000 - std::sqrt(1.0 - double(beside) * beside), 0.01);
            }
        }
    }
}

// A ball of radius 1 (levels 1 and 2) and the flat triangle (level 3) on elements of scale 1e-4
// to 1e4, as far as 10,000 of their sizes from the eye, against rays from the eye aimed around
// them: each is hit where the reference says, at the distance it says.
TEST(CollisionRay, ElementsAtEveryScaleAndDistance) {
    using namespace geometry_reference;
    Vemo3DShape ball, tri;
    sphere_shape(ball, Vemo3DPoint(0, 0, 0), 1.0f);
    flat_triangle(tri);
    const D3 corners[3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    std::mt19937 rng(113);
    const auto uniform = [&rng](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (const float unit : {1e-4f, 1e-2f, 1.0f, 1e2f, 1e4f})
        for (const float away : {3.0f, 3200.0f, 10000.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << unit << ", " << away << " sizes away");
            int hits = 0, misses = 0;
            for (int round = 0; round < 120; ++round) {
                const int level = 1 + round % 3;
                // The element straight ahead, somewhat aside, or straight up; the eye near the origin.
                const D3 at = {uniform(-0.3f, 0.3f) * away * unit, uniform(-0.3f, 0.3f) * away * unit,
                               away * unit};
                auto e = element(level == 3 ? &tri : &ball, level, float(at[0]), float(at[1]), float(at[2]));
                const D3 centre = {e->x, e->y, e->z};
                e->scale_x = e->scale_y = e->scale_z = unit;
                const Vemo3DPoint eye(uniform(-1, 1) * unit, uniform(-1, 1) * unit, 0);
                const D3 aim = {centre[0] + uniform(-1.5f, 1.5f) * unit,
                                centre[1] + uniform(-1.5f, 1.5f) * unit,
                                centre[2] + uniform(-0.5f, 0.5f) * unit};
                const D3 to = dsub(aim, d3(eye));
                const float length = unit * uniform(0.5f, 2.0f);
                const double k = length / std::sqrt(ddot(to, to));
                const Vemo3DVector dir(float(to[0] * k), float(to[1] * k), float(to[2] * k));
                const D3 d = {dir.x, dir.y, dir.z};
                // The element's points in the world are rounded to floats that far away.
                const double margin = 1e-3 * unit + 5e-7 * away * unit;
                bool hit = false;
                double t = 0;
                if (level < 3) {
                    const RaySphere ref = reference_ray_sphere(d3(eye), d, centre, unit);
                    if (std::fabs(ref.closest - unit) < margin) continue;
                    hit = ref.closest < unit;
                    t = ref.enter;
                } else {
                    D3 p[3];
                    for (int c = 0; c < 3; ++c)
                        for (int a = 0; a < 3; ++a) p[c][a] = centre[a] + unit * corners[c][a];
                    const RayTriangle ref = reference_ray_triangle(d3(eye), d, p[0], p[1], p[2]);
                    const double edge = margin / unit;
                    if (std::fabs(ref.u) < edge || std::fabs(ref.v) < edge ||
                        std::fabs(1 - ref.u - ref.v) < edge)
                        continue;
                    hit = ref.u > 0 && ref.v > 0 && ref.u + ref.v < 1;
                    t = ref.t;
                }
                VemoCollisionCache cache;
                float distance = -1;
                ASSERT_EQ(e->ray_intersect(eye, dir, &cache, distance), hit)
                    << "level " << level << ", " << round;
                if (hit) {
                    EXPECT_NEAR(distance, t, margin / length) << "level " << level << ", " << round;
                }
                (hit ? hits : misses)++;
            }
            EXPECT_GE(hits, 20);
            EXPECT_GE(misses, 20);
        }
}

// The base element has no global sphere: never hit at level 1.
// A tiny element is picked through its middle as a large one is: the pick does not depend on
// the scene's unit.
TEST(CollisionRay, AnElementDrawnVerySmallIsPickedThroughItsMiddle) {
    Vemo3DShape tri;
    flat_triangle(tri);
    for (const float scale : {2e-4f, 1e-3f, 1.0f, 1e3f}) {
        VemoCollisionCache cache;
        auto e = element(&tri, 3, 0, 0, 10);
        e->scale_x = e->scale_y = e->scale_z = scale;
        float distance = -1;
        // The triangle's centroid lies at (0, -1/3) of its own units.
        EXPECT_TRUE(e->ray_intersect(Vemo3DPoint(0, -scale / 3, 0), Vemo3DVector(0, 0, 1), &cache, distance))
            << scale;
        EXPECT_NEAR(distance, 10, 1e-4) << scale;
        EXPECT_FALSE(e->ray_intersect(Vemo3DPoint(0, 1.5f * scale, 0), Vemo3DVector(0, 0, 1), &cache, distance))
            << scale;
    }
}

TEST(CollisionRay, TheBaseElementIsNeverHit) {
    VemoCollisionCache cache;
    VemoElement e;
    float d = 0;
    for (int level : {1, 2, 3}) {
        e.collision_level = level;
        EXPECT_FALSE(e.ray_intersect(Vemo3DPoint(0, 0, -5), Vemo3DVector(0, 0, 1), &cache, d));
    }
    EXPECT_TRUE(e.coll_cache_linked);
}

// The hit triangle and polygon are recorded; the nearest sphere or triangle along the ray wins,
// whatever their order in the list.
TEST(CollisionRay, NearestHitWhateverTheListOrder) {
    Vemo3DShape tri;
    flat_triangle(tri);
    VemoCollisionCache cache;
    auto e = element(&tri, 3, 0, 0, 10);
    float d = 0;
    ASSERT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, 0), Vemo3DVector(0, 0, 1), &cache, d));
    EXPECT_EQ(cache.hit_triangle_1[0], Vemo3DPoint(-1, -1, 10));
    EXPECT_EQ(cache.hit_triangle_1[2], Vemo3DPoint(0, 1, 10));
    EXPECT_EQ(cache.hit_polygon_1, &tri.polygons[0]);

    Vemo3DShape spheres;
    spheres.bsphere = VemoSphere{Vemo3DPoint(0, 0, 10), 20};
    spheres.coll_spheres = {VemoSphere{Vemo3DPoint(0, 0, 20), 1}, VemoSphere{Vemo3DPoint(0, 0, 5), 1}};
    auto s = element(&spheres, 2);
    ASSERT_TRUE(s->ray_intersect(Vemo3DPoint(0, 0, 0), Vemo3DVector(0, 0, 1), &cache, d));
    EXPECT_EQ(d, 4.0f);

    // A folded sheet lists its far half first: the near half is hit.
    Vemo3DShape folded;
    folded.points = {Vemo3DPoint(-1, -1, 6), Vemo3DPoint(1, -1, 6), Vemo3DPoint(0, 1, 6),
                     Vemo3DPoint(-1, -1, 2), Vemo3DPoint(1, -1, 2), Vemo3DPoint(0, 1, 2)};
    add_polygon(folded, {0, 1, 2});
    add_polygon(folded, {3, 4, 5});
    folded.bsphere = VemoSphere{Vemo3DPoint(0, 0, 4), 4};
    VemoCollisionCache fresh;
    auto f = element(&folded, 3);
    ASSERT_TRUE(f->ray_intersect(Vemo3DPoint(0, 0, 0), Vemo3DVector(0, 0, 1), &fresh, d));
    EXPECT_EQ(d, 2.0f);
    EXPECT_EQ(fresh.hit_polygon_1, &folded.polygons[1]);
    EXPECT_EQ(fresh.hit_triangle_1[0], Vemo3DPoint(-1, -1, 2));
}

// A triangle with a point index beyond the points is skipped; the next one is still hit.
TEST(CollisionRay, BadPointIndicesAreSkipped) {
    Vemo3DShape tri;
    tri.points = {Vemo3DPoint(-1, -1, 0), Vemo3DPoint(1, -1, 0), Vemo3DPoint(0, 1, 0)};
    add_polygon(tri, {0, 1, 999});
    add_polygon(tri, {0xFFFFFFFF, 0, 1, 2});  // fan: (x, 0, 1) skipped, (x, 1, 2) skipped
    add_polygon(tri, {0, 1, 2});
    tri.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 2};
    VemoCollisionCache cache;
    auto e = element(&tri, 3);
    float d = 0;
    ASSERT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, -1), Vemo3DVector(0, 0, 1), &cache, d));
    EXPECT_EQ(cache.hit_polygon_1, &tri.polygons[2]);
    EXPECT_EQ(d, 1.0f);
}

// ---- element against element ----

TEST(CollisionPairs, GlobalSpheresTouchingCollide) {
    struct Case {
        float bx;
        int level_a, level_b;
        bool collide;
    };
    const Case cases[] = {
        {3.0f, 1, 1, true},   // distance equals the sum of the radii
        {3.01f, 1, 1, false},
        {0.0f, 0, 1, false},  // level 0 never collides
        {0.0f, 1, 0, false},
    };
    Vemo3DShape a, b;
    sphere_shape(a, Vemo3DPoint(0, 0, 0), 1);
    sphere_shape(b, Vemo3DPoint(0, 0, 0), 2);
    for (const Case& c : cases) {
        VemoCollisionCache cache;
        auto ea = element(&a, c.level_a);
        auto eb = element(&b, c.level_b, c.bx);
        EXPECT_EQ(ea->collide(eb.get(), &cache), c.collide) << c.bx << " " << c.level_a << c.level_b;
    }
}

// The selection table: which data each side has decides the test and the hit slots.
TEST(CollisionPairs, TheSelectionTable) {
    Vemo3DShape flat, standing, ball_on, ball_off;
    flat_triangle(flat);
    standing_triangle(standing);
    sphere_shape(ball_on, Vemo3DPoint(0, 0, 0.5f), 1);     // reaches the flat triangle
    sphere_shape(ball_off, Vemo3DPoint(0, 0.0f, 1.5f), 1);  // above it, within its global sphere
    struct Case {
        const char* what;
        Vemo3DShape* a;
        int level_a;
        Vemo3DShape* b;
        int level_b;
        bool collide;
        int slot;  // which hit slot names the flat triangle: 1, 2 or 0 for none
    };
    const Case cases[] = {
        {"triangles against triangles", &flat, 3, &standing, 3, true, 1},
        {"triangles against spheres", &flat, 3, &ball_on, 2, true, 1},
        {"spheres against triangles", &ball_on, 2, &flat, 3, true, 2},
        {"triangles against a sphere apart", &flat, 3, &ball_off, 2, false, 0},
        {"triangles against a global sphere", &flat, 3, &ball_on, 1, true, 1},
        {"a global sphere against triangles", &ball_on, 1, &flat, 3, true, 2},
        {"a global sphere apart from triangles", &ball_off, 1, &flat, 3, false, 0},
        {"spheres against spheres", &ball_on, 2, &ball_off, 2, true, 0},
        {"spheres against a global sphere", &ball_on, 2, &ball_off, 1, true, 0},
        {"a global sphere against spheres", &ball_off, 1, &ball_on, 2, true, 0},
        {"level 3 without a shape", nullptr, 3, &flat, 3, false, 0},
    };
    for (const Case& c : cases) {
        VemoCollisionCache cache;
        auto ea = element(c.a, c.level_a);
        auto eb = element(c.b, c.level_b);
        EXPECT_EQ(ea->collide(eb.get(), &cache), c.collide) << c.what;
        if (c.slot == 1) {
            EXPECT_EQ(cache.hit_polygon_1, &flat.polygons[0]) << c.what;
        }
        if (c.slot == 2) {
            EXPECT_EQ(cache.hit_polygon_2, &flat.polygons[0]) << c.what;
        }
        if (c.slot == 1) {
            EXPECT_EQ(cache.hit_triangle_1[1], Vemo3DPoint(1, -1, 0)) << c.what;
        }
    }

    // Spheres against a global sphere that does not reach them.
    Vemo3DShape far_ball, wide;
    sphere_shape(far_ball, Vemo3DPoint(0, 0, 0), 1);
    wide.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 10};
    wide.coll_spheres = {VemoSphere{Vemo3DPoint(0, 0, 8), 1}};
    VemoCollisionCache cache;
    auto spheres = element(&wide, 2);
    auto global = element(&far_ball, 1);
    EXPECT_FALSE(spheres->collide(global.get(), &cache));
    EXPECT_FALSE(global->collide(spheres.get(), &cache));
}

// A "wire": a polygon whose corners lie on one line, up to the rounding of the third corner.
// A ball centred on it collides with it whichever element asks, and one beside it does not.
TEST(CollisionPairs, ABallMeetsAWireWhateverTheOrder) {
    const Vemo3DPoint a(0, 0, 0), b(0, 1, 5);
    Vemo3DShape wire, ball_on, ball_off;
    wire.points = {a, b, a + (b - a) * 0.3f};
    add_polygon(wire, {0, 1, 2});
    wire.bsphere = VemoSphere{a + (b - a) * 0.5f, 3.0f};
    sphere_shape(ball_on, a + (b - a) * 0.5f, 1);
    sphere_shape(ball_off, a + (b - a) * 0.5f + Vemo3DVector(1.5f, 0, 0), 1);
    for (const int ball_level : {1, 2}) {
        for (const bool ball_first : {true, false}) {
            for (Vemo3DShape* ball : {&ball_on, &ball_off}) {
                VemoCollisionCache cache;
                auto ew = element(&wire, 3);
                auto eb = element(ball, ball_level);
                const bool hit = ball_first ? eb->collide(ew.get(), &cache) : ew->collide(eb.get(), &cache);
                EXPECT_EQ(hit, ball == &ball_on) << "level " << ball_level << (ball_first ? ", ball first" : ", wire first");
            }
        }
    }
}

// Polygons whose material leaves them out of collisions are passed over with their boxes; the
// later polygons still collide. Polygons of fewer than three vertices take no box.
TEST(CollisionPairs, MaterialFlag4AndShortPolygons) {
    Vemo3DMaterial ghost;
    ghost.flags = Vemo3DMaterial::no_collision;
    Vemo3DShape a, b;
    standing_triangle(b);
    a.points = {Vemo3DPoint(-1, -1, 0), Vemo3DPoint(1, -1, 0), Vemo3DPoint(0, 1, 0), Vemo3DPoint(5, 5, 5)};
    add_polygon(a, {0, 1});          // a segment: no triangle
    add_polygon(a, {0, 1, 2}, &ghost);
    add_polygon(a, {3, 3, 3, 3});    // far away: two triangles
    add_polygon(a, {0, 1, 2});
    add_polygon(a, {0, 1, 7});       // bad index: no triangle
    a.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 10};
    VemoCollisionCache cache;
    auto ea = element(&a, 3);
    auto eb = element(&b, 3);
    ASSERT_TRUE(ea->collide(eb.get(), &cache));
    EXPECT_EQ(cache.hit_polygon_1, &a.polygons[3]);
    EXPECT_EQ(cache.hit_polygon_2, &b.polygons[0]);
    const VemoCollCacheBlock* block = *ea->coll_cache_iterator;
    EXPECT_EQ(block->tri_exts.size(), 4u);  // ghost 1, far quad 2, the last triangle 1
    EXPECT_TRUE(block->flags & vrx_CollBlock_TriExts);

    // With only the ghost polygon crossing, nothing collides.
    a.polygons[3].set_material(&ghost);
    VemoCollisionCache fresh;
    EXPECT_FALSE(ea->collide(eb.get(), &fresh));
    // The extent boxes: max and min per axis.
    const VemoCollTriExt& box = (*ea->coll_cache_iterator)->tri_exts[0];
    EXPECT_EQ(box.max_x, 1.0f);
    EXPECT_EQ(box.min_x, -1.0f);
    EXPECT_EQ(box.max_y, 1.0f);
    EXPECT_EQ(box.min_y, -1.0f);
    EXPECT_EQ(box.max_z, 0.0f);
}

// The world data follows the element's place in the hierarchy, and stays until flushed.
TEST(CollisionPairs, WorldDataFollowsTheHierarchyOnceUntilFlushed) {
    Vemo3DShape a_shape, b_shape;
    sphere_shape(a_shape, Vemo3DPoint(0, 0, 0), 1);
    sphere_shape(b_shape, Vemo3DPoint(0, 0, 0), 1);
    VemoElement parent;
    parent.x = 100;
    auto* a = new Vemo3DShapeElement;
    a->set_shape(&a_shape);
    a->collision_level = 2;
    a->link(&parent);
    auto b = element(&b_shape, 2, 101.5f);
    VemoCollisionCache cache;
    EXPECT_TRUE(a->collide(b.get(), &cache));
    EXPECT_EQ((*a->coll_cache_iterator)->points[0], Vemo3DPoint(100, 0, 0));
    parent.x = 0;
    EXPECT_TRUE(a->collide(b.get(), &cache));  // the old data is kept
    cache.flush();
    EXPECT_FALSE(a->collide(b.get(), &cache));
}

// ---- the cache ----

TEST(CollisionCache, LookupKeepsTheFirstTwoAndMovesOthersToTheFront) {
    VemoCollisionCache cache;
    VemoElement a, b, c;
    cache.get_cache_block(&a);
    cache.get_cache_block(&b);
    cache.get_cache_block(&c);
    EXPECT_EQ(order_of(cache), (std::vector<VemoElement*>{&c, &b, &a}));
    VemoCollCacheBlock* bb = cache.get_cache_block(&b);  // second: stays
    EXPECT_EQ(bb->element, &b);
    EXPECT_EQ(order_of(cache), (std::vector<VemoElement*>{&c, &b, &a}));
    cache.get_cache_block(&a);  // third: to the front
    EXPECT_EQ(order_of(cache), (std::vector<VemoElement*>{&a, &c, &b}));
    EXPECT_EQ(a.coll_cache_iterator, cache.blocks.begin());
    EXPECT_EQ(cache.get_cache_block(&a), cache.blocks.front());
}

// The 21st distinct element drops the block at the back; testing that element again makes a
// new block.
TEST(CollisionCache, TheTwentyFirstBlockEvictsTheLast) {
    VemoCollisionCache cache;
    EXPECT_EQ(cache.get_max_blocks(), 20);
    std::vector<std::unique_ptr<VemoElement>> elements;
    float d = 0;
    for (int i = 0; i < 21; ++i) {
        elements.push_back(std::make_unique<VemoElement>());
        elements.back()->collision_level = 1;
        elements.back()->ray_intersect(Vemo3DPoint(0, 0, 0), Vemo3DVector(1, 0, 0), &cache, d);
    }
    EXPECT_EQ(cache.blocks.size(), 20u);
    EXPECT_FALSE(elements[0]->coll_cache_linked);
    EXPECT_TRUE(elements[1]->coll_cache_linked);
    EXPECT_EQ(cache.blocks.back()->element, elements[1].get());
    elements[0]->ray_intersect(Vemo3DPoint(0, 0, 0), Vemo3DVector(1, 0, 0), &cache, d);
    EXPECT_TRUE(elements[0]->coll_cache_linked);
    EXPECT_EQ(cache.blocks.front()->element, elements[0].get());
    EXPECT_FALSE(elements[1]->coll_cache_linked);
}

TEST(CollisionCache, FlushKeepsStaticBlocksOnly) {
    VemoCollisionCache cache;
    VemoElement moving, still, other, never;
    still.element_flags = vrx_Element_KeepCollisionBlock;
    for (VemoElement* e : {&moving, &still, &other}) cache.get_cache_block(e);
    cache.flush(&never);  // no block: nothing happens
    EXPECT_EQ(cache.blocks.size(), 3u);
    cache.flush(&other);
    EXPECT_FALSE(other.coll_cache_linked);
    EXPECT_EQ(order_of(cache), (std::vector<VemoElement*>{&still, &moving}));
    {
        VemoElement gone;
        cache.get_cache_block(&gone);
    }
    EXPECT_EQ(cache.blocks.front()->element, nullptr);  // its element forgot it on the way out
    cache.flush();
    EXPECT_EQ(order_of(cache), (std::vector<VemoElement*>{&still}));
    EXPECT_FALSE(moving.coll_cache_linked);
    EXPECT_TRUE(still.coll_cache_linked);
}

// The cache's destructor deletes static blocks too and leaves no element pointing into it.
TEST(CollisionCache, DestructionReleasesEveryElement) {
    VemoElement still, moving;
    still.element_flags = vrx_Element_KeepCollisionBlock;
    {
        VemoCollisionCache cache;
        cache.get_cache_block(&still);
        cache.get_cache_block(&moving);
    }
    EXPECT_FALSE(still.coll_cache_linked);
    EXPECT_FALSE(moving.coll_cache_linked);
    EXPECT_EQ(still.coll_cache, nullptr);
    // The element can take part in a new cache.
    VemoCollisionCache next;
    EXPECT_EQ(next.get_cache_block(&still)->element, &still);
}

// One element tested in two caches: the block moves to the cache that asks.
TEST(CollisionCache, OneElementInTwoCaches) {
    Vemo3DShape s;
    sphere_shape(s, Vemo3DPoint(0, 0, 0), 1);
    auto e = element(&s, 1);
    VemoElement filler;
    VemoCollisionCache first, second;
    first.get_cache_block(&filler);
    float d = 0;
    EXPECT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, -5), Vemo3DVector(0, 0, 1), &first, d));
    EXPECT_EQ(first.blocks.size(), 2u);
    EXPECT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, -5), Vemo3DVector(0, 0, 1), &second, d));
    EXPECT_EQ(order_of(first), (std::vector<VemoElement*>{&filler}));
    EXPECT_EQ(order_of(second), (std::vector<VemoElement*>{e.get()}));
    EXPECT_EQ(e->coll_cache, &second);
    first.flush(e.get());  // not first's block: nothing happens
    EXPECT_TRUE(e->coll_cache_linked);
    EXPECT_EQ(second.blocks.size(), 1u);
}

// The budget is held at two; a pair still finds both blocks when the second evicts the first.
TEST(CollisionCache, TheSmallestBudgetServesAPair) {
    VemoCollisionCache cache;
    cache.set_max_blocks(0);
    EXPECT_EQ(cache.get_max_blocks(), 2);
    Vemo3DShape s;
    sphere_shape(s, Vemo3DPoint(0, 0, 0), 1);
    auto a = element(&s, 2);
    auto b = element(&s, 2, 1.5f);
    VemoElement x;
    cache.get_cache_block(a.get());
    cache.get_cache_block(&x);  // a is second now
    EXPECT_TRUE(a->collide(b.get(), &cache));
    EXPECT_EQ(cache.blocks.size(), 2u);
    EXPECT_TRUE(a->coll_cache_linked);
    EXPECT_TRUE(b->coll_cache_linked);
    EXPECT_FALSE(x.coll_cache_linked);
}

// A new shape drops the block that points into the old one.
TEST(CollisionCache, ANewShapeDropsTheBlock) {
    Vemo3DShape first, second;
    flat_triangle(first);
    flat_triangle(second);
    VemoCollisionCache cache;
    auto e = element(&first, 3);
    float d = 0;
    ASSERT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, -1), Vemo3DVector(0, 0, 1), &cache, d));
    e->set_shape(&second);
    EXPECT_FALSE(e->coll_cache_linked);
    EXPECT_TRUE(cache.blocks.empty());
    ASSERT_TRUE(e->ray_intersect(Vemo3DPoint(0, 0, -1), Vemo3DVector(0, 0, 1), &cache, d));
    EXPECT_EQ(cache.hit_polygon_1, &second.polygons[0]);
}

// ---- the shape element's collision data ----

TEST(ShapeElementCollision, HooksFillTheBlockInWorldCoordinates) {
    Vemo3DShape s;
    flat_triangle(s);
    s.coll_spheres = {VemoSphere{Vemo3DPoint(1, 2, 3), 4}, VemoSphere{Vemo3DPoint(0, 0, 0), 0.5f}};
    s.bsphere = VemoSphere{Vemo3DPoint(7, 8, 9), 10};
    Vemo3DShapeElement e;
    VemoCollCacheBlock block;
    block.world_matrix = VemoMatrix_4x4::identity();
    block.world_matrix.m[3][0] = 100;
    block.world_matrix.hint = vrx_Matrix_Translate;
    VemoSphere g{Vemo3DPoint(0, 0, 0, 1), 1};
    EXPECT_FALSE(e.fill_coll_bounding_spheres(&block));
    EXPECT_FALSE(e.fill_coll_triangles(&block));
    EXPECT_FALSE(e.find_global_sphere(g));
    e.set_shape(&s);
    block.points = {Vemo3DPoint(9, 9, 9)};
    ASSERT_TRUE(e.fill_coll_bounding_spheres(&block));
    EXPECT_EQ(block.points, (std::vector<Vemo3DPoint>{Vemo3DPoint(101, 2, 3), Vemo3DPoint(100, 0, 0)}));
    EXPECT_EQ(block.radii, (std::vector<float>{4, 0.5f}));
    ASSERT_TRUE(e.fill_coll_triangles(&block));
    EXPECT_EQ(block.points, (std::vector<Vemo3DPoint>{Vemo3DPoint(99, -1, 0), Vemo3DPoint(101, -1, 0),
                                                      Vemo3DPoint(100, 1, 0)}));
    EXPECT_EQ(block.polygons, &s.polygons);
    ASSERT_TRUE(e.find_global_sphere(g));
    EXPECT_EQ(g.center, Vemo3DPoint(7, 8, 9, 1));  // in the shape's own space
    EXPECT_EQ(g.radius, 10.0f);
    EXPECT_EQ(s.lock_count, 0);
}
