#include "Graphics/Pipeline/VemoTriangleRasterLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoRasterMath.h"

// The eight colour instances writing real pixels: what each row writes, and that nothing
// outside the rows and columns the walk hands out changes, depth buffer included.

namespace {

VemoPipePoint vp(float x, float y, float z = 0.5f, float a = 1, float r = 1, float g = 1, float b = 1) {
    VemoPipePoint p;
    std::memset(&p, 0, sizeof p);
    p.x = x;
    p.y = y;
    p.z = z;
    p.w = p.q = 1.0f;
    p.a = a;
    p.r = r;
    p.g = g;
    p.b = b;
    return p;
}

constexpr int W = 40;
constexpr int H = 30;
constexpr int Guard = 8;  // pixels of guard band on each side, rows above and below

// A destination of W x H pixels inside a guard band, rows wider than the pixels.
template <class Pixel>
struct Guarded {
    static constexpr int Stride = W + 2 * Guard;
    std::vector<Pixel> mem;
    Pixel fill;
    explicit Guarded(Pixel f) : mem(size_t(Stride) * (H + 2 * Guard), f), fill(f) {}
    Pixel* base() { return mem.data() + Guard * Stride + Guard; }
    int32_t row_bytes() const { return int32_t(Stride * sizeof(Pixel)); }
    Pixel& at(int x, int y) { return base()[y * Stride + x]; }
    bool guard_intact() const {
        for (int y = 0; y < H + 2 * Guard; ++y)
            for (int x = 0; x < Stride; ++x) {
                const bool inside = y >= Guard && y < Guard + H && x >= Guard && x < Guard + W;
                if (!inside && mem[size_t(y) * Stride + x] != fill) return false;
            }
        return true;
    }
};

// The pixels the walk hands out for a triangle, from a raster line that only records.
struct CoverLine {
    int32_t row = 0;
    std::set<std::pair<int, int>> px;
    void start(int32_t y) { row = y; }
    void next_row() { ++row; }
    template <class S>
    void span(const S&, const S&, int32_t xl, int32_t count) {
        for (int32_t x = xl; x < xl + count; ++x) px.insert({x, row});
    }
};

std::set<std::pair<int, int>> coverage(const VemoPipePoint& a, const VemoPipePoint& b, const VemoPipePoint& c) {
    CoverLine line;
    VemoTriangleRasterizer<VemoPipePoint, VemoTriangleSegment, CoverLine> tri(&line);
    tri.draw(&a, &b, &c);
    return line.px;
}

template <class Line, class Pixel>
void set_rows(Line& line, Guarded<Pixel>& dst, vrx_BlendFunc src = vrx_BlendFunc_One,
              vrx_BlendFunc dstf = vrx_BlendFunc_Zero) {
    line.base = dst.base();
    line.row_bytes = dst.row_bytes();
    line.blend_src = src;
    line.blend_dst = dstf;
}

template <class Line>
void set_depth(Line& line, Guarded<uint16_t>& z, vrx_ZBufferFunc f = vrx_ZFunc_Less, vrx_ZBufferTest t = vrx_ZTest_On,
               vrx_ZBufferWrite w = vrx_ZWrite_On) {
    line.zbase = z.base();
    line.zrow_bytes = z.row_bytes();
    line.zfunc = f;
    line.ztest = t;
    line.zwrite = w;
}

// Draws a triangle with an instance and gives the set of changed pixels.
template <class Pixel>
std::set<std::pair<int, int>> changed(Guarded<Pixel>& dst) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (dst.at(x, y) != dst.fill) out.insert({x, y});
    return out;
}

struct Tri {
    VemoPipePoint a, b, c;
};

std::vector<Tri> random_triangles(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ux(0.0f, float(W) - 0.01f), uy(0.0f, float(H) - 0.01f), uz(0.0f, 1.0f);
    std::vector<Tri> out;
    for (int i = 0; i < n; ++i)
        out.push_back({vp(ux(rng), uy(rng), uz(rng)), vp(ux(rng), uy(rng), uz(rng)), vp(ux(rng), uy(rng), uz(rng))});
    // A few the random ones rarely give: flat tops and bottoms, one-column slivers.
    out.push_back({vp(2.5f, 3.0f), vp(30.5f, 3.9f), vp(12.0f, 20.0f)});
    out.push_back({vp(2.5f, 20.0f), vp(30.5f, 20.7f), vp(12.0f, 3.0f)});
    out.push_back({vp(7.1f, 0.0f), vp(7.9f, 29.0f), vp(7.2f, 15.0f)});
    out.push_back({vp(0.0f, 0.0f), vp(39.99f, 0.0f), vp(39.99f, 29.99f)});
    return out;
}

// Every instance, plain, writes exactly the pixels the walk hands out and nothing in the guard
// bands; the instances without depth leave a depth buffer they are not given alone, the depth
// ones with the test off store depth at exactly those pixels.
TEST(VemoTriangleRasterLine, EachInstanceWritesExactlyTheWalkedPixels) {
    int drawn = 0;
    for (const Tri& t : random_triangles(7, 60)) {
        const auto expected = coverage(t.a, t.b, t.c);
        drawn += int(expected.size());
        {
            Guarded<uint16_t> d(0x1234);
            VemoTriangleRasterLine_flatcopy_16 line;
            set_rows(line, d);
            line.color = 0xFF00FF00u;
            line.pattern = vrf_triangle_fill_pattern16(line.color);
            VemoTriangleRasterizer_flatcopy_16(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_TRUE(d.guard_intact());
        }
        {
            Guarded<uint32_t> d(0x12345678u);
            VemoTriangleRasterLine_flatcopy_32 line;
            set_rows(line, d);
            line.color = 0xFF00FF00u;
            VemoTriangleRasterizer_flatcopy_32(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_TRUE(d.guard_intact());
        }
        {
            Guarded<uint16_t> d(0x1234);
            VemoTriangleRasterLine_gouraudcopy_16 line;
            set_rows(line, d);
            VemoTriangleRasterizer_gouraudcopy_16(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_TRUE(d.guard_intact());
        }
        {
            Guarded<uint32_t> d(0x12345678u);
            VemoTriangleRasterLine_gouraudcopy_32 line;
            set_rows(line, d);
            VemoTriangleRasterizer_gouraudcopy_32(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_TRUE(d.guard_intact());
        }
        {
            Guarded<uint16_t> d(0x1234);
            Guarded<uint16_t> z(0xFFFF);
            VemoTriangleRasterLineZB_flatcopy_16 line;
            set_rows(line, d);
            set_depth(line, z, vrx_ZFunc_Never, vrx_ZTest_Off);
            line.color = 0xFF00FF00u;
            VemoTriangleRasterizerZB_flatcopy_16(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_EQ(changed(z), expected);
            EXPECT_TRUE(d.guard_intact());
            EXPECT_TRUE(z.guard_intact());
        }
        {
            Guarded<uint32_t> d(0x12345678u);
            Guarded<uint16_t> z(0xFFFF);
            VemoTriangleRasterLineZB_flatcopy_32 line;
            set_rows(line, d);
            set_depth(line, z, vrx_ZFunc_Never, vrx_ZTest_Off);
            line.color = 0xFF00FF00u;
            VemoTriangleRasterizerZB_flatcopy_32(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_EQ(changed(z), expected);
            EXPECT_TRUE(d.guard_intact());
            EXPECT_TRUE(z.guard_intact());
        }
        {
            Guarded<uint16_t> d(0x1234);
            Guarded<uint16_t> z(0xFFFF);
            VemoTriangleRasterLineZB_gouraudcopy_16 line;
            set_rows(line, d);
            set_depth(line, z);
            VemoTriangleRasterizerZB_gouraudcopy_16(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_EQ(changed(z), expected);
            EXPECT_TRUE(d.guard_intact());
            EXPECT_TRUE(z.guard_intact());
        }
        {
            Guarded<uint32_t> d(0x12345678u);
            Guarded<uint16_t> z(0xFFFF);
            VemoTriangleRasterLineZB_gouraudcopy_32 line;
            set_rows(line, d);
            set_depth(line, z);
            VemoTriangleRasterizerZB_gouraudcopy_32(&line).draw(&t.a, &t.b, &t.c);
            EXPECT_EQ(changed(d), expected);
            EXPECT_EQ(changed(z), expected);
            EXPECT_TRUE(d.guard_intact());
            EXPECT_TRUE(z.guard_intact());
        }
    }
    EXPECT_GT(drawn, 5000);
}

// The flat fill without depth writes the pattern, whose bit 15 is the colour's top alpha bit;
// the flat depth span writes bit 15 as 0.
TEST(VemoTriangleRasterLine, Bit15OfTheSixteenBitFlatFill) {
    struct Case {
        VemoULong color;
        bool depth;
        uint16_t pixel;
    };
    const Case cases[] = {
        {0xFFF8F8F8u, false, 0xFFFF}, {0x80F80000u, false, 0xFC00}, {0x7FF80000u, false, 0x7C00},
        {0x00000000u, false, 0x0000}, {0xFFF8F8F8u, true, 0x7FFF},  {0x80F80000u, true, 0x7C00},
        {0x7F0000F8u, true, 0x001F},
    };
    const VemoPipePoint a = vp(1, 1), b = vp(20, 1), c = vp(1, 20);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.color);
        Guarded<uint16_t> d(0x5555);
        Guarded<uint16_t> z(0xFFFF);
        if (k.depth) {
            VemoTriangleRasterLineZB_flatcopy_16 line;
            set_rows(line, d);
            set_depth(line, z);
            line.color = k.color;
            VemoTriangleRasterizerZB_flatcopy_16(&line).draw(&a, &b, &c);
        } else {
            VemoTriangleRasterLine_flatcopy_16 line;
            set_rows(line, d);
            line.color = k.color;
            line.pattern = vrf_triangle_fill_pattern16(k.color);
            VemoTriangleRasterizer_flatcopy_16(&line).draw(&a, &b, &c);
        }
        EXPECT_EQ(d.at(1, 1), k.pixel);
        EXPECT_EQ(d.at(10, 5), k.pixel);
        EXPECT_EQ(d.at(30, 5), 0x5555);
        EXPECT_TRUE(d.guard_intact());
    }
}

TEST(VemoTriangleRasterLine, FillPatternRepeatsThePixelInBothHalves) {
    EXPECT_EQ(vrf_triangle_fill_pattern16(0x80FF8040u), 0xFE08FE08u);
    EXPECT_EQ(vrf_triangle_fill_pattern16(0x7F070707u), 0u);
}

// A row one pixel wide takes the left edge's colour and depth, whatever the right edge says.
TEST(VemoTriangleRasterLine, OnePixelGouraudSpanUsesTheLeftEdge) {
    const VemoPipePoint left = vp(10.2f, 5.0f, 0.25f, 1.0f, 200 / 255.0f + 1e-6f, 100 / 255.0f + 1e-6f, 50 / 255.0f + 1e-6f);
    const VemoPipePoint right = vp(11.5f, 5.0f, 0.75f, 1.0f, 0.0f, 1.0f, 1.0f);
    const VemoPipePoint bottom = vp(10.8f, 6.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f);
    {
        Guarded<uint32_t> d(0);
        Guarded<uint16_t> z(0xFFFF);
        VemoTriangleRasterLineZB_gouraudcopy_32 line;
        set_rows(line, d);
        set_depth(line, z);
        VemoTriangleRasterizerZB_gouraudcopy_32(&line).draw(&left, &right, &bottom);
        EXPECT_EQ(d.at(10, 5), 0x00C86432u);
        EXPECT_EQ(z.at(10, 5), vrf_depth_value(0.25f));
        EXPECT_EQ(changed(d), (std::set<std::pair<int, int>>{{10, 5}}));
    }
    {
        Guarded<uint16_t> d(0);
        VemoTriangleRasterLine_gouraudcopy_16 line;
        set_rows(line, d);
        VemoTriangleRasterizer_gouraudcopy_16(&line).draw(&bottom, &right, &left);
        EXPECT_EQ(d.at(10, 5), uint16_t((200 >> 3) << 10 | (100 >> 3) << 5 | (50 >> 3)));
        EXPECT_EQ(changed(d), (std::set<std::pair<int, int>>{{10, 5}}));
    }
}

// Rows whose edges lie within one pixel column hand the span functions a count of 0, which
// writes neither pixels nor depth.
TEST(VemoTriangleRasterLine, CountZeroRowsWriteNothing) {
    const VemoPipePoint a = vp(7.1f, 0.0f), b = vp(7.9f, 3.0f), c = vp(7.2f, 3.0f);
    Guarded<uint32_t> d(0x11111111u);
    Guarded<uint16_t> z(0xFFFF);
    VemoTriangleRasterLineZB_gouraudcopy_32 line;
    set_rows(line, d);
    set_depth(line, z, vrx_ZFunc_Always, vrx_ZTest_Off, vrx_ZWrite_On);
    VemoTriangleRasterizerZB_gouraudcopy_32(&line).draw(&a, &b, &c);
    EXPECT_TRUE(changed(d).empty());
    EXPECT_TRUE(changed(z).empty());
    EXPECT_TRUE(d.guard_intact());
}

// A gouraud span interpolates between the two edges: red falls from 255 to 0 across a row.
TEST(VemoTriangleRasterLine, GouraudRowInterpolatesAcrossTheSpan) {
    const VemoPipePoint a = vp(0.0f, 0.0f, 0.5f, 1, 1, 0, 0), b = vp(32.0f, 0.0f, 0.5f, 1, 0, 0, 0),
                        c = vp(0.0f, 8.0f, 0.5f, 1, 1, 0, 0);
    Guarded<uint32_t> d(0);
    VemoTriangleRasterLine_gouraudcopy_32 line;
    set_rows(line, d);
    VemoTriangleRasterizer_gouraudcopy_32(&line).draw(&a, &b, &c);
    // Row 0 runs 32 pixels from 255 << 16 with the step -(255 << 16) / 32.
    const int32_t step = -(255 << 16) / 32;
    for (int x = 0; x < 32; ++x) EXPECT_EQ(d.at(x, 0), uint32_t(((255 << 16) + x * step) >> 16) << 16) << x;
}

// The blend factors choose the blending span: Src_Alpha/Inv_Src_Alpha with alpha 255 gives
// 254 for 255, and the depth test "less" lets an equal stored depth win.
TEST(VemoTriangleRasterLine, BlendAndDepthSettingsReachTheSpans) {
    const VemoPipePoint a = vp(0, 0, 0.5f), b = vp(16, 0, 0.5f), c = vp(0, 16, 0.5f);
    {
        Guarded<uint32_t> d(0);
        VemoTriangleRasterLine_flatcopy_32 line;
        set_rows(line, d, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
        line.color = 0xFFFFFFFFu;
        VemoTriangleRasterizer_flatcopy_32(&line).draw(&a, &b, &c);
        EXPECT_EQ(d.at(2, 2), 0x00FEFEFEu);
    }
    {
        Guarded<uint32_t> d(0);
        Guarded<uint16_t> z(0xFFFF);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) z.at(x, y) = x < 4 ? vrf_depth_value(0.5f) : 0xFFFF;
        VemoTriangleRasterLineZB_flatcopy_32 line;
        set_rows(line, d);
        set_depth(line, z);
        line.color = 0xFF102030u;
        VemoTriangleRasterizerZB_flatcopy_32(&line).draw(&a, &b, &c);
        EXPECT_EQ(d.at(2, 2), 0u);  // equal depth fails "less"
        EXPECT_EQ(d.at(5, 2), 0xFF102030u);
        EXPECT_EQ(z.at(5, 2), vrf_depth_value(0.5f));
    }
}

}  // namespace
