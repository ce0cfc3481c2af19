// The software render port on the real video engine (SDL's dummy driver) and on a fake engine of
// 16- or 32-bit modes: which buffer a port gets for its bounds, its window and the screen; the
// clears; the shared depth buffer; the frame's order, pick frames, lost buffers, a failed depth
// allocation and capture_frame. Guard bands around the fake buffers are checked after each test.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Renderers/VRXPortRigs.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "World/VemoPickRequest.h"
#include "fakes/ClippedThenClearingLayers.h"
#include "fakes/MessageRecorder.h"
#include "fakes/OwnRectangleLayers.h"

namespace {

VemoFARGBColor color(float r, float g, float b, float a = 1.0f) {
    VemoFARGBColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

// Hears a port's frames: counts the draw broadcasts and keeps the interface each carried; may
// run an action inside the frame.
struct FrameListener : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_RenderPortDraw) return;
        ++draws;
        interface = static_cast<VemoRendererInterface*>(data);
        if (action) action(interface);
    }
    int draws = 0;
    VemoRendererInterface* interface = nullptr;
    std::function<void(VemoRendererInterface*)> action;
};

void expect_rect(const VemoRect& r, const VemoRect& expected) {
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(Platforms, VRXPortTest,
                         ::testing::Values(VRXPlatform::DummySDL, VRXPlatform::Fake16, VRXPlatform::Fake32),
                         [](const ::testing::TestParamInfo<VRXPlatform>& info) {
                             return platform_name(info.param);
                         });

TEST_P(VRXPortTest, TheBufferCoversTheBoundsInsideTheWindowOnTheScreen) {
    struct Case {
        const char* what;
        VemoRect window;  // left, top, width, height on a 1024 x 768 screen at (0, 0)
        VemoRect bounds;
        bool buffer;
        VemoRect visible;
    };
    const Case cases[] = {
        {"inside the window", {100, 100, 320, 200}, {10, 20, 110, 70}, true, {10, 20, 110, 70}},
        {"past the right and bottom edges",
         {100, 100, 320, 200},
         {200, 150, 400, 300},
         true,
         {200, 150, 320, 200}},
        {"from left of and above the window",
         {100, 100, 320, 200},
         {-10, -20, 50, 30},
         true,
         {-10, -20, 50, 30}},
        {"empty bounds", {100, 100, 320, 200}, {30, 30, 30, 60}, false, {30, 30, 30, 60}},
        {"reversed bounds", {100, 100, 320, 200}, {50, 50, 40, 60}, false, {50, 50, 40, 60}},
        {"wholly right of the window", {100, 100, 320, 200}, {400, 0, 500, 100}, false, {400, 0, 320, 100}},
        {"window partly off left and top", {-100, -50, 320, 200}, {0, 0, 320, 200}, true, {0, 0, 320, 200}},
        {"window partly off right and bottom",
         {900, 700, 320, 200},
         {0, 0, 320, 200},
         true,
         {0, 0, 320, 200}},
        {"window wholly off right", {1024, 0, 320, 200}, {0, 0, 320, 200}, false, {0, 0, 0, 0}},
        {"window wholly off left", {-320, 0, 320, 200}, {0, 0, 320, 200}, false, {0, 0, 0, 0}},
        {"window wholly below", {0, 768, 320, 200}, {0, 0, 320, 200}, false, {0, 0, 0, 0}},
        {"window wholly above", {0, -200, 320, 200}, {0, 0, 320, 200}, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig().set_window(int16_t(c.window.left), int16_t(c.window.top), int16_t(c.window.right),
                         int16_t(c.window.bottom));
        VemoVRXRenderPort* port = rig().new_port(c.bounds);
        FrameListener frames;
        port->addlistener(&frames);
        EXPECT_EQ(port->begin_render(), c.buffer);
        if (c.buffer) port->end_render();
        ASSERT_EQ(port->offscreen != nullptr, c.buffer);
        expect_rect(port->visible_bounds, c.visible);
        VemoRect view{};
        port->get_view_bounds(view);
        expect_rect(view, c.visible);
        if (c.buffer) {
            const VemoLong w = c.visible.right - c.visible.left;
            const VemoLong h = c.visible.bottom - c.visible.top;
            EXPECT_EQ(port->offscreen->width, w);
            EXPECT_EQ(port->offscreen->height, h);
            EXPECT_EQ(port->offscreen->pixel_format, sixteen_bits() ? vrx_Offscreen16 : vrx_Offscreen32);
            EXPECT_EQ(port->pixel_format, port->offscreen->pixel_format);
            EXPECT_EQ(port->view_width, float(w));
            EXPECT_EQ(port->view_height, float(h));
            EXPECT_EQ(port->xscale, float(w) * 0.5f - 0.1f);
            EXPECT_EQ(port->yscale, float(h) * 0.5f - 0.1f);
            EXPECT_EQ(port->zrowbytes, w * 2);
            EXPECT_TRUE(port->uses_zbuffer());
        } else {
            // A skipped frame broadcasts nothing.
            port->render();
            EXPECT_EQ(frames.draws, 0);
        }
        delete port;
    }
}

TEST_P(VRXPortTest, TheBufferIsKeptWhileTheVisibleRectangleStaysAndMadeAgainWhenItChanges) {
    rig().set_window(0, 0, 320, 200);
    VemoRect bounds{0, 0, 100, 50};
    VemoVRXRenderPort* port = rig().new_port(bounds);
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    VemoOffscreenBuffer* first = port->offscreen;
    const size_t buffers = rig().engine->offscreen_buffers.size();
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    EXPECT_EQ(port->offscreen, first);
    EXPECT_EQ(rig().engine->offscreen_buffers.size(), buffers);

    // A narrower window limits the same bounds differently.
    rig().set_window(0, 0, 80, 200);
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    EXPECT_EQ(port->offscreen->width, 80);
    EXPECT_EQ(rig().engine->offscreen_buffers.size(), buffers);  // the old one went

    VemoRect smaller{0, 0, 40, 30};
    port->set_bounds(smaller);
    EXPECT_EQ(port->offscreen->width, 80);  // nothing until the next frame
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    EXPECT_EQ(port->offscreen->width, 40);
    EXPECT_EQ(port->offscreen->height, 30);

    // Without a window the buffer goes.
    VemoWindow* window = rig().target->window;
    rig().target->window = nullptr;
    EXPECT_FALSE(port->begin_render());
    EXPECT_EQ(port->offscreen, nullptr);
    rig().target->window = window;
    delete port;
}

TEST_P(VRXPortTest, AFreshBufferIsZeroAndAFreshDepthBufferLiesBehindEverything) {
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 64, 48});
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    for (VemoLong y = 0; y < 48; ++y)
        for (VemoLong x = 0; x < 64; ++x) ASSERT_EQ(buffer_pixel(port->offscreen, x, y), 0u);
    ASSERT_NE(VemoVRXRenderPort::zbuffer, nullptr);
    ASSERT_EQ(VemoVRXRenderPort::zbuffer_length, 64 * 48);
    for (VemoLong i = 0; i < 64 * 48; ++i) ASSERT_EQ(VemoVRXRenderPort::zbuffer[i], 0xFFFF);
    delete port;
}

TEST_P(VRXPortTest, ClearColorbufferClampsEachChannelAndFillsWholeWords) {
    struct Case {
        const char* what;
        VemoFARGBColor c;
        uint16_t word16;
        uint32_t word32;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"red 1, green 0.5, blue 0", color(1.0f, 0.5f, 0.0f), uint16_t(31 << 10 | 15 << 5), 0x00FF7F00u},
        {"alpha is not used", color(0.0f, 0.0f, 1.0f, 0.0f), 31, 0x000000FFu},
        {"above 1 is full, below 0 is none", color(1.5f, -0.5f, 2.0f), uint16_t(31 << 10 | 31), 0x00FF00FFu},
        {"NaN is none", color(nan, 1.0f, nan), uint16_t(31 << 5), 0x0000FF00u},
        {"just below full", color(0.999f, 0.25f, 0.125f), uint16_t(31 << 10 | 7 << 5 | 3), 0x00FF3F1Fu},
    };
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 21, 9});  // odd width: no pairs of pixels
    ASSERT_TRUE(port->begin_render());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VemoFARGBColor col = c.c;
        port->clear_colorbuffer(col, nullptr);
        const uint32_t expected = sixteen_bits() ? c.word16 : c.word32;
        for (VemoLong y = 0; y < 9; ++y)
            for (VemoLong x = 0; x < 21; ++x)
                ASSERT_EQ(buffer_pixel(port->offscreen, x, y), expected) << x << "," << y;
        if (sixteen_bits()) {
            EXPECT_EQ(expected & 0x8000u, 0u);
        }
    }
    port->end_render();
    delete port;
}

TEST_P(VRXPortTest, ClearColorbufferOfARectangleFillsOnlyItsPartInsideTheBuffer) {
    struct Case {
        const char* what;
        VemoRect rect;
        VemoRect filled;  // empty when nothing is filled
    };
    const Case cases[] = {
        {"inside", {2, 3, 5, 7}, {2, 3, 5, 7}},
        {"over the top left", {-5, -5, 3, 2}, {0, 0, 3, 2}},
        {"over every edge", {-1, -1, 40, 40}, {0, 0, 20, 10}},
        {"from the right edge", {20, 0, 25, 5}, {0, 0, 0, 0}},
        {"from the bottom edge", {0, 10, 5, 12}, {0, 0, 0, 0}},
        {"reversed", {6, 6, 2, 2}, {0, 0, 0, 0}},
    };
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 20, 10});
    ASSERT_TRUE(port->begin_render());
    const uint32_t white = sixteen_bits() ? 0x7FFFu : 0x00FFFFFFu;
    const uint32_t red = sixteen_bits() ? 0x7C00u : 0x00FF0000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VemoFARGBColor w = color(1, 1, 1);
        VemoFARGBColor r = color(1, 0, 0);
        port->clear_colorbuffer(w, nullptr);
        VemoRect rect = c.rect;
        port->clear_colorbuffer(r, &rect);
        for (VemoLong y = 0; y < 10; ++y) {
            for (VemoLong x = 0; x < 20; ++x) {
                const bool inside =
                    x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
                ASSERT_EQ(buffer_pixel(port->offscreen, x, y), inside ? red : white) << x << "," << y;
            }
        }
    }
    port->end_render();
    delete port;
}

TEST_P(VRXPortTest, ClearZbufferChangesExactlyTheEntriesOfItsRectangle) {
    struct Case {
        const char* what;
        bool whole;
        VemoRect rect;
        VemoRect cleared;
    };
    const Case cases[] = {
        {"10 x 5 at (20, 30)", false, {20, 30, 30, 35}, {20, 30, 30, 35}},
        {"the whole buffer", true, {}, {0, 0, 64, 48}},
        {"over the right and bottom edges", false, {60, 40, 80, 60}, {60, 40, 64, 48}},
        {"over the left and top edges", false, {-3, -2, 2, 1}, {0, 0, 2, 1}},
        {"from the right edge", false, {64, 0, 70, 10}, {0, 0, 0, 0}},
        {"ending at the top edge", false, {0, -5, 10, 0}, {0, 0, 0, 0}},
        {"reversed", false, {10, 10, 5, 5}, {0, 0, 0, 0}},
    };
    // A bigger port first: the shared buffer is longer than this port's grid, whose rows
    // follow the port's own z row bytes.
    VemoVRXRenderPort* big = rig().new_port(VemoRect{0, 0, 100, 60});
    ASSERT_TRUE(big->begin_render());
    big->end_render();
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 64, 48});
    ASSERT_TRUE(port->begin_render());
    ASSERT_EQ(port->zrowbytes, 128);
    ASSERT_TRUE(port->uses_zbuffer());
    const VemoLong length = VemoVRXRenderPort::zbuffer_length;
    ASSERT_EQ(length, 6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (VemoLong i = 0; i < length; ++i) VemoVRXRenderPort::zbuffer[i] = 0x1234;
        VemoRect rect = c.rect;
        port->clear_zbuffer(c.whole ? nullptr : &rect);
        VemoLong changed = 0;
        for (VemoLong i = 0; i < length; ++i) {
            const VemoLong x = i % 64;
            const VemoLong y = i / 64;
            const bool inside =
                x >= c.cleared.left && x < c.cleared.right && y >= c.cleared.top && y < c.cleared.bottom;
            ASSERT_EQ(VemoVRXRenderPort::zbuffer[i], inside ? 0xFFFF : 0x1234) << i;
            if (inside) ++changed;
        }
        EXPECT_EQ(changed, (c.cleared.right - c.cleared.left) * (c.cleared.bottom - c.cleared.top));
    }
    port->end_render();
    delete port;
    delete big;
}

TEST_P(VRXPortTest, APortOfARendererWithoutDepthMakesAndUsesNoDepthBuffer) {
    VemoVRXRenderPort* port = rig(0).new_port(VemoRect{0, 0, 64, 48});
    EXPECT_FALSE(rig().renderer()->zbuffer_wanted);
    ASSERT_TRUE(port->begin_render());
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, nullptr);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 0);
    EXPECT_EQ(port->zrowbytes, 0);
    EXPECT_FALSE(port->uses_zbuffer());
    port->clear_zbuffer(nullptr);  // nothing to clear, nothing touched
    port->end_render();
    delete port;
}

TEST_P(VRXPortTest, TheSharedDepthBufferGrowsOutlivesOnePortAndGoesWithTheLast) {
    rig().set_window(0, 0, 800, 600);
    VemoVRXRenderPort* small = rig().new_port(VemoRect{0, 0, 320, 200});
    VemoVRXRenderPort* large = rig().new_port(VemoRect{0, 0, 640, 480});
    EXPECT_EQ(VemoVRXRenderPort::port_counter, 2);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, nullptr);  // nothing before a frame

    small->render();
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 320 * 200);
    large->render();
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 640 * 480);
    const uint16_t* grown = VemoVRXRenderPort::zbuffer;
    small->render();  // the smaller port uses the larger buffer as it is
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, grown);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 640 * 480);
    EXPECT_TRUE(small->uses_zbuffer());

    delete large;
    EXPECT_EQ(VemoVRXRenderPort::port_counter, 1);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, grown);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 640 * 480);
    small->render();
    delete small;
    EXPECT_EQ(VemoVRXRenderPort::port_counter, 0);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, nullptr);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 0);
}

TEST_P(VRXPortTest, AFrameBroadcastsThePipelineThenCopiesTheBufferAtTheVisibleCorner) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* port = rig().new_port(VemoRect{30, 40, 130, 90});
    FrameListener frames;
    const uint32_t blue = sixteen_bits() ? 31u : 0xFFu;
    frames.action = [&](VemoRendererInterface*) {
        // Inside the frame the buffer is there to draw into.
        ASSERT_NE(port->offscreen, nullptr);
        VemoFARGBColor b = color(0, 0, 1);
        port->clear_colorbuffer(b, nullptr);
    };
    port->addlistener(&frames);
    rig().renderer()->render();
    EXPECT_EQ(frames.draws, 1);
    EXPECT_EQ(frames.interface, static_cast<VemoRendererInterface*>(port->pipeline));
    EXPECT_EQ(buffer_pixel(port->offscreen, 99, 49), blue);
    if (auto* fake = dynamic_cast<VemoFakePixelVideoEngine*>(rig().engine)) {
        auto* buffer = static_cast<VemoFakePixelBuffer*>(port->offscreen);
        ASSERT_EQ(buffer->draws.size(), 1u);
        EXPECT_EQ(buffer->draws[0].window, rig().window);
        EXPECT_EQ(buffer->draws[0].x, 30);
        EXPECT_EQ(buffer->draws[0].y, 40);
        EXPECT_EQ(buffer->lock_count, 0);
        EXPECT_EQ(fake->flips, 1);
    }
    delete port;
}

TEST_P(VRXPortTest, APickFrameNeitherRasterizesCopiesNorFlips) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 64, 48});
    FrameListener frames;
    // A triangle over the whole port, as a world would draw it.
    frames.action = [](VemoRendererInterface* ri) {
        std::vector<VemoRenderVertex> vertices(3);
        const float xy[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        for (int i = 0; i < 3; ++i) {
            VemoRenderVertex& v = vertices[size_t(i)];
            v.position.x = xy[i][0];
            v.position.y = xy[i][1];
            v.position.z = 0;
            v.position.w = 1;
            v.color = color(1, 1, 1);
        }
        ri->set_picking_id(7);
        ri->draw(vertices, vrx_RenderDraw_Triangles);
    };
    port->addlistener(&frames);
    auto* sdl = dynamic_cast<DummySDLRig*>(&rig());
    if (sdl != nullptr) {
        ASSERT_TRUE(sdl->paint_surface(0x404040));
    }
    VemoPickRequest request;
    rig().renderer()->listen_to_message(vrsg_RenderFrame, &request);
    EXPECT_EQ(frames.draws, 1);
    ASSERT_NE(port->offscreen, nullptr);
    for (VemoLong y = 0; y < 48; ++y)
        for (VemoLong x = 0; x < 64; ++x) ASSERT_EQ(buffer_pixel(port->offscreen, x, y), 0u);
    if (sdl != nullptr) {
        // The zero buffer was not copied over the grey surface.
        EXPECT_EQ(sdl->surface_pixel(0, 0), 0x404040u);
        EXPECT_EQ(sdl->surface_pixel(63, 47), 0x404040u);
    }
    if (auto* fake = dynamic_cast<VemoFakePixelVideoEngine*>(rig().engine)) {
        EXPECT_TRUE(static_cast<VemoFakePixelBuffer*>(port->offscreen)->draws.empty());
        EXPECT_EQ(fake->flips, 0);
    }
    // The same frame without a pick rasterizes the triangle over the port and copies it.
    rig().renderer()->listen_to_message(vrsg_RenderFrame, nullptr);
    EXPECT_EQ(frames.draws, 2);
    EXPECT_NE(buffer_pixel(port->offscreen, 0, 0), 0u);
    EXPECT_NE(buffer_pixel(port->offscreen, 40, 30), 0u);
    if (sdl != nullptr) {
        EXPECT_EQ(sdl->surface_pixel(0, 0), buffer_pixel(port->offscreen, 0, 0) & 0xFFFFFFu);
        EXPECT_EQ(sdl->surface_pixel(40, 30), buffer_pixel(port->offscreen, 40, 30) & 0xFFFFFFu);
        EXPECT_EQ(sdl->surface_pixel(64, 48), 0x404040u);
    }
    if (auto* fake = dynamic_cast<VemoFakePixelVideoEngine*>(rig().engine)) {
        EXPECT_EQ(static_cast<VemoFakePixelBuffer*>(port->offscreen)->draws.size(), 1u);
        EXPECT_EQ(fake->flips, 1);
    }
    delete port;
}

TEST_P(VRXPortTest, ABufferDeletedByItsEngineIsMadeAgainAtTheNextFrame) {
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 64, 48});
    port->render();
    ASSERT_NE(port->offscreen, nullptr);
    rig().engine->delete_offscreen_buffers();
    EXPECT_EQ(port->offscreen, nullptr);
    FrameListener frames;
    port->addlistener(&frames);
    port->render();
    EXPECT_EQ(frames.draws, 1);
    ASSERT_NE(port->offscreen, nullptr);
    EXPECT_EQ(port->offscreen->width, 64);
    EXPECT_EQ(rig().engine->offscreen_buffers.size(), 1u);
    // Another buffer's deletion, or any other message, leaves the port's alone.
    port->listen_to_message(vrsg_RenderPortDraw, nullptr);
    EXPECT_NE(port->offscreen, nullptr);
    delete port;
    EXPECT_TRUE(rig().engine->offscreen_buffers.empty());
}

TEST_P(VRXPortTest, AFailedDepthAllocationRaises1AndThePortDrawsWithoutDepth) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 64, 48});
    VemoVRXRenderPort::zbuffer_allocation_failures = 1;
    try {
        port->render();
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OutOfMemory);
        EXPECT_EQ(e.result_code, 0);
        EXPECT_TRUE(e.message.empty());
    }
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, nullptr);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 0);
    ASSERT_NE(port->offscreen, nullptr);  // kept
    EXPECT_FALSE(port->uses_zbuffer());

    // A capture with memory still short gives the picture; it tries no allocation, and the
    // refusal stands for the frames.
    VemoVRXRenderPort::zbuffer_allocation_failures = 1;
    VemoCanvas shot;
    EXPECT_NO_THROW(port->capture_frame(shot));
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_allocation_failures, 1);
    VemoVRXRenderPort::zbuffer_allocation_failures = 0;

    // The next frames draw without depth and do not try again.
    FrameListener frames;
    frames.action = [&](VemoRendererInterface*) { port->clear_zbuffer(nullptr); };
    port->addlistener(&frames);
    port->render();
    port->render();
    EXPECT_EQ(frames.draws, 2);
    EXPECT_EQ(VemoVRXRenderPort::zbuffer, nullptr);
    if (dynamic_cast<VemoFakePixelVideoEngine*>(rig().engine) != nullptr) {
        EXPECT_EQ(static_cast<VemoFakePixelBuffer*>(port->offscreen)->draws.size(), 2u);
    }
    // A new visible rectangle tries again.
    VemoRect other{0, 0, 60, 40};
    port->set_bounds(other);
    port->render();
    EXPECT_EQ(VemoVRXRenderPort::zbuffer_length, 60 * 40);
    EXPECT_TRUE(port->uses_zbuffer());
    delete port;
}

TEST_P(VRXPortTest, DepthSettingsAreKeptUncheckedFromFrameToFrame) {
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 16, 16});
    vrx_ZBufferTest test{};
    vrx_ZBufferWrite write{};
    vrx_ZBufferFunc func{};
    port->get_zbuffer_info(test, write, func);
    EXPECT_EQ(int(test), 0);
    EXPECT_EQ(int(write), 0);
    EXPECT_EQ(int(func), 0);
    port->set_zbuffer_test(vrx_ZBufferTest(1));
    port->set_zbuffer_write(vrx_ZBufferWrite(7));
    port->set_zbuffer_func(vrx_ZBufferFunc(42));
    port->render();
    port->render();
    port->get_zbuffer_info(test, write, func);
    EXPECT_EQ(int(test), 1);
    EXPECT_EQ(int(write), 7);
    EXPECT_EQ(int(func), 42);
    EXPECT_EQ(port->get_target(), rig().target);
    delete port;
}

TEST_P(VRXPortTest, CaptureFrameTurnsBufferWordsIntoRedFirstPixels) {
    struct Case {
        const char* what;
        uint32_t word;
        uint8_t rgba[4];
    };
    const Case cases16[] = {
        {"0xFFFF", 0xFFFF, {255, 255, 255, 255}},
        {"fields 16, bit 15 clear", 16u << 10 | 16u << 5 | 16u, {131, 131, 131, 0}},
        {"blue 31 with bit 15", 0x801F, {0, 0, 255, 255}},
        {"red 1, green 2, blue 30", 1u << 10 | 2u << 5 | 30u, {8, 16, 246, 0}},
    };
    const Case cases32[] = {
        {"alpha in the top byte", 0x80123456u, {0x12, 0x34, 0x56, 0x80}},
        {"a clear's word", 0x00FF7F00u, {255, 127, 0, 0}},
        {"white", 0xFFFFFFFFu, {255, 255, 255, 255}},
    };
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 5, 3});
    port->render();
    ASSERT_NE(port->offscreen, nullptr);
    const bool sixteen = sixteen_bits();
    const Case* begin = sixteen ? cases16 : cases32;
    const Case* end = sixteen ? std::end(cases16) : std::end(cases32);
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        fill_buffer(port->offscreen, 0);
        set_buffer_pixel(port->offscreen, 3, 2, c->word);
        VemoCanvas canvas;
        port->capture_frame(canvas);
        ASSERT_EQ(canvas.width, 5);
        ASSERT_EQ(canvas.height, 3);
        canvas.lock(1);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
        const uint8_t* p = bytes + (2 * 5 + 3) * 4;
        EXPECT_EQ(p[0], c->rgba[0]);
        EXPECT_EQ(p[1], c->rgba[1]);
        EXPECT_EQ(p[2], c->rgba[2]);
        EXPECT_EQ(p[3], c->rgba[3]);
        EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);  // a zero word elsewhere
        canvas.unlock();

        // An alpha-first canvas receives the same colours in its own byte order.
        VemoCanvas alpha_first;
        alpha_first.flags = vrc_CanvasARGB;
        port->capture_frame(alpha_first);
        alpha_first.lock(1);
        const uint8_t* q = reinterpret_cast<const uint8_t*>(alpha_first.pixels) + (2 * 5 + 3) * 4;
        EXPECT_EQ(std::vector<uint8_t>(q, q + 4), (std::vector<uint8_t>{c->rgba[3], c->rgba[0], c->rgba[1], c->rgba[2]}));
        alpha_first.unlock();
    }
    delete port;
}

TEST_P(VRXPortTest, CaptureFrameWithoutABufferLeavesTheCanvasAlone) {
    VemoVRXRenderPort* port = rig().new_port(VemoRect{10, 10, 10, 20});  // empty
    VemoCanvas canvas;
    canvas.create(2, 2, nullptr);
    canvas.lock(2);
    canvas.pixels[0] = 0x11223344u;
    canvas.unlock();
    port->capture_frame(canvas);
    EXPECT_EQ(canvas.width, 2);
    canvas.lock(1);
    EXPECT_EQ(canvas.pixels[0], 0x11223344u);
    canvas.unlock();
    delete port;
}

// The red, green and blue bytes of pixel (x, y) of a capture.
std::vector<uint8_t> rgb_at(const VemoCanvas& shot, VemoLong x, VemoLong y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(shot.pixels) + (size_t(y) * size_t(shot.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

const std::vector<uint8_t> rgb_red{255, 0, 0}, rgb_blue{0, 0, 255}, rgb_black{0, 0, 0};

// Clears the frame to black and draws in device coordinates from here on.
void clear_black_in_device_coordinates(VemoPipeline& p) {
    VemoFARGBColor black = color(0, 0, 0);
    p.clear_colorbuffer(black, nullptr);
    VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    p.set_model_view(id);
    p.set_projection(id);
}

// A layer with its own rectangle, followed through the pipeline and the port to the pixels: its
// picture lands in its rectangle in every frame, the first included, and the layer before it
// keeps the rest. The rectangle's outermost pixels may go either way.
TEST_P(VRXPortTest, ALayersOwnRectangleHoldsItsPictureInEveryFrame) {
    rig().set_window(0, 0, 320, 200);
    VemoRect bounds{0, 0, 320, 200};
    VemoVRXRenderPort* port = rig().new_port(bounds);
    OwnRectangleLayers scene(VemoRect{100, 50, 200, 150});
    FrameListener frames;
    frames.action = [&](VemoRendererInterface* ri) { scene.render(ri, bounds); };
    port->addlistener(&frames);
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        port->render();
        VemoCanvas shot;
        port->capture_frame(shot);
        ASSERT_EQ(shot.width, 320);
        shot.lock(1);
        int wrong = 0;
        for (VemoLong y = 0; y < 200; ++y)
            for (VemoLong x = 0; x < 320; ++x) {
                const bool well_inside = scene.inside(x - 1, y - 1) && scene.inside(x + 1, y + 1);
                if (!scene.inside(x, y) && rgb_at(shot, x, y) != rgb_blue) ++wrong;
                if (well_inside && rgb_at(shot, x, y) != rgb_red) ++wrong;
            }
        shot.unlock();
        EXPECT_EQ(wrong, 0);
    }
    delete port;
}

// A layer that clips itself to a corner, followed by one that clears the whole view: the clear
// reaches the whole port, as it does in OpenGL.
TEST_P(VRXPortTest, AClearOfTheWholeViewIgnoresTheClippingOfAnEarlierLayer) {
    rig().set_window(0, 0, 320, 200);
    VemoRect bounds{0, 0, 320, 200};
    VemoVRXRenderPort* port = rig().new_port(bounds);
    for (const bool clear_depth_too : {false, true}) {
        SCOPED_TRACE(clear_depth_too);
        ClippedThenClearingLayers scene(VemoRect{0, 0, 100, 100}, clear_depth_too);
        FrameListener frames;
        frames.action = [&](VemoRendererInterface* ri) { scene.render(ri, bounds); };
        port->addlistener(&frames);
        port->render();
        port->removelistener(&frames);
        VemoCanvas shot;
        port->capture_frame(shot);
        ASSERT_EQ(shot.width, 320);
        shot.lock(1);
        int wrong = 0;
        for (VemoLong y = 0; y < 200; ++y)
            for (VemoLong x = 0; x < 320; ++x)
                if (rgb_at(shot, x, y) != rgb_blue) ++wrong;
        shot.unlock();
        EXPECT_EQ(wrong, 0);
    }
    delete port;
}

// The queue keeps canvases (surfaces) and their texels (textured polygons) by address until the
// frame ends. A canvas deleted or made again at another size in the middle of the frame: what
// was drawn with it before still appears, and nothing reads it afterwards (the texture it gave
// is dropped, so later polygons go untextured).
TEST_P(VRXPortTest, ACanvasDeletedOrMadeAgainDuringAFrameStillAppears) {
    rig().set_window(0, 0, 320, 200);
    for (const bool textured : {false, true}) {
        for (const bool deleted : {true, false}) {
            SCOPED_TRACE(std::string(textured ? "textured polygons" : "a surface") +
                         (deleted ? ", canvas deleted" : ", canvas made again"));
            VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 320, 200});
            auto canvas = std::make_unique<VemoCanvas>();
            canvas->create(16, 16, nullptr);
            canvas->fill(VemoARGBColor{{0xFFFF, 0, 0}, 0xFFFF}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                         0xFFFFFFFF);
            ASSERT_TRUE(port->begin_render());
            VemoPipeline& p = *port->pipeline;
            clear_black_in_device_coordinates(p);
            VemoFARGBColor white = color(1, 1, 1);
            // A quad from left to right and from -0.5 to 0.5 in device coordinates.
            const auto quad = [&](float left, float right) {
                std::vector<VemoRenderVertex> v(4);
                const float xs[4] = {left, right, right, left}, ys[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
                for (int k = 0; k < 4; ++k) {
                    v[size_t(k)].position = Vemo3DPoint(xs[k], ys[k], 0);
                    v[size_t(k)].color = white;
                    v[size_t(k)].u = k == 1 || k == 2 ? 1.0f : 0.0f;
                    v[size_t(k)].v = k >= 2 ? 1.0f : 0.0f;
                }
                p.draw(v, vrx_RenderDraw_TriangleFan);
            };
            if (textured) {
                p.set_texture(canvas.get());
                quad(-0.5f, 0.5f);
            } else {
                p.draw_surface(canvas.get(), -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, white);
            }
            if (deleted)
                canvas.reset();
            else
                canvas->create(4, 4, nullptr);  // zeroed pixels of another size
            if (textured) quad(-1.0f, -0.6f);  // the texture is gone: drawn untextured, left of the square
            port->end_render();

            VemoCanvas shot;
            port->capture_frame(shot);
            shot.lock(1);
            EXPECT_EQ(rgb_at(shot, 160, 100), rgb_red);
            EXPECT_EQ(rgb_at(shot, 100, 100), rgb_red);
            EXPECT_EQ(rgb_at(shot, 219, 100), rgb_red);
            EXPECT_EQ(rgb_at(shot, 160, 20), rgb_black);  // above the square
            if (textured) {
                EXPECT_EQ(rgb_at(shot, 30, 100), (std::vector<uint8_t>{255, 255, 255}));
            }
            shot.unlock();
            EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
            delete port;
        }
    }
}

// A quad of one colour from left to right and from -0.5 to 0.5 in device coordinates, at depth z.
void draw_quad(VemoRendererInterface& ri, float left, float right, float z, VemoFARGBColor c) {
    std::vector<VemoRenderVertex> v(4);
    const float xs[4] = {left, right, right, left}, ys[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        v[size_t(k)].position = Vemo3DPoint(xs[k], ys[k], z);
        v[size_t(k)].color = c;
    }
    ri.draw(v, vrx_RenderDraw_TriangleFan);
}

// Clears, then queues a red quad near the eye and a green one behind it across the whole width,
// depth-tested: where depth works, the red one stays in front.
void draw_red_before_green(VemoPipeline& p) {
    clear_black_in_device_coordinates(p);
    p.clear_zbuffer(nullptr);
    p.set_zbuffer_test(vrx_ZTest_On);
    p.set_zbuffer_write(vrx_ZWrite_On);
    p.set_zbuffer_func(vrx_ZFunc_Less);
    draw_quad(p, -0.5f, 0.5f, 0.2f, color(1, 0, 0));
    draw_quad(p, -1.0f, 1.0f, 0.8f, color(0, 1, 0));
}

// The picture a 320 x 200 port's frame of draw_red_before_green leaves when depth worked: red in
// the middle, the green behind it only where the red does not cover it.
void expect_red_before_green(VemoVRXRenderPort& port) {
    VemoCanvas shot;
    port.capture_frame(shot);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    shot.lock(1);
    EXPECT_EQ(rgb_at(shot, 160, 100), rgb_red);
    EXPECT_EQ(rgb_at(shot, 100, 70), rgb_red);
    EXPECT_EQ(rgb_at(shot, 20, 100), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(rgb_at(shot, 300, 120), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(rgb_at(shot, 160, 20), rgb_black);  // above both quads
    shot.unlock();
}

// The frame's queue and depth buffer are the program's, so a frame of another software port
// drawn in the middle of a frame (a world rendered into a canvas) must leave the outer frame
// what it queued and the depth it tested against. The outer frame (a port smaller than the
// inner one, whose buffer makes the depth buffer grow) clears, queues a red quad, then a white
// one behind it that the depth test hides where they overlap; the inner frame clears to blue and
// covers its whole view with a green quad in front of everything. The outer frame's picture is
// the same as without the inner frame.
TEST_P(VRXPortTest, AFrameDrawnInsideAnotherLeavesTheOuterFramesQueueAndDepth) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* outer = rig().new_port(VemoRect{0, 0, 160, 100});
    VemoVRXRenderPort* inner = rig().new_port(VemoRect{0, 0, 320, 200});
    FrameListener inner_frames;
    inner_frames.action = [&](VemoRendererInterface* ri) {
        VemoFARGBColor blue = color(0, 0, 1);
        ri->clear_colorbuffer(blue, nullptr);
        ri->clear_zbuffer(nullptr);
        VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
        ri->set_model_view(id);
        ri->set_projection(id);
        draw_quad(*ri, -1.0f, 1.0f, -0.9f, color(0, 1, 0));
    };
    inner->addlistener(&inner_frames);
    inner->set_zbuffer_test(vrx_ZTest_On);
    inner->set_zbuffer_write(vrx_ZWrite_On);
    inner->set_zbuffer_func(vrx_ZFunc_Always);

    auto outer_frame = [&](bool with_inner, VemoCanvas& shot) {
        EXPECT_TRUE(outer->begin_render());
        VemoPipeline& p = *outer->pipeline;
        VemoFARGBColor black = color(0, 0, 0);
        p.clear_colorbuffer(black, nullptr);
        p.clear_zbuffer(nullptr);
        VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
        p.set_model_view(id);
        p.set_projection(id);
        p.set_zbuffer_test(vrx_ZTest_On);
        p.set_zbuffer_write(vrx_ZWrite_On);
        p.set_zbuffer_func(vrx_ZFunc_Less);
        draw_quad(p, -1.0f, 0.2f, 0.5f, color(1, 0, 0));
        if (with_inner) {
            inner->render();
            EXPECT_EQ(VemoVRXRenderPort::open_frame, outer);
        }
        draw_quad(p, -0.2f, 1.0f, 0.8f, color(1, 1, 1));
        outer->end_render();
        EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
        outer->capture_frame(shot);
    };

    VemoCanvas alone, around;
    outer_frame(false, alone);
    outer_frame(true, around);
    EXPECT_EQ(inner_frames.draws, 1);
    ASSERT_EQ(around.width, alone.width);
    ASSERT_EQ(around.height, alone.height);
    alone.lock(1);
    around.lock(1);
    // What the outer frame drew: red, red over white, white, the black clear around them.
    EXPECT_EQ(rgb_at(alone, 20, 50), rgb_red);
    EXPECT_EQ(rgb_at(alone, 80, 50), rgb_red);
    EXPECT_EQ(rgb_at(alone, 140, 50), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(rgb_at(alone, 80, 10), rgb_black);
    int different = 0;
    for (VemoLong y = 0; y < alone.height; ++y)
        for (VemoLong x = 0; x < alone.width; ++x)
            if (rgb_at(alone, x, y) != rgb_at(around, x, y)) ++different;
    EXPECT_EQ(different, 0);
    around.unlock();
    alone.unlock();
    // The inner port's own frame is whole too.
    VemoCanvas inner_shot;
    inner->capture_frame(inner_shot);
    inner_shot.lock(1);
    EXPECT_EQ(rgb_at(inner_shot, 160, 100), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(rgb_at(inner_shot, 160, 10), rgb_blue);
    inner_shot.unlock();
    delete inner;
    delete outer;
}

// A port that keeps its rectangle keeps its buffer from frame to frame, but the depth buffer it
// works with is the one of the level its frame is in: a frame drawn inside another's has a level
// of its own, which may have no depth buffer yet or a smaller one that another port left. In
// each case the port's frame clears, then queues a red quad near the eye and a green one behind
// it across the whole width: the red one stays in front.
TEST_P(VRXPortTest, APortThatDrewBeforeTestsDepthInEveryLevelItsFrameIsIn) {
    rig().set_window(0, 0, 320, 200);
    enum class Order { AloneThenInside, AfterASmallerPortInside, InsideThenAlone };
    struct Case {
        const char* name;
        Order order;
    };
    const Case cases[] = {
        {"drawn alone, then inside another frame", Order::AloneThenInside},
        {"drawn alone, then inside another frame after a smaller port", Order::AfterASmallerPortInside},
        {"drawn inside a smaller port's frame, then alone", Order::InsideThenAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 320, 200});
        VemoVRXRenderPort* outer = rig().new_port(VemoRect{0, 0, 32, 24});
        VemoVRXRenderPort* small = rig().new_port(VemoRect{0, 0, 40, 30});
        FrameListener frames;
        frames.action = [&](VemoRendererInterface*) { draw_red_before_green(*port->pipeline); };
        port->addlistener(&frames);
        FrameListener outer_frames;
        outer->addlistener(&outer_frames);
        const auto inside_outer = [&](std::function<void()> inner) {
            outer_frames.action = [&](VemoRendererInterface*) { inner(); };
            outer->render();
            EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
        };
        switch (c.order) {
            case Order::AloneThenInside:
                port->render();
                inside_outer([&] { port->render(); });
                break;
            case Order::AfterASmallerPortInside:
                port->render();
                inside_outer([&] {
                    small->render();
                    port->render();
                });
                break;
            case Order::InsideThenAlone:
                inside_outer([&] { port->render(); });
                port->render();
                break;
        }
        EXPECT_EQ(frames.draws, 2);

        expect_red_before_green(*port);
        delete small;
        delete outer;
        delete port;
    }
}

// A capture copies the picture that the port's last frame left: it needs no depth buffer and
// makes none, wherever it is taken. With memory too short for a depth buffer, the capture of a
// port taken inside other ports' frames (one, or one inside another), or outside any frame when
// the port's rectangle changed since it drew, gives the picture and tries no allocation; the
// port's next frame at that rectangle, with memory back, makes the depth buffer of the level it
// is drawn in and tests depth: it clears, queues a red quad near the eye and a green one behind
// it across the whole width, and the red one stays in front.
TEST_P(VRXPortTest, ACaptureMakesNoDepthBufferSoShortMemoryCostsNeitherItsPictureNorLaterDepth) {
    rig().set_window(0, 0, 320, 200);
    struct Case {
        const char* name;
        bool drew_before;     // the port drew a frame alone before the capture
        bool bounds_changed;  // ... at a smaller rectangle than the one it has at the capture
        int frames_open;      // frames of other ports open around the capture and the next frame
    };
    const Case cases[] = {
        {"inside another port's frame", true, false, 1},
        {"inside a frame drawn inside another port's frame", true, false, 2},
        {"of a port that never drew, inside another port's frame", false, false, 1},
        {"outside any frame, the rectangle changed since the last frame", true, true, 0},
        {"inside another port's frame, the rectangle changed since the last frame", true, true, 1},
    };
    struct MemoryBack {
        ~MemoryBack() { VemoVRXRenderPort::zbuffer_allocation_failures = 0; }
    } memory_back;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoVRXRenderPort* port =
            rig().new_port(c.bounds_changed ? VemoRect{0, 0, 160, 100} : VemoRect{0, 0, 320, 200});
        VemoVRXRenderPort* outer = rig().new_port(VemoRect{0, 0, 32, 24});
        VemoVRXRenderPort* middle = rig().new_port(VemoRect{0, 0, 40, 30});
        FrameListener frames;
        frames.action = [&](VemoRendererInterface*) { draw_red_before_green(*port->pipeline); };
        port->addlistener(&frames);
        FrameListener outer_frames, middle_frames;
        outer->addlistener(&outer_frames);
        middle->addlistener(&middle_frames);
        // Runs `what` with c.frames_open frames of the other ports open around it.
        const auto inside = [&](const std::function<void()>& what) {
            int ran = 0;
            const std::function<void()> counted = [&] {
                ++ran;
                what();
            };
            if (c.frames_open == 0) {
                counted();
            } else {
                VemoVRXRenderPort* const innermost = c.frames_open == 1 ? outer : middle;
                outer_frames.action = [&](VemoRendererInterface*) {
                    if (innermost == outer)
                        counted();
                    else
                        middle->render();
                };
                middle_frames.action = [&](VemoRendererInterface*) { counted(); };
                outer->render();
                EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
            }
            EXPECT_EQ(ran, 1);
        };
        if (c.drew_before) port->render();
        VemoRect whole{0, 0, 320, 200};
        port->set_bounds(whole);

        // Memory runs short once the other frames are open, for the capture only.
        VemoCanvas first;
        inside([&] {
            VemoVRXRenderPort::zbuffer_allocation_failures = 8;
            EXPECT_NO_THROW(port->capture_frame(first));
            EXPECT_EQ(VemoVRXRenderPort::zbuffer_allocation_failures, 8);  // none was tried
            VemoVRXRenderPort::zbuffer_allocation_failures = 0;
        });
        EXPECT_EQ(first.width, 320);
        EXPECT_EQ(first.height, 200);
        if (c.drew_before && !c.bounds_changed && first.width == 320 && first.height == 200) {
            // The earlier frame's picture (a new buffer's contents are not defined).
            first.lock(1);
            EXPECT_EQ(rgb_at(first, 160, 100), rgb_red);
            EXPECT_EQ(rgb_at(first, 20, 100), (std::vector<uint8_t>{0, 255, 0}));
            first.unlock();
        }

        inside([&] { port->render(); });
        EXPECT_EQ(frames.draws, c.drew_before ? 2 : 1);
        expect_red_before_green(*port);
        delete middle;
        delete outer;
        delete port;
    }
}

// A capture in the middle of the port's own frame, after its rectangle changed from wide and
// low to narrow and tall with the same area: the capture makes the new buffer, and the depth
// rows that the rest of the frame tests against follow the new width (rows of the old width
// would run past the depth buffer). The frame then draws a quad over its whole view with depth.
TEST_P(VRXPortTest, ACaptureThatChangesTheRectangleInAFrameKeepsTheDepthRowsInLine) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 100, 10});
    port->render();
    ASSERT_EQ(VemoVRXRenderPort::zbuffer_length, 100 * 10);
    ASSERT_TRUE(port->begin_render());
    VemoPipeline& p = *port->pipeline;
    VemoRect tall{0, 0, 10, 100};
    port->set_bounds(tall);
    VemoCanvas during;
    port->capture_frame(during);
    EXPECT_EQ(during.width, 10);
    EXPECT_EQ(port->zrowbytes, 10 * 2);
    EXPECT_TRUE(port->uses_zbuffer());
    clear_black_in_device_coordinates(p);
    p.clear_zbuffer(nullptr);
    p.set_zbuffer_test(vrx_ZTest_On);
    p.set_zbuffer_write(vrx_ZWrite_On);
    p.set_zbuffer_func(vrx_ZFunc_Less);
    std::vector<VemoRenderVertex> v(4);
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        v[size_t(k)].position = Vemo3DPoint(xs[k], ys[k], 0.5f);
        v[size_t(k)].color = color(1, 0, 0);
    }
    p.draw(v, vrx_RenderDraw_TriangleFan);
    port->end_render();
    VemoCanvas shot;
    port->capture_frame(shot);
    ASSERT_EQ(shot.height, 100);
    shot.lock(1);
    EXPECT_EQ(rgb_at(shot, 5, 50), rgb_red);
    EXPECT_EQ(rgb_at(shot, 5, 95), rgb_red);
    shot.unlock();
    delete port;
}

// A canvas that the outer frame queued as a surface goes while a frame drawn inside it is open:
// the outer frame's queue is rasterized first, so the surface still appears and nothing reads
// the canvas afterwards.
TEST_P(VRXPortTest, ACanvasTheOuterFrameQueuedThatGoesInAnInnerFrameStillAppears) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* outer = rig().new_port(VemoRect{0, 0, 320, 200});
    VemoVRXRenderPort* inner = rig().new_port(VemoRect{0, 0, 64, 64});
    auto canvas = std::make_unique<VemoCanvas>();
    canvas->create(16, 16, nullptr);
    canvas->fill(VemoARGBColor{{0xFFFF, 0, 0}, 0xFFFF}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    FrameListener inner_frames;
    inner_frames.action = [&](VemoRendererInterface*) { canvas.reset(); };
    inner->addlistener(&inner_frames);

    ASSERT_TRUE(outer->begin_render());
    VemoPipeline& p = *outer->pipeline;
    clear_black_in_device_coordinates(p);
    VemoFARGBColor white = color(1, 1, 1);
    p.draw_surface(canvas.get(), -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, white);
    inner->render();
    EXPECT_EQ(inner_frames.draws, 1);
    EXPECT_EQ(canvas, nullptr);
    outer->end_render();

    VemoCanvas shot;
    outer->capture_frame(shot);
    shot.lock(1);
    EXPECT_EQ(rgb_at(shot, 160, 100), rgb_red);
    EXPECT_EQ(rgb_at(shot, 160, 20), rgb_black);
    shot.unlock();
    delete inner;
    delete outer;
}

// The outer port is deleted while a frame drawn inside its own is open: that frame ends with no
// frame open, and both kinds of frame work afterwards.
TEST_P(VRXPortTest, AnOuterPortDeletedDuringAnInnerFrameLeavesNoFrameOpen) {
    rig().set_window(0, 0, 320, 200);
    VemoVRXRenderPort* outer = rig().new_port(VemoRect{0, 0, 320, 200});
    VemoVRXRenderPort* inner = rig().new_port(VemoRect{0, 0, 64, 64});
    FrameListener inner_frames;
    inner_frames.action = [&](VemoRendererInterface*) {
        delete outer;
        outer = nullptr;
    };
    inner->addlistener(&inner_frames);
    FrameListener outer_frames;
    outer_frames.action = [&](VemoRendererInterface*) { inner->render(); };
    outer->addlistener(&outer_frames);
    outer->render();
    EXPECT_EQ(outer_frames.draws, 1);
    EXPECT_EQ(inner_frames.draws, 1);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
    inner_frames.action = nullptr;
    inner->render();
    EXPECT_EQ(inner_frames.draws, 2);
    EXPECT_EQ(VemoVRXRenderPort::open_frame, nullptr);
    delete inner;
}

TEST_P(VRXPortTest, AListenerMayDeleteThePortDuringItsFrame) {
    VemoVRXRenderPort* port = rig().new_port(VemoRect{0, 0, 16, 16});
    FrameListener frames;
    frames.action = [&](VemoRendererInterface*) { delete port; };
    port->addlistener(&frames);
    const VemoLong before = VemoVRXRenderPort::port_counter;
    rig().renderer()->render();
    EXPECT_EQ(frames.draws, 1);
    EXPECT_EQ(VemoVRXRenderPort::port_counter, before - 1);
    EXPECT_TRUE(rig().target->ports.empty());
}

// The platform engine makes the software renderer for the software definition; the window's
// target and its ports are the software ones, and a frame reaches the window's surface.
class VRXDummyWindowTest : public DummyVideoTest {
protected:
    void TearDown() override { rig_.reset(); }
    DummySDLRig& rig(uint16_t zbuffer_flags = 2) {
        if (rig_ == nullptr) rig_ = std::make_unique<DummySDLRig>(zbuffer_flags);
        return *rig_;
    }
    uint32_t surface_pixel(int x, int y) { return rig().surface_pixel(x, y); }
    // A document window with a platform engine linked to the display's first card, and a copy
    // of that engine's software renderer (type 0 when it has none).
    struct LinkedWindow {
        VemoSingleWindow* window;
        VemoLnxVideoEngine* engine;
        VemoRendererDef software;
    };
    static LinkedWindow linked_window() {
        auto* window = new VemoSingleWindow(nullptr, true, false);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->link(&engine->video_cards.front());
        VemoRendererDef software{};
        for (const VemoRendererDef& def : engine->renderer_defs)
            if (def.type == vrc_RendererSoftware) software = def;
        return {window, engine, software};
    }
    std::unique_ptr<DummySDLRig> rig_;
};

TEST_F(VRXDummyWindowTest, SelectingTheSoftwareDefinitionMakesTheSoftwareRendererTargetAndPorts) {
    for (const uint16_t flags : {uint16_t(2), uint16_t(0)}) {
        SCOPED_TRACE(flags);
        rig_.reset();
        DummySDLRig& r = rig(flags);
        ASSERT_NE(r.target, nullptr);
        auto* renderer = dynamic_cast<VemoVRXRenderer*>(r.engine->current_renderer);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->zbuffer_wanted, flags != 0);
        EXPECT_EQ(renderer->video_engine, r.engine);
        EXPECT_EQ(r.target->renderer, renderer);
        EXPECT_EQ(r.target->engine_id, vrx_Engine_SoftwareTarget);
        EXPECT_EQ(r.target->window, r.window);
        EXPECT_EQ(renderer->targets.size(), 1u);
        VemoRenderPort* port = r.target->new_port();
        EXPECT_NE(dynamic_cast<VemoVRXRenderPort*>(port), nullptr);
        EXPECT_EQ(VemoVRXRenderPort::port_counter, 1);
        delete port;
        EXPECT_EQ(VemoVRXRenderPort::port_counter, 0);
    }
}

TEST_F(VRXDummyWindowTest, AfterRenderTheWindowSurfaceHoldsTheBuffersPixels) {
    DummySDLRig& r = rig();
    ASSERT_NE(r.target, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(r.sdl_window->retarget->sdl_window());
    ASSERT_NE(surface, nullptr);
    ASSERT_GE(surface->w, 140);
    ASSERT_GE(surface->h, 100);
    ASSERT_TRUE(r.paint_surface(0x404040));
    VemoVRXRenderPort* port = r.new_port(VemoRect{30, 40, 130, 90});
    FrameListener frames;
    frames.action = [&](VemoRendererInterface*) {
        VemoFARGBColor blue = color(0, 0, 1);
        VemoFARGBColor orange = color(1, 0.5f, 0);
        port->clear_colorbuffer(blue, nullptr);
        VemoRect corner{10, 5, 20, 15};
        port->clear_colorbuffer(orange, &corner);
        set_buffer_pixel(port->offscreen, 99, 49, 0x00123456u);
    };
    port->addlistener(&frames);
    r.renderer()->render();
    ASSERT_EQ(frames.draws, 1);
    ASSERT_EQ(port->offscreen->pixel_format, vrx_Offscreen32);  // the dummy display is 32 bits deep
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(surface_pixel(30 + x, 40 + y), buffer_pixel(port->offscreen, x, y) & 0xFFFFFFu)
                << x << "," << y;
    EXPECT_EQ(surface_pixel(30, 40), 0x0000FFu);
    EXPECT_EQ(surface_pixel(40, 45), 0xFF7F00u);
    EXPECT_EQ(surface_pixel(129, 89), 0x123456u);
    // Outside the port the surface is as it was.
    EXPECT_EQ(surface_pixel(29, 40), 0x404040u);
    EXPECT_EQ(surface_pixel(130, 89), 0x404040u);
    EXPECT_EQ(surface_pixel(30, 39), 0x404040u);
    EXPECT_EQ(surface_pixel(30, 90), 0x404040u);
    delete port;
}

// A program may select the software renderer before it links the engine to a card: until the
// link the window stands on no screen, so its frames draw nothing and raise nothing; once linked
// they draw.
TEST_F(VRXDummyWindowTest, ASoftwareRendererSelectedBeforeTheLinkDrawsOnlyOnceLinked) {
    const LinkedWindow linked = linked_window();
    VemoSingleWindow* const window = linked.window;
    VemoLnxVideoEngine* const engine = linked.engine;
    VemoRendererDef software = linked.software;
    ASSERT_EQ(software.type, vrc_RendererSoftware);
    engine->unlink();
    engine->select_renderer(&software, 2);
    auto* target = dynamic_cast<VemoVRXRenderTarget*>(window->engine_links.front().render_target);
    ASSERT_NE(target, nullptr);
    auto* port = static_cast<VemoVRXRenderPort*>(target->new_port());
    VemoRect bounds{0, 0, 40, 30};
    port->set_bounds(bounds);
    FrameListener frames;
    port->addlistener(&frames);

    EXPECT_EQ(error_id_of([&] { engine->current_renderer->render(); }), -1);
    EXPECT_EQ(frames.draws, 0);
    EXPECT_EQ(port->offscreen, nullptr);

    engine->link(&engine->video_cards.front());
    ASSERT_EQ(engine->current_renderer, target->renderer);
    engine->current_renderer->render();
    EXPECT_EQ(frames.draws, 1);
    EXPECT_NE(port->offscreen, nullptr);
    delete port;
    delete window;
    VemoSupervisor::main_supervisor = nullptr;
}

// A program's own software renderer is not the engine's, so the unlinking leaves it standing.
// A draw listener that unlinks the engine and then draws with a texture finishes its frame:
// the texture is made as for a display of no known mode.
TEST_F(VRXDummyWindowTest, ATextureSetAfterADrawListenerUnlinksTheEngineIsMadeAsForNoMode) {
    const LinkedWindow linked = linked_window();
    VemoSingleWindow* const window = linked.window;
    VemoLnxVideoEngine* const engine = linked.engine;
    VemoRendererDef software = linked.software;
    ASSERT_EQ(software.type, vrc_RendererSoftware);
    auto* renderer = new VemoVRXRenderer(engine, &software, 2);
    auto* target = static_cast<VemoVRXRenderTarget*>(renderer->new_target());
    target->window = window;  // drawn into the window, as the window does with its engine's own
    auto* port = static_cast<VemoVRXRenderPort*>(target->new_port());
    VemoRect bounds{0, 0, 40, 30};
    port->set_bounds(bounds);
    VemoCanvas canvas;
    canvas.create(4, 4, nullptr);
    FrameListener frames;
    frames.action = [&](VemoRendererInterface* gl) {
        engine->unlink();
        gl->set_texture(&canvas);
        VemoFARGBColor white = color(1, 1, 1);
        gl->draw_surface(&canvas, 2, 2, 0, 4, 4, white);
    };
    port->addlistener(&frames);

    EXPECT_EQ(error_id_of([&] { renderer->listen_to_message(vrsg_RenderFrame, nullptr); }), -1);
    EXPECT_EQ(frames.draws, 1);
    ASSERT_FALSE(canvas.slaves.empty());
    for (VemoEngineImpSlave* slave : canvas.slaves) {
        auto* vrx = dynamic_cast<VemoVRXCanvas*>(slave);
        ASSERT_NE(vrx, nullptr);
        EXPECT_EQ(vrx->screen_depth, 16);
    }
    EXPECT_EQ(port->offscreen, nullptr);  // the engine's buffers went with the link

    delete renderer;  // deletes its target, the port and the canvas's slaves
    EXPECT_TRUE(canvas.slaves.empty());
    delete window;
    VemoSupervisor::main_supervisor = nullptr;
}

}  // namespace
