// Opening, reading, writing, positioning, naming, contexts, deleting and copying chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/Formatted/ContainerTestTools.h"
#include "Stream/Formatted/VemoFormattedStream.h"

using namespace container_test;

namespace {

// Used as the chunk type in most tests; U serves where a second type must exist beside T.
constexpr VemoULong T = vrf_fourcc("Test");
constexpr VemoULong U = vrf_fourcc("Uuuu");

// mem is declared before fs, so it is built first and destroyed last; fs can write its header into
// mem from its destructor.
class ContainerAccess : public ::testing::Test {
protected:
    VemoMemStream mem;
    VemoFormattedStream fs{&mem};

    // Opening creates the chunk if it is missing. Cutting it to zero before writing means a
    // shorter value leaves no tail of the earlier content.
    void put(VemoULong type, VemoLong id, const std::string& data) {
        fs.open_chunk(type, id);
        fs.setsize(0);
        fs.write(data.data(), VemoULong(data.size()));
    }
    // Reads the whole chunk from the start. The read is skipped for an empty chunk, so only
    // non-empty chunks are read.
    std::string get(VemoULong type, VemoLong id) {
        fs.open_chunk(type, id);
        std::string data(fs.getsize(), '\0');
        if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
        return data;
    }
    // Looks a chunk up without opening it. Tests below show this yields nullptr once the type is
    // gone, with the node itself null.
    VemoFSChunk* chunk(VemoULong type, VemoLong id) { return fs.get_chunk(fs.get_chunk_type_node(type), id); }
    // The id starts at -7 so that a test can tell that open_chunk filled it in.
    VemoLong open_named(VemoULong type, const std::string& name) {
        VemoLong id = -7;
        fs.open_chunk(type, name, &id);
        return id;
    }
};

// Returns the id of the VemoError that f throws, or vrx_Err_Null when f returns normally. Any
// other exception passes through.
vrx_ErrorId error_id_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return e.error_id;
    }
    return vrx_Err_Null;
}

}  // namespace

TEST_F(ContainerAccess, OpeningAMissingChunkCreatesItEmpty) {
    // Storing the header first clears the modified flag, so the check after open_chunk shows that
    // creating a chunk marks the header modified.
    fs.write_header();
    ASSERT_FALSE(fs.is_header_modified());
    fs.open_chunk(T, 42);
    VemoFSChunk* c = chunk(T, 42);
    ASSERT_NE(c, nullptr);
    // A new chunk has no place in the file yet: offset and size are both 0 until something is
    // written.
    EXPECT_EQ(c->offset, 0u);
    EXPECT_EQ(c->size, 0u);
    EXPECT_TRUE(fs.is_header_modified());
    char b;
    // An empty chunk has no byte at position 0, so even a one-byte read faults.
    EXPECT_EQ(error_id_of([&] { fs.read(&b, 1); }), vrx_Err_FormattedStreamAccessFault);
    fs.write("0123456789", 10);
    EXPECT_EQ(c->size, 10u);
    // Placed at the end, but behind the header write_header stored at 8: the head points at it.
    EXPECT_EQ(c->offset, 8u + 36u);
    // 8 for the head plus 36 for the stored header gives 44. The write leaves the position after
    // the ten bytes it wrote.
    EXPECT_EQ(fs.getposition(), 10);
}

TEST_F(ContainerAccess, EveryAccessWithoutOpenChunkFaults) {
    char b[4] = {};
    const std::vector<std::function<void()>> calls = {
        [&] { fs.read(b, 1); },         [&] { fs.write(b, 1); }, [&] { fs.getsize(); },
        [&] { fs.getposition(); },      [&] { fs.setsize(3); },  [&] { fs.setposition(0, 0); },
    };
    // All six calls throw the same access fault when no chunk is open.
    for (const auto& call : calls) EXPECT_EQ(error_id_of(call), vrx_Err_FormattedStreamAccessFault);
    fs.close_chunk();  // harmless
}

TEST_F(ContainerAccess, ReadingPastTheEndFaultsAndReadsNothing) {
    put(T, 1, "abc");
    fs.setposition(1, 0);
    char b[4] = {'-', '-', '-', '-'};
    // From position 1 only two bytes remain, so a three-byte read faults as a whole. It copies
    // nothing and does not move the position.
    EXPECT_EQ(error_id_of([&] { fs.read(b, 3); }), vrx_Err_FormattedStreamAccessFault);
    EXPECT_EQ(std::string(b, 4), "----");
    EXPECT_EQ(fs.getposition(), 1);
    fs.read(b, 2);
    EXPECT_EQ(std::string(b, 2), "bc");
}

TEST_F(ContainerAccess, PositionsAreCutToTheChunk) {
    put(T, 1, "abc");
    struct Case {
        VemoLong offset;
        int16_t mode;
        VemoLong expected;
    };
    fs.setposition(1, 0);
    // Traced from position 1 in a 3-byte chunk. {5,0}: 5 from the start is cut to 3. {1,1}: 1 back
    // from the end gives 2. {0,7}: an unknown mode leaves 2. {-1,2}: 1 back from the current 2
    // gives 1. {-5,2} and {-1,0}: a target below zero ends at 3, not 0. {0,1}: the end itself, 3.
    for (const Case& c : std::vector<Case>{{5, 0, 3}, {1, 1, 2}, {0, 7, 2}, {-1, 2, 1}, {-5, 2, 3}, {-1, 0, 3}, {0, 1, 3}}) {
        fs.setposition(c.offset, c.mode);
        EXPECT_EQ(fs.getposition(), c.expected) << c.offset << " mode " << c.mode;
    }
}

TEST_F(ContainerAccess, WritingPastTheEndGrowsTheChunk) {
    put(T, 1, "abcd");
    fs.setposition(2, 0);
    // Writing four bytes from position 2 replaces "cd" and reaches 2 + 4 = 6 bytes.
    fs.write("WXYZ", 4);
    EXPECT_EQ(fs.getsize(), 6u);
    EXPECT_EQ(get(T, 1), "abWXYZ");
}

TEST_F(ContainerAccess, EncodedValuesGoThroughTheChunk) {
    fs.open_chunk(T, 1);
    fs << int32_t(-2) << std::string("name") << true;
    // Reopening the same chunk puts the position back at 0, so the values read back in the order
    // they were written.
    fs.open_chunk(T, 1);
    int32_t v = 0;
    std::string s;
    bool b = false;
    fs >> v >> s >> b;
    EXPECT_EQ(v, -2);
    EXPECT_EQ(s, "name");
    EXPECT_TRUE(b);
    // The int32 takes 4 bytes, the four-character string 10 and the bool 2.
    EXPECT_EQ(fs.getsize(), 4u + 10u + 2u);
}

TEST_F(ContainerAccess, OpeningByNameNumbersNewChunksFromTheLowestFreeId) {
    EXPECT_EQ(open_named(T, "first"), 0);
    fs.write("1", 1);
    EXPECT_EQ(open_named(T, "first"), 0);
    EXPECT_EQ(fs.getsize(), 1u);
    EXPECT_EQ(open_named(T, "second"), 1);
    EXPECT_EQ(chunk(T, 1)->name, "second");
    put(U, 0, "x");
    put(U, 1, "x");
    put(U, 3, "x");
    // U holds ids 0, 1 and 3. The lowest free id from 0 is 2, and from 3 it is 4. A free start
    // such as -3 is returned as it is, and a type with no chunks returns the start.
    EXPECT_EQ(fs.get_unique_chunkid(U), 2);
    EXPECT_EQ(fs.get_unique_chunkid(U, 3), 4);
    EXPECT_EQ(fs.get_unique_chunkid(U, -3), -3);
    EXPECT_EQ(fs.get_unique_chunkid(vrf_fourcc("None")), 0);
    EXPECT_EQ(fs.get_unique_chunkid(vrf_fourcc("None"), 17), 17);
    fs.delete_chunk(U, 0);
    EXPECT_EQ(fs.get_unique_chunkid(U), 0) << "a deleted id is free again";
    // After the delete, 0 is free again and goes to "n". Then 1 and 3 are taken, so "m" gets 2.
    EXPECT_EQ(open_named(U, "n"), 0);
    EXPECT_EQ(open_named(U, "m"), 2);
}

TEST_F(ContainerAccess, NamesPassToTheNextChunkCarryingThem) {
    put(T, 1, "a");
    put(T, 2, "b");
    put(T, 3, "c");
    VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T);
    // Two chunks share a name: the index holds the one named last.
    fs.update_chkname_FMNames(node, node->ids.at(1), "dup");
    fs.update_chkname_FMNames(node, node->ids.at(2), "dup");
    EXPECT_EQ(fs.get_chunk(node, std::string("dup")), chunk(T, 2));
    // The empty name is indexed like any other. Chunks 1 and 2 now carry "dup", so the unnamed
    // chunk found is 3.
    EXPECT_EQ(fs.get_chunk(node, std::string()), chunk(T, 3));
    fs.delete_chunk(T, 2);
    EXPECT_EQ(fs.get_chunk(node, std::string("dup")), chunk(T, 1));
    // Renaming the holder of a shared name hands the name on.
    put(T, 4, "d");
    fs.update_chkname_FMNames(node, node->ids.at(4), "dup");
    EXPECT_EQ(fs.get_chunk(node, std::string("dup")), chunk(T, 4));
    fs.update_chkname_FMNames(node, node->ids.at(4), "other");
    EXPECT_EQ(fs.get_chunk(node, std::string("dup")), chunk(T, 1));
    // Deleting an unnamed chunk makes the first remaining unnamed one the one found.
    put(T, 5, "e");
    put(T, 6, "f");
    EXPECT_EQ(fs.get_chunk(node, std::string()), chunk(T, 6));
    fs.delete_chunk(T, 6);
    // Chunks 3 and 5 remain unnamed, and 3 is the one found.
    EXPECT_EQ(fs.get_chunk(node, std::string()), chunk(T, 3));
}

TEST_F(ContainerAccess, DeletingTheLastChunkOfATypeRemovesTheType) {
    put(T, 1, "a");
    put(U, 1, "b");
    fs.delete_chunk(T, 1);
    EXPECT_EQ(fs.get_chunk_type_node(T), nullptr);
    // Both deletes find no chunk: the type is already gone in one, never existed in the other, and
    // neither throws.
    fs.delete_chunk(T, 1);  // missing: nothing
    fs.delete_chunk(vrf_fourcc("None"), 3);
    EXPECT_EQ(get(U, 1), "b");
}

TEST_F(ContainerAccess, DeletingTheOpenChunkClosesIt) {
    put(T, 1, "a");
    fs.delete_chunk(T, 1);
    EXPECT_EQ(fs.get_current_chunk(), nullptr);
    EXPECT_EQ(error_id_of([&] { fs.getsize(); }), vrx_Err_FormattedStreamAccessFault);
}

TEST_F(ContainerAccess, ContextsComeBackToChunkPositionAndObject) {
    put(T, 1, "0123456789");
    put(T, 2, "abc");
    VemoDBObject object;
    fs.open_chunk(T, 1);
    fs.setposition(7, 0);
    fs.current_object = &object;
    // Saves the open chunk, the position 7 and current_object on a stack of contexts. The second
    // store below nests inside chunk 2.
    fs.store_stream_context();
    fs.current_object = nullptr;
    EXPECT_EQ(get(T, 2), "abc");
    fs.store_stream_context();  // nested, inside chunk 2
    fs.close_chunk();
    // Restores pop in reverse order. The first brings back chunk 2 even though the chunk was
    // closed after the store.
    fs.restore_stream_context();
    EXPECT_EQ(fs.get_current_chunk(), chunk(T, 2));
    fs.restore_stream_context();
    EXPECT_EQ(fs.get_current_chunk(), chunk(T, 1));
    EXPECT_EQ(fs.getposition(), 7);
    EXPECT_EQ(fs.current_object, &object);
    // Each saved context counts against its chunk. Once both contexts are restored, chunk 1's
    // count is back at 0 and the stack is empty.
    EXPECT_EQ(chunk(T, 1)->context_count, 0);
    EXPECT_EQ(fs.get_context_depth(), 0u);
    // Without a chunk.
    fs.close_chunk();
    fs.store_stream_context();
    fs.open_chunk(T, 2);
    fs.restore_stream_context();
    EXPECT_EQ(fs.get_current_chunk(), nullptr);
    // A context stored with no chunk open restores to no open chunk. A further restore on the
    // empty stack faults.
    EXPECT_EQ(error_id_of([&] { fs.restore_stream_context(); }), vrx_Err_FormattedStreamAccessFault);
}

TEST_F(ContainerAccess, AChunkASavedContextRefersToCannotBeDeleted) {
    put(T, 1, "abc");
    fs.store_stream_context();
    // While a saved context still refers to chunk 1, deleting it is refused and the chunk stays.
    // After the restore the delete goes through.
    EXPECT_EQ(error_id_of([&] { fs.delete_chunk(T, 1); }), vrx_Err_CantDeleteOpenChunk);
    EXPECT_NE(chunk(T, 1), nullptr);
    fs.restore_stream_context();
    fs.delete_chunk(T, 1);
    EXPECT_EQ(chunk(T, 1), nullptr);
}

TEST_F(ContainerAccess, DeletingAChunkUnlinksItsObject) {
    put(T, 1, "abc");
    VemoDBObject object;
    VemoFSChunk* c = chunk(T, 1);
    c->object = &object;
    object.chunk = c;
    fs.delete_chunk(T, 1);
    // Deleting the chunk clears the object's link back to it, so the object is not left pointing
    // at a freed chunk.
    EXPECT_EQ(object.chunk, nullptr);
}

TEST_F(ContainerAccess, ImportWritesOverTheFrontExportCopiesTheWhole) {
    put(T, 1, "0123456789");
    VemoMemStream in;
    in.write("abc", 3);
    in.setposition(0, 0);
    fs.import_chunk(&in, 3, T, 1);
    // The three imported bytes overwrite the front; the chunk keeps its length of 10.
    EXPECT_EQ(get(T, 1), "abc3456789");
    VemoMemStream out;
    out.write("x", 1);
    fs.export_chunk(T, 1, &out);
    // Export appends the chunk after the "x" already in out. The chunk is left open afterwards.
    EXPECT_EQ(bytes_of(out), (std::vector<uint8_t>{'x', 'a', 'b', 'c', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(fs.get_current_chunk(), chunk(T, 1));
    // Large ones go in pieces.
    std::string big(5000, '\0');
    // A pattern that changes with each byte makes a misplaced or repeated piece show up in the
    // comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    VemoMemStream big_in;
    big_in.write(big.data(), VemoULong(big.size()));
    big_in.setposition(0, 0);
    fs.import_chunk(&big_in, VemoLong(big.size()), T, 2);
    EXPECT_EQ(get(T, 2), big);
}

TEST_F(ContainerAccess, ImportAndExportRefuseTheContainerAndItsStream) {
    put(T, 1, "abc");
    fs.close_chunk();
    // The chunk was closed at 464. Exporting into the container or into its own medium, and
    // importing from either, throws vrx_Err_CantBuild.
    EXPECT_EQ(error_id_of([&] { fs.export_chunk(T, 1, &fs); }), vrx_Err_CantBuild);
    EXPECT_EQ(error_id_of([&] { fs.export_chunk(T, 1, &mem); }), vrx_Err_CantBuild);
    EXPECT_EQ(error_id_of([&] { fs.import_chunk(&fs, 3, T, 1); }), vrx_Err_CantBuild);
    EXPECT_EQ(error_id_of([&] { fs.import_chunk(&mem, 3, T, 1); }), vrx_Err_CantBuild);
    EXPECT_EQ(fs.get_current_chunk(), nullptr) << "refused before opening anything";
}

TEST_F(ContainerAccess, DuplicateCopiesContentAndMissingSourceDoesNothing) {
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13);
    put(T, 1, big);
    fs.duplicate_chunk(T, 1, U, 9);
    EXPECT_EQ(fs.get_current_chunk(), chunk(U, 9));
    EXPECT_EQ(get(U, 9), big);
    put(U, 10, std::string(9000, 'z'));
    fs.duplicate_chunk(T, 1, U, 10);
    // Duplicating over the 9000-byte chunk cuts it down to the source's 5000 bytes.
    EXPECT_EQ(get(U, 10), big) << "a longer destination is cut to the source's size";
    fs.close_chunk();
    // A missing source creates no destination and leaves no chunk open.
    fs.duplicate_chunk(T, 77, U, 11);
    EXPECT_EQ(chunk(U, 11), nullptr);
    EXPECT_EQ(fs.get_current_chunk(), nullptr);
}

TEST_F(ContainerAccess, CompressedChunkReadsBackAndDuplicates) {
    std::string data(5000, '\0');
    // Repeating "abcab" compresses well: at level 6 the 5000 bytes take fewer than 200.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char("abcab"[i % 5]);
    put(T, 1, data);
    fs.set_chunk_compression(T, 1, 6);
    fs.close_chunk();
    VemoFSChunk* c = chunk(T, 1);
    EXPECT_EQ(c->compression_level, 6);
    EXPECT_LT(c->size, 200u);
    EXPECT_EQ(get(T, 1), data);
    fs.duplicate_chunk(T, 1, U, 2);
    fs.close_chunk();
    // The duplicate keeps the source's compression level and still reads back the plain bytes.
    EXPECT_EQ(chunk(U, 2)->compression_level, 6);
    EXPECT_EQ(get(U, 2), data);
    fs.set_chunk_compression(U, 2, 0);
    fs.close_chunk();
    // Setting level 0 stores the chunk uncompressed again: 5000 bytes.
    EXPECT_EQ(chunk(U, 2)->size, 5000u);
    EXPECT_EQ(get(U, 2), data);
}

// Small reads come from a window of the medium that also holds the chunks stored behind the open
// one. Rewriting, patching, moving, deleting and cutting those chunks between reads must never
// let a read show an old byte, nor one from outside the open chunk.
TEST_F(ContainerAccess, SmallReadsSeeEveryChangeOfNeighbouringChunks) {
    std::mt19937 rng(1234);
    // Returns a value in [0, n).
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    constexpr VemoLong chunk_count = 12;
    std::map<VemoLong, std::string> model;
    auto random_bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = char(rng());
        return s;
    };
    for (int step = 0; step < 3000; ++step) {
        const VemoLong id = VemoLong(below(chunk_count));
        switch (below(6)) {
            case 0:  // a new record, often of another size: it may move
                // Up to 79 bytes. A size different from the stored one may move the chunk
                // elsewhere in the medium.
                model[id] = random_bytes(below(80));
                put(T, id, model[id]);
                break;
            case 1:  // a patch in place
                if (!model[id].empty()) {
                    const size_t at = below(uint32_t(model[id].size()));
                    // The patch starts at 'at' and is 1 to size - at bytes long, so it always
                    // stays inside the record and never grows it.
                    const std::string patch = random_bytes(1 + below(uint32_t(model[id].size() - at)));
                    model[id].replace(at, patch.size(), patch);
                    fs.open_chunk(T, id);
                    fs.setposition(VemoLong(at), 0);
                    fs.write(patch.data(), VemoULong(patch.size()));
                }
                break;
            case 2:  // a shorter record: the tail goes, and the file may end earlier
                if (!model[id].empty()) {
                    // The new size is strictly below the old one.
                    model[id].resize(below(uint32_t(model[id].size())));
                    fs.open_chunk(T, id);
                    fs.setsize(VemoULong(model[id].size()));
                }
                break;
            case 3:
                fs.delete_chunk(T, id);
                model.erase(id);
                break;
            case 4:
                if (below(8) == 0) fs.write_header();
                break;
            default: {  // read a record a few bytes at a time, as records are decoded
                // model[id] inserts an empty string for an id never written. open_chunk creates a
                // missing chunk empty, so the two agree.
                const std::string& expected = model[id];
                fs.open_chunk(T, id);
                ASSERT_EQ(fs.getsize(), expected.size()) << "step " << step;
                std::string got;
                while (got.size() < expected.size()) {
                    // The widths never exceed 64, the size of piece below.
                    static constexpr VemoULong widths[] = {1, 2, 3, 4, 4, 7, 10, 16, 33, 64};
                    const VemoULong n =
                        std::min<VemoULong>(widths[below(10)], VemoULong(expected.size() - got.size()));
                    char piece[64];
                    ASSERT_TRUE(fs.read_exact(piece, n));
                    got.append(piece, n);
                }
                ASSERT_EQ(got, expected) << "step " << step;
                char past;
                // Once the whole record is read, even one more byte faults.
                EXPECT_EQ(error_id_of([&] { fs.read_exact(&past, 1); }), vrx_Err_FormattedStreamAccessFault);
                break;
            }
        }
    }
}

// The window takes the bytes behind a chunk as far as the medium went when last asked. A medium
// cut from outside since then still gives the chunk whose own bytes are all there.
TEST_F(ContainerAccess, SmallReadsOfAWholeChunkSurviveAMediumCutBehindIt) {
    put(T, 1, "abc");
    put(T, 2, std::string(100, 'x'));
    const VemoFSChunk* first = chunk(T, 1);
    ASSERT_LT(first->offset, chunk(T, 2)->offset);
    fs.open_chunk(T, 2);
    char x;
    ASSERT_TRUE(fs.read_exact(&x, 1));  // the medium's size is known now
    // Cuts the medium right after chunk 1, so chunk 2's bytes are gone from it.
    mem.setsize(first->offset + first->size);
    fs.open_chunk(T, 1);
    char b[3] = {};
    for (char& c : b) ASSERT_TRUE(fs.read_exact(&c, 1));
    EXPECT_EQ(std::string(b, 3), "abc");
    fs.open_chunk(T, 2);
    // Chunk 2's bytes now lie past the cut medium's end, and reading them faults.
    EXPECT_EQ(error_id_of([&] { fs.read_exact(&x, 1); }), vrx_Err_FormattedStreamAccessFault);
}
