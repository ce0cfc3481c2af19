#include "Graphics/Canvas/VemoBlitterT.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoBlitKernels.h"

namespace {

constexpr int32_t chunk_pixels = 256;  // stack rows for gathered or repeated source pixels

inline VemoLong sat32(int64_t v) {
    return VemoLong(std::clamp<int64_t>(v, std::numeric_limits<VemoLong>::min(), std::numeric_limits<VemoLong>::max()));
}

// False for an image with nothing in it; a row distance shorter than a row is the caller's error.
bool usable(const VemoPixelBuffer& b) {
    if (b.base == nullptr || b.width <= 0 || b.height <= 0) return false;
    if (b.row_bytes < int64_t(b.width) * 4) VEMO_RAISE(vrx_Err_InvalidParameter);
    return true;
}

inline uint8_t* pixel_at(const VemoPixelBuffer& b, int64_t x, int64_t y) {
    return b.base + y * b.row_bytes + x * 4;
}

inline bool ranges_overlap(const uint8_t* a, int64_t a_len, const uint8_t* b, int64_t b_len) {
    const auto a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + uint64_t(b_len) && b0 < a0 + uint64_t(a_len);
}

// One row where the destination lies after an overlapping source: read each block of the
// source before the blocks to its right are written, working from the right end.
template <int A>
void blend_row_backward(const VemoBlendOp& op, uint8_t* d, const uint8_t* s, int32_t w) {
    if (op.path == VemoBlendOp::Copy || !ranges_overlap(d, int64_t(w) * 4, s, int64_t(w) * 4) ||
        reinterpret_cast<uintptr_t>(d) < reinterpret_cast<uintptr_t>(s)) {
        vrf_blend_row<A>(op, d, s, w);
        return;
    }
    uint8_t tmp[chunk_pixels * 4];
    for (int32_t end = w; end > 0;) {
        const int32_t n = std::min(end, chunk_pixels);
        const int32_t start = end - n;
        std::memcpy(tmp, s + int64_t(start) * 4, size_t(n) * 4);
        vrf_blend_row<A>(op, d + int64_t(start) * 4, tmp, n);
        end = start;
    }
}

// Combines a w x h block; a source overlapping the destination (a canvas drawn onto itself)
// gives the same result as a separate copy of it.
template <int A>
void combine_rect(const VemoBlendOp& op, const VemoPixelBuffer& src, int64_t sx, int64_t sy,
                  const VemoPixelBuffer& dst, int64_t dx, int64_t dy, int32_t w, int32_t h) {
    const uint8_t* s = pixel_at(src, sx, sy);
    uint8_t* d = pixel_at(dst, dx, dy);
    const int64_t s_len = int64_t(h - 1) * src.row_bytes + int64_t(w) * 4;
    const int64_t d_len = int64_t(h - 1) * dst.row_bytes + int64_t(w) * 4;
    const bool backward = ranges_overlap(s, s_len, d, d_len) && reinterpret_cast<uintptr_t>(d) > reinterpret_cast<uintptr_t>(s);
    if (!backward) {
        if (op.path == VemoBlendOp::SrcAlpha && w > 0)
            op.src_alpha_rect(d, dst.row_bytes, s, src.row_bytes, w, h);
        else
            for (int32_t r = 0; r < h; ++r)
                vrf_blend_row<A>(op, d + r * dst.row_bytes, s + r * src.row_bytes, w);
    } else {
        for (int32_t r = h - 1; r >= 0; --r) blend_row_backward<A>(op, d + r * dst.row_bytes, s + r * src.row_bytes, w);
    }
}

// Nearest-neighbour columns: pixel i takes column sl + min((pos + i*step) >> 16, last). The
// pixels before the clamp can matter are counted first so the main loop has no compare.
inline void gather_row(uint8_t* out, const uint8_t* src_row_at_sl, int64_t pos, int64_t step, int64_t last,
                       int32_t n) {
    int64_t free_run = n;
    const int64_t limit = ((last + 1) << 16) - pos;  // positions below this need no clamp
    if (limit <= 0)
        free_run = 0;
    else if (step > 0)
        free_run = std::min<int64_t>(n, (limit + step - 1) / step);
    int32_t i = 0;
    for (; i + 4 <= free_run; i += 4, pos += 4 * step) {
        uint32_t p0, p1, p2, p3;
        std::memcpy(&p0, src_row_at_sl + (pos >> 16) * 4, 4);
        std::memcpy(&p1, src_row_at_sl + ((pos + step) >> 16) * 4, 4);
        std::memcpy(&p2, src_row_at_sl + ((pos + 2 * step) >> 16) * 4, 4);
        std::memcpy(&p3, src_row_at_sl + ((pos + 3 * step) >> 16) * 4, 4);
        std::memcpy(out + int64_t(i) * 4, &p0, 4);
        std::memcpy(out + int64_t(i) * 4 + 4, &p1, 4);
        std::memcpy(out + int64_t(i) * 4 + 8, &p2, 4);
        std::memcpy(out + int64_t(i) * 4 + 12, &p3, 4);
    }
    for (; i < n; ++i, pos += step) {
        const int64_t col = std::min(pos >> 16, last);
        std::memcpy(out + int64_t(i) * 4, src_row_at_sl + col * 4, 4);
    }
}

template <int A>
VemoBlendOp line_op(vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    // Lines know only the plain store and the general combine.
    VemoBlendOp op = vrf_blend_op<A>(src_factor, dst_factor, 0xFFFFFFFFu);
    if (op.path == VemoBlendOp::SrcAlpha) op = vrf_blend_op<A>(src_factor, dst_factor, 0xFFFFFFFEu);
    std::memset(op.mask, 0xFF, 4);
    return op;
}

// The stepping of a whole line from its first end (x1, y1) to (x2, y2), ordered so that x1 <= x2:
// n = the longer side's length steps, each moving along x when its error term passes n, and
// along y alike. After i steps the error term along a side of length d has passed n
// moves(i, d) = floor((s + i d - 1) / n) times, s being the start of both terms, so pixel i of
// the line can be found, and the stepping started there, without walking to it. A clip cuts
// this stepping to the steps whose pixels lie inside; the line itself is never moved.
struct LineSteps {
    int64_t x1, y1, dx, dy, n, s;
    int32_t ydir;  // +1 down, -1 up

    LineSteps(int32_t ax, int32_t ay, int32_t bx, int32_t by)
        : x1(ax), y1(ay), dx(int64_t(bx) - ax), dy(int64_t(by) - ay), n(0), s(0), ydir(by < ay ? -1 : 1) {
        if (dx < 0) dx = -dx;
        if (dy < 0) dy = -dy;
        n = std::max(dx, dy);
        // Half of n, rounded down, would be 0 for n = 1: the error term along the longer side
        // would never pass n and a line of two pixels would put its first pixel twice. From 1 it
        // steps, and every longer line starts as before.
        s = std::max<int64_t>(n >> 1, 1);
    }
    int64_t moves(int64_t i, int64_t d) const { return n == 0 ? 0 : (s + i * d - 1) / n; }
    // The error term along a side of length d after i steps, between 1 and n.
    int64_t error(int64_t i, int64_t d) const { return n == 0 ? s : (s + i * d - 1) % n + 1; }
    int64_t x_at(int64_t i) const { return x1 + moves(i, dx); }
    int64_t y_at(int64_t i) const { return y1 + ydir * moves(i, dy); }
    // The first step i (0 to n + 1) after which a side of length d has moved at least k times.
    int64_t first_with(int64_t k, int64_t d) const {
        if (k <= 0) return 0;
        if (d == 0) return n + 1;
        const int64_t i = (k * n - s + 1 + d - 1) / d;  // k n - s + 1 > 0: s <= n
        return std::min(i, n + 1);
    }
    // The steps [first, last] whose pixels lie inside clip; first > last when none does.
    void inside(const VemoShortRect& clip, int64_t& first, int64_t& last) const {
        first = std::max<int64_t>(first_with(clip.left - x1, dx), 0);
        last = std::min<int64_t>(first_with(int64_t(clip.right) - x1, dx) - 1, n);
        if (ydir > 0) {
            first = std::max(first, first_with(clip.top - y1, dy));
            last = std::min(last, first_with(int64_t(clip.bottom) - y1, dy) - 1);
        } else {
            first = std::max(first, first_with(y1 - (int64_t(clip.bottom) - 1), dy));
            last = std::min(last, first_with(y1 - clip.top + 1, dy) - 1);
        }
    }
};

}  // namespace

template <int A>
VemoPixelBuffer VemoBlitterT<A>::packed(const VemoULong* pixels, VemoLong w, VemoLong h) {
    // The pixels are only read through a source view; the cast does not change their type.
    uint8_t* base = reinterpret_cast<uint8_t*>(const_cast<VemoULong*>(pixels));
    return VemoPixelBuffer{base, w, h, w > 0 ? int64_t(w) * 4 : 0};
}

template <int A>
bool VemoBlitterT<A>::block_clip(VemoRect& src, VemoRect& dst, VemoRect& clip) {
    int64_t sl = src.left, st = src.top, dl = dst.left, dt = dst.top;
    int64_t dr = dst.right, db = dst.bottom;
    if (dl < clip.left) {
        sl += int64_t(clip.left) - dl;
        dl = clip.left;
    }
    dr = std::min<int64_t>(dr, clip.right);
    if (dt < clip.top) {
        st += int64_t(clip.top) - dt;
        dt = clip.top;
    }
    db = std::min<int64_t>(db, clip.bottom);
    src.left = sat32(sl);
    src.top = sat32(st);
    dst.left = sat32(dl);
    dst.top = sat32(dt);
    dst.right = sat32(dr);
    dst.bottom = sat32(db);
    return dl < dr && dt < db;
}

template <int A>
bool VemoBlitterT<A>::block_preparecliprects(VemoRect& src, VemoRect& dst, VemoRect& clip, VemoLong src_w,
                                             VemoLong src_h) {
    if (src.right < 1 || src.bottom < 1 || src.left >= src_w || src.top >= src_h || src.left >= src.right ||
        src.top >= src.bottom)
        return false;
    int64_t sl = src.left, st = src.top, dl = dst.left, dt = dst.top;
    if (sl < 0) {
        dl -= sl;
        sl = 0;
    }
    if (st < 0) {
        dt -= st;
        st = 0;
    }
    const int64_t sr = std::min<int64_t>(src.right, src_w), sb = std::min<int64_t>(src.bottom, src_h);
    src.left = VemoLong(sl);
    src.top = VemoLong(st);
    src.right = VemoLong(sr);
    src.bottom = VemoLong(sb);
    dst.left = sat32(dl);
    dst.top = sat32(dt);
    dst.right = sat32(dl + (sr - sl));
    dst.bottom = sat32(dt + (sb - st));
    if (dl > std::numeric_limits<VemoLong>::max() || dt > std::numeric_limits<VemoLong>::max()) return false;
    return block_clip(src, dst, clip);
}

template <int A>
void VemoBlitterT<A>::draw(const VemoPixelBuffer& src, const VemoPixelBuffer& dst, VemoRect* src_rect, VemoLong x,
                           VemoLong y, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    const VemoBlendOp op = vrf_blend_op<A>(src_factor, dst_factor, mask);
    if (!usable(src) || !usable(dst)) return;
    VemoRect whole{0, 0, src.width, src.height};
    VemoRect& sr = src_rect ? *src_rect : whole;
    if (sr.left >= sr.right || sr.top >= sr.bottom) return;
    VemoRect dr{x, y, 0, 0};
    VemoRect clip{0, 0, dst.width, dst.height};
    if (!block_preparecliprects(sr, dr, clip, src.width, src.height)) return;
    const int64_t w = int64_t(dr.right) - dr.left, h = int64_t(dr.bottom) - dr.top;
    // The clipping above keeps both areas inside their images; refuse anything else outright.
    if (sr.left < 0 || sr.top < 0 || sr.left + w > src.width || sr.top + h > src.height || dr.left < 0 ||
        dr.top < 0 || dr.right > dst.width || dr.bottom > dst.height)
        return;
    combine_rect<A>(op, src, sr.left, sr.top, dst, dr.left, dr.top, int32_t(w), int32_t(h));
}

template <int A>
void VemoBlitterT<A>::draw_full(const VemoPixelBuffer& src, const VemoPixelBuffer& dst, VemoLong x, VemoLong y,
                                vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    VemoRect whole{0, 0, src.width, src.height};
    draw(src, dst, &whole, x, y, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::draw(const VemoPixelBuffer& src_in, const VemoPixelBuffer& dst, VemoRect* src_rect,
                           VemoRect* dst_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    const VemoBlendOp op = vrf_blend_op<A>(src_factor, dst_factor, mask);
    if (!usable(src_in) || !usable(dst)) return;
    VemoRect whole_src{0, 0, src_in.width, src_in.height};
    VemoRect whole_dst{0, 0, dst.width, dst.height};
    VemoRect& srect = src_rect ? *src_rect : whole_src;
    const VemoRect drect = dst_rect ? *dst_rect : whole_dst;
    const int64_t dw_full = int64_t(drect.right) - drect.left, dh_full = int64_t(drect.bottom) - drect.top;
    if (int64_t(srect.right) - srect.left == dw_full && int64_t(srect.bottom) - srect.top == dh_full) {
        draw(src_in, dst, &srect, drect.left, drect.top, src_factor, dst_factor, mask);
        return;
    }
    if (!(srect.top < src_in.height && srect.left < src_in.width && srect.bottom > 0 && srect.right > 0)) return;
    const int64_t sl = std::max<int64_t>(srect.left, 0), st = std::max<int64_t>(srect.top, 0);
    const int64_t sr = std::min<int64_t>(srect.right, src_in.width), sb = std::min<int64_t>(srect.bottom, src_in.height);
    if (sl >= sr || st >= sb) return;
    if (dw_full <= 0 || dh_full <= 0) return;
    const int64_t dl = std::max<int64_t>(drect.left, 0), dt = std::max<int64_t>(drect.top, 0);
    const int64_t dr = std::min<int64_t>(drect.right, dst.width), db = std::min<int64_t>(drect.bottom, dst.height);
    if (dl >= dr || dt >= db) return;

    // The clipped source spread over the whole, unclipped destination rectangle, stepped in
    // fixed point with 16 fraction bits. Steps and starts are held in 64 bits: a first visible
    // column or row of 32768 or more, or a step of as many pixels, does not fit 16.16 in 32 bits.
    const float xs = float(sr - sl) / float(dw_full);
    const float ys = float(sb - st) / float(dh_full);
    const float fx = drect.left < 0 ? float(-int64_t(drect.left)) * xs : 0.0f;
    const float fy = drect.top < 0 ? float(-int64_t(drect.top)) * ys : 0.0f;
    const int64_t step_x = vrf_saturate_cast<int64_t>(double(xs) * 65536.0);
    const int64_t step_y = vrf_saturate_cast<int64_t>(double(ys) * 65536.0);
    const int64_t start_x = vrf_saturate_cast<int64_t>(double(fx) * 65536.0);
    const int64_t start_y = vrf_saturate_cast<int64_t>(double(fy) * 65536.0);

    // A source area overlapping the destination is read from a copy taken first.
    VemoPixelBuffer src = src_in;
    int64_t src_dx = 0, src_dy = 0;  // offset of the copy's origin in source coordinates
    std::vector<uint8_t> copy;
    {
        const uint8_t* s0 = pixel_at(src_in, sl, st);
        const uint8_t* d0 = pixel_at(dst, dl, dt);
        const int64_t s_len = (sb - st - 1) * src_in.row_bytes + (sr - sl) * 4;
        const int64_t d_len = (db - dt - 1) * dst.row_bytes + (dr - dl) * 4;
        if (ranges_overlap(s0, s_len, d0, d_len)) {
            const int64_t cw = sr - sl, ch = sb - st;
            copy.resize(size_t(cw * ch * 4));
            for (int64_t r = 0; r < ch; ++r)
                std::memcpy(copy.data() + r * cw * 4, pixel_at(src_in, sl, st + r), size_t(cw * 4));
            src = VemoPixelBuffer{copy.data(), VemoLong(cw), VemoLong(ch), cw * 4};
            src_dx = sl;
            src_dy = st;
        }
    }

    const int32_t n = int32_t(dr - dl);
    const int64_t last_col = sr - 1 - sl;
    uint8_t tmp[chunk_pixels * 4];
    const uint8_t* prev_src_row = nullptr;
    const uint8_t* prev_dst_row = nullptr;
    int64_t ypos = start_y;
    for (int64_t j = dt; j < db; ++j, ypos += step_y) {
        const int64_t row = std::min(st + (ypos >> 16), sb - 1);
        const uint8_t* srow = pixel_at(src, sl - src_dx, row - src_dy);
        uint8_t* drow = pixel_at(dst, dl, j);
        if (op.path == VemoBlendOp::Copy) {
            // Enlarging repeats source rows: the row just written is the same pixels.
            if (srow == prev_src_row)
                std::memcpy(drow, prev_dst_row, size_t(n) * 4);
            else
                gather_row(drow, srow, start_x, step_x, last_col, n);
            prev_src_row = srow;
            prev_dst_row = drow;
            continue;
        }
        for (int32_t off = 0; off < n; off += chunk_pixels) {
            const int32_t c = std::min(n - off, chunk_pixels);
            gather_row(tmp, srow, start_x + int64_t(off) * step_x, step_x, last_col, c);
            vrf_blend_row<A>(op, drow + int64_t(off) * 4, tmp, c);
        }
    }
}

template <int A>
void VemoBlitterT<A>::fill(VemoULong pixel, const VemoPixelBuffer& dst, const VemoRect* rect,
                           vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    const VemoBlendOp op = vrf_blend_op<A>(src_factor, dst_factor, mask);
    if (!usable(dst)) return;
    const VemoRect r = rect ? *rect : VemoRect{0, 0, dst.width, dst.height};
    if (!(r.top < dst.height && r.left < dst.width && r.bottom > 0 && r.right > 0)) return;
    const int64_t l = std::max<VemoLong>(r.left, 0), t = std::max<VemoLong>(r.top, 0);
    const int64_t rt = std::min(r.right, dst.width), b = std::min(r.bottom, dst.height);
    if (l >= rt || t >= b) return;
    const int32_t n = int32_t(rt - l);
    uint8_t px[4];
    vrf_store_be32(px, pixel);
    uint8_t tmp[chunk_pixels * 4];
    for (int32_t i = 0; i < chunk_pixels; ++i) std::memcpy(tmp + i * 4, px, 4);
    for (int64_t y = t; y < b; ++y) {
        uint8_t* d = pixel_at(dst, l, y);
        if (op.path == VemoBlendOp::Copy) {
            for (int32_t i = 0; i < n; ++i) std::memcpy(d + int64_t(i) * 4, px, 4);
            continue;
        }
        for (int32_t off = 0; off < n; off += chunk_pixels)
            vrf_blend_row<A>(op, d + int64_t(off) * 4, tmp, std::min(n - off, chunk_pixels));
    }
}

template <int A>
void VemoBlitterT<A>::fill_alpha(uint8_t alpha, const VemoPixelBuffer& dst, const VemoRect* rect) {
    if (!usable(dst)) return;
    const VemoRect r = rect ? *rect : VemoRect{0, 0, dst.width, dst.height};
    if (!(r.top < dst.height && r.left < dst.width && r.bottom > 0 && r.right > 0)) return;
    const int64_t l = std::max<VemoLong>(r.left, 0), t = std::max<VemoLong>(r.top, 0);
    const int64_t rt = std::min(r.right, dst.width), b = std::min(r.bottom, dst.height);
    for (int64_t y = t; y < b; ++y) {
        uint8_t* d = pixel_at(dst, l, y);
        for (int64_t x = l; x < rt; ++x, d += 4) d[A] = alpha;
    }
}

template <int A>
int32_t VemoBlitterT<A>::clip_find_code(int16_t x, int16_t y, const VemoShortRect* clip) {
    if (!clip) return 0;
    int32_t code = 0;
    if (x < clip->left)
        code = 1;
    else if (x >= clip->right)
        code = 2;
    if (y >= clip->bottom)
        code += 4;
    else if (y < clip->top)
        code += 8;
    return code;
}

template <int A>
bool VemoBlitterT<A>::clip_line(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2, const VemoShortRect* clip) {
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (!clip) return true;
    const VemoShortRect c = *clip;
    if (c.left >= c.right || c.top >= c.bottom) return false;
    // The ends become the first and the last pixel that the whole line puts inside.
    const LineSteps line(x1, y1, x2, y2);
    int64_t first = 0, last = 0;
    line.inside(c, first, last);
    if (first > last) return false;
    x1 = int16_t(line.x_at(first));
    y1 = int16_t(line.y_at(first));
    x2 = int16_t(line.x_at(last));
    y2 = int16_t(line.y_at(last));
    return true;
}

template <int A>
void VemoBlitterT<A>::draw_line(const VemoPixelBuffer& dst, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                VemoULong pixel, const VemoShortRect* clip, vrx_BlendFunc src_factor,
                                vrx_BlendFunc dst_factor) {
    if (!clip) VEMO_RAISE(vrx_Err_InvalidParameter);
    const VemoBlendOp op = line_op<A>(src_factor, dst_factor);
    if (!usable(dst)) return;
    const VemoShortRect c{std::max<int16_t>(clip->left, 0), std::max<int16_t>(clip->top, 0),
                          int16_t(std::min<int32_t>(clip->right, dst.width)),
                          int16_t(std::min<int32_t>(clip->bottom, dst.height))};
    if (c.left >= c.right || c.top >= c.bottom) return;
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The whole line's stepping, cut to the steps inside the clip rectangle.
    const LineSteps line(x1, y1, x2, y2);
    int64_t first = 0, last = 0;
    line.inside(c, first, last);
    if (first > last) return;
    const int64_t step_x = 4;
    const int64_t step_y = line.ydir * dst.row_bytes;
    const int64_t n = line.n, dx = line.dx, dy = line.dy;
    int64_t ex = line.error(first, dx), ey = line.error(first, dy);
    uint8_t px[4];
    vrf_store_be32(px, pixel);
    uint8_t* p = pixel_at(dst, line.x_at(first), line.y_at(first));
    auto put = [&] {
        if (op.path == VemoBlendOp::Copy)
            std::memcpy(p, px, 4);
        else
            vrf_general_row(p, px, 1, op);
    };
    for (int64_t i = first; i < last; ++i) {
        put();
        ex += dx;
        if (ex > n) {
            p += step_x;
            ex -= n;
        }
        ey += dy;
        if (ey > n) {
            p += step_y;
            ey -= n;
        }
    }
    put();
}

// The packed forms: rows of width pixels without gaps.
template <int A>
void VemoBlitterT<A>::draw_full(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst,
                                VemoLong dst_w, VemoLong dst_h, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                                vrx_BlendFunc dst_factor, VemoULong mask) {
    draw_full(packed(src, src_w, src_h), packed(dst, dst_w, dst_h), x, y, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                           VemoLong dst_h, VemoRect* src_rect, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                           vrx_BlendFunc dst_factor, VemoULong mask) {
    draw(packed(src, src_w, src_h), packed(dst, dst_w, dst_h), src_rect, x, y, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                           VemoLong dst_h, VemoRect* src_rect, VemoRect* dst_rect, vrx_BlendFunc src_factor,
                           vrx_BlendFunc dst_factor, VemoULong mask) {
    draw(packed(src, src_w, src_h), packed(dst, dst_w, dst_h), src_rect, dst_rect, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::draw(const VemoULong* src, VemoLong src_w, VemoLong src_h, VemoULong* dst, VemoLong dst_w,
                           VemoLong dst_h, VemoRect* dst_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
                           VemoULong mask) {
    VemoRect whole{0, 0, src_w, src_h};
    draw(packed(src, src_w, src_h), packed(dst, dst_w, dst_h), &whole, dst_rect, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::fill(VemoULong pixel, VemoULong* dst, VemoLong w, VemoLong h, const VemoRect* rect,
                           vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    fill(pixel, packed(dst, w, h), rect, src_factor, dst_factor, mask);
}

template <int A>
void VemoBlitterT<A>::fill_alpha(uint8_t alpha, VemoULong* dst, VemoLong w, VemoLong h, const VemoRect* rect) {
    fill_alpha(alpha, packed(dst, w, h), rect);
}

template <int A>
void VemoBlitterT<A>::draw_line(VemoULong* dst, VemoLong dst_w, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                VemoULong pixel, const VemoShortRect* clip, vrx_BlendFunc src_factor,
                                vrx_BlendFunc dst_factor) {
    // Only the width is known: the clip rectangle stands for the height.
    draw_line(packed(dst, dst_w, std::numeric_limits<int16_t>::max()), x1, y1, x2, y2, pixel, clip, src_factor,
              dst_factor);
}

template class VemoBlitterT<0>;
template class VemoBlitterT<3>;
