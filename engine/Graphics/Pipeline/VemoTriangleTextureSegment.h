// The edge records of textured triangles: along one edge, row by row, the edge's x and the
// homogeneous texture coordinates U, V, W, and as the kind asks the depth and the colour and
// specular colour apart. One template; the four kinds are its instances.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/VemoTypes.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoTriangleSegment.h"

struct VemoPipePoint;

// The fields every kind starts with: the rows and x of the colour edge, then the texture
// coordinates, their steps before their values.
struct VemoTextureEdge : VemoTriangleSegment {
    VemoLong dU = 0, dV = 0, dW = 0;
    VemoLong U = 0, V = 0, W = 0;  // u' * 2^23, v' * 2^23, q * 2^30 on the current row
};

// The colour and the specular colour in 16.16 (channel in the integer part), values first.
struct VemoTextureEdgeColour {
    VemoLong a = 0, r = 0, g = 0, b = 0, sr = 0, sg = 0, sb = 0;
    VemoLong da = 0, dr = 0, dg = 0, db = 0, dsr = 0, dsg = 0, dsb = 0;
};

// The depth (16 fraction bits; the entry compared is z >> 16) and its step per row.
struct VemoTextureEdgeDepth {
    VemoULong z = 0;
    VemoLong dz = 0;
};

// Empty stand-ins keep the layout of the kinds without a part.
struct VemoTextureEdgeNoColour {};
struct VemoTextureEdgeNoDepth {};

template <bool Depth, bool Gouraud>
struct VemoTextureSegment : VemoTextureEdge,
                            std::conditional_t<Gouraud, VemoTextureEdgeColour, VemoTextureEdgeNoColour>,
                            std::conditional_t<Depth, VemoTextureEdgeDepth, VemoTextureEdgeNoDepth> {
    static constexpr bool has_depth = Depth;
    static constexpr bool is_gouraud = Gouraud;

    // Fills the record from the edge's upper end p0 and lower end p1. The steps are computed
    // only when the ends lie on different rows; otherwise they are 0 (the edge spans no row).
    void set(const VemoPipePoint* p0, const VemoPipePoint* p1);
    // To the next row: every value by its step (32-bit sums wrap), x in single precision.
    void advance() {
        VemoTriangleSegment::advance();
        U = vrf_wrap_add(U, dU);
        V = vrf_wrap_add(V, dV);
        W = vrf_wrap_add(W, dW);
        if constexpr (Gouraud) {
            this->a = vrf_wrap_add(this->a, this->da);
            this->r = vrf_wrap_add(this->r, this->dr);
            this->g = vrf_wrap_add(this->g, this->dg);
            this->b = vrf_wrap_add(this->b, this->db);
            this->sr = vrf_wrap_add(this->sr, this->dsr);
            this->sg = vrf_wrap_add(this->sg, this->dsg);
            this->sb = vrf_wrap_add(this->sb, this->dsb);
        }
        if constexpr (Depth) this->z = vrf_depth_step(this->z, this->dz);
    }
};

using VemoTriangleTextureSegment = VemoTextureSegment<false, false>;
using VemoTriangleZTextureSegment = VemoTextureSegment<true, false>;
using VemoTriangleGouraudTextureSegment = VemoTextureSegment<false, true>;
using VemoTriangleZGouraudTextureSegment = VemoTextureSegment<true, true>;

extern template struct VemoTextureSegment<false, false>;
extern template struct VemoTextureSegment<true, false>;
extern template struct VemoTextureSegment<false, true>;
extern template struct VemoTextureSegment<true, true>;
