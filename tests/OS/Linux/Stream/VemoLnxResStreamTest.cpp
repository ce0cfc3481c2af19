/*
 * Tests the Linux resource-file code (VemoLnxResourceFile) and the stream (VemoLnxResStream) that
 * reads and writes one resource inside such a file. Byte images are built by hand in big-endian
 * layout, with a header at 0, data at 256 and the map after the data, and are compared with what
 * the code parses and writes. Opened resource files are process-wide state reached through
 * current() and close_all(), so each test works in its own temporary folder and TearDown closes
 * every file before removing it. A stream searches from the current file down to the files opened
 * before it, and writes a changed resource back to its own file on close, kill or destruction.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Platform/VemoLnxResourceFile.h"
#include "OS/Linux/Stream/VemoLnxResStream.h"
#include "Stream/TempAppFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Type codes for the tests; a corrupt case that writes the bytes 'T','E','X','T' into a type slot
// expects TEXT back, so put32 stores each code as its four characters in order.
constexpr VemoULong TEXT = vrf_fourcc("TEXT");
constexpr VemoULong DATA = vrf_fourcc("DATA");

// Big-endian, most significant byte first: 269 becomes 00 00 01 0D.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Big-endian 16-bit; callers pass 0xFFFB and 0xFFFF as the 16-bit forms of -5 and -1.
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Two resources written out byte by byte: 'TEXT' 128 named "Hello" holding "abc", and 'DATA' -5
// without a name holding 1, 2.
Bytes two_resource_file() {
    Bytes f;
    // Header: four 32-bit values, then zero padding up to the data at 256.
    put32(f, 256);       // data offset
    put32(f, 256 + 13);  // map offset
    put32(f, 13);        // data length
    put32(f, 76);        // map length
    f.resize(256, 0);
    // Each resource is a 32-bit length and its bytes: "abc" takes data bytes 0..6 and {1, 2} takes
    // 7..12, which gives the data length of 13.
    put32(f, 3);
    f.insert(f.end(), {'a', 'b', 'c'});
    put32(f, 2);
    f.insert(f.end(), {1, 2});
    // The map: the header's copy, next map, file reference, attributes, list offsets.
    put32(f, 256);
    put32(f, 256 + 13);
    put32(f, 13);
    put32(f, 76);
    put32(f, 0);
    put16(f, 0);
    put16(f, 0);
    put16(f, 28);  // type list
    put16(f, 70);  // name list
    // Type and reference counts are stored minus one, so 1 means two types and 0 means one
    // resource.
    put16(f, 1);   // two types
    put32(f, TEXT);
    put16(f, 0);   // one resource
    // 18 = the 2-byte count plus two 8-byte type entries, so the references start at map + 46.
    put16(f, 18);  // its reference, from the type list
    put32(f, DATA);
    put16(f, 0);
    // 30 = 18 + one 12-byte reference, the slot after TEXT's.
    put16(f, 30);
    put16(f, 128);                    // id
    put16(f, 0);                      // name at 0
    // One attribute byte, then a 3-byte offset into the data.
    f.insert(f.end(), {0, 0, 0, 0});  // attributes, data offset 0
    // A 32-bit field left zero in each reference.
    put32(f, 0);
    put16(f, 0xFFFB);                 // id -5
    put16(f, 0xFFFF);                 // no name
    f.insert(f.end(), {0, 0, 0, 7});  // attributes, data offset 7
    put32(f, 0);
    // The name list at map + 70: a length byte and the characters, so the map ends at 70 + 6 = 76.
    f.insert(f.end(), {5, 'H', 'e', 'l', 'l', 'o'});
    return f;
}

// The image a freshly created file must have: no data and a 30-byte map with no types, 256 + 30 =
// 286 bytes.
Bytes empty_file() {
    Bytes f;
    put32(f, 256);
    put32(f, 256);
    put32(f, 0);
    put32(f, 30);
    f.resize(256, 0);
    put32(f, 256);
    put32(f, 256);
    put32(f, 0);
    put32(f, 30);
    // Padding to 280 zeroes the map's next-map, file reference and attribute fields.
    f.resize(256 + 24, 0);
    put16(f, 28);
    // The name list offset 30 equals the map length, so the name list is empty.
    put16(f, 30);
    // The type count minus one: 0xFFFF stands for zero types.
    put16(f, 0xFFFF);
    return f;
}

class ResStreamTest : public ::testing::Test {
protected:
    // The folder name joins the test name and the process id, so separate test processes do not
    // share files; remove_all clears leftovers of an earlier run.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("vemo_res_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Files stay open across tests unless closed here, and one left open would still point
        // into the removed folder.
        VemoLnxResourceFile::close_all();
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path file(const std::string& name) const { return folder_ / name; }
    static void save(const std::filesystem::path& p, const Bytes& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static Bytes load(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        // Reads the whole file as raw bytes, to compare with the hand-built images.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Moves the stream's position to the end of what was read, so callers that write afterwards
    // set the position again first.
    static Bytes read_all(VemoLnxResStream& s) {
        Bytes b(s.getsize());
        s.setposition(0, 0);
        // An empty resource is not read at all.
        if (!b.empty()) s.read(b.data(), VemoULong(b.size()));
        return b;
    }

    std::filesystem::path folder_;
};

// Runs f and gives 0 when nothing is thrown, the OS result code for vrx_Err_OSError, and -1000 -
// error_id for any other VemoError, so a different error kind cannot pass as an expected small OS
// code.
int os_code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return e.error_id == vrx_Err_OSError ? e.result_code : -1000 - int(e.error_id);
    }
    return 0;
}

}  // namespace

// ---- the file ----

TEST_F(ResStreamTest, HandMadeTwoResourceFileOpens) {
    // Only the parser and the stream are checked here against the hand-made bytes; the writer is
    // checked against the same image below.
    save(file("two.rsrc"), two_resource_file());
    VemoLnxResourceFile* f = VemoLnxResourceFile::open(file("two.rsrc"), false);
    ASSERT_EQ(f->resources().size(), 2u);
    EXPECT_EQ(f->resources()[0].name, "Hello");
    EXPECT_FALSE(f->resources()[1].has_name);
    VemoLnxResStream s;
    // The stream finds resources in the file just opened, which is the current one.
    s.open(TEXT, 128);
    EXPECT_EQ(read_all(s), (Bytes{'a', 'b', 'c'}));
    s.open(DATA, -5);
    EXPECT_EQ(read_all(s), (Bytes{1, 2}));
    s.close();
}

// Two processes with one resource file open each add a resource, each after the other read the
// file: the file keeps both, and the resources in memory of the later are the file's; so for a
// file the first made empty.
TEST_F(ResStreamTest, TwoProcessesAddingToOneFileKeepBothResources) {
    // Runs once on the hand-made file and once on a file that open(path, true) creates empty.
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "an existing file" : "a file the first made");
        const std::filesystem::path path = file(existing ? "shared.rsrc" : "made.rsrc");
        if (existing) save(path, two_resource_file());
        VemoLnxResourceFile* mine = VemoLnxResourceFile::open(path, true);
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            int status = 1;
            try {
                // The forked child inherits the parent's open files in memory; closing them makes
                // it read the file afresh.
                VemoLnxResourceFile::close_all();
                VemoLnxResourceFile* theirs = VemoLnxResourceFile::open(path, true);
                // The child adds DATA 1 with data {7} and reports success through its exit status.
                theirs->add({DATA, 1, false, {}, 0, {7}});
                status = 0;
            } catch (...) {
            }
            ::_exit(status);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The parent's add comes after the child's write, so the file must be read again before
        // writing, or DATA 1 would be lost.
        mine->add({DATA, 2, false, {}, 0, {8}});
        EXPECT_NE(mine->get(DATA, 1), nullptr);
        VemoLnxResourceFile::close_all();
        // Reopening from disk checks the file itself, not the parent's memory.
        VemoLnxResourceFile* again = VemoLnxResourceFile::open(path, false);
        ASSERT_NE(again->get(DATA, 1), nullptr);
        ASSERT_NE(again->get(DATA, 2), nullptr);
        EXPECT_EQ(again->get(DATA, 1)->data, Bytes{7});
        EXPECT_EQ(again->get(DATA, 2)->data, Bytes{8});
        // Two added resources, plus the two of the hand-made file when it existed.
        EXPECT_EQ(again->resources().size(), existing ? 4u : 2u);
        VemoLnxResourceFile::close_all();
    }
}

TEST_F(ResStreamTest, NewFileIsEmptyAndCreateWriteCloseGivesExactlyTheExpectedBytes) {
    // Opening with create set writes the empty image at once.
    VemoLnxResourceFile::open(file("new.rsrc"), true);
    EXPECT_EQ(load(file("new.rsrc")), empty_file());
    EXPECT_EQ(empty_file().size(), 286u);

    VemoLnxResStream s;
    const std::string hello = "Hello";
    // create does not open the resource, so each one is opened before writing.
    s.create(TEXT, 128, &hello, false);
    s.open(TEXT, 128);
    s.write("abc", 3);
    s.close();
    s.create(DATA, -5, nullptr, false);
    s.open(DATA, -5);
    const uint8_t two[] = {1, 2};
    s.write(two, 2);
    s.close();
    // The writer must lay out the data, references and names exactly as two_resource_file does.
    EXPECT_EQ(load(file("new.rsrc")), two_resource_file());
    // The folder must hold only new.rsrc afterwards.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1)
        << "no temporary left behind";
}

TEST_F(ResStreamTest, CorruptMapsRaiseMapReadError) {
    const Bytes good = two_resource_file();
    // The map's offset in the good image; the patches below use offsets inside the map as worked
    // out for two_resource_file.
    const size_t map = 256 + 13;
    // Copies the good image and overwrites bytes from at with patch.
    auto with = [&](size_t at, Bytes patch) {
        Bytes b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char* name;
        Bytes image;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", Bytes(good.begin(), good.begin() + 10)},
        {"cut inside the map", Bytes(good.begin(), good.end() - 3)},
        {"data past the end", with(8, {0, 0, 1, 0})},
        {"map past the end", with(4, {0, 0, 2, 0})},
        {"map too short for its header", with(12, {0, 0, 0, 20})},
        {"map inside the data", with(0, {0, 0, 1, 0, 0, 0, 1, 4, 0, 0, 0, 80})},
        {"type list outside the map", with(map + 24, {0, 80})},
        {"name list outside the map", with(map + 26, {0, 90})},
        {"type count beyond the map", with(map + 28, {0, 9})},
        {"reference count beyond the map", with(map + 34, {0, 5})},
        {"reference list outside the map", with(map + 36, {0, 70})},
        {"name outside the name list", with(map + 48, {0, 40})},
        {"name running past the map", with(map + 70, {200})},
        {"data offset outside the data", with(map + 51, {0, 0, 13})},
        {"resource longer than the data", with(256, {0, 0, 0, 20})},
        {"overlapping resources", with(map + 63, {0, 0, 0})},
        {"the same type and id twice",
         [&] {
             // Turns the second type code from DATA into TEXT, then sets DATA's reference id at
             // map + 58 to 128, so TEXT 128 appears twice.
             Bytes b = with(map + 38, {'T', 'E', 'X', 'T'});
             b[map + 58] = 0;
             b[map + 59] = 128;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each image must be refused both when parsed from memory and when opened from disk.
        EXPECT_EQ(os_code_of([&] { VemoLnxResourceFile::parse(c.image.data(), c.image.size()); }),
                  VemoLnxResourceFile::map_read_error);
        save(file("bad.rsrc"), c.image);
        // Even with create set, a damaged file must raise the error, not be replaced.
        EXPECT_EQ(os_code_of([&] { VemoLnxResourceFile::open(file("bad.rsrc"), true); }),
                  VemoLnxResourceFile::map_read_error);
        // A failed open leaves no file current.
        EXPECT_EQ(VemoLnxResourceFile::current(), nullptr);
        EXPECT_EQ(load(file("bad.rsrc")), c.image) << "a damaged file is left as it is";
        VemoLnxResourceFile::close_all();
    }
}

// ---- the stream ----

TEST_F(ResStreamTest, StreamCases) {
    struct Case {
        const char* name;
        std::function<void(VemoLnxResStream&, const std::filesystem::path&)> run;
    };
    // Each case runs against a fresh copy of the two-resource file, opened as the current file.
    const std::vector<Case> cases = {
        {"create of an existing resource changes nothing and does not open it",
         [](VemoLnxResStream& s, const std::filesystem::path&) {
             // TEXT 128 already exists, so this create neither changes nor opens it.
             s.create(TEXT, 128, nullptr, false);
             EXPECT_FALSE(s.is_open);
             s.open(TEXT, 128);
             EXPECT_EQ(read_all(s), (Bytes{'a', 'b', 'c'}));
         }},
        {"write into an empty resource, then read from the start",
         [](VemoLnxResStream& s, const std::filesystem::path&) {
             s.create(TEXT, 1, nullptr, false);
             s.open(TEXT, 1);
             const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             s.write(ten, 10);
             EXPECT_EQ(s.getsize(), 10u);
             EXPECT_EQ(s.getposition(), 10);
             s.setposition(0, 0);
             uint8_t got[20] = {};
             // Asks for 20 bytes but only 10 exist: the read stops at the size and leaves the rest
             // of the buffer untouched.
             s.read(got, 20);
             EXPECT_EQ(s.getposition(), 10);
             EXPECT_EQ(Bytes(got, got + 10), Bytes(ten, ten + 10));
             EXPECT_EQ(got[10], 0);
         }},
        {"positions are kept between 0 and the size",
         [](VemoLnxResStream& s, const std::filesystem::path&) {
             s.open(TEXT, 128);
             // setposition(offset, mode): mode 0 counts from the start, and results are clamped to
             // 0..size, so -5 gives 0.
             s.setposition(-5, 0);
             EXPECT_EQ(s.getposition(), 0);
             // Mode 1 counts back from the end: 3 - 5 = -2, clamped to 0.
             s.setposition(5, 1);
             EXPECT_EQ(s.getposition(), 0);
             s.setposition(2, 0);
             // An unknown mode leaves the position at 2.
             s.setposition(1, 9);
             EXPECT_EQ(s.getposition(), 2);
             // 7 is past the size 3, so it is clamped to 3.
             s.setposition(7, 0);
             EXPECT_EQ(s.getposition(), 3);
         }},
        {"open and close without a write leaves the file's bytes and time untouched",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             const Bytes bytes = load(p);
             ::usleep(20000);
             s.open(TEXT, 128);
             uint8_t one = 0;
             s.read(&one, 1);
             s.setposition(0, 0);
             s.close();
             struct stat after {};
             ASSERT_EQ(::stat(p.c_str(), &after), 0);
             EXPECT_EQ(load(p), bytes);
             EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
             // An equal inode also means the file was not replaced by a new one.
             EXPECT_EQ(after.st_ino, before.st_ino);
         }},
        {"setsize 0 then close stores an empty resource",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             s.open(TEXT, 128);
             s.setposition(2, 0);
             // Truncating below the position keeps the position at 2, past the new size.
             s.setsize(0);
             EXPECT_EQ(s.getposition(), 2) << "resizing keeps the position";
             s.close();
             VemoLnxResourceFile::close_all();
             VemoLnxResourceFile* f = VemoLnxResourceFile::open(p, false);
             ASSERT_NE(f->get(TEXT, 128), nullptr);
             EXPECT_TRUE(f->get(TEXT, 128)->data.empty());
         }},
        {"kill of the open resource writes it back, closes, then removes it",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             s.open(DATA, -5);
             s.write("xyz", 3);
             // kill of the resource the stream holds writes the change back first, then closes the
             // stream and removes the resource.
             s.kill(DATA, -5);
             EXPECT_FALSE(s.is_open);
             EXPECT_EQ(os_code_of([&] { s.open(DATA, -5); }), VemoLnxResourceFile::res_not_found);
             EXPECT_FALSE(s.is_open);
             // Only TEXT 128 remains on disk, so the removal was written to the file.
             const auto on_disk = VemoLnxResourceFile::parse(load(p).data(), load(p).size());
             ASSERT_EQ(on_disk.size(), 1u);
             EXPECT_EQ(on_disk[0].type, TEXT);
         }},
        {"nothing happens while no resource is open",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             const Bytes bytes = load(p);
             // The stream was never opened, so every call below must do nothing.
             uint8_t b[4] = {9, 9, 9, 9};
             s.read(b, 4);
             s.write(b, 4);
             s.setsize(100);
             s.setposition(3, 0);
             EXPECT_EQ(s.getposition(), 0);
             EXPECT_EQ(s.getsize(), 0u);
             EXPECT_EQ(b[0], 9);
             s.close();
             EXPECT_EQ(load(p), bytes);
         }},
        {"open and kill of a missing resource raise -192",
         [](VemoLnxResStream& s, const std::filesystem::path&) {
             EXPECT_EQ(os_code_of([&] { s.open(TEXT, 7); }), VemoLnxResourceFile::res_not_found);
             EXPECT_EQ(os_code_of([&] { s.kill(TEXT, 7); }), VemoLnxResourceFile::res_not_found);
             EXPECT_FALSE(s.is_open);
         }},
        {"create with kill_first replaces an existing resource and makes a new one",
         [](VemoLnxResStream& s, const std::filesystem::path&) {
             // With kill_first, an existing TEXT 128 is replaced by an empty one, and a missing
             // TEXT 9 is simply created.
             s.create(TEXT, 128, nullptr, true);
             s.open(TEXT, 128);
             EXPECT_EQ(s.getsize(), 0u);
             s.create(TEXT, 9, nullptr, true);
             s.open(TEXT, 9);
             EXPECT_EQ(s.getsize(), 0u);
         }},
        {"a write or resize past the data limit raises -108 and changes nothing",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             const Bytes bytes = load(p);
             s.open(TEXT, 128);
             // Mode 1 with offset 0 puts the position at the end, 3.
             s.setposition(0, 1);
             const uint8_t one = 1;
             // A write that would grow the resource past the data limit raises mem_full before any
             // byte is taken, so the one-byte buffer is enough.
             EXPECT_EQ(os_code_of([&] { s.write(&one, 0xFFFFFFFFu); }), VemoLnxResourceFile::mem_full);
             EXPECT_EQ(os_code_of([&] { s.setsize(0x1000000); }), VemoLnxResourceFile::mem_full);
             // The failed write and resize leave size and position as they were.
             EXPECT_EQ(s.getsize(), 3u);
             EXPECT_EQ(s.getposition(), 3);
             s.close();
             EXPECT_EQ(load(p), bytes);
         }},
        {"a name over 255 bytes raises 45 and adds nothing",
         [](VemoLnxResStream& s, const std::filesystem::path& p) {
             const Bytes bytes = load(p);
             // A name's length is one byte in the name list, so 255 is the longest that can be
             // stored.
             const std::string longest(255, 'n');
             const std::string too_long(256, 'n');
             EXPECT_EQ(error_id_of([&] { s.create(TEXT, 3, &too_long, false); }), vrx_Err_InvalidParameter);
             EXPECT_EQ(load(p), bytes);
             s.create(TEXT, 3, &longest, false);
             VemoLnxResourceFile::close_all();
             // The 255-byte name survives a write and a fresh read.
             EXPECT_EQ(VemoLnxResourceFile::open(p, false)->get(TEXT, 3)->name, longest);
         }},
    };
    // The stream lives in its own scope so its destructor runs before close_all; a file with an
    // open resource refuses to close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path p = file("case.rsrc");
        save(p, two_resource_file());
        VemoLnxResourceFile::open(p, false);
        {
            VemoLnxResStream s;
            c.run(s, p);
        }
        VemoLnxResourceFile::close_all();
    }
}

TEST_F(ResStreamTest, CreateWithoutAnOpenFileRaisesResFileNotFound) {
    // Gives a program folder that has no resource file, so the first use cannot find one.
    TempAppFolder app;  // a program folder without a resource file of the program's
    VemoLnxResStream s;
    EXPECT_EQ(os_code_of([&] { s.create(TEXT, 1, nullptr, false); }),
              VemoLnxResourceFile::res_file_not_found);
    EXPECT_EQ(os_code_of([&] { s.create(TEXT, 1, nullptr, true); }), VemoLnxResourceFile::res_file_not_found);
}

// The program's own "<program>.rsrc" opens on the first use of a resource stream when no file
// is open: from the resources folder first, else from beside the program.
TEST_F(ResStreamTest, TheProgramsOwnFileOpensOnFirstUse) {
    struct Case {
        const char* name;
        bool in_resources;
        bool beside;
        std::function<void(VemoLnxResStream&)> first_use;
    };
    const auto open_text = [](VemoLnxResStream& s) { s.open(TEXT, 128); };
    const std::vector<Case> cases = {
        {"open, file in the resources folder", true, false, open_text},
        {"open, file beside the program", false, true, open_text},
        {"open, both: the resources folder's wins", true, true, open_text},
        {"create", false, true, [](VemoLnxResStream& s) { s.create(DATA, 9, nullptr, false); }},
        {"kill", true, false, [](VemoLnxResStream& s) { s.kill(DATA, -5); }},
    };
    const std::string name = vrf_linux_program_file_name() + ".rsrc";
    // The program's own file name must not be empty, or the lookups below would search for a bare
    // ".rsrc".
    ASSERT_NE(name, ".rsrc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder app;
        Bytes beside_bytes = two_resource_file();
        // Data byte 4 is the first character after the 4-byte length, so this copy holds "Bbc".
        beside_bytes[256 + 4] = 'B';  // "Bbc": tells the two copies apart
        if (c.in_resources) save(app.resources() / name, two_resource_file());
        if (c.beside) save(app.app() / name, beside_bytes);
        ASSERT_EQ(VemoLnxResourceFile::current(), nullptr);
        VemoLnxResStream s;
        c.first_use(s);
        VemoLnxResourceFile* const file = VemoLnxResourceFile::current();
        ASSERT_NE(file, nullptr);
        // When both copies exist, the one in the resources folder must be the one opened.
        const std::filesystem::path expected = c.in_resources ? app.resources() / name : app.app() / name;
        EXPECT_TRUE(std::filesystem::equivalent(file->path(), expected));
        // Only the open case leaves the stream open; create and kill do not open it.
        if (s.is_open) {
            EXPECT_EQ(read_all(s), c.in_resources ? (Bytes{'a', 'b', 'c'}) : (Bytes{'B', 'b', 'c'}));
        }
        s.close();
        VemoLnxResourceFile::close_all();
    }
}

TEST_F(ResStreamTest, WithoutTheProgramsFileTheErrorNamesThePathsLookedAt) {
    TempAppFolder app;
    const std::string name = vrf_linux_program_file_name() + ".rsrc";
    VemoLnxResStream s;
    for (const std::function<void()>& use : std::vector<std::function<void()>>{
             [&] { s.open(TEXT, 128); }, [&] { s.create(TEXT, 1, nullptr, false); }, [&] { s.kill(TEXT, 1); }}) {
        try {
            use();
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_OSError);
            EXPECT_EQ(e.result_code, VemoLnxResourceFile::res_file_not_found);
            // The message names both places searched: the resources folder and beside the program.
            EXPECT_NE(e.message.find((app.resources() / name).string()), std::string::npos) << e.message;
            EXPECT_NE(e.message.find((app.app() / name).string()), std::string::npos) << e.message;
        }
    }
    EXPECT_EQ(VemoLnxResourceFile::current(), nullptr);
}

TEST_F(ResStreamTest, LookupsGoFromTheCurrentFileDownTheChain) {
    save(file("a.rsrc"), two_resource_file());
    VemoLnxResourceFile* a = VemoLnxResourceFile::open(file("a.rsrc"), false);
    // Created second, b becomes the current file and a lies below it.
    VemoLnxResourceFile* b = VemoLnxResourceFile::open(file("b.rsrc"), true);
    EXPECT_EQ(VemoLnxResourceFile::current(), b);
    VemoLnxResStream s;
    s.open(TEXT, 128);  // found below the current file
    EXPECT_EQ(read_all(s), (Bytes{'a', 'b', 'c'}));
    // s holds TEXT 128 of a, so closing a is refused.
    EXPECT_EQ(error_id_of([&] { VemoLnxResourceFile::close(a); }), vrx_Err_InvalidParameter)
        << "a file with an open resource stays";
    s.setposition(0, 0);
    s.write("d", 1);
    s.close();
    // The write went back into a, the file the resource came from.
    EXPECT_EQ(a->get(TEXT, 128)->data, (Bytes{'d', 'b', 'c'}));
    EXPECT_EQ(load(file("b.rsrc")), empty_file()) << "the resource goes back to its own file";

    s.create(DATA, 1, nullptr, false);
    EXPECT_NE(b->get(DATA, 1), nullptr) << "new resources go to the current file";
    // Makes a current again; b was opened after a and is no longer searched.
    VemoLnxResourceFile::use(a);
    EXPECT_EQ(os_code_of([&] { s.open(DATA, 1); }), VemoLnxResourceFile::res_not_found)
        << "files opened after the current one are not searched";
    // Closing a leaves b, the other open file, current.
    VemoLnxResourceFile::close(a);
    EXPECT_EQ(VemoLnxResourceFile::current(), b);
}

TEST_F(ResStreamTest, MissingFileWithoutCreateRaisesItsErrno) {
    // With create unset, a missing file gives the errno from the system call and nothing is
    // created.
    EXPECT_EQ(os_code_of([&] { VemoLnxResourceFile::open(file("none.rsrc"), false); }), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(file("none.rsrc")));
}

// A named pipe is no resource file: it is refused at once, without waiting for a writer, and
// stays a pipe.
TEST_F(ResStreamTest, ANamedPipeIsRefusedWithoutWaiting) {
    const std::filesystem::path pipe = file("pipe.rsrc");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // 1 marks that the opening thread has not finished yet.
    std::atomic<int> code {1};
    std::thread opener([&] { code = os_code_of([&] { VemoLnxResourceFile::open(pipe, true); }); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for the open to return.
    while (code == 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool waited = code == 1;
    if (waited) {
        // A writer lets the waiting open go on, so that the thread ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // The non-blocking open of the writer can fail, so only a valid descriptor is closed.
        if (writer >= 0) ::close(writer);
    }
    opener.join();
    EXPECT_FALSE(waited) << "the open waited for a writer";
    EXPECT_EQ(code, EINVAL);
    // symlink_status looks at the pipe itself, which must not have been replaced by a regular
    // file.
    EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
}

TEST_F(ResStreamTest, DestructorWritesBackAModifiedResource) {
    save(file("d.rsrc"), two_resource_file());
    VemoLnxResourceFile* f = VemoLnxResourceFile::open(file("d.rsrc"), false);
    {
        VemoLnxResStream s;
        s.open(DATA, -5);
        // Mode 1 with offset 0 puts the position at the end, so the write appends.
        s.setposition(0, 1);
        s.write("!", 1);
    }
    // The stream's destructor brings the file's count of open streams back to 0.
    EXPECT_EQ(f->open_streams, 0);
    EXPECT_EQ(f->get(DATA, -5)->data, (Bytes{1, 2, '!'}));
}

// Limits are refused before a file is written, never written as a map that cannot be read back.
TEST_F(ResStreamTest, LimitsOfTheLayoutAreRefused) {
    using Resource = VemoLnxResourceFile::Resource;
    // Makes count TEXT resources with ids 0, 1, ... and bytes_each bytes of data each.
    auto many = [](size_t count, size_t bytes_each) {
        std::vector<Resource> list(count);
        for (size_t i = 0; i < count; ++i) {
            list[i].type = TEXT;
            list[i].id = int16_t(i);
            list[i].data.assign(bytes_each, uint8_t(i));
        }
        return list;
    };
    // 5458 references of one type fill the map to 65534 bytes: one more does not fit.
    const size_t fit = (VemoLnxResourceFile::max_map_size - 28 - 2 - 8) / 12;
    const std::vector<uint8_t> full = VemoLnxResourceFile::build(many(fit, 0));
    EXPECT_EQ(VemoLnxResourceFile::parse(full.data(), full.size()).size(), fit);
    // One reference past the fit is refused with add_failed.
    EXPECT_EQ(os_code_of([&] { VemoLnxResourceFile::build(many(fit + 1, 0)); }),
              VemoLnxResourceFile::add_failed);

    // The data: every offset must fit 3 bytes.
    const size_t each = (VemoLnxResourceFile::max_data_size - 4 * 4) / 4;
    const std::vector<uint8_t> big = VemoLnxResourceFile::build(many(4, each));
    EXPECT_EQ(VemoLnxResourceFile::parse(big.data(), big.size()).size(), 4u);
    EXPECT_EQ(os_code_of([&] { VemoLnxResourceFile::build(many(4, each + 1)); }),
              VemoLnxResourceFile::mem_full);

    std::vector<Resource> named = many(1, 0);
    named[0].has_name = true;
    // 256 bytes is one more than a name's length byte can hold.
    named[0].name.assign(256, 'x');
    EXPECT_EQ(error_id_of([&] { VemoLnxResourceFile::build(named); }), vrx_Err_InvalidParameter);
}

// The reader refuses two resources of one type and id, so the writer never writes them: adding
// one raises and leaves the file as it was, and so does building an image of them.
TEST_F(ResStreamTest, ASecondResourceOfTheSameTypeAndIdIsRefused) {
    using Resource = VemoLnxResourceFile::Resource;
    save(file("f.rsrc"), two_resource_file());
    VemoLnxResourceFile* f = VemoLnxResourceFile::open(file("f.rsrc"), false);
    const auto resource = [](VemoULong type, int16_t id, Bytes data) {
        Resource r;
        r.type = type;
        r.id = id;
        r.data = std::move(data);
        return r;
    };
    struct Case {
        VemoULong type;
        int16_t id;
        bool accepted;
    };
    const Case cases[] = {
        {TEXT, 128, false}, {DATA, -5, false}, {TEXT, -5, true}, {DATA, 128, true}, {TEXT, 129, true},
        {TEXT, 129, false},  // the one just added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.type == TEXT ? " TEXT" : " DATA"));
        // A refused add must leave the file's bytes as they were.
        const Bytes before = load(file("f.rsrc"));
        const size_t count = f->resources().size();
        const int id = error_id_of([&] { f->add(resource(c.type, c.id, {9})); });
        if (c.accepted) {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(f->resources().size(), count + 1);
        } else {
            EXPECT_EQ(id, int(vrx_Err_InvalidParameter));
            EXPECT_EQ(f->resources().size(), count);
            EXPECT_EQ(load(file("f.rsrc")), before);
        }
    }
    // What was written reads back whole.
    VemoLnxResourceFile::close_all();
    f = VemoLnxResourceFile::open(file("f.rsrc"), false);
    // Two original resources plus the three accepted ones.
    ASSERT_EQ(f->resources().size(), 5u);
    EXPECT_EQ(f->get(TEXT, 128)->data, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(f->get(DATA, -5)->data, (Bytes{1, 2}));

    // Building an image: the same pair anywhere in the list, named or not.
    std::vector<Resource> list = {resource(TEXT, 1, {}), resource(DATA, 1, {}), resource(TEXT, 2, {})};
    // Three distinct type and id pairs build.
    EXPECT_EQ(error_id_of([&] { VemoLnxResourceFile::build(list); }), -1);
    list.push_back(resource(TEXT, 1, {7}));
    list.back().has_name = true;
    // TEXT 1 is refused the second time even though it is named and has different data.
    EXPECT_EQ(error_id_of([&] { VemoLnxResourceFile::build(list); }), vrx_Err_InvalidParameter);
}

// A write-back that fails leaves the resource open with its changes; the next close writes them.
TEST_F(ResStreamTest, FailedCloseLeavesTheResourceOpen) {
    const std::filesystem::path sub = folder_ / "sub";
    std::filesystem::create_directories(sub);
    save(sub / "f.rsrc", two_resource_file());
    VemoLnxResourceFile::open(sub / "f.rsrc", false);
    VemoLnxResStream s;
    s.open(TEXT, 128);
    s.write("xy", 2);
    // Removing the directory makes writing back to the file fail.
    std::filesystem::remove_all(sub);
    // close raises the ENOENT from the failed write.
    EXPECT_EQ(os_code_of([&] { s.close(); }), ENOENT);
    EXPECT_TRUE(s.is_open);
    EXPECT_TRUE(s.res_modified);
    std::filesystem::create_directories(sub);
    // With the directory back, close writes the whole file from memory, including the resource
    // that was not opened.
    s.close();
    EXPECT_FALSE(s.is_open);
    const Bytes written = load(sub / "f.rsrc");
    const auto back = VemoLnxResourceFile::parse(written.data(), written.size());
    ASSERT_EQ(back.size(), 2u);
    // "xy" was written over the start of "abc".
    EXPECT_EQ(back[0].data, (Bytes{'x', 'y', 'c'}));
    EXPECT_EQ(back[1].data, (Bytes{1, 2}));
}
