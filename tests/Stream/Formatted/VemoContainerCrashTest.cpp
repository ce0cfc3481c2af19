// The container on a medium that fails part-way through a session: whatever was written before
// the failure must open as a container with every chunk it had stored before intact, and the
// session, retried on the healed medium, must store everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoMemStream.h"
#include "fakes/FailingMedium.h"

namespace {

constexpr VemoULong T = vrf_fourcc("Test");
using Contents = std::map<VemoLong, std::string>;

std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('A' + (i * 7 + size_t(seed) * 13 + i / 64) % 26);
    return s;
}

void put(VemoFormattedStream& fs, VemoLong id, const std::string& data) {
    fs.open_chunk(T, id);
    fs.setposition(0, 0);
    fs.write(data.data(), VemoULong(data.size()));
    fs.close_chunk();
}

// Every chunk of type T with its content; nullopt when the container does not open.
std::optional<Contents> contents_of(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    FailingMedium medium;
    medium.data = bytes;
    try {
        VemoFormattedStream fs(&medium);
        Contents out;
        if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T)) {
            std::vector<VemoLong> ids;
            for (const auto& c : node->chunks) ids.push_back(c.id);
            for (VemoLong id : ids) {
                fs.open_chunk(T, id);
                std::string data(fs.getsize(), '\0');
                if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
                out[id] = data;
            }
        }
        fs.close_chunk();
        return out;
    } catch (const VemoError& e) {
        if (error) *error = "error " + std::to_string(e.error_id);
        return std::nullopt;
    }
}

// Before the session: 1 and 2 stored as is, 3 compressed, 4 stored as is.
const Contents before = {{1, std::string(100, 'a')}, {2, std::string(50, 'b')}, {3, pattern(3000, 3)}, {4, std::string(40, 'd')}};

std::vector<uint8_t> stored_file() {
    FailingMedium medium;
    VemoFormattedStream fs(&medium);
    put(fs, 1, before.at(1));
    put(fs, 2, before.at(2));
    fs.open_chunk(T, 3);
    fs.close_chunk();
    fs.set_chunk_compression(T, 3, 6);
    put(fs, 3, before.at(3));
    put(fs, 4, before.at(4));
    fs.close();
    return medium.data;
}

// The session: a new chunk at the end (where the stored header lies), an old chunk that grows
// and moves, a deleted chunk, a new compressed chunk; then close, which compacts and saves.
// Running it again repeats the same changes.
void session(VemoFormattedStream& fs) {
    put(fs, 5, std::string(200, 'e'));
    put(fs, 1, std::string(150, 'A'));
    fs.delete_chunk(T, 4);
    fs.open_chunk(T, 6);
    fs.close_chunk();
    fs.set_chunk_compression(T, 6, 6);
    put(fs, 6, pattern(2000, 6));
    fs.close();
}

const Contents after = {{1, std::string(150, 'A')}, {2, before.at(2)}, {3, before.at(3)}, {5, std::string(200, 'e')}, {6, pattern(2000, 6)}};

// After a failure the file holds the old tables or the new ones, each with every chunk it gives
// intact: a chunk the session deleted as well, while the old tables still give it its bytes.
void expect_old_or_new(const std::vector<uint8_t>& image, const std::string& where) {
    std::string error;
    const std::optional<Contents> got = contents_of(image, &error);
    ASSERT_TRUE(got.has_value()) << where << ": the file no longer opens (" << error << ")";
    EXPECT_EQ(*got, got->count(5) ? after : before) << where;
}

// Runs the session on the stored file with the failure set up by arm, checks the bytes left
// behind, then heals the medium and runs the session again on the same container.
template <class Arm>
void crash_and_retry(const std::vector<uint8_t>& stored, Arm arm, const std::string& where, bool& failed) {
    FailingMedium medium;
    medium.data = stored;
    VemoFormattedStream fs(&medium);
    arm(medium);
    failed = false;
    try {
        session(fs);
    } catch (const VemoError&) {
        failed = true;
    }
    expect_old_or_new(medium.data, where);
    medium.heal();
    session(fs);
    EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(after)) << where << ", retried";
}

}  // namespace

TEST(VemoContainerCrash, CleanSessionStoresEverything) {
    const std::vector<uint8_t> stored = stored_file();
    ASSERT_EQ(contents_of(stored), std::optional<Contents>(before));
    FailingMedium medium;
    medium.data = stored;
    {
        VemoFormattedStream fs(&medium);
        medium.events.clear();
        session(fs);
        // Each header went in force in order: its bytes written and synced, then the head
        // written and synced, and nothing written over the old header before that.
        const auto& ev = medium.events;
        int heads = 0;
        for (size_t i = 0; i < ev.size(); ++i) {
            if (ev[i] != std::make_pair('w', VemoLong(4))) continue;
            ++heads;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(ev[i - 1].first, 's') << "the header is on the medium before the head points at it";
            ASSERT_LT(i + 1, ev.size());
            EXPECT_EQ(ev[i + 1].first, 's') << "the head is on the medium before anything else is written";
        }
        EXPECT_GE(heads, 1);
    }
    EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(after));
}

// The stored header lies right behind the last chunk: the first chunk placed at the end must
// not go over it, or a failure before the next header save loses every chunk.
TEST(VemoContainerCrash, NewChunkAtTheEndLeavesTheStoredHeaderAlone) {
    const std::vector<uint8_t> stored = stored_file();
    FailingMedium medium;
    medium.data = stored;
    VemoFormattedStream fs(&medium);
    put(fs, 5, std::string(200, 'e'));
    EXPECT_EQ(medium.data.size(), stored.size() + 200);
    EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(before)) << "the file as a crash would leave it";
    fs.write_header();
    put(fs, 7, std::string(10, 'g'));  // and again after write_header
    Contents now = before;
    now[5] = std::string(200, 'e');
    EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(now));
}

// Bytes a deleted chunk or a cut tail leaves are the stored header's until a new one is in force:
// a chunk written meanwhile that would fit there goes elsewhere, or a crash (or a reader of the
// file in another process) finds the new chunk's bytes under the old chunk's name.
TEST(VemoContainerCrash, BytesADeletedOrCutChunkLeavesStayItsUntilTheNextHeaderIsInForce) {
    struct Case {
        const char* what;
        int kept;  // what chunk 1 (100 bytes) keeps; -1: deleted
    };
    for (const Case& c : {Case{"deleted", -1}, Case{"cut to nothing", 0}, Case{"cut to 10 bytes", 10}}) {
        SCOPED_TRACE(c.what);
        FailingMedium medium;
        medium.data = stored_file();
        VemoFormattedStream fs(&medium);
        if (c.kept < 0) {
            fs.delete_chunk(T, 1);
        } else {
            fs.open_chunk(T, 1);
            fs.setsize(VemoULong(c.kept));
            fs.close_chunk();
        }
        const size_t left = size_t(100 - std::max(c.kept, 0));
        put(fs, 8, std::string(left, 'h'));  // exactly the size of what chunk 1 gave up
        EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(before))
            << "the file as a crash would leave it";
        fs.close();
        Contents now = before;
        if (c.kept < 0)
            now.erase(1);
        else
            now[1] = std::string(size_t(c.kept), 'a');
        now[8] = std::string(left, 'h');
        EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(now));
        // Once the new header is in force the space is free again: a chunk of that size takes
        // it and the file does not grow.
        const size_t saved_size = medium.data.size();
        VemoFormattedStream again(&medium);
        put(again, 9, std::string(left, 'i'));
        EXPECT_EQ(medium.data.size(), saved_size);
        again.close();
        now[9] = std::string(left, 'i');
        EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(now));
    }
}

TEST(VemoContainerCrash, EveryRefusedWriteLeavesAFileThatOpens) {
    const std::vector<uint8_t> stored = stored_file();
    FailingMedium counting;
    counting.data = stored;
    {
        VemoFormattedStream fs(&counting);
        session(fs);
    }
    const int writes = counting.writes;
    ASSERT_GT(writes, 4);
    for (int k = 0; k <= writes; ++k) {
        bool failed = false;
        crash_and_retry(stored, [k](FailingMedium& m) { m.fail_after_writes(k); }, "refused after " + std::to_string(k) + " writes", failed);
        EXPECT_EQ(failed, k < writes) << k;
        if (HasFatalFailure()) return;
    }
}

TEST(VemoContainerCrash, AFullDiskAtEveryByteLeavesAFileThatOpens) {
    const std::vector<uint8_t> stored = stored_file();
    size_t largest = stored.size();
    {
        FailingMedium probe;
        probe.data = stored;
        VemoFormattedStream fs(&probe);
        session(fs);
        largest = std::max(largest, probe.data.size());
    }
    int failures = 0;
    for (size_t at = 8; at <= largest + 600; ++at) {
        bool failed = false;
        crash_and_retry(stored, [at](FailingMedium& m) { m.fail_from_byte(int64_t(at)); }, "full at byte " + std::to_string(at), failed);
        failures += failed;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(failures, 100) << "the sweep must reach the failures it is for";
}

// Writing back the open chunk's copy fails (a passing fault); the destructor still saves the
// header, so that the session's other changes are not lost, and the chunk keeps what it stored.
// Through close() the failure shows, and closing again stores the copy too.
TEST(VemoContainerCrash, FailedCopyWriteBackStillSavesTheHeader) {
    const std::vector<uint8_t> stored = stored_file();
    for (const bool explicit_close : {false, true}) {
        SCOPED_TRACE(explicit_close ? "close" : "destructor");
        FailingMedium medium;
        medium.data = stored;
        {
            VemoFormattedStream fs(&medium);
            put(fs, 5, std::string(200, 'e'));
            fs.open_chunk(T, 3);
            fs.setposition(0, 1);
            const std::string more = pattern(2000, 9);
            fs.write(more.data(), VemoULong(more.size()));  // the copy grows: it must move to be stored
            medium.fail_nth_write(1);
            if (explicit_close) {
                EXPECT_THROW(fs.close(), VemoError);
                medium.heal();
                fs.close();
            }
        }
        Contents expected = before;
        expected[5] = std::string(200, 'e');
        if (explicit_close) expected[3] = before.at(3) + pattern(2000, 9);
        EXPECT_EQ(contents_of(medium.data), std::optional<Contents>(expected));
    }
}

namespace {

// Chunks 1, 2 and 5 stored as is around chunk 3, compressed; whether 3 lies before a chunk, before
// a free block or last is up to the test.
void store_around_compressed(VemoFormattedStream& fs, const std::string& packed_content) {
    put(fs, 1, std::string(100, 'a'));
    fs.open_chunk(T, 3);
    fs.close_chunk();
    fs.set_chunk_compression(T, 3, 6);
    put(fs, 3, packed_content);
    put(fs, 2, std::string(2000, 'b'));
    put(fs, 5, std::string(10, 'e'));
}

// Where each chunk lies: (id, offset, size, level).
std::vector<std::tuple<VemoLong, VemoULong, VemoULong, uint16_t>> places(VemoFormattedStream& fs) {
    std::vector<std::tuple<VemoLong, VemoULong, VemoULong, uint16_t>> out;
    if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T))
        for (const auto& c : node->chunks) out.emplace_back(c.id, c.offset, c.size, c.compression_level);
    return out;
}

}  // namespace

// A compressed chunk's changed copy whose write-back the medium refuses once: the chunk keeps its
// stored form and place, and its old content opens again, whether the destructor drops the copy
// and saves the header or close() reports the failure (and, retried, stores the new content).
// The new form may pack smaller, or larger with room behind the chunk or at the file's end.
TEST(VemoContainerCrash, ARefusedWriteBackLeavesACompressedChunkItsOldContent) {
    const std::string old_content = pattern(3000, 3);
    struct Case {
        const char* what;
        std::vector<VemoLong> deleted;  // chunks deleted first
        std::string content;
    };
    const std::vector<Case> cases = {
        {"packing smaller", {}, std::string(3000, 'z')},
        {"packing larger into the free block behind", {2}, old_content + pattern(1000, 5)},
        {"the last chunk packing larger", {2, 5}, old_content + pattern(1000, 5)},
    };
    for (const Case& c : cases) {
        for (const bool explicit_close : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (explicit_close ? ", close" : ", destructor"));
            FailingMedium medium;
            Contents expected;
            {
                VemoFormattedStream fs(&medium);
                store_around_compressed(fs, old_content);
                for (const VemoLong id : c.deleted) fs.delete_chunk(T, id);
                const auto tables = places(fs);
                fs.open_chunk(T, 3);
                fs.setsize(0);
                fs.write(c.content.data(), VemoULong(c.content.size()));
                medium.fail_nth_write(1);
                expected = {{1, std::string(100, 'a')}, {3, old_content}, {2, std::string(2000, 'b')}, {5, std::string(10, 'e')}};
                for (const VemoLong id : c.deleted) expected.erase(id);
                if (explicit_close) {
                    EXPECT_THROW(fs.close(), VemoError);
                    EXPECT_EQ(places(fs), tables);
                    medium.heal();
                    fs.close();
                    expected[3] = c.content;
                }
            }
            std::string error;
            EXPECT_EQ(contents_of(medium.data, &error), std::optional<Contents>(expected)) << error;
        }
    }
}

// The stored form of a compressed chunk replaced, by its copy's write-back or by a conversion to
// stored as is (with a deleted chunk's space behind it to grow into), and the write cut short at
// any byte (a full disk, a crash): the file as it stands then, whose header is the one stored
// before, opens with the chunk's old content; on the healed medium the new form is stored.
TEST(VemoContainerCrash, AStoredFormReplacedAndCutShortLeavesAFileWithTheOldContent) {
    struct Case {
        const char* what;
        std::string old_content, new_content;
        uint16_t new_level;
        std::function<void(VemoFormattedStream&)> prepare;  // writes nothing to the medium
        std::function<void(VemoFormattedStream&)> act;      // the write cut short; repeatable
    };
    const std::string changed = std::string(2900, 'z') + pattern(100, 4);
    const std::vector<Case> cases = {
        {"write-back", pattern(3000, 3), changed, 6,
         [&](VemoFormattedStream& fs) {
             fs.open_chunk(T, 3);
             fs.setsize(0);
             fs.write(changed.data(), VemoULong(changed.size()));
         },
         [](VemoFormattedStream& fs) { fs.close_chunk(); }},
        {"conversion to stored as is", pattern(1500, 3), pattern(1500, 3), 0,
         [](VemoFormattedStream& fs) { fs.delete_chunk(T, 2); },
         [](VemoFormattedStream& fs) { fs.set_chunk_compression(T, 3, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> stored;
        VemoULong old_offset = 0, old_size = 0;
        {
            FailingMedium medium;
            VemoFormattedStream fs(&medium);
            store_around_compressed(fs, c.old_content);
            fs.close();
            stored = medium.data;
            const VemoFSChunk* chunk = fs.get_chunk(fs.get_chunk_type_node(T), 3);
            old_offset = chunk->offset;
            old_size = chunk->size;
        }
        // Chunk 2 may be deleted: a deleted chunk's content is discarded, so it is not compared.
        auto without_2 = [](std::optional<Contents> contents) {
            if (contents) contents->erase(2);
            return contents;
        };
        const Contents old_contents = {{1, std::string(100, 'a')}, {3, c.old_content}, {5, std::string(10, 'e')}};
        ASSERT_EQ(without_2(contents_of(stored)), std::optional<Contents>(old_contents));
        Contents new_contents = old_contents;
        new_contents[3] = c.new_content;
        // Full from each byte of the stored form and of the file's end on.
        std::vector<size_t> full_at;
        for (size_t at = old_offset; at <= size_t(old_offset) + old_size; ++at) full_at.push_back(at);
        for (size_t at = stored.size() - 8; at <= stored.size() + 200; ++at) full_at.push_back(at);
        int failures = 0;
        for (const size_t at : full_at) {
            SCOPED_TRACE(at);
            FailingMedium medium;
            medium.data = stored;
            VemoFormattedStream fs(&medium);
            c.prepare(fs);
            medium.fail_from_byte(int64_t(at));
            try {
                c.act(fs);
            } catch (const VemoError&) {
                ++failures;
            }
            std::string error;
            EXPECT_EQ(without_2(contents_of(medium.data, &error)), std::optional<Contents>(old_contents)) << error;
            medium.heal();
            c.act(fs);
            fs.close();
            EXPECT_EQ(fs.get_chunk(fs.get_chunk_type_node(T), 3)->compression_level, c.new_level);
            EXPECT_EQ(without_2(contents_of(medium.data)), std::optional<Contents>(new_contents));
            if (HasFailure()) return;
        }
        EXPECT_GT(failures, 0) << "the sweep must reach the write";
    }
}
