#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/VemoError.h"
#include "Stream/VemoFileStream.h"
#include "TempAppFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNull = vrf_fourcc("null");

std::string read_all(VemoFileStream& s) {
    std::string bytes(s.getsize(), '\0');
    s.setposition(0, 0);
    s.read(bytes.data(), VemoULong(bytes.size()));
    return bytes;
}

template <class F>
VemoError catch_error(F&& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return VemoError(vrx_Err_Null, 0, "", "", 0);
}

void open_on(VemoFileStream& s, const std::string& name, vrx_FilePermission perm, bool replace, bool create,
             bool use_resources) {
    const VemoFilePath p(name, vrf_fourcc("Zrvo"), vrf_fourcc("TEXT"));
    s.setpath(&p);
    s.open(perm, replace, create, use_resources);
}

}  // namespace

// Every combination of permission, an existing file beside the program, replace, create and
// the resources option, with a resources copy always present.
TEST(VemoFileStream, OpenMatrix) {
    enum Outcome { CantOpen, Original, NewEmpty, ResourceCopy };
    struct Row {
        vrx_FilePermission perm;
        bool exists, replace, create, use_res;
        Outcome outcome;
    };
    const vrx_FilePermission W = vrx_Perm_WriteOnly, R = vrx_Perm_ReadOnly, RW = vrx_Perm_ReadWrite;
    const Row rows[] = {
        // perm exists replace create use_res
        {W, false, false, false, false, CantOpen},     {W, false, false, false, true, ResourceCopy},
        {W, false, false, true, false, NewEmpty},      {W, false, false, true, true, NewEmpty},
        {W, false, true, false, false, CantOpen},      {W, false, true, false, true, ResourceCopy},
        {W, false, true, true, false, NewEmpty},       {W, false, true, true, true, NewEmpty},
        {W, true, false, false, false, Original},      {W, true, false, false, true, Original},
        {W, true, false, true, false, Original},       {W, true, false, true, true, Original},
        {W, true, true, false, false, NewEmpty},       {W, true, true, false, true, NewEmpty},
        {W, true, true, true, false, NewEmpty},        {W, true, true, true, true, NewEmpty},
        {R, false, false, false, false, CantOpen},     {R, false, false, false, true, ResourceCopy},
        {R, false, false, true, false, CantOpen},      {R, false, false, true, true, ResourceCopy},
        {R, false, true, false, false, CantOpen},      {R, false, true, false, true, ResourceCopy},
        {R, false, true, true, false, CantOpen},       {R, false, true, true, true, ResourceCopy},
        {R, true, false, false, false, Original},      {R, true, false, false, true, Original},
        {R, true, false, true, false, Original},       {R, true, false, true, true, Original},
        {R, true, true, false, false, Original},       {R, true, true, false, true, Original},
        {R, true, true, true, false, Original},        {R, true, true, true, true, Original},
        {RW, false, false, false, false, CantOpen},    {RW, false, false, false, true, ResourceCopy},
        {RW, false, false, true, false, NewEmpty},     {RW, false, false, true, true, NewEmpty},
        {RW, false, true, false, false, CantOpen},     {RW, false, true, false, true, ResourceCopy},
        {RW, false, true, true, false, NewEmpty},      {RW, false, true, true, true, NewEmpty},
        {RW, true, false, false, false, Original},     {RW, true, false, false, true, Original},
        {RW, true, false, true, false, Original},      {RW, true, false, true, true, Original},
        {RW, true, true, false, false, NewEmpty},      {RW, true, true, false, true, NewEmpty},
        {RW, true, true, true, false, NewEmpty},       {RW, true, true, true, true, NewEmpty},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "perm " << r.perm << " exists " << r.exists << " replace " << r.replace
                                        << " create " << r.create << " resources " << r.use_res);
        TempAppFolder t;
        const fs::path beside = t.app() / "doc.txt";
        const fs::path copy = t.resources() / "doc.txt";
        if (r.exists) TempAppFolder::put(beside, "original");
        TempAppFolder::put(copy, "resource");

        VemoFileStream s;
        if (r.outcome == CantOpen) {
            const VemoError e = catch_error([&] { open_on(s, "doc.txt", r.perm, r.replace, r.create, r.use_res); });
            EXPECT_EQ(e.error_id, vrx_Err_CantOpen);
            EXPECT_EQ(e.result_code, 0);
            EXPECT_FALSE(s.is_open);
            EXPECT_FALSE(fs::exists(beside));
            continue;
        }
        open_on(s, "doc.txt", r.perm, r.replace, r.create, r.use_res);
        ASSERT_TRUE(s.is_open);
        const char* expected = r.outcome == Original ? "original" : r.outcome == NewEmpty ? "" : "resource";
        EXPECT_EQ(read_all(s), expected);
        EXPECT_EQ(fs::exists(beside), r.outcome != ResourceCopy);
        EXPECT_EQ(TempAppFolder::get(copy), "resource");

        // What is written lands in the file that was opened, whatever the permission allows.
        s.setposition(0, 0);
        s.write("W", 1);
        if (r.perm == R) {
            const VemoError e = catch_error([&] { s.close(); });
            EXPECT_EQ(e.error_id, vrx_Err_OSError);
            EXPECT_EQ(e.result_code, EBADF);
            EXPECT_TRUE(s.is_open);  // a failed flush leaves the file open; the destructor swallows it
        } else {
            s.close();
            const fs::path opened = r.outcome == ResourceCopy ? copy : beside;
            EXPECT_EQ(TempAppFolder::get(opened), std::string("W") + (*expected ? expected + 1 : ""));
        }
    }
}

TEST(VemoFileStream, TenBytesWrittenWithoutCloseReachTheDisk) {
    TempAppFolder t;
    {
        VemoFileStream s;
        open_on(s, "ten.bin", vrx_Perm_WriteOnly, false, true, false);
        s.write("0123456789", 10);
    }
    EXPECT_EQ(TempAppFolder::get(t.app() / "ten.bin"), "0123456789");
}

// sync writes the buffer and waits for the disk while the stream stays open and usable; a
// closed stream has nothing to sync.
TEST(VemoFileStream, SyncWritesTheBufferAndKeepsTheStreamOpen) {
    TempAppFolder t;
    VemoFileStream s;
    open_on(s, "sync.bin", vrx_Perm_ReadWrite, false, true, false);
    s.write("abc", 3);
    EXPECT_EQ(TempAppFolder::get(t.app() / "sync.bin"), "") << "still in the buffer";
    s.sync();
    EXPECT_EQ(TempAppFolder::get(t.app() / "sync.bin"), "abc");
    s.write("de", 2);
    s.close();
    EXPECT_EQ(TempAppFolder::get(t.app() / "sync.bin"), "abcde");
    s.sync();
}

TEST(VemoFileStream, WritingIntoTheMiddleKeepsTheOtherBytes) {
    TempAppFolder t;
    std::string original(5000, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = char('a' + i % 26);
    TempAppFolder::put(t.app() / "mid.bin", original);
    {
        VemoFileStream s;
        open_on(s, "mid.bin", vrx_Perm_WriteOnly, false, false, false);
        s.setposition(3000, 0);
        s.write("XYZ", 3);
        s << int32_t(0x01020304);
        s.close();
    }
    std::string expected = original;
    expected.replace(3000, 7, std::string("XYZ\x01\x02\x03\x04", 7));
    EXPECT_EQ(TempAppFolder::get(t.app() / "mid.bin"), expected);
}

namespace {

// The exit status of a child process that runs the body as a user other than root: root's child
// takes the identity of `nobody`'s numbers (no such user needs to exist), another user's child
// stays who it is. 250 when the identity cannot be taken; 251 when the body raised.
constexpr uid_t other_user = 65534;
constexpr int identity_refused = 250;
constexpr int body_raised = 251;

int as_other_user(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(other_user) != 0 || ::setuid(other_user) != 0))
            ::_exit(identity_refused);
        int status = body_raised;
        try {
            status = body();
        } catch (const VemoError& e) {
            std::fprintf(stderr, "error %d (result %d)\n", int(e.error_id), int(e.result_code));
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A file its owner may write but not read (mode 0200) opens write-only; seeks and writes into it,
// short ones included, then change exactly the bytes written, with nothing read from the file.
TEST(VemoFileStream, AFileThatCanBeWrittenButNotReadIsWrittenWithoutReadingIt) {
    std::string original(5000, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = char('a' + i % 26);
    const std::string long_run(3000, 'L');
    struct Case {
        const char* name;
        std::function<bool(VemoFileStream&)> edit;  // on the stream; false when it saw the stream wrong
        std::function<void(std::string&)> model;    // the same edit on the file's bytes
    };
    const Case cases[] = {
        {"a seek into the middle and a short write",
         [](VemoFileStream& s) {
             s.setposition(3000, 0);
             s.write("XYZ", 3);
             s << int32_t(0x01020304);
             return true;
         },
         [](std::string& f) { f.replace(3000, 7, std::string("XYZ\x01\x02\x03\x04", 7)); }},
        {"a short write at the start",
         [](VemoFileStream& s) {
             s.write("0123456789", 10);
             return s.getposition() == 10;
         },
         [](std::string& f) { f.replace(0, 10, "0123456789"); }},
        {"writes on both sides of a window and back",
         [](VemoFileStream& s) {
             s.setposition(4990, 0);
             s.write("END", 3);
             s.setposition(10, 0);
             s.write("start", 5);
             s.setposition(2, 2);
             s.write("+", 1);
             return s.getposition() == 18;
         },
         [](std::string& f) {
             f.replace(4990, 3, "END");
             f.replace(10, 5, "start");
             f.replace(17, 1, "+");
         }},
        {"a long write that grows the file from its end",
         [&](VemoFileStream& s) {
             s.setposition(0, 1);
             if (s.getposition() != 5000) return false;
             s.write(long_run.data(), VemoULong(long_run.size()));
             return s.getsize() == 8000u;
         },
         [&](std::string& f) { f += long_run; }},
        {"a cut, then a write at the new end",
         [](VemoFileStream& s) {
             s.setsize(4000);
             s.setposition(0, 1);
             s.write("tail", 4);
             return s.getsize() == 4004u;
         },
         [](std::string& f) { f = f.substr(0, 4000) + "tail"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder t;
        const fs::path file = t.app() / "mid.bin";
        TempAppFolder::put(file, original);
        if (::geteuid() == 0) {
            for (const fs::path& folder : {t.root(), t.app(), t.work()}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(file.c_str(), other_user, other_user), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        const int status = as_other_user([&] {
            if (::access(file.c_str(), R_OK) == 0) return 2;  // the user could read it after all
            VemoFileStream s;
            open_on(s, "mid.bin", vrx_Perm_WriteOnly, false, false, false);
            if (!c.edit(s)) return 6;
            // Nothing can be read through the descriptor; the stream says so as an OS error.
            s.setposition(0, 0);
            char byte = 0;
            try {
                s.read(&byte, 1);
                return 3;
            } catch (const VemoError& e) {
                if (e.error_id != vrx_Err_OSError || e.result_code != EBADF) return 4;
            }
            s.close();
            // The stream's buffer is back for the next file it opens.
            return s.get_buffer_size() == VemoFileStream::default_buffer_size ? 0 : 5;
        });
        if (status == identity_refused) GTEST_SKIP() << "this system refuses root's child another identity";
        ASSERT_NE(status, 2) << "mode 0200 does not keep the test's user from reading";
        EXPECT_EQ(status, 0);
        std::string expected = original;
        c.model(expected);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        const std::string got = TempAppFolder::get(file);
        ASSERT_EQ(got.size(), expected.size());
        const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_EQ(differ.first - got.begin(), ptrdiff_t(got.size())) << "first byte that differs";
    }
}

TEST(VemoFileStream, ReadingPastTheEndDeliversWhatExistsThenRaisesEndOfFile) {
    TempAppFolder t;
    TempAppFolder::put(t.app() / "six.bin", std::string("\x11\x22\x33\x44\x55\x66", 6));
    for (const VemoLong buffer : {VemoFileStream::default_buffer_size, VemoLong(0)}) {
        SCOPED_TRACE(buffer);
        VemoFileStream s;
        if (buffer == 0) s.set_buffer_size(0);
        open_on(s, "six.bin", vrx_Perm_ReadOnly, false, false, false);
        s.setposition(4, 0);
        uint8_t got[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const VemoError e = catch_error([&] { s.read(got, 4); });
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, vrc_EndOfFile);
        EXPECT_EQ(got[0], 0x55);
        EXPECT_EQ(got[1], 0x66);

        // Through the encoding as well, after the window was already loaded.
        s.setposition(0, 0);
        int32_t first = 0;
        s >> first;
        EXPECT_EQ(first, 0x11223344);
        int32_t second = 0;
        const VemoError e2 = catch_error([&] { s >> second; });
        EXPECT_EQ(e2.result_code, vrc_EndOfFile);
    }
}

TEST(VemoFileStream, DestroyingAStreamOnAFullDiskDoesNotTerminate) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        VemoFileStream s;
        open_on(s, "/dev/full", vrx_Perm_WriteOnly, false, false, false);
        s.write("0123456789", 10);
    }
    VemoFileStream s;
    open_on(s, "/dev/full", vrx_Perm_WriteOnly, false, false, false);
    s.write("0123456789", 10);
    const VemoError e = catch_error([&] { s.close(); });
    EXPECT_EQ(e.error_id, vrx_Err_OSError);
    EXPECT_EQ(e.result_code, ENOSPC);
    EXPECT_NE(e.source_file.find("OS/Linux/Stream/VemoLnxFileStream"), std::string::npos);
    EXPECT_TRUE(s.is_open);
}

TEST(VemoFileStream, ReopeningReadsTheNewFileFromItsStart) {
    TempAppFolder t;
    TempAppFolder::put(t.app() / "one.txt", "first file");
    TempAppFolder::put(t.app() / "two.txt", "second");
    VemoFileStream s;
    open_on(s, "one.txt", vrx_Perm_ReadWrite, false, false, false);
    char c[5] = {};
    s.read(c, 5);
    s.setposition(6, 0);
    s.write("FILE", 4);
    open_on(s, "two.txt", vrx_Perm_ReadOnly, false, false, false);
    EXPECT_EQ(s.getposition(), 0);
    char d[6] = {};
    s.read(d, 6);
    EXPECT_EQ(std::string(d, 6), "second");
    EXPECT_EQ(TempAppFolder::get(t.app() / "one.txt"), "first FILE");
}

TEST(VemoFileStream, ExistenceAndKill) {
    TempAppFolder t;
    TempAppFolder::put(t.resources() / "res.txt", "r");
    VemoFileStream s;
    const VemoFilePath p("res.txt", kNull, kNull);
    s.setpath(&p);
    EXPECT_TRUE(s.fileexists(true));
    EXPECT_FALSE(s.fileexists(false));

    // kill removes the designated file, never the resources copy.
    s.open(vrx_Perm_ReadWrite, false, true, true);
    EXPECT_TRUE(fs::exists(t.app() / "res.txt"));
    s.kill();
    EXPECT_FALSE(s.is_open);
    EXPECT_FALSE(fs::exists(t.app() / "res.txt"));
    EXPECT_TRUE(fs::exists(t.resources() / "res.txt"));
    const VemoError e = catch_error([&] { s.kill(); });
    EXPECT_EQ(e.error_id, vrx_Err_OSError);
    EXPECT_EQ(e.result_code, ENOENT);

    VemoFilePath out;
    EXPECT_TRUE(s.getpath(&out));
    EXPECT_EQ(out.host_path(), (t.app() / "res.txt").string());
}

TEST(VemoFileStream, NamesThatDesignateNothingCannotBeOpenedOrCreated) {
    TempAppFolder t;
    const VemoFilePath folder("x", kNull, kNull);
    for (const char* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        VemoFileStream s;
        const VemoFilePath p(name, &folder, kNull, kNull);
        s.setpath(&p);
        EXPECT_FALSE(s.fileexists(true));
        const VemoError e = catch_error([&] { s.open(vrx_Perm_ReadWrite, true, true, true); });
        EXPECT_EQ(e.error_id, vrx_Err_CantOpen);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(t.app()), fs::directory_iterator()), 1);  // Resources only
}

TEST(VemoFileStream, ClosedStreamsAndOSErrors) {
    TempAppFolder t;
    VemoFileStream s;
    EXPECT_EQ(s.do_getsize(), 0u);
    EXPECT_EQ(s.do_getposition(), 0);
    const VemoError e = catch_error([&] { s.do_setposition(0, 0); });
    EXPECT_EQ(e.error_id, vrx_Err_OSError);
    EXPECT_EQ(e.result_code, EBADF);
    s.close();  // nothing open: nothing to do

    // Creating in a folder that does not exist raises 15 with errno.
    const VemoError e2 = catch_error([&] {
        open_on(s, (t.root() / "missing" / "f.txt").string(), vrx_Perm_ReadWrite, false, true, false);
    });
    EXPECT_EQ(e2.error_id, vrx_Err_OSError);
    EXPECT_EQ(e2.result_code, ENOENT);
}

TEST(VemoFileStream, FilesBeyondTwoGigabytesAreRefused) {
    TempAppFolder t;
    {
        VemoFileStream s;
        open_on(s, "big.bin", vrx_Perm_ReadWrite, false, true, false);
        const VemoError e = catch_error([&] { s.do_setsize(0x80000000u); });
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, EFBIG);
        // Unbuffered, so that the position can pass the end of the data.
        s.set_buffer_size(0);
        s.setposition(0x7FFFFFFE, 0);
        const VemoError e2 = catch_error([&] { s.write("abcd", 4); });
        EXPECT_EQ(e2.error_id, vrx_Err_OSError);
        EXPECT_EQ(e2.result_code, EFBIG);
        EXPECT_EQ(s.getsize(), 0u);
    }
    // A sparse file just over the limit costs no disk space.
    fs::resize_file(t.app() / "big.bin", (uintmax_t(1) << 31) + 10);
    VemoFileStream s;
    const VemoError e = catch_error([&] { open_on(s, "big.bin", vrx_Perm_ReadOnly, false, false, false); });
    EXPECT_EQ(e.error_id, vrx_Err_OSError);
    EXPECT_EQ(e.result_code, EFBIG);
    EXPECT_FALSE(s.is_open);
}

TEST(VemoFileStream, LargeReadsAndWritesRoundTrip) {
    TempAppFolder t;
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
    {
        VemoFileStream s;
        open_on(s, "large.bin", vrx_Perm_WriteOnly, true, true, false);
        s.write(data.data(), 3000);
        s.write(data.data() + 3000, 7000);
        EXPECT_EQ(s.getsize(), 10000u);
        s.close();
    }
    EXPECT_EQ(TempAppFolder::get(t.app() / "large.bin"), data);
    VemoFileStream s;
    open_on(s, "large.bin", vrx_Perm_ReadOnly, false, false, false);
    std::string back(10000, '\0');
    s.read(back.data(), 5000);
    s.read(back.data() + 5000, 5000);
    EXPECT_EQ(back, data);
    s.setposition(4, 1);
    EXPECT_EQ(s.getposition(), 9996);
}

// The size the stream keeps from its own writes and cuts answers as the system does: random
// writes (past the end too, leaving a gap), cuts, growths and flushes, buffered and not, each
// followed by a comparison of do_getsize with the file's size on disk once the buffer is out.
TEST(VemoFileStream, KeptSizeFollowsTheStreamsOwnWritesAndCuts) {
    TempAppFolder t;
    for (const VemoLong buffer : {VemoLong(0), VemoFileStream::default_buffer_size}) {
        SCOPED_TRACE(buffer);
        VemoFileStream s;
        open_on(s, "sized.bin", vrx_Perm_ReadWrite, true, true, false);
        s.set_buffer_size(buffer);
        uint32_t seed = 99;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const std::string bytes(5000, 'q');
        for (int step = 0; step < 400; ++step) {
            const uint32_t what = next(4);
            if (what == 0) {
                s.setsize(next(20000));
            } else {
                const VemoLong size = VemoLong(s.getsize());
                // Unbuffered, a position past the end leaves a gap; buffered, it stops at the end.
                s.setposition(VemoLong(next(uint32_t(size) + 3000)), 0);
                s.write(bytes.data(), next(what == 3 ? 5000 : 40) + 1);
            }
            s.flush_buffer();
            ASSERT_EQ(uintmax_t(s.do_getsize()), fs::file_size(t.app() / "sized.bin")) << step;
        }
    }
}

// A file grown from outside (by a program that takes no lock) while a stream reads it: a read past
// the size the stream knew asks the system again and gets the new bytes.
TEST(VemoFileStream, AReadPastTheKnownSizeSeesAFileGrownFromOutside) {
    TempAppFolder t;
    TempAppFolder::put(t.app() / "grown.bin", "abc");
    VemoFileStream reader;
    open_on(reader, "grown.bin", vrx_Perm_ReadOnly, false, false, false);
    EXPECT_EQ(reader.getsize(), 3u);
    std::ofstream(t.app() / "grown.bin", std::ios::binary | std::ios::app) << "defgh";
    char b[8] = {};
    reader.read(b, 8);
    EXPECT_EQ(std::string(b, 8), "abcdefgh");
    EXPECT_EQ(reader.getsize(), 8u);
}

// A file open for writing in another process: a second open for writing, or one that would
// replace the file, is refused with 15 and a message and changes nothing, so that neither writer
// drops what the other saved; so is an open for reading, which would read what the writer is
// changing. Once the other closes, the file opens for writing again.
TEST(VemoFileStream, AFileOpenForWritingInAnotherProcessIsNotOpenedForWritingAgain) {
    TempAppFolder t;
    TempAppFolder::put(t.app() / "shared.doc", "saved before");
    int opened[2], release[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int status = 1;
        try {
            VemoFileStream s;
            open_on(s, "shared.doc", vrx_Perm_ReadWrite, false, false, false);
            s.setposition(0, 0);
            s.write("SAVED", 5);
            char c = 'o';
            if (::write(opened[1], &c, 1) == 1 && ::read(release[0], &c, 1) == 1) {
                s.close();
                status = 0;
            }
        } catch (const VemoError&) {
        }
        ::_exit(status);
    }
    ::close(opened[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(opened[0], &c, 1), 1) << "the other process could not open the file";

    struct Case {
        const char* name;
        vrx_FilePermission permission;
        bool replace;
    };
    const Case refused[] = {
        {"read only", vrx_Perm_ReadOnly, false},
        {"read and write", vrx_Perm_ReadWrite, false},
        {"write only", vrx_Perm_WriteOnly, false},
        {"replacing it", vrx_Perm_ReadWrite, true},
        {"replacing it write only", vrx_Perm_WriteOnly, true},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.name);
        VemoFileStream s;
        const VemoError e = catch_error([&] { open_on(s, "shared.doc", k.permission, k.replace, true, false); });
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, EWOULDBLOCK);
        EXPECT_FALSE(e.message.empty());
        EXPECT_FALSE(s.is_open);
        EXPECT_TRUE(fs::exists(t.app() / "shared.doc"));
    }

    c = 'r';
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    int status = -1;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(opened[0]);
    ::close(release[1]);
    EXPECT_EQ(TempAppFolder::get(t.app() / "shared.doc"), "SAVED before");

    VemoFileStream s;
    open_on(s, "shared.doc", vrx_Perm_ReadWrite, false, false, false);
    EXPECT_TRUE(s.is_open);
    s.close();
}
