// The software port's textured polygons: points and texture coordinates mapped in place, the
// instance chosen by texel size, buffer, depth path and shading, its raster line filled once and
// the polygon drawn as a fan; and the flat colour's cases as the pixels show them. Buffers are
// the fake engine's padded rows between guard bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPipePolygon.h"
#include "Graphics/Pipeline/VemoTextRasterLine.h"
#include "Graphics/Renderers/VRXPortRigs.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

namespace {

constexpr VemoLong view_w = 64, view_h = 48;

// A texture block of w x h texels (powers of two) made from a word per texel.
struct Texture {
    Texture(bool sixteen, int w, int h, uint32_t (*texel)(int x, int y))
        : memory(size_t(w * h) * (sixteen ? 2 : 4)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t t = texel(x, y);
                if (sixteen) {
                    const uint16_t t16 = uint16_t(t);
                    std::memcpy(&memory[size_t(y * w + x) * 2], &t16, 2);
                } else {
                    std::memcpy(&memory[size_t(y * w + x) * 4], &t, 4);
                }
            }
        record.texels = memory.data();
        record.width = float(w);
        record.height = float(h);
        record.width_mask = uint16_t(w - 1);
        record.height_mask = uint16_t(h - 1);
        record.row_shift = int32_t(std::log2(w * (sixteen ? 2 : 4)));
        record.is_16bit = sixteen;
    }
    std::vector<uint8_t> memory;
    VemoVRXCanvasText record;
};

uint32_t varied32(int x, int y) {
    const uint32_t h = uint32_t(x * 73 + y * 151) * 2654435761u;
    return ((x + y) % 3 == 0 ? 0x60000000u : 0xFF000000u) | (h >> 8);
}
uint32_t varied16(int x, int y) {
    return ((x + y) % 3 == 0 ? 0u : 0x8000u) | ((uint32_t(x * 73 + y * 151) * 40503u) & 0x7FFFu);
}

VemoPipePoint ndc(float x, float y, float z, float q, float u, float v) {
    VemoPipePoint p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.w = 1.0f / q;
    p.q = q;
    p.u = u;
    p.v = v;
    p.a = 0.8f;
    p.r = 0.9f;
    p.g = 0.4f;
    p.b = 0.7f;
    p.sr = 0.1f;
    return p;
}

// The port of a fake engine with a 16- or 32-bit mode, its buffer locked as the dispatch holds
// it while it rasterizes.
class Ported {
public:
    Ported(int16_t mode_depth, uint16_t zbuffer_flags) : rig(mode_depth, zbuffer_flags) {
        port = rig.new_port(VemoRect{0, 0, view_w, view_h});
        ok = port->begin_render();
        if (!ok) return;
        buffer = static_cast<VemoFakePixelBuffer*>(port->offscreen);
        buffer->lock();
        buffer->get_pixmap(port->pixels, port->rowbytes);
    }
    ~Ported() {
        if (!ok) return;
        buffer->unlock();
        port->end_render();
        EXPECT_TRUE(rig.guards_intact());
    }
    FakeRig rig;
    VemoVRXRenderPort* port = nullptr;
    VemoFakePixelBuffer* buffer = nullptr;
    bool ok = false;
};

// The fan of one polygon drawn by a named instance with a raster line filled by hand, into
// copies of the port's buffer and depth buffer: what the port must draw.
template <class Rasterizer>
struct LineOf;
template <class P, class S, class L>
struct LineOf<VemoTriangleRasterizer<P, S, L>> {
    using type = L;
};

struct Expected {
    std::vector<uint8_t> memory;  // the fake buffer's memory, guard bands included
    std::vector<uint16_t> depth;
};

// Maps a point as the port must: x, y kept within -1..1, then to pixels; z to 0..1; u and v
// moved 0.0001 toward 0 and scaled by the texture size times q.
VemoPipePoint mapped(VemoPipePoint p, const VemoVRXRenderPort& port, const VemoVRXCanvasText& text) {
    auto unit = [](float v) { return std::isnan(v) ? -1.0f : std::fmin(1.0f, std::fmax(-1.0f, v)); };
    auto inward = [](float t) { return t > 0 ? t - 0.0001f : t < 0 ? t + 0.0001f : t; };
    p.x = std::fma(unit(p.x), port.xscale, port.xscale);
    p.y = std::fma(-port.yscale, unit(p.y), port.yscale);
    p.z = (p.z + 1.0f) * 0.5f;
    p.u = inward(p.u) * (text.width * p.q);
    p.v = inward(p.v) * (text.height * p.q);
    return p;
}

template <class Rasterizer>
Expected draw_expected(const Ported& s, std::vector<VemoPipePoint> points, const VemoPipePolygon& polygon,
                       const VemoVRXCanvasText& text) {
    using Line = typename LineOf<Rasterizer>::type;
    using Pixel = typename Line::pixel_type;
    Expected e{s.buffer->memory, {}};
    if (VemoVRXRenderPort::zbuffer != nullptr)
        e.depth.assign(VemoVRXRenderPort::zbuffer,
                       VemoVRXRenderPort::zbuffer + VemoVRXRenderPort::zbuffer_length);
    for (VemoPipePoint& p : points) p = mapped(p, *s.port, text);
    Line line;
    line.base = reinterpret_cast<Pixel*>(e.memory.data() + VemoFakePixelBuffer::guard_bytes);
    line.row_bytes = s.buffer->rowbytes;
    line.blend_src = polygon.blend_src;
    line.blend_dst = polygon.blend_dst;
    if constexpr (Line::has_depth) {
        line.zbase = e.depth.data();
        line.zrow_bytes = view_w * 2;
        line.zfunc = polygon.zfunc;
        line.ztest = (polygon.flags & vrx_PipePoly_ZTest) ? vrx_ZTest_On : vrx_ZTest_Off;
        line.zwrite = (polygon.flags & vrx_PipePoly_ZWrite) ? vrx_ZWrite_On : vrx_ZWrite_Off;
    }
    line.texels = text.texels;
    line.wmask = text.width_mask;
    line.hmask = text.height_mask;
    line.rowshift = VemoULong(text.row_shift);
    if constexpr (!Line::is_gouraud)
        static_cast<VemoTextFlatColour&>(line) = VemoTextFlatColour::of_point(points[0]);
    Rasterizer tri(&line);
    for (size_t i = 1; i + 1 < points.size(); ++i) tri.draw(&points[0], &points[i], &points[i + 1]);
    return e;
}

using ExpectFn = Expected (*)(const Ported&, std::vector<VemoPipePoint>, const VemoPipePolygon&,
                              const VemoVRXCanvasText&);

// Five points, not convex, overlapping the left and right borders: drawn as (0, 1, 2), (0, 2, 3),
// (0, 3, 4), with blending so that the order of the fan shows where triangles meet.
std::vector<VemoPipePoint> five_points() {
    return {ndc(-0.2f, 0.9f, 0.2f, 1.0f, 0.1f, 0.0f), ndc(-1.3f, 0.1f, -0.5f, 0.5f, -0.6f, 1.2f),
            ndc(-0.4f, -0.95f, 0.0f, 0.8f, 0.5f, 2.0f), ndc(0.1f, -0.2f, 0.6f, 1.6f, 1.0f, 0.7f),
            ndc(1.2f, -0.7f, 0.9f, 0.25f, 2.5f, -0.4f)};
}

TEST(VemoVRXRenderPortTextured, EachKindOfPolygonIsDrawnByItsInstanceAsAFan) {
    struct Case {
        const char* what;
        bool t16;
        int16_t mode;      // 16 or 32: the buffer's pixels
        uint16_t zbuffer;  // the renderer's depth buffer flags (0: none)
        uint16_t flags;    // the polygon's
        bool white;        // the first point opaque white without specular (flat: no modulation)
        ExpectFn expected;
    };
    const uint16_t zt = vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite, g = vrx_PipePoly_Gouraud;
    const Case cases[] = {
        {"T32 16 depth gouraud", false, 16, 2, zt | g, false,
         &draw_expected<VemoTriangleRasterizerZB_TextGen16>},
        {"T32 16 depth flat", false, 16, 2, zt, false, &draw_expected<VemoTriangleRasterizerZB_TextFlat16>},
        {"T32 16 gouraud", false, 16, 2, g, false, &draw_expected<VemoTriangleRasterizer_TextGen16>},
        {"T32 16 flat", false, 16, 2, 0, false, &draw_expected<VemoTriangleRasterizer_TextFlat16>},
        {"T32 32 depth gouraud", false, 32, 2, zt | g, true,
         &draw_expected<VemoTriangleRasterizerZB_TextGen32>},
        {"T32 32 depth flat", false, 32, 2, vrx_PipePoly_ZWrite, false,
         &draw_expected<VemoTriangleRasterizerZB_TextFlat32>},
        {"T32 32 gouraud", false, 32, 0, zt | g, false, &draw_expected<VemoTriangleRasterizer_TextGen32>},
        {"T32 32 flat", false, 32, 2, 0, true, &draw_expected<VemoTriangleRasterizer_TextFlat32>},
        {"T16 16 depth gouraud", true, 16, 2, zt | g, false,
         &draw_expected<VemoTriangleRasterizerZB_TextGen16T16>},
        {"T16 16 depth flat", true, 16, 2, vrx_PipePoly_ZTest, true,
         &draw_expected<VemoTriangleRasterizerZB_TextFlat16T16>},
        {"T16 16 gouraud", true, 16, 2, g, false, &draw_expected<VemoTriangleRasterizer_TextGen16T16>},
        {"T16 16 flat", true, 16, 0, zt, false, &draw_expected<VemoTriangleRasterizer_TextFlat16T16>},
        {"T16 32 depth gouraud", true, 32, 2, zt | g, false,
         &draw_expected<VemoTriangleRasterizerZB_TextGen32T16>},
        {"T16 32 depth flat", true, 32, 2, zt, false, &draw_expected<VemoTriangleRasterizerZB_TextFlat32T16>},
        {"T16 32 gouraud", true, 32, 2, g, false, &draw_expected<VemoTriangleRasterizer_TextGen32T16>},
        {"T16 32 flat", true, 32, 2, 0, true, &draw_expected<VemoTriangleRasterizer_TextFlat32T16>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture texture(c.t16, 32, 16, c.t16 ? varied16 : varied32);
        Ported s(c.mode, c.zbuffer);
        ASSERT_TRUE(s.ok);
        // A background and a depth to be tested against: the left half nearer than the right.
        for (VemoLong y = 0; y < view_h; ++y)
            for (VemoLong x = 0; x < view_w; ++x) {
                if (c.mode == 16)
                    s.buffer->set_pixel16(x, y, uint16_t(0x1234 + x * 31 + y));
                else
                    s.buffer->set_pixel32(x, y, 0x80402010u + uint32_t(x * 0x010203 + y));
                if (VemoVRXRenderPort::zbuffer != nullptr)
                    VemoVRXRenderPort::zbuffer[y * view_w + x] = x < view_w / 2 ? 0x3000 : 0xFFFF;
            }

        std::vector<VemoPipePoint> points = five_points();
        if (c.white)
            for (VemoPipePoint& p : points) p.a = p.r = p.g = p.b = 1.0f, p.sr = 0.0f;
        VemoPipePolygon polygon{
            points.data(),           VemoLong(points.size()),    &texture.record, c.flags, vrx_ZFunc_Less,
            vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha};
        const Expected expected = c.expected(s, points, polygon, texture.record);
        const std::vector<uint8_t> before = s.buffer->memory;
        const std::vector<VemoPipePoint> unmapped = points;

        if (c.t16)
            s.port->render_polygon_texture16(&polygon);
        else
            s.port->render_polygon_texture32(&polygon);

        EXPECT_NE(s.buffer->memory, before) << "nothing drawn";
        EXPECT_EQ(s.buffer->memory, expected.memory);
        if (VemoVRXRenderPort::zbuffer != nullptr) {
            EXPECT_EQ(std::vector<uint16_t>(VemoVRXRenderPort::zbuffer,
                                            VemoVRXRenderPort::zbuffer + VemoVRXRenderPort::zbuffer_length),
                      expected.depth);
        }
        // The points now hold pixels and texels times q.
        for (size_t i = 0; i < points.size(); ++i) {
            const VemoPipePoint m = mapped(unmapped[i], *s.port, texture.record);
            EXPECT_EQ(std::memcmp(&points[i], &m, sizeof m), 0) << i;
        }
    }
}

TEST(VemoVRXRenderPortTextured, PolygonsOfFewerThanThreePointsAreLeftAlone) {
    Texture texture(false, 4, 4, varied32);
    Ported s(32, 2);
    ASSERT_TRUE(s.ok);
    std::vector<VemoPipePoint> points = {ndc(-1, -1, 0, 1, 0, 0), ndc(1, 1, 0, 1, 1, 1)};
    const std::vector<VemoPipePoint> before_points = points;
    const std::vector<uint8_t> before = s.buffer->memory;
    VemoPipePolygon polygon{points.data(),     2, &texture.record, 0, vrx_ZFunc_Less, vrx_BlendFunc_One,
                            vrx_BlendFunc_Zero};
    s.port->render_polygon_texture32(&polygon);
    EXPECT_EQ(s.buffer->memory, before);
    EXPECT_EQ(std::memcmp(points.data(), before_points.data(), sizeof(VemoPipePoint) * 2), 0);
}

TEST(VemoVRXRenderPortTextured, TextureCoordinatesMoveInwardAndScaleByTheTextureSizeTimesQ) {
    struct Case {
        float u, v, q;
        float u_mapped, v_mapped;
    };
    // 64 x 16 texels.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 63.9936f, 15.9984f},  // inside the last column and row
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {-1.0f, -1.0f, 1.0f, -63.9936f, -15.9984f},
        {1.0f, 0.5f, 0.5f, (1.0f - 0.0001f) * 32.0f, (0.5f - 0.0001f) * 8.0f},
        {3.0f, -2.0f, 2.0f, (3.0f - 0.0001f) * 128.0f, (-2.0f + 0.0001f) * 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v << " " << c.q);
        Texture texture(false, 64, 16, varied32);
        Ported s(32, 0);
        ASSERT_TRUE(s.ok);
        std::vector<VemoPipePoint> points = {ndc(-0.5f, -0.5f, 0, c.q, c.u, c.v),
                                             ndc(0.5f, -0.5f, 0, 1, 0, 0), ndc(0, 0.5f, 0, 1, 0, 0)};
        VemoPipePolygon polygon{points.data(),     3, &texture.record, 0, vrx_ZFunc_Less, vrx_BlendFunc_One,
                                vrx_BlendFunc_Zero};
        s.port->render_polygon_texture32(&polygon);
        EXPECT_FLOAT_EQ(points[0].u, c.u_mapped);
        EXPECT_FLOAT_EQ(points[0].v, c.v_mapped);
    }
}

TEST(VemoVRXRenderPortTextured, PointsAreKeptInsideTheBufferBeforeTheirMapping) {
    Texture texture(false, 4, 4, varied32);
    Ported s(32, 0);
    ASSERT_TRUE(s.ok);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<VemoPipePoint> points = {ndc(-1.5f, 3.0f, 0, 1, 0, 0), ndc(1.5f, -1.0f, 0, 1, 0, 0),
                                         ndc(nan, nan, 0, 1, 0, 0)};
    VemoPipePolygon polygon{points.data(),     3, &texture.record, 0, vrx_ZFunc_Less, vrx_BlendFunc_One,
                            vrx_BlendFunc_Zero};
    s.port->render_polygon_texture32(&polygon);
    // xs = 31.9 and ys = 23.9 on 64 x 48.
    EXPECT_FLOAT_EQ(points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(points[1].x, 63.8f);
    EXPECT_FLOAT_EQ(points[1].y, 47.8f);
    EXPECT_FLOAT_EQ(points[2].x, 0.0f);
    EXPECT_FLOAT_EQ(points[2].y, 47.8f);
}

// A flat textured square over the whole view, its texels all one colour: the pixel in the
// middle shows which filler ran with which colour.
uint32_t flat_square_pixel(float a, float r, float g, float b, float sr, vrx_BlendFunc src, vrx_BlendFunc dst,
                           uint32_t background, uint32_t texel) {
    static uint32_t the_texel;
    the_texel = texel;
    Texture texture(false, 2, 2, [](int, int) { return the_texel; });
    Ported s(32, 0);
    EXPECT_TRUE(s.ok);
    if (!s.ok) return 0;
    for (VemoLong y = 0; y < view_h; ++y)
        for (VemoLong x = 0; x < view_w; ++x) s.buffer->set_pixel32(x, y, background);
    std::vector<VemoPipePoint> points = {ndc(-1, 1, 0, 1, 0, 0), ndc(1, 1, 0, 1, 1, 0),
                                         ndc(1, -1, 0, 1, 1, 1), ndc(-1, -1, 0, 1, 0, 1)};
    points[0].a = a;
    points[0].r = r;
    points[0].g = g;
    points[0].b = b;
    points[0].sr = sr;
    points[0].sg = points[0].sb = 0.0f;
    VemoPipePolygon polygon{points.data(), 4, &texture.record, 0, vrx_ZFunc_Less, src, dst};
    s.port->render_polygon_texture32(&polygon);
    return s.buffer->pixel32(view_w / 2, view_h / 2);
}

TEST(VemoVRXRenderPortTextured, FlatColourChoosesBetweenModulationAndTheTexelAlone) {
    struct Case {
        const char* what;
        float a, r, g, b, sr;
        vrx_BlendFunc src, dst;
        uint32_t background, pixel;
    };
    const vrx_BlendFunc one = vrx_BlendFunc_One, zero = vrx_BlendFunc_Zero, sa = vrx_BlendFunc_Src_Alpha,
                        isa = vrx_BlendFunc_Inv_Src_Alpha;
    // Texel 0xFF808080; channels modulated by 255 give (128 * 255) >> 8 = 127.
    const Case cases[] = {
        {"white: the texel as it is, alpha included", 1, 1, 1, 1, 0, one, zero, 0, 0xFF808080u},
        {"0.999 gives 254: modulated", 1, 0.999f, 1, 1, 0, one, zero, 0, 0x007F7F7Fu},
        {"1.01 gives 257: modulated, not limited to 255", 1, 1.01f, 1, 1, 0, one, zero, 0, 0x00807F7Fu},
        {"specular 0.01 gives 2: modulated, 2 added", 1, 1, 1, 1, 0.01f, one, zero, 0, 0x00817F7Fu},
        // Alpha 257: a = (255 * 257) >> 8 = 255 hides the background; at 255 it would show by 1/256.
        {"alpha 1.01 gives 257", 1.01f, 1, 1, 1, 0.0f, sa, isa, 0x00FFFFFFu, 0x007E7E7Eu},
        {"alpha 1.0 gives 254", 1.0f, 0.999f, 1, 1, 0.0f, sa, isa, 0x00FFFFFFu, 0x007F7F7Fu},
        // A negative channel is dark, never a wrapped large value that saturates.
        {"green -0.5 gives 0", 1, 1, -0.5f, 1, 0, one, zero, 0, 0x007F007Fu},
        // Far above 1: at most 257, so (128 * 257) >> 8 = 128.
        {"red 40 gives 257", 1, 40.0f, 1, 1, 0, one, zero, 0, 0x00807F7Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flat_square_pixel(c.a, c.r, c.g, c.b, c.sr, c.src, c.dst, c.background, 0xFF808080u),
                  c.pixel);
    }
}

}  // namespace
