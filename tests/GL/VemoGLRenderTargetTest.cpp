// The OpenGL render target on the test window's context and on contexts that SDL did not make:
// what it reads of the driver, and its pure sizing rules.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>

#include <functional>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"
#include "GL/GLTestTools.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

// The largest texture side for the examples below, lowered from llvmpipe's 16384.
struct TextureCap {
    // Sets the static cap for the scope. The destructor puts back 0, which leaves the driver's own
    // limit in force, as LargestTextureIsTheDriversWithoutCap shows, so later tests are not
    // affected.
    explicit TextureCap(VemoLong cap) { VemoGLRenderTarget::max_texture_size_cap = cap; }
    ~TextureCap() { VemoGLRenderTarget::max_texture_size_cap = 0; }
};

// A stand-alone target whose bracket makes a host's context current and releases it.
struct HostTarget : VemoGLRenderTarget {
    // The base call runs first, so context_depth already counts this entry. Only the outermost
    // entry (depth 1) makes the host's context current, which means calls nested inside a
    // ContextScope do not switch contexts again.
    void enter_context() override {
        VemoGLRenderTarget::enter_context();
        if (context_depth == 1) enter();
    }
    // The depth is checked before the base call lowers it, so only the outermost exit releases the
    // host's context.
    void exit_context() override {
        if (context_depth == 1) leave();
        VemoGLRenderTarget::exit_context();
    }
    // The defaults do nothing, so a HostTarget without a host still brackets correctly.
    std::function<void()> enter = [] {};
    std::function<void()> leave = [] {};
};

using VemoGLRenderTargetTest = VemoGLWindowFixture;

TEST_F(VemoGLRenderTargetTest, FirstRenderOnLlvmpipeGivesFourUnitsAndRectangleTextures) {
    VemoGLRenderTarget target;
    EXPECT_TRUE(target.first_render);
    // The first render reads the driver's limits once and clears first_render.
    target.prepare_first_render();
    EXPECT_FALSE(target.first_render);
    EXPECT_EQ(target.texture_units, 4);  // llvmpipe reports 8
    EXPECT_TRUE(target.rectangle_textures);
}

TEST_F(VemoGLRenderTargetTest, LimitsNeedACurrentContext) {
    release_current();
    VemoGLRenderTarget target;
    // With no current context, reading the limits fails. The flag stays set, so the same target
    // can retry.
    EXPECT_EQ(error_id_of([&] { target.prepare_first_render(); }), vrx_Err_OSError);
    EXPECT_TRUE(target.first_render);  // read at the next call
    VemoLong w = 600, h = 300;
    EXPECT_EQ(error_id_of([&] { target.check_texture_size(w, h); }), vrx_Err_OSError);
    EXPECT_EQ(target.context_depth, 0);  // the bracket was closed on the way out
    // Once a context is current again, the same target reads its limits as usual.
    make_current();
    target.prepare_first_render();
    EXPECT_EQ(target.texture_units, 4);
}

TEST_F(VemoGLRenderTargetTest, CheckTextureSizeWithinTheCap) {
    TextureCap cap(2048);
    VemoGLRenderTarget target;
    struct Case {
        VemoLong w, h, want_w, want_h;
    };
    // Each side is rounded up to a power of two, then held to the cap. 600 becomes 1024 and 3000
    // is held to 2048. 2049 would round to 4096 and is held to 2048. A side of 0 becomes 1.
    for (const Case& c : {Case{600, 300, 1024, 512}, Case{3000, 10, 2048, 16}, Case{512, 512, 512, 512},
                          Case{2049, 2048, 2048, 2048}, Case{1, 0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        VemoLong w = c.w, h = c.h;
        target.check_texture_size(w, h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
    // While a cap is set, it is the reported maximum.
    EXPECT_EQ(target.get_max_texture_size(), 2048);
}

TEST_F(VemoGLRenderTargetTest, LargestTextureIsTheDriversWithoutCap) {
    VemoGLRenderTarget target;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    EXPECT_EQ(target.get_max_texture_size(), largest);
    VemoLong w = 20000, h = 3;
    // 20000 is held to the driver's largest size, and 3 rounds up to 4.
    target.check_texture_size(w, h);
    EXPECT_EQ(w, largest);
    EXPECT_EQ(h, 4);
}

TEST_F(VemoGLRenderTargetTest, ForeignGLXContextIsTheCurrentContextAndItsLimitsAreRead) {
    Display* const display = x_display();
    ASSERT_NE(display, nullptr);
    GLXContext glx = make_glx_context(display, x_window());
    ASSERT_NE(glx, nullptr);
    // The test window's context is released first, so only the bracket can make the GLX context
    // current.
    release_current();

    HostTarget target;
    target.enter = [&] { ASSERT_TRUE(glXMakeCurrent(display, x_window(), glx)); };
    target.leave = [&] { glXMakeCurrent(display, None, nullptr); };
    {
        // The scope enters the bracket, and HostTarget::enter makes the foreign GLX context
        // current.
        VemoGLRenderTarget::ContextScope scope(&target);
        EXPECT_EQ(VemoLnxGL::installed().current_context(), static_cast<void*>(glx));
        target.prepare_first_render();
        EXPECT_EQ(target.texture_units, 4);
        EXPECT_TRUE(target.rectangle_textures);
        VemoLong w = 600, h = 300;
        target.check_texture_size(w, h);  // re-enters the bracket
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 512);
        EXPECT_EQ(VemoLnxGL::installed().current_context(), static_cast<void*>(glx));
    }
    // Leaving the scope released the context. It is destroyed only after that.
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    glXDestroyContext(display, glx);
}

TEST_F(VemoGLRenderTargetTest, ForeignEGLContextIsTheCurrentContextAndItsLimitsAreRead) {
    release_current();
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x_display(), nullptr);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
    // EGL's default API is OpenGL ES. A desktop OpenGL context must be requested before
    // eglCreateContext.
    ASSERT_EQ(eglBindAPI(EGL_OPENGL_API), EGL_TRUE);
    const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,     8,               EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    // Only one configuration is asked for; configs tells whether any matched.
    ASSERT_EQ(eglChooseConfig(display, config_wanted, &config, 1, &configs), EGL_TRUE);
    ASSERT_EQ(configs, 1);
    const EGLint surface_size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    const EGLSurface surface = eglCreatePbufferSurface(display, config, surface_size);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    const EGLContext egl = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(egl, EGL_NO_CONTEXT);

    HostTarget target;
    target.enter = [&] { ASSERT_EQ(eglMakeCurrent(display, surface, surface, egl), EGL_TRUE); };
    target.leave = [&] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); };
    {
        VemoGLRenderTarget::ContextScope scope(&target);
        EXPECT_EQ(VemoLnxGL::installed().current_context(), static_cast<void*>(egl));
        target.prepare_first_render();
        EXPECT_EQ(target.texture_units, 4);
        EXPECT_TRUE(target.rectangle_textures);
        VemoLong w = 3000, h = 10;
        // The cap is set after the limits were read, and it still applies. check_texture_size
        // consults it on each call: 3000 goes to 2048 and 10 to 16.
        TextureCap cap(2048);
        target.check_texture_size(w, h);
        EXPECT_EQ(w, 2048);
        EXPECT_EQ(h, 16);
    }
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    // The context is destroyed first, then its surface, and the display is terminated last.
    eglDestroyContext(display, egl);
    eglDestroySurface(display, surface);
    eglTerminate(display);
}

TEST(VemoGLRenderTargetRules, TextureUnitsClampToOneToFour) {
    struct Case {
        VemoLong reported, usable;
    };
    // Reported counts are held to 1..4. 8 gives 4, while 0 and negative counts give 1.
    for (const Case& c : {Case{8, 4}, Case{1, 1}, Case{4, 4}, Case{3, 3}, Case{0, 1}, Case{-2, 1}})
        EXPECT_EQ(VemoGLRenderTarget::clamp_texture_units(c.reported), c.usable) << c.reported;
}

TEST(VemoGLRenderTargetRules, FitTextureSize) {
    struct Case {
        VemoLong w, h, max, want_w, want_h;
    };
    // When the power of two would pass max, the side is held to max itself, which need not be a
    // power of two. For example, 600 and 300 at 500 both become 500, while 200 rounds to 256. The
    // 0x7FFFFFFF case shows that a side equal to max is kept as it is, even where rounding it up
    // would not fit in 32 bits.
    for (const Case& c : {Case{600, 300, 2048, 1024, 512}, Case{3000, 10, 2048, 2048, 16},
                          Case{512, 512, 2048, 512, 512}, Case{600, 300, 500, 500, 500}, Case{600, 200, 500, 500, 256},
                          Case{0x7FFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF, 1}}) {
        VemoLong w = c.w, h = c.h;
        VemoGLRenderTarget::fit_texture_size(w, h, c.max);
        EXPECT_EQ(w, c.want_w) << c.w << " x " << c.h << " at " << c.max;
        EXPECT_EQ(h, c.want_h) << c.w << " x " << c.h << " at " << c.max;
    }
}

TEST(VemoGLRenderTargetRules, RectangleExtensionIsAWholeToken) {
    struct Case {
        const char* extensions;
        bool found;
    };
    // Only the ARB, EXT and NV names count. Each must match a whole space-separated token, so the
    // trailing "s" or leading "X" versions fail. Empty and null lists give false.
    for (const Case& c : {Case{"GL_ARB_texture_rectangle", true}, Case{"GL_A GL_EXT_texture_rectangle GL_B", true},
                          Case{"GL_X GL_NV_texture_rectangle", true}, Case{"GL_ARB_texture_rectangles", false},
                          Case{"XGL_EXT_texture_rectangle", false}, Case{"GL_APPLE_texture_rectangle", false},
                          Case{"", false}, Case{nullptr, false}})
        EXPECT_EQ(VemoGLRenderTarget::has_rectangle_extension(c.extensions), c.found)
            << (c.extensions != nullptr ? c.extensions : "null");
}

TEST(VemoGLRenderTargetRules, DepthSizeByTheFirstFlagInOrder) {
    struct Case {
        uint16_t flags;
        int32_t depth;
    };
    // With several bits set, the cases fix the order in which bits are tried: 2, 8, 4, 16, 1,
    // giving 16, 32, 24, 64 and 8. For example, 12 gives 32 and 20 gives 24. No bit gives 0.
    for (const Case& c : {Case{6, 16}, Case{0, 0}, Case{2, 16}, Case{8, 32}, Case{4, 24}, Case{16, 64},
                          Case{1, 8}, Case{12, 32}, Case{20, 24}, Case{17, 64}, Case{31, 16}})
        EXPECT_EQ(VemoLnxGLRtgRenderTarget::depth_size_for(c.flags), c.depth) << c.flags;
}

TEST(VemoGLRenderTargetRules, ColourSizesByThePixelDepth) {
    const VemoLnxGLAttributes sixteen = VemoLnxGLRtgRenderTarget::attributes_for(16, 6);
    // A 16-bit pixel depth gives 5-5-5 with no alpha. The fifth field follows depth_size_for of
    // the flags, so 6 gives 16, 4 gives 24 and 0 gives 0.
    EXPECT_EQ(sixteen, (VemoLnxGLAttributes{5, 5, 5, 0, 16, true}));
    const VemoLnxGLAttributes thirty_two = VemoLnxGLRtgRenderTarget::attributes_for(32, 4);
    EXPECT_EQ(thirty_two, (VemoLnxGLAttributes{8, 8, 8, 8, 24, true}));
    // A 24-bit pixel depth gets the same colour sizes as 32.
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::attributes_for(24, 0), (VemoLnxGLAttributes{8, 8, 8, 8, 0, true}));
}

}  // namespace
