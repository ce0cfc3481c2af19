#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "Core/VemoCompression.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"

namespace {

constexpr VemoULong ctype = vrf_fourcc("Cmpr");


VemoFSChunk* find(VemoFormattedStream& fs, VemoLong id) {
    return fs.get_chunk(fs.get_chunk_type_node(ctype), id);
}

// The chunk's stored bytes, straight from the underlying stream.
std::vector<uint8_t> stored_bytes(VemoFormattedStream& fs, VemoMemStream& mem, VemoLong id) {
    const VemoFSChunk* c = find(fs, id);
    if (!c || c->size == 0) return {};
    const std::vector<uint8_t> all = stream_bytes(mem);
    return std::vector<uint8_t>(all.begin() + c->offset, all.begin() + c->offset + c->size);
}

std::vector<uint8_t> zlib_inflate(const uint8_t* data, size_t size, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf out_len = uLongf(out.size());
    if (::uncompress(out.data(), &out_len, data, uLong(size)) != Z_OK) return {};
    out.resize(out_len);
    return out;
}

void write_chunk(VemoFormattedStream& fs, VemoLong id, const std::vector<uint8_t>& bytes) {
    fs.open_chunk(ctype, id);
    fs.write(bytes.data(), VemoULong(bytes.size()));
    fs.close_chunk();
}

std::vector<uint8_t> read_chunk(VemoFormattedStream& fs, VemoLong id) {
    fs.open_chunk(ctype, id);
    std::vector<uint8_t> bytes(fs.getsize());
    if (!bytes.empty()) fs.read(bytes.data(), VemoULong(bytes.size()));
    fs.close_chunk();
    return bytes;
}

}  // namespace

TEST(VemoCompressedChunk, ThousandZerosAtLevel6StoreSizeThenZlibStream) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    fs.open_chunk(ctype, 1);
    fs.set_chunk_compression(ctype, 1, 6);
    EXPECT_EQ(fs.get_current_chunk(), find(fs, 1));
    const std::vector<uint8_t> zeros(1000, 0);
    fs.write(zeros.data(), 1000);
    fs.close_chunk();

    const std::vector<uint8_t> stored = stored_bytes(fs, mem, 1);
    ASSERT_GT(stored.size(), 6u);
    EXPECT_LT(stored.size(), 100u);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4),
              (std::vector<uint8_t>{0, 0, 3, 0xE8}));
    EXPECT_EQ(stored[4], 0x78);  // a zlib stream with the default window
    EXPECT_EQ(zlib_inflate(stored.data() + 4, stored.size() - 4, 1000), zeros);
    EXPECT_EQ(find(fs, 1)->compression_level, 6);
    EXPECT_EQ(read_chunk(fs, 1), zeros);
}

TEST(VemoCompressedChunk, OpenReadCloseRewritesNothing) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    fs.open_chunk(ctype, 1);
    fs.set_chunk_compression(ctype, 1, 6);
    const std::string text = "some text that is stored compressed";
    fs.write(text.data(), VemoULong(text.size()));
    fs.write_header();
    ASSERT_FALSE(fs.is_header_modified());
    const std::vector<uint8_t> before = stream_bytes(mem);

    fs.open_chunk(ctype, 1);
    std::string back(text.size(), '\0');
    fs.read(back.data(), VemoULong(back.size()));
    fs.setposition(0, 0);
    fs.close_chunk();
    EXPECT_EQ(back, text);
    EXPECT_EQ(stream_bytes(mem), before);
    EXPECT_FALSE(fs.is_header_modified());
}

TEST(VemoCompressedChunk, ConvertingBetweenStoredAndCompressedBothWays) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    write_chunk(fs, 2, abc);
    write_chunk(fs, 3, {'x'});
    fs.open_chunk(ctype, 3);
    fs.setposition(1, 0);

    fs.set_chunk_compression(ctype, 2, 6);
    // The open chunk and the position are as before.
    EXPECT_EQ(fs.get_current_chunk(), find(fs, 3));
    EXPECT_EQ(fs.getposition(), 1);
    EXPECT_EQ(fs.get_context_depth(), 0u);
    fs.close_chunk();

    const std::vector<uint8_t> stored = stored_bytes(fs, mem, 2);
    ASSERT_GT(stored.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 3}));
    EXPECT_EQ(zlib_inflate(stored.data() + 4, stored.size() - 4, 3), abc);
    EXPECT_EQ(read_chunk(fs, 2), abc);

    fs.set_chunk_compression(ctype, 2, 0);
    EXPECT_EQ(find(fs, 2)->compression_level, 0);
    EXPECT_EQ(stored_bytes(fs, mem, 2), abc);
    EXPECT_EQ(read_chunk(fs, 2), abc);
}

TEST(VemoCompressedChunk, ConvertingTheOpenChunkKeepsItsPosition) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    write_chunk(fs, 2, {'a', 'b', 'c', 'd'});
    fs.open_chunk(ctype, 2);
    fs.setposition(2, 0);
    fs.set_chunk_compression(ctype, 2, 6);
    EXPECT_EQ(fs.get_current_chunk(), find(fs, 2));
    EXPECT_EQ(fs.getposition(), 2);
    uint8_t c = 0;
    fs.read(&c, 1);
    EXPECT_EQ(c, 'c');
    fs.set_chunk_compression(ctype, 2, 0);
    EXPECT_EQ(fs.getposition(), 3);
    fs.read(&c, 1);
    EXPECT_EQ(c, 'd');
    fs.close_chunk();
    EXPECT_EQ(stored_bytes(fs, mem, 2), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST(VemoCompressedChunk, LevelOfMissingChunkChangesNothing) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    write_chunk(fs, 1, {'a'});
    fs.write_header();
    fs.set_chunk_compression(ctype, 9, 6);
    fs.set_chunk_compression(vrf_fourcc("None"), 0, 6);
    EXPECT_EQ(fs.get_context_depth(), 0u);
    EXPECT_FALSE(fs.is_header_modified());
    EXPECT_EQ(find(fs, 9), nullptr);
}

TEST(VemoCompressedChunk, TruncatedToZeroIsStoredEmptyAndUnplaced) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    fs.open_chunk(ctype, 1);
    fs.set_chunk_compression(ctype, 1, 6);
    const std::vector<uint8_t> data(300, 9);
    fs.write(data.data(), 300);
    fs.close_chunk();
    ASSERT_NE(find(fs, 1)->size, 0u);
    fs.open_chunk(ctype, 1);
    fs.setsize(0);
    fs.close_chunk();
    EXPECT_EQ(find(fs, 1)->size, 0u);
    EXPECT_EQ(find(fs, 1)->offset, 0u);
    fs.open_chunk(ctype, 1);
    EXPECT_EQ(fs.getsize(), 0u);
    fs.close_chunk();
}

TEST(VemoCompressedChunk, ReadingPastTheEndDeliversWhatIsThere) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    write_chunk(fs, 1, {'a', 'b', 'c'});
    fs.set_chunk_compression(ctype, 1, 6);
    fs.open_chunk(ctype, 1);
    uint8_t buffer[10] = {};
    EXPECT_EQ(error_id_of([&] { fs.read(buffer, 10); }), -1);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[2], 'c');
    EXPECT_EQ(fs.getposition(), 3);
    fs.close_chunk();
}

// Between two non-zero levels nothing is converted at once; the next write-back uses the new
// level, and levels above 9 compress as 9.
TEST(VemoCompressedChunk, LevelChangesApplyAtTheNextWriteBack) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) ^ (i >> 5));
    write_chunk(fs, 1, data);
    fs.set_chunk_compression(ctype, 1, 1);
    const std::vector<uint8_t> at1 = stored_bytes(fs, mem, 1);
    fs.set_chunk_compression(ctype, 1, 12);
    EXPECT_EQ(find(fs, 1)->compression_level, 12);
    EXPECT_EQ(stored_bytes(fs, mem, 1), at1);  // unchanged copy: old bytes stay
    fs.open_chunk(ctype, 1);
    fs.write(data.data(), 1);  // same byte, but a write: the copy counts as changed
    fs.close_chunk();

    // Stored as level 9 stores it: the size, then a zlib stream that zlib itself inflates.
    std::vector<uint8_t> expected(size_t(VemoCompression::compress_bound(VemoLong(data.size()))));
    VemoLong len = VemoLong(expected.size());
    VemoCompression::compress(data.data(), VemoLong(data.size()), expected.data(), len, 9);
    expected.resize(size_t(len));
    const std::vector<uint8_t> stored = stored_bytes(fs, mem, 1);
    ASSERT_GT(stored.size(), 4u);
    EXPECT_EQ(vrf_load_be32(stored.data()), data.size());
    EXPECT_EQ(stored[4], 0x78);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.end()), expected);
    EXPECT_EQ(zlib_inflate(stored.data() + 4, stored.size() - 4, data.size()), data);
    EXPECT_EQ(read_chunk(fs, 1), data);
}

// Data that does not compress grows under zlib; the stored form must still hold all of it.
TEST(VemoCompressedChunk, OneMebibyteOfRandomBytesRoundTrips) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> data(1 << 20);
    for (auto& b : data) b = uint8_t(rng());
    for (uint16_t level : {6, 9}) {
        VemoMemStream mem;
        {
            VemoFormattedStream fs(&mem);
            fs.open_chunk(ctype, 1);
            fs.set_chunk_compression(ctype, 1, level);
            fs.write(data.data(), VemoULong(data.size()));
            fs.close_chunk();
            EXPECT_GT(find(fs, 1)->size, data.size()) << level;
            EXPECT_EQ(read_chunk(fs, 1), data) << level;
        }
        VemoFormattedStream reopened(&mem);
        EXPECT_EQ(find(reopened, 1)->compression_level, level);
        EXPECT_EQ(read_chunk(reopened, 1), data) << level;
    }
}

TEST(VemoCompressedChunk, ChangingTheLevelUnderASavedContextRaises45) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    write_chunk(fs, 1, {'a', 'b'});
    fs.open_chunk(ctype, 1);
    fs.store_stream_context();
    fs.open_chunk(ctype, 2);
    EXPECT_EQ(error_id_of([&] { fs.set_chunk_compression(ctype, 1, 6); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(find(fs, 1)->compression_level, 0);
    EXPECT_EQ(fs.get_current_chunk(), find(fs, 2));
    fs.restore_stream_context();
    EXPECT_EQ(fs.get_context_depth(), 0u);
    fs.set_chunk_compression(ctype, 1, 6);
    EXPECT_EQ(read_chunk(fs, 1), (std::vector<uint8_t>{'a', 'b'}));
}

// A damaged stored form is refused with a compression error (or an access fault) before any
// large allocation, and the container stays usable.
TEST(VemoCompressedChunk, DamagedChunksAreRefused) {
    std::vector<uint8_t> zeros(1000, 0);
    std::vector<uint8_t> packed(compressBound(1000));
    uLongf len = uLongf(packed.size());
    ASSERT_EQ(compress2(packed.data(), &len, zeros.data(), 1000, 6), Z_OK);
    packed.resize(len);
    auto with_size = [&](uint32_t n, std::vector<uint8_t> body) {
        std::vector<uint8_t> out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    std::vector<uint8_t> flipped = with_size(1000, packed);
    flipped[4 + packed.size() / 2] ^= 0x10;
    std::vector<uint8_t> bad_checksum = with_size(1000, packed);
    bad_checksum.back() ^= 1;

    const struct {
        const char* name;
        std::vector<uint8_t> stored;
    } cases[] = {
        {"size beyond any deflate ratio", with_size(0x7FFFFFFF, packed)},
        {"size too large for the stream", with_size(2000000, packed)},
        {"size one short", with_size(999, packed)},
        {"size one long", with_size(1001, packed)},
        {"negative size", with_size(0xFFFFFFFF, packed)},
        {"zero size", with_size(0, packed)},
        {"stored size 1", {0}},
        {"stored size 2", {0, 0}},
        {"stored size 3", {0, 0, 3}},
        {"stored size 4", {0, 0, 3, 0xE8}},
        {"flipped byte", flipped},
        {"bad checksum", bad_checksum},
        {"truncated stream", with_size(1000, std::vector<uint8_t>(packed.begin(), packed.end() - 3))},
    };
    for (const auto& c : cases) {
        VemoMemStream mem;
        VemoFormattedStream fs(&mem);
        write_chunk(fs, 1, c.stored);
        write_chunk(fs, 2, {'o', 'k'});
        find(fs, 1)->compression_level = 6;  // claim it is compressed, without converting
        const int id = error_id_of([&] { fs.open_chunk(ctype, 1); });
        EXPECT_TRUE(id == vrx_Err_Compression || id == vrx_Err_FormattedStreamAccessFault)
            << c.name << ": error " << id;
        fs.close_chunk();
        EXPECT_EQ(read_chunk(fs, 2), (std::vector<uint8_t>{'o', 'k'})) << c.name;
        EXPECT_EQ(stored_bytes(fs, mem, 1), c.stored) << c.name;
    }
}

namespace {

// A memory stream whose next `failures` writes fail, like a disk that is full for a moment.
class FlakyMemStream : public VemoMemStream {
public:
    void do_write(const void* buffer, VemoULong count) override {
        if (failures > 0) {
            --failures;
            VEMO_RAISE_CODE(vrx_Err_OSError, 28);
        }
        VemoMemStream::do_write(buffer, count);
    }
    int failures = 0;
};

std::vector<uint8_t> patterned(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t((i * 13) ^ (i >> 3));
    return data;
}

}  // namespace

// A conversion that fails part-way gives the caller back its open chunk, its position and its
// saved contexts, exactly as a successful one does.
TEST(VemoCompressedChunk, FailedConversionRestoresTheContext) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    const std::vector<uint8_t> damaged = {0, 0, 0x10, 0, 0x78, 0x9C, 1, 2, 3, 4, 5};
    write_chunk(fs, 1, damaged);
    find(fs, 1)->compression_level = 6;
    write_chunk(fs, 2, {'x', 'y', 'z'});
    fs.open_chunk(ctype, 2);
    fs.store_stream_context();  // the caller's own saved context stays below
    fs.setposition(2, 0);

    for (uint16_t level : {0, 9}) {
        EXPECT_EQ(error_id_of([&] { fs.set_chunk_compression(ctype, 1, level); }), vrx_Err_Compression) << level;
        EXPECT_EQ(fs.get_context_depth(), 1u) << level;
        EXPECT_EQ(fs.get_current_chunk(), find(fs, 2)) << level;
        EXPECT_EQ(fs.getposition(), 2) << level;
        EXPECT_EQ(find(fs, 1)->compression_level, 6) << level;
        EXPECT_EQ(find(fs, 1)->context_count, 0) << level;
    }
    uint8_t c = 0;
    fs.read(&c, 1);
    EXPECT_EQ(c, 'z');
    fs.restore_stream_context();
    EXPECT_EQ(fs.get_context_depth(), 0u);
    EXPECT_EQ(find(fs, 2)->context_count, 0);
    fs.close_chunk();
    EXPECT_EQ(stored_bytes(fs, mem, 1), damaged);
}

// The memory copy is given up only once its compressed form is stored: a write-back that fails
// leaves the chunk open with all of its content, and a later close stores it.
TEST(VemoCompressedChunk, FailedWriteBackKeepsTheCopy) {
    const std::vector<uint8_t> data = patterned(5000);
    FlakyMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        write_chunk(fs, 2, {'o', 'k'});
        fs.open_chunk(ctype, 1);
        fs.set_chunk_compression(ctype, 1, 6);
        fs.write(data.data(), VemoULong(data.size()));

        mem.failures = 1;
        EXPECT_EQ(error_id_of([&] { fs.close_chunk(); }), vrx_Err_OSError);
        ASSERT_EQ(fs.get_current_chunk(), find(fs, 1));
        ASSERT_EQ(fs.getsize(), data.size());
        std::vector<uint8_t> back(data.size());
        fs.setposition(0, 0);
        fs.read(back.data(), VemoULong(back.size()));
        EXPECT_EQ(back, data);

        fs.close_chunk();
        EXPECT_EQ(read_chunk(fs, 1), data);
        fs.close();
    }
    VemoFormattedStream reopened(&mem);
    EXPECT_EQ(read_chunk(reopened, 1), data);
    EXPECT_EQ(read_chunk(reopened, 2), (std::vector<uint8_t>{'o', 'k'}));
}

// Converting to stored-as-is puts the plain bytes in place of the compressed form; when that write
// fails the chunk keeps its level and the content is stored compressed again.
TEST(VemoCompressedChunk, FailedConversionToPlainLosesNothing) {
    const std::vector<uint8_t> data = patterned(3000);
    FlakyMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        fs.open_chunk(ctype, 1);
        fs.set_chunk_compression(ctype, 1, 6);
        fs.write(data.data(), VemoULong(data.size()));
        fs.close_chunk();
        write_chunk(fs, 2, {'o', 'k'});
        fs.open_chunk(ctype, 2);
        fs.setposition(1, 0);

        mem.failures = 1;
        EXPECT_EQ(error_id_of([&] { fs.set_chunk_compression(ctype, 1, 0); }), vrx_Err_OSError);
        EXPECT_EQ(find(fs, 1)->compression_level, 6);
        EXPECT_EQ(fs.get_current_chunk(), find(fs, 2));
        EXPECT_EQ(fs.getposition(), 1);
        EXPECT_EQ(fs.get_context_depth(), 0u);
        EXPECT_EQ(read_chunk(fs, 1), data);

        fs.set_chunk_compression(ctype, 1, 0);
        EXPECT_EQ(stored_bytes(fs, mem, 1), data);
        fs.close();
    }
    VemoFormattedStream reopened(&mem);
    EXPECT_EQ(find(reopened, 1)->compression_level, 0);
    EXPECT_EQ(read_chunk(reopened, 1), data);
}

// A compressed chunk whose stored form is refused must not stay open in its stored form:
// reads would deliver the packed bytes and writes would store plain bytes under a level.
TEST(VemoCompressedChunk, RefusedOpenLeavesNoChunkOpen) {
    const std::vector<uint8_t> stored = {0, 0, 0, 9, 1, 2, 3, 4, 5, 6};
    for (const bool by_name : {false, true}) {
        VemoMemStream mem;
        VemoFormattedStream fs(&mem);
        VemoLong id = 1;
        if (by_name) {
            fs.open_chunk(ctype, std::string("packed"), &id);
            fs.write(stored.data(), VemoULong(stored.size()));
            fs.close_chunk();
        } else {
            write_chunk(fs, id, stored);
        }
        find(fs, id)->compression_level = 6;  // claim it is compressed, without converting
        const int error = error_id_of([&] {
            if (by_name)
                fs.open_chunk(ctype, std::string("packed"));
            else
                fs.open_chunk(ctype, id);
        });
        EXPECT_EQ(error, vrx_Err_Compression) << by_name;
        EXPECT_EQ(fs.get_current_chunk(), nullptr) << by_name;
        const uint8_t junk[3] = {0xAA, 0xBB, 0xCC};
        EXPECT_EQ(error_id_of([&] { fs.write(junk, 3); }), vrx_Err_FormattedStreamAccessFault) << by_name;
        EXPECT_EQ(stored_bytes(fs, mem, id), stored) << by_name;
    }
}

// A packed chunk that outgrows its place is stored elsewhere with its new size; the compaction on
// closing goes by that size (it may not move the chunk into a block that holds only the old one),
// and the file reopens with every chunk intact.
TEST(VemoCompressedChunk, AChunkStoredElsewhereIsCompactedByItsNewSize) {
    std::mt19937 rng(3);
    std::vector<uint8_t> noise(300);
    for (auto& b : noise) b = uint8_t(rng());
    const std::vector<uint8_t> first(100, 'a'), last(50, 'c'), zeros(1000, 0);
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        write_chunk(fs, 1, first);
        fs.open_chunk(ctype, 2);
        fs.set_chunk_compression(ctype, 2, 6);
        fs.write(zeros.data(), VemoULong(zeros.size()));
        fs.close_chunk();
        write_chunk(fs, 3, last);
        const VemoULong packed = find(fs, 2)->size;
        ASSERT_LT(packed, first.size());
        // The first chunk's place is free; the noise packs to more than that, so the chunk goes
        // to the end of the file.
        fs.delete_chunk(ctype, 1);
        fs.open_chunk(ctype, 2);
        fs.setsize(0);
        fs.write(noise.data(), VemoULong(noise.size()));
        fs.close_chunk();
        ASSERT_GT(find(fs, 2)->size, first.size());
        EXPECT_EQ(read_chunk(fs, 2), noise);
        fs.close();
        EXPECT_EQ(read_chunk(fs, 2), noise);
        EXPECT_EQ(read_chunk(fs, 3), last);
    }
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(read_chunk(fs, 2), noise);
    EXPECT_EQ(read_chunk(fs, 3), last);
}
