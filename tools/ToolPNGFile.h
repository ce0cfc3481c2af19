// What the image-drawing tools share: shares made bytes, RGBA pixels made into PNG bytes by the engine's canvas and
// PNG export, and written to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/VemoMoveableMem.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Stream/VemoMemStream.h"

// A share from 0 to 1 as a byte, rounded; anything not above 0 (NaN too) is 0.
inline uint8_t tool_byte_of(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return uint8_t(v * 255 + 0.5);
}

// w x h pixels, 4 bytes each in the order R, G, B, A, as PNG bytes.
inline std::vector<uint8_t> tool_png_of(int w, int h, const std::vector<uint8_t>& rgba) {
    VemoCanvas c;
    c.create(w, h, nullptr);
    {
        VemoDrawLock lock(c, 3);
        std::memcpy(c.pixels, rgba.data(), rgba.size());
        lock.release();
    }
    VemoMemStream m;
    c.png_export(m);
    std::vector<uint8_t> out(size_t(m.memory.getsize()));
    VemoMoveableMemLock locked(m.memory);
    std::memcpy(out.data(), locked.data(), out.size());
    return out;
}

// Writes the bytes as the file name; false, after saying why on stderr, when that fails.
inline bool tool_write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        std::perror(name.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(name.c_str());
        return false;
    }
    return true;
}

// The one argument of a tool that draws into a folder: sets folder (default ".") and answers -1
// to go on, or the exit status: 0 after printing the usage for --help or -h, 2 after refusing an
// option it does not know or a second folder. After "--" a folder whose name starts with "-" is
// taken.
inline int tool_folder_argument(int argc, char** argv, const char* program, const char* what,
                                std::string& folder) {
    const auto usage = [&](FILE* to) {
        std::fprintf(to, "usage: %s [--] [FOLDER]\nDraws %s into FOLDER (the current folder by default).\n",
                     program, what);
    };
    std::vector<std::string> folders;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_ended || a == "-" || a.empty() || a[0] != '-') {
            folders.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (folders.size() > 1) {
        usage(stderr);
        return 2;
    }
    folder = folders.empty() ? std::string(".") : folders[0];
    return -1;
}
