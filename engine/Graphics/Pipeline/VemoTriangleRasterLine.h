// The colour raster lines of the triangle rasterizer: what stays fixed for one flat or gouraud
// polygon (destination rows, blend factors, depth settings, colour) and the span function each
// row of it is written with. The caller fills every field but the current row pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPixelPolicies.h"
#include "Graphics/Pipeline/VemoTriangleRasterizer.h"
#include "Graphics/Pipeline/VemoTriangleSegment.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

// Rows of pixels of type Pixel, stepped by a byte count.
template <class Pixel>
struct VemoTriangleRasterRows {
    Pixel* row = nullptr;   // current row
    Pixel* base = nullptr;  // first row of the buffer
    int32_t row_bytes = 0;
    vrx_BlendFunc blend_src = vrx_BlendFunc_One;
    vrx_BlendFunc blend_dst = vrx_BlendFunc_Zero;

    void start(int32_t y) { row = offset(base, ptrdiff_t(y) * row_bytes); }
    void next_row() { row = offset(row, row_bytes); }
    // Source One with destination Zero writes plainly; every other pair blends.
    bool plain() const { return blend_src == vrx_BlendFunc_One && blend_dst == vrx_BlendFunc_Zero; }

    template <class T>
    static T* offset(T* p, ptrdiff_t bytes) {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + bytes);
    }
};

// Rows of pixels with the depth buffer's rows beside them.
template <class Pixel>
struct VemoTriangleRasterRowsZB : VemoTriangleRasterRows<Pixel> {
    uint16_t* zbase = nullptr;  // first depth row
    uint16_t* zrow = nullptr;   // current depth row
    int32_t zrow_bytes = 0;
    vrx_ZBufferFunc zfunc = vrx_ZFunc_Less;
    vrx_ZBufferTest ztest = vrx_ZTest_On;
    vrx_ZBufferWrite zwrite = vrx_ZWrite_On;

    void start(int32_t y) {
        VemoTriangleRasterRows<Pixel>::start(y);
        zrow = this->offset(zbase, ptrdiff_t(y) * zrow_bytes);
    }
    void next_row() {
        VemoTriangleRasterRows<Pixel>::next_row();
        zrow = this->offset(zrow, zrow_bytes);
    }
};

struct VemoTriangleRasterLine_flatcopy_16 : VemoTriangleRasterRows<uint16_t> {
    VemoULong color = 0;    // ARGB word
    VemoULong pattern = 0;  // the colour as a 16-bit pixel (bit 15 = alpha >= 128) in both halves
    void span(const VemoTriangleSegment& left, const VemoTriangleSegment& right, int32_t xl, int32_t count);
};

struct VemoTriangleRasterLine_flatcopy_32 : VemoTriangleRasterRows<uint32_t> {
    VemoULong color = 0;
    void span(const VemoTriangleSegment& left, const VemoTriangleSegment& right, int32_t xl, int32_t count);
};

struct VemoTriangleRasterLine_gouraudcopy_16 : VemoTriangleRasterRows<uint16_t> {
    void span(const VemoTriangleGouraudSegment& left, const VemoTriangleGouraudSegment& right, int32_t xl,
              int32_t count);
};

struct VemoTriangleRasterLine_gouraudcopy_32 : VemoTriangleRasterRows<uint32_t> {
    void span(const VemoTriangleGouraudSegment& left, const VemoTriangleGouraudSegment& right, int32_t xl,
              int32_t count);
};

struct VemoTriangleRasterLineZB_gouraudcopy_16 : VemoTriangleRasterRowsZB<uint16_t> {
    void span(const VemoTriangleZGouraudSegment& left, const VemoTriangleZGouraudSegment& right, int32_t xl,
              int32_t count);
};

struct VemoTriangleRasterLineZB_gouraudcopy_32 : VemoTriangleRasterRowsZB<uint32_t> {
    void span(const VemoTriangleZGouraudSegment& left, const VemoTriangleZGouraudSegment& right, int32_t xl,
              int32_t count);
};

struct VemoTriangleRasterLineZB_flatcopy_16 : VemoTriangleRasterRowsZB<uint16_t> {
    VemoULong color = 0;
    void span(const VemoTriangleZSegment& left, const VemoTriangleZSegment& right, int32_t xl, int32_t count);
};

struct VemoTriangleRasterLineZB_flatcopy_32 : VemoTriangleRasterRowsZB<uint32_t> {
    VemoULong color = 0;
    void span(const VemoTriangleZSegment& left, const VemoTriangleZSegment& right, int32_t xl, int32_t count);
};

// The 16-bit pixel of a flat colour as the no-depth fill writes it: bit 15 set for alpha 128
// or more, then the top five bits of red, green and blue; repeated in both halves.
inline VemoULong vrf_triangle_fill_pattern16(VemoULong color) {
    const VemoULong pixel = ((color >> 16) & 0x8000u) | VemoDest16::from_argb(color);
    return pixel << 16 | pixel;
}

// The eight colour instances, compiled once in VemoTriangleRasterLine.cpp.
using VemoTriangleRasterizerZB_gouraudcopy_16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment, VemoTriangleRasterLineZB_gouraudcopy_16>;
using VemoTriangleRasterizerZB_flatcopy_16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_16>;
using VemoTriangleRasterizer_gouraudcopy_16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment, VemoTriangleRasterLine_gouraudcopy_16>;
using VemoTriangleRasterizer_flatcopy_16 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_16>;
using VemoTriangleRasterizerZB_gouraudcopy_32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment, VemoTriangleRasterLineZB_gouraudcopy_32>;
using VemoTriangleRasterizerZB_flatcopy_32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_32>;
using VemoTriangleRasterizer_gouraudcopy_32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment, VemoTriangleRasterLine_gouraudcopy_32>;
using VemoTriangleRasterizer_flatcopy_32 =
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_32>;

extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment,
                                             VemoTriangleRasterLineZB_gouraudcopy_16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment,
                                             VemoTriangleRasterLine_gouraudcopy_16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_16>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZGouraudSegment,
                                             VemoTriangleRasterLineZB_gouraudcopy_32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleZSegment, VemoTriangleRasterLineZB_flatcopy_32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleGouraudSegment,
                                             VemoTriangleRasterLine_gouraudcopy_32>;
extern template class VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, VemoTriangleRasterLine_flatcopy_32>;
