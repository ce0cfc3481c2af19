/*
 * Checks how Vemo3DShape::read_class handles data that does not start with a shape record. With
 * factory_override pointing at make_test_importer, the shape is expected to be purged and locked,
 * then the converter is created, run through convert and post_process, and deleted. Afterwards the
 * lock is gone and compression_level reads 6. Errors from either step must still leave the shape
 * empty and unlocked. Without an override, the built-in importers reject the data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"

namespace {

// What the test importer saw and did, in order.
struct ImportLog {
    std::vector<std::string> events;
    std::vector<uint8_t> data;  // every byte the importer read
    uint16_t flags_seen = 0;
    int32_t locks_seen = 0;
    int raise_in = 0;  // 1: convert raises, 2: post_process raises
};
// Set by the fixture for each test and read by TestImporter and make_test_importer, which have no
// other way to reach the fixture's log; it is null outside a ShapeImport test.
ImportLog* log_ = nullptr;

// Reads everything from its position into the shape: one point per byte.
class TestImporter : public Vemo3DShapeConverter {
public:
    using Vemo3DShapeConverter::Vemo3DShapeConverter;
    // Logging here shows that the converter is destroyed both after a successful import and after
    // one that raised.
    ~TestImporter() override { log_->events.push_back("deleted"); }

    void convert() override {
        log_->events.push_back("convert");
        // Copied while convert runs, so the test can check that the shape is locked (flags 3, one
        // lock) during conversion and not only around it.
        log_->flags_seen = shape->locked_flags;
        log_->locks_seen = shape->lock_count;
        // remaining() counts from the current position, so with start 4 over nine bytes the
        // importer gets just the five bytes 'a' to 'e'.
        const VemoULong n = stream->remaining();
        log_->data.resize(n);
        if (n) stream->read(log_->data.data(), n);
        // One point per byte lets the point count afterwards show that the shape held nothing
        // else, so it was purged before convert ran.
        for (uint8_t b : log_->data) shape->points.push_back(Vemo3DPoint(float(b), 0, 0));
        if (log_->raise_in == 1) VEMO_RAISE(vrx_Err_OutOfRange);
    }
    void post_process() override {
        log_->events.push_back("post_process");
        if (log_->raise_in == 2) VEMO_RAISE(vrx_Err_NullPointer);
    }
};

std::unique_ptr<Vemo3DShapeConverter> make_test_importer(VemoStreamOperators* s, Vemo3DShape* shape) {
    log_->events.push_back("created");
    return std::make_unique<TestImporter>(s, shape);
}

class ShapeImport : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = &log;
        // Reset in TearDown so the fixture-less test at the end sees no override and reaches the
        // built-in importers.
        Vemo3DShapeConverter::factory_override = &make_test_importer;
    }
    void TearDown() override {
        Vemo3DShapeConverter::factory_override = nullptr;
        log_ = nullptr;
    }
    ImportLog log;
};

const std::vector<std::string> whole_import = {"created", "convert", "post_process", "deleted"};

}  // namespace

TEST_F(ShapeImport, UntaggedDataReachesTheImporterFromItsFirstByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        VemoLong start;
    } cases[] = {
        {"model text", {'*', '3', 'D', 'S', 'M', 'A', 'X'}, 0},
        {"two bytes", {'x', 's'}, 0},
        {"a partial tag", {'3', 'D', 'S'}, 0},
        {"nothing", {}, 0},
        {"behind other data", {'3', 'D', 'S', 'P', 'a', 'b', 'c', 'd', 'e'}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = ImportLog{};
        Vemo3DShape shape;
        shape.compression_level = 0;
        shape.points.push_back(Vemo3DPoint(9, 9, 9));
        auto s = stream_of(c.bytes);
        s->setposition(c.start, 0);
        shape.read_class(*s);
        EXPECT_EQ(log.events, whole_import);
        EXPECT_EQ(log.data, std::vector<uint8_t>(c.bytes.begin() + c.start, c.bytes.end()));
        EXPECT_EQ(log.flags_seen, 3);
        EXPECT_EQ(log.locks_seen, 1);
        EXPECT_EQ(shape.points.size(), c.bytes.size() - size_t(c.start)) << "the shape was purged first";
        EXPECT_TRUE(Vemo3DShapeConverter::converter_used);
        EXPECT_EQ(shape.compression_level, 6);
        EXPECT_EQ(shape.lock_count, 0);
    }

    // A record read clears the flag again.
    Vemo3DShape shape;
    // converter_used is read through the class, so every import shares it; reading back a written
    // record must clear it after the converter runs above set it.
    const std::vector<uint8_t> record = written(shape);
    auto s = stream_of(record);
    shape.read_class(*s);
    EXPECT_FALSE(Vemo3DShapeConverter::converter_used);
}

TEST_F(ShapeImport, ImporterErrorsPurgeUnlockAndPassOn) {
    const struct {
        int raise_in;
        int error;
        std::vector<std::string> events;
    } cases[] = {
        {1, vrx_Err_OutOfRange, {"created", "convert", "deleted"}},
        {2, vrx_Err_NullPointer, {"created", "convert", "post_process", "deleted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raise_in);
        log = ImportLog{};
        log.raise_in = c.raise_in;
        Vemo3DMaterial m;
        Vemo3DShape shape;
        shape.compression_level = 2;
        shape.polygons.emplace_back().set_material(&m);
        auto s = stream_of({'a', 'b', 'c', 'd', 'e'});
        // With raise_in 1, convert raises and post_process never runs, yet the converter is still
        // deleted; with 2, both steps run before the error passes on.
        EXPECT_EQ(error_id_of([&] { shape.read_class(*s); }), c.error);
        EXPECT_EQ(log.events, c.events);
        EXPECT_TRUE(shape_is_empty(shape)) << "what the importer added is gone";
        EXPECT_EQ(shape.lock_count, 0);
        EXPECT_EQ(shape.compression_level, 2);
        EXPECT_EQ(m.db_locked_count, 0);
    }
}

TEST(Vemo3DShapeConverter, UntaggedDataThatNoImporterReadsFails) {
    ASSERT_EQ(Vemo3DShapeConverter::factory_override, nullptr);
    Vemo3DShape shape;
    shape.points.push_back(Vemo3DPoint(1, 2, 3));
    // Neither ASE nor dotXSI: the DXF importer finds no end of file.
    auto s = stream_of({'*', '3', 'D', 'S', 'M', 'A', 'X'});
    // Without an override, both this text and an empty stream end in the DXF error, and the shape
    // is still purged and unlocked.
    EXPECT_EQ(error_id_of([&] { shape.read_class(*s); }), vrx_Err_BadDXFFormat);
    EXPECT_TRUE(Vemo3DShapeConverter::converter_used);
    EXPECT_TRUE(shape_is_empty(shape));
    EXPECT_EQ(shape.lock_count, 0);
    VemoMemStream empty;
    EXPECT_EQ(error_id_of([&] { shape.read_class(empty); }), vrx_Err_BadDXFFormat);
}
