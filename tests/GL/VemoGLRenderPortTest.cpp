// The OpenGL render port on the test window's context: the frame's viewport and scissor box,
// the clears, and the state it caches in its target, read back from OpenGL.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "GL/GLTestTools.h"
#include "fakes/ClippedThenClearingLayers.h"
#include "fakes/OwnRectangleLayers.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

// Counts the vrsg_RenderPortDraw messages a port sends to its listeners, so a test can tell
// whether render() drew a frame; every other message is ignored.
struct DrawCounter : VemoListener {
    void listen_to_message(VemoLong message, void*) override {
        if (message == vrsg_RenderPortDraw) ++draws;
    }
    int draws = 0;
};

// Reads an integer state of OpenGL into n slots preset to -1, so a slot the query leaves unwritten
// shows as -1. n must be at least the count OpenGL writes for that name, since the vector is the
// only storage it gets.
std::vector<GLint> integers(GLenum name, int n) {
    std::vector<GLint> values(size_t(n), -1);
    glGetIntegerv(name, values.data());
    return values;
}

bool enabled(GLenum capability) {
    return glIsEnabled(capability) == GL_TRUE;
}

// Same as integers for a light's float parameters, with -99 as the preset so an unwritten slot
// cannot pass for a real value such as 0 or 180.
std::vector<float> light_floats(GLenum light, GLenum name, int n) {
    std::vector<float> values(size_t(n), -99.0f);
    glGetLightfv(light, name, values.data());
    return values;
}

class VemoGLRenderPortTest : public VemoGLWindowFixture {
protected:
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        // Stops at a fatal failure of the base setup, before any window, target or port is made.
        if (HasFatalFailure()) return;
        window = std::make_unique<VemoWindow>(nullptr);
        set_window(0, 0, width, height);
        target = std::make_unique<ScreenTarget>();
        // The target gets its window and is prepared for its first render before any port is made
        // from it; the fixture's port then covers the whole window, width by height.
        target->window = window.get();
        target->prepare_first_render();
        port = new_port(VemoRect{0, 0, width, height});
    }
    void TearDown() override {
        // The target goes first because it holds a raw pointer to the window; resetting the window
        // first would leave that pointer dangling while the target is destroyed.
        target.reset();
        window.reset();
        VemoGLWindowFixture::TearDown();
    }
    // Writes the window's place and size straight into its fields; a port reads them when a frame
    // begins, as the off-display test shows.
    void set_window(int16_t left, int16_t top, int16_t w, int16_t h) {
        window->left = left;
        window->top = top;
        window->width = w;
        window->height = h;
    }
    // Asks the target for a new port and sets its bounds. VemoRect is left, top, right, bottom, so
    // {0, 0, 200, 100} is 200 wide and 100 high.
    VemoGLRenderPort* new_port(VemoRect bounds) {
        auto* p = static_cast<VemoGLRenderPort*>(target->new_port());
        p->set_bounds(bounds);
        return p;
    }

    std::unique_ptr<VemoWindow> window;
    std::unique_ptr<ScreenTarget> target;
    VemoGLRenderPort* port = nullptr;  // owned by the target
};

TEST_F(VemoGLRenderPortTest, PortSmallerThanItsWindowGetsAScissorBoxFromTheBottom) {
    set_window(0, 0, 400, 300);
    VemoRect bounds{0, 0, 200, 100};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    // OpenGL counts y from the bottom, so a port at the top of a 300-high window that is 100 high
    // starts at y = 300 - 100 = 200: the box is x 0, y 200, width 200, height 100, and the
    // viewport matches it.
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 200, 200, 100}));
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{0, 200, 200, 100}));
    EXPECT_TRUE(port->clipped_by_frame);
    EXPECT_EQ(port->frame_scissor_box, (VemoGLBox{0, 200, 200, 100}));
    // end_render turns the scissor test off again and clears the clipping flag, so drawing after
    // the frame is not held to the port.
    port->end_render();
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(port->clipping_on);
}

TEST_F(VemoGLRenderPortTest, FullWindowPortHasNoScissorBox) {
    set_window(0, 0, 400, 300);
    VemoRect whole{0, 0, 400, 300};
    port->set_bounds(whole);
    ASSERT_TRUE(port->begin_render());
    // With bounds equal to the whole window, begin_render leaves the scissor test off and marks
    // the port as not clipped by its frame.
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(port->clipped_by_frame);
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 400, 300}));
    // Clipping switched on inside the frame is off after it.
    port->enable_clipping_rect(true);
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    port->end_render();
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
}

TEST_F(VemoGLRenderPortTest, WindowOffTheDisplayDrawsNothing) {
    set_window(-500, 0, 400, 300);
    DrawCounter counter;
    port->addlistener(&counter);
    // The window spans x -500 to -100, wholly left of the display, so begin_render refuses the
    // frame.
    EXPECT_FALSE(port->begin_render());
    // render() then sends no draw message; once the window is back at x 0, the same call draws
    // once and ends with the scissor test off.
    port->render();
    EXPECT_EQ(counter.draws, 0);
    set_window(0, 0, 400, 300);
    port->render();
    EXPECT_EQ(counter.draws, 1);
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
}

TEST_F(VemoGLRenderPortTest, OverrideViewportCutsTheViewport) {
    VemoRect bounds{0, 0, width, height};
    port->set_bounds(bounds);
    // The override rectangle is cut to the port and turned into OpenGL's bottom-up box: x 100,
    // width 300 - 100 = 200. The expected box assumes a window 600 high, where the bottom 700 is
    // cut to 600, giving height 600 - 200 = 400 and y 600 - 600 = 0.
    port->enable_override_viewport_bounds(VemoRect{100, 200, 300, 700});
    ASSERT_TRUE(port->begin_render());
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{100, 0, 200, 400}));
    port->end_render();
    // Once the override is off, the next frame's viewport is the port's whole bounds again.
    port->disable_override_viewport_bounds();
    ASSERT_TRUE(port->begin_render());
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, width, height}));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, OverrideViewportTakesEffectAtOnceInsideAFrame) {
    VemoRect bounds{0, 0, width, height};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    VemoFARGBColor black = colour(0, 0, 0);
    // The port is cleared black first, so pixels outside the override rectangle are known not to
    // be green.
    port->clear_colorbuffer(black, nullptr);
    port->enable_override_viewport_bounds(VemoRect{100, 200, 300, 700});
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{100, 0, 200, 400}));
    // A clear of the whole view stays inside the rectangle too.
    VemoFARGBColor green = colour(0, 1, 0);
    port->clear_colorbuffer(green, nullptr);
    port->disable_override_viewport_bounds();
    EXPECT_EQ(integers(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, width, height}));
    port->end_render();
    // read_pixels counts from the bottom, so the box x 100 to 299, y 0 to 399 is checked at two
    // opposite corners and one pixel past its left and top edges.
    EXPECT_EQ(read_pixels(100, 0, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(read_pixels(299, 399, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_NE(read_pixels(99, 0, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_NE(read_pixels(100, 400, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// A layer with its own rectangle, followed through the port to the pixels: its picture lands in
// its rectangle in every frame, the first included, and the layer before it keeps the rest.
TEST_F(VemoGLRenderPortTest, ALayersOwnRectangleHoldsItsPictureInEveryFrame) {
    VemoRect bounds{0, 0, width, height};
    port->set_bounds(bounds);
    // scene.inside says which pixels belong to the layer's rectangle and must be red; every other
    // pixel must be blue.
    OwnRectangleLayers scene(VemoRect{100, 50, 200, 150});
    // Two frames run, so the check holds both for the first frame and for one that starts from the
    // state the first left behind.
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(port->begin_render());
        scene.render(port, bounds);
        port->end_render();
        VemoCanvas shot;
        // capture_frame reads the port into the canvas top-down as red, green, blue, alpha bytes,
        // so byte 4 * (y * width + x) is the pixel at x, y from the top left; the canvas stays
        // locked only while its pixels are read.
        port->capture_frame(shot);
        ASSERT_EQ(shot.width, width);
        shot.lock(1);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(shot.pixels);
        int wrong = 0;
        for (VemoLong y = 0; y < height; ++y)
            for (VemoLong x = 0; x < width; ++x) {
                const uint8_t* p = bytes + (size_t(y) * size_t(width) + size_t(x)) * 4;
                const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
                const bool blue = p[0] == 0 && p[1] == 0 && p[2] == 255;
                if (scene.inside(x, y) ? !red : !blue) ++wrong;
            }
        shot.unlock();
        EXPECT_EQ(wrong, 0);
    }
}

// A layer that clips itself to a corner, followed by one that clears the whole view: the clear
// reaches the whole port (and no further), whatever scissor box the first layer left set.
TEST_F(VemoGLRenderPortTest, AClearOfTheWholeViewIgnoresTheClippingOfAnEarlierLayer) {
    struct Case {
        VemoRect bounds;
        bool clear_depth_too;
    };
    // Each port shape, the whole window or the inset 100, 50 to 700, 550, runs once without and
    // once with a depth clear in the second layer.
    const Case cases[] = {{VemoRect{0, 0, width, height}, false},
                          {VemoRect{0, 0, width, height}, true},
                          {VemoRect{100, 50, 700, 550}, false},
                          {VemoRect{100, 50, 700, 550}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.bounds.left << ", " << c.bounds.top << ", depth "
                                        << c.clear_depth_too);
        VemoRect bounds = c.bounds;
        port->set_bounds(bounds);
        ClippedThenClearingLayers scene(VemoRect{0, 0, 100, 100}, c.clear_depth_too);
        // The whole window green and half deep beforehand, outside the port too.
        glDisable(GL_SCISSOR_TEST);
        // The depth mask must be on for glClear to write depth, and the scissor test off so the
        // clear reaches the whole window.
        glDepthMask(GL_TRUE);
        glClearColor(0, 1, 0, 1);
        glClearDepth(0.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The clear depth goes back to 1.0, the value expected where the scene clears depth.
        glClearDepth(1.0);
        // The window is painted only once per case, so in the second frame the green outside the
        // port shows that neither frame spilled over it.
        for (int frame = 1; frame <= 2; ++frame) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(port->begin_render());
            scene.render(port, c.bounds);
            port->end_render();
            const std::vector<uint8_t> pixels = read_pixels(0, 0, width, height);
            int wrong = 0;
            for (int row = 0; row < height; ++row) {
                // read_pixels fills rows from the bottom, so row 0 is y = height - 1 counted from
                // the top, the numbering the port's bounds use.
                const int y = height - 1 - row;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = pixels.data() + (size_t(row) * width + size_t(x)) * 4;
                    const bool in_port = x >= c.bounds.left && x < c.bounds.right && y >= c.bounds.top &&
                                         y < c.bounds.bottom;
                    const bool blue = p[0] == 0 && p[1] == 0 && p[2] == 255;
                    const bool green = p[0] == 0 && p[1] == 255 && p[2] == 0;
                    if (in_port ? !blue : !green) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0);
            float depth = 0.0f;
            glReadPixels(400, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            // The depth is 1.0 where the second layer also clears depth, and the 0.5 painted
            // beforehand where it does not.
            EXPECT_NEAR(depth, c.clear_depth_too ? 1.0f : 0.5f, 1e-4f);
        }
    }
}

TEST_F(VemoGLRenderPortTest, DepthFunctionsByTheEnginesNumbering) {
    ASSERT_TRUE(port->begin_render());
    // The engine's depth functions 0 to 7 map in this order onto OpenGL's comparisons.
    const GLenum expected[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};
    for (int f = 0; f < 8; ++f) {
        port->set_zbuffer_func(vrx_ZBufferFunc(f));
        EXPECT_EQ(integer(GL_DEPTH_FUNC), GLint(expected[f])) << f;
    }
    // Values outside 0 to 7 leave the depth function at GL_NOTEQUAL, the one set for 7 just
    // before.
    for (const int32_t other : {8, 100, -1}) {
        port->set_zbuffer_func(vrx_ZBufferFunc(other));
        EXPECT_EQ(integer(GL_DEPTH_FUNC), GLint(GL_NOTEQUAL)) << other;
    }
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, LightAttenuationIsDividedByTheRange) {
    ASSERT_TRUE(port->begin_render());
    struct Case {
        float range, divisor;
    };
    // Linear and quadratic attenuation are divided by a positive finite range, as 2 / 128 for 128.
    // A range of 0, a negative one, NaN or infinity divides by 1, leaving 2 and 3 as given. The
    // constant term stays 1 in every case.
    for (const Case& c : {Case{128.0f, 128.0f}, Case{0.0f, 1.0f}, Case{-4.0f, 1.0f}, Case{NAN, 1.0f},
                          Case{INFINITY, 1.0f}}) {
        port->set_light_attenuation(1, c.range, 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(light_floats(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 1)[0], 1.0f) << c.range;
        EXPECT_EQ(light_floats(GL_LIGHT1, GL_LINEAR_ATTENUATION, 1)[0], 2.0f / c.divisor) << c.range;
        EXPECT_EQ(light_floats(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 1)[0], 3.0f / c.divisor) << c.range;
    }
    // None of these ranges, NaN and infinity included, may raise an OpenGL error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, DirectionalLightTakesMinusTheDirectionAndSpotsShineAlongIt) {
    ASSERT_TRUE(port->begin_render());
    port->start_light_edit();
    Vemo3DVector d;
    d.x = 1.0f;
    d.y = 2.0f;
    d.z = 3.0f;
    port->set_light_type(0, vrx_LightType_Directional);
    port->set_light_dir(0, d);
    // A directional light's OpenGL position is minus its direction with w 0, so (1, 2, 3) becomes
    // (-1, -2, -3, 0). It is read while the light edit is still open, so the call has reached
    // OpenGL at once.
    EXPECT_EQ(light_floats(GL_LIGHT0, GL_POSITION, 4), (std::vector<float>{-1.0f, -2.0f, -3.0f, 0.0f}));

    Vemo3DPoint p;
    p.x = 5.0f;
    p.y = 6.0f;
    p.z = 7.0f;
    port->set_light_type(2, vrx_LightType_Spot);
    port->set_light_pos(2, p);
    port->set_light_dir(2, d);
    port->end_light_edit();
    // A spot light keeps its position with w 1 and its direction as given, and starts with a
    // cutoff of 45 degrees.
    EXPECT_EQ(light_floats(GL_LIGHT2, GL_POSITION, 4), (std::vector<float>{5.0f, 6.0f, 7.0f, 1.0f}));
    EXPECT_EQ(light_floats(GL_LIGHT2, GL_SPOT_DIRECTION, 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(light_floats(GL_LIGHT2, GL_SPOT_CUTOFF, 1)[0], 45.0f);
    port->set_light_spot_cutoff(2, 30.0f);
    EXPECT_EQ(light_floats(GL_LIGHT2, GL_SPOT_CUTOFF, 1)[0], 30.0f);
    port->set_light_type(2, vrx_LightType_Point);
    // Turning it into a point light sets the cutoff to 180, which OpenGL takes as no spot cone.
    EXPECT_EQ(light_floats(GL_LIGHT2, GL_SPOT_CUTOFF, 1)[0], 180.0f);
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, LightsOutsideTheRecordsDoNothing) {
    ASSERT_TRUE(port->begin_render());
    const VemoLong count = port->get_max_lights();
    EXPECT_EQ(count, 8);  // llvmpipe: 8
    // The target keeps one light record for each light OpenGL offers.
    EXPECT_EQ(VemoLong(target->state.lights.size()), count);
    VemoFARGBColor c = colour(1, 0, 0);
    Vemo3DVector d;
    // Index -1, the first index past the last record and a far index all go through every light
    // call without an OpenGL error.
    for (const VemoLong light : {VemoLong(-1), count, VemoLong(4096)}) {
        port->enable_light(light);
        port->set_light_type(light, vrx_LightType_Spot);
        port->set_light_dir(light, d);
        port->set_light_diffuse(light, c);
        port->set_light_attenuation(light, 1, 1, 1, 1);
        port->disable_light(light);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, CachedSetterRepeatingTheCachedValueMakesNoCall) {
    ASSERT_TRUE(port->begin_render());
    struct Case {
        const char* name;
        GLenum capability;
        std::function<void()> set_on;
    };
    const Case cases[] = {
        {"blend", GL_BLEND, [&] { port->set_blend(vrx_Blend(2)); }},
        {"lighting", GL_LIGHTING, [&] { port->enable_lighting(); }},
        {"culling", GL_CULL_FACE, [&] { port->enable_faceculling(); }},
        {"depth test", GL_DEPTH_TEST, [&] { port->set_zbuffer_test(vrx_ZTest_On); }},
    };
    // Each setter switches its state on once, then OpenGL is switched off behind the port. Calling
    // the setter again with the same value must leave OpenGL off, which shows the port compared
    // against its cache and made no call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set_on();
        EXPECT_TRUE(enabled(c.capability));
        glDisable(c.capability);  // behind the port's back
        c.set_on();
        EXPECT_FALSE(enabled(c.capability));
    }
    // The depth write mask follows the same rule: a repeated on is not sent again.
    port->set_zbuffer_write(vrx_ZWrite_On);
    glDepthMask(GL_FALSE);
    port->set_zbuffer_write(vrx_ZWrite_On);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);

    // For light 3 the cached value is the spot type, so setting it again does not reset the cutoff
    // changed directly to 10.
    port->set_light_type(3, vrx_LightType_Spot);
    glLightf(GL_LIGHT3, GL_SPOT_CUTOFF, 10.0f);
    port->set_light_type(3, vrx_LightType_Spot);
    EXPECT_EQ(light_floats(GL_LIGHT3, GL_SPOT_CUTOFF, 1)[0], 10.0f);
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, DepthWritesAreOffInOpenGLAfterTheFirstFrame) {
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    ASSERT_EQ(mask, GL_TRUE);  // OpenGL's default
    // One empty frame puts OpenGL into the port's starting state: no depth writes or depth test,
    // no blending or lighting, face culling on.
    ASSERT_TRUE(port->begin_render());
    port->end_render();
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    EXPECT_FALSE(enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_FALSE(enabled(GL_LIGHTING));
    EXPECT_TRUE(enabled(GL_CULL_FACE));
}

TEST_F(VemoGLRenderPortTest, BlendingSetThroughOnePortHoldsForAnotherPortOfTheTarget) {
    // Both ports come from the same target and share its state cache.
    VemoGLRenderPort* second = new_port(VemoRect{0, 0, width, height});
    ASSERT_TRUE(port->begin_render());
    port->set_blend(vrx_Blend_On);
    port->end_render();
    ASSERT_TRUE(second->begin_render());
    EXPECT_TRUE(enabled(GL_BLEND));
    second->set_blend(vrx_Blend_Off);  // the second port knows blending is on
    EXPECT_FALSE(enabled(GL_BLEND));
    second->end_render();
    ASSERT_TRUE(port->begin_render());
    // The first port turns blending on again for real because the shared cache records the second
    // port's switch to off; a cache per port would have skipped this call.
    port->set_blend(vrx_Blend_On);
    EXPECT_TRUE(enabled(GL_BLEND));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, ResyncSendsEveryCachedValueAtTheNextFrame) {
    ASSERT_TRUE(port->begin_render());
    port->enable_lighting();
    port->set_blend(vrx_Blend_On);
    port->set_zbuffer_write(vrx_ZWrite_On);
    port->set_zbuffer_test(vrx_ZTest_On);
    port->set_light_type(0, vrx_LightType_Point);
    port->end_render();
    // A host draws on its own between frames.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 20.0f);
    ASSERT_TRUE(port->begin_render());
    EXPECT_FALSE(enabled(GL_LIGHTING));  // not resynced: the cache still believes it
    port->end_render();
    // resync_state makes the next begin_render send every cached value to OpenGL, overwriting what
    // the host changed.
    target->resync_state();
    ASSERT_TRUE(port->begin_render());
    EXPECT_TRUE(enabled(GL_LIGHTING));
    EXPECT_TRUE(enabled(GL_BLEND));
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    // The point light set before comes back with cutoff 180 and position (0, 0, -1, 1), though the
    // host set its cutoff to 20.
    EXPECT_EQ(light_floats(GL_LIGHT0, GL_SPOT_CUTOFF, 1)[0], 180.0f);
    EXPECT_EQ(light_floats(GL_LIGHT0, GL_POSITION, 4), (std::vector<float>{0.0f, 0.0f, -1.0f, 1.0f}));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, PartialClearClearsTheRectangleAndRestoresTheFramesBox) {
    VemoRect bounds{100, 50, 300, 150};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    // For port 100, 50 to 300, 150, OpenGL's bottom-up box starts at y = height - 150 and is 200
    // by 100.
    const VemoGLBox frame{100, height - 150, 200, 100};
    ASSERT_EQ(port->frame_scissor_box, frame);
    VemoFARGBColor black = colour(0, 0, 0, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);  // the whole window blue, outside the port too
    glEnable(GL_SCISSOR_TEST);
    // Black with alpha 0, so the port's own pixels read 0x00000000 and can be told from the opaque
    // blue outside.
    port->clear_colorbuffer(black, nullptr);
    VemoFARGBColor red = colour(1, 0, 0);
    VemoRect rect{10, 10, 20, 20};
    // The rectangle is taken from the port's top left corner and cleared through a scissor box of
    // its own; afterwards the frame's box and the scissor test are back.
    port->clear_colorbuffer(red, &rect);
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{frame.x, frame.y, frame.width, frame.height}));
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    // Window pixels (110, 60)-(120, 70) exactly, the rest of the port black, blue outside it.
    for (int y = 40; y < 160; ++y) {
        for (int x = 90; x < 310; ++x) {
            const bool in_port = x >= 100 && x < 300 && y >= 50 && y < 150;
            const bool in_rect = x >= 110 && x < 120 && y >= 60 && y < 70;
            const uint32_t want = in_rect ? 0xFF0000FFu : in_port ? 0x00000000u : 0x0000FFFFu;
            ASSERT_EQ(pixel_at_top_down(x, y), want) << x << ", " << y;
        }
    }
    // A rectangle outside the port clears nothing.
    VemoRect outside{-50, -50, -10, -10};
    // Its window position would be 50, 0 to 90, 40, wholly outside the port, and 95, 45 stays
    // blue.
    port->clear_colorbuffer(red, &outside);
    EXPECT_EQ(pixel_at_top_down(95, 45), 0x0000FFFFu);
    port->end_render();
    // Unclipped, a partial clear leaves the scissor test off.
    VemoRect whole{0, 0, width, height};
    port->set_bounds(whole);
    ASSERT_TRUE(port->begin_render());
    // With the port filling the window the frame has no scissor box, so the scissor test is off
    // again after the partial clear. The rectangle's right and bottom are exclusive, so 20, 20
    // stays blue like 9, 9.
    port->clear_colorbuffer(red, &rect);
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_EQ(pixel_at_top_down(10, 10), 0xFF0000FFu);
    EXPECT_EQ(pixel_at_top_down(9, 9), 0x0000FFFFu);
    EXPECT_EQ(pixel_at_top_down(20, 20), 0x0000FFFFu);
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, DepthClearsWhateverTheDepthWrites) {
    ASSERT_TRUE(port->begin_render());
    port->set_zbuffer_write(vrx_ZWrite_On);
    glClearDepth(0.25);
    // Depth writes are on, so this clear to 0.25 can reach the depth buffer.
    port->clear_zbuffer(nullptr);
    port->set_zbuffer_write(vrx_ZWrite_Off);
    glClearDepth(1.0);
    VemoFARGBColor black = colour(0, 0, 0);
    // With depth writes off, clear_all_buffers still clears depth, to the 1.0 set just before, and
    // leaves the write mask off as the port had it.
    port->clear_all_buffers(black);
    float depth = 0.0f;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);  // the writes stay as the port set them
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, CaptureFrameReadsTheClearedRectangleTopDown) {
    VemoRect bounds{100, 50, 300, 150};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    VemoFARGBColor green = colour(0, 1, 0);
    port->clear_colorbuffer(green, nullptr);
    VemoFARGBColor red = colour(1, 0, 0);
    // Rectangles are port-relative and top-down: the top 10 rows of the 200 by 100 port turn red,
    // and the one pixel at 5, 20 white.
    VemoRect top_rows{0, 0, 200, 10};
    port->clear_colorbuffer(red, &top_rows);
    VemoRect one{5, 20, 6, 21};
    VemoFARGBColor white = colour(1, 1, 1);
    port->clear_colorbuffer(white, &one);
    port->end_render();

    VemoCanvas canvas;
    canvas.create(10, 10, nullptr);  // smaller than the port: made again at its size
    port->capture_frame(canvas);
    ASSERT_EQ(canvas.width, 200);
    ASSERT_EQ(canvas.height, 100);
    canvas.lock(1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Canvas rows are top-down red, green, blue, alpha: rows 0 to 9 red, the rest green,
            // pixel 5, 20 white, alpha 255 everywhere.
            const uint8_t* p = bytes + (size_t(y) * 200 + size_t(x)) * 4;
            const bool is_white = x == 5 && y == 20;
            const uint8_t want[4] = {uint8_t(is_white || y < 10 ? 255 : 0), uint8_t(is_white || y >= 10 ? 255 : 0),
                                     uint8_t(is_white ? 255 : 0), 255};
            ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2] && p[3] == want[3])
                << x << ", " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
        }
    }
    canvas.unlock();
}

TEST_F(VemoGLRenderPortTest, CaptureFrameWithoutWindowUsesThePortsHeight) {
    // Without a window, begin_render has no display to test the port against.
    target->window = nullptr;
    VemoRect bounds{0, 0, 40, 30};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());  // no window: never off screen, never clipped
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    VemoFARGBColor blue = colour(0, 0, 1);
    port->clear_colorbuffer(blue, nullptr);
    VemoFARGBColor red = colour(1, 0, 0);
    VemoRect top_row{0, 0, 40, 1};
    port->clear_colorbuffer(red, &top_row);
    port->end_render();
    // With no window, the port's own height 30 turns the top row, y 0, into OpenGL row 30 - 1 - 0
    // = 29.
    EXPECT_EQ(read_pixels(0, 29, 1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    VemoCanvas canvas;
    // The capture flips rows by the same height, so the canvas's first pixel is the red top row
    // and row 29 the blue bottom.
    port->capture_frame(canvas);
    ASSERT_EQ(canvas.width, 40);
    ASSERT_EQ(canvas.height, 30);
    canvas.lock(1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    const uint8_t* last = bytes + (size_t(29) * 40) * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    canvas.unlock();
}

TEST_F(VemoGLRenderPortTest, CaptureFrameGivesAnAlphaFirstCanvasItsOwnByteOrder) {
    VemoRect bounds{0, 0, 8, 4};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    VemoFARGBColor red = colour(1, 0, 0);
    port->clear_colorbuffer(red, nullptr);
    VemoFARGBColor blue = colour(0, 0, 1);
    VemoRect corner{7, 3, 8, 4};
    port->clear_colorbuffer(blue, &corner);
    port->end_render();

    VemoCanvas canvas;
    // An alpha-first canvas gets its pixels as alpha, red, green, blue bytes.
    canvas.flags = vrc_CanvasARGB;
    port->capture_frame(canvas);
    ASSERT_EQ(canvas.width, 8);
    ASSERT_EQ(canvas.height, 4);
    canvas.lock(1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{255, 255, 0, 0}));  // A, R, G, B
    // Pixel 7, 3, the blue corner, starts at byte (3 * 8 + 7) * 4 = 124.
    const uint8_t* last = bytes + (size_t(3) * 8 + 7) * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    canvas.unlock();
}

TEST_F(VemoGLRenderPortTest, CaptureFrameNeedsAContext) {
    // The test context is released so that capture_frame finds none current.
    release_current();
    VemoCanvas canvas;
    EXPECT_THROW(port->capture_frame(canvas), VemoError);
    // After the throw the target's context_depth is back to 0; making the context current again
    // lets the fixture's teardown run with it.
    EXPECT_EQ(target->context_depth, 0);
    make_current();
}

TEST_F(VemoGLRenderPortTest, MatricesGoOutInMemoryOrder) {
    ASSERT_TRUE(port->begin_render());
    VemoMatrix_4x4 m;
    // The values 1 to 16 in memory order make any transposition visible when read back.
    for (int i = 0; i < 16; ++i) m.data()[i] = float(i + 1);
    port->set_projection(m);
    m.data()[12] = 50.0f;  // the translation of row vectors
    port->set_model_view(m);
    float out[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, out);
    // OpenGL returns the matrix in the same memory order, so the port hands the 16 floats over as
    // they are.
    EXPECT_EQ(std::vector<float>(out, out + 16), std::vector<float>(m.data(), m.data() + 16));
    glGetFloatv(GL_PROJECTION_MATRIX, out);
    // The projection keeps 13 in slot 12, since it was set before that slot became 50.
    EXPECT_EQ(out[12], 13.0f);
    // The port leaves the model-view matrix mode current after both calls.
    EXPECT_EQ(integer(GL_MATRIX_MODE), GLint(GL_MODELVIEW));
    port->end_render();
}

TEST_F(VemoGLRenderPortTest, ShadeModeAndFogAndHints) {
    ASSERT_TRUE(port->begin_render());
    port->set_shade_mode(vrx_ShadeMode_Flat);
    EXPECT_EQ(integer(GL_SHADE_MODEL), GLint(GL_FLAT));
    // An unknown shade mode, 7, gives smooth shading.
    port->set_shade_mode(vrx_ShadeMode(7));
    EXPECT_EQ(integer(GL_SHADE_MODEL), GLint(GL_SMOOTH));
    // Fog is linear, so its start and end from set_fog_range decide it.
    port->enable_fog(true);
    EXPECT_TRUE(enabled(GL_FOG));
    EXPECT_EQ(integer(GL_FOG_MODE), GLint(GL_LINEAR));
    port->set_fog_range(10.0f, 20.0f);
    float range[2] = {0, 0};
    glGetFloatv(GL_FOG_START, &range[0]);
    glGetFloatv(GL_FOG_END, &range[1]);
    EXPECT_EQ(range[0], 10.0f);
    EXPECT_EQ(range[1], 20.0f);
    // Perspective correction off asks OpenGL for the fastest hint.
    port->enable_texture_persp(false);
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GLint(GL_FASTEST));
    port->set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(integer(GL_BLEND_SRC), GLint(GL_SRC_ALPHA));
    EXPECT_EQ(integer(GL_BLEND_DST), GLint(GL_ONE_MINUS_SRC_ALPHA));
    // Blend factors 11 and -1 are unknown, so neither call changes the blend function and the
    // source factor stays GL_SRC_ALPHA.
    port->set_blend_func(vrx_BlendFunc(11), vrx_BlendFunc_One);  // no call
    port->set_blend_func(vrx_BlendFunc_One, vrx_BlendFunc(-1));
    EXPECT_EQ(integer(GL_BLEND_SRC), GLint(GL_SRC_ALPHA));
    port->end_render();
    // The next frame starts without fog, with the nicest hint.
    ASSERT_TRUE(port->begin_render());
    EXPECT_FALSE(enabled(GL_FOG));
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GLint(GL_NICEST));
    // None of the calls above, unknown values included, may leave an OpenGL error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    port->end_render();
}

}  // namespace
