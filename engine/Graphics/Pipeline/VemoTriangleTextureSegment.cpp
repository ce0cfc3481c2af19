#include "Graphics/Pipeline/VemoTriangleTextureSegment.h"

#include <cstddef>
#include <cstdint>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoTriangleSegment.h"

namespace {

// Texture coordinates carry 23 fraction bits, q carries 30: U * 2^7 / W is the texel across.
constexpr float vrx_TextUVScale = 8388608.0f;    // 2^23
constexpr float vrx_TextWScale = 1073741824.0f;  // 2^30

// The product is formed in single precision, then truncated and saturated.
VemoLong text_fixed(float value, float scale) { return vrf_raster_int<int32_t>(double(value * scale)); }

}  // namespace

template <bool Depth, bool Gouraud>
void VemoTextureSegment<Depth, Gouraud>::set(const VemoPipePoint* p0, const VemoPipePoint* p1) {
    VemoTriangleSegment::set(p0, p1);
    const int32_t dy = row_span();

    W = text_fixed(p0->q, vrx_TextWScale);
    U = text_fixed(p0->u, vrx_TextUVScale);
    V = text_fixed(p0->v, vrx_TextUVScale);
    if (dy != 0) {
        // The difference is taken in floating point, then scaled and converted.
        dU = vrf_safe_div(text_fixed(p1->u - p0->u, vrx_TextUVScale), dy);
        dV = vrf_safe_div(text_fixed(p1->v - p0->v, vrx_TextUVScale), dy);
        dW = vrf_safe_div(text_fixed(p1->q - p0->q, vrx_TextWScale), dy);
    } else {
        dU = dV = dW = 0;
    }

    if constexpr (Gouraud) {
        uint16_t c0[7], c1[7];
        VemoTriangleGouraudSegment::scale_rgb_spec(p0, c0[0], c0[1], c0[2], c0[3], c0[4], c0[5], c0[6]);
        VemoTriangleGouraudSegment::scale_rgb_spec(p1, c1[0], c1[1], c1[2], c1[3], c1[4], c1[5], c1[6]);
        VemoLong* values[7] = {&this->a, &this->r, &this->g, &this->b, &this->sr, &this->sg, &this->sb};
        VemoLong* steps[7] = {&this->da, &this->dr, &this->dg, &this->db, &this->dsr, &this->dsg, &this->dsb};
        for (size_t k = 0; k < 7; ++k) {
            *values[k] = vrf_wrap_shl(VemoLong(c0[k]), 16);
            *steps[k] = dy != 0 ? vrf_safe_div(vrf_wrap_shl(VemoLong(c1[k]) - VemoLong(c0[k]), 16), dy) : 0;
        }
    }
    if constexpr (Depth) {
        this->z = vrf_depth_from_unit(p0->z);
        this->dz = dy != 0 ? vrf_safe_div(vrf_depth_delta(p0->z, p1->z), dy) : 0;
    }
}

template struct VemoTextureSegment<false, false>;
template struct VemoTextureSegment<true, false>;
template struct VemoTextureSegment<false, true>;
template struct VemoTextureSegment<true, true>;

// The parts add no padding of their own: the empty stand-ins take no room.
static_assert(sizeof(VemoTriangleTextureSegment) == sizeof(VemoTextureEdge));
static_assert(sizeof(VemoTriangleZGouraudTextureSegment) ==
              sizeof(VemoTextureEdge) + sizeof(VemoTextureEdgeColour) + sizeof(VemoTextureEdgeDepth));
