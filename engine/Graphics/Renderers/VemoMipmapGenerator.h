// VemoMipmapGenerator: shrinks an image of 4-byte pixels in place to its next mipmap level by
// averaging pairs of pixels, for drivers that cannot build mipmaps themselves.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

class VemoMipmapGenerator {
public:
    // The pixels (not owned) hold height rows of row_length pixels, of which width are used.
    VemoMipmapGenerator(VemoLong width, VemoLong height, VemoLong row_length, VemoULong* pixels);

    // Halves the width (pairs across each row), then the height (pairs of rows), each while it
    // is above 1, and steps the level. Rows keep their starts at r * row_length, so the level
    // can go up with the same unpack row length. False, doing nothing, once the image is 1 x 1.
    // An odd side drops its last column or row.
    bool generate_next_mipmap();

    VemoLong width;
    VemoLong height;
    VemoLong row_length;  // pixels from the start of one row to the next; never changes
    VemoLong level = 0;
    VemoULong* pixels;
};
