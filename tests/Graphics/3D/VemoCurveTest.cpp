/*
 * Tests how VemoCurve is written and read back. A record is a version word and a point count,
 * followed by three float words per point. w is not stored, and points read back with w set to 1.
 * An empty curve therefore takes 8 bytes and two points take 32. Reading accepts any version and
 * rewrites it as 0, while bad or truncated counts raise vrx_Err_BadFormat. A final test stores and
 * reloads a curve through a VemoDataBase chunk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Graphics/3D/VemoCurve.h"
#include "Stream/Database/VemoDataBase.h"

using namespace fbits;

namespace {

constexpr uint32_t minus_one_bits = minus_one, three_bits = three;

// Holds the points (1,2,3) and (-1,0,0.5): 2 header words plus 6 coordinate words, 32 bytes.
Bytes two_point_record(uint32_t version) {
    return Bytes().words({version, 2, one, two, three_bits, minus_one_bits, zero, half});
}

}  // namespace

TEST(VemoCurve, EmptyCurveIsEightZeroBytes) {
    VemoCurve c;
    EXPECT_EQ(c.db_get_type(), 0x43757276u);
    EXPECT_EQ(written(c), std::vector<uint8_t>(8, 0));
    auto in = stream_of(written(c));
    VemoCurve back;
    back.points = {Vemo3DPoint(5, 5, 5)};
    // Reading replaces the points already held instead of appending to them.
    back.read_class(*in);
    EXPECT_TRUE(back.points.empty());
}

TEST(VemoCurve, TwoPointsWriteThirtyTwoBytesAndReadBackWithUnitW) {
    VemoCurve c;
    c.points = {Vemo3DPoint(1, 2, 3, 0.25f), Vemo3DPoint(-1, 0, 0.5f, 7)};
    const std::vector<uint8_t> bytes = written(c);
    EXPECT_EQ(bytes, two_point_record(0).b);
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(written(c, true).size(), 32u);

    auto in = stream_of(bytes);
    VemoCurve back;
    back.points = {Vemo3DPoint(9, 9, 9), Vemo3DPoint(8, 8, 8), Vemo3DPoint(7, 7, 7)};
    back.read_class(*in);
    // The written w values 0.25 and 7 come back as 1, and the read stops exactly at the end of the
    // record.
    EXPECT_EQ(back.points, (std::vector<Vemo3DPoint>{Vemo3DPoint(1, 2, 3, 1), Vemo3DPoint(-1, 0, 0.5f, 1)}));
    EXPECT_EQ(in->getposition(), 32);
    // At least 16 bytes are counted per point.
    EXPECT_GE(back.get_approximate_size(), VemoLong(sizeof(VemoCurve) + 2 * 16));
}

TEST(VemoCurve, AnyVersionReadsAsVersionZero) {
    auto in = stream_of(two_point_record(7).b);
    VemoCurve c;
    c.read_class(*in);
    EXPECT_EQ(c.points, (std::vector<Vemo3DPoint>{Vemo3DPoint(1, 2, 3, 1), Vemo3DPoint(-1, 0, 0.5f, 1)}));
    // Version 7 reads like version 0 and is written back as version 0.
    EXPECT_EQ(written(c), two_point_record(0).b);
}

TEST(VemoCurve, BadCountsAndCutRecordsRaiseBadFormat) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"negative count", Bytes().words({0, 0xFFFFFFFF}).b},
        {"huge count", Bytes().words({0, 0x7FFFFFFF, one, one, one}).b},
        {"one point missing", Bytes().words({0, 3, one, two, three_bits, one, two, three_bits}).b},
        {"cut inside a point", Bytes().words({0, 1, one, two}).b},
        {"cut inside the count", {0, 0, 0, 0, 0, 0}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = stream_of(c.bytes);
        VemoCurve curve;
        curve.points = {Vemo3DPoint(4, 4, 4)};
        EXPECT_EQ(error_id_of([&] { curve.read_class(*in); }), vrx_Err_BadFormat);
        // Nothing of a record whose count cannot be right reaches the list.
        EXPECT_TRUE(curve.points.empty());
    }
}

TEST(VemoCurve, RoundTripThroughADatabase) {
    VemoDataBase::register_object(VemoCurve::chunk_type_id, &VemoCurve::db_builder, 40);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    // The cache size is global, so the old value is restored at the end of the test.
    VemoDataBase::set_cache_size(0);
    {
        VemoMemStream file;
        VemoDataBase db(&file);
        // Chunk 5 has not been written, so the object comes back empty.
        auto* curve = dynamic_cast<VemoCurve*>(db.get_object(VemoCurve::chunk_type_id, 5));
        ASSERT_NE(curve, nullptr);
        EXPECT_TRUE(curve->points.empty());
        curve->points = {Vemo3DPoint(1, 2, 3), Vemo3DPoint(-1, 0, 0.5f)};
        curve->modified = true;
        // db_update writes the curve only after modified is set, and export then yields the
        // version 0 record.
        curve->db_update();
        VemoMemStream out;
        db.export_chunk(VemoCurve::chunk_type_id, 5, &out);
        EXPECT_EQ(all_bytes(out), two_point_record(0).b);

        // Chunk 6 is written by hand with version 3 and must load the same two points.
        db.open_chunk(VemoCurve::chunk_type_id, 6);
        const Bytes other = two_point_record(3);
        db.write(other.b.data(), VemoULong(other.size()));
        db.close_chunk();
        auto* again = dynamic_cast<VemoCurve*>(db.get_object(VemoCurve::chunk_type_id, 6));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->points, curve->points);
        // Each get_object result is unlocked before the database goes out of scope.
        curve->db_unlock();
        again->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}
