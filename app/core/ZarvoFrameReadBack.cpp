#include "core/ZarvoFrameReadBack.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"

void ZarvoFrameReadBack::applyLayout(uint8_t* pixels, size_t count, bool alphaFirst) {
    if (alphaFirst) {
        for (size_t i = 0; i < count; ++i, pixels += 4) {
            pixels[3] = pixels[2];
            pixels[2] = pixels[1];
            pixels[1] = pixels[0];
            pixels[0] = 0xFF;
        }
    } else {
        for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    }
}

void ZarvoFrameReadBack::flipRows(const uint8_t* bottomUp, int32_t width, int32_t height, bool alphaFirst,
                                  uint8_t* out) {
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = out + size_t(y) * rowBytes;
        std::memcpy(row, bottomUp + size_t(height - 1 - y) * rowBytes, rowBytes);
        applyLayout(row, size_t(width), alphaFirst);
    }
}

std::unique_ptr<VemoCanvas> ZarvoFrameReadBack::read(int32_t width, int32_t height, bool alphaFirst) {
    if (width <= 0 || height <= 0) return nullptr;
    auto canvas = std::make_unique<VemoCanvas>();
    canvas->create(width, height, nullptr);
    std::vector<uint8_t> buffer(size_t(width) * size_t(height) * 4);
    // The back buffer holds the frame until the swap; after it, its contents are undefined.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    canvas->lock(3);
    flipRows(buffer.data(), width, height, alphaFirst, reinterpret_cast<uint8_t*>(canvas->pixels));
    canvas->unlock();
    return canvas;
}
