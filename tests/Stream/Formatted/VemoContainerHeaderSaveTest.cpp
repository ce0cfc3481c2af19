// The header saved while saved contexts park the memory copies of chunks, and header saves that
// the medium refuses: the bytes each save leaves open as a file of their own, with every chunk
// at its old or its new content, and the container goes on saving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "fakes/FailingMedium.h"
#include "fakes/PosixFileStream.h"
#include "fakes/RefusingEachWrite.h"

namespace {

constexpr VemoULong T = vrf_fourcc("Test");
using Contents = std::map<VemoLong, std::string>;

void put(VemoFormattedStream& fs, VemoLong id, const std::string& data) {
    fs.open_chunk(T, id);
    fs.setposition(0, 0);
    fs.write(data.data(), VemoULong(data.size()));
    fs.close_chunk();
}

VemoFSChunk* chunk(VemoFormattedStream& fs, VemoLong id) { return fs.get_chunk(fs.get_chunk_type_node(T), id); }

VemoFSChunk* header_chunk(VemoFormattedStream& fs) {
    return fs.get_chunk(fs.get_chunk_type_node(VemoFormattedStream::header_type), VemoFormattedStream::header_id);
}

// Chunk 1 (300 bytes) and 3 (10, the last) stored as is, 2 (50) compressed.
const Contents base = {{1, std::string(300, 'A')}, {2, std::string(50, 'B')}, {3, std::string(10, 'C')}};

void store_base(VemoFormattedStream& fs) {
    put(fs, 1, base.at(1));
    fs.open_chunk(T, 2);
    fs.close_chunk();
    fs.set_chunk_compression(T, 2, 6);
    put(fs, 2, base.at(2));
    put(fs, 3, base.at(3));
    fs.close();
}

// Every chunk of type T with its content and level, read from the bytes as a file of their own;
// nullopt, and the error, when the file does not open or a chunk does not read.
struct Image {
    Contents contents;
    std::map<VemoLong, uint16_t> levels;
};

std::optional<Image> image_of(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    FailingMedium medium;
    medium.data = bytes;
    try {
        VemoFormattedStream fs(&medium);
        Image out;
        if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T)) {
            std::vector<VemoLong> ids;
            for (const auto& c : node->chunks) ids.push_back(c.id);
            for (const VemoLong id : ids) {
                out.levels[id] = chunk(fs, id)->compression_level;
                fs.open_chunk(T, id);
                std::string data(fs.getsize(), '\0');
                if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
                out.contents[id] = data;
            }
        }
        fs.close_chunk();
        return out;
    } catch (const VemoError& e) {
        if (error) *error = "error " + std::to_string(e.error_id);
        return std::nullopt;
    }
}

// The bytes open, and each chunk holds its content from before or from after the work; a chunk
// only one of them has may be missing.
void expect_old_or_new(const std::vector<uint8_t>& bytes, const Contents& before, const Contents& after,
                       const std::string& where) {
    std::string error;
    const std::optional<Image> image = image_of(bytes, &error);
    ASSERT_TRUE(image.has_value()) << where << ": the file does not open or a chunk does not read (" << error << ")";
    std::set<VemoLong> ids;
    for (const auto& [id, data] : before) ids.insert(id);
    for (const auto& [id, data] : after) ids.insert(id);
    for (const auto& [id, data] : image->contents) EXPECT_TRUE(ids.count(id)) << where << ": chunk " << id << " is new";
    for (const VemoLong id : ids) {
        const auto got = image->contents.find(id);
        const auto old_content = before.find(id);
        const auto new_content = after.find(id);
        if (got == image->contents.end()) {
            EXPECT_TRUE(old_content == before.end() || new_content == after.end()) << where << ": chunk " << id << " lost";
            continue;
        }
        const bool is_old = old_content != before.end() && got->second == old_content->second;
        const bool is_new = new_content != after.end() && got->second == new_content->second;
        EXPECT_TRUE(is_old || is_new) << where << ": chunk " << id << " holds neither its old nor its new content";
    }
}

// What is done to the converted chunk's copy (open at position 2) before the caller's context is
// stored, and the content that leaves it.
struct Change {
    const char* what;
    std::function<void(VemoFormattedStream&)> act;
    std::function<std::string(std::string)> result;
};

const std::vector<Change> changes = {
    {"unchanged", [](VemoFormattedStream&) {}, [](std::string s) { return s; }},
    {"written",
     [](VemoFormattedStream& fs) { fs.write("xyz", 3); },
     [](std::string s) { return s.replace(2, 3, "xyz"); }},
    {"cut", [](VemoFormattedStream& fs) { fs.setsize(5); }, [](std::string s) { return s.substr(0, 5); }},
    {"grown",
     [](VemoFormattedStream& fs) {
         fs.setposition(0, 1);
         const std::string more(700, 'g');
         fs.write(more.data(), VemoULong(more.size()));
     },
     [](std::string s) { return s + std::string(700, 'g'); }},
};

// Each chunk of converted, in turn, is opened, converted from stored as is to level 6 while open,
// changed and left under a saved context of its own, as a nested load leaves the chunk it came
// from: the copies are parked, their chunks still hold their plain bytes.
Contents convert_and_park(VemoFormattedStream& fs, const std::vector<VemoLong>& converted, const Change& change) {
    Contents after = base;
    for (const VemoLong id : converted) {
        fs.open_chunk(T, id);
        fs.setposition(2, 0);
        fs.set_chunk_compression(T, id, 6);
        change.act(fs);
        after[id] = change.result(after[id]);
        fs.store_stream_context();
    }
    return after;
}

const std::vector<std::vector<VemoLong>> converted_sets = {{1}, {3}, {1, 3}};

std::string describe(const std::vector<VemoLong>& converted) {
    std::string s = "chunk";
    for (const VemoLong id : converted) s += " " + std::to_string(id);
    return s;
}

}  // namespace

// The header saved while parked copies wait (by write_header(), by close() with a nested chunk
// open, by the destructor with the contexts still stored, by the destructor after a restore the
// medium refused) describes the bytes each chunk holds on the medium: the file opens with every
// chunk's old or new content, and once the contexts are restored the next save stores the
// converted chunks at their new level with their new content.
TEST(VemoContainerHeaderSave, AHeaderSavedWhileAConvertedChunksCopyIsParkedDescribesItsStoredBytes) {
    struct Save {
        const char* what;
        // Saves the header; answers false when the container is gone afterwards.
        std::function<bool(FailingMedium&, std::unique_ptr<VemoFormattedStream>&, Contents&)> act;
    };
    const std::vector<Save> saves = {
        {"write_header()",
         [](FailingMedium&, std::unique_ptr<VemoFormattedStream>& fs, Contents&) {
             fs->write_header();
             return true;
         }},
        {"close() with a nested chunk open",
         [](FailingMedium&, std::unique_ptr<VemoFormattedStream>& fs, Contents& after) {
             fs->open_chunk(T, 2);
             fs->write("n", 1);
             after[2][0] = 'n';
             fs->close();
             return true;
         }},
        {"the destructor with the contexts stored",
         [](FailingMedium&, std::unique_ptr<VemoFormattedStream>& fs, Contents&) {
             fs.reset();
             return false;
         }},
        {"the destructor after a refused restore",
         [](FailingMedium& medium, std::unique_ptr<VemoFormattedStream>& fs, Contents& after) {
             fs->open_chunk(T, 2);
             fs->write("n", 1);
             after[2][0] = 'n';
             medium.fail_nth_write(1);
             EXPECT_THROW(fs->restore_stream_context(), VemoError);
             fs.reset();
             return false;
         }},
    };
    for (const auto& converted : converted_sets) {
        for (const Change& change : changes) {
            for (const Save& save : saves) {
                const std::string where = describe(converted) + ", " + change.what + ", " + save.what;
                SCOPED_TRACE(where);
                FailingMedium medium;
                auto fs = std::make_unique<VemoFormattedStream>(&medium);
                store_base(*fs);
                Contents after = convert_and_park(*fs, converted, change);
                if (!save.act(medium, fs, after)) {
                    expect_old_or_new(medium.data, base, after, where);
                    continue;
                }
                expect_old_or_new(medium.data, base, after, where + ", the file the save left");
                if (HasFatalFailure()) return;
                for (size_t i = 0; i < converted.size(); ++i) fs->restore_stream_context();
                fs->close();
                std::string error;
                const std::optional<Image> image = image_of(medium.data, &error);
                ASSERT_TRUE(image.has_value()) << error;
                EXPECT_EQ(image->contents, after);
                for (const VemoLong id : converted) EXPECT_EQ(image->levels.at(id), 6) << id;
            }
        }
    }
}

// The same on a real file, with the process killed right after write_header() returned (or
// after close() with a nested chunk open): the file holds each chunk's old or new content.
TEST(VemoContainerHeaderSave, AKillRightAfterTheSaveLeavesAFileWithEveryChunk) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vemo_header_save_" + std::to_string(::getpid()) + ".vfs");
    const Change& written = changes[1];
    for (const bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "close() with a nested chunk open" : "write_header()");
        std::filesystem::remove(file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                PosixFileStream f(file.string(), true);
                VemoFormattedStream fs(&f);
                store_base(fs);
                convert_and_park(fs, {1}, written);
                if (by_close) {
                    fs.open_chunk(T, 2);
                    fs.write("n", 1);
                    fs.close();
                } else {
                    fs.write_header();
                }
                ::kill(::getpid(), SIGKILL);  // no destructor runs
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not reach its kill: " << status;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Contents after = base;
        after[1] = written.result(after[1]);
        if (by_close) after[2][0] = 'n';
        expect_old_or_new(bytes, base, after, "the killed process's file");
    }
    std::filesystem::remove(file);
}

// A header save that the medium refuses (each of its writes in turn, or all of them), with or
// without a converted chunk's copy parked: the file as the refusal leaves it opens with every
// chunk's old or new content, the save leaves no chunk of its own in the tables nor open, and a
// context stored now does not keep the next save from storing the header.
TEST(VemoContainerHeaderSave, ARefusedHeaderSaveLeavesNoChunkOfItsOwn) {
    struct Save {
        const char* what;
        std::function<void(VemoFormattedStream&)> act;
    };
    const std::vector<Save> saves = {
        {"write_header()", [](VemoFormattedStream& fs) { fs.write_header(); }},
        {"close()", [](VemoFormattedStream& fs) { fs.close(); }},
    };
    std::vector<std::vector<VemoLong>> parked = {{}};
    parked.insert(parked.end(), converted_sets.begin(), converted_sets.end());
    for (const auto& converted : parked) {
        for (const Save& save : saves) {
            SCOPED_TRACE(describe(converted) + ", " + save.what);
            run_refusing_each_write([&](int refused, int* writes) {
                FailingMedium medium;
                VemoFormattedStream fs(&medium);
                store_base(fs);
                put(fs, 4, std::string(20, 'D'));  // the tables changed since the last save
                Contents after = convert_and_park(fs, converted, changes[1]);
                after[4] = std::string(20, 'D');
                Contents before = base;
                if (writes) {
                    const int writes_before = medium.writes;
                    save.act(fs);
                    *writes = medium.writes - writes_before;
                    return;
                }
                if (refused > 0)
                    medium.fail_nth_write(refused);
                else
                    medium.fail_after_writes(0);
                EXPECT_THROW(save.act(fs), VemoError);
                expect_old_or_new(medium.data, before, after, "the file the refusal left");
                EXPECT_EQ(header_chunk(fs), nullptr);
                EXPECT_EQ(fs.get_current_chunk(), nullptr);
                medium.heal();

                fs.store_stream_context();
                EXPECT_NO_THROW(fs.write_header());
                expect_old_or_new(medium.data, before, after, "the file the healed save left");
                EXPECT_EQ(header_chunk(fs), nullptr);
                fs.restore_stream_context();
                for (size_t i = 0; i < converted.size(); ++i) fs.restore_stream_context();
                fs.close();
                std::string error;
                const std::optional<Image> image = image_of(medium.data, &error);
                ASSERT_TRUE(image.has_value()) << error;
                EXPECT_EQ(image->contents, after);
                for (const VemoLong id : converted) EXPECT_EQ(image->levels.at(id), 6) << id;
            });
            if (HasFatalFailure()) return;
        }
    }
}

namespace {

// A medium whose chosen sync fails, as fsync does on a failing disk: what was written before
// may or may not have reached the disk.
class SyncRefusingMedium : public FailingMedium {
public:
    void sync() override {
        if (fail_sync > 0 && --fail_sync == 0) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        FailingMedium::sync();
    }
    int fail_sync = -1;
};

}  // namespace

// A header save whose sync fails once the head may point at the new header: the head may be in
// force with the new header or not, so neither header's bytes may be reused until a later save
// is in force. A later save, with the tables changed and cut short by a full disk at any byte,
// leaves a file that opens with every chunk's old or new content.
TEST(VemoContainerHeaderSave, ASaveWhoseSyncFailsKeepsBothHeadersUntilTheNextIsInForce) {
    std::vector<uint8_t> stored;
    {
        FailingMedium medium;
        VemoFormattedStream fs(&medium);
        store_base(fs);
        stored = medium.data;
    }
    const auto first_save = [](VemoFormattedStream& fs) {
        put(fs, 4, std::string(20, 'D'));
        fs.write_header();
    };
    int syncs = 0;
    size_t largest = 0;
    {
        SyncRefusingMedium medium;
        medium.data = stored;
        VemoFormattedStream fs(&medium);
        const int before = medium.syncs;
        first_save(fs);
        syncs = medium.syncs - before;
        fs.delete_chunk(T, 1);
        fs.write_header();
        largest = medium.data.size();
    }
    ASSERT_GE(syncs, 2);
    Contents after = base;
    after[4] = std::string(20, 'D');
    after.erase(1);
    int refusals = 0;
    for (int s = 1; s <= syncs; ++s) {
        for (size_t at = 8; at <= largest + 200; ++at) {
            const std::string where = "sync " + std::to_string(s) + " refused, then full at byte " + std::to_string(at);
            SCOPED_TRACE(where);
            SyncRefusingMedium medium;
            medium.data = stored;
            VemoFormattedStream fs(&medium);
            medium.fail_sync = s;
            EXPECT_THROW(first_save(fs), VemoError);
            medium.fail_sync = -1;
            EXPECT_EQ(header_chunk(fs), nullptr);
            expect_old_or_new(medium.data, base, after, where + ": the file the refused sync left");
            fs.delete_chunk(T, 1);
            medium.fail_from_byte(int64_t(at));
            try {
                fs.write_header();
            } catch (const VemoError&) {
                ++refusals;
            }
            expect_old_or_new(medium.data, base, after, where);
            medium.heal();
            fs.write_header();
            std::string error;
            const std::optional<Image> image = image_of(medium.data, &error);
            ASSERT_TRUE(image.has_value()) << error;
            EXPECT_EQ(image->contents, after);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(refusals, 100) << "the sweep must reach the save";
}

namespace {

// Opens the bytes as a file of their own and reads every chunk of type T; answers the error, or
// an empty string. A chunk deleted since the last save may not read: its space was free at once.
std::string error_opening(const std::vector<uint8_t>& bytes, const std::set<VemoLong>& deleted) {
    FailingMedium medium;
    medium.data = bytes;
    VemoLong id = -1;
    try {
        VemoFormattedStream fs(&medium);
        std::vector<VemoLong> ids;
        if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T))
            for (const auto& c : node->chunks) ids.push_back(c.id);
        for (const VemoLong each : ids) {
            id = each;
            try {
                fs.open_chunk(T, id);
                std::string data(fs.getsize(), '\0');
                if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
            } catch (const VemoError&) {
                if (!deleted.count(id)) throw;
            }
        }
        fs.close_chunk();
    } catch (const VemoError& e) {
        return "error " + std::to_string(e.error_id) + (id >= 0 ? " at chunk " + std::to_string(id) : std::string());
    }
    return {};
}

}  // namespace

// Random work on a few chunks, stored as is or compressed, converted while open or not, under
// contexts up to three deep, with saves by write_header() and close() between, and passing
// refusals of the medium and full disks armed before many steps: after every step the bytes on
// the medium open as a file whose every chunk reads (save those deleted since the last save).
TEST(VemoContainerHeaderSave, RandomWorkWithRefusalsLeavesAFileThatOpensAfterEveryStep) {
    int saves = 0, refusals = 0;
    for (int seed = 0; seed < 150; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng{unsigned(seed)};
        FailingMedium medium;
        {
            VemoFormattedStream fs(&medium);
            fs.close();
            std::set<VemoLong> deleted;
            for (int step = 0; step < 120; ++step) {
                const unsigned op = rng() % 12;
                const VemoLong id = VemoLong(rng() % 5);
                if (rng() % 6 == 0) medium.fail_nth_write(1 + rng() % 3);
                if (rng() % 25 == 0) medium.fail_from_byte(int64_t(medium.data.size() + rng() % 200));
                try {
                    switch (op) {
                        case 0:
                        case 1: {
                            fs.open_chunk(T, id);
                            const std::string data(rng() % 300, char('a' + rng() % 26));
                            fs.setposition(VemoLong(rng() % 50), 0);
                            fs.write(data.data(), VemoULong(data.size()));
                            break;
                        }
                        case 2: fs.set_chunk_compression(T, id, rng() % 2 ? 6 : 0); break;
                        case 3:
                            if (fs.get_context_depth() < 3) fs.store_stream_context();
                            break;
                        case 4:
                            if (fs.get_context_depth() > 0) fs.restore_or_drop_stream_context();
                            break;
                        case 5:
                            if (fs.get_context_depth() > 0) fs.restore_stream_context();
                            break;
                        case 6:
                            fs.write_header();
                            ++saves;
                            deleted.clear();
                            break;
                        case 7:
                            fs.close();
                            ++saves;
                            deleted.clear();
                            break;
                        case 8:
                            deleted.insert(id);
                            fs.delete_chunk(T, id);
                            break;
                        case 9:
                            if (fs.get_current_chunk()) fs.setsize(VemoULong(rng() % 400));
                            break;
                        case 10: fs.close_chunk(); break;
                        default:
                            // The open chunk converted while open, as a level change from a nested
                            // load's caller leaves it.
                            if (VemoFSChunk* open = fs.get_current_chunk(); open && open->context_count == 0)
                                fs.set_chunk_compression(T, open->id, rng() % 2 ? 6 : 0);
                            break;
                    }
                } catch (const VemoError&) {
                    ++refusals;
                }
                medium.heal();
                ASSERT_EQ(error_opening(medium.data, deleted), "") << "step " << step << ", operation " << op;
            }
        }
        ASSERT_EQ(error_opening(medium.data, {}), "") << "after the destructor";
    }
    EXPECT_GT(saves, 500);
    EXPECT_GT(refusals, 400);
}

// A save made while two converted chunks' copies are parked, by write_header() or by close() with
// a nested chunk open, cut short by a full disk at each byte of the file and beyond: the file as
// it stands then opens with every chunk's old or new content, and on the healed medium the next
// save, with a context stored over the failed one, and the close once the contexts are restored
// store every chunk's new content.
TEST(VemoContainerHeaderSave, ASaveWithParkedCopiesCutShortAtEachByteLeavesAFileThatOpens) {
    int failures = 0;
    for (const Change& change : {changes[1], changes[3]}) {
        for (const bool by_close : {false, true}) {
            const auto run = [&](int64_t full_at) {
                FailingMedium medium;
                VemoFormattedStream fs(&medium);
                store_base(fs);
                put(fs, 4, std::string(20, 'D'));
                Contents after = convert_and_park(fs, {1, 3}, change);
                after[4] = std::string(20, 'D');
                medium.fail_from_byte(full_at);
                try {
                    if (by_close) {
                        fs.open_chunk(T, 2);
                        fs.write("n", 1);
                        after[2][0] = 'n';
                        fs.close();
                    } else {
                        fs.write_header();
                    }
                } catch (const VemoError&) {
                    ++failures;
                }
                expect_old_or_new(medium.data, base, after, "the file the full disk left");
                medium.heal();
                fs.store_stream_context();
                fs.write_header();
                expect_old_or_new(medium.data, base, after, "the file the healed save left");
                for (int i = 0; i < 3; ++i) fs.restore_stream_context();
                fs.close();
                const std::optional<Image> image = image_of(medium.data);
                EXPECT_TRUE(image.has_value() && image->contents == after) << "closed";
                return medium.data.size();
            };
            const size_t largest = run(-1);
            for (size_t at = 8; at <= largest + 100; ++at) {
                SCOPED_TRACE(testing::Message() << change.what << (by_close ? ", close()" : ", write_header()")
                                                << ", full at byte " << at);
                run(int64_t(at));
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(failures, 1000) << "the sweep must reach the saves";
}

namespace {

// A medium that writes but refuses to set its size, as an append-only file refuses a truncate.
class CutRefusingMedium : public FailingMedium {
public:
    void do_setsize(VemoULong size) override {
        if (refuse_setsize) VEMO_RAISE_CODE(vrx_Err_OSError, EPERM);
        FailingMedium::do_setsize(size);
    }
    bool refuse_setsize = false;
};

// Each chunk of type T with its content, as the container reads it; nullopt, and the error, when
// a chunk does not read.
std::optional<Contents> live_contents(VemoFormattedStream& fs, std::string& error) {
    Contents out;
    std::vector<VemoLong> ids;
    if (VemoFSChunkTypeNode* node = fs.get_chunk_type_node(T))
        for (const auto& c : node->chunks) ids.push_back(c.id);
    try {
        for (const VemoLong id : ids) {
            fs.open_chunk(T, id);
            std::string data(fs.getsize(), '\0');
            if (!data.empty()) fs.read(data.data(), VemoULong(data.size()));
            out[id] = data;
        }
        fs.close_chunk();
    } catch (const VemoError& e) {
        error = "error " + std::to_string(e.error_id);
        return std::nullopt;
    }
    return out;
}

}  // namespace

// Work that leaves the last chunk's new bytes at the end of the file, on a medium that writes
// but refuses to set the file's size (an append-only file): the bytes are all written, so the
// file merely stays longer than its content. The work either succeeds, or raises and leaves the
// chunk as it was; the chunk never comes to hold its new bytes at its old level (read as garbage
// or as damage), and the next save leaves a file that reads as the container does.
TEST(VemoContainerHeaderSave, WorkAtTheEndOfAFileWhoseSizeCannotBeSetLeavesEachChunkOldOrNew) {
    const std::string small(50, 'n');
    struct Work {
        const char* what;
        uint16_t level;  // of chunk 3, the last, before the work
        std::function<void(VemoFormattedStream&)> act;
        std::function<std::string(std::string)> result;
    };
    const std::vector<Work> works = {
        {"replaced packed", 0, [&](VemoFormattedStream& fs) { fs.replace_chunk(T, 3, small.data(), 50, 6); },
         [&](std::string) { return small; }},
        {"replaced as is", 6, [&](VemoFormattedStream& fs) { fs.replace_chunk(T, 3, small.data(), 50, 0); },
         [&](std::string) { return small; }},
        {"converted to as is", 6, [](VemoFormattedStream& fs) { fs.set_chunk_compression(T, 3, 0); },
         [](std::string s) { return s; }},
        {"cut", 0,
         [](VemoFormattedStream& fs) {
             fs.open_chunk(T, 3);
             fs.setsize(4);
             fs.close_chunk();
         },
         [](std::string s) { return s.substr(0, 4); }},
        {"grown by a write", 0,
         [](VemoFormattedStream& fs) {
             fs.open_chunk(T, 3);
             fs.setposition(0, 1);
             fs.write("more", 4);
             fs.close_chunk();
         },
         [](std::string s) { return s + "more"; }},
    };
    for (const Work& work : works) {
        for (const bool saved_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << work.what << (saved_first ? ", header saved before" : ""));
            CutRefusingMedium medium;
            VemoFormattedStream fs(&medium);
            store_base(fs);
            if (work.level != 0) {
                fs.set_chunk_compression(T, 3, work.level);
                fs.close();
            }
            // Chunk 3 grows behind the others, so that its old bytes are not the file's last.
            put(fs, 3, base.at(3) + std::string(300, 'c'));
            if (saved_first) fs.write_header();
            Contents before = base;
            before[3] += std::string(300, 'c');
            Contents after = before;
            after[3] = work.result(before[3]);
            medium.refuse_setsize = true;
            bool raised = false;
            try {
                work.act(fs);
            } catch (const VemoError&) {
                raised = true;
            }
            medium.refuse_setsize = false;
            std::string error;
            const std::optional<Contents> live = live_contents(fs, error);
            ASSERT_TRUE(live.has_value()) << error;
            EXPECT_EQ(*live, raised ? before : after) << (raised ? "raised" : "succeeded");
            fs.write_header();
            const std::optional<Image> image = image_of(medium.data, &error);
            ASSERT_TRUE(image.has_value()) << error;
            EXPECT_EQ(image->contents, *live);
        }
    }
}

// A chunk grown by setsize alone (no bytes written) needs the file to reach its new end; a medium
// that refuses (a memory stream out of memory, an append-only file, a file-size limit) leaves the
// chunk as it was: the tables never claim bytes the medium does not hold, so a chunk placed at the
// end afterwards lands where the tables say, and the next save reads as the container does.
TEST(VemoContainerHeaderSave, AGrowthTheMediumRefusesLeavesTheChunkAsItWas) {
    struct Growth {
        const char* what;
        VemoLong id;  // 3 is the last chunk, 1 the first; 7 a chunk still empty
    };
    const std::vector<Growth> growths = {{"the last chunk", 3}, {"a chunk that moves to the end", 1},
                                         {"an empty chunk", 7}};
    for (const Growth& growth : growths) {
        for (const bool only_chunk : {false, true}) {
            if (only_chunk && growth.id != 7) continue;
            SCOPED_TRACE(testing::Message() << growth.what << (only_chunk ? ", the only one" : ""));
            CutRefusingMedium medium;
            VemoFormattedStream fs(&medium);
            Contents before;
            if (!only_chunk) {
                store_base(fs);
                before = base;
            }
            fs.open_chunk(T, 7);
            fs.close_chunk();
            before[7] = std::string();
            medium.refuse_setsize = true;
            fs.open_chunk(T, growth.id);
            EXPECT_THROW(fs.setsize(VemoULong(before[growth.id].size() + 5000)), VemoError);
            medium.refuse_setsize = false;
            fs.close_chunk();
            // Placed at the end of the file as the tables see it.
            put(fs, 9, std::string(40, 'z'));
            before[9] = std::string(40, 'z');
            std::string error;
            const std::optional<Contents> live = live_contents(fs, error);
            ASSERT_TRUE(live.has_value()) << error;
            EXPECT_EQ(*live, before);
            fs.write_header();
            const std::optional<Image> image = image_of(medium.data, &error);
            ASSERT_TRUE(image.has_value()) << error;
            EXPECT_EQ(image->contents, before);
        }
    }
}

namespace {

// A medium that refuses a chosen write, sync or size change alone, like passing faults.
class PassingFaultsMedium : public FailingMedium {
public:
    void sync() override {
        if (fail_sync > 0 && --fail_sync == 0) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        FailingMedium::sync();
    }
    void do_setsize(VemoULong size) override {
        if (fail_setsize > 0 && --fail_setsize == 0) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        FailingMedium::do_setsize(size);
    }
    void heal_all() {
        heal();
        fail_sync = fail_setsize = -1;
    }
    int fail_sync = -1;     // the n-th sync from now is refused; -1: none
    int fail_setsize = -1;  // the n-th size change from now is refused; -1: none
};

}  // namespace

// Random work as above, with records replaced whole, compaction runs, refused syncs and size
// changes besides refused writes and full disks, and kills: the bytes as they stand opened by a
// new container that goes on with the work. After every step the bytes open and every chunk reads
// (save those deleted or cut since the last save: their space is free at once); after every save
// with no context stored, and at the end, the file reads as the container does.
TEST(VemoContainerHeaderSave, RandomWorkWithPassingFaultsAndKillsReadsAsTheContainerDoes) {
    int saves = 0, refusals = 0, kills = 0, compared = 0;
    for (int seed = 0; seed < 400; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng{unsigned(seed)};
        auto medium = std::make_unique<PassingFaultsMedium>();
        auto fs = std::make_unique<VemoFormattedStream>(medium.get());
        fs->close();
        std::set<VemoLong> discarded;  // since the last save
        std::set<VemoLong> damaged;    // discarded before a kill: they may never read again
        for (int step = 0; step < 150; ++step) {
            const unsigned op = rng() % 15;
            const VemoLong id = VemoLong(rng() % 6);
            if (rng() % 6 == 0) medium->fail_nth_write(1 + rng() % 4);
            if (rng() % 8 == 0) medium->fail_sync = 1 + int(rng() % 3);
            if (rng() % 8 == 0) medium->fail_setsize = 1 + int(rng() % 3);
            if (rng() % 25 == 0) medium->fail_from_byte(int64_t(medium->data.size() + rng() % 200));
            bool saved = false;
            try {
                switch (op) {
                    case 0:
                    case 1: {
                        fs->open_chunk(T, id);
                        const std::string data(rng() % 300, char('a' + rng() % 26));
                        fs->setposition(VemoLong(rng() % 50), 0);
                        fs->write(data.data(), VemoULong(data.size()));
                        break;
                    }
                    case 2: fs->set_chunk_compression(T, id, rng() % 3 ? uint16_t(rng() % 2 ? 6 : 1) : 0); break;
                    case 3:
                        if (fs->get_context_depth() < 3) fs->store_stream_context();
                        break;
                    case 4:
                        if (fs->get_context_depth() > 0) fs->restore_or_drop_stream_context();
                        break;
                    case 5: {
                        const std::string data(rng() % 200, char('A' + rng() % 26));
                        if (data.empty()) discarded.insert(id);
                        fs->replace_chunk(T, id, data.data(), VemoULong(data.size()), rng() % 2 ? 6 : 0);
                        break;
                    }
                    case 6:
                        saved = true;
                        fs->write_header();
                        break;
                    case 7:
                        saved = true;
                        fs->close();
                        break;
                    case 8:
                        discarded.insert(id);
                        fs->delete_chunk(T, id);
                        break;
                    case 9:
                        if (VemoFSChunk* open = fs->get_current_chunk()) {
                            discarded.insert(open->id);
                            fs->setsize(VemoULong(rng() % 400));
                        }
                        break;
                    case 10: fs->close_chunk(); break;
                    case 11: fs->compress(); break;
                    case 12: {
                        auto next = std::make_unique<PassingFaultsMedium>();
                        next->data = medium->data;
                        fs.reset();
                        medium = std::move(next);
                        fs = std::make_unique<VemoFormattedStream>(medium.get());
                        damaged.insert(discarded.begin(), discarded.end());
                        ++kills;
                        break;
                    }
                    default:
                        if (VemoFSChunk* open = fs->get_current_chunk(); open && open->context_count == 0)
                            fs->set_chunk_compression(T, open->id, rng() % 3 ? uint16_t(rng() % 2 ? 6 : 9) : 0);
                        break;
                }
            } catch (const VemoError&) {
                ++refusals;
                saved = false;
            }
            medium->heal_all();
            if (saved) {
                ++saves;
                discarded = damaged;
            }
            ASSERT_EQ(error_opening(medium->data, discarded), "") << "step " << step << ", operation " << op;
            if (saved && fs->get_context_depth() == 0 && damaged.empty()) {
                std::string error;
                const std::optional<Contents> live = live_contents(*fs, error);
                ASSERT_TRUE(live.has_value()) << error;
                const std::optional<Image> image = image_of(medium->data, &error);
                ASSERT_TRUE(image.has_value()) << error;
                ASSERT_EQ(image->contents, *live) << "step " << step << ", operation " << op;
                ++compared;
            }
        }
        while (fs->get_context_depth() > 0) {
            try {
                fs->restore_or_drop_stream_context();
            } catch (const VemoError&) {
            }
        }
        fs->close();
        if (damaged.empty()) {
            std::string error;
            const std::optional<Contents> live = live_contents(*fs, error);
            ASSERT_TRUE(live.has_value()) << error;
            const std::optional<Image> image = image_of(medium->data, &error);
            ASSERT_TRUE(image.has_value()) << error;
            ASSERT_EQ(image->contents, *live) << "at the end";
        }
    }
    EXPECT_GT(saves, 3000);
    EXPECT_GT(refusals, 1500);
    EXPECT_GT(kills, 2000);
    EXPECT_GT(compared, 1000);
}
