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
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"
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

// Writes the bytes as the file name, whole or not at all: a full disk or a failed write leaves
// the file as it was (or absent), never cut short. False, after saying why on stderr, when that
// fails.
inline bool tool_write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (const int error = vrf_linux_replace_file(name, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), std::strerror(error));
        return false;
    }
    return true;
}
