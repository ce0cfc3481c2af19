/*
 * Checks Vemo3DShape's mesh edits against reference loops written out pair by pair in this file.
 * Random meshes are drawn from a fixed seed, with value pools full of -0, NaN, infinities and
 * exact tolerance gaps. Each mesh is copied, edited both ways and compared, points by their w
 * number and normals by their bytes. SteppedShape wraps the virtual steps with counters to check
 * that merges and crease smoothing agree whichever way they run. Hand-built cases then pin merge
 * chains and selection, joining triangles into quads, flipping, unsharing selected vertices and
 * the six box-side translations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"

namespace {

// A polygon counts when the edit covers all polygons or when its selected bit is set; other flag
// bits are ignored.
bool takes_part(const Vemo3DPolygon& p, bool selected_only) {
    return !selected_only || (p.flags & Vemo3DPolygon::selected);
}

// ---- the editing loops written out literally, pair by pair, as the reference ----

void literal_delete_unused_vertices(Vemo3DShape& s) {
    // uses[p] lists every vertex naming point p; each vertex's point index must be below the point
    // count, since it indexes this table unchecked.
    std::vector<std::vector<Vemo3DPolygonVertex*>> uses(s.points.size());
    for (Vemo3DPolygon& p : s.polygons)
        for (Vemo3DPolygonVertex& v : p.vertices) uses[v.point].push_back(&v);
    std::vector<Vemo3DPoint> kept;
    // Kept points stay in order and their users take the new index: with points 0 to 3 and only 1
    // and 3 in use, the list becomes (p1, p3) and those vertices read 0 and 1.
    for (size_t i = 0; i < s.points.size(); ++i) {
        if (uses[i].empty()) continue;
        for (Vemo3DPolygonVertex* v : uses[i]) v->point = VemoULong(kept.size());
        kept.push_back(s.points[i]);
    }
    s.points = kept;
}

void literal_delete_unused_normals(Vemo3DShape& s) {
    const size_t n = s.normals.size();
    std::vector<bool> used(n, false);
    std::vector<Vemo3DPolygonVertex*> in_range;  // indices beyond the list are left alone
    for (Vemo3DPolygon& p : s.polygons)
        for (Vemo3DPolygonVertex& v : p.vertices)
            if (v.normal < n) {
                used[v.normal] = true;
                in_range.push_back(&v);
            }
    // Normals are erased one at a time, so k counts those already gone and i - k is where original
    // normal i now sits. With four normals and only 0 and 2 in use, i 1 erases at 1 and a vertex
    // on 2 drops to 1; i 3 then erases at 2, leaving (n0, n2).
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        const size_t at = i - k;
        s.normals.erase(s.normals.begin() + long(at));
        for (Vemo3DPolygonVertex* v : in_range)
            if (v->normal > at) --v->normal;
        ++k;
    }
}

void literal_merge_points(Vemo3DShape& s, float tolerance, bool selected_only) {
    if (s.points.size() < 2) return;
    // table[j] lists the taking-part polygons that name point j, once per such vertex; it is built
    // before any remapping and never updated.
    std::vector<std::vector<Vemo3DPolygon*>> table(s.points.size());
    for (Vemo3DPolygon& p : s.polygons)
        if (takes_part(p, selected_only))
            for (Vemo3DPolygonVertex& v : p.vertices) table[v.point].push_back(&p);
    // Pairs run with i below j over the original coordinates. A vertex moved off j no longer
    // equals j, so the lowest matching i wins, and a point already merged away can still absorb a
    // later one: with 0, 0.5 and 1 at tolerance 0.5, users of 0.5 move to 0 and users of 1 move to
    // 0.5, not on to 0.
    for (size_t i = 0; i + 1 < s.points.size(); ++i)
        for (size_t j = i + 1; j < s.points.size(); ++j) {
            const Vemo3DPoint& a = s.points[i];
            const Vemo3DPoint& b = s.points[j];
            // Written as a negated <= test, so any NaN coordinate or NaN tolerance fails and
            // nothing merges; a negative tolerance never matches either.
            if (!(std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
                  std::fabs(a.z - b.z) <= tolerance))
                continue;
            for (Vemo3DPolygon* p : table[j])
                for (Vemo3DPolygonVertex& v : p->vertices)
                    if (v.point == j) v.point = VemoULong(i);
        }
    // A merged-away point that an unselected polygon still names keeps that user and survives this
    // pruning.
    literal_delete_unused_vertices(s);
}

void literal_merge_normals(Vemo3DShape& s, bool selected_only) {
    const size_t n = s.normals.size();
    if (n < 2) return;
    std::vector<std::vector<Vemo3DPolygon*>> table(n);
    for (Vemo3DPolygon& p : s.polygons)
        if (takes_part(p, selected_only))
            for (Vemo3DPolygonVertex& v : p.vertices)
                if (v.normal < n) table[v.normal].push_back(&p);
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const Vemo3DVector& a = s.normals[i];
            const Vemo3DVector& b = s.normals[j];
            // Exact comparison on all four components: 0 and -0 count as equal, NaN matches
            // nothing, and no tolerance applies.
            if (!(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w)) continue;
            for (Vemo3DPolygon* p : table[j])
                for (Vemo3DPolygonVertex& v : p->vertices)
                    if (v.normal == j) v.normal = VemoULong(i);
        }
    literal_delete_unused_normals(s);
}

void literal_triangles_to_quads(Vemo3DShape& s, float tolerance, bool selected_only) {
    if (s.polygons.size() < 2) return;
    std::vector<bool> consumed(s.polygons.size(), false);
    // A polygon can join only while it is still a triangle, takes part, and has not already been
    // absorbed into an earlier one.
    auto eligible = [&](size_t k) {
        return s.polygons[k].vertices.size() == 3 && takes_part(s.polygons[k], selected_only) && !consumed[k];
    };
    for (size_t a = 0; a + 1 < s.polygons.size(); ++a) {
        if (!eligible(a)) continue;
        Vemo3DPolygon& A = s.polygons[a];
        for (size_t b = a + 1; b < s.polygons.size(); ++b) {
            if (!eligible(b)) continue;
            Vemo3DPolygon& B = s.polygons[b];
            // Face normals must point the same way: their dot product d must lie within tolerance
            // of 1 and be positive, so (0,0,1) against (0,0,-1), d = -1, is skipped.
            const float d = A.normal.x * B.normal.x + A.normal.y * B.normal.y + A.normal.z * B.normal.z;
            if (!(std::fabs(1.0f - d) <= tolerance && d > 0.0f)) continue;
            // rec[j] holds the index in A of the vertex sharing B's vertex j's point. A degenerate
            // A such as (0, 0, 1) against (0, 3, 4) counts two matches for B's vertex 0 alone and
            // is rejected below.
            int rec[3] = {-1, -1, -1}, count = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (A.vertices[size_t(i)].point == B.vertices[size_t(j)].point) {
                        rec[j] = i;
                        ++count;
                    }
            if (count != 2) continue;
            int j0 = 0;
            while (j0 < 3 && rec[j0] >= 0) ++j0;
            // j0 is B's first unmatched vertex; the B vertex after it must be shared, and that
            // vertex's place q in A is where B's lone corner goes. With A (0, 1, 2) and B (2, 1,
            // 3), rec is (2, 1, -1), j0 is 2 and q is rec[0] = 2, giving (0, 1, 3, 2).
            if (j0 == 3 || rec[(j0 + 1) % 3] < 0) continue;
            const int q = rec[(j0 + 1) % 3];
            A.set_quad();
            // Point, normal and texture coordinates shift up one place from q; colours are not
            // copied, so each stays at its index and the fourth corner keeps the colour set_quad
            // gives it.
            for (int i = 2; i >= q; --i) {
                A.vertices[size_t(i + 1)].point = A.vertices[size_t(i)].point;
                A.vertices[size_t(i + 1)].normal = A.vertices[size_t(i)].normal;
                A.vertices[size_t(i + 1)].u = A.vertices[size_t(i)].u;
                A.vertices[size_t(i + 1)].v = A.vertices[size_t(i)].v;
            }
            A.vertices[size_t(q)].point = B.vertices[size_t(j0)].point;
            A.vertices[size_t(q)].normal = B.vertices[size_t(j0)].normal;
            A.vertices[size_t(q)].u = B.vertices[size_t(j0)].u;
            A.vertices[size_t(q)].v = B.vertices[size_t(j0)].v;
            consumed[b] = true;
            break;
        }
    }
    // Absorbed polygons are erased from the back so the indices still to be erased stay valid.
    for (size_t k = s.polygons.size(); k-- > 0;)
        if (consumed[k]) s.polygons.erase(s.polygons.begin() + long(k));
}

// The shapes one edit left, ours and the literal loops': points compared by their w, which
// numbers them (NaN coordinates never compare equal), normals by their bytes, then the rest.
// Both lose their lists.
void expect_same_edit(Vemo3DShape& ours, Vemo3DShape& literal) {
    ASSERT_EQ(ours.points.size(), literal.points.size());
    for (size_t i = 0; i < ours.points.size(); ++i) ASSERT_EQ(ours.points[i].w, literal.points[i].w) << i;
    ours.points = literal.points = {};
    ASSERT_EQ(ours.normals.size(), literal.normals.size());
    // Comparing bytes tells 0 from -0, which == would treat as equal.
    for (size_t i = 0; i < ours.normals.size(); ++i)
        ASSERT_EQ(std::memcmp(&ours.normals[i], &literal.normals[i], sizeof(Vemo3DVector)), 0) << i;
    ours.normals = literal.normals = {};
    expect_same_shape(ours, literal);
}

// ---- random meshes ----

// Coordinates from a small pool, so that equal values, -0, differences of exactly a tolerance,
// NaN, infinities and huge values all meet.
void random_mesh(Vemo3DShape& s, std::mt19937& rng, bool tiny_points) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // 1e-40 is subnormal and 3e38 near the float maximum, so 3e38 minus -3e38 overflows to
    // infinity. The first six entries, used alone when tiny_points is set, lie 0.25 apart, so many
    // points match within the tested tolerances.
    const float pool[] = {0.0f, -0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, -0.25f, 3e38f, -3e38f,
                          1e-40f, nan, inf, -inf, 0.3f, 0.55f};
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    auto coordinate = [&]() { return pool[pick(tiny_points ? 6 : std::size(pool))]; };
    const size_t point_count = 2 + pick(40);
    for (size_t i = 0; i < point_count; ++i) s.points.emplace_back(coordinate(), coordinate(), coordinate(), float(i));
    const float npool[] = {0.0f, -0.0f, 1.0f, -1.0f, nan, inf, 0.5f};
    const size_t normal_count = pick(30);
    for (size_t i = 0; i < normal_count; ++i)
        s.normals.emplace_back(npool[pick(3)], npool[pick(std::size(npool))], npool[pick(3)], npool[pick(2)]);
    const size_t polygon_count = pick(30);
    for (size_t k = 0; k < polygon_count; ++k) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.vertices.resize(pick(4) == 0 ? 4 : 3);
        for (Vemo3DPolygonVertex& v : p.vertices) {
            v.point = VemoULong(pick(point_count));
            // Now and then an index beyond the normals, as older records hold.
            v.normal = VemoULong(pick(normal_count + 3));
            v.color = VemoULong(pick(5));
            v.u = float(pick(100));
            v.v = float(pick(100));
        }
        p.flags = pick(2) ? Vemo3DPolygon::selected : 0;
        // (0, 0, -1) one time in five, so some triangle pairs fail the facing check.
        p.normal = Vemo3DVector(0, 0, pick(5) == 0 ? -1.0f : 1.0f);
        p.aux_data = VemoULong(k);
    }
}

}  // namespace

TEST(Vemo3DShapeEdit, RandomMeshesEditLikeTheLiteralLoops) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Edit {
        std::string name;
        std::function<void(Vemo3DShape&, bool)> ours, literal;
    };
    std::vector<Edit> edits = {
        {"delete_unused_vertices", [](Vemo3DShape& s, bool) { s.delete_unused_vertices(); },
         [](Vemo3DShape& s, bool) { literal_delete_unused_vertices(s); }},
        {"delete_unused_normals", [](Vemo3DShape& s, bool) { s.delete_unused_normals(); },
         [](Vemo3DShape& s, bool) { literal_delete_unused_normals(s); }},
        {"merge_normals", [](Vemo3DShape& s, bool sel) { s.merge_normals(sel); },
         [](Vemo3DShape& s, bool sel) { literal_merge_normals(s, sel); }},
        {"triangles_to_quads", [](Vemo3DShape& s, bool sel) { s.triangles_to_quads(0.01f, sel); },
         [](Vemo3DShape& s, bool sel) { literal_triangles_to_quads(s, 0.01f, sel); }},
    };
    // Edge tolerances: negative and NaN never match; infinity matches any finite pair but not two
    // equal infinities, whose difference is NaN; 1e-45 rounds to the smallest positive float; 3e38
    // still fails where a difference overflows.
    for (float tolerance : {0.0f, 0.25f, 0.3f, 0.5f, -1.0f, 1e30f, 3e38f, inf, std::numeric_limits<float>::quiet_NaN(), 1e-45f}) {
        edits.push_back({"merge_points " + std::to_string(tolerance),
                         [tolerance](Vemo3DShape& s, bool sel) { s.merge_points(tolerance, sel); },
                         [tolerance](Vemo3DShape& s, bool sel) { literal_merge_points(s, tolerance, sel); }});
    }
    std::mt19937 rng(2026);
    for (int round = 0; round < 150; ++round) {
        const bool tiny = round % 3 == 0;
        Vemo3DShape mesh;
        random_mesh(mesh, rng, tiny);
        for (const Edit& e : edits)
            for (bool selected_only : {false, true}) {
                SCOPED_TRACE(e.name + (selected_only ? " selected" : "") + " round " + std::to_string(round));
                Vemo3DShape ours, literal;
                ours = mesh;
                literal = mesh;
                e.ours(ours, selected_only);
                e.literal(literal, selected_only);
                expect_same_edit(ours, literal);
                // Stop at the first failing case so one fault does not repeat across hundreds of
                // traces.
                if (::testing::Test::HasFailure()) return;
                EXPECT_EQ(ours.lock_count, 0);
            }
    }
}

namespace {

// Runs every step that merging and crease smoothing call through the virtual operations through
// its own override, so that those operations take the step-by-step way.
class SteppedShape : public Vemo3DShape {
public:
    // Each override counts and then runs the base step, so results should match a plain shape
    // while steps shows the overridden path was taken.
    void delete_unused_vertices() override {
        ++steps;
        Vemo3DShape::delete_unused_vertices();
    }
    void delete_unused_normals() override {
        ++steps;
        Vemo3DShape::delete_unused_normals();
    }
    // Overriding this overload hides the other compute_normals overloads for calls made on a
    // SteppedShape; the using declaration after it brings them back.
    void compute_normals(bool selected_only) override {
        ++steps;
        Vemo3DShape::compute_normals(selected_only);
    }
    using Vemo3DShape::compute_normals;
    int steps = 0;
};

}  // namespace

TEST(Vemo3DShapeEdit, MergesAndCreasesGiveWhatTheirStepsGive) {
    struct Edit {
        std::string name;
        std::function<void(Vemo3DShape&, bool)> run;
    };
    const std::vector<Edit> edits = {
        {"merge_points 0", [](Vemo3DShape& s, bool sel) { s.merge_points(0.0f, sel); }},
        {"merge_points 0.3", [](Vemo3DShape& s, bool sel) { s.merge_points(0.3f, sel); }},
        {"merge_normals", [](Vemo3DShape& s, bool sel) { s.merge_normals(sel); }},
        {"crease", [](Vemo3DShape& s, bool sel) { s.compute_normals(0.3f, sel); }},
    };
    std::mt19937 rng(48);
    std::uniform_int_distribution<int> side(0, 4);
    for (int round = 0; round < 100; ++round) {
        Vemo3DShape mesh;
        random_mesh(mesh, rng, round % 2 == 0);
        // Crease smoothing wants vertices naming their points' normals and faces at angles to
        // each other; every edit then has at least two points and two normals to work on.
        if (mesh.normals.size() < mesh.points.size()) mesh.normals.resize(mesh.points.size(), Vemo3DVector(0, 1, 0, 0));
        for (Vemo3DPolygon& p : mesh.polygons) {
            // x is 1 and z is -1 each about one time in five, so face normals differ and creases
            // form between neighbouring faces.
            p.normal = Vemo3DVector(side(rng) == 0 ? 1.0f : 0.0f, 0.0f, side(rng) == 0 ? -1.0f : 1.0f);
            for (Vemo3DPolygonVertex& v : p.vertices) v.normal = v.point;
        }
        for (const Edit& e : edits)
            for (bool selected_only : {false, true}) {
                SCOPED_TRACE(e.name + (selected_only ? " selected" : "") + " round " + std::to_string(round));
                Vemo3DShape whole;
                SteppedShape stepped;
                whole = mesh;
                // Assigns only the Vemo3DShape part, leaving steps at 0 so the count covers just
                // the edit.
                static_cast<Vemo3DShape&>(stepped) = mesh;
                e.run(whole, selected_only);
                e.run(stepped, selected_only);
                EXPECT_GT(stepped.steps, 0);
                ASSERT_EQ(whole.points.size(), stepped.points.size());
                for (size_t i = 0; i < whole.points.size(); ++i) ASSERT_EQ(whole.points[i].w, stepped.points[i].w) << i;
                ASSERT_EQ(whole.normals.size(), stepped.normals.size());
                for (size_t i = 0; i < whole.normals.size(); ++i)
                    ASSERT_EQ(std::memcmp(&whole.normals[i], &stepped.normals[i], sizeof(Vemo3DVector)), 0) << i;
                whole.points = stepped.points = {};
                whole.normals = stepped.normals = {};
                expect_same_shape(whole, stepped);
                if (::testing::Test::HasFailure()) return;
            }
    }
}

// Meshes whose every corner has a point and a normal of its own, as a model file's separate
// triangles have: the merges then usually finish in one walk over the polygons. Some rounds
// append points and normals that no corner names, or leave polygons out of a selected-only merge,
// or merge within a tolerance whose matches chain, which each take the merges off that walk.
TEST(Vemo3DShapeEdit, SeparateCornersMergeLikeTheLiteralLoops) {
    std::mt19937 rng(48);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const float pool[] = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, 0.3f};
    int rounds_all_named = 0;
    for (int round = 0; round < 120; ++round) {
        Vemo3DShape mesh;
        const size_t triangles = 1 + pick(40);
        const bool unnamed = round % 4 == 1, some_unselected = round % 4 == 2;
        for (size_t t = 0; t < triangles; ++t) {
            Vemo3DPolygon& p = mesh.polygons.emplace_back();
            p.vertices.resize(3);
            for (int16_t k = 0; k < 3; ++k) {
                // In unnamed rounds about a third of the corners are preceded by a point (w -1)
                // and a normal that nothing names, so the merges must also prune.
                if (unnamed && pick(3) == 0) {
                    mesh.points.emplace_back(pool[pick(6)], pool[pick(6)], 0.0f, -1.0f);
                    mesh.normals.emplace_back(pool[pick(3)], 0.0f, 1.0f, 0.0f);
                }
                const auto at = VemoULong(mesh.points.size());
                mesh.points.emplace_back(pool[pick(6)], pool[pick(6)], pool[pick(2)], float(at));
                mesh.normals.emplace_back(pool[pick(3)], pool[pick(3)], 1.0f, 0.0f);
                // With true, set_point also sets the vertex normal to the same index, as the quad
                // test below checks, so point and normal indices stay paired.
                p.set_point(k, at, true);
            }
            p.flags = some_unselected && pick(3) == 0 ? 0 : Vemo3DPolygon::selected;
            p.aux_data = VemoULong(t);
        }
        // Only rounds 0 and 3 mod 4 have every point named and every triangle selected; the check
        // at the end makes sure such rounds ran.
        if (!unnamed && !some_unselected) ++rounds_all_named;
        // Pool values 0, 0.25 and 0.5 chain under 0.3: 0 and 0.25 match, 0.25 and 0.5 match, but 0
        // and 0.5 do not.
        const float tolerance = round % 4 == 3 ? 0.3f : 0.0f;
        for (bool selected_only : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (selected_only ? " selected" : ""));
            Vemo3DShape ours, literal;
            ours = mesh;
            literal = mesh;
            ours.merge_points(tolerance, selected_only);
            ours.merge_normals(selected_only);
            literal_merge_points(literal, tolerance, selected_only);
            literal_merge_normals(literal, selected_only);
            expect_same_edit(ours, literal);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(rounds_all_named, 0);
}

TEST(Vemo3DShapeEdit, MergeChainAndSelection) {
    Vemo3DShape s;
    // Point 1 matches 0, point 2 matches 1 but not 0; point 3 matches 0 too.
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(0.5f, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(-0.5f, 0, 0),
                Vemo3DPoint(9, 9, 9)};
    Vemo3DPolygon& p = s.polygons.emplace_back();
    p.vertices.resize(4);
    for (int16_t i = 0; i < 4; ++i) p.set_point(i, VemoULong(i + 1), true);
    // Users of 1 and 3 go to 0 and users of 2 go to 1; points 2 and 3 are then unused and dropped,
    // and point 4 becomes 2, giving (0, 1, 0, 2).
    s.merge_points(0.5f, false);
    ASSERT_EQ(s.points.size(), 3u);  // point 1 stays in use: its users matched nothing lower
    EXPECT_EQ(s.points[1], Vemo3DPoint(0.5f, 0, 0));
    std::vector<VemoULong> got;
    for (const Vemo3DPolygonVertex& v : s.polygons[0].vertices) got.push_back(v.point);
    EXPECT_EQ(got, (std::vector<VemoULong>{0, 1, 0, 2}));
    EXPECT_EQ(s.polygons[0].vertices[3].normal, 4u);  // normals stay

    // With selected_only, a merged-away point that an unselected polygon uses stays.
    Vemo3DShape t;
    t.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 1, 1)};
    for (uint16_t flags : {uint16_t(Vemo3DPolygon::selected), uint16_t(0)}) {
        Vemo3DPolygon& q = t.polygons.emplace_back();
        q.vertices.resize(2);
        q.set_point(0, 1, true);
        q.set_point(1, 2, true);
        q.flags = flags;
    }
    // Tolerance 0 still matches the equal points 0 and 1, but only the selected polygon's vertex
    // moves to 0, so point 1 keeps a user and all three points stay.
    t.merge_points(0, true);
    EXPECT_EQ(t.points.size(), 3u);
    EXPECT_EQ(t.polygons[0].vertices[0].point, 0u);
    EXPECT_EQ(t.polygons[1].vertices[0].point, 1u);
}

TEST(Vemo3DShapeEdit, TwoSeparateTrianglesMergeAndJoin) {
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(1, 1, 0),
                Vemo3DPoint(1, 1, 0), Vemo3DPoint(0, 1, 0), Vemo3DPoint(0, 0, 0)};
    for (VemoULong first : {0u, 3u}) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.set_triangle();
        for (int16_t i = 0; i < 3; ++i) p.set_point(i, first + VemoULong(i), true);
    }
    // Both triangles wind the same way in the z = 0 plane, so their face normals agree and pass
    // the facing check.
    s.compute_polygon_normals(false);
    // Points 3 and 5 repeat 2 and 0, so the second triangle becomes (2, 4, 0), and dropping the
    // unused points renumbers it to (2, 3, 0).
    s.merge_points(0, false);
    EXPECT_EQ(s.points.size(), 4u);
    s.triangles_to_quads(0.001f, false);
    ASSERT_EQ(s.polygons.size(), 1u);
    std::vector<VemoULong> got;
    for (const Vemo3DPolygonVertex& v : s.polygons[0].vertices) got.push_back(v.point);
    // The shared edge runs from point 2 to point 0 in the first triangle: point 3 goes before 0.
    EXPECT_EQ(got, (std::vector<VemoULong>{3, 0, 1, 2}));
}

TEST(Vemo3DShapeEdit, TrianglesToQuadsInsertsBetweenTheSharedPoints) {
    struct Case {
        std::string name;
        std::vector<VemoULong> a, b;
        Vemo3DVector normal_b;
        std::vector<VemoULong> result;  // points of the first polygon afterwards
        size_t polygons_left;
    };
    // a0 a1 a2 b are points 0 1 2 3.
    const std::vector<Case> cases = {
        {"B = (a2, a1, b)", {0, 1, 2}, {2, 1, 3}, Vemo3DVector(0, 0, 1), {0, 1, 3, 2}, 1},
        {"B = (a0, a2, b)", {0, 1, 2}, {0, 2, 3}, Vemo3DVector(0, 0, 1), {3, 0, 1, 2}, 1},
        {"opposite normals", {0, 1, 2}, {2, 1, 3}, Vemo3DVector(0, 0, -1), {0, 1, 2}, 2},
        {"one shared point", {0, 1, 2}, {2, 4, 3}, Vemo3DVector(0, 0, 1), {0, 1, 2}, 2},
        {"degenerate A pairs one vertex of B twice", {0, 0, 1}, {0, 3, 4}, Vemo3DVector(0, 0, 1), {0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape s;
        s.points.resize(5);
        for (const auto* pts : {&c.a, &c.b}) {
            Vemo3DPolygon& p = s.polygons.emplace_back();
            p.set_triangle();
            for (int16_t i = 0; i < 3; ++i) {
                p.set_point(i, (*pts)[size_t(i)], true);
                // u mirrors the point index and colour marks the place (10, 11, 12), so the test
                // sees moved data travel while colours stay put.
                p.vertices[size_t(i)].u = float((*pts)[size_t(i)]);  // u tells the points apart
                p.vertices[size_t(i)].color = VemoULong(10 + i);
            }
            p.normal = Vemo3DVector(0, 0, 1);
        }
        s.polygons[1].normal = c.normal_b;
        s.polygons[0].aux_data = 77;
        // For B = (a0, a2, b), rec is (0, 2, -1), j0 is 2 and q is rec[0] = 0, so all of A shifts
        // up and b goes first.
        s.triangles_to_quads(0.01f, false);
        ASSERT_EQ(s.polygons.size(), c.polygons_left);
        const Vemo3DPolygon& p = s.polygons[0];
        ASSERT_EQ(p.vertices.size(), c.result.size());
        for (size_t i = 0; i < c.result.size(); ++i) {
            EXPECT_EQ(p.vertices[i].point, c.result[i]);
            EXPECT_EQ(p.vertices[i].normal, c.result[i]);
            EXPECT_EQ(p.vertices[i].u, float(c.result[i]));
        }
        EXPECT_EQ(p.aux_data, 77u);
        if (c.result.size() == 4) {
            // Colours stay in their places; the fourth place has a new vertex's colour.
            EXPECT_EQ(p.vertices[0].color, 10u);
            EXPECT_EQ(p.vertices[2].color, 12u);
            EXPECT_EQ(p.vertices[3].color, 0u);
        }
    }
    Vemo3DShape one;
    one.points.resize(3);
    one.polygons.emplace_back().set_triangle();
    // A single polygon is below the two a join needs, so nothing changes even at tolerance 1.
    one.triangles_to_quads(1, false);
    EXPECT_EQ(one.polygons.size(), 1u);
}

TEST(Vemo3DShapeEdit, FlipReversesIndicesButNotTextureCoordinates) {
    Vemo3DShape s;
    // Four unused points first put the triangle on indices 4 to 6, so the reversal shows in the
    // index values and not only in their positions.
    s.points = {Vemo3DPoint(9, 9, 9), Vemo3DPoint(9, 9, 9), Vemo3DPoint(9, 9, 9), Vemo3DPoint(9, 9, 9),
                Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon& p = s.polygons.emplace_back();
    p.set_triangle();
    for (int16_t i = 0; i < 3; ++i) {
        p.set_point(i, VemoULong(4 + i), true);
        p.set_vertex_color(i, VemoULong(20 + i));
        p.vertices[size_t(i)].u = float(i);
        p.vertices[size_t(i)].v = float(10 + i);
    }
    s.compute_polygon_normals(false);
    const Vemo3DVector before = s.polygons[0].normal;
    s.flip_polygons(false);
    const Vemo3DPolygon& f = s.polygons[0];
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.vertices[i].point, 6 - i);
        EXPECT_EQ(f.vertices[i].normal, 6 - i);
        EXPECT_EQ(f.vertices[i].color, 22 - i);
        EXPECT_EQ(f.vertices[i].u, float(i));
        EXPECT_EQ(f.vertices[i].v, float(10 + i));
    }
    EXPECT_TRUE(same_vector(f.normal, -before));
    // This winding, counter-clockwise seen from +z, is expected to give a face normal with z -1
    // before flipping.
    EXPECT_EQ(before.z, -1.0f);
}

TEST(Vemo3DShapeEdit, UnshareCopiesOnlyThePointsBothSidesUse) {
    Vemo3DShape s;
    s.points = {Vemo3DPoint(0, 0, 0, 0.5f), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0), Vemo3DPoint(1, 1, 0, 0.25f),
                Vemo3DPoint(2, 2, 2)};
    // Triangle 0, the selected one, shares points 0 and 1 with triangle 1 and uses point 3 alone;
    // triangle 2 shares nothing with it.
    const VemoULong tri[3][3] = {{3, 1, 0}, {0, 1, 2}, {4, 2, 4}};
    for (int k = 0; k < 3; ++k) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.set_triangle();
        for (int16_t i = 0; i < 3; ++i) p.set_point(i, tri[k][i], true);
        p.flags = k == 0 ? Vemo3DPolygon::selected : 0;
    }
    Vemo3DShape unchanged;
    unchanged = s;
    s.unshare_selected_vertices();
    // Only points 0 and 1 are copied, to 5 and 6 in that order, although the selected triangle
    // names 1 before 0; its normal indices stay as they were.
    ASSERT_EQ(s.points.size(), 7u);
    EXPECT_EQ(s.points[5], s.points[0]);
    EXPECT_EQ(s.points[6], s.points[1]);
    std::vector<VemoULong> got, normals;
    for (const Vemo3DPolygonVertex& v : s.polygons[0].vertices) {
        got.push_back(v.point);
        normals.push_back(v.normal);
    }
    EXPECT_EQ(got, (std::vector<VemoULong>{3, 6, 5}));
    EXPECT_EQ(normals, (std::vector<VemoULong>{3, 1, 0}));
    for (size_t k = 1; k < 3; ++k) expect_same_polygon(s.polygons[k], unchanged.polygons[k]);

    // Nothing selected, or nothing shared: nothing changes.
    unchanged.deselect_all();
    Vemo3DShape copy;
    copy = unchanged;
    copy.unshare_selected_vertices();
    expect_same_shape(copy, unchanged);
    copy.polygons[2].flags = Vemo3DPolygon::selected;
    // Triangle 1 stops naming point 2, so the newly selected triangle 2, on points 4 and 2, shares
    // nothing with an unselected one and nothing is copied.
    copy.polygons[1].set_point(2, 1, true);
    Vemo3DShape before;
    before = copy;
    copy.unshare_selected_vertices();
    expect_same_shape(copy, before);
}

TEST(Vemo3DShapeEdit, TranslatesPutABoxSideOnItsPlane) {
    struct Case {
        const char* name;
        void (Vemo3DShape::*move)();
        float dx, dy, dz;
    };
    // The points span x from -1 to 3, y from 2 to 6, z from 4 to 5.
    const std::vector<Case> cases = {
        {"top", &Vemo3DShape::translate_top, 0, -6, 0},     {"bottom", &Vemo3DShape::translate_bottom, 0, -2, 0},
        {"left", &Vemo3DShape::translate_left, 1, 0, 0},    {"right", &Vemo3DShape::translate_right, -3, 0, 0},
        {"near", &Vemo3DShape::translate_near, 0, 0, -4},   {"far", &Vemo3DShape::translate_far, 0, 0, -5},
    };
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape s;
        s.points = {Vemo3DPoint(-1, 2, 4), Vemo3DPoint(3, 6, 5)};
        s.coll_spheres = {VemoSphere{Vemo3DPoint(0, 0, 0, 1), 1}};
        auto* slave = new CountingSlave(&engine, &s, nullptr);
        (s.*c.move)();
        EXPECT_EQ(s.points[0], Vemo3DPoint(-1 + c.dx, 2 + c.dy, 4 + c.dz));
        EXPECT_EQ(s.coll_spheres[0].center, Vemo3DPoint(c.dx, c.dy, c.dz));
        EXPECT_EQ(slave->told, 1);
        Vemo3DShape empty;
        empty.coll_spheres = s.coll_spheres;
        (empty.*c.move)();
        EXPECT_EQ(empty.coll_spheres, s.coll_spheres);
    }
}
