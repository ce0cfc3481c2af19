// Reads arbitrary bytes as an image file through the format choice; the seeds are legacy
// "VrCv"/"VrMC" files, so the run-length rows, palettes and keys get the attention. Any access
// outside the stream or the canvas trips the sanitizer; "Bad format" with an empty canvas is the
// only acceptable failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/VemoMemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream stream;
    stream.setsize(VemoULong(size));
    {
        VemoMoveableMemLock pin(stream.memory);
        if (size) std::memcpy(pin.data(), data, size);
    }
    VemoCanvas canvas;
    try {
        auto reader = VemoCanvasConverter::create_best_converter(&stream, &canvas);
        if (!reader) return 0;
        reader->convert();
    } catch (const VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        if (canvas.width != 0 || canvas.height != 0) std::abort();
        return 0;
    }
    if (stream.getposition() > VemoLong(size)) std::abort();
    if (canvas.width < 0 || canvas.height < 0) std::abort();
    if (canvas.width > 0 && canvas.height > 0) {
        // Touch every pixel so that a canvas smaller than its size would show.
        canvas.lock(1);
        const auto* p = reinterpret_cast<const volatile uint8_t*>(canvas.pixels);
        uint8_t sum = 0;
        for (int64_t i = 0; i < int64_t(canvas.width) * canvas.height * 4; i += 61) sum = uint8_t(sum + p[i]);
        sum = uint8_t(sum + p[int64_t(canvas.width) * canvas.height * 4 - 1]);
        canvas.unlock();
        (void)sum;
    }
    return 0;
}
