// Preparing, smoothing and merging a grid mesh of 100,000 quads (200,000 triangles), each next
// to a reference doing the same work: plain loops over flat arrays for the preparation and the
// crease smoothing, and meshoptimizer's vertex and index remapping for the merges. Then the
// sphere generator at 50 to 400 rings and sections (2,500 to 160,000 points, so that the growth
// with size shows), next to meshoptimizer sharing the same corners (its points made as the
// generator makes them, without the preparation the generator runs afterwards).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Graphics/3D/Vemo3DShape.h"

namespace {

// Runs at static initialisation, before any benchmark. With glibc's trim and mmap thresholds
// raised to 1 GiB, freed blocks stay in the heap and large vectors come from it rather than from
// fresh mappings, so repeated iterations reuse memory instead of faulting in new pages.
const bool keep_freed_memory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

// Points form a (grid_w + 1) × (grid_h + 1) lattice, 401 × 251 = 100,651; corners are 4 per quad,
// 400,000 in all.
constexpr int grid_w = 400, grid_h = 250;  // 100,000 quads

// Height of the grid: flat, or folded in ridges every 8 columns whose faces meet at 90 degrees.
float height(int i, bool folded) { return folded ? float(std::abs((i % 16) - 8)) * 0.25f : 0.0f; }

// The reference's mesh: per says how many entries of corners make one face, so face k uses
// corners[k·per] up to corners[k·per + per − 1].
struct Flat {
    std::vector<float> points;      // x, y, z
    std::vector<uint32_t> corners;  // point index, `per` per face
    int per = 4;
};

// Points step 0.25 in x and y, and y also shifts by 0.01 × (i % 3), which bends each row slightly.
// Each quad lists its corners as (i, j), (i, j+1), (i+1, j+1), (i+1, j).
Flat make_flat(bool folded) {
    Flat f;
    for (int j = 0; j <= grid_h; ++j)
        for (int i = 0; i <= grid_w; ++i) {
            f.points.push_back(float(i) * 0.25f);
            f.points.push_back(float(j) * 0.25f + 0.01f * float(i % 3));
            f.points.push_back(height(i, folded));
        }
    for (int j = 0; j < grid_h; ++j)
        for (int i = 0; i < grid_w; ++i) {
            const uint32_t a = uint32_t(j * (grid_w + 1) + i);
            f.corners.insert(f.corners.end(), {a, a + uint32_t(grid_w + 1), a + uint32_t(grid_w + 2), a + 1});
        }
    return f;
}

// Copies a Flat into the engine's shape: one point per three floats, and one polygon of per
// vertices per face, with vertex k pointing at corners[c + k]. Both containers are cleared first,
// so a shape can be refilled.
void fill_shape(Vemo3DShape& s, const Flat& f) {
    s.points.clear();
    s.polygons.clear();
    for (size_t i = 0; i < f.points.size(); i += 3) s.points.emplace_back(f.points[i], f.points[i + 1], f.points[i + 2]);
    s.polygons.reserve(f.corners.size() / size_t(f.per));
    for (size_t c = 0; c < f.corners.size(); c += size_t(f.per)) {
        Vemo3DPolygon& p = s.polygons.emplace_back();
        p.vertices.resize(size_t(f.per));
        for (int k = 0; k < f.per; ++k) p.set_point(int16_t(k), f.corners[c + size_t(k)], true);
    }
}

// ---- the flat references ----

void flat_face_normals(const Flat& f, std::vector<float>& faces) {
    // Face normals come from the first three corners only: the cross product of (p2 − p0) and (p1
    // − p0), in that order, normalised. On a flat quad p1 − p0 = (0, 0.25, 0) and p2 − p0 has x =
    // 0.25 and z = 0, which gives z = 0.25 × 0.25 = 0.0625 and the unit normal (0, 0, 1). A
    // degenerate face gets (0, 0, 0) instead of a division by zero.
    const size_t n = f.corners.size() / size_t(f.per);
    faces.resize(n * 3);
    for (size_t k = 0; k < n; ++k) {
        const float* p0 = &f.points[3 * f.corners[k * size_t(f.per)]];
        const float* p1 = &f.points[3 * f.corners[k * size_t(f.per) + 1]];
        const float* p2 = &f.points[3 * f.corners[k * size_t(f.per) + 2]];
        const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
        float x = by * az - bz * ay, y = bz * ax - bx * az, z = bx * ay - by * ax;
        const float l = std::sqrt(x * x + y * y + z * z);
        const float inv = l == 0.0f ? 0.0f : 1.0f / l;
        faces[3 * k] = x * inv;
        faces[3 * k + 1] = y * inv;
        faces[3 * k + 2] = z * inv;
    }
}

// Output of flat_prepare: face normals (3 floats per face), point normals (3 per point) and a
// bounding sphere.
struct FlatPrepared {
    std::vector<float> faces, normals;
    float centre[3] = {}, radius = 0;
};

void flat_prepare(const Flat& f, FlatPrepared& out) {
    flat_face_normals(f, out.faces);
    const size_t np = f.points.size() / 3;
    out.normals.assign(np * 3, 0.0f);
    std::vector<int32_t> counts(np, 0);
    const size_t per = size_t(f.per);
    // Adds each corner's face normal to its point; c / per is the face that corner c belongs to.
    for (size_t c = 0; c < f.corners.size(); ++c) {
        const uint32_t p = f.corners[c];
        const float* n = &out.faces[3 * (c / per)];
        out.normals[3 * p] += n[0];
        out.normals[3 * p + 1] += n[1];
        out.normals[3 * p + 2] += n[2];
        ++counts[p];
    }
    for (size_t p = 0; p < np; ++p) {
        // A point that no face uses gets (0, 0, 1).
        if (counts[p] == 0) {
            out.normals[3 * p + 2] = 1.0f;
            continue;
        }
        // The sum is divided by the use count but not renormalised. On the flat grid every face
        // normal is (0, 0, 1), so the averages stay unit length.
        const float inv = 1.0f / float(counts[p]);
        for (int k = 0; k < 3; ++k) out.normals[3 * p + size_t(k)] *= inv;
    }
    float lo[3], hi[3];
    // The box starts at the first point, so points must not be empty.
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = f.points[size_t(k)];
    for (size_t p = 0; p < np; ++p)
        for (int k = 0; k < 3; ++k) {
            const float v = f.points[3 * p + size_t(k)];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    // The centre is the box centre, and the radius is the farthest point's distance from it.
    for (int k = 0; k < 3; ++k) out.centre[k] = lo[k] + (hi[k] - lo[k]) * 0.5f;
    float r = 0;
    for (size_t p = 0; p < np; ++p) {
        const float dx = f.points[3 * p] - out.centre[0], dy = f.points[3 * p + 1] - out.centre[1],
                    dz = f.points[3 * p + 2] - out.centre[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        r = d > r ? d : r;
    }
    out.radius = r;
}

// The crease rule over flat arrays: per point, its corners in face order; block u takes the later
// faces within the threshold of its own face, the others are split off with a normal of their own.
void flat_crease(const Flat& f, const std::vector<float>& faces, float threshold, std::vector<float>& normals,
                 std::vector<uint32_t>& corner_normal) {
    // Counting sort of corners by point. start[p + 1] first counts the uses of p, then prefix sums
    // turn start[p] into the first slot of p's uses. fill walks forward, so uses lists each
    // point's corners in increasing corner order, that is, in face order.
    const size_t np = f.points.size() / 3, per = size_t(f.per);
    std::vector<uint32_t> start(np + 1, 0);
    for (uint32_t p : f.corners) ++start[p + 1];
    for (size_t i = 0; i < np; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> uses(f.corners.size()), fill(start.begin(), start.end() - 1);
    for (size_t c = 0; c < f.corners.size(); ++c) uses[fill[f.corners[c]]++] = uint32_t(c);
    normals.assign(np * 3, 0.0f);
    // Every point starts with (0, 0, 1), and points with no corners keep it.
    for (size_t p = 0; p < np; ++p) normals[3 * p + 2] = 1.0f;
    corner_normal.resize(f.corners.size());
    struct Block {
        float x, y, z;
        int count;
        bool split;
    };
    std::vector<Block> blocks;
    for (size_t p = 0; p < np; ++p) {
        const uint32_t first = start[p], n = start[p + 1] - first;
        if (n == 0) continue;
        blocks.resize(n);
        for (uint32_t b = 0; b < n; ++b) {
            const float* fn = &faces[3 * (uses[first + b] / per)];
            blocks[b] = {fn[0], fn[1], fn[2], 1, false};
        }
        // Pairwise pass: a later face v joins block u when 1 − dot < threshold and dot ≥ 0;
        // otherwise v is marked split. On the folded grid, the two faces at a ridge lean 45
        // degrees each way, so dot ≈ 0 and 1 − 0 ≥ 0.3 splits them, while faces on the same slope
        // have dot ≈ 1 and join. A face can be added to one block and still be split by another.
        for (uint32_t u = 0; u + 1 < n; ++u) {
            const float* a = &faces[3 * (uses[first + u] / per)];
            for (uint32_t v = u + 1; v < n; ++v) {
                const float* b = &faces[3 * (uses[first + v] / per)];
                const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                if (1.0f - d < threshold && d >= 0.0f) {
                    blocks[u].x += b[0];
                    blocks[u].y += b[1];
                    blocks[u].z += b[2];
                    ++blocks[u].count;
                } else {
                    blocks[v].split = true;
                }
            }
        }
        // Block 0's averaged normal fills the point's own slot, and every corner of the point
        // first refers to it.
        const float c0 = float(blocks[0].count);
        normals[3 * p] = blocks[0].x / c0;
        normals[3 * p + 1] = blocks[0].y / c0;
        normals[3 * p + 2] = blocks[0].z / c0;
        for (uint32_t b = 0; b < n; ++b) corner_normal[uses[first + b]] = uint32_t(p);
        // Only split blocks get a normal of their own, appended after the per-point normals. A
        // block that is not split keeps block 0's normal, and its own sum is not used.
        for (uint32_t b = 1; b < n; ++b) {
            if (!blocks[b].split) continue;
            const float c = float(blocks[b].count);
            corner_normal[uses[first + b]] = uint32_t(normals.size() / 3);
            normals.insert(normals.end(), {blocks[b].x / c, blocks[b].y / c, blocks[b].z / c});
        }
    }
}

// Aborts the whole run on a mismatch, so a reference that disagrees with the engine never produces
// a timing.
void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "reference disagrees: %s\n", what);
        std::abort();
    }
}

// An absolute tolerance of 1e-6, not a relative one.
bool near(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

// ---- (a) preparation ----

void BM_PrepareGrid_Vemo(benchmark::State& state) {
    const Flat f = make_flat(false);
    Vemo3DShape s;
    fill_shape(s, f);
    for (auto _ : state) {
        s.prepare(0x33);
        benchmark::DoNotOptimize(s.normals.data());
    }
    // One item per quad: 100,000 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * grid_w * grid_h);
}

void BM_PrepareGrid_FlatLoop(benchmark::State& state) {
    const Flat f = make_flat(false);
    FlatPrepared out;
    // A first run fills out for the check against the engine before timing starts.
    flat_prepare(f, out);
    {
        Vemo3DShape s;
        fill_shape(s, f);
        s.prepare(0x33);
        // Each engine point normal must match the flat average within 1e-6, and so must the
        // bounding-sphere radius; the centre is not compared.
        for (size_t p = 0; p < s.points.size(); ++p)
            expect(near(s.normals[p].x, out.normals[3 * p]) && near(s.normals[p].y, out.normals[3 * p + 1]) &&
                       near(s.normals[p].z, out.normals[3 * p + 2]),
                   "prepared normals");
        expect(near(s.bsphere.radius, out.radius), "bounding sphere");
    }
    for (auto _ : state) {
        flat_prepare(f, out);
        benchmark::DoNotOptimize(out.normals.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * grid_w * grid_h);
}

// ---- (b) crease smoothing ----

void BM_CreaseNormals_Vemo(benchmark::State& state) {
    const Flat f = make_flat(true);
    Vemo3DShape s;
    fill_shape(s, f);
    // prepare runs once outside the loop, so only compute_normals is timed.
    s.prepare(0x20);
    for (auto _ : state) {
        s.compute_normals(0.3f, false);
        benchmark::DoNotOptimize(s.normals.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * grid_w * grid_h);
}

void BM_CreaseNormals_FlatLoop(benchmark::State& state) {
    const Flat f = make_flat(true);
    std::vector<float> faces, normals;
    std::vector<uint32_t> corner_normal;
    // Face normals are computed once and reused, so only the crease rule is timed, with the same
    // 0.3 threshold as the engine.
    flat_face_normals(f, faces);
    flat_crease(f, faces, 0.3f, normals, corner_normal);
    {
        Vemo3DShape s;
        fill_shape(s, f);
        s.prepare(0x20);
        s.compute_normals(0.3f, false);
        // The engine must have as many normals as the reference, and more normals than points,
        // which shows that the creases split some.
        expect(s.normals.size() * 3 == normals.size() && s.normals.size() > s.points.size(), "crease normal count");
        size_t c = 0;
        // Walks the engine's polygons in order: corner c of the flat mesh is vertex c % 4 of
        // polygon c / 4, since fill_shape keeps that order.
        for (const Vemo3DPolygon& p : s.polygons)
            for (const Vemo3DPolygonVertex& v : p.vertices) {
                const Vemo3DVector& n = s.normals[v.normal];
                const float* m = &normals[3 * corner_normal[c++]];
                expect(near(n.x, m[0]) && near(n.y, m[1]) && near(n.z, m[2]), "crease normals");
            }
    }
    for (auto _ : state) {
        flat_crease(f, faces, 0.3f, normals, corner_normal);
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * grid_w * grid_h);
}

// ---- (c) merging separate points and normals ----

// 200,000 triangles, each with three points and three normals of its own (600,000 each); the
// normals are the folded grid's smooth normals at the points.
struct Separate {
    std::vector<float> points, normals;  // x, y, z per corner
};

// Two triangles per quad, (q0, q1, q2) and (q0, q2, q3), give 6 corners per quad: 100,000 × 6 =
// 600,000 corners.
Separate make_separate() {
    const Flat f = make_flat(true);
    Vemo3DShape smooth;
    fill_shape(smooth, f);
    smooth.prepare(0x22);
    Separate s;
    for (size_t c = 0; c < f.corners.size(); c += 4) {
        const uint32_t q[4] = {f.corners[c], f.corners[c + 1], f.corners[c + 2], f.corners[c + 3]};
        for (uint32_t p : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
            s.points.insert(s.points.end(), {f.points[3 * p], f.points[3 * p + 1], f.points[3 * p + 2]});
            const Vemo3DVector& n = smooth.normals[p];
            // The reference compares bytes: -0 is written as 0 so that both see the same values.
            s.normals.insert(s.normals.end(), {n.x + 0.0f, n.y + 0.0f, n.z + 0.0f});
        }
    }
    return s;
}

// Rebuilds the shape so that every corner has its own point and normal: index 3k + i serves vertex
// i of triangle k. The normals carry a fourth component of 0.
void fill_separate(Vemo3DShape& s, const Separate& m) {
    const size_t corners = m.points.size() / 3;
    s.points.resize(corners);
    s.normals.resize(corners);
    for (size_t i = 0; i < corners; ++i) {
        s.points[i] = Vemo3DPoint(m.points[3 * i], m.points[3 * i + 1], m.points[3 * i + 2]);
        s.normals[i] = Vemo3DVector(m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2], 0.0f);
    }
    s.polygons.resize(corners / 3);
    for (size_t k = 0; k < corners / 3; ++k) {
        Vemo3DPolygon& p = s.polygons[k];
        p.vertices.resize(3);
        for (int i = 0; i < 3; ++i) p.set_point(int16_t(i), VemoULong(3 * k + size_t(i)), true);
    }
}

void BM_MergeSeparate_Vemo(benchmark::State& state) {
    const Separate m = make_separate();
    Vemo3DShape s;
    for (auto _ : state) {
        // The merges change the shape in place, so each iteration refills it with timing paused;
        // only the two merges are measured.
        state.PauseTiming();
        fill_separate(s, m);
        state.ResumeTiming();
        s.merge_points(0.0f, false);
        s.merge_normals(false);
        benchmark::DoNotOptimize(s.points.data());
    }
    // Items are corners: 600,000 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.points.size() / 3));
}

void BM_MergeSeparate_Meshoptimizer(benchmark::State& state) {
    const Separate m = make_separate();
    const size_t corners = m.points.size() / 3;
    std::vector<unsigned int> remap(corners), point_index(corners), normal_index(corners);
    std::vector<float> points(m.points.size()), normals(m.normals.size());
    size_t unique_points = 0, unique_normals = 0;
    for (auto _ : state) {
        // With a null index buffer, meshoptimizer treats the 600,000 float triples as unindexed
        // 12-byte vertices. It compares them byte for byte and returns the number of distinct
        // ones, and the remap gives each corner an index into the compacted array. The same three
        // steps then run for the normals, reusing remap.
        unique_points = meshopt_generateVertexRemap(remap.data(), nullptr, corners, m.points.data(), corners, 12);
        meshopt_remapIndexBuffer(point_index.data(), nullptr, corners, remap.data());
        meshopt_remapVertexBuffer(points.data(), m.points.data(), corners, 12, remap.data());
        unique_normals = meshopt_generateVertexRemap(remap.data(), nullptr, corners, m.normals.data(), corners, 12);
        meshopt_remapIndexBuffer(normal_index.data(), nullptr, corners, remap.data());
        meshopt_remapVertexBuffer(normals.data(), m.normals.data(), corners, 12, remap.data());
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(normals.data());
    }
    // The engine merges once after timing, with zero tolerance, and must end up with exactly as
    // many points and normals as meshoptimizer found.
    Vemo3DShape s;
    fill_separate(s, m);
    s.merge_points(0.0f, false);
    s.merge_normals(false);
    expect(s.points.size() == unique_points && s.normals.size() == unique_normals, "merged counts");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners));
}

// ---- (d) the sphere generator ----

void BM_MakeSphere_Vemo(benchmark::State& state) {
    const auto segments = int16_t(state.range(0));
    size_t points = 0;
    for (auto _ : state) {
        // A fresh shape each iteration, so allocation and destruction are timed along with the
        // generation.
        Vemo3DShape s;
        s.make_sphere(1.0f, segments, segments);
        points = s.points.size();
        benchmark::DoNotOptimize(s.points.data());
    }
    state.SetLabel(std::to_string(points) + " points");
}

void BM_MakeSphere_MeshoptRemap(benchmark::State& state) {
    const int n = int(state.range(0));
    // a is the angle between rings, with n + 1 steps from pole to pole; b is the angle between the
    // n sections around the axis.
    const double pi = 3.14159298, a = pi / (n + 1), b = 2 * pi / n;
    auto point_at = [&](int k, int m) {
        // Poles are fixed points. Every other point starts at the top and is turned by k·a about
        // x, then by section·b about y. Section m % n makes section n the same as section 0, so
        // the seam's corners come out bitwise equal.
        if (k == 0 || k == n + 1) return Vemo3DPoint(0.0f, k == 0 ? 1.0f : -1.0f, 0.0f, 1.0f);
        Vemo3DPoint p(0.0f, 1.0f, 0.0f, 1.0f);
        p.rotate(float(k * a), 0.0f, 0.0f);
        p.rotate(0.0f, float((m % n) * b), 0.0f);
        return p;
    };
    std::vector<float> corners;
    std::vector<unsigned int> remap;
    size_t unique = 0;
    for (auto _ : state) {
        corners.clear();
        auto add = [&](int k, int m) {
            const Vemo3DPoint p = point_at(k, m);
            corners.insert(corners.end(), {p.x, p.y, p.z});
        };
        // Corners: a fan of n triangles at each pole and n·(n − 1) quads between the rings, 3n +
        // 3n + 4n(n − 1) corners in all; at n = 50 that is 10,100.
        for (int m = 0; m < n; ++m) add(0, 0), add(1, m), add(1, m + 1);
        for (int m = 0; m < n; ++m) add(n + 1, 0), add(n, m + 1), add(n, m);
        for (int k = 1; k < n; ++k)
            for (int m = 0; m < n; ++m) add(k, m), add(k + 1, m), add(k + 1, m + 1), add(k, m + 1);
        const size_t count = corners.size() / 3;
        remap.resize(count);
        // Each corner comes from a pole or from a (ring, section % n) pair, so at most 2 + n² are
        // distinct: 2,502 at n = 50.
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, count, corners.data(), count, 12);
        benchmark::DoNotOptimize(remap.data());
    }
    Vemo3DShape s;
    s.make_sphere(1.0f, int16_t(n), int16_t(n));
    // The engine's generator must produce exactly as many points as the remap found.
    expect(s.points.size() == unique, "shared sphere points");
    state.SetLabel(std::to_string(unique) + " points");
}

}  // namespace

BENCHMARK(BM_PrepareGrid_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareGrid_FlatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreaseNormals_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreaseNormals_FlatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSeparate_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSeparate_Meshoptimizer)->Unit(benchmark::kMillisecond);
// Each argument sets both rings and sections, so the point count grows with its square.
BENCHMARK(BM_MakeSphere_Vemo)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeSphere_MeshoptRemap)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
