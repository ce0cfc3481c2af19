// VemoPipePolygon: one polygon queued by the software pipeline for the port's dispatch, and the
// shared pool of fixed segments that holds them in the order they were made.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

struct VemoPipePoint;

// Bits of VemoPipePolygon::flags.
constexpr uint16_t vrx_PipePoly_Gouraud = 0x1;  // colours vary from point to point
constexpr uint16_t vrx_PipePoly_Lines = 0x2;    // the closed outline of the points in order
constexpr uint16_t vrx_PipePoly_Points = 0x4;   // each point not marked outside
constexpr uint16_t vrx_PipePoly_ZWrite = 0x8;   // the port's depth write switch was on
constexpr uint16_t vrx_PipePoly_ZTest = 0x10;   // the port's depth test switch was on
constexpr uint16_t vrx_PipePoly_Surface = 0x20;  // a screen-aligned blit of a canvas between two corners

struct VemoPipePolygon {
    VemoPipePoint* points;  // contiguous, in one segment of the point pool
    VemoLong count;         // 2 for a surface
    // The VemoVRXCanvasText of the texture, null when untextured; the VemoCanvas of a surface.
    void* texture;
    uint16_t flags;
    vrx_ZBufferFunc zfunc;  // the port's depth function when the polygon was made
    vrx_BlendFunc blend_src;
    vrx_BlendFunc blend_dst;
};

struct VemoPipePolygonBufferSegment {
    static constexpr VemoLong size = 1024;
    VemoPipePolygon polygons[size];
};

// The polygon pool: a list of segments that only grows while a pipeline lives. It never runs
// out of room. The dispatch reads it back with start_walk / next_polygon.
class VemoPipePolygonBuffer {
public:
    // One segment to begin with.
    VemoPipePolygonBuffer();
    ~VemoPipePolygonBuffer();
    VemoPipePolygonBuffer(const VemoPipePolygonBuffer&) = delete;
    VemoPipePolygonBuffer& operator=(const VemoPipePolygonBuffer&) = delete;

    // One new record, taken from the pool.
    VemoPipePolygon* get_polygon();
    // Gives back the record that the last get_polygon took.
    void give_back_polygon();
    // Back to the first segment, nothing taken. The read position is left alone.
    void rewind();
    // Number of polygons queued since the last rewind.
    VemoLong queued() const { return segment * VemoPipePolygonBufferSegment::size + count; }

    // The dispatch walk, in the order the polygons were made: start_walk, then next_polygon
    // until it gives null. It moves the cursor, so nothing is queued while it runs.
    void start_walk();
    VemoPipePolygon* next_polygon();

    VemoLong read_count = 0;    // records already read from read_segment
    VemoLong read_segment = 0;  // index of the segment that the walk reads
    std::vector<VemoPipePolygonBufferSegment*> segments;  // owned, in order
    VemoLong segment = 0;  // index of the segment being written
    VemoLong count = 0;    // records taken from it
    VemoPipePolygon* cursor = nullptr;  // next free record while writing; next to read while walking

private:
    void next_segment();
};
