// VemoPipePoint: one vertex on its way from the software pipeline to the rasterizers, and the
// shared pool of fixed segments that holds them. The records are plain floats so that a
// segment is made once and reused frame after frame; the dispatch overwrites the normalized
// coordinates with pixel coordinates in place.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"

// A direction of four floats; w is 0 in a record fresh from its segment.
struct VemoPipeVector {
    float x;
    float y;
    float z;
    float w;
};

struct VemoPipePoint {
    // Object coordinates when filled, then eye, clip and, after the divide, normalized device
    // coordinates (-1 to 1 inside the view volume, y upwards).
    float x;
    float y;
    float z;
    float w;  // 1 when filled; the clip-space w from projection on, also after the divide
    float q;  // 1/w from the divide; exactly 1 when w was exactly 1
    VemoPipeVector normal;  // eye space once the point is lit
    float a;  // colour, alpha first, each 0 to 1
    float r;
    float g;
    float b;
    float sr;  // specular colour that the rasterizers add, each 0 to 1
    float sg;
    float sb;
    float u;  // texture coordinates as fractions of the texture, 0 at the left or top edge
    float v;
    uint16_t clip_flags;  // 1: outside the view volume (written for every point before clipping)
};

// Value of VemoPipePoint::clip_flags for a point outside the view volume.
constexpr uint16_t vrx_PipePoint_Outside = 1;

// 512 contiguous records; a polygon's points never straddle two segments.
struct VemoPipePointBufferSegment {
    static constexpr VemoLong size = 512;
    VemoPipePoint points[size];
};

// The point pool: a list of segments that only grows while a pipeline lives. A position
// (segment, count, cursor) can be saved and taken back, which frees every record taken since.
class VemoPipePointBuffer {
public:
    // One segment to begin with.
    VemoPipePointBuffer();
    ~VemoPipePointBuffer();
    VemoPipePointBuffer(const VemoPipePointBuffer&) = delete;
    VemoPipePointBuffer& operator=(const VemoPipePointBuffer&) = delete;

    // n contiguous new records, taken from the pool; a request that does not fit in the rest of
    // the segment skips to the next one. More than 512 raises 42 and leaves the pool as it was.
    VemoPipePoint* get_points(VemoLong n);
    // Makes sure that n records can follow the cursor in one segment without taking them, and
    // returns where they start (the reserve rule of clipping).
    VemoPipePoint* reserve_points(VemoLong n) {
        if (count + n <= VemoPipePointBufferSegment::size) return cursor;
        return do_reserve_points(n);
    }
    // Moves to the start of the next segment (appending one when needed) and returns the cursor
    // without taking anything; more than 512 raises 42 and leaves the pool as it was.
    VemoPipePoint* do_reserve_points(VemoLong n);

    // Back to the first segment, nothing taken. The saved position is left alone.
    void rewind();
    void save_position() {
        saved_segment = segment;
        saved_count = count;
        saved_cursor = cursor;
    }
    // Takes back the saved position, freeing every record taken since it was saved.
    void restore_position() {
        segment = saved_segment;
        count = saved_count;
        cursor = saved_cursor;
    }

    std::vector<VemoPipePointBufferSegment*> segments;  // owned, in order
    VemoLong segment = 0;                               // index of the segment being written
    VemoLong saved_segment = 0;
    VemoLong count = 0;  // records taken from the segment being written
    VemoLong saved_count = 0;
    VemoPipePoint* cursor = nullptr;  // next free record of the segment being written
    VemoPipePoint* saved_cursor = nullptr;

private:
    // The segment after the one being written becomes it, with nothing taken.
    void next_segment();
};
