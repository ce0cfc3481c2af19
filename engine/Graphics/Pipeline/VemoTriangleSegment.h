// VemoTriangleSegment and its colour kin: the edge records of the triangle rasterizer, each
// walking one edge row by row with x, and as the kind says depth and colour.
#pragma once

#include <cmath>
#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Pipeline/VemoRasterMath.h"

// x only. The steps are computed when the edge covers rows, and are 0 otherwise (never used).
struct VemoTriangleSegment {
    int32_t top_row = 0;  // truncated y of the upper end
    int32_t end_row = 0;  // truncated y of the lower end
    float x = 0.0f;       // x of the edge on the current row
    float x_step = 0.0f;  // change of x per row
    float x_top = 0.0f;   // x of the upper end
    int32_t rows = 0;     // rows walked from the top row

    // Truncated rows; x reaches the lower end's x after exactly (end_row - top_row) rows,
    // whatever the fractions of the two y.
    template <class Point>
    void set(const Point* p0, const Point* p1) {
        top_row = vrf_raster_int<int32_t>(double(p0->y));
        end_row = vrf_raster_int<int32_t>(double(p1->y));
        x = x_top = p0->x;
        rows = 0;
        x_step = 0.0f;
        if (end_row != top_row) x_step = (p1->x - p0->x) / float(row_span());
    }
    // x is computed from the upper end and the rows walked, never summed: a float holds x near
    // 8,000 to 32,000 only to 2^-11 to 2^-9, and a step rounded on every row would carry the edge
    // pixels away from its path, past its lower end and out of the view. The product is exact in
    // double and the sum is rounded once, so on the rows the edge covers x stays between its two
    // ends (|rows * x_step| < |x1 - x0| for fewer than 2^23 rows).
    void advance() {
        ++rows;
        x = float(double(x_top) + double(rows) * double(x_step));
    }

    // The number of rows the edge covers; never negative for an edge set from the upper end.
    int32_t row_span() const { return vrf_wrap_sub(end_row, top_row); }

    // A step per row or per pixel: the 32-bit difference over n > 0, truncated toward zero.
    // The double quotient truncates to the integer one: its rounding error stays below 1 / n
    // for any 32-bit difference, and an exact quotient is exact. Small triangles take several
    // steps per row, and the double division keeps them clear of the slow integer divider.
    static int32_t step_over(int32_t difference, int32_t n) {
        if (n == 1) return difference;
        return int32_t(double(difference) / double(n));
    }
};

struct VemoTriangleZSegment : VemoTriangleSegment {
    uint32_t z = 0;  // depth on the current row, 16 fraction bits above the stored value
    int32_t dz = 0;  // change per row

    template <class Point>
    void set(const Point* p0, const Point* p1) {
        VemoTriangleSegment::set(p0, p1);
        z = vrf_depth_from_unit(p0->z);
        dz = 0;
        if (end_row != top_row && row_span() > 0) dz = step_over(vrf_depth_delta(p0->z, p1->z), row_span());
    }
    void advance() {
        VemoTriangleSegment::advance();
        z = vrf_depth_step(z, dz);
    }
};

// Colour channels in signed 16.16, the integer part 0 to 255.
struct VemoTriangleGouraudSegment : VemoTriangleSegment {
    int32_t a = 0, r = 0, g = 0, b = 0;
    int32_t da = 0, dr = 0, dg = 0, db = 0;

    template <class Point>
    void set(const Point* p0, const Point* p1) {
        VemoTriangleSegment::set(p0, p1);
        uint16_t a0, r0, g0, b0, a1, r1, g1, b1;
        scale_rgb(p0, a0, r0, g0, b0);
        scale_rgb(p1, a1, r1, g1, b1);
        a = vrf_wrap_shl(int32_t(a0), 16);
        r = vrf_wrap_shl(int32_t(r0), 16);
        g = vrf_wrap_shl(int32_t(g0), 16);
        b = vrf_wrap_shl(int32_t(b0), 16);
        da = dr = dg = db = 0;
        const int32_t rows = row_span();
        if (end_row != top_row && rows > 0) {
            da = step_over(vrf_wrap_shl(int32_t(a1) - int32_t(a0), 16), rows);
            dr = step_over(vrf_wrap_shl(int32_t(r1) - int32_t(r0), 16), rows);
            dg = step_over(vrf_wrap_shl(int32_t(g1) - int32_t(g0), 16), rows);
            db = step_over(vrf_wrap_shl(int32_t(b1) - int32_t(b0), 16), rows);
        }
    }
    void advance() {
        VemoTriangleSegment::advance();
        a = vrf_wrap_add(a, da);
        r = vrf_wrap_add(r, dr);
        g = vrf_wrap_add(g, dg);
        b = vrf_wrap_add(b, db);
    }

    // The vertex colour as 0 to 255 values, the specular colour added to red, green and blue
    // (its product rounded to single precision, then one fused multiply-add).
    template <class Point>
    static void scale_rgb(const Point* p, uint16_t& a, uint16_t& r, uint16_t& g, uint16_t& b) {
        a = channel_of(p->a * 255.0f);
        r = channel_of(std::fma(p->r, 255.0f, p->sr * 255.0f));
        g = channel_of(std::fma(p->g, 255.0f, p->sg * 255.0f));
        b = channel_of(std::fma(p->b, 255.0f, p->sb * 255.0f));
    }
    // The colour and the specular colour apart, seven 0 to 255 values.
    template <class Point>
    static void scale_rgb_spec(const Point* p, uint16_t& a, uint16_t& r, uint16_t& g, uint16_t& b, uint16_t& sr,
                               uint16_t& sg, uint16_t& sb) {
        a = channel_of(p->a * 255.0f);
        r = channel_of(p->r * 255.0f);
        g = channel_of(p->g * 255.0f);
        b = channel_of(p->b * 255.0f);
        sr = channel_of(p->sr * 255.0f);
        sg = channel_of(p->sg * 255.0f);
        sb = channel_of(p->sb * 255.0f);
    }

    // A scaled channel truncated and limited to 0 to 255: a negative channel is dark and an
    // over-bright one full, never wrapped around; NaN is dark.
    static uint16_t channel_of(float v) {
        const int32_t i = vrf_raster_int<int32_t>(double(v));
        return uint16_t(i < 0 ? 0 : (i > 255 ? 255 : i));
    }
};

struct VemoTriangleZGouraudSegment : VemoTriangleGouraudSegment {
    uint32_t z = 0;
    int32_t dz = 0;

    template <class Point>
    void set(const Point* p0, const Point* p1) {
        VemoTriangleGouraudSegment::set(p0, p1);
        z = vrf_depth_from_unit(p0->z);
        dz = 0;
        if (end_row != top_row && row_span() > 0) dz = step_over(vrf_depth_delta(p0->z, p1->z), row_span());
    }
    void advance() {
        VemoTriangleGouraudSegment::advance();
        z = vrf_depth_step(z, dz);
    }
};
