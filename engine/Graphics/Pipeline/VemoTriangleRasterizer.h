// VemoTriangleRasterizer: fills one triangle of pixel-space points row by row. The segment type
// decides what is interpolated down the edges, the raster line type where and how a row's span
// is written; one instance per pair keeps every per-pixel choice out of the loops.
#pragma once

#include <cmath>
#include <cstdint>

#include "Graphics/Pipeline/VemoRasterMath.h"

// What the template asks of its parameters:
//  Segment: int32_t top_row, end_row; float x, x_step;
//           set(const Point* upper, const Point* lower) fills the edge from its upper end,
//           advance() steps every interpolated value down one row.
//  RasterLine: start(int32_t row) points the current row (and depth row) at `row`,
//              span(const Segment& left, const Segment& right, int32_t xl, int32_t count)
//              writes `count` pixels (maybe 0) from column xl of the current row,
//              next_row() steps the current row pointers down one row.
// Every triangle of one polygon shares the raster line, which the caller fills once.
template <class Point, class Segment, class RasterLine>
class VemoTriangleRasterizer {
public:
    explicit VemoTriangleRasterizer(RasterLine* line) : raster_line(line) {}

    // The vertices may come in any order and any winding; they lie inside the destination.
    void draw(const Point* a, const Point* b, const Point* c) {
        // Sort by y, strictly, so points of equal y keep their argument order.
        const Point* top = a;
        const Point* mid = b;
        if (b->y < a->y) {
            top = b;
            mid = a;
        }
        const Point* bottom = c;
        if (c->y < top->y) {
            bottom = top;
            top = c;
        }
        if (bottom->y < mid->y) {
            const Point* t = bottom;
            bottom = mid;
            mid = t;
        }

        Segment long_edge;
        Segment short_edge;
        long_edge.set(top, bottom);
        short_edge.set(top, mid);

        // Which side the long edge bounds, from the triangle's own orientation (the middle
        // vertex right of the line from top to bottom); the choice holds for both halves. The
        // edges' steps per truncated row must not decide it: for a thin triangle with fractional
        // y they put the long edge on the other side of the middle vertex, every row comes out
        // empty, and its neighbours leave those pixels to it. In double, where the differences
        // of float coordinates are exact.
        const double turn = (double(mid->x) - double(top->x)) * (double(bottom->y) - double(top->y)) -
                            (double(mid->y) - double(top->y)) * (double(bottom->x) - double(top->x));
        const bool long_is_left = turn != 0.0 ? turn > 0.0 : bottom->x < mid->x;

        RasterLine& line = *raster_line;
        int32_t y = long_edge.top_row;
        line.start(y);

        while (y < short_edge.end_row) {
            draw_row(line, long_is_left, long_edge, short_edge);
            ++y;
            line.next_row();
            long_edge.advance();
            short_edge.advance();
        }

        short_edge.set(mid, bottom);
        const int32_t last_row = long_edge.end_row - 1;
        while (y <= last_row) {
            draw_row(line, long_is_left, long_edge, short_edge);
            ++y;
            line.next_row();
            long_edge.advance();
            short_edge.advance();
        }
    }

    RasterLine* raster_line;

private:
    // A row spans from the truncated left x up to, not including, the truncated right x; no
    // sub-pixel adjustment and no top-left rule.
    static void draw_row(RasterLine& line, bool long_is_left, const Segment& long_edge, const Segment& short_edge) {
        const Segment& left = long_is_left ? long_edge : short_edge;
        const Segment& right = long_is_left ? short_edge : long_edge;
        if (!(left.x < right.x)) return;
        const int32_t xl = vrf_raster_int<int32_t>(double(left.x));
        const int32_t xr = vrf_raster_int<int32_t>(double(right.x));
        line.span(left, right, xl, vrf_wrap_sub(xr, xl));
    }
};
