#include "core/ZarvoDocumentFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Core/VemoCompression.h"
#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "core/ZarvoByteStream.h"

ZarvoDocumentContents::ZarvoDocumentContents() = default;
ZarvoDocumentContents::~ZarvoDocumentContents() = default;
ZarvoDocumentContents::ZarvoDocumentContents(ZarvoDocumentContents&&) noexcept = default;
ZarvoDocumentContents& ZarvoDocumentContents::operator=(ZarvoDocumentContents&&) noexcept = default;

namespace {

// A value of the header, or "Bad format" when the file ends before it: the memory stream's own
// short reads would leave the variable as it was and go on.
template <class T>
T take(VemoStreamOperators& s) {
    constexpr VemoULong size = std::is_same_v<T, bool> ? 2 : VemoULong(sizeof(T));
    if (s.remaining() < size) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document ends inside its header");
    T value{};
    s >> value;
    return value;
}

// A stored float or double: a value that is not finite would reach the camera and the time step.
template <class T>
T takeFinite(VemoStreamOperators& s) {
    const T v = take<T>(s);
    if (!std::isfinite(v)) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document value is not finite");
    return v;
}

// The image of a document: a canvas record or any image file the canvas readers know. Unlike a
// canvas, which keeps the lines of a picture whose data ends early, a document whose image was
// cut is damaged and refused.
void readImage(VemoStreamOperators& s, VemoCanvas& tile) {
    const VemoLong start = s.getposition();
    const VemoULong tag = take<VemoULong>(s);
    s.setposition(start, 0);
    if (tag == VemoCanvas::record_tag) {
        // A canvas keeps what it read of a record that ends early; a document must hold all of
        // it: the pixels and the fields after them (the last says how the pixels are kept).
        (void)take<VemoULong>(s);
        const VemoULong recordVersion = take<VemoULong>(s);
        const VemoLong w = take<VemoLong>(s), h = take<VemoLong>(s);
        s.setposition(start, 0);
        // The pixel block as the canvas stores it, rows padded; sizes it refuses are its to raise.
        const int64_t pixels = w > 0 && h > 0 ? VemoCanvas::pixel_memory_size(w, h) : 0;
        const int64_t fields = (recordVersion >= 1 ? 8 : 0) + (recordVersion >= 2 ? 8 : 0) + (recordVersion >= 3 ? 4 : 0);
        if (16 + pixels + fields > int64_t(s.remaining()))
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "document ends inside its image");
        tile.read_class(s);
        return;
    }
    std::unique_ptr<VemoCanvasConverter> reader = VemoCanvasConverter::create_best_converter(&s, &tile);
    if (!reader) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document image of an unknown kind");
    reader->convert();
    if (!reader->image_complete()) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document ends inside its image");
}

}  // namespace

void ZarvoDocumentFile::toRGBA(VemoCanvas& canvas) {
    if (!(canvas.flags & vrc_CanvasARGB)) return;
    if (canvas.width > 0 && canvas.height > 0) {
        canvas.lowLevelLockMemory();
        auto* p = static_cast<uint8_t*>(static_cast<void*>(canvas.pixels));
        const int64_t n = int64_t(canvas.width) * int64_t(canvas.height);
        for (int64_t i = 0; i < n; ++i, p += 4) {
            const uint8_t a = p[0];
            p[0] = p[1];
            p[1] = p[2];
            p[2] = p[3];
            p[3] = a;
        }
        canvas.lowLevelUnLockMemory();
    }
    canvas.flags &= ~VemoULong(vrc_CanvasARGB);
}

std::vector<uint8_t> ZarvoDocumentFile::write(const ZarvoDocumentValues& given, VemoCanvas& tile) {
    const ZarvoDocumentValues v = given.withFiniteValues();
    ZarvoByteStream s;
    // Room for the worst case of the image (an incompressible tile), so that the file is written
    // in place without moving.
    const int64_t rawSize = (int64_t(std::max<VemoLong>(tile.width, 0)) * 4 + 1) * std::max<VemoLong>(tile.height, 0);
    if (rawSize < int64_t(INT32_MAX) / 2)
        s.reserve(headerSize + size_t(VemoCompression::compress_bound(VemoLong(rawSize))) + 64);
    s << magic << version << v.rotationSpeed << v.fpsFactor;
    s << v.camera.x << v.camera.y << v.camera.z << v.camera.anglex << v.camera.angley << v.camera.anglez;
    s << v.scrollSpeed << v.scaleSpeed << v.scaleStart << v.scaleEnd << v.scalePingpong;
    // The length is known once the image is written.
    s << int32_t(0);
    tile.png_export(s);
    const VemoULong size = s.getsize();
    const VemoULong imageSize = size - VemoULong(headerSize);
    if (imageSize > VemoULong(INT32_MAX)) VEMO_RAISE(vrx_Err_InvalidParameter);
    s.setposition(VemoLong(lengthOffset), 0);
    s << int32_t(imageSize);
    return s.take();
}

std::unique_ptr<VemoCanvas> ZarvoDocumentFile::copyTile(VemoCanvas& tile) {
    auto copy = std::make_unique<VemoCanvas>();
    copy->flags = tile.flags & vrc_CanvasARGB;
    copy->create(tile.width, tile.height, nullptr);
    if (tile.width > 0 && tile.height > 0) {
        // Pinning the memory is enough: the copy only reads, and the tile's slaves (the view's
        // textures) need not hear of it on this thread.
        tile.lowLevelLockMemory();
        copy->lowLevelLockMemory();
        std::memcpy(copy->pixels, tile.pixels, size_t(tile.width) * size_t(tile.height) * 4);
        copy->lowLevelUnLockMemory();
        tile.lowLevelUnLockMemory();
    }
    toRGBA(*copy);
    return copy;
}

ZarvoDocumentContents ZarvoDocumentFile::read(const uint8_t* data, size_t size) {
    if (size > size_t(INT32_MAX)) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document too large");
    ZarvoByteStream s(data, size);

    // Everything is read into these and handed out only when the whole file was read.
    ZarvoDocumentContents out;
    ZarvoDocumentValues& v = out.values;
    if (take<VemoULong>(s) != magic) VEMO_RAISE_MSG(vrx_Err_BadFormat, "not a document");
    const int32_t fileVersion = take<int32_t>(s);
    if (fileVersion > version) VEMO_RAISE_MSG(vrx_Err_BadFormat, "document version too new");
    v.rotationSpeed = takeFinite<float>(s);
    if (fileVersion >= 2) v.fpsFactor = takeFinite<double>(s);
    if (fileVersion >= 3) {
        v.camera.x = takeFinite<float>(s);
        v.camera.y = takeFinite<float>(s);
        v.camera.z = takeFinite<float>(s);
        v.camera.anglex = takeFinite<float>(s);
        v.camera.angley = takeFinite<float>(s);
        v.camera.anglez = takeFinite<float>(s);
        v.scrollSpeed = takeFinite<float>(s);
        v.scaleSpeed = takeFinite<float>(s);
        v.scaleStart = takeFinite<float>(s);
        v.scaleEnd = takeFinite<float>(s);
        v.scalePingpong = take<bool>(s);
    }
    // The image is read by its own structure; the length only has to be there.
    if (fileVersion >= 1) (void)take<int32_t>(s);

    out.tile = std::make_unique<VemoCanvas>();
    try {
        readImage(s, *out.tile);
    } catch (const VemoError& e) {
        // Whatever the image reader found wrong, the document is damaged.
        if (e.error_id == vrx_Err_BadFormat) throw;
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "document image unreadable");
    }
    toRGBA(*out.tile);
    return out;
}

double ZarvoDocumentFile::handOver(ZarvoDocumentContents&& contents, VemoCanvas& viewTile, ZarvoViewMotion& motion) {
    ZarvoDocumentContents taken = std::move(contents);
    if (taken.tile)
        viewTile.draw_full(taken.tile.get(), 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    taken.tile.reset();
    return taken.values.adoptInto(motion);
}
