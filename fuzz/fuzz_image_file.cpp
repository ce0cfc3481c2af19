// Reads arbitrary bytes as an image file through the format choice, from a file opened through
// the engine's file stream, as a program opens an image on disk: the readers then see the file
// stream's window and its end of file, not a memory stream's. The seeds are a few of
// fuzz_image_read's. "Bad format" with an empty canvas is the only acceptable failure.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Core/VemoError.h"
#include "FileFuzzTools.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/VemoFileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VemoFilePath path = put_fuzz_input(data, size);
    VemoFileStream file;
    file.setpath(&path);
    file.open(vrx_Perm_ReadOnly, false, false, false);
    VemoCanvas canvas;
    try {
        auto reader = VemoCanvasConverter::create_best_converter(&file, &canvas);
        if (!reader) return 0;
        reader->convert();
    } catch (const VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        if (canvas.width != 0 || canvas.height != 0) std::abort();
        return 0;
    }
    if (file.getposition() > VemoLong(size)) std::abort();
    if (canvas.width < 0 || canvas.height < 0) std::abort();
    if (canvas.width > 0 && canvas.height > 0) {
        // Touch the pixels through the last one, so that a canvas smaller than its size shows.
        canvas.lock(1);
        const auto* p = reinterpret_cast<const volatile uint8_t*>(canvas.pixels);
        const int64_t bytes = int64_t(canvas.width) * canvas.height * 4;
        uint8_t sum = p[bytes - 1];
        for (int64_t i = 0; i < bytes; i += 61) sum = uint8_t(sum + p[i]);
        canvas.unlock();
        (void)sum;
    }
    return 0;
}
