// ZarvoDocumentFile: reads and writes the document file (".zvsk"): a 66-byte header with the
// document's values, then its tile as a PNG image. Files are written in version 3; versions 0
// to 3 are read. The reader treats the bytes as hostile and hands out nothing unless the whole
// file, image included, was read.
//
// Saving under the render lock: copy the tile (copyTile) and take the view's values
// (ZarvoDocumentValues::fromView) while holding renderLock, then release it and encode (write),
// which takes the 30-40 ms of deflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/VemoTypes.h"
#include "core/ZarvoDocumentValues.h"

class VemoCanvas;

// A document as read from a file: its values and its tile, waiting for the view to take them.
struct ZarvoDocumentContents {
    ZarvoDocumentValues values;
    // The image of the file as the engine's readers decoded it: any size, pixels R, G, B, A.
    // Never null in what read() returns.
    std::unique_ptr<VemoCanvas> tile;

    ZarvoDocumentContents();
    ~ZarvoDocumentContents();
    ZarvoDocumentContents(ZarvoDocumentContents&&) noexcept;
    ZarvoDocumentContents& operator=(ZarvoDocumentContents&&) noexcept;
};

class ZarvoDocumentFile {
public:
    static constexpr VemoULong magic = vrf_fourcc("ZVSK");
    static constexpr int32_t version = 3;
    // The header of version 3: magic, version, the values, the image's length; the image follows.
    static constexpr size_t headerSize = 66;
    static constexpr size_t lengthOffset = 62;
    // The file's extension (without the dot) and its type's name.
    static constexpr const char* extension = "zvsk";
    static constexpr const char* typeName = "Zarvo document";

    // The file's bytes for these values and tile: the header in version 3, then the tile as PNG
    // (8-bit RGBA, the engine's PNG export). Values that are not finite are written as a new
    // document's, so that every saved file opens again. Takes no lock: `tile` is the caller's
    // copy (copyTile). Raises the engine's error of the export.
    static std::vector<uint8_t> write(const ZarvoDocumentValues& values, VemoCanvas& tile);

    // A plain copy of a tile's size and pixels (R, G, B, A), for write. The caller holds whatever
    // lock guards `tile`; this is the only part of a save that needs it.
    static std::unique_ptr<VemoCanvas> copyTile(VemoCanvas& tile);

    // A canvas whose record kept its pixels A, R, G, B turned, in place, to the R, G, B, A that
    // the view, the brushes and PNG export take; other canvases are left alone. Every reader of
    // a stored canvas in the program passes what it read through this.
    static void toRGBA(VemoCanvas& canvas);

    // Reads a document file of version 0 to 3. Raises VemoError 4 "Bad format" for a wrong
    // magic, a version above 3, a field cut short, a value that is not finite, or an image that
    // the engine's readers do not know or that ends early. The length field is not used: any
    // image the canvas reader knows (a PNG, a GIF, a canvas record, ...) is read by its own
    // structure. A negative version reads as version 0. Fields an older version lacks keep the
    // ZarvoDocumentValues defaults.
    static ZarvoDocumentContents read(const uint8_t* data, size_t size);
    static ZarvoDocumentContents read(const std::vector<uint8_t>& bytes) { return read(bytes.data(), bytes.size()); }

    // The view's first frame after a read takes the document over: the tile drawn onto the
    // view's tile at (0, 0) as a plain copy (a smaller image leaves the rest of the tile, a larger
    // one is clipped), then the values (ZarvoDocumentValues::adoptInto). The read tile is
    // deleted. Answers the frame factor for the view's render thread. The caller holds
    // renderLock and then tells the palette to show the new values.
    static double handOver(ZarvoDocumentContents&& contents, VemoCanvas& viewTile, ZarvoViewMotion& motion);
};
