// The ray, sphere, triangle and plane tests of VemoMathTools in scenes of every unit, from 1e-4 to 1e4,
// with the objects beside the eye, in the middle of a view, at a layer's far plane and beyond,
// against a double-precision reference: an answer must not depend on the scene's unit, nor on how
// far from the eye an object lies beyond what its float coordinates can tell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "Core/GeometryReference.h"
#include "Core/Vemo3DPoint.h"
#include "Core/VemoMathTools.h"

using namespace geometry_reference;

namespace {

using F3 = std::array<float, 3>;

constexpr float k_units[] = {1e-4f, 1e-2f, 1.0f, 1e2f, 1e4f};
// How far the objects lie from the eye, in object sizes: around it, in the middle of a view, at
// a layer's far plane (3,200 where its near plane lies at 20) and beyond.
constexpr float k_distances[] = {0.0f, 30.0f, 3200.0f, 10000.0f};
// The part of a distance that a float holds it to.
constexpr double k_float_resolution = 1.2e-7;

// Random points of one scene, from a fixed seed.
class Scene {
public:
    Scene(float unit, float distance, unsigned seed) : unit(unit), distance(distance), rng(seed) {}

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // The eye: within a unit of the origin.
    F3 eye() { return around(F3{0, 0, 0}, unit); }
    // About distance units from the eye, in any direction.
    F3 far_point() {
        const F3 dir = around(F3{0, 0, 0}, 1);
        const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        const float reach = length > 0.1f ? distance * unit / length : 0.0f;
        return F3{dir[0] * reach, dir[1] * reach, dir[2] * reach};
    }
    // Within reach of p on each axis.
    F3 around(const F3& p, float reach) {
        return F3{p[0] + uniform(-reach, reach), p[1] + uniform(-reach, reach),
                  p[2] + uniform(-reach, reach)};
    }
    // A direction from a to b, of a length from a thousandth to a thousand units.
    F3 direction(const F3& a, const F3& b) {
        static constexpr float lengths[] = {1e-3f, 1.0f, 1e3f};
        const float k = lengths[std::uniform_int_distribution<int>(0, 2)(rng)] * uniform(0.5f, 2.0f);
        const D3 d = dsub(D3{b[0], b[1], b[2]}, D3{a[0], a[1], a[2]});
        const double scale = k * unit / std::sqrt(ddot(d, d));
        return F3{float(d[0] * scale), float(d[1] * scale), float(d[2] * scale)};
    }
    // How near a boundary a case must not lie to be decided: a part of the object's size, at
    // any distance (the reference works with the float coordinates as given).
    static double margin(double size) { return 1e-3 * size; }
    // How near a distance from the eye must come to the reference's: the margin, and what a
    // float holds of a distance that large.
    double far_tolerance(double size) const {
        return margin(size) + 4 * k_float_resolution * distance * unit;
    }

    const float unit, distance;

private:
    std::mt19937 rng;
};

// Runs body for each unit and distance, with the trace naming them; body counts its decided
// cases as hits and misses, of which each scene must have at least least_hits and least_misses.
template <class Body>
void for_every_scene(unsigned seed, int least_hits, int least_misses, Body body) {
    for (const float unit : k_units)
        for (const float distance : k_distances) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << ", " << distance << " sizes away");
            Scene scene(unit, distance, seed);
            int hits = 0, misses = 0;
            body(scene, hits, misses);
            EXPECT_GE(hits, least_hits);
            EXPECT_GE(misses, least_misses);
        }
}

D3 d3f(const F3& p) { return {p[0], p[1], p[2]}; }
Vemo3DPoint point(const F3& p) { return Vemo3DPoint(p[0], p[1], p[2]); }

// A triangle of about the unit's size around centre that is not thin (no angle below about 6
// degrees), or false.
bool fat_triangle(Scene& s, const F3& centre, F3 (&t)[3]) {
    for (F3& p : t) p = s.around(centre, s.unit);
    const D3 e1 = dsub(d3f(t[1]), d3f(t[0])), e2 = dsub(d3f(t[2]), d3f(t[0])), e3 = dsub(e2, e1);
    const D3 n = dcross(e1, e2);
    const double longest = std::max({ddot(e1, e1), ddot(e2, e2), ddot(e3, e3)});
    return ddot(n, n) > 0.01 * longest * longest;
}

}  // namespace

// A sphere up to twice the unit's size, a ray from the eye aimed at a point around it: hit or
// miss, the count and the distances as the reference gives them.
TEST(VemoMathToolsAtEveryScale, SphereRay) {
    for_every_scene(101, 40, 40, [](Scene& s, int& hits, int& misses) {
        for (int round = 0; round < 300; ++round) {
            const F3 centre = s.far_point(), eye = s.eye();
            const float radius = s.unit * s.uniform(0.2f, 2.0f);
            const F3 dir = s.direction(eye, s.around(centre, 2 * radius));
            const RaySphere ref = reference_ray_sphere(d3f(eye), d3f(dir), d3f(centre), radius);
            const double length = std::sqrt(ddot(d3f(dir), d3f(dir)));
            const double margin = s.margin(radius);
            if (std::fabs(ref.closest - radius) < margin || std::fabs(ref.enter) * length < margin ||
                std::fabs(ref.leave) * length < margin)
                continue;
            const bool hit = ref.closest < radius && ref.leave > 0;
            short count = -1;
            float t[2] = {0, 0};
            ASSERT_EQ(
                VemoMathTools::sphere_ray_intersect(eye.data(), dir.data(), centre.data(), radius, count, t),
                hit)
                << round << ": passes " << ref.closest / radius << " radii from the centre";
            if (!hit) {
                ++misses;
                continue;
            }
            ++hits;
            ASSERT_EQ(count, ref.enter > 0 ? 2 : 1) << round;
            const double tolerance = s.far_tolerance(radius) / length;
            EXPECT_NEAR(t[0], count == 2 ? ref.enter : ref.leave, tolerance) << round;
            if (count == 2) {
                EXPECT_NEAR(t[1], ref.leave, tolerance) << round;
            }
        }
    });
}

// A triangle of the unit's size, a ray from the eye aimed at a point of its plane in or around
// it: hit or miss, and where, as the reference gives them.
TEST(VemoMathToolsAtEveryScale, TriangleRay) {
    for_every_scene(103, 40, 40, [](Scene& s, int& hits, int& misses) {
        for (int round = 0; round < 300; ++round) {
            F3 p[3];
            const F3 eye = s.eye();
            if (!fat_triangle(s, s.far_point(), p)) continue;
            const float a = s.uniform(-0.25f, 1.25f), b = s.uniform(-0.25f, 1.25f);
            F3 aim;
            for (int k = 0; k < 3; ++k) aim[k] = p[0][k] + a * (p[1][k] - p[0][k]) + b * (p[2][k] - p[0][k]);
            const F3 dir = s.direction(eye, aim);
            const RayTriangle ref =
                reference_ray_triangle(d3f(eye), d3f(dir), d3f(p[0]), d3f(p[1]), d3f(p[2]));
            // Rays that graze the plane, start in it, or pass within the margin of an edge
            // (barycentrics are parts of the triangle's size) are left out.
            const double length = std::sqrt(ddot(d3f(dir), d3f(dir)));
            const double margin = s.margin(s.unit) / s.unit;
            if (ref.sine < 0.05 || std::fabs(ref.t) * length < s.margin(s.unit) ||
                std::fabs(ref.u) < margin || std::fabs(ref.v) < margin ||
                std::fabs(1 - ref.u - ref.v) < margin)
                continue;
            const bool hit = ref.u > 0 && ref.v > 0 && ref.u + ref.v < 1 && ref.t > 0;
            float t = 0, u = 0, v = 0;
            ASSERT_EQ(VemoMathTools::tri_ray_intersect(eye.data(), dir.data(), p[0].data(), p[1].data(),
                                                       p[2].data(), &t, &u, &v),
                      hit)
                << round << ": u " << ref.u << ", v " << ref.v << ", t " << ref.t;
            if (!hit) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_NEAR(t, ref.t, s.far_tolerance(s.unit) / length) << round;
            EXPECT_NEAR(u, ref.u, margin) << round;
            EXPECT_NEAR(v, ref.v, margin) << round;
        }
    });
}

// A triangle of the unit's size and a sphere around it: whether they meet as the distance from
// the centre to the triangle says.
TEST(VemoMathToolsAtEveryScale, TriangleSphere) {
    for_every_scene(107, 40, 40, [](Scene& s, int& hits, int& misses) {
        for (int round = 0; round < 300; ++round) {
            const F3 at = s.far_point();
            const F3 p[3] = {s.around(at, s.unit), s.around(at, s.unit), s.around(at, s.unit)};
            const F3 centre = s.around(at, 2 * s.unit);
            const float radius = s.unit * s.uniform(0.1f, 1.5f);
            const double distance =
                std::sqrt(reference_triangle_distance_square(d3f(centre), d3f(p[0]), d3f(p[1]), d3f(p[2])));
            if (std::fabs(distance - radius) < s.margin(radius)) continue;
            const bool hit = distance < radius;
            ASSERT_EQ(VemoMathTools::tri_sphere_intersect(point(p[0]), point(p[1]), point(p[2]),
                                                          point(centre), radius),
                      hit)
                << round << ": the centre " << distance / radius << " radii away";
            (hit ? hits : misses)++;
        }
    });
}

// Two triangles of the unit's size around one point: whether they meet as the reference says
// (in general position they meet exactly when an edge of one crosses the other), and the box
// test never rejects a pair that meets.
TEST(VemoMathToolsAtEveryScale, TriangleTriangle) {
    for_every_scene(109, 40, 40, [](Scene& s, int& hits, int& misses) {
        for (int round = 0; round < 300; ++round) {
            const F3 at = s.far_point();
            F3 t[6];
            for (F3& p : t) p = s.around(at, s.unit);
            bool any = false, unsure = false;
            for (int side = 0; side < 2 && !unsure; ++side) {
                const F3* a = side == 0 ? t : t + 3;
                const F3* b = side == 0 ? t + 3 : t;
                for (int e = 0; e < 3; ++e) {
                    const int r = reference_segment_triangle(d3f(a[e]), d3f(a[(e + 1) % 3]), d3f(b[0]),
                                                             d3f(b[1]), d3f(b[2]), s.margin(s.unit) * 0.1);
                    if (r < 0) unsure = true;
                    if (r > 0) any = true;
                }
            }
            if (unsure) continue;
            ASSERT_EQ(VemoMathTools::tri_tri_intersect(t[0].data(), t[1].data(), t[2].data(), t[3].data(),
                                                       t[4].data(), t[5].data()),
                      any)
                << round;
            if (any) {
                EXPECT_FALSE(VemoMathTools::tri_tri_quick_reject(t[0].data(), t[1].data(), t[2].data(),
                                                                 t[3].data(), t[4].data(), t[5].data()));
            }
            (any ? hits : misses)++;
        }
    });
}

// A plane through a point around the scene's objects, with a normal of the unit's length or any
// other, and a line from the eye to a point of it: the line meets the plane there, to what a float
// holds of a point that far away.
TEST(VemoMathToolsAtEveryScale, PlaneLine) {
    for_every_scene(113, 250, 0, [](Scene& s, int& hits, int&) {
        for (int round = 0; round < 300; ++round) {
            const F3 at = s.far_point(), eye = s.eye();
            const F3 normal = s.direction(F3{0, 0, 0}, s.around(F3{0, 0, 0}, 1));
            float plane[4];
            VemoMathTools::find_plane(normal.data(), at.data(), plane);
            // A point of the plane around `at`: a step off it taken back along the normal.
            const F3 off = s.around(at, s.unit);
            const D3 n = d3f(normal);
            const double back = ddot(n, dsub(d3f(off), d3f(at))) / ddot(n, n);
            const D3 aim = dsub(d3f(off), D3{n[0] * back, n[1] * back, n[2] * back});
            const F3 dir = s.direction(eye, F3{float(aim[0]), float(aim[1]), float(aim[2])});
            const D3 d = d3f(dir);
            const double sine = std::fabs(ddot(n, d)) / std::sqrt(ddot(n, n) * ddot(d, d));
            if (sine < 0.05) continue;  // nearly along the plane
            float hit[3] = {0, 0, 0};
            ASSERT_TRUE(VemoMathTools::plane_line_intersect(eye.data(), dir.data(), plane, hit)) << round;
            // The point found lies in the plane and on the line, within the tolerance over the sine.
            const double tolerance = s.far_tolerance(s.unit) / sine;
            const D3 found = d3f(F3{hit[0], hit[1], hit[2]});
            EXPECT_NEAR(ddot(n, dsub(found, d3f(at))) / std::sqrt(ddot(n, n)), 0, tolerance) << round;
            const D3 along = dcross(dsub(found, d3f(eye)), d);
            EXPECT_NEAR(std::sqrt(ddot(along, along) / ddot(d, d)), 0, tolerance) << round;
            ++hits;
        }
    });
}
