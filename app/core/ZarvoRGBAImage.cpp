/*
 * Scales packed RGBA images down by area averaging and reads PNG bytes into the same layout.
 * zarvoFitSize chooses the target size. zarvoFitImage checks the image and hands its bytes to
 * zarvoFitPixels, which builds the source spans of each axis, reduces each contributing source row
 * horizontally, then blends the rows vertically using alpha-premultiplied sums. zarvoReadPNG
 * decodes through the engine's converter into a canvas and copies the canvas pixels out.
 */
#include "core/ZarvoRGBAImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoPNGConverter.h"
#include "core/ZarvoByteStream.h"

namespace {

// The source pixels that make up one target pixel along one axis, with their shares (summing
// to 1).
struct Span {
    int32_t first = 0;
    std::vector<double> weights;
};

// Target pixel d covers the source interval [d*step, (d+1)*step); each source pixel it touches
// gets its overlap divided by step. Source 5 into target 2 (step 2.5): pixel 0 takes sources 0, 1,
// 2 at 0.4, 0.4, 0.2, and pixel 1 takes 2, 3, 4 at 0.2, 0.4, 0.4.
std::vector<Span> spans(int32_t source, int32_t target) {
    std::vector<Span> out(size_t(target), Span{});
    const double step = double(source) / double(target);
    for (int32_t d = 0; d < target; ++d) {
        const double lo = d * step, hi = (d + 1) * step;
        Span& s = out[size_t(d)];
        s.first = int32_t(std::floor(lo));
        // The min keeps the last index inside the source when floating error puts hi a hair past
        // source.
        const int32_t last = std::min(source - 1, int32_t(std::ceil(hi)) - 1);
        for (int32_t i = s.first; i <= last; ++i)
            s.weights.push_back((std::min(hi, double(i + 1)) - std::max(lo, double(i))) / step);
    }
    return out;
}

}  // namespace

ZarvoSize zarvoFitSize(ZarvoSize size, int32_t limit) {
    if (limit < 1) limit = 1;
    if (size.width <= limit && size.height <= limit) return size;
    // The products are taken in 64 bits so that h * limit * 2 cannot overflow. Adding w before
    // dividing by 2w rounds to nearest: 1000 x 300 within 512 gives (307200 + 1000) / 2000 = 154.
    const int64_t w = size.width, h = size.height;
    if (w >= h) {
        const int64_t nh = std::max<int64_t>(1, (h * limit * 2 + w) / (2 * w));
        return {limit, int32_t(std::min<int64_t>(nh, limit))};
    }
    const int64_t nw = std::max<int64_t>(1, (w * limit * 2 + h) / (2 * h));
    return {int32_t(std::min<int64_t>(nw, limit)), limit};
}

ZarvoRGBAImage zarvoFitImage(const ZarvoRGBAImage& image, int32_t limit) {
    if (!image.valid()) VEMO_RAISE(vrx_Err_InvalidParameter);
    const ZarvoSize to = zarvoFitSize({image.width, image.height}, limit);
    if (image.empty() || (to.width == image.width && to.height == image.height)) return image;
    return zarvoFitPixels(image.pixels.data(), image.width, image.height, limit);
}

ZarvoRGBAImage zarvoFitPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t limit) {
    if (width < 0 || height < 0 || (!pixels && width > 0 && height > 0)) VEMO_RAISE(vrx_Err_InvalidParameter);
    const ZarvoSize to = zarvoFitSize({width, height}, limit);
    // With zero area the pointer may be null, and the copied range is then empty.
    if (width == 0 || height == 0 || (to.width == width && to.height == height)) {
        ZarvoRGBAImage same{width, height, {}};
        same.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
        return same;
    }
    const struct {
        int32_t width, height;
    } image{width, height};

    const std::vector<Span> xs = spans(image.width, to.width);
    const std::vector<Span> ys = spans(image.height, to.height);
    ZarvoRGBAImage out;
    out.width = to.width;
    out.height = to.height;
    out.pixels.resize(size_t(to.width) * size_t(to.height) * 4);
    // Colour is averaged premultiplied by alpha, so transparent pixels add no colour.
    std::vector<double> row(size_t(to.width) * 4), acc(size_t(to.width) * 4);
    // For each target row, every contributing source row is first reduced horizontally into row,
    // then added into acc with its vertical weight.
    for (int32_t ty = 0; ty < to.height; ++ty) {
        std::fill(acc.begin(), acc.end(), 0.0);
        const Span& sy = ys[size_t(ty)];
        for (size_t j = 0; j < sy.weights.size(); ++j) {
            const uint8_t* src = pixels + size_t(sy.first + int32_t(j)) * size_t(image.width) * 4;
            for (int32_t tx = 0; tx < to.width; ++tx) {
                const Span& sx = xs[size_t(tx)];
                double r = 0, g = 0, b = 0, a = 0;
                for (size_t i = 0; i < sx.weights.size(); ++i) {
                    const uint8_t* p = src + size_t(sx.first + int32_t(i)) * 4;
                    const double wa = sx.weights[i] * p[3];
                    r += wa * p[0];
                    g += wa * p[1];
                    b += wa * p[2];
                    a += wa;
                }
                double* q = &row[size_t(tx) * 4];
                q[0] = r, q[1] = g, q[2] = b, q[3] = a;
            }
            const double wy = sy.weights[j];
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += wy * row[i];
        }
        uint8_t* dst = &out.pixels[size_t(ty) * size_t(to.width) * 4];
        for (int32_t tx = 0; tx < to.width; ++tx) {
            const double* q = &acc[size_t(tx) * 4];
            auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
            // a is the weighted alpha sum on the 0..255 scale, and dividing the premultiplied sums
            // by it restores the colour. Half an opaque red pixel and half a transparent pixel
            // give a = 127.5, red 255 and alpha 128. A fully transparent result comes out as 0, 0,
            // 0, 0.
            const double a = q[3];
            for (int c = 0; c < 3; ++c) dst[tx * 4 + c] = a > 0 ? byte(q[c] / a) : 0;
            dst[tx * 4 + 3] = byte(a);
        }
    }
    return out;
}

ZarvoRGBAImage zarvoReadPNG(const uint8_t* data, size_t size) {
    static constexpr uint8_t magic[4] = {0x89, 'P', 'N', 'G'};
    if (!data || size < sizeof magic || std::memcmp(data, magic, sizeof magic) != 0)
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "not a PNG signature");
    ZarvoByteStream stream(data, size);
    // The reader starts behind the four bytes that chose it.
    stream.setposition(VemoLong(sizeof magic), 0);
    VemoCanvas canvas;
    VemoPNGConverter reader(&stream, &canvas);
    reader.set_transparency(true);
    reader.convert();
    if (canvas.width <= 0 || canvas.height <= 0) VEMO_RAISE_MSG(vrx_Err_BadFormat, "PNG without pixels");
    ZarvoRGBAImage out;
    out.width = canvas.width;
    out.height = canvas.height;
    out.pixels.resize(size_t(canvas.width) * size_t(canvas.height) * 4);
    // The copy assumes that the canvas holds width x height packed 4-byte pixels, and it reads
    // them only while the canvas is locked.
    canvas.lock(1);
    std::memcpy(out.pixels.data(), canvas.pixels, out.pixels.size());
    canvas.unlock();
    return out;
}
