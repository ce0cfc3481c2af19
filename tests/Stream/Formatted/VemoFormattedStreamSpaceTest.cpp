// Where chunks go when they are written, grow, shrink and move, and the compaction run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "fakes/FailingMedium.h"
#include "fakes/RefusingEachWrite.h"
#include "fakes/FailingMemStream.h"
#include "Core/VemoTimeCounter.h"
#include "Stream/Formatted/ContainerTestTools.h"
#include "Stream/Formatted/VemoFormattedStream.h"

using namespace container_test;

namespace {

constexpr VemoULong T = vrf_fourcc("Test");
using Blocks = std::vector<std::pair<VemoULong, VemoULong>>;

// Writes `size` bytes of `fill` over the chunk from position 0.
void put(VemoFormattedStream& fs, VemoLong id, VemoULong size, char fill) {
    fs.open_chunk(T, id);
    std::string data(size, fill);
    fs.write(data.data(), size);
}

std::string get(VemoFormattedStream& fs, VemoLong id) {
    fs.open_chunk(T, id);
    std::string data(fs.getsize(), '\0');
    if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
    return data;
}

VemoFSChunk* chunk(VemoFormattedStream& fs, VemoLong id) { return fs.get_chunk(fs.get_chunk_type_node(T), id); }

Blocks blocks(const VemoFormattedStream& fs) {
    Blocks out;
    for (const auto& b : fs.get_free_blocks()) out.emplace_back(b.offset, b.size);
    return out;
}

VemoULong header_offset(VemoMemStream& mem) {
    const auto bytes = bytes_of(mem);
    return vrf_load_be32(bytes.data() + 4);
}


}  // namespace

TEST(VemoFormattedStreamSpace, ChunksArePlacedOneBehindTheOther) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 100, 'a');
    put(fs, 2, 50, 'b');
    EXPECT_EQ(chunk(fs, 1)->offset, 8u);
    EXPECT_EQ(chunk(fs, 2)->offset, 108u);
    EXPECT_EQ(mem.getsize(), 158u);
    put(fs, 2, 150, 'c');  // the last chunk grows in place
    EXPECT_EQ(chunk(fs, 2)->offset, 108u);
    EXPECT_EQ(mem.getsize(), 258u);
}

TEST(VemoFormattedStreamSpace, GrowingMovesBehindTheLastChunkThenIntoTheFreedPlace) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        put(fs, 1, 100, 'A');
        put(fs, 2, 50, 'B');
        put(fs, 1, 120, 'a');
        EXPECT_EQ(chunk(fs, 1)->offset, 158u);
        EXPECT_EQ(blocks(fs), (Blocks{{8, 100}}));
        EXPECT_EQ(mem.getsize(), 278u);
        fs.open_chunk(T, 2);
        fs.setposition(0, 1);
        fs.write("0123456789", 10);  // B grows from 50 to 60
        EXPECT_EQ(chunk(fs, 2)->offset, 8u);
        EXPECT_EQ(blocks(fs), (Blocks{{68, 90}}));
        EXPECT_EQ(get(fs, 2), std::string(50, 'B') + "0123456789");
        EXPECT_EQ(get(fs, 1), std::string(120, 'a'));
    }
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(get(fs, 2), std::string(50, 'B') + "0123456789");
    EXPECT_EQ(get(fs, 1), std::string(120, 'a'));
}

TEST(VemoFormattedStreamSpace, GrowthChoosesTheLargestFittingBlockLowestOffsetFirst) {
    struct Case {
        VemoULong second_hole;
        VemoULong expected_offset;
        Blocks expected_blocks;
    };
    // Holes (8, 40) and (200, h) around a 10-byte middle chunk at 48 that grows to 30.
    const std::vector<Case> cases = {
        {40, 8, {{38, 20}, {200, 40}}},
        {60, 200, {{8, 50}, {230, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second_hole);
        VemoMemStream mem;
        VemoFormattedStream fs(&mem);
        put(fs, 1, 40, 'h');
        put(fs, 2, 10, 'm');
        put(fs, 3, 142, 'p');
        put(fs, 4, c.second_hole, 'h');
        put(fs, 5, 10, 'l');
        fs.delete_chunk(T, 1);
        fs.delete_chunk(T, 4);
        ASSERT_EQ(blocks(fs), (Blocks{{8, 40}, {200, c.second_hole}}));
        fs.open_chunk(T, 2);
        fs.setsize(30);
        EXPECT_EQ(chunk(fs, 2)->offset, c.expected_offset);
        EXPECT_EQ(blocks(fs), c.expected_blocks);
        fs.open_chunk(T, 2);
        std::string head(10, '\0');
        fs.read(head.data(), 10);
        EXPECT_EQ(head, std::string(10, 'm'));
    }
}

TEST(VemoFormattedStreamSpace, GrowthTakesTheAdjacentFreeBlockFirst) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 10, 'a');
    put(fs, 2, 20, 'b');
    put(fs, 3, 10, 'c');
    fs.delete_chunk(T, 2);
    ASSERT_EQ(blocks(fs), (Blocks{{18, 20}}));
    fs.open_chunk(T, 1);
    fs.setsize(25);
    EXPECT_EQ(chunk(fs, 1)->offset, 8u);
    EXPECT_EQ(blocks(fs), (Blocks{{33, 5}}));
    fs.setsize(30);
    EXPECT_TRUE(blocks(fs).empty()) << "a block used up is removed";
    EXPECT_EQ(chunk(fs, 3)->offset, 38u);
}

TEST(VemoFormattedStreamSpace, DeletingTheLastChunkForgetsItsSpace) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 10, 'a');
    put(fs, 2, 10, 'b');
    fs.delete_chunk(T, 2);
    EXPECT_TRUE(blocks(fs).empty());
    put(fs, 3, 5, 'c');
    EXPECT_EQ(chunk(fs, 3)->offset, 18u);
    // Freed space that reaches the last chunk is merged, then dropped when it lies above it.
    put(fs, 4, 5, 'd');
    fs.delete_chunk(T, 3);
    EXPECT_EQ(blocks(fs), (Blocks{{18, 5}}));
    fs.delete_chunk(T, 4);
    EXPECT_TRUE(blocks(fs).empty());
}

TEST(VemoFormattedStreamSpace, TruncatingToZeroUnplacesAndWritingPlacesAnew) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 10, 'a');
    put(fs, 2, 10, 'b');
    put(fs, 3, 10, 'c');
    fs.open_chunk(T, 2);
    fs.setsize(4);
    EXPECT_EQ(blocks(fs), (Blocks{{22, 6}}));
    fs.setsize(0);
    EXPECT_EQ(chunk(fs, 2)->offset, 0u);
    EXPECT_EQ(blocks(fs), (Blocks{{18, 10}}));
    fs.write("xyz", 3);
    EXPECT_EQ(chunk(fs, 2)->offset, 18u) << "the largest fitting block";
    EXPECT_EQ(get(fs, 2), "xyz");
}

TEST(VemoFormattedStreamSpace, ShrinkingTheLastChunkCutsTheFileAndKeepsThePosition) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 10, 'a');
    put(fs, 2, 10, 'b');
    fs.open_chunk(T, 2);
    fs.setposition(8, 0);
    fs.setsize(5);
    EXPECT_EQ(mem.getsize(), 23u);
    EXPECT_EQ(fs.getposition(), 5);
    fs.setposition(2, 0);
    fs.setsize(9);
    EXPECT_EQ(fs.getposition(), 2) << "growth keeps the position";
}

TEST(VemoFormattedStreamSpace, CompactionWalkthrough) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        put(fs, 9, 100, 'x');
        put(fs, 1, 50, '1');
        put(fs, 2, 90, '2');
        fs.delete_chunk(T, 9);
        ASSERT_EQ(chunk(fs, 1)->offset, 108u);
        ASSERT_EQ(chunk(fs, 2)->offset, 158u);
        ASSERT_EQ(blocks(fs), (Blocks{{8, 100}}));
        fs.compress();
        EXPECT_EQ(chunk(fs, 2)->offset, 8u);
        EXPECT_EQ(chunk(fs, 1)->offset, 108u);
        EXPECT_EQ(blocks(fs), (Blocks{{98, 10}}));
    }
    EXPECT_EQ(header_offset(mem), 158u);
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(chunk(fs, 2)->offset, 8u);
    EXPECT_EQ(chunk(fs, 1)->offset, 108u);
    EXPECT_EQ(blocks(fs), (Blocks{{98, 10}}));
    EXPECT_EQ(get(fs, 1), std::string(50, '1'));
    EXPECT_EQ(get(fs, 2), std::string(90, '2'));
}

TEST(VemoFormattedStreamSpace, CompactionOnDestructionShortensTheFile) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        for (VemoLong i = 0; i < 6; ++i) put(fs, i, 10 + VemoULong(i), char('a' + i));
        fs.delete_chunk(T, 0);
        fs.delete_chunk(T, 2);
    }
    // Whatever moved, every chunk still reads back and the file ends with the header.
    VemoFormattedStream fs(&mem);
    const VemoFSChunk* last = *fs.get_flat_chunks().rbegin();
    EXPECT_EQ(header_offset(mem), last->offset + last->size);
    for (VemoLong i : {1, 3, 4, 5}) EXPECT_EQ(get(fs, i), std::string(10 + i, char('a' + i)));
    EXPECT_EQ(chunk(fs, 0), nullptr);
    EXPECT_EQ(chunk(fs, 2), nullptr);
}

TEST(VemoFormattedStreamSpace, CompactionMovesTheHighestMovableChunkIntoTheLowestBlock) {
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 1, 30, 'a');  // 8..38, becomes the hole (8, 30)
    put(fs, 2, 10, 'b');  // 38..48
    put(fs, 3, 20, 'c');  // 48..68, becomes the hole (48, 20)
    put(fs, 4, 10, 'd');  // 68..78
    put(fs, 5, 25, 'e');  // 78..103
    fs.delete_chunk(T, 1);
    fs.delete_chunk(T, 3);
    ASSERT_EQ(blocks(fs), (Blocks{{8, 30}, {48, 20}}));
    fs.compress();
    // 5 (25) goes to 8, leaving (33, 5); its old place lies above the new last chunk 4.
    // 4 (10) fits only (48, 20) and goes to 48; the rest (58, 10) lies above the new last chunk
    // (4 itself) and is dropped. Nothing else fits (33, 5).
    EXPECT_EQ(chunk(fs, 5)->offset, 8u);
    EXPECT_EQ(chunk(fs, 2)->offset, 38u);
    EXPECT_EQ(chunk(fs, 4)->offset, 48u);
    EXPECT_EQ(blocks(fs), (Blocks{{33, 5}}));
    EXPECT_EQ(get(fs, 5), std::string(25, 'e'));
    EXPECT_EQ(get(fs, 4), std::string(10, 'd'));
}

TEST(VemoFormattedStreamSpace, CompactionTimeLimitZeroMovesNothing) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        put(fs, 9, 100, 'x');
        put(fs, 1, 50, '1');
        fs.delete_chunk(T, 9);
        fs.compress_time_limit = 0;
    }
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(chunk(fs, 1)->offset, 108u);
    EXPECT_EQ(blocks(fs), (Blocks{{8, 100}}));
}

TEST(VemoFormattedStreamSpace, CompactionStopsAtItsTimeLimit) {
    static VemoULong fake_now = 0;
    VemoTimeCounter::set_millisecs_trap([]() -> VemoULong { return fake_now += 600; });
    VemoMemStream mem;
    VemoFormattedStream fs(&mem);
    put(fs, 9, 100, 'x');
    put(fs, 1, 50, '1');
    put(fs, 2, 40, '2');
    fs.delete_chunk(T, 9);
    fs.compress_time_limit = 1;  // the clock advances 600 ms per reading: two chunks at most
    fs.compress();
    VemoTimeCounter::set_millisecs_trap(nullptr);
    EXPECT_EQ(chunk(fs, 2)->offset, 8u) << "the first chunk examined moved";
    EXPECT_EQ(chunk(fs, 1)->offset, 108u) << "the walk stopped before the second move";
}

TEST(VemoFormattedStreamSpace, FailedMoveLeavesTablesPointingAtRealBytes) {
    FailingMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        put(fs, 1, 100, 'A');
        put(fs, 2, 50, 'B');
        mem.fail_from = 158;  // the move behind chunk 2 cannot be written
        fs.open_chunk(T, 1);
        EXPECT_THROW(fs.setsize(120), VemoError);
        EXPECT_EQ(chunk(fs, 1)->offset, 8u);
        EXPECT_EQ(chunk(fs, 1)->size, 100u);
        EXPECT_TRUE(blocks(fs).empty());
        mem.fail_from = -1;
        EXPECT_EQ(get(fs, 1), std::string(100, 'A'));
    }
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(get(fs, 1), std::string(100, 'A'));
    EXPECT_EQ(get(fs, 2), std::string(50, 'B'));
}

// A write that grows a chunk which must move for it: the bytes before the write's position move
// along, the write's own bytes land at the new place, whether the chunk goes behind the last one
// or into a free block, from a write at the start, in the middle or at the end.
TEST(VemoFormattedStreamSpace, AGrowingWriteMovesTheBytesBeforeItAndPutsItsOwnAtTheNewPlace) {
    struct Case {
        bool into_block;
        VemoULong at;
    };
    const std::vector<Case> cases = {{false, 0}, {false, 37}, {false, 100}, {true, 0}, {true, 63}, {true, 100}};
    std::string old(100, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = char('0' + i % 43);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.into_block << " " << c.at);
        VemoMemStream mem;
        std::string expected;
        {
            VemoFormattedStream fs(&mem);
            fs.open_chunk(T, 1);
            fs.write(old.data(), VemoULong(old.size()));
            put(fs, 2, 10, 'm');
            if (c.into_block) {
                put(fs, 3, 200, 'h');
                put(fs, 4, 10, 'l');
                fs.delete_chunk(T, 3);
                ASSERT_EQ(blocks(fs), (Blocks{{118, 200}}));
            }
            const std::string data(130 - c.at, 'w');
            fs.open_chunk(T, 1);
            fs.setposition(VemoLong(c.at), 0);
            fs.write(data.data(), VemoULong(data.size()));
            EXPECT_EQ(fs.getposition(), 130);
            // Behind chunk 2 (at 108, 10 bytes), or at the start of the block freed there.
            EXPECT_EQ(chunk(fs, 1)->offset, 118u);
            EXPECT_EQ(blocks(fs), c.into_block ? (Blocks{{8, 100}, {248, 70}}) : (Blocks{{8, 100}}));
            expected = old.substr(0, c.at) + data;
            EXPECT_EQ(get(fs, 1), expected);
            EXPECT_EQ(get(fs, 2), std::string(10, 'm'));
        }
        VemoFormattedStream fs(&mem);
        EXPECT_EQ(get(fs, 1), expected);
        EXPECT_EQ(get(fs, 2), std::string(10, 'm'));
    }
}

// A growing write whose bytes cannot be written at the chunk's new place leaves the chunk where
// and as it was.
TEST(VemoFormattedStreamSpace, AFailedGrowingWriteLeavesTheChunkAsItWas) {
    for (const VemoULong at : {VemoULong(0), VemoULong(40)}) {
        SCOPED_TRACE(at);
        FailingMemStream mem;
        {
            VemoFormattedStream fs(&mem);
            put(fs, 1, 100, 'A');
            put(fs, 2, 50, 'B');
            mem.fail_from = 158;  // nothing can be written behind chunk 2
            fs.open_chunk(T, 1);
            fs.setposition(VemoLong(at), 0);
            const std::string data(120 - at, 'w');
            EXPECT_THROW(fs.write(data.data(), VemoULong(data.size())), VemoError);
            EXPECT_EQ(chunk(fs, 1)->offset, 8u);
            EXPECT_EQ(chunk(fs, 1)->size, 100u);
            EXPECT_TRUE(blocks(fs).empty());
            mem.fail_from = -1;
            EXPECT_EQ(get(fs, 1), std::string(100, 'A'));
            // Written again, it moves.
            fs.open_chunk(T, 1);
            fs.setposition(VemoLong(at), 0);
            fs.write(data.data(), VemoULong(data.size()));
            EXPECT_EQ(get(fs, 1), std::string(at, 'A') + data);
        }
        VemoFormattedStream fs(&mem);
        EXPECT_EQ(get(fs, 1), std::string(at, 'A') + std::string(120 - at, 'w'));
        EXPECT_EQ(get(fs, 2), std::string(50, 'B'));
    }
}

namespace {

// Where every chunk of the test type lies and how it is stored, and the free list.
struct Layout {
    std::vector<std::tuple<VemoLong, VemoULong, VemoULong, uint16_t>> chunks;
    Blocks free;
    bool operator==(const Layout&) const = default;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << "chunks";
    for (const auto& [id, offset, size, level] : l.chunks) *os << " (" << id << ", " << offset << ", " << size << ", " << level << ")";
    *os << "; free";
    for (const auto& [offset, size] : l.free) *os << " (" << offset << ", " << size << ")";
}

Layout layout(VemoFormattedStream& fs) {
    Layout out;
    if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T))
        for (const auto& c : node->chunks) out.chunks.emplace_back(c.id, c.offset, c.size, c.compression_level);
    out.free = blocks(fs);
    return out;
}

std::map<VemoLong, std::string> contents(VemoFormattedStream& fs) {
    std::map<VemoLong, std::string> out;
    std::vector<VemoLong> ids;
    if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T))
        for (const auto& c : node->chunks) ids.push_back(c.id);
    for (const VemoLong id : ids) out[id] = get(fs, id);
    fs.close_chunk();
    return out;
}

// After a call the medium refused: with the medium healed, the tables and the contents are
// still what they were before the call; then the container is closed, to be reopened.
void expect_as_before_then_close(FailingMedium& medium, VemoFormattedStream& fs, const Layout& tables,
                                 const std::map<VemoLong, std::string>& before) {
    medium.heal();
    EXPECT_EQ(layout(fs), tables);
    EXPECT_EQ(contents(fs), before);
    fs.close();
}

}  // namespace

// A write refused by the medium, for a chunk that grows where it lies or is placed for the first
// time, in space that holds a deleted chunk's bytes ('D'): the chunk, the free list and the other
// chunks stay as they were, none of the deleted bytes become part of the chunk, and so it is
// after the container is closed and reopened. On a medium that holds nothing from some byte on, a
// write over a chunk's end is refused before any of the chunk's own bytes change.
TEST(VemoFormattedStreamSpace, ARefusedWriteLeavesAChunkThatWouldGrowInPlaceAsItWas) {
    struct Case {
        const char* what;
        std::function<void(VemoFormattedStream&)> arrange;
        VemoLong id;
        VemoULong at, length;
        int64_t full_at;  // the medium holds no byte from here on; -1: it refuses every write
    };
    const auto deleted_behind = [](VemoFormattedStream& fs) {
        put(fs, 1, 100, 'A');
        put(fs, 2, 50, 'D');
        put(fs, 3, 10, 'C');
        fs.delete_chunk(T, 2);
        ASSERT_EQ(blocks(fs), (Blocks{{108, 50}}));
    };
    const auto deleted_at_end = [](VemoFormattedStream& fs) {
        put(fs, 1, 100, 'A');
        put(fs, 2, 50, 'D');
        fs.delete_chunk(T, 2);  // the last chunk: its space is forgotten, its bytes stay
        ASSERT_TRUE(blocks(fs).empty());
    };
    const auto empty_chunk_4 = [](VemoFormattedStream& fs) {
        fs.open_chunk(T, 4);
        fs.close_chunk();
    };
    const std::vector<Case> cases = {
        {"appending into the free block behind", deleted_behind, 1, 100, 30, -1},
        {"writing over its end into the free block behind", deleted_behind, 1, 60, 70, 108},
        {"the last chunk appending", deleted_at_end, 1, 100, 30, -1},
        {"the last chunk written over its end", deleted_at_end, 1, 60, 70, 108},
        {"an empty chunk placed in a free block",
         [&](VemoFormattedStream& fs) {
             deleted_behind(fs);
             empty_chunk_4(fs);
         },
         4, 0, 40, -1},
        {"an empty chunk placed behind the last chunk",
         [&](VemoFormattedStream& fs) {
             deleted_at_end(fs);
             empty_chunk_4(fs);
         },
         4, 0, 40, -1},
        {"an empty chunk placed first in the file",
         [&](VemoFormattedStream& fs) {
             put(fs, 2, 50, 'D');
             fs.delete_chunk(T, 2);
             empty_chunk_4(fs);
         },
         4, 0, 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingMedium medium;
        std::map<VemoLong, std::string> before;
        const std::string data(c.length, 'w');
        {
            VemoFormattedStream fs(&medium);
            c.arrange(fs);
            if (HasFatalFailure()) return;
            before = contents(fs);
            const Layout tables = layout(fs);
            fs.open_chunk(T, c.id);
            fs.setposition(VemoLong(c.at), 0);
            if (c.full_at < 0)
                medium.fail_after_writes(0);
            else
                medium.fail_from_byte(c.full_at);
            EXPECT_THROW(fs.write(data.data(), c.length), VemoError);
            expect_as_before_then_close(medium, fs, tables, before);
        }
        VemoFormattedStream fs(&medium);
        EXPECT_EQ(contents(fs), before) << "reopened";
        // The medium healed, the same write stores the chunk.
        fs.open_chunk(T, c.id);
        fs.setposition(VemoLong(c.at), 0);
        fs.write(data.data(), c.length);
        EXPECT_EQ(get(fs, c.id), before[c.id].substr(0, c.at) + data);
    }
}

// The first content replace_chunk stores, into a chunk that is empty or that the call creates,
// stored as is or compressed, refused by the medium where a deleted chunk's bytes lie: the tables
// are as they were (a chunk the call made is gone again, an empty one keeps its level), also
// after the container is closed and reopened.
TEST(VemoFormattedStreamSpace, ARefusedFirstReplaceLeavesTheTablesAsTheyWere) {
    const std::string data(40, 'w');
    for (const bool exists : {true, false}) {
        for (const uint16_t level : {uint16_t(0), uint16_t(6)}) {
            SCOPED_TRACE(testing::Message() << (exists ? "empty chunk" : "missing chunk") << ", level " << level);
            FailingMedium medium;
            std::map<VemoLong, std::string> before;
            {
                VemoFormattedStream fs(&medium);
                put(fs, 1, 100, 'A');
                put(fs, 2, 50, 'D');
                put(fs, 3, 10, 'C');
                fs.delete_chunk(T, 2);
                if (exists) {
                    fs.open_chunk(T, 4);
                    fs.close_chunk();
                }
                before = contents(fs);
                const Layout tables = layout(fs);
                medium.fail_after_writes(0);
                EXPECT_THROW(fs.replace_chunk(T, 4, data.data(), VemoULong(data.size()), level), VemoError);
                expect_as_before_then_close(medium, fs, tables, before);
            }
            VemoFormattedStream fs(&medium);
            EXPECT_EQ(contents(fs), before) << "reopened";
            fs.replace_chunk(T, 4, data.data(), VemoULong(data.size()), level);
            EXPECT_EQ(chunk(fs, 4)->compression_level, level);
            EXPECT_EQ(get(fs, 4), data);
        }
    }
}

namespace {

// Chunks 1 (300 bytes), 2 (50) and 3 (10), all stored as is, and the header stored behind them.
void store_three(VemoFormattedStream& fs) {
    put(fs, 1, 300, 'A');
    put(fs, 2, 50, 'B');
    put(fs, 3, 10, 'C');
    fs.close();
}

}  // namespace

// A chunk stored as is and converted to level 6 while it is open holds its plain bytes until its
// copy is stored packed. When that write-back is refused and the copy goes (at destruction, after
// close() reported the refusal, or superseded by a refused replace_chunk), the chunk takes back
// the level of the bytes it holds: the header saved afterwards describes them, and the file opens
// with every chunk's content. Once the medium heals, the same conversion is stored.
TEST(VemoFormattedStreamSpace, AConvertedChunkWhoseCopyIsDroppedKeepsTheLevelOfItsBytes) {
    const std::string replacement(400, 'r');
    std::map<VemoLong, std::string> before;
    Layout tables;
    const std::vector<std::pair<const char*, std::function<void(FailingMedium&, VemoFormattedStream&)>>> drops = {
        {"refused at destruction", [](FailingMedium& medium, VemoFormattedStream&) { medium.fail_nth_write(1); }},
        {"refused by close(), then at destruction",
         [](FailingMedium& medium, VemoFormattedStream& fs) {
             medium.fail_nth_write(1);
             EXPECT_THROW(fs.close(), VemoError);
             medium.fail_nth_write(1);
         }},
        {"superseded by a refused replace",
         [&](FailingMedium& medium, VemoFormattedStream& fs) {
             medium.fail_after_writes(0);
             const VemoLong id = fs.get_current_chunk()->id;
             EXPECT_THROW(fs.replace_chunk(T, id, replacement.data(), VemoULong(replacement.size()), 6), VemoError);
             expect_as_before_then_close(medium, fs, tables, before);
         }},
    };
    for (const VemoLong id : {VemoLong(1), VemoLong(3)}) {  // below the others, and the last chunk
        for (const auto& [what, drop] : drops) {
            SCOPED_TRACE(testing::Message() << "chunk " << id << ", " << what);
            FailingMedium medium;
            {
                VemoFormattedStream fs(&medium);
                store_three(fs);
                before = contents(fs);
                tables = layout(fs);
                fs.open_chunk(T, id);
                fs.setposition(2, 0);
                fs.set_chunk_compression(T, id, 6);
                ASSERT_EQ(chunk(fs, id)->compression_level, 6);
                drop(medium, fs);
            }
            medium.heal();
            {
                VemoFormattedStream fs(&medium);
                EXPECT_EQ(chunk(fs, id)->compression_level, 0);
                EXPECT_EQ(contents(fs), before) << "reopened";
                fs.set_chunk_compression(T, id, 6);
                fs.close();
            }
            VemoFormattedStream fs(&medium);
            EXPECT_EQ(chunk(fs, id)->compression_level, 6);
            EXPECT_EQ(contents(fs), before) << "converted on the healed medium";
        }
    }
}

// A level change whose write is refused, by a passing fault at each of the writes it makes or by
// a medium that refuses every write: however the call ends, the caller's chunk is the open one again at its position
// (or none is open), the context stack is as deep as before, the converted chunk keeps its level
// and content, the caller's next write lands in the caller's chunk, and that chunk can be deleted
// once the caller's own context is restored.
TEST(VemoFormattedStreamSpace, ALevelChangeWhoseWriteIsRefusedGivesTheCallerItsChunkBack) {
    struct Caller {
        const char* what;
        // Opens the caller's chunk (2) at position 3, or none, after the file is stored; answers
        // the content the caller's chunk holds by then.
        std::function<std::string(VemoFormattedStream&)> arrange;
        bool own_context;
    };
    const std::vector<Caller> callers = {
        {"no chunk open", [](VemoFormattedStream&) { return std::string(50, 'B'); }, false},
        {"a chunk stored as is, under a context of its own",
         [](VemoFormattedStream& fs) {
             fs.open_chunk(T, 2);
             fs.store_stream_context();
             fs.setposition(3, 0);
             return std::string(50, 'B');
         },
         true},
        {"a compressed chunk with a changed copy",
         [](VemoFormattedStream& fs) {
             fs.set_chunk_compression(T, 2, 6);
             fs.close();
             fs.open_chunk(T, 2);
             fs.write("xyz", 3);
             return "xyz" + std::string(47, 'B');
         },
         false},
    };
    struct Change {
        const char* what;
        uint16_t from, to;
    };
    const std::vector<Change> changes = {{"stored as is to level 6", 0, 6}, {"level 6 to stored as is", 6, 0}};

    for (const Change& change : changes) {
        for (const Caller& caller : callers) {
            // The writes the change makes on a healthy medium, each of which is then refused in
            // turn; 0 stands for a medium that refuses them all.
            const auto run = [&](int refused, int* writes) {
                FailingMedium medium;
                VemoFormattedStream fs(&medium);
                store_three(fs);
                if (change.from != 0) {
                    fs.set_chunk_compression(T, 1, change.from);
                    fs.close();
                }
                std::map<VemoLong, std::string> expected = contents(fs);
                expected[2] = caller.arrange(fs);
                const size_t depth = fs.get_context_depth();
                VemoFSChunk* const own = fs.get_current_chunk();
                const VemoLong position = own ? fs.getposition() : 0;
                const int writes_before = medium.writes;
                if (writes) {
                    fs.set_chunk_compression(T, 1, change.to);
                    *writes = medium.writes - writes_before;
                    return;
                }
                if (refused > 0)
                    medium.fail_nth_write(refused);
                else
                    medium.fail_after_writes(0);
                EXPECT_THROW(fs.set_chunk_compression(T, 1, change.to), VemoError);
                medium.heal();

                EXPECT_EQ(fs.get_current_chunk(), own);
                EXPECT_EQ(fs.get_context_depth(), depth);
                EXPECT_EQ(chunk(fs, 1)->context_count, 0);
                EXPECT_EQ(chunk(fs, 1)->compression_level, change.from);
                if (own) {
                    EXPECT_EQ(fs.getposition(), position);
                    fs.write("W", 1);
                    expected[2][size_t(position)] = 'W';
                } else {
                    EXPECT_THROW(fs.write("W", 1), VemoError);
                }
                if (caller.own_context) fs.restore_stream_context();
                EXPECT_EQ(fs.get_context_depth(), 0u);
                EXPECT_EQ(contents(fs), expected);
                EXPECT_NO_THROW(fs.delete_chunk(T, 2));
                EXPECT_EQ(chunk(fs, 2), nullptr);
                expected.erase(2);
                fs.close();
                VemoFormattedStream reopened(&medium);
                EXPECT_EQ(chunk(reopened, 1)->compression_level, change.from);
                EXPECT_EQ(contents(reopened), expected) << "reopened";
            };
            SCOPED_TRACE(testing::Message() << change.what << ", " << caller.what);
            run_refusing_each_write(run);
        }
    }
}

TEST(VemoFormattedStreamSpace, DestructorSwallowsErrorsCloseReportsThem) {
    FailingMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        put(fs, 1, 10, 'a');
        mem.fail_from = 18;  // the header cannot be written
        EXPECT_THROW(fs.close(), VemoError);
    }
    mem.fail_from = -1;
    const auto bytes = bytes_of(mem);
    EXPECT_EQ(vrf_load_be32(bytes.data() + 4), 0u) << "no header offset was recorded";
}

// Random work checked against a plain model: contents always read back, chunks never overlap,
// free blocks stay merged and below the last chunk, and every reopen sees the same contents.
TEST(VemoFormattedStreamSpace, RandomWorkKeepsContentsAndInvariants) {
    std::mt19937 rng(1234);
    VemoMemStream mem;
    std::map<VemoLong, std::string> model;
    auto check = [&](VemoFormattedStream& fs) {
        std::vector<std::pair<VemoULong, VemoULong>> ranges;
        for (const VemoFSChunk* c : fs.get_flat_chunks())
            if (c->size) ranges.emplace_back(c->offset, c->size);
        for (const auto& b : fs.get_free_blocks()) ranges.emplace_back(b.offset, b.size);
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i) {
            ASSERT_LE(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first);
        }
        const auto& fb = fs.get_free_blocks();
        for (size_t i = 1; i < fb.size(); ++i) ASSERT_LT(fb[i - 1].offset + fb[i - 1].size, fb[i].offset);
        if (!fb.empty()) {
            ASSERT_LT(fb.back().offset, (*fs.get_flat_chunks().rbegin())->offset);
        }
        for (const auto& [id, data] : model) ASSERT_EQ(get(fs, id), data) << id;
    };
    for (int round = 0; round < 6; ++round) {
        VemoFormattedStream fs(&mem);
        check(fs);
        for (int step = 0; step < 300; ++step) {
            const VemoLong id = VemoLong(rng() % 24);
            switch (rng() % 5) {
                case 0:
                case 1: {  // write somewhere inside or past the end
                    fs.open_chunk(T, id);
                    std::string& d = model[id];
                    const VemoULong at = VemoULong(rng() % (d.size() + 1));
                    const std::string data(rng() % 300, char('a' + rng() % 26));
                    fs.setposition(VemoLong(at), 0);
                    fs.write(data.data(), VemoULong(data.size()));
                    if (d.size() < at + data.size()) d.resize(at + data.size());
                    d.replace(at, data.size(), data);
                    break;
                }
                case 2: {
                    fs.open_chunk(T, id);
                    std::string& d = model[id];
                    const VemoULong n = VemoULong(rng() % 400);
                    fs.setsize(n);
                    d.resize(n, d.size() < n ? '?' : ' ');
                    // Bytes a chunk gains by setsize are unspecified; make them known.
                    if (n) {
                        fs.setposition(0, 0);
                        fs.write(d.data(), n);
                    }
                    break;
                }
                case 3:
                    fs.delete_chunk(T, id);
                    model.erase(id);
                    break;
                default:
                    if (model.count(id)) {
                        ASSERT_EQ(get(fs, id), model[id]);
                    }
                    break;
            }
            check(fs);
            if (HasFatalFailure()) return;
        }
    }
    VemoFormattedStream fs(&mem);
    check(fs);
}

// The compaction rule done the plain way, over copies of the tables: a full scan picks the highest
// chunk that some block below it can hold and moves it into the lowest block that holds it; the
// rest of that block stays free, blocks above the new last chunk are forgotten, and the old place
// (when below the last chunk) joins its free neighbours. No stored header holds anything here.
void plain_compaction(std::map<VemoLong, std::pair<VemoULong, VemoULong>>& placed, Blocks& free) {
    for (;;) {
        VemoLong pick = -1;
        for (const auto& [id, c] : placed) {
            bool fits = false;
            for (const auto& b : free) fits = fits || (b.first < c.first && b.second >= c.second);
            if (fits && (pick < 0 || c.first > placed[pick].first)) pick = id;
        }
        if (pick < 0) return;
        auto& c = placed[pick];
        const auto old = c;
        size_t t = 0;
        while (free[t].second < c.second) ++t;
        c.first = free[t].first;
        free[t].first += old.second;
        free[t].second -= old.second;
        if (free[t].second == 0) free.erase(free.begin() + std::ptrdiff_t(t));
        VemoULong last = 0;
        for (const auto& [id, p] : placed) last = std::max(last, p.first);
        std::erase_if(free, [last](const auto& b) { return b.first > last; });
        if (old.first >= last) continue;
        std::pair<VemoULong, VemoULong> joined = old;
        std::erase_if(free, [&joined](const auto& b) {
            if (b.first + b.second == joined.first) {
                joined = {b.first, b.second + joined.second};
                return true;
            }
            return false;
        });
        std::erase_if(free, [&joined](const auto& b) {
            if (b.first == joined.first + joined.second) {
                joined.second += b.second;
                return true;
            }
            return false;
        });
        free.insert(std::upper_bound(free.begin(), free.end(), joined), joined);
    }
}

// The compaction run skips searches it has shown to be fruitless; on fragmented containers,
// where freed places often join their free neighbours, it must still move exactly what the
// plain rule moves, to the same places, whatever the mix of small and large chunks erased and grown.
TEST(VemoFormattedStreamSpace, CompactionMovesWhatThePlainRuleMoves) {
    struct Case {
        unsigned seeds;
        int fewest;        // chunks written
        int more;          // up to this many more
        unsigned largest;  // sizes 1 to this
        unsigned erased;   // out of 10 chunks, erased
        unsigned grown;    // and grown
    };
    const Case cases[] = {
        {40, 60, 120, 60, 3, 1},
        {4, 150, 150, 200, 2, 2},
        {4, 150, 150, 30, 5, 1},
        {4, 150, 150, 200, 1, 4},
    };
    for (const Case& k : cases)
        for (unsigned seed = 1; seed <= k.seeds; ++seed) {
            std::mt19937 rng(seed);
            VemoMemStream mem;
            VemoFormattedStream fs(&mem);
            std::map<VemoLong, std::string> contents;
            const int count = k.fewest + int(rng() % unsigned(k.more));
            for (VemoLong id = 0; id < count; ++id) {
                contents[id] = std::string(1 + rng() % k.largest, char('a' + id % 26));
                put(fs, id, VemoULong(contents[id].size()), contents[id][0]);
            }
            for (VemoLong id = 0; id < count; ++id) {
                const unsigned r = rng() % 10;
                if (r < k.erased) {
                    fs.delete_chunk(T, id);
                    contents.erase(id);
                } else if (r < k.erased + k.grown) {
                    contents[id] += std::string(1 + rng() % 30, contents[id][0]);
                    put(fs, id, VemoULong(contents[id].size()), contents[id][0]);
                }
            }
            std::map<VemoLong, std::pair<VemoULong, VemoULong>> placed;
            for (const auto& [id, data] : contents) placed[id] = {chunk(fs, id)->offset, chunk(fs, id)->size};
            Blocks free = blocks(fs);
            plain_compaction(placed, free);
            fs.compress();
            for (const auto& [id, p] : placed)
                ASSERT_EQ(chunk(fs, id)->offset, p.first) << "seed " << seed << " id " << id;
            ASSERT_EQ(blocks(fs), free) << "seed " << seed;
            for (const auto& [id, data] : contents)
                ASSERT_EQ(get(fs, id), data) << "seed " << seed << " id " << id;
        }
}

// Compaction that moves the last two chunks down leaves several free blocks above the new last
// chunk; none of them may survive, or the header saved behind the last chunk would lie inside a
// recorded free block and the file would not open again.
TEST(VemoFormattedStreamSpace, CompactionForgetsEveryBlockAboveTheNewLastChunk) {
    const std::vector<std::pair<VemoULong, VemoULong>> layout = {{8, 32},   {40, 35},  {75, 32},
                                                                 {107, 22}, {311, 29}, {348, 24}};
    const Blocks free_space = {{129, 130}, {267, 44}, {340, 8}};
    const VemoULong header_at = 372;
    Bytes file;
    file.raw("0VF3").u32(header_at);
    file.v.resize(header_at, 0xEE);
    for (size_t i = 0; i < layout.size(); ++i)
        std::fill_n(file.v.begin() + layout[i].first, layout[i].second, uint8_t('a' + i));
    file.u32(1).four("Test").u32(VemoULong(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i)
        file.u32(VemoULong(i + 1)).u32(layout[i].first).u32(layout[i].second).text("").u16(0);
    file.u32(VemoULong(free_space.size()));
    for (const auto& [offset, size] : free_space) file.u32(offset).u32(size);

    VemoMemStream mem;
    fill(mem, file.v);
    {
        VemoFormattedStream fs(&mem);
        ASSERT_EQ(blocks(fs), free_space);
        fs.set_header_modified();
        fs.compress();
        EXPECT_EQ(chunk(fs, 6)->offset, 129u);
        EXPECT_EQ(chunk(fs, 5)->offset, 153u);
        EXPECT_EQ(blocks(fs), Blocks{});
        fs.close();
    }
    EXPECT_EQ(header_offset(mem), 182u);
    VemoFormattedStream fs(&mem);
    EXPECT_EQ(blocks(fs), Blocks{});
    const VemoULong expected_offsets[] = {8, 40, 75, 107, 153, 129};
    for (size_t i = 0; i < layout.size(); ++i) {
        const VemoLong id = VemoLong(i + 1);
        EXPECT_EQ(chunk(fs, id)->offset, expected_offsets[i]) << id;
        EXPECT_EQ(get(fs, id), std::string(layout[i].second, char('a' + i))) << id;
    }
}

// A loaded file may leave bytes that belong to no chunk and no block, so free blocks need not
// touch. When the last placed chunk goes (deleted or cut to nothing), a block below it that is
// cut off by such a gap must go too: otherwise the next chunk placed at the start of the data and
// a chunk given that block would share bytes.
TEST(VemoFormattedStreamSpace, FreeSpaceBehindAGapIsForgottenWithTheLastChunk) {
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "last chunk cut to nothing" : "last chunk deleted");
        const VemoULong header_at = 40;
        Bytes file;
        file.raw("0VF3").u32(header_at);
        file.v.resize(header_at, 0xEE);  // A at (8, 10), a gap 18..30, B at (30, 10)
        file.u32(1).four("Test").u32(2);
        file.u32(1).u32(8).u32(10).text("").u16(0);
        file.u32(2).u32(30).u32(10).text("").u16(0);
        file.u32(0);
        VemoMemStream mem;
        fill(mem, file.v);
        {
            VemoFormattedStream fs(&mem);
            fs.delete_chunk(T, 1);
            fs.write_header();  // A's bytes are free once no stored header gives them to it
            ASSERT_EQ(blocks(fs), (Blocks{{8, 10}}));
            if (truncate) {
                fs.open_chunk(T, 2);
                fs.setsize(0);
                fs.close_chunk();
            } else {
                fs.delete_chunk(T, 2);
            }
            EXPECT_EQ(blocks(fs), Blocks{});
            put(fs, 3, 12, 'c');
            put(fs, 4, 5, 'd');
            EXPECT_EQ(chunk(fs, 3)->offset, 8u);
            EXPECT_EQ(chunk(fs, 4)->offset, 20u);
            EXPECT_EQ(get(fs, 3), std::string(12, 'c'));
            fs.close();
        }
        VemoFormattedStream fs(&mem);
        EXPECT_EQ(get(fs, 3), std::string(12, 'c'));
        EXPECT_EQ(get(fs, 4), std::string(5, 'd'));
    }
}
