// VemoDeflateScan: walks a raw deflate stream block by block without writing what it inflates
// to, and tells where its final block begins and where that block's end code stops, to the bit.
// It reads the codes only (no window, no output), so it runs several times faster than an
// inflater over the same bytes. Reading never goes past the buffer; a stream that is damaged,
// cut short or longer than the caller allows raises error 51 "Compression Error".
#pragma once

#include "Core/VemoTypes.h"

#include <cstddef>
#include <cstdint>

class VemoDeflateScan {
public:
    struct Ends {
        uint64_t final_block_bit = 0;  // bit offset of the final block's 3 header bits
        uint64_t end_bit = 0;          // bit offset just past the final block's end code
        uint64_t inflated = 0;         // bytes the whole stream inflates to
    };

    // Scans the stream at data (size bytes, bits taken from the low end of each byte first) up
    // to the end of its final block. A stream that would inflate to more than max_inflated bytes
    // raises 51.
    static Ends scan(const uint8_t* data, size_t size, uint64_t max_inflated);
};
