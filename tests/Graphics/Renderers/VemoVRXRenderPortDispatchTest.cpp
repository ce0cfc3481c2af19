// The software port's dispatch of queued polygons on 16- and 32-bit fake buffers with padded
// rows between guard bands: the mapping to pixels, points, lines, fans of triangles, the direct
// colour, the depth path, pick frames, and random geometry from the queue and from the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPipePolygon.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Renderers/VRXPortRigs.h"
#include "World/VemoPickRequest.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

VemoPipePoint point(float x, float y, float z = 0.0f, float r = 1, float g = 1, float b = 1, float a = 1) {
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

class DispatchTest : public VRXPortTest {
protected:
    // A port of w x h pixels in the middle of its frame, its buffer 0 and its depth buffer clear.
    VemoVRXRenderPort* frame(VemoLong w = 320, VemoLong h = 200, uint16_t zbuffer_flags = 2) {
        rig(zbuffer_flags).set_window(0, 0, int16_t(std::max<VemoLong>(w, 640)), int16_t(std::max<VemoLong>(h, 480)));
        port_ = rig().new_port(VemoRect{0, 0, w, h});
        EXPECT_TRUE(port_->begin_render());
        port_->clear_zbuffer(nullptr);
        return port_;
    }
    void TearDown() override {
        delete port_;
        port_ = nullptr;
        VRXPortTest::TearDown();
    }

    // Queues a polygon as the pipeline would, its points copied into the point pool.
    VemoPipePolygon* queue(const std::vector<VemoPipePoint>& points, uint16_t flags,
                           vrx_BlendFunc src = vrx_BlendFunc_One, vrx_BlendFunc dst = vrx_BlendFunc_Zero,
                           vrx_ZBufferFunc zfunc = vrx_ZFunc_Less) {
        VemoPipePoint* p = points.empty() ? nullptr : VemoPipeline::point_buffer->get_points(VemoLong(points.size()));
        for (size_t i = 0; i < points.size(); ++i) p[i] = points[i];
        VemoPipePolygon* polygon = VemoPipeline::poly_buffer->get_polygon();
        polygon->points = p;
        polygon->count = VemoLong(points.size());
        polygon->texture = nullptr;
        polygon->flags = flags;
        polygon->zfunc = zfunc;
        polygon->blend_src = src;
        polygon->blend_dst = dst;
        return polygon;
    }

    uint32_t px(VemoLong x, VemoLong y) { return buffer_pixel(port_->offscreen, x, y); }
    std::map<std::pair<VemoLong, VemoLong>, uint32_t> lit() {
        std::map<std::pair<VemoLong, VemoLong>, uint32_t> out;
        for (VemoLong y = 0; y < port_->offscreen->height; ++y)
            for (VemoLong x = 0; x < port_->offscreen->width; ++x)
                if (uint32_t v = px(x, y)) out[{x, y}] = v;
        return out;
    }
    std::vector<uint16_t> depth() {
        const VemoLong n = port_->zrowbytes / 2 * port_->offscreen->height;
        return std::vector<uint16_t>(VemoVRXRenderPort::zbuffer, VemoVRXRenderPort::zbuffer + n);
    }
    // The x and y in -1 ... 1 that map into the middle of pixel (px, py).
    float ndc_x(float pixel) { return (pixel + 0.5f) / port_->xscale - 1.0f; }
    float ndc_y(float pixel) { return 1.0f - (pixel + 0.5f) / port_->yscale; }
    VemoPipePoint at(float x, float y, float z = 0.0f) { return point(ndc_x(x), ndc_y(y), z); }

    bool sixteen() { return port_->pixel_format == vrx_Offscreen16; }
    uint32_t white() { return sixteen() ? 0x7FFFu : 0xFFFFFFFFu; }

    VemoVRXRenderPort* port_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Buffers, DispatchTest, ::testing::Values(VRXPlatform::Fake16, VRXPlatform::Fake32),
                         [](const ::testing::TestParamInfo<VRXPlatform>& info) { return platform_name(info.param); });

TEST_P(DispatchTest, MappingTakesTheUnitSquareOntoTheBuffer) {
    struct Case {
        float x, y;
        float mx, my;  // mapped, after the limits of points
        VemoLong px, py;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 319.8f, 0.0f, 319, 0},
        {-1.0f, -1.0f, 0.0f, 199.8f, 0, 199},
        {1.5f, 0.0f, 319.8f, 99.9f, 319, 99},  // limited to 1 first
        {0.0f, -7.0f, 159.9f, 199.8f, 159, 199},
        {kNaN, kNaN, 0.0f, 199.8f, 0, 199},  // NaN is taken as -1
        {kInf, -kInf, 319.8f, 199.8f, 319, 199},
    };
    VemoVRXRenderPort* port = frame();
    EXPECT_EQ(port->xscale, 159.9f);
    EXPECT_EQ(port->yscale, 99.9f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        fill_buffer(port->offscreen, 0);
        port->pipeline->begin(0);
        VemoPipePolygon* polygon = queue({point(c.x, c.y)}, vrx_PipePoly_Points);
        port->send_polygons();
        EXPECT_FLOAT_EQ(polygon->points[0].x, c.mx);
        EXPECT_FLOAT_EQ(polygon->points[0].y, c.my);
        EXPECT_EQ(polygon->points[0].z, 0.5f);
        const auto pixels = lit();
        ASSERT_EQ(pixels.size(), 1u);
        EXPECT_EQ(pixels.begin()->first, std::make_pair(c.px, c.py));
    }
}

TEST_P(DispatchTest, PointPolygonsSkipPointsOutsideTheView) {
    VemoVRXRenderPort* port = frame();
    std::vector<VemoPipePoint> points = {at(10, 10), at(20, 10), at(30, 10), at(40, 10), at(50, 10)};
    points[1].clip_flags = vrx_PipePoint_Outside;
    points[3].clip_flags = vrx_PipePoint_Outside;
    queue(points, vrx_PipePoly_Points);
    port->send_polygons();
    const auto pixels = lit();
    EXPECT_EQ(pixels.size(), 3u);
    EXPECT_EQ(px(10, 10), white());
    EXPECT_EQ(px(30, 10), white());
    EXPECT_EQ(px(50, 10), white());
}

TEST_P(DispatchTest, PointColoursFollowTheGouraudBit) {
    VemoVRXRenderPort* port = frame();
    std::vector<VemoPipePoint> points = {at(10, 10), at(20, 10)};
    points[0].g = points[0].b = 0;  // red
    points[1].r = points[1].g = 0;  // blue
    queue(points, vrx_PipePoly_Points);
    std::vector<VemoPipePoint> moved = {at(10, 20), at(20, 20)};
    moved[0].g = moved[0].b = 0;
    moved[1].r = moved[1].g = 0;
    queue(moved, vrx_PipePoly_Points | vrx_PipePoly_Gouraud);
    port->send_polygons();
    const uint32_t red = sixteen() ? 0x7C00u : 0xFFFF0000u;
    const uint32_t blue = sixteen() ? 0x001Fu : 0xFF0000FFu;
    EXPECT_EQ(px(10, 10), red);
    EXPECT_EQ(px(20, 10), red);  // flat: the first point's colour
    EXPECT_EQ(px(10, 20), red);
    EXPECT_EQ(px(20, 20), blue);
}

TEST_P(DispatchTest, LinePolygonsOfOneTwoAndThreePoints) {
    struct Case {
        std::vector<std::pair<float, float>> corners;
        std::vector<std::pair<VemoLong, VemoLong>> lit_pixels;  // a sample that must be drawn
        size_t count;                                            // pixels drawn
    };
    const std::vector<Case> cases = {
        {{{10, 10}}, {}, 0},
        {{{10, 10}, {20, 10}}, {{10, 10}, {15, 10}, {20, 10}}, 11},
        // Three segments; the last runs from point 2 back to point 0.
        {{{10, 10}, {20, 10}, {10, 20}}, {{10, 10}, {20, 10}, {15, 15}, {10, 20}, {10, 15}}, 10 + 10 + 10},
    };
    VemoVRXRenderPort* port = frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corners.size());
        fill_buffer(port->offscreen, 0);
        port->pipeline->begin(0);
        std::vector<VemoPipePoint> points;
        for (auto [x, y] : c.corners) points.push_back(at(x, y));
        queue(points, vrx_PipePoly_Lines);
        port->send_polygons();
        const auto pixels = lit();
        EXPECT_EQ(pixels.size(), c.count);
        for (auto xy : c.lit_pixels) EXPECT_EQ(px(xy.first, xy.second), white()) << xy.first << "," << xy.second;
    }
}

TEST_P(DispatchTest, GouraudLinesTakeTheFirstPointsColour) {
    VemoVRXRenderPort* port = frame();
    std::vector<VemoPipePoint> points = {at(10, 10), at(30, 10)};
    points[0].g = points[0].b = 0;
    points[1].r = points[1].g = 0;
    queue(points, vrx_PipePoly_Lines | vrx_PipePoly_Gouraud);
    port->send_polygons();
    const uint32_t red = sixteen() ? 0x7C00u : 0xFFFF0000u;
    for (VemoLong x = 10; x <= 30; ++x) EXPECT_EQ(px(x, 10), red) << x;
}

TEST_P(DispatchTest, FivePointPolygonIsTheFanOfThreeTriangles) {
    // A polygon that is not convex, so that another triangulation would cover other pixels.
    const std::vector<std::pair<float, float>> corners = {{10, 10}, {100, 20}, {40, 40}, {90, 120}, {5, 90}};
    VemoVRXRenderPort* port = frame();
    std::vector<VemoPipePoint> points;
    for (auto [x, y] : corners) points.push_back(at(x, y));
    queue(points, 0, vrx_BlendFunc_One, vrx_BlendFunc_One);  // adding shows overlaps
    port->send_polygons();
    const auto fan = lit();

    fill_buffer(port->offscreen, 0);
    port->pipeline->begin(0);
    for (int i = 1; i <= 3; ++i)
        queue({points[0], points[size_t(i)], points[size_t(i) + 1]}, 0, vrx_BlendFunc_One, vrx_BlendFunc_One);
    port->send_polygons();
    EXPECT_EQ(lit(), fan);
    EXPECT_GT(fan.size(), 2000u);
}

TEST_P(DispatchTest, PolygonsOfFewerThanThreePointsDrawNoTriangle) {
    VemoVRXRenderPort* port = frame();
    queue({}, 0);
    queue({at(10, 10)}, 0);
    queue({at(10, 10), at(50, 50)}, vrx_PipePoly_Gouraud);
    queue({}, vrx_PipePoly_Lines);
    queue({}, vrx_PipePoly_Points);
    port->send_polygons();
    EXPECT_TRUE(lit().empty());
}

TEST_P(DispatchTest, DirectColourAddsTwoRoundedProductsAndLimitsEachChannel) {
    struct Case {
        float c, s;
        VemoULong byte;   // red and green: c + s
        VemoULong alpha;  // c alone
    };
    const Case cases[] = {
        {0.8f, 0.4f, 255, 204},  // 204 + 102, limited
        {-0.1f, 0.0f, 0, 0},     // a negative channel is dark
        {0.5f, 0.0f, 127, 127},
        {0.5f, 0.25f, 191, 127},
        {1.0f, 0.0f, 255, 255},
        {0.0f, 0.0f, 0, 0},
        {kNaN, 0.0f, 0, 0},
        {1e9f, 0.0f, 255, 255},
        {-kInf, 0.0f, 0, 0},
        // Two rounded products added reach 252; one fused step would stay at 251.99998.
        {0.935812771f, 0.0524224825f, 252, 238},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        VemoPipePoint p = point(0, 0, 0, k.c, k.c, 0.0f, k.c);
        p.sr = k.s;
        p.sg = k.s;
        p.sb = 0.0f;
        const VemoULong word = VemoVRXRenderPort::point_to_directcolor(&p);
        EXPECT_EQ(word >> 16 & 0xFF, k.byte);
        EXPECT_EQ(word >> 8 & 0xFF, k.byte);
        EXPECT_EQ(word & 0xFF, 0u);
        EXPECT_EQ(word >> 24, k.alpha);
    }
    VemoPipePoint p = point(0, 0, 0, 0.8f, 0.2f, 0.4f, 1.0f);
    p.sr = 0.4f;
    EXPECT_EQ(VemoVRXRenderPort::point_to_directcolor(&p), 0xFFFF3366u);
}

// The no-depth flat fill writes the pattern (bit 15 from alpha 128 and more); the flat depth
// span writes bit 15 as 0. A 32-bit buffer keeps the colour word.
TEST_P(DispatchTest, FlatFillBit15WithAndWithoutDepth) {
    struct Case {
        float alpha;
        uint16_t flags;
        uint32_t pixel16, pixel32;
    };
    const Case cases[] = {
        {1.0f, 0, 0xFFFF, 0xFFFFFFFFu},
        {0.5f, 0, 0x7FFF, 0x7FFFFFFFu},  // 127
        {0.51f, 0, 0xFFFF, 0x82FFFFFFu},
        {1.0f, vrx_PipePoly_ZWrite | vrx_PipePoly_ZTest, 0x7FFF, 0xFFFFFFFFu},
        {1.0f, vrx_PipePoly_ZWrite, 0x7FFF, 0xFFFFFFFFu},
    };
    VemoVRXRenderPort* port = frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " flags " << c.flags);
        fill_buffer(port->offscreen, 0);
        port->clear_zbuffer(nullptr);
        port->pipeline->begin(0);
        std::vector<VemoPipePoint> points = {at(10, 10), at(60, 10), at(10, 60)};
        points[0].a = c.alpha;
        queue(points, c.flags);
        port->send_polygons();
        EXPECT_EQ(px(20, 20), sixteen() ? c.pixel16 : c.pixel32);
    }
}

// Without either depth bit a polygon of any kind leaves the depth buffer alone; with one of them
// the depth path stores; a renderer without depth never takes the depth path.
TEST_P(DispatchTest, OnlyPolygonsWithDepthBitsTouchTheDepthBuffer) {
    VemoVRXRenderPort* port = frame();
    const auto cleared = depth();
    ASSERT_FALSE(cleared.empty());
    auto draw_all = [&](uint16_t depth_flags) {
        port->pipeline->begin(0);
        queue({at(10, 10, 0.0f), at(100, 10, 0.2f), at(10, 100, -0.5f)}, depth_flags);
        queue({at(10, 10, 0.0f), at(100, 10, 0.2f), at(10, 100, -0.5f)}, depth_flags | vrx_PipePoly_Gouraud);
        queue({at(150, 10), at(250, 60)}, depth_flags | vrx_PipePoly_Lines);
        queue({at(150, 100), at(160, 100)}, depth_flags | vrx_PipePoly_Points);
        queue({at(110, 110), at(200, 110), at(110, 190)}, depth_flags, vrx_BlendFunc_Src_Alpha,
              vrx_BlendFunc_Inv_Src_Alpha);
        port->send_polygons();
    };
    draw_all(0);
    EXPECT_EQ(depth(), cleared);
    EXPECT_FALSE(lit().empty());
    draw_all(vrx_PipePoly_ZTest);
    EXPECT_EQ(depth(), cleared);  // tested but not written
    draw_all(vrx_PipePoly_ZWrite);
    const auto written = depth();
    EXPECT_NE(written, cleared);
    // The point and the line's first end at z = 0, which maps to z' = 0.5.
    EXPECT_EQ(written[size_t(100 * port->zrowbytes / 2 + 150)], vrf_depth_value(0.5f));
    EXPECT_EQ(written[size_t(10 * port->zrowbytes / 2 + 150)], vrf_depth_value(0.5f));
}

// In views thousands of pixels wide, a triangle whose vertices lie in the view writes neither
// colour past the end of a row nor depth into the next depth row (which has no padding): a
// polygon drawn behind it afterwards still shows in the left column of every row.
TEST_P(DispatchTest, WideViewsKeepTrianglesInsideTheirRows) {
    struct View {
        VemoLong w, h;
    };
    for (const View view : {View{8191, 5200}, View{16383, 2600}, View{32767, 1300}}) {
        SCOPED_TRACE(testing::Message() << view.w << " x " << view.h);
        delete port_;
        port_ = nullptr;
        VemoVRXRenderPort* port = frame(view.w, view.h);
        ASSERT_EQ(port->offscreen->width, view.w);
        ASSERT_EQ(port->zrowbytes, view.w * 2);
        port->pipeline->begin(0);
        const float xs = port->xscale;
        const uint16_t depth = vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite;
        // In front: a right edge along the border, leaning right by 1.3 pixels over the height.
        queue({point(1.0f - 1.3f / xs, 1.0f, -0.5f), point(1.0f - 50.0f / xs, 0.0f, -0.5f), point(1.0f, -1.0f, -0.5f)},
              depth);
        // Behind it, drawn afterwards: a strip 4 pixels wide along the left border.
        const float strip = -1.0f + 4.0f / xs;
        queue({point(-1.0f, 1.0f, 0.5f), point(strip, 1.0f, 0.5f), point(strip, -1.0f, 0.5f), point(-1.0f, -1.0f, 0.5f)},
              depth);
        port->send_polygons();
        EXPECT_TRUE(rig().guards_intact()) << "colour written past the end of a row";
        // The strip covers rows 0 to h - 2 (y = -1 maps to h - 0.2).
        std::vector<VemoLong> missing;
        for (VemoLong y = 0; y + 1 < view.h; ++y)
            if (px(0, y) != white()) missing.push_back(y);
        EXPECT_TRUE(missing.empty()) << missing.size() << " rows lost the polygon behind, the first " << missing.front();
        EXPECT_EQ(px(view.w - 2, view.h / 2), white());  // the triangle in front reaches the border
    }
}

TEST_P(DispatchTest, APortWithoutDepthNeverTakesTheDepthPath) {
    VemoVRXRenderPort* port = frame(320, 200, 0);
    EXPECT_FALSE(port->uses_zbuffer());
    // An equal-depth polygon drawn twice under "less" would fail the second time with depth.
    std::vector<VemoPipePoint> points = {at(10, 10), at(60, 10), at(10, 60)};
    queue(points, vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite);
    points[0].g = 0;
    queue(points, vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite);
    port->send_polygons();
    EXPECT_EQ(px(20, 20), sixteen() ? 0xFC1Fu : 0xFFFF00FFu);  // the no-depth fill keeps bit 15
}

TEST_P(DispatchTest, DepthTestedPolygonsHideEachOther) {
    VemoVRXRenderPort* port = frame();
    const uint16_t zflags = vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite;
    std::vector<VemoPipePoint> near = {at(10, 10, -0.5f), at(100, 10, -0.5f), at(10, 100, -0.5f)};
    std::vector<VemoPipePoint> far = {at(0, 0, 0.5f), at(150, 0, 0.5f), at(0, 150, 0.5f)};
    for (auto& p : far) p.r = 0;  // cyan behind, white in front
    queue(near, zflags);
    queue(far, zflags);
    port->send_polygons();
    EXPECT_EQ(px(20, 20), white());
    EXPECT_EQ(px(120, 5), sixteen() ? 0x03FFu : 0xFF00FFFFu);
}

// A canvas of one colour, bytes R, G, B, A.
void solid_canvas(VemoCanvas& canvas, VemoLong w, VemoLong h, const uint8_t rgba[4]) {
    canvas.create(w, h, nullptr);
    canvas.lock(VemoCanvas::lock_write);
    auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
    for (VemoLong i = 0; i < w * h; ++i) std::memcpy(bytes + i * 4, rgba, 4);
    canvas.unlock();
}

// Corners (-1, -1) and (1, 1) map to (0, 199.8) and (319.8, 0): the blit covers (0, 0, 319, 199),
// the canvas scaled to it, with the first point's alpha as the global alpha.
TEST_P(DispatchTest, SurfacesBlitTheCanvasBetweenTheirMappedCorners) {
    struct Case {
        float alpha;
        uint16_t flags;
        uint32_t pixel16, pixel32;
    };
    const Case cases[] = {
        // The plain path copies red, green and blue: alpha byte 0, bit 15 clear.
        {1.0f, 0, 1 << 10 | 2 << 5 | 3, 0x00081018u},
        {1.0f, vrx_PipePoly_ZWrite | vrx_PipePoly_ZTest, 1 << 10 | 2 << 5 | 3, 0x00081018u},
        // With the test off the general path draws, alpha (255 x 255) >> 8 included.
        {1.0f, vrx_PipePoly_ZWrite, 0x8000 | 1 << 10 | 2 << 5 | 3, 0xFE081018u},
    };
    VemoCanvas canvas;
    const uint8_t rgba[4] = {8, 16, 24, 255};
    solid_canvas(canvas, 32, 20, rgba);
    VemoVRXRenderPort* port = frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        fill_buffer(port->offscreen, 0);
        port->clear_zbuffer(nullptr);
        port->pipeline->begin(0);
        std::vector<VemoPipePoint> corners = {point(-1, -1, 0.0f), point(1, 1, 0.0f)};
        corners[0].a = c.alpha;
        VemoPipePolygon* polygon = queue(corners, vrx_PipePoly_Surface | c.flags);
        polygon->texture = &canvas;
        port->send_polygons();
        const uint32_t want = sixteen() ? c.pixel16 : c.pixel32;
        EXPECT_EQ(px(0, 0), want);
        EXPECT_EQ(px(318, 198), want);
        EXPECT_EQ(px(319, 100), 0u);
        EXPECT_EQ(px(100, 199), 0u);
        EXPECT_EQ(lit().size(), size_t(319 * 199));
        const auto z = depth();
        const bool wrote = (c.flags & vrx_PipePoly_ZWrite) != 0;
        EXPECT_EQ(z[size_t(50 * port->zrowbytes / 2 + 50)], wrote ? vrf_depth_value(0.5f) : 0xFFFF);
    }
    EXPECT_EQ(canvas.lock_count, 0);
}

TEST_P(DispatchTest, APickFrameLeavesTheBufferUntouched) {
    VemoVRXRenderPort* port = frame();
    queue({at(10, 10), at(60, 10), at(10, 60)}, 0);
    VemoPickRequest request;
    rig().renderer()->pick_request = &request;
    port->send_polygons();
    rig().renderer()->pick_request = nullptr;
    EXPECT_TRUE(lit().empty());
}

// Polygons straight into the queue with coordinates nobody should send: every pixel lands in the
// buffer and the sanitizers stay quiet.
TEST_P(DispatchTest, RandomGeometryFromTheQueueStaysInsideTheBuffers) {
    const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1.0f, -1.0f, 0.99999994f, 1.0000001f, 0.0f};
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        VemoVRXRenderPort* port = frame(97, 61);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.5f, 1.5f);
        auto value = [&]() { return rng() % 5 == 0 ? specials[rng() % std::size(specials)] : u(rng); };
        const uint16_t kinds[] = {0, vrx_PipePoly_Gouraud, vrx_PipePoly_Lines, vrx_PipePoly_Points};
        const vrx_BlendFunc blends[][2] = {{vrx_BlendFunc_One, vrx_BlendFunc_Zero},
                                           {vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha},
                                           {vrx_BlendFunc_Dst_Color, vrx_BlendFunc_Src_Alpha_Saturate}};
        for (int frame_no = 0; frame_no < 4; ++frame_no) {
            port->pipeline->begin(0);
            for (int n = 0; n < 200; ++n) {
                const size_t count = rng() % 3 == 0 ? 1 + rng() % 500 : rng() % 8;
                std::vector<VemoPipePoint> points;
                for (size_t i = 0; i < count; ++i) {
                    VemoPipePoint p = point(value(), value(), value(), value(), value(), value(), value());
                    p.sr = value();
                    p.clip_flags = uint16_t(rng() % 2);
                    points.push_back(p);
                }
                const auto& blend = blends[rng() % 3];
                queue(points, uint16_t(kinds[rng() % 4] | (rng() % 4) * vrx_PipePoly_ZWrite), blend[0], blend[1],
                      vrx_ZBufferFunc(rng() % 9));
            }
            port->send_polygons();
        }
        EXPECT_GT(lit().size(), 500u);  // much of it was drawn
        EXPECT_TRUE(rig().guards_intact());
        delete port_;
        port_ = nullptr;
    }
}

// The same through the pipeline's own generation (transform, clipping, divide): points behind
// the eye, w near 0, huge and non-finite coordinates, polygons of hundreds of points.
TEST_P(DispatchTest, RandomGeometryThroughThePipelineStaysInsideTheBuffers) {
    const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-30f, -1e-30f, 0.0f};
    VemoVRXRenderPort* port = frame(128, 96);
    VemoPipeline* pipe = port->pipeline;
    VemoMatrix_4x4 projection;
    // A perspective projection: w = -z, so points near z = 0 have w near 0.
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = -1.02f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -0.202f;
    projection.hint = vrx_Matrix_General;
    pipe->set_projection(projection);
    pipe->set_zbuffer_test(vrx_ZTest_On);
    pipe->set_zbuffer_write(vrx_ZWrite_On);
    pipe->set_zbuffer_func(vrx_ZFunc_Less);
    for (uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-4.0f, 4.0f);
        auto value = [&]() { return rng() % 6 == 0 ? specials[rng() % std::size(specials)] : u(rng); };
        for (int frame_no = 0; frame_no < 3; ++frame_no) {
            pipe->begin(0);
            for (int n = 0; n < 150; ++n) {
                const VemoLong count = rng() % 4 == 0 ? VemoLong(3 + rng() % 500) : VemoLong(1 + rng() % 6);
                const VemoLong fill = VemoLong(rng() % 3);
                pipe->set_shade_mode(rng() % 2 ? vrx_ShadeMode_Gouraud : vrx_ShadeMode_Flat);
                VemoPipePoint* p = pipe->start_gen_polygon(count, fill);
                for (VemoLong i = 0; i < count; ++i) {
                    p[i] = point(value(), value(), value() - 2.0f, value(), value(), value(), value());
                    p[i].w = 1.0f;
                }
                try {
                    pipe->end_gen_polygon();
                } catch (const VemoError&) {
                    // A full point pool refuses the polygon; the frame goes on.
                }
            }
            // Vertex lists of thousands of vertices in every drawing mode; a polygon of more
            // points than the pool holds is refused with 42.
            for (int n = 0; n < 6; ++n) {
                std::vector<VemoRenderVertex> vertices(size_t(1000 + rng() % 3000));
                for (VemoRenderVertex& v : vertices) {
                    v.position = Vemo3DPoint(value(), value(), value() - 2.0f);
                    v.color = VemoFARGBColor{{value(), value(), value()}, value()};
                }
                pipe->set_fill_mode(vrx_FillMode(rng() % 3));
                try {
                    pipe->draw(vertices, vrx_RenderDrawMode(rng() % 8));
                } catch (const VemoError&) {
                }
            }
            port->send_polygons();
        }
    }
    EXPECT_GT(lit().size(), 1000u);  // much of it was drawn
    EXPECT_TRUE(rig().guards_intact());
}

}  // namespace
