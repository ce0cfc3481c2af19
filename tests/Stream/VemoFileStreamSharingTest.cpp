// A file stream's lock in the moments around it: what another writer or a replacing open does
// between a writer's open and its lock, and a writer working while a reader reads. The moment is
// held by a wrapped flock: the other stream's work runs inside the first stream's call to it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoFileStream.h"
#include "TempAppFolder.h"

namespace {

// Run once, in the next call to flock that asks for the lock of a writer, or of a reader.
std::function<void()> before_next_exclusive_lock;
std::function<void()> before_next_shared_lock;

}  // namespace

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    if ((operation & LOCK_EX) && before_next_exclusive_lock) {
        const std::function<void()> work = std::move(before_next_exclusive_lock);
        before_next_exclusive_lock = nullptr;
        work();
    }
    if ((operation & LOCK_SH) && before_next_shared_lock) {
        const std::function<void()> work = std::move(before_next_shared_lock);
        before_next_shared_lock = nullptr;
        work();
    }
    return real(fd, operation);
}

namespace {

namespace fs = std::filesystem;

constexpr VemoULong kType = vrf_fourcc("data");

void open_on(VemoFileStream& s, const fs::path& file, vrx_FilePermission permission, bool replace = false) {
    const VemoFilePath p(file.string(), vrc_NullFileCode, vrc_NullFileCode);
    s.setpath(&p);
    s.open(permission, replace, true, false);
}

void put_chunk(VemoFormattedStream& c, VemoLong id, const std::string& bytes) {
    c.open_chunk(kType, id);
    c.write(bytes.data(), VemoULong(bytes.size()));
    c.close_chunk();
}

// Saves one chunk into the container at file through a stream of its own, as another process
// would.
void save_chunk_elsewhere(const fs::path& file, VemoLong id, const std::string& bytes, bool replace = false) {
    VemoFileStream s;
    open_on(s, file, vrx_Perm_ReadWrite, replace);
    VemoFormattedStream c(&s);
    put_chunk(c, id, bytes);
    c.close();
    s.close();
}

// Saves chunk 2 into the container at file as a writer whose lock is held by
// before_next_exclusive_lock: the held work has run by the time the open returns.
void save_as_held_writer(const fs::path& file) {
    VemoFileStream s;
    open_on(s, file, vrx_Perm_ReadWrite);
    EXPECT_FALSE(before_next_exclusive_lock);
    VemoFormattedStream c(&s);
    put_chunk(c, 2, "saved by the writer");
    c.close();
    s.close();
}

// The chunks of the container at file, by id.
std::map<VemoLong, std::string> chunks_of(const fs::path& file) {
    VemoFileStream s;
    open_on(s, file, vrx_Perm_ReadOnly);
    VemoFormattedStream c(&s);
    std::map<VemoLong, std::string> out;
    if (VemoFSChunkTypeNode* node = c.get_chunk_type_node(kType)) {
        std::vector<VemoLong> ids;
        for (const auto& chunk : node->chunks) ids.push_back(chunk.id);
        for (VemoLong id : ids) {
            c.open_chunk(kType, id);
            std::string bytes(c.getsize(), '\0');
            c.read(bytes.data(), VemoULong(bytes.size()));
            c.close_chunk();
            out[id] = bytes;
        }
    }
    return out;
}

}  // namespace

// A writer opens a file that is still empty; before it has the lock another saves a container
// into it. The writer then works on that container: the size is the one the file has once the
// lock is held, not an empty file made anew over the save.
TEST(VemoFileStreamSharing, AWriterHeldBeforeItsLockKeepsTheSaveMadeMeanwhile) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    TempAppFolder::put(file, "");
    before_next_exclusive_lock = [&] { save_chunk_elsewhere(file, 1, "saved by the other"); };
    save_as_held_writer(file);
    const std::map<VemoLong, std::string> expected{{1, "saved by the other"}, {2, "saved by the writer"}};
    EXPECT_EQ(chunks_of(file), expected);
}

// A writer opens a container; before it has the lock a replacing open deletes the file and saves
// a new one in its place. The writer's save goes into the file the name designates (the new one),
// never into the deleted file with success reported.
TEST(VemoFileStreamSharing, AWriterHeldBeforeItsLockWhileTheFileIsReplacedSavesIntoTheNewFile) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    save_chunk_elsewhere(file, 1, "before the replacement");
    before_next_exclusive_lock = [&] { save_chunk_elsewhere(file, 3, "the replacement", true); };
    save_as_held_writer(file);
    const std::map<VemoLong, std::string> expected{{2, "saved by the writer"}, {3, "the replacement"}};
    EXPECT_EQ(chunks_of(file), expected);
}

// A replacing open opens the old file; before it has the old file's lock another replacing open
// puts a new file in its place, and keeps it open for writing. The first replacing open is
// refused as for any file another writer holds: it never deletes the new file under that writer,
// whose save would go into a file no name leads to, with success reported.
TEST(VemoFileStreamSharing, AReplacingOpenHeldBeforeItsLockLeavesTheFileAWriterHoldsMeanwhile) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    save_chunk_elsewhere(file, 1, "before the replacements");
    VemoFileStream writer;
    before_next_shared_lock = [&] { open_on(writer, file, vrx_Perm_ReadWrite, true); };
    bool refused = false;
    try {
        VemoFileStream s;
        open_on(s, file, vrx_Perm_ReadWrite, true);
    } catch (const VemoError& e) {
        refused = true;
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, EWOULDBLOCK);
    }
    EXPECT_FALSE(before_next_shared_lock);
    EXPECT_TRUE(refused);
    ASSERT_TRUE(writer.is_open);
    {
        VemoFormattedStream c(&writer);
        put_chunk(c, 2, "saved by the writer");
        c.close();
    }
    writer.close();
    const std::map<VemoLong, std::string> expected{{2, "saved by the writer"}};
    EXPECT_EQ(chunks_of(file), expected);
}

// While a reader reads a container, a writer that deletes a chunk and writes another into its
// place is refused: the reader never reads the other chunk's bytes as its chunk.
TEST(VemoFileStreamSharing, AWriterIsRefusedWhileAReaderReadsTheContainer) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    {
        VemoFileStream s;
        open_on(s, file, vrx_Perm_ReadWrite);
        VemoFormattedStream c(&s);
        put_chunk(c, 1, "the first chunk, as saved");
        put_chunk(c, 2, "the second chunk");
        c.close();
        s.close();
    }
    VemoFileStream in;
    open_on(in, file, vrx_Perm_ReadOnly);
    VemoFormattedStream reader(&in);
    bool refused = false;
    try {
        VemoFileStream s;
        open_on(s, file, vrx_Perm_ReadWrite);
        VemoFormattedStream writer(&s);
        writer.delete_chunk(kType, 1);
        put_chunk(writer, 3, "THE THIRD CHUNK, NOT SAVED");
        reader.open_chunk(kType, 1);
        std::string bytes(reader.getsize(), '\0');
        reader.read(bytes.data(), VemoULong(bytes.size()));
        reader.close_chunk();
        EXPECT_EQ(bytes, "the first chunk, as saved");
    } catch (const VemoError& e) {
        refused = true;
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, EWOULDBLOCK);
        EXPECT_FALSE(e.message.empty());
    }
    EXPECT_TRUE(refused);
    // Once the reader has gone, the writer opens.
    in.close();
    VemoFileStream s;
    open_on(s, file, vrx_Perm_ReadWrite);
    EXPECT_TRUE(s.is_open);
}

// A writer process deletes a chunk and writes another of its size, and is killed before it saves
// the header. The file keeps the last completed save, every chunk of it with its own bytes: a
// reader in another process never reads the unsaved chunk's bytes as the deleted one's.
TEST(VemoFileStreamSharing, AWriterKilledBeforeItsSaveLeavesTheLastSaveWhole) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    const std::string first = "the first chunk, as saved";
    const std::string second = "the second chunk";
    {
        VemoFileStream s;
        open_on(s, file, vrx_Perm_ReadWrite);
        VemoFormattedStream c(&s);
        put_chunk(c, 1, first);
        put_chunk(c, 2, second);
        c.close();
        s.close();
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(ready[0]);
        VemoFileStream s;
        open_on(s, file, vrx_Perm_ReadWrite);
        VemoFormattedStream c(&s);
        c.delete_chunk(kType, 1);
        put_chunk(c, 3, std::string(first.size(), '3'));
        s.flush_buffer();  // the new chunk's bytes are in the file; the header is not
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const bool wrote = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(wrote) << "the writer did not get as far as its unsaved chunk";
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::map<VemoLong, std::string> expected{{1, first}, {2, second}};
    EXPECT_EQ(chunks_of(file), expected);
}

// A reader is refused while a writer has the file open.
TEST(VemoFileStreamSharing, AReaderIsRefusedWhileAWriterHasTheFile) {
    TempAppFolder t;
    const fs::path file = t.work() / "shared.vfs";
    VemoFileStream writer;
    open_on(writer, file, vrx_Perm_ReadWrite);
    VemoFileStream reader;
    int code = 0;
    try {
        open_on(reader, file, vrx_Perm_ReadOnly);
    } catch (const VemoError& e) {
        code = e.result_code;
    }
    EXPECT_EQ(code, EWOULDBLOCK);
    EXPECT_FALSE(reader.is_open);
    writer.close();
    open_on(reader, file, vrx_Perm_ReadOnly);
    EXPECT_TRUE(reader.is_open);
}
