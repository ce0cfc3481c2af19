// vemo_fsdump: prints a container file's version, chunk types, chunks (id, name, offset, size,
// compression level) and free blocks. The file is read into memory and never written. A file that
// cannot be read is named with the system's reason, one that is not a container as "is no
// container".
//   vemo_fsdump [--] FILE...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoMemStream.h"
#include "ToolArguments.h"

namespace {

std::string fourcc_text(VemoULong code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

// Reads the whole file into bytes: 0, or the errno value of the step that failed (EISDIR for a
// folder, which the system would open).
int read_file(const char* path, std::vector<char>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else {
        char piece[65536];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            bytes.insert(bytes.end(), piece, piece + n);
        }
    }
    ::close(fd);
    return error;
}

int dump(const char* path) {
    std::vector<char> bytes;
    if (const int error = read_file(path, bytes)) {
        std::fprintf(stderr, "%s: cannot open: %s\n", path, std::strerror(error));
        return 1;
    }
    // The container reader takes an empty stream for a new container to be made.
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: is no container\n", path);
        return 1;
    }
    VemoMemStream mem;
    mem.setsize(VemoULong(bytes.size()));
    {
        VemoMoveableMemLock locked(mem.memory);
        std::memcpy(locked.data(), bytes.data(), bytes.size());
    }
    try {
        VemoFormattedStream fs(&mem);
        std::printf("%s: version %d, %zu bytes\n", path, int(fs.get_format_version()), bytes.size());
        for (const auto& node : fs.get_chunk_types()) {
            std::printf("type '%s' (0x%08X): %zu chunk(s)\n", fourcc_text(node.type).c_str(), unsigned(node.type),
                        node.chunks.size());
            for (const auto& c : node.chunks)
                std::printf("  id %11d  offset %10u  size %10u  level %u  name \"%s\"\n", int(c.id), unsigned(c.offset),
                            unsigned(c.size), unsigned(c.compression_level), c.name.c_str());
        }
        std::printf("free blocks: %zu\n", fs.get_free_blocks().size());
        for (const auto& b : fs.get_free_blocks())
            std::printf("  offset %10u  size %10u\n", unsigned(b.offset), unsigned(b.size));
    } catch (const VemoError& e) {
        // No container header, or none that holds together: in the usage's words.
        if (e.error_id == vrx_Err_CantFindFormattedStreamHeader || e.error_id == vrx_Err_BadFormattedStream)
            std::fprintf(stderr, "%s: is no container\n", path);
        else
            std::fprintf(stderr, "%s: error %d \"%s\"\n", path, int(e.error_id),
                         VemoError::errortype_to_string(e.error_id));
        return 1;
    }
    return 0;
}

void usage(std::FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [--] FILE...\n"
                 "Prints each container file's version, chunk types, chunks and free blocks; the files\n"
                 "are only read. After \"--\" every argument is a file, one starting with \"-\" too.\n"
                 "Exit status: 0 all printed; 1 a file could not be read or is no container; 2 bad options.\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    VemoMoveableMem::tune_heap_for_reuse();
    std::vector<std::string> files;
    const auto print_usage = [&](std::FILE* to) { usage(to, argv[0]); };
    if (const int status = tool_operands(argc, argv, argv[0], print_usage, files); status >= 0) return status;
    if (files.empty()) {
        usage(stderr, argv[0]);
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) status |= dump(file.c_str());
    return status;
}
