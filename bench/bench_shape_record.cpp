// Writing and reading a 3D shape record of 200,000 triangles (a grid mesh with one material and
// a normal per point) on a memory stream, next to a plain hand-written big-endian codec of the
// same bytes into and out of flat arrays.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/VemoTypes.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/VemoMemStream.h"

namespace {

// Both sides allocate tens of megabytes per round. Freed memory stays with the process, so that
// the figures compare the codecs rather than how fast the system hands out fresh pages.
const bool keep_freed_memory = [] {
    // With a 1 GiB trim threshold, free memory at the top of the heap is not handed back to the
    // system unless that much piles up.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Blocks under 1 GiB come from the heap rather than from their own mappings, so a freed 22 MB
    // buffer is reused by the next round instead of being unmapped.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

// 400 x 250 quads give 100,000 quads and 200,000 triangles, over (400 + 1) x (250 + 1) = 100,651
// grid points.
constexpr int grid_w = 400, grid_h = 250;  // quads; two triangles each: 200,000 triangles

// The mesh as flat arrays, the plain codec's side.
struct FlatMesh {
    // Eight floats, the 32 bytes after the record's header; left at zero here and copied through
    // as they stand.
    float spheres[8] = {};
    std::vector<float> points;   // x, y, z
    std::vector<float> normals;  // x, y, z
    // The normal index always equals the point index, and the colour is always 0 in this mesh.
    std::vector<uint32_t> corners;  // point, normal, colour per corner, three corners per triangle
    std::vector<float> uvs;         // u, v per corner
    std::vector<float> face_normals;
    uint16_t flags = 0;
};

FlatMesh make_flat() {
    FlatMesh m;
    for (int y = 0; y <= grid_h; ++y)
        for (int x = 0; x <= grid_w; ++x) {
            // Points go row by row; z = ((x * y) % 7) * 0.25, so x = 3, y = 4 gives 12 % 7 = 5 and
            // z = 1.25.
            m.points.insert(m.points.end(), {float(x), float(y), float((x * y) % 7) * 0.25f});
            m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    // Row-major index into the point list: the last point (400, 250) is 250 * 401 + 400 = 100,650.
    auto index = [](int x, int y) { return uint32_t(y * (grid_w + 1) + x); };
    auto corner = [&](int x, int y) {
        const uint32_t i = index(x, y);
        m.corners.insert(m.corners.end(), {i, i, 0});
        // u and v run from 0 at one edge of the grid to 1 at the other.
        m.uvs.insert(m.uvs.end(), {float(x) / grid_w, float(y) / grid_h});
    };
    for (int y = 0; y < grid_h; ++y)
        for (int x = 0; x < grid_w; ++x) {
            // Each quad is split along its diagonal from (x, y) to (x + 1, y + 1); both halves are
            // wound the same way and share the +z face normal.
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            m.face_normals.insert(m.face_normals.end(), {0.0f, 0.0f, 1.0f});
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
            m.face_normals.insert(m.face_normals.end(), {0.0f, 0.0f, 1.0f});
        }
    return m;
}

void make_shape(const FlatMesh& f, Vemo3DShape& s, Vemo3DMaterial* material) {
    for (size_t i = 0; i < f.points.size(); i += 3) {
        s.points.emplace_back(f.points[i], f.points[i + 1], f.points[i + 2]);
        s.normals.emplace_back(f.normals[i], f.normals[i + 1], f.normals[i + 2]);
    }
    // The triangle count comes from the face normals, and corners (9 values) and uvs (6 values)
    // per triangle must agree with it.
    const size_t triangles = f.face_normals.size() / 3;
    s.polygons.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        Vemo3DPolygon& p = s.polygons[t];
        // Every polygon points at the same material; Fixture declares material before shape, so
        // the shape is destroyed first.
        p.set_material(material);
        p.vertices.resize(3);
        for (size_t k = 0; k < 3; ++k) {
            const size_t c = t * 3 + k;
            p.vertices[k].point = f.corners[c * 3];
            p.vertices[k].normal = f.corners[c * 3 + 1];
            p.vertices[k].color = f.corners[c * 3 + 2];
            p.vertices[k].u = f.uvs[c * 2];
            p.vertices[k].v = f.uvs[c * 2 + 1];
        }
        p.normal = Vemo3DVector(f.face_normals[t * 3], f.face_normals[t * 3 + 1], f.face_normals[t * 3 + 2]);
    }
}

// ---- the plain codec ----

size_t plain_size(const FlatMesh& m) {
    const size_t triangles = m.face_normals.size() / 3;
    // The fixed terms come to 66 bytes, and each triangle takes exactly 100; for this mesh that is
    // 66 + 2 x 1,207,812 + 20,000,000 = 22,415,690 bytes.
    return 8 + 32 + 4 + m.points.size() * 4 + 4 + triangles * (10 + 3 * 24 + 12 + 2 + 4) + 4 + 4 +
           m.normals.size() * 4 + 4 + 2 + 4;
}

std::vector<uint8_t> plain_encode(const FlatMesh& m) {
    // The buffer is sized once and the lambdas advance p with no size check, so every field
    // written below must match a term in plain_size.
    std::vector<uint8_t> out(plain_size(m));
    uint8_t* p = out.data();
    auto u32 = [&p](uint32_t v) { vrf_store_be32(p, v), p += 4; };
    auto f32 = [&](float v) { u32(vrf_float_bits(v)); };
    auto u16 = [&p](uint16_t v) { vrf_store_be16(p, v), p += 2; };
    u32(vrf_fourcc("3DSP"));
    u32(5);
    for (float s : m.spheres) f32(s);
    u32(uint32_t(m.points.size() / 3));
    for (float v : m.points) f32(v);
    const size_t triangles = m.face_normals.size() / 3;
    u32(uint32_t(triangles));
    for (size_t t = 0; t < triangles; ++t) {
        // These 10 bytes open each triangle; only the last, the corner count 3, is checked when
        // decoding.
        u16(0);
        u32(0);
        u32(3);
        for (size_t k = 0; k < 3; ++k) {
            const size_t c = t * 3 + k;
            u32(m.corners[c * 3]);
            u32(m.corners[c * 3 + 1]);
            u32(m.corners[c * 3 + 2]);
            f32(m.uvs[c * 2]);
            f32(m.uvs[c * 2 + 1]);
            // Each corner ends with a zero word, which plain_decode requires.
            u32(0);
        }
        for (size_t k = 0; k < 3; ++k) f32(m.face_normals[t * 3 + k]);
        u16(0);  // no database: an empty material link
        u32(0xFFFFFFFF);
    }
    u32(0);
    u32(uint32_t(m.normals.size() / 3));
    for (float v : m.normals) f32(v);
    u32(0);
    u16(m.flags);
    u32(0);
    return out;
}

// Decodes with the counts checked against the bytes, as any reader of files must.
bool plain_decode(const std::vector<uint8_t>& in, FlatMesh& m) {
    const uint8_t* p = in.data();
    const uint8_t* const end = p + in.size();
    auto has = [&](size_t n) { return size_t(end - p) >= n; };
    auto u32 = [&p] {
        const uint32_t v = vrf_load_be32(p);
        p += 4;
        return v;
    };
    auto f32 = [&] { return vrf_bits_float(u32()); };
    // The length check comes first so the two header words and the 32 bytes of spheres are known
    // to be present before they are read.
    if (!has(8 + 32 + 4) || u32() != vrf_fourcc("3DSP") || u32() != 5) return false;
    for (float& s : m.spheres) s = f32();
    const uint32_t n = u32();
    // Widening n to size_t keeps n * 12 from wrapping in 32 bits; the extra 4 bytes cover the
    // triangle count read next.
    if (!has(size_t(n) * 12 + 4)) return false;
    m.points.resize(size_t(n) * 3);
    for (float& v : m.points) v = f32();
    const uint32_t triangles = u32();
    // Each triangle takes exactly 100 bytes; dividing the remainder, rather than multiplying the
    // count, cannot overflow. Here 21,207,830 / 100 = 212,078 is not below 200,000, so decoding
    // goes on.
    if (size_t(end - p) / 100 < triangles) return false;
    m.corners.resize(size_t(triangles) * 9);
    m.uvs.resize(size_t(triangles) * 6);
    m.face_normals.resize(size_t(triangles) * 3);
    for (size_t t = 0; t < triangles; ++t) {
        // Skips the two fields before the corner count.
        p += 6;
        if (u32() != 3) return false;
        for (size_t k = 0; k < 3; ++k) {
            const size_t c = t * 3 + k;
            m.corners[c * 3] = u32();
            m.corners[c * 3 + 1] = u32();
            m.corners[c * 3 + 2] = u32();
            m.uvs[c * 2] = f32();
            m.uvs[c * 2 + 1] = f32();
            if (u32() != 0) return false;
        }
        for (size_t k = 0; k < 3; ++k) m.face_normals[t * 3 + k] = f32();
        // Skips the empty material link and its 0xFFFFFFFF word.
        p += 6;
    }
    if (!has(8) || u32() != 0) return false;
    const uint32_t normals = u32();
    // The 10 bytes are the zero word, the flags and the final zero word.
    if (!has(size_t(normals) * 12 + 10)) return false;
    m.normals.resize(size_t(normals) * 3);
    for (float& v : m.normals) v = f32();
    p += 4;
    // The last zero word is covered by the check above but never read.
    m.flags = vrf_load_be16(p);
    return true;
}

struct Fixture {
    Fixture() : flat(make_flat()) {
        make_shape(flat, shape, &material);
        VemoMemStream s;
        // The record is produced by the shape's own writer, then copied out of the stream into a
        // flat byte vector.
        shape.write_class(s);
        record.resize(s.getsize());
        s.setposition(0, 0);
        s.read(record.data(), VemoULong(record.size()));
        // Both sides handle exactly the same bytes.
        if (plain_encode(flat) != record) std::abort();
    }
    FlatMesh flat;
    Vemo3DMaterial material;
    Vemo3DShape shape;
    std::vector<uint8_t> record;
};

Fixture& fixture() {
    // Built on first use, before any timed loop starts, and shared by all four benchmarks.
    static Fixture f;
    return f;
}

void BM_ShapeRecordWrite_Vemo(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A fresh stream each round, so the timing includes its growth to the full record.
        VemoMemStream s;
        f.shape.write_class(s);
        benchmark::DoNotOptimize(s.getsize());
    }
    // Each round counts as the full record size, 22,415,690 bytes for this mesh.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.record.size()));
}

void BM_ShapeRecordWrite_PlainCodec(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> out = plain_encode(f.flat);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.record.size()));
}

void BM_ShapeRecordRead_Vemo(benchmark::State& state) {
    Fixture& f = fixture();
    VemoMemStream s;
    // The stream is filled once; each round only rewinds it and parses a fresh shape.
    s.write(f.record.data(), VemoULong(f.record.size()));
    for (auto _ : state) {
        s.setposition(0, 0);
        Vemo3DShape shape;
        shape.read_class(s);
        // A quick check that the read produced every polygon.
        if (shape.polygons.size() != f.shape.polygons.size()) std::abort();
        benchmark::DoNotOptimize(shape.points.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.record.size()));
}

void BM_ShapeRecordRead_PlainCodec(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A fresh mesh each round, so the arrays are allocated again on every decode.
        FlatMesh m;
        if (!plain_decode(f.record, m)) std::abort();
        benchmark::DoNotOptimize(m.points.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.record.size()));
}

}  // namespace

BENCHMARK(BM_ShapeRecordWrite_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeRecordWrite_PlainCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeRecordRead_Vemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeRecordRead_PlainCodec)->Unit(benchmark::kMillisecond);
