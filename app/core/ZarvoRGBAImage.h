// ZarvoRGBAImage: an image handed between the panel and the brush model as plain bytes, 4 a
// pixel in the order R, G, B, A, rows packed top to bottom (QImage::Format_RGBA8888 without
// row padding). The panel converts every picture to this; the model scales it down to fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZarvoRGBAImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    bool empty() const { return width <= 0 || height <= 0; }
    // The size and the byte count agree.
    bool valid() const {
        return width >= 0 && height >= 0 && pixels.size() == size_t(width) * size_t(height) * 4;
    }
};

struct ZarvoSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ZarvoSize&) const = default;
};

// The size of an image scaled down to fit within limit x limit keeping its aspect ratio
// (rounded to the nearest pixel, at least 1); sizes that fit already are returned unchanged.
// 2000 x 1000 within 512 gives 512 x 256.
ZarvoSize zarvoFitSize(ZarvoSize size, int32_t limit);

// The image scaled down to fit within limit x limit (zarvoFitSize), each target pixel the
// area-weighted average of the source pixels it covers, colour weighted by alpha so that
// transparent pixels do not darken edges. An image that fits is returned as it is. Raises
// VemoError 45 for an image whose size and bytes disagree.
ZarvoRGBAImage zarvoFitImage(const ZarvoRGBAImage& image, int32_t limit);
// The same from width x height packed RGBA pixels that the caller keeps (a canvas's memory),
// so that a large image is not copied before it is scaled.
ZarvoRGBAImage zarvoFitPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t limit);

// The image of a PNG file's bytes, read by the engine's PNG reader with its transparency chunk
// taken as PNG defines it (a transparent colour, palette alpha): every colour type and depth, 16
// bits keeping their high byte. Raises "Bad format" (4) for bytes that are not a PNG it can read.
ZarvoRGBAImage zarvoReadPNG(const uint8_t* data, size_t size);
