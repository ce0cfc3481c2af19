// Reads arbitrary bytes as a document file, as opening or reverting does, and hands what was read
// to a view's tile and motion. "Bad format" is the only failure allowed; a document that reads
// must hold finite values and a tile, take over into a tile of the view's size, and write again.
// The seeds are small documents of versions 0 to 3 with a PNG, a GIF and a canvas record.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoDocumentFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZarvoDocumentContents read;
    try {
        read = ZarvoDocumentFile::read(data, size);
    } catch (const VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        return 0;
    }
    if (!read.tile || !read.values.finite()) std::abort();
    if (read.tile->width < 0 || read.tile->height < 0) std::abort();
    if (read.tile->flags & vrc_CanvasARGB) std::abort();

    // The hand-over as the view's first frame does it, onto a small tile so that large images
    // are clipped.
    VemoCanvas viewTile;
    viewTile.create(64, 64, nullptr);
    ZarvoViewMotion motion;
    const double factor = ZarvoDocumentFile::handOver(std::move(read), viewTile, motion);
    if (!(factor >= ZarvoDocumentValues::minFpsFactor)) std::abort();
    if (viewTile.width != 64 || viewTile.height != 64) std::abort();
    if (!(motion.scaleStart >= 0.0f && motion.scaleEnd <= 1.0f && motion.scaleStart <= motion.scaleEnd)) std::abort();

    // What was taken over saves and reads again.
    const auto copy = ZarvoDocumentFile::copyTile(viewTile);
    const std::vector<uint8_t> saved = ZarvoDocumentFile::write(ZarvoDocumentValues::fromView(motion, factor), *copy);
    const ZarvoDocumentContents again = ZarvoDocumentFile::read(saved);
    if (again.tile->width != 64 || again.tile->height != 64) std::abort();
    return 0;
}
