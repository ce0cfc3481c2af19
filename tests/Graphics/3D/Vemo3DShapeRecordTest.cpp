#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"

using namespace fbits;

namespace {

constexpr uint32_t tag = 0x33445350;  // "3DSP"

// Reads the bytes into the shape; returns the stream position afterwards.
VemoLong read_shape(Vemo3DShape& shape, const std::vector<uint8_t>& bytes, bool reverse = false, bool lends = true) {
    auto s = stream_of(bytes, lends);
    s->reverse_bytes = reverse;
    shape.read_class(*s);
    return s->getposition();
}

VemoSphere sphere(float x, float y, float z, float r) {
    VemoSphere s;
    s.center = Vemo3DPoint(x, y, z, 1);
    s.radius = r;
    return s;
}

VemoExtraTexturePass pass(VemoLong address, VemoLong op) {
    VemoExtraTexturePass p;
    p.address_mode = address;
    p.color_op = op;
    return p;
}

// Byte offsets of the counts and indices of the full version 5 record, for the damage table.
struct Offsets {
    size_t points, polygons, vertices, pairs, point_index, set_index, spheres, normals, colors, sets, passes;
};

// The version 5 record of full_shape(), written out by hand, and where its counts are.
Bytes full_record(Offsets* at = nullptr) {
    Offsets o{};
    Bytes b;
    b.words({tag, 5});
    b.words({one, two, three, four});   // bsphere
    b.words({zero, zero, zero, ten});   // global_bsphere
    o.points = b.size();
    b.u32(3).words({zero, zero, zero, one, zero, zero, zero, one, zero});
    o.polygons = b.size();
    b.u32(1);
    b.u16(2).u32(0);                    // flags, aux_data
    o.vertices = b.size();
    b.u32(3);
    o.point_index = b.size();
    b.words({0, 0, 0, zero, zero});
    o.pairs = b.size();
    b.words({1, half, half});
    b.words({1, 0, 0, one, zero, 1, one, zero});
    b.words({2, 0, 0, zero, one, 1, zero, one});
    b.words({zero, zero, one}).empty_link();
    o.set_index = b.size();
    b.u32(0);
    o.spheres = b.size();
    b.u32(1).words({half, half, zero, one});
    o.normals = b.size();
    b.u32(1).words({zero, zero, one});
    o.colors = b.size();
    b.u32(1).words({one, half, p25, one});
    b.u16(1);                           // flags
    o.sets = b.size();
    b.u32(2);
    o.passes = b.size();
    b.u32(1).empty_link().halves({1, 1});
    b.u32(3).empty_link().halves({0, 2}).empty_link().halves({1, 1}).empty_link().halves({0xFFFF, 0x8000});
    if (at) *at = o;
    return b;
}

void fill_full_shape(Vemo3DShape& s) {
    s.bsphere = sphere(1, 2, 3, 4);
    s.global_bsphere = sphere(0, 0, 0, 10);
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon p;
    p.flags = 2;
    p.vertices = {vertex(0, 0, 0, 0, 0, {{0.5f, 0.5f}}), vertex(1, 0, 0, 1, 0, {{1, 0}}),
                  vertex(2, 0, 0, 0, 1, {{0, 1}})};
    p.normal = Vemo3DVector(0, 0, 1);
    p.extra_pass_set = 0;
    s.polygons.push_back(p);
    s.coll_spheres = {sphere(0.5f, 0.5f, 0, 1)};
    s.normals = {Vemo3DVector(0, 0, 1)};
    s.colors = {VemoFARGBColor{{1, 0.5f, 0.25f}, 1}};
    s.flags = 1;
    s.extra_pass_sets.resize(2);
    s.extra_pass_sets[0].passes = {pass(1, 1)};
    s.extra_pass_sets[1].passes = {pass(0, 2), pass(1, 1), pass(-1, -32768)};
}

// A record of an older version: the same geometry in the layouts of that version.
Bytes older_record(VemoULong version) {
    Bytes b;
    b.words({tag, version});
    b.words({one, two, three, four}).words({zero, zero, zero, ten});
    if (version == 1 || version == 2) b.u32(half).u16(1);  // ignored
    b.u32(3).words({zero, zero, zero, one, zero, zero, zero, one, zero});
    b.u32(1);
    if (version >= 3) {
        b.u16(2).u32(3).u32(3);
        b.words({0, 1, 0, zero, zero}).words({1, 1, 0, one, zero}).words({2, 1, 0, zero, one});
        b.words({zero, zero, one}).empty_link();
    } else {
        b.halves({1, 0, 0}).u32(3);
        if (version >= 1) b.words({one, one});
        b.halves({0, 3});
        for (uint32_t i = 0; i < 3; ++i) {
            b.words({i, i == 1 ? one : zero, i == 2 ? one : zero});
            if (version == 2) b.u32(1);
        }
        b.words({zero, zero, one}).u16(0);
    }
    b.u32(1).words({half, half, zero, one});
    b.u32(2).words({zero, zero, one, zero, one, zero});
    if (version >= 3) b.u32(1).words({one, half, p25, one});
    if (version >= 4) b.u16(0x8001);
    return b;
}

void fill_older_shape(Vemo3DShape& s, VemoULong version) {
    s.bsphere = sphere(1, 2, 3, 4);
    s.global_bsphere = sphere(0, 0, 0, 10);
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon p;
    p.flags = 2;
    p.aux_data = 3;
    const bool own_normal = version >= 2;
    for (VemoULong i = 0; i < 3; ++i)
        p.vertices.push_back(vertex(i, own_normal ? 1 : i, 0, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f));
    p.normal = Vemo3DVector(0, 0, 1);
    s.polygons.push_back(p);
    s.coll_spheres = {sphere(0.5f, 0.5f, 0, 1)};
    s.normals = {Vemo3DVector(0, 0, 1), Vemo3DVector(0, 1, 0)};
    if (version >= 3) s.colors = {VemoFARGBColor{{1, 0.5f, 0.25f}, 1}};
    if (version >= 4) s.flags = 0x8001;
}

}  // namespace

TEST(Vemo3DShapeRecord, EmptyShapeIs66Bytes) {
    Vemo3DShape s;
    EXPECT_EQ(s.db_get_type(), 0x33445368u);
    EXPECT_EQ(s.compression_level, 6);
    const Bytes golden = Bytes().words({tag, 5}).words({0, 0, 0, 0, 0, 0, 0, 0}).words({0, 0, 0, 0, 0}).u16(0).u32(0);
    ASSERT_EQ(golden.size(), 66u);
    EXPECT_EQ(written(s), golden.b);

    Vemo3DShape back;
    back.bsphere = sphere(5, 5, 5, 5);
    back.flags = 9;
    back.points.push_back(Vemo3DPoint(1, 1, 1));
    EXPECT_EQ(read_shape(back, golden.b), 66);
    EXPECT_TRUE(shape_is_empty(back));
    EXPECT_EQ(back.bsphere, sphere(0, 0, 0, 0));
    EXPECT_EQ(back.global_bsphere, sphere(0, 0, 0, 0));
    EXPECT_EQ(back.lock_count, 0);
}

TEST(Vemo3DShapeRecord, FullVersion5RecordIsExact) {
    Vemo3DShape s;
    fill_full_shape(s);
    const Bytes golden = full_record();
    EXPECT_EQ(written(s), golden.b);

    Vemo3DShape back;
    EXPECT_EQ(read_shape(back, golden.b), VemoLong(golden.size()));
    expect_same_shape(back, s);
    EXPECT_EQ(back.points[1].w, 1.0f);
    EXPECT_EQ(back.normals[0].w, 0.0f);
    EXPECT_EQ(back.coll_spheres[0].center.w, 1.0f);
    // Pass modes are sign-extended from 16 bits.
    EXPECT_EQ(back.extra_pass_sets[1].passes.back().address_mode, -1);
    EXPECT_EQ(back.extra_pass_sets[1].passes.back().color_op, -32768);
    EXPECT_FALSE(Vemo3DShapeConverter::converter_used);
}

TEST(Vemo3DShapeRecord, PassModesKeepTheirLow16Bits) {
    Vemo3DShape s;
    s.extra_pass_sets.resize(1);
    s.extra_pass_sets[0].passes = {pass(0x10001, 0x8000)};
    Vemo3DShape back;
    read_shape(back, written(s));
    ASSERT_EQ(back.extra_pass_sets.size(), 1u);
    EXPECT_EQ(back.extra_pass_sets[0].passes.front().address_mode, 1);
    EXPECT_EQ(back.extra_pass_sets[0].passes.front().color_op, -32768);
}

TEST(Vemo3DShapeRecord, OlderVersionsReadAndWriteTheNewest) {
    for (VemoULong version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        const Bytes record = older_record(version);
        Vemo3DShape expected;
        fill_older_shape(expected, version);
        Vemo3DShape s;
        s.flags = 7;
        s.colors.push_back(VemoFARGBColor{{1, 1, 1}, 1});
        EXPECT_EQ(read_shape(s, record.b), VemoLong(record.size()));
        expect_same_shape(s, expected);
        EXPECT_EQ(s.polygons[0].extra_pass_set, -1);

        const std::vector<uint8_t> newest = written(s);
        EXPECT_EQ(newest[7], 5);
        Vemo3DShape again;
        read_shape(again, newest);
        expect_same_shape(again, expected);
    }
}

TEST(Vemo3DShapeRecord, Version6RaisesAndLeavesTheShapeEmptyAndUnlocked) {
    Bytes record = full_record();
    record.b[7] = 6;
    Vemo3DMaterial m;
    Vemo3DShape s;
    fill_full_shape(s);
    s.set_material(&m);
    EXPECT_EQ(m.db_locked_count, 1);
    EXPECT_EQ(error_id_of([&] { read_shape(s, record.b); }), vrx_Err_BadFormat);
    EXPECT_TRUE(shape_is_empty(s));
    EXPECT_EQ(s.lock_count, 0);
    EXPECT_EQ(s.locked_flags, 0);
    EXPECT_EQ(m.db_locked_count, 0);
}

TEST(Vemo3DShapeRecord, DamagedRecordsRaiseBadFormat) {
    Offsets at{};
    const std::vector<uint8_t> full = full_record(&at).b;
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto patched = [&](const std::string& name, size_t offset, uint32_t value) {
        std::vector<uint8_t> b = full;
        for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(value >> (8 * (3 - i)));
        cases.push_back({name, b});
    };
    const struct {
        const char* name;
        size_t offset;
        uint32_t smallest;  // the fewest bytes one element takes
    } counts[] = {{"points", at.points, 12},  {"polygons", at.polygons, 28}, {"vertices", at.vertices, 24},
                  {"pairs", at.pairs, 8},     {"spheres", at.spheres, 16},   {"normals", at.normals, 12},
                  {"colours", at.colors, 16}, {"sets", at.sets, 4},          {"passes", at.passes, 6}};
    for (const auto& c : counts) {
        patched(std::string(c.name) + " -1", c.offset, 0xFFFFFFFF);
        patched(std::string(c.name) + " 0x7FFFFFFF", c.offset, 0x7FFFFFFF);
        // The smallest count that the bytes behind it cannot hold.
        const uint32_t beyond = uint32_t((full.size() - c.offset - 4) / c.smallest + 1);
        patched(std::string(c.name) + " one more than the data holds", c.offset, beyond);
    }
    patched("point index at the point count", at.point_index, 3);
    patched("pass set index at the set count", at.set_index, 2);
    patched("pass set index -2", at.set_index, 0xFFFFFFFE);
    for (size_t n = 0; n < full.size(); ++n)
        cases.push_back({"cut at " + std::to_string(n), std::vector<uint8_t>(full.begin(), full.begin() + n)});

    VemoCanvas canvas;
    Vemo3DMaterial material;
    for (const Case& c : cases)
    for (bool lends : {true, false}) {
        SCOPED_TRACE(c.name + (lends ? ", bytes in place" : ", bytes copied"));
        Vemo3DShape s;
        fill_full_shape(s);
        s.set_material(&material);
        s.extra_pass_sets[0].passes.front().set_texture(&canvas);
        auto stream = stream_of(c.bytes, lends);
        // Fewer bytes than a tag are no record: the DXF importer reads them and finds no end.
        const int expected = c.bytes.size() < 4 ? vrx_Err_BadDXFFormat : vrx_Err_BadFormat;
        EXPECT_EQ(error_id_of([&] { s.read_class(*stream); }), expected);
        EXPECT_LE(stream->getposition(), VemoLong(c.bytes.size()));
        EXPECT_TRUE(shape_is_empty(s));
        EXPECT_EQ(s.lock_count, 0);
        EXPECT_EQ(material.db_locked_count, 0);
        EXPECT_EQ(canvas.db_locked_count, 0);
    }
}

TEST(Vemo3DShapeRecord, ReversedBytesReadBackEqual) {
    Vemo3DShape s;
    fill_full_shape(s);
    const std::vector<uint8_t> reversed = written(s, true);
    const std::vector<uint8_t> plain = full_record().b;
    ASSERT_EQ(reversed.size(), plain.size());
    EXPECT_EQ(std::vector<uint8_t>(reversed.begin(), reversed.begin() + 4), (std::vector<uint8_t>{'P', 'S', 'D', '3'}));
    // The point block is little-endian too.
    EXPECT_EQ(reversed[44 + 12 + 3], 0x3F);
    for (bool lends : {true, false}) {
        SCOPED_TRACE(lends);
        Vemo3DShape back;
        EXPECT_EQ(read_shape(back, reversed, true, lends), VemoLong(reversed.size()));
        expect_same_shape(back, s);
    }
}

// The record reader leaves the stream just behind the record, also after a link was resolved.
TEST(Vemo3DShapeRecord, StreamStopsBehindTheRecord) {
    Bytes b = full_record();
    b.words({0xAAAAAAAA, 0xBBBBBBBB});
    for (bool lends : {true, false}) {
        SCOPED_TRACE(lends);
        auto s = stream_of(b.b, lends);
        Vemo3DShape shape;
        shape.read_class(*s);
        EXPECT_EQ(s->getposition(), VemoLong(b.size() - 8));
        uint32_t next = 0;
        *s >> next;
        EXPECT_EQ(next, 0xAAAAAAAAu);
    }
}

// Meshes of every polygon size around the four vertices kept inline, some vertices with extra
// pairs and some without, in both byte orders: each reads back equal to what was written,
// whether the reader gets the bytes in place or copies them through its window (which then
// ends inside polygons and vertices).
TEST(Vemo3DShapeRecord, RandomMeshesReadBackEqual) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 6; ++round) {
        Vemo3DShape s;
        const uint32_t points = 50 + next(50);
        for (uint32_t i = 0; i < points; ++i) s.points.emplace_back(float(i), float(next(100)) * 0.5f, -float(i));
        s.extra_pass_sets.resize(2);
        const uint32_t polygons = 300 + next(300);
        for (uint32_t i = 0; i < polygons; ++i) {
            Vemo3DPolygon p;
            p.flags = uint16_t(next(8));
            p.aux_data = next(1000);
            p.extra_pass_set = VemoLong(next(3)) - 1;
            p.normal = Vemo3DVector(float(next(9)), -1.5f, 0.25f * float(i));
            const uint32_t corners = next(9);
            for (uint32_t k = 0; k < corners; ++k) {
                std::vector<VemoExtraTexturePassUV> pairs;
                // Mostly none, as in most meshes; now and then one to three.
                if (next(round + 2) == 0)
                    for (uint32_t e = 0, n = 1 + next(3); e < n; ++e) pairs.push_back({float(e), float(next(50))});
                p.vertices.push_back(vertex(next(points), next(1000), next(7), float(next(64)) / 8, float(k) / 3, pairs));
            }
            s.polygons.push_back(std::move(p));
        }
        for (bool reverse : {false, true}) {
            const std::vector<uint8_t> bytes = written(s, reverse);
            for (bool lends : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " reverse " << reverse << " lends " << lends);
                Vemo3DShape back;
                EXPECT_EQ(read_shape(back, bytes, reverse, lends), VemoLong(bytes.size()));
                expect_same_shape(back, s);
                // Written again, the same bytes.
                EXPECT_EQ(written(back, reverse), bytes);
            }
        }
    }
}

namespace {

// A record of the layout of version 3, 4 or 5 whose polygons are mostly common ones (all their
// vertices without extra pairs, no material link) read in runs, broken now and then by one with
// pairs or with a link (to a material no database holds, so none), written out value by value
// next to the shape it holds. Where the point index of every vertex of a common polygon and
// the pass set index of every common polygon are stored is noted for the damage below.
struct RandomRecord {
    Bytes bytes;
    std::vector<size_t> common_points;
    std::vector<size_t> common_sets;
    uint32_t point_count = 0;
};

RandomRecord random_record(VemoULong version, uint32_t seed, Vemo3DShape& shape) {
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const bool with_pairs = version >= 5;
    RandomRecord r;
    Bytes& b = r.bytes;
    b.words({tag, version}).words({0, 0, 0, 0, 0, 0, 0, 0});
    r.point_count = 20 + next(20);
    b.u32(r.point_count);
    for (uint32_t i = 0; i < r.point_count; ++i) {
        shape.points.emplace_back(float(i), 0.5f * float(next(40)), -float(i));
        b.words({bits(float(i)), bits(shape.points.back().y), bits(-float(i))});
    }
    const uint32_t polygons = 300 + next(200);
    b.u32(polygons);
    for (uint32_t i = 0; i < polygons; ++i) {
        Vemo3DPolygon p;
        p.flags = uint16_t(next(8));
        p.aux_data = next(1000);
        p.normal = Vemo3DVector(float(next(9)), -1.5f, 0.25f * float(i));
        if (with_pairs) p.extra_pass_set = VemoLong(next(3)) - 1;
        const uint32_t corners = next(7);  // 3 and 4 have their own code, the others share one
        const bool linked = next(10) == 0;
        const uint32_t paired = with_pairs && next(10) == 0 ? next(corners + 1) : corners;  // corners: none
        const bool common = !linked && paired == corners;
        b.u16(p.flags).u32(p.aux_data).u32(corners);
        for (uint32_t k = 0; k < corners; ++k) {
            std::vector<VemoExtraTexturePassUV> pairs;
            if (k == paired)
                for (uint32_t e = 0, n = 1 + next(2); e < n; ++e) pairs.push_back({float(e), float(next(50))});
            p.vertices.push_back(vertex(next(r.point_count), next(1000), next(7), float(next(64)) / 8, float(k) / 3, pairs));
            const Vemo3DPolygonVertex& v = p.vertices.back();
            if (common) r.common_points.push_back(b.size());
            b.words({v.point, v.normal, v.color, bits(v.u), bits(v.v)});
            if (!with_pairs) continue;
            b.u32(uint32_t(pairs.size()));
            for (const VemoExtraTexturePassUV& e : pairs) b.words({bits(e.u), bits(e.v)});
        }
        b.words({bits(p.normal.x), bits(p.normal.y), bits(p.normal.z)});
        if (linked)
            b.link(Vemo3DMaterial::chunk_type_id, 7);
        else
            b.empty_link();
        if (with_pairs) {
            if (common) r.common_sets.push_back(b.size());
            b.u32(uint32_t(p.extra_pass_set));
        }
        shape.polygons.push_back(std::move(p));
    }
    b.u32(0).u32(0);  // no spheres, no normals
    if (version >= 3) b.u32(0);
    if (version >= 4) b.u16(0);
    if (with_pairs) {
        b.words({2, 0, 0});
        shape.extra_pass_sets.resize(2);
    }
    return r;
}

std::vector<uint8_t> patched(const Bytes& bytes, size_t offset, uint32_t value) {
    std::vector<uint8_t> b = bytes.b;
    for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(value >> (8 * (3 - i)));
    return b;
}

}  // namespace

// The common polygons, read in runs straight from the bytes, come out as the others do, and each
// is checked as they are: a point index at the point count or a pass set index below -1 in any
// of them raises 4 and leaves the shape empty. With the bytes lent in place the runs are broken
// only by the other polygons; copied, also where the reader's window ends.
TEST(Vemo3DShapeRecord, RunsOfCommonPolygonsReadLikeTheOthersAndAreChecked) {
    for (VemoULong version : {3u, 4u, 5u})
    for (uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "version " << version << " round " << round);
        Vemo3DShape shape;
        const RandomRecord r = random_record(version, 777 + round * 31 + version, shape);
        ASSERT_GT(r.common_points.size(), 500u);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
        uint32_t seed = round;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The first, the last and some in between.
            const size_t at = i == 0 ? 0 : i == 1 ? r.common_points.size() - 1 : (seed >> 8) % r.common_points.size();
            damaged.emplace_back("point index " + std::to_string(at), patched(r.bytes, r.common_points[at], r.point_count));
            if (r.common_sets.empty()) continue;
            const size_t set = i == 0 ? 0 : i == 1 ? r.common_sets.size() - 1 : (seed >> 12) % r.common_sets.size();
            damaged.emplace_back("pass set " + std::to_string(set), patched(r.bytes, r.common_sets[set], 0xFFFFFFFE));
        }
        for (bool lends : {true, false}) {
            SCOPED_TRACE(lends ? "bytes in place" : "bytes copied");
            Vemo3DShape back;
            EXPECT_EQ(read_shape(back, r.bytes.b, false, lends), VemoLong(r.bytes.size()));
            expect_same_shape(back, shape);
            for (const auto& [name, bytes] : damaged) {
                SCOPED_TRACE(name);
                Vemo3DShape broken;
                auto stream = stream_of(bytes, lends);
                EXPECT_EQ(error_id_of([&] { broken.read_class(*stream); }), vrx_Err_BadFormat);
                EXPECT_TRUE(shape_is_empty(broken));
            }
        }
    }
}

// A large record written into a memory stream leaves it as the writes alone would (the same
// stream behind a window of its own, which takes them one by one): its bytes, its size and its
// position, whatever the stream held (nothing, bytes before the record, more bytes behind it
// than the record takes, or fewer) and whether the polygons take fewer or more bytes than
// triangles would.
TEST(Vemo3DShapeRecord, LargeRecordsLeaveMemoryStreamsAsTheirWritesDo) {
    for (uint32_t corners : {1u, 3u, 6u}) {
        Vemo3DShape s;
        for (int i = 0; i < 50; ++i) s.points.emplace_back(float(i), 1, 2);
        s.polygons.resize(12000);
        for (size_t i = 0; i < s.polygons.size(); ++i) {
            Vemo3DPolygon& p = s.polygons[i];
            for (uint32_t k = 0; k < corners; ++k) p.vertices.push_back(vertex(k, 0, 0, float(i), 1.0f));
            p.aux_data = VemoULong(i);
        }
        const size_t record_size = written(s).size();
        ASSERT_GT(record_size, size_t(1) << 19);
        struct Layout {
            size_t before, behind;
        };
        for (const Layout& l : {Layout{0, 0}, Layout{100, 0}, Layout{100, record_size + 5000}, Layout{7, record_size / 2}}) {
            SCOPED_TRACE(::testing::Message() << "corners " << corners << " before " << l.before << " behind " << l.behind);
            auto write_into = [&](bool windowed, VemoLong& at) {
                VemoMemStream m;
                if (windowed) m.set_buffer_size(4096);
                std::vector<uint8_t> filler(l.before + l.behind);
                for (size_t i = 0; i < filler.size(); ++i) filler[i] = uint8_t(i * 7 + 1);
                if (!filler.empty()) m.write(filler.data(), VemoULong(filler.size()));
                m.setposition(VemoLong(l.before), 0);
                s.write_class(m);
                at = m.getposition();
                m.flush_buffer();
                return all_bytes(m);
            };
            VemoLong at_plain = 0, at_windowed = 0;
            const std::vector<uint8_t> plain = write_into(false, at_plain);
            const std::vector<uint8_t> windowed = write_into(true, at_windowed);
            EXPECT_EQ(at_plain, VemoLong(l.before + record_size));
            EXPECT_EQ(at_plain, at_windowed);
            EXPECT_EQ(plain.size(), std::max(l.before + record_size, l.before + l.behind));
            EXPECT_TRUE(plain == windowed);
        }
    }
}
