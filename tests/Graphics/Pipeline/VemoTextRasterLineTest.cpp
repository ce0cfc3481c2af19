/*
 * Tests the textured triangle raster lines in three layers: the edge records built from two
 * points, the argument lists each raster-line instance hands its span fillers, and the sixteen
 * named instances drawing with their real fillers. RecordingFillers replaces the fillers and
 * pushes every call's arguments, as 64-bit numbers, into the shared list calls. Recorder::draw
 * clears that list, runs VemoTriangleRasterizer over three points and returns a copy, which the
 * tests then check by argument position. For the named instances, a recording twin's calls are
 * replayed on VemoTextFillers, and the buffers are compared with what the instance drew itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoTextRasterLine.h"
#include "Graphics/Pipeline/VemoTriangleTextureSegment.h"

// Textured triangles: the textured edge records, and what each textured instance hands its span
// filler row by row, seen through fillers that record their arguments; then the sixteen named
// instances drawing with the real fillers.

namespace {

// Every point starts opaque white, so tests that ignore colour get white texturing; q defaults to
// 1 and z to 0.5.
VemoPipePoint pt(float x, float y, float u = 0, float v = 0, float q = 1, float z = 0.5f) {
    // The empty braces zero every field, including the specular sr, sg and sb, which pt itself
    // never sets.
    VemoPipePoint p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.q = q;
    p.u = u;
    p.v = v;
    p.a = p.r = p.g = p.b = 1.0f;
    return p;
}

// Takes the point by value and overwrites only its colour and specular channels; the specular ones
// default to zero.
VemoPipePoint coloured(VemoPipePoint p, float a, float r, float g, float b, float sr = 0, float sg = 0,
                       float sb = 0) {
    p.a = a;
    p.r = r;
    p.g = g;
    p.b = b;
    p.sr = sr;
    p.sg = sg;
    p.sb = sb;
    return p;
}

// Which of the three filler entry points a recorded call went to.
enum class Filler { Generic, Flat, Nomod };

struct FillerCall {
    Filler kind;
    std::vector<int64_t> args;  // every argument in order, pointers as addresses
};

// Shared by all recording fillers and never cleared by them, so every draw must clear it first or
// calls from earlier draws pile up in front.
std::vector<FillerCall> calls;

// Pointers become their address so destination and depth pointers can be compared as numbers; any
// other argument goes through int64_t, which truncates a floating value.
template <class T>
int64_t as_number(T v) {
    if constexpr (std::is_pointer_v<T>)
        return int64_t(reinterpret_cast<intptr_t>(v));
    else
        return int64_t(v);
}

// The fold pushes arguments left to right, so index k in args is always the filler's k-th
// parameter.
template <class... A>
void record(Filler kind, A... args) {
    FillerCall c{kind, {}};
    (c.args.push_back(as_number(args)), ...);
    calls.push_back(c);
}

// Each entry point takes whatever argument list the raster line passes, so the tests can check
// arity (14, 20, 21, 27, 28 or 34) as well as values.
struct RecordingFillers {
    template <class... A>
    static void generic(A... args) {
        record(Filler::Generic, args...);
    }
    template <class... A>
    static void flat(A... args) {
        record(Filler::Flat, args...);
    }
    template <class... A>
    static void nomod(A... args) {
        record(Filler::Nomod, args...);
    }
};

// Argument positions shared by every filler.
constexpr size_t arg_dest = 0, arg_texels = 1, arg_U0 = 5, arg_V0 = 6, arg_W0 = 7, arg_U1 = 8, arg_V1 = 9,
                 arg_W1 = 10;
// The count comes third from the end.
int64_t count_of(const FillerCall& c) { return c.args[c.args.size() - 3]; }

// Picks the edge record type that matches the raster line's depth and Gouraud flags.
template <bool Depth, bool Gouraud>
using SegmentOf = VemoTextureSegment<Depth, Gouraud>;

// A recording raster line over a real buffer of 64 x 64 pixels and depth entries.
template <class Pixel, bool T16, bool Depth, bool Gouraud>
struct Recorder {
    using Line = VemoTextRasterLine<Pixel, T16, Depth, Gouraud, RecordingFillers>;
    Line line;
    // A 64-pixel row width is assumed by place below.
    std::vector<Pixel> pixels = std::vector<Pixel>(64 * 64);
    std::vector<uint16_t> depth = std::vector<uint16_t>(64 * 64);
    // 16 x 16 texels of 4 bytes each, large enough for either texel size.
    std::vector<uint8_t> texels = std::vector<uint8_t>(16 * 16 * 4);

    Recorder() {
        line.base = pixels.data();
        // row_bytes counts bytes, so a row of 64 pixels is 256 bytes for 32-bit pixels and 128 for
        // 16-bit ones.
        line.row_bytes = 64 * sizeof(Pixel);
        line.blend_src = vrx_BlendFunc_Src_Alpha;
        line.blend_dst = vrx_BlendFunc_Inv_Src_Alpha;
        // Depth fields are set only for depth kinds; LessEqual with writes off leaves the depth
        // buffer untouched, so these tests only see the arguments.
        if constexpr (Depth) {
            line.zbase = depth.data();
            line.zrow_bytes = 64 * 2;
            line.zfunc = vrx_ZFunc_LessEqual;
            line.ztest = vrx_ZTest_On;
            line.zwrite = vrx_ZWrite_Off;
        }
        line.texels = texels.data();
        // Masks of 15 wrap texel coordinates within the 16 x 16 texture.
        line.wmask = 15;
        line.hmask = 15;
        // A texel row is 16 texels: 16 x 2 bytes is 32 = 2^5 for 16-bit texels and 16 x 4 is 64 =
        // 2^6 for 32-bit ones.
        line.rowshift = T16 ? 5 : 6;
    }

    // Clears the shared list, builds a fresh rasterizer over this line, draws the triangle and
    // returns what the fillers recorded.
    std::vector<FillerCall> draw(const VemoPipePoint& a, const VemoPipePoint& b, const VemoPipePoint& c) {
        calls.clear();
        VemoTriangleRasterizer<VemoPipePoint, SegmentOf<Depth, Gouraud>, Line> tri(&line);
        tri.draw(&a, &b, &c);
        return calls;
    }
    // Column and row of a destination pointer.
    std::pair<int64_t, int64_t> place(int64_t address) const {
        // The byte offset divided by the pixel size gives an index; for 32-bit pixels an address
        // of base + 788 bytes is index 197, column 5 of row 3.
        const int64_t index = (address - as_number(pixels.data())) / int64_t(sizeof(Pixel));
        return {index % 64, index / 64};
    }
};

// ---------------------------------------------------------------------------------------------
// Edge records

TEST(VemoTextureSegment, FixedPointOfTheUpperEndAndStepsPerRow) {
    // u' from 2 to 10 texels and q from 1 to 0.5 over 4 rows.
    const VemoPipePoint p0 = pt(3.5f, 2.25f, 2.0f, 1.0f, 1.0f, 0.25f);
    // Rows truncate, 2.25 to 2 and 6.75 to 6, giving 4 rows; x_step is the x difference 8 over
    // those 4 rows, not over the 4.5 of y.
    const VemoPipePoint p1 = pt(11.5f, 6.75f, 10.0f, -3.0f, 0.5f, 0.75f);
    VemoTriangleZTextureSegment s;
    s.set(&p0, &p1);
    EXPECT_EQ(s.top_row, 2);
    EXPECT_EQ(s.end_row, 6);
    EXPECT_EQ(s.x, 3.5f);
    EXPECT_EQ(s.x_step, 2.0f);
    // U and V hold texels with 23 fraction bits, W holds q with 30, and z holds depth with 31, so
    // 0.25 gives 0x20000000.
    EXPECT_EQ(s.U, 2 << 23);
    EXPECT_EQ(s.V, 1 << 23);
    EXPECT_EQ(s.W, 1 << 30);
    EXPECT_EQ(s.dU, (8 << 23) / 4);
    EXPECT_EQ(s.dV, -(4 << 23) / 4);
    EXPECT_EQ(s.dW, -(1 << 29) / 4);
    EXPECT_EQ(s.z, 0x20000000u);
    EXPECT_EQ(s.dz, 0x40000000 / 4);
    // One advance adds each step once: x by 2, U by 2 texels, W down by 1/8 and z up by a quarter
    // of 2^30.
    s.advance();
    EXPECT_EQ(s.x, 5.5f);
    EXPECT_EQ(s.U, (2 << 23) + (2 << 23));
    EXPECT_EQ(s.W, (1 << 30) - (1 << 27));
    EXPECT_EQ(s.z, 0x20000000u + 0x10000000u);
}

TEST(VemoTextureSegment, OutOfRangeCoordinatesSaturate) {
    struct Case {
        float q, u, v;
        VemoLong W, U, V;
    };
    // In the first three cases the scaled value falls outside 32 bits: q 2 gives W = 2^31 and u
    // 256 gives U = 2^31, both held at the maximum; u -257 is held at the minimum. The last case
    // stays just below the limits and is kept as it is.
    const Case cases[] = {
        {2.0f, 256.0f, -256.0f, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::min()},
        {3.5f, 1000.0f, 255.5f, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
         int32_t(255.5 * 8388608.0)},
        {1.5f, -257.0f, 0.0f, int32_t(1.5 * 1073741824.0), std::numeric_limits<int32_t>::min(), 0},
        {1.9999999f, 255.99998f, 0.0f, int32_t(double(1.9999999f) * 1073741824.0),
         int32_t(double(255.99998f) * 8388608.0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        const VemoPipePoint p0 = pt(0, 0, c.u, c.v, c.q);
        // Only p0, the upper end, sets the starting fixed-point values checked here.
        const VemoPipePoint p1 = pt(0, 4, 0, 0, 1);
        VemoTriangleTextureSegment s;
        s.set(&p0, &p1);
        EXPECT_EQ(s.W, c.W);
        EXPECT_EQ(s.U, c.U);
        EXPECT_EQ(s.V, c.V);
    }
}

TEST(VemoTextureSegment, GouraudEdgesKeepTheSpecularColourApart) {
    const VemoPipePoint p0 = coloured(pt(0, 1), 1.0f, 0.5f, 0.0f, 0.25f, 0.25f, 1.0f, 0.0f);
    const VemoPipePoint p1 = coloured(pt(0, 5), 0.0f, 1.0f, 1.0f, 0.25f, 0.0f, 0.0f, 0.5f);
    VemoTriangleZGouraudTextureSegment s;
    s.set(&p0, &p1);
    // Each channel is its value times 255, truncated and shifted by 16: 0.5 gives 127 and 0.25
    // gives 63; the steps divide end minus start by the 4 rows from y 1 to 5, so dr is 128/4.
    EXPECT_EQ(s.a, 255 << 16);
    EXPECT_EQ(s.r, 127 << 16);  // not 127 + 63: the specular colour stays in its own channels
    EXPECT_EQ(s.g, 0);
    EXPECT_EQ(s.b, 63 << 16);
    EXPECT_EQ(s.sr, 63 << 16);
    EXPECT_EQ(s.sg, 255 << 16);
    EXPECT_EQ(s.sb, 0);
    EXPECT_EQ(s.da, -(255 << 16) / 4);
    EXPECT_EQ(s.dr, (128 << 16) / 4);
    EXPECT_EQ(s.dg, (255 << 16) / 4);
    EXPECT_EQ(s.db, 0);
    EXPECT_EQ(s.dsr, -(63 << 16) / 4);
    EXPECT_EQ(s.dsg, -(255 << 16) / 4);
    EXPECT_EQ(s.dsb, (127 << 16) / 4);
    s.advance();
    EXPECT_EQ(s.r, (127 << 16) + (32 << 16));
    EXPECT_EQ(s.sb, (127 << 16) / 4);
}

// Both ends truncate to row 7, so there are no rows to step over and every step, x_step included,
// comes out zero.
TEST(VemoTextureSegment, AnEdgeOnOneRowHasNoSteps) {
    const VemoPipePoint p0 = coloured(pt(1, 7.1f, 5, 5, 1), 1, 1, 1, 1);
    const VemoPipePoint p1 = coloured(pt(9, 7.9f, 50, 50, 0.5f), 0, 0, 0, 0);
    VemoTriangleZGouraudTextureSegment s;
    s.set(&p0, &p1);
    EXPECT_EQ(s.top_row, s.end_row);
    EXPECT_EQ(s.dU, 0);
    EXPECT_EQ(s.dW, 0);
    EXPECT_EQ(s.da, 0);
    EXPECT_EQ(s.dz, 0);
    EXPECT_EQ(s.x_step, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// What the instances hand their fillers

TEST(VemoTextRasterLine, TriangleOnOneTruncatedRowCallsNoFiller) {
    // All three y values truncate to row 10, so there is no row with a span and no filler is
    // called.
    Recorder<uint32_t, false, true, true> r;
    EXPECT_TRUE(r.draw(pt(2, 10.1f), pt(30, 10.5f), pt(15, 10.99f)).empty());
}

TEST(VemoTextRasterLine, SpansStartAtTheLeftEdgeAndEndAtTheRightEdgeOfTheirRow) {
    // Left edge vertical at x 0.5 with u' from 0 to 8; the right edge from x 8.5 (u' 64) down
    // to the bottom vertex: U changes by 2^23 and by -7 * 2^23 per row.
    Recorder<uint32_t, false, false, false> r;
    // Row y spans from the vertical left edge at x 0.5 to the right edge at x 8.5 - y, which gives
    // the count of 8 - y checked below.
    const auto c = r.draw(pt(0.5f, 0, 0, 0), pt(0.5f, 8, 8, 1), pt(8.5f, 0, 64, 2));
    ASSERT_EQ(c.size(), 8u);
    for (int64_t y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        // The left x of 0.5 puts every span's first pixel in column 0.
        EXPECT_EQ(r.place(c[y].args[arg_dest]), std::make_pair(int64_t(0), y));
        EXPECT_EQ(c[y].args[arg_U0], y << 23);
        // V on the left edge goes from 0 to 1 over 8 rows, so it is y/8 texels in 23-bit fixed
        // point.
        EXPECT_EQ(c[y].args[arg_V0], (y << 23) / 8);
        EXPECT_EQ(c[y].args[arg_W0], 1 << 30);
        // The end is the right edge's own value on the row, not moved to a pixel's x.
        EXPECT_EQ(c[y].args[arg_U1], (64 - 7 * y) << 23);
        EXPECT_EQ(c[y].args[arg_V1], (2 << 23) + y * ((-(1 << 23)) / 8));
        EXPECT_EQ(c[y].args[arg_W1], 1 << 30);
        EXPECT_EQ(count_of(c[y]), 8 - y);
        EXPECT_EQ(c[y].args[arg_texels], as_number(r.texels.data()));
    }
}

TEST(VemoTextRasterLine, SpansStartAtTheirLeftColumnOnEveryRow) {
    Recorder<uint16_t, true, true, false> r;
    // The top vertex sits on row 3 and the bottom one on row 12.
    const auto c = r.draw(pt(20.7f, 3.2f), pt(4.2f, 9.9f), pt(30.1f, 12.5f));
    // The top vertex's row has no span (both edges start at its x); the bottom vertex's row is
    // not drawn: one span on each of rows 4 to 11.
    ASSERT_EQ(c.size(), 8u);
    int64_t row = 4;
    for (const FillerCall& call : c) {
        const auto [x, y] = r.place(call.args[arg_dest]);
        EXPECT_EQ(y, row++);
        // The leftmost vertex x of 4.2 and the rightmost of 30.1 bound every span's columns.
        EXPECT_GE(x, 4);
        EXPECT_LT(x + count_of(call), 31);
    }
}

TEST(VemoTextRasterLine, RowWithinOnePixelColumnCallsWithCountZeroAndNoSteps) {
    // Every row's edges lie between x 10.2 and 10.9.
    const VemoPipePoint a = coloured(pt(10.2f, 0, 0, 0, 1, 0.1f), 1, 0, 0, 0);
    const VemoPipePoint b = coloured(pt(10.9f, 6, 9, 9, 1, 0.9f), 0, 1, 1, 1, 1, 1, 1);
    const VemoPipePoint c = coloured(pt(10.3f, 6.5f, 3, 3, 1, 0.6f), 0.5f, 0.5f, 0, 1, 0, 1, 0);
    Recorder<uint32_t, false, true, true> r;
    const auto calls = r.draw(a, b, c);
    ASSERT_FALSE(calls.empty());
    for (const FillerCall& call : calls) {
        ASSERT_EQ(call.kind, Filler::Generic);
        EXPECT_EQ(count_of(call), 0);
        // Positions follow the order listed in the next test: 15 to 18 are da to db and 22 to 24
        // are dsr to dsb; with a count of zero no per-pixel step is handed over.
        for (size_t k : {15u, 16u, 17u, 18u, 22u, 23u, 24u}) EXPECT_EQ(call.args[k], 0) << k;  // colour steps
        EXPECT_EQ(call.args[27], 0);                                                           // dz
    }
}

// Only row 0 lies between the top and bottom vertices, so a single span of 12 - 2 = 10 pixels is
// drawn.
TEST(VemoTextRasterLine, ColourAndDepthStepPerPixelFromTheLeftEdgeToTheRightEdge) {
    // One row from x 2.0 to 12.0: the left edge holds a, z and the right one b, z'.
    const VemoPipePoint top_left = coloured(pt(2.0f, 0, 0, 0, 1, 0.25f), 1.0f, 0, 0.5f, 1.0f, 0, 0, 0);
    const VemoPipePoint top_right =
        coloured(pt(12.0f, 0, 0, 0, 1, 0.75f), 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.5f);
    const VemoPipePoint bottom = coloured(pt(2.0f, 1.0f, 0, 0, 1, 0.25f), 1.0f, 0, 0.5f, 1.0f, 0, 0, 0);
    Recorder<uint16_t, false, true, true> r;
    const auto c = r.draw(top_left, top_right, bottom);
    ASSERT_EQ(c.size(), 1u);
    const auto& a = c[0].args;
    EXPECT_EQ(count_of(c[0]), 10);
    // a, r, g, b, da, dr, dg, db, sr, sg, sb, dsr, dsg, dsb
    const std::vector<int64_t> colour = {255 << 16,
                                         0,
                                         127 << 16,
                                         255 << 16,
                                         -(255 << 16) / 10,
                                         (255 << 16) / 10,
                                         0,
                                         -(255 << 16) / 10,
                                         0,
                                         0,
                                         0,
                                         (255 << 16) / 10,
                                         0,
                                         (127 << 16) / 10};
    // Colour starts from the left edge and steps by (right - left) / 10: alpha 255 to 0 gives
    // -(255 << 16) / 10, green is 0.5 on both sides so 127 with no step, and specular blue 0 to
    // 0.5 steps by (127 << 16) / 10.
    EXPECT_EQ(std::vector<int64_t>(a.begin() + 11, a.begin() + 25), colour);
    // Two bytes per depth entry, so column 2 is 4 bytes past the start of row 0.
    EXPECT_EQ(a[25], as_number(r.depth.data()) + 2 * 2);  // depth entry of column 2
    EXPECT_EQ(a[26], 0x20000000);
    // Depth 0.25 to 0.75 is a difference of 0.5, that is 2^30, spread over the 10 pixels.
    EXPECT_EQ(a[27], 0x40000000 / 10);
    EXPECT_EQ(a[28], vrx_ZFunc_LessEqual);
    EXPECT_EQ(a[29], vrx_ZTest_On);
    EXPECT_EQ(a[30], vrx_ZWrite_Off);
    EXPECT_EQ(a[32], vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(a[33], vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(a.size(), 34u);
}

// Flat kinds carry no per-vertex colour; the line's own a, r, g, b and specular fields are handed
// over at positions 11 to 17.
TEST(VemoTextRasterLine, FlatKindsTakeTheirColourAndFillerFromTheLine) {
    const VemoPipePoint a = pt(1, 1), b = pt(20, 2), c = pt(5, 12);
    Recorder<uint32_t, true, false, false> r;
    r.line.a = 257;
    r.line.r = 10;
    r.line.g = 20;
    r.line.b = 30;
    r.line.sr = 1;
    r.line.sg = 2;
    r.line.sb = 3;
    r.line.nomod = 0;
    auto calls = r.draw(a, b, c);
    ASSERT_FALSE(calls.empty());
    for (const FillerCall& call : calls) {
        ASSERT_EQ(call.kind, Filler::Flat);
        ASSERT_EQ(call.args.size(), 21u);
        EXPECT_EQ(std::vector<int64_t>(call.args.begin() + 11, call.args.begin() + 18),
                  (std::vector<int64_t>{257, 10, 20, 30, 1, 2, 3}));
    }
    // With nomod set, the filler switches to the one without colour arguments, 14 in all.
    r.line.nomod = 1;
    calls = r.draw(a, b, c);
    ASSERT_FALSE(calls.empty());
    for (const FillerCall& call : calls) {
        EXPECT_EQ(call.kind, Filler::Nomod);
        EXPECT_EQ(call.args.size(), 14u);
    }
}

// pt gives opaque white with no specular, yet a Gouraud kind still calls the generic filler with
// its 28 arguments.
TEST(VemoTextRasterLine, GouraudKindsAlwaysTakeTheGenericFiller) {
    Recorder<uint16_t, false, false, true> r;
    const auto calls = r.draw(pt(1, 1), pt(20, 2), pt(5, 12));  // opaque white, no specular
    ASSERT_FALSE(calls.empty());
    for (const FillerCall& call : calls) {
        EXPECT_EQ(call.kind, Filler::Generic);
        EXPECT_EQ(call.args.size(), 28u);
    }
}

// Between two kinds that differ only in the texel format, every argument is the same.
template <class Pixel, bool Depth, bool Gouraud>
void expect_same_arguments_for_both_texel_sizes() {
    // Both recorders run on the same triangle with identical line fields apart from the texel
    // size, so any difference in the arguments would come from the texel size alone.
    SCOPED_TRACE(testing::Message() << sizeof(Pixel) * 8 << " depth " << Depth << " gouraud " << Gouraud);
    const VemoPipePoint a =
        coloured(pt(3.3f, 1.2f, -4, 2, 0.9f, 0.1f), 0.9f, 0.1f, 0.6f, 0.3f, 0.2f, 0, 0.1f);
    const VemoPipePoint b = coloured(pt(40.6f, 9.7f, 30, -7, 0.4f, 0.8f), 0.2f, 1, 0.3f, 0.7f, 0, 0.5f, 0);
    const VemoPipePoint c = coloured(pt(12.1f, 30.4f, 11, 60, 1.3f, 0.4f), 1, 0.5f, 0.5f, 0, 0.1f, 0.1f, 1);
    Recorder<Pixel, false, Depth, Gouraud> t32;
    Recorder<Pixel, true, Depth, Gouraud> t16;
    // Flat kinds get nomod 0 and a red of 99, so they take the flat filler with colour arguments.
    if constexpr (!Gouraud) {
        t32.line.nomod = t16.line.nomod = 0;
        t32.line.r = t16.line.r = 99;
    }
    // The copy only sizes t16's buffer; the pointers below make both lines address t32's pixels,
    // texels and depth, so pointer arguments agree.
    t16.pixels = t32.pixels;  // same size; both draw into the first recorder's memory
    t16.line.base = t32.line.base;
    t16.line.texels = t32.line.texels;
    // t16 would otherwise use the 16-bit shift of 5; copying t32's 6 makes this field equal too.
    t16.line.rowshift = t32.line.rowshift;
    if constexpr (Depth) t16.line.zbase = t32.line.zbase;
    const auto calls32 = t32.draw(a, b, c);
    const auto calls16 = t16.draw(a, b, c);
    // More than 20 spans keeps the comparison from passing on a near-empty draw.
    ASSERT_GT(calls32.size(), 20u);
    ASSERT_EQ(calls32.size(), calls16.size());
    for (size_t i = 0; i < calls32.size(); ++i) {
        EXPECT_EQ(calls32[i].kind, calls16[i].kind);
        EXPECT_EQ(calls32[i].args, calls16[i].args) << "span " << i;
    }
}

TEST(VemoTextRasterLine, BothTexelSizesHandTheirFillersTheSameArguments) {
    expect_same_arguments_for_both_texel_sizes<uint16_t, true, true>();
    expect_same_arguments_for_both_texel_sizes<uint16_t, true, false>();
    expect_same_arguments_for_both_texel_sizes<uint16_t, false, true>();
    expect_same_arguments_for_both_texel_sizes<uint16_t, false, false>();
    expect_same_arguments_for_both_texel_sizes<uint32_t, true, true>();
    expect_same_arguments_for_both_texel_sizes<uint32_t, true, false>();
    expect_same_arguments_for_both_texel_sizes<uint32_t, false, true>();
    expect_same_arguments_for_both_texel_sizes<uint32_t, false, false>();
}

TEST(VemoTextRasterLine, RowPointersAdvanceByTheirOwnRowBytes) {
    Recorder<uint32_t, false, true, false> r;
    r.line.row_bytes = 64 * 4;
    r.line.zrow_bytes = 32 * 2;  // a depth buffer narrower than the destination's rows
    const auto calls = r.draw(pt(4.5f, 2, 0), pt(20.5f, 2, 0), pt(4.5f, 9, 0));
    // The bottom vertex's row 9 is not drawn, leaving rows 2 to 8; each depth pointer then steps
    // by its own 32 entries while the destination steps by 64 pixels.
    ASSERT_EQ(calls.size(), 7u);
    for (size_t i = 0; i < calls.size(); ++i) {
        const int64_t y = 2 + int64_t(i);
        EXPECT_EQ(calls[i].args[arg_dest], as_number(r.pixels.data() + y * 64 + 4));
        EXPECT_EQ(calls[i].args[11], as_number(r.depth.data() + y * 32 + 4));
    }
}

// ---------------------------------------------------------------------------------------------
// The sixteen named instances with the real fillers

// A buffer of 48 x 40 pixels inside guard bands, a depth buffer alike, and a 16 x 16 texture.
template <class Pixel, bool T16>
struct Canvas {
    // Guard bands of 64 elements sit before and after the 48 x 40 area in both buffers.
    static constexpr int w = 48, h = 40, guard = 64;
    // Pixels and depth start from fixed fill values so writes outside the area can be seen in
    // guards_intact.
    std::vector<Pixel> pixels = std::vector<Pixel>(w * h + 2 * guard, Pixel(0x5A5A5A5A));
    std::vector<uint16_t> depth = std::vector<uint16_t>(w * h + 2 * guard, 0xFFFF);
    // Two bytes per texel for 16-bit texels, four otherwise.
    std::vector<uint8_t> texels = std::vector<uint8_t>(16 * 16 * (T16 ? 2 : 4));

    Canvas() {
        // Every other texel opaque, the others faint or clear, so the alpha path both shows and
        // hides; colours that differ from texel to texel.
        for (uint32_t i = 0; i < 256; ++i) {
            // Multiplying and shifting the index makes neighbouring texels differ in colour.
            const uint32_t colour = (i * 2654435761u) >> 8;
            if constexpr (T16) {
                // Odd texels get the top bit set and even ones clear it; the lower 15 bits take
                // the colour.
                const uint16_t t = uint16_t(((i & 1) ? 0x8000u : 0u) | (colour & 0x7FFFu));
                std::memcpy(&texels[i * 2], &t, 2);
            } else {
                // Odd texels take 0xFF as their top byte, even ones 0x40; the lower 24 bits take
                // the colour.
                const uint32_t t = ((i & 1) ? 0xFF000000u : 0x40000000u) | (colour & 0xFFFFFFu);
                std::memcpy(&texels[i * 4], &t, 4);
            }
        }
    }
    // Row 0, column 0 of the drawing area starts just past the front guard band.
    Pixel* first() { return pixels.data() + guard; }
    uint16_t* zfirst() { return depth.data() + guard; }
    bool guards_intact() const {
        for (int i = 0; i < guard; ++i)
            if (pixels[size_t(i)] != Pixel(0x5A5A5A5A) ||
                pixels[pixels.size() - 1 - size_t(i)] != Pixel(0x5A5A5A5A) || depth[size_t(i)] != 0xFFFF ||
                depth[depth.size() - 1 - size_t(i)] != 0xFFFF)
                return false;
        return true;
    }
};

// The named instance and its recording twin are set up by this same function, so both draw under
// identical settings into their own canvases.
template <class Line>
void fill_line(Line& line, typename Line::pixel_type* pixels, uint16_t* depth, const uint8_t* texels) {
    line.base = pixels;
    // Rows are 48 pixels wide, matching Canvas::w.
    line.row_bytes = 48 * sizeof(typename Line::pixel_type);
    line.blend_src = vrx_BlendFunc_Src_Alpha;
    line.blend_dst = vrx_BlendFunc_Inv_Src_Alpha;
    if constexpr (Line::has_depth) {
        line.zbase = depth;
        line.zrow_bytes = 48 * 2;
        // Depth starts at 0xFFFF with the Less test and writes on, and the test expects the depth
        // buffer to change.
        line.zfunc = vrx_ZFunc_Less;
        line.ztest = vrx_ZTest_On;
        line.zwrite = vrx_ZWrite_On;
    }
    line.texels = texels;
    line.wmask = 15;
    line.hmask = 15;
    line.rowshift = Line::texels_16bit ? 5 : 6;
    // Flat kinds get a red of 200 and a specular green of 30 with nomod 0, so the flat filler is
    // called with these colours.
    if constexpr (!Line::is_gouraud) {
        line.r = 200;
        line.sg = 30;
        line.nomod = 0;
    }
}

// Replays recorded arguments on the real filler of the kind, against the replay's own buffers.
template <class Pixel, bool T16, bool Depth>
struct Replayer {
    using F = VemoTextFillers<Pixel, T16, Depth>;
    // The argument count depends on the kind and on Depth, matching the counts the recording tests
    // check: generic 34 or 28, flat 27 or 21, nomod 20 or 14.
    static void call(Filler kind, const std::vector<int64_t>& a) {
        if (kind == Filler::Generic) invoke(F::generic, a, std::make_index_sequence < Depth ? 34 : 28 > ());
        if (kind == Filler::Flat) invoke(F::flat, a, std::make_index_sequence < Depth ? 27 : 21 > ());
        if (kind == Filler::Nomod) invoke(F::nomod, a, std::make_index_sequence < Depth ? 20 : 14 > ());
    }
    template <class... P, size_t... I>
    static void invoke(void (*f)(P...), const std::vector<int64_t>& a, std::index_sequence<I...>) {
        // Each recorded number is turned back into the type of the filler parameter at the same
        // position.
        f(from_number<P>(a[I])...);
    }
    template <class T>
    static T from_number(int64_t v) {
        // Pointers come back from their address; other parameters are converted from the recorded
        // integer.
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(intptr_t(v));
        else
            return T(v);
    }
};

// The instance draws into its buffers exactly what its own fillers draw from the arguments
// that the recording twin of the instance hands them, inside the buffers, and it draws.
template <class Named, class Pixel, bool T16, bool Depth, bool Gouraud>
void expect_instance_draws_its_fillers_spans() {
    // Ties the named alias to the template arguments given, so the recording twin built from them
    // matches the instance exactly.
    static_assert(std::is_same_v<Named, VemoTextRasterLine<Pixel, T16, Depth, Gouraud>>);
    SCOPED_TRACE(testing::Message() << sizeof(Pixel) * 8 << (T16 ? " T16" : "") << " depth " << Depth
                                    << " gouraud " << Gouraud);
    const VemoPipePoint a =
        coloured(pt(3.3f, 1.2f, -4, 2, 0.9f, 0.1f), 0.9f, 0.1f, 0.6f, 0.3f, 0.2f, 0, 0.1f);
    const VemoPipePoint b = coloured(pt(44.6f, 9.7f, 30, -7, 0.4f, 0.8f), 0.2f, 1, 0.3f, 0.7f, 0, 0.5f, 0);
    const VemoPipePoint c = coloured(pt(12.1f, 38.4f, 11, 60, 1.3f, 0.4f), 1, 0.5f, 0.5f, 0, 0.1f, 0.1f, 1);

    // drawn receives the instance's own output and replayed receives the replayed filler calls;
    // each starts from the same fill values.
    Canvas<Pixel, T16> drawn, replayed;
    Named line;
    fill_line(line, drawn.first(), drawn.zfirst(), drawn.texels.data());
    VemoTriangleRasterizer<VemoPipePoint, SegmentOf<Depth, Gouraud>, Named>(&line).draw(&a, &b, &c);

    VemoTextRasterLine<Pixel, T16, Depth, Gouraud, RecordingFillers> twin;
    fill_line(twin, replayed.first(), replayed.zfirst(), replayed.texels.data());
    calls.clear();
    // The twin was set up with replayed's buffers, so every recorded pointer already points into
    // replayed.
    VemoTriangleRasterizer<VemoPipePoint, SegmentOf<Depth, Gouraud>, decltype(twin)>(&twin).draw(&a, &b, &c);
    // The triangle covers rows 1 to 38, so more than 30 spans are expected.
    ASSERT_GT(calls.size(), 30u);
    for (const FillerCall& call : calls) Replayer<Pixel, T16, Depth>::call(call.kind, call.args);

    EXPECT_TRUE(drawn.guards_intact());
    EXPECT_EQ(drawn.pixels, replayed.pixels);
    EXPECT_EQ(drawn.depth, replayed.depth);
    // Something was drawn, and depth written where there is depth.
    const Canvas<Pixel, T16> untouched;
    EXPECT_NE(drawn.pixels, untouched.pixels);
    if constexpr (Depth) {
        EXPECT_NE(drawn.depth, untouched.depth);
    }
}

TEST(VemoTextRasterLine, EveryNamedInstanceDrawsWhatItsFillersDrawForItsSpans) {
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextGen16, uint16_t, false, true,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextFlat16, uint16_t, false, true,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextGen16, uint16_t, false, false, true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextFlat16, uint16_t, false, false,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextGen32, uint32_t, false, true,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextFlat32, uint32_t, false, true,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextGen32, uint32_t, false, false, true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextFlat32, uint32_t, false, false,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextGen16T16, uint16_t, true, true,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextFlat16T16, uint16_t, true, true,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextGen16T16, uint16_t, true, false,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextFlat16T16, uint16_t, true, false,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextGen32T16, uint32_t, true, true,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLineZB_TextFlat32T16, uint32_t, true, true,
                                            false>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextGen32T16, uint32_t, true, false,
                                            true>();
    expect_instance_draws_its_fillers_spans<VemoTriangleRasterLine_TextFlat32T16, uint32_t, true, false,
                                            false>();
}

// ---------------------------------------------------------------------------------------------
// The flat colour of a polygon

TEST(VemoTextFlatColour, WhiteWithoutSpecularLeavesTheTexelsAlone) {
    struct Case {
        float a, r, g, b, sr, sg, sb;
        VemoLong nomod;
        uint16_t fa, fr, fg, fb, fsr, fsg, fsb;
    };
    // Each channel is its value times 255, truncated and held within 0 to 257: 0.999 gives 254,
    // 1.01 gives 257, 5.0 stops at 257 and -0.5 at 0. nomod is 1 only when every channel comes out
    // 255 and every specular one 0, as in the first row and the row where 0.001 times 255
    // truncates to 0.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 1, 255, 255, 255, 255, 0, 0, 0},
        {1.0f, 0.999f, 1.0f, 1.0f, 0, 0, 0, 0, 255, 254, 255, 255, 0, 0, 0},
        {1.0f, 0.99f, 1.0f, 1.0f, 0, 0, 0, 0, 255, 252, 255, 255, 0, 0, 0},
        {1.0f, 1.01f, 1.0f, 1.0f, 0, 0, 0, 0, 255, 257, 255, 255, 0, 0, 0},
        {1.01f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 257, 255, 255, 255, 0, 0, 0},  // alpha 1.01 gives 257
        {1.0f, 1.0f, 1.0f, 1.0f, 0.01f, 0, 0, 0, 255, 255, 255, 255, 2, 0, 0},
        {1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0.001f, 1, 255, 255, 255, 255, 0, 0, 0},  // 0.255 truncates to 0
        // A channel far above 1 or below 0 stays within 0..257.
        {1.0f, 5.0f, -0.5f, 1.0f, 2.0f, -1.0f, 0, 0, 255, 257, 0, 255, 257, 0, 0},
        {-3.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0},
        // 257.x / 255 once wrapped to 255 in 16 bits; it is not white.
        {65791.0f / 255.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 257, 255, 255, 255, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.r << " " << c.g << " " << c.sr << " " << c.sb);
        const VemoTextFlatColour f =
            VemoTextFlatColour::of_point(coloured(pt(0, 0), c.a, c.r, c.g, c.b, c.sr, c.sg, c.sb));
        EXPECT_EQ(f.nomod, c.nomod);
        EXPECT_EQ(std::vector<uint16_t>({f.a, f.r, f.g, f.b, f.sr, f.sg, f.sb}),
                  std::vector<uint16_t>({c.fa, c.fr, c.fg, c.fb, c.fsr, c.fsg, c.fsb}));
    }
}

}  // namespace
