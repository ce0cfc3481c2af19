#include "qt/ZarvoSlotImage.h"

#include <cstring>

ZarvoRGBAImage zarvoRGBAImageFrom(const QImage& image) {
    ZarvoRGBAImage out;
    if (image.isNull()) return out;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return out;
    out.width = rgba.width();
    out.height = rgba.height();
    const size_t row = size_t(out.width) * 4;
    out.pixels.resize(row * size_t(out.height));
    // QImage pads its rows; the model's are packed.
    for (int y = 0; y < out.height; ++y) std::memcpy(out.pixels.data() + row * size_t(y), rgba.constScanLine(y), row);
    return out;
}

QImage zarvoQImageFrom(const ZarvoRGBAImage& image) {
    if (image.empty() || !image.valid()) return QImage();
    QImage out(image.width, image.height, QImage::Format_RGBA8888);
    if (out.isNull()) return out;
    const size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y) std::memcpy(out.scanLine(y), image.pixels.data() + row * size_t(y), row);
    return out;
}
