// Reads arbitrary bytes as a canvas record over a memory stream: a "vrc2" record of any version
// or, without the tag, an image file through the image readers. Whatever reads must survive a
// write and a second read unchanged, and must export as PNG.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

namespace {
std::vector<uint8_t> pixel_bytes(VemoCanvas& c) {
    c.lock(1);
    const size_t n = size_t(c.width > 0 ? c.width : 0) * size_t(c.height > 0 ? c.height : 0) * 4;
    std::vector<uint8_t> out(n);
    if (n) std::memcpy(out.data(), c.pixels, n);
    c.unlock();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream in;
    fill_stream(in, data, size);
    VemoCanvas canvas;
    try {
        in >> canvas;
    } catch (VemoError&) {
        // Whatever was read, the canvas stays usable.
        canvas.lock(3);
        canvas.unlock();
        return 0;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > size) std::abort();
    if (canvas.lock_count != 0) std::abort();

    VemoMemStream again;
    again << canvas;
    again.setposition(0, 0);
    VemoCanvas back;
    again >> back;
    if (back.width * int64_t(back.height) != canvas.width * int64_t(canvas.height)) std::abort();
    if (pixel_bytes(back) != pixel_bytes(canvas)) std::abort();
    if (back.flags != canvas.flags || back.internal_pixel_format != canvas.internal_pixel_format) std::abort();

    // Exports stay small enough for a fuzzing run. A canvas without pixels has no PNG: the
    // export refuses it with 45 and writes nothing.
    if (canvas.width <= 0 || canvas.height <= 0) {
        VemoMemStream png;
        try {
            canvas.png_export(png);
            std::abort();
        } catch (const VemoError& e) {
            if (e.error_id != vrx_Err_InvalidParameter || png.getsize() != 0) std::abort();
        }
    } else if (int64_t(canvas.width) * canvas.height <= (int64_t(1) << 20)) {
        VemoMemStream png;
        canvas.png_export(png);
        if (png.getsize() < 8 + 25 + 12 + 12) std::abort();
    }
    return 0;
}
