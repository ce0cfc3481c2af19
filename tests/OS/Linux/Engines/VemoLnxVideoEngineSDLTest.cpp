// The platform video engine over SDL itself: the dummy driver's one display, and Xvfb's
// display with Mesa's llvmpipe behind GLX.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"
#include "OS/Linux/Platform/VemoLnxGLProbe.h"
#include "OS/NewProcessCheck.h"
#include "OS/OwnXServer.h"
#include "OS/SDLVideoDriverTest.h"
#include "fakes/VemoFakeGLProbe.h"

namespace {

// Sets by hand the state a link sets, then builds the renderer definitions. The flag and card must
// come first because update_renderer_defs leaves the list empty on an unlinked engine.
void link_by_hand(VemoLnxVideoEngine& engine, VemoVideoCard& card) {
    engine.flags = vrc_VideoEngineLinked;
    engine.linked_card = &card;
    engine.current_mode = engine.initial_mode = engine.find_current_vmode(&card);
    engine.update_renderer_defs();
}

std::vector<std::string> def_names(const VemoVideoEngine& engine) {
    std::vector<std::string> names;
    for (const VemoRendererDef& def : engine.renderer_defs) names.push_back(def.name);
    return names;
}

// Checks the card's modes against SDL's own list, read here independently of the seam.
void expect_modes_as_sdl_lists(const VemoVideoCard& card) {
    // The card must list every mode of SDL display 0 in SDL's order. Each mode carries its SDL
    // index as id, its SDL pixel format, and a depth of 8 bits per byte, so a 4-byte format gives
    // 32.
    const int n = SDL_GetNumDisplayModes(0);
    ASSERT_GT(n, 0);
    ASSERT_EQ(card.modes.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        SDL_DisplayMode m;
        ASSERT_EQ(SDL_GetDisplayMode(0, i, &m), 0);
        const VemoVideoMode& mode = card.modes[size_t(i)];
        EXPECT_EQ(mode.width, m.w);
        EXPECT_EQ(mode.height, m.h);
        EXPECT_EQ(mode.depth, 8 * int(SDL_BYTESPERPIXEL(m.format)));
        EXPECT_EQ(mode.refresh_rate, m.refresh_rate);
        EXPECT_EQ(mode.display_mode_id, VemoULong(i));
        EXPECT_EQ(mode.depth_mode, m.format);
        EXPECT_EQ(mode.card, &card);
    }
}

void expect_current_mode_as_sdl_reports(VemoLnxVideoEngine& engine, VemoVideoCard& card) {
    SDL_DisplayMode current;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &current), 0);
    // find_current_vmode must return the card's mode that matches SDL's current mode on size,
    // depth and refresh rate.
    const VemoVideoMode* mode = engine.find_current_vmode(&card);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, current.w);
    EXPECT_EQ(mode->height, current.h);
    EXPECT_EQ(mode->depth, 8 * int(SDL_BYTESPERPIXEL(current.format)));
    EXPECT_EQ(mode->refresh_rate, current.refresh_rate);
}

using DummyVideoEngineTest = DummyVideoTest;

// The dummy driver shows one display and no OpenGL. The card is therefore only main, the OpenGL
// library stays unloaded, the probe finds nothing, and "Vemorix" is the only definition.
TEST_F(DummyVideoEngineTest, OneMainCardWithSDLsModesAndOnlyTheSoftwareRenderer) {
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    ASSERT_EQ(VemoLnxSDL::current_video_driver(), "dummy");
    ASSERT_EQ(SDL_GetNumVideoDisplays(), 1);
    ASSERT_EQ(engine.video_cards.size(), 1u);
    VemoVideoCard& card = engine.video_cards.front();
    EXPECT_EQ(card.name, "Monitor 1");
    EXPECT_EQ(card.flags, vrc_VideoCardMain);  // no OpenGL: not accelerated
    EXPECT_EQ(card.left, 0);
    EXPECT_EQ(card.top, 0);
    EXPECT_EQ(card.device.index, 0);
    EXPECT_EQ(card.device.name, SDL_GetDisplayName(0));
    expect_modes_as_sdl_lists(card);
    expect_current_mode_as_sdl_reports(engine, card);

    EXPECT_FALSE(VemoLnxSDL::gl_library_loaded());
    EXPECT_TRUE(VemoLnxGLProbe::installed().implementations().empty());
    link_by_hand(engine, card);
    EXPECT_EQ(def_names(engine), std::vector<std::string>{"Vemorix"});
}

// A suite of its own, so that its process has not started SDL before it.
class DummyVideoEngineStartTest : public DummyVideoEngineTest {};

TEST_F(DummyVideoEngineStartTest, ConstructingTheEngineStartsSDLVideoWithItsHints) {
    // Starting can be watched only once per process, so the test skips when an earlier test
    // already started SDL video.
    if (VemoLnxSDL::video_started()) GTEST_SKIP() << "SDL already started in this process";
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    EXPECT_TRUE(VemoLnxSDL::video_started());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Constructing the engine leaves these three hints set to these values.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS), "0");
    // The driver cannot change under a running start.
    EXPECT_FALSE(VemoLnxSDL::choose_video_driver("x11"));
    EXPECT_TRUE(VemoLnxSDL::choose_video_driver("dummy"));
}

// Switching a mode with no window makes SDL fail. The display service turns that into an OS error
// with result code -1 and SDL's non-empty error text.
TEST_F(DummyVideoEngineTest, SwitchingAModeWithoutAWindowRaises15WithSDLsMessage) {
    try {
        const VemoLnxDisplayMode mode = VemoLnxDisplays::installed().current_mode(0);
        VemoLnxDisplays::installed().switch_mode(nullptr, 0, &mode);
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, -1);
        EXPECT_FALSE(e.message.empty());
    }
}

class MissingVideoDriverTest : public SDLVideoDriverTest {
protected:
    // Every test of this suite picks a driver SDL does not have before any engine is built.
    void SetUp() override { choose_driver("no-such-driver"); }
};

TEST_F(MissingVideoDriverTest, NoSDLVideoRaises15FromTheConstructor) {
    try {
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, -1);
        // The error text names the missing driver, and after the failure SDL video is not counted
        // as started.
        EXPECT_NE(e.message.find("no-such-driver"), std::string::npos) << e.message;
    }
    EXPECT_FALSE(VemoLnxSDL::video_started());
}

using X11VideoEngineTest = X11VideoTest;

// On Xvfb the probe finds one implementation, llvmpipe, and marks it not accelerated. The card
// stays only main, and one OpenGL software definition follows "Vemorix", with type 3, attributes
// 0x3FC and renderer id 2.
TEST_F(X11VideoEngineTest, TheProbeFindsLlvmpipeAndListsItsSoftwareDefinition) {
    VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
    ASSERT_EQ(VemoLnxSDL::current_video_driver(), "x11");
    ASSERT_EQ(engine.video_cards.size(), size_t(SDL_GetNumVideoDisplays()));
    VemoVideoCard& card = engine.video_cards.front();
    EXPECT_EQ(card.name, "Monitor 1");
    EXPECT_EQ(card.flags, vrc_VideoCardMain);  // llvmpipe is not accelerated
    expect_modes_as_sdl_lists(card);
    expect_current_mode_as_sdl_reports(engine, card);

    const std::vector<VemoLnxGLImplementation>& gl = VemoLnxGLProbe::installed().implementations();
    ASSERT_EQ(gl.size(), 1u);
    EXPECT_NE(gl[0].renderer.find("llvmpipe"), std::string::npos) << gl[0].renderer;
    EXPECT_FALSE(gl[0].accelerated);

    link_by_hand(engine, card);
    EXPECT_EQ(def_names(engine), (std::vector<std::string>{"Vemorix", "OpenGL Software Renderer"}));
    VemoRendererDef& def = engine.renderer_defs[1];
    EXPECT_EQ(def.type, 3u);
    EXPECT_EQ(def.attributes, 0x3FCu);
    EXPECT_EQ(def.renderer_id, 2u);
    // The z-buffer mask must be non-zero and fit in its low five bits. Bit 8 of the pixel formats
    // is the one a lone RGB888 format yields in the fake-probe tests.
    EXPECT_NE(def.zbuffer_depths & 0x1F, 0);
    EXPECT_EQ(def.zbuffer_depths & ~0x1F, 0);
    EXPECT_NE(def.pixel_formats & 8, 0u);

    // The OpenGL renderer takes its display from the linked card.
    engine.select_renderer(&def, def.zbuffer_depths);
    // Selecting a type-3 definition makes an OpenGL renderer whose retarget carries the
    // definition's renderer id and the linked card's display.
    auto* renderer = dynamic_cast<VemoGLRenderer*>(engine.current_renderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->retarget->display, card.device);
    EXPECT_EQ(renderer->retarget->renderer_id, 2u);
}

// A desktop of 30-bit colour, whose format SDL does not name: its mode is listed with 32-bit
// pixels, so the engine links and tells the mode in force, as on any other desktop.
TEST(X11DeepColourVideoEngine, ADesktopOf30BitColourLinksWith32BitPixels) {
    expect_in_new_process([] {
        // The test runs in a new process with its own Xvfb at 30-bit depth. DISPLAY is pointed at
        // that server before the x11 driver is chosen, so SDL opens it.
        OwnXServer server({"800x600x30"});
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        {
            VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
            ASSERT_FALSE(engine.video_cards.empty());
            VemoVideoCard& card = engine.video_cards.front();
            ASSERT_FALSE(card.modes.empty());
            // After a real link, the mode in force is listed at 800 by 600 with 32-bit pixels, and
            // the bounds span the same size.
            engine.link(&card);
            const VemoVideoMode* mode = engine.get_current_video_mode();
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(mode->width, 800);
            EXPECT_EQ(mode->height, 600);
            EXPECT_EQ(mode->depth, 32);
            VemoRect bounds{};
            engine.get_bounds(bounds);
            EXPECT_EQ(bounds.right - bounds.left, 800);
            EXPECT_EQ(bounds.bottom - bounds.top, 600);
            // The engine unlinks and is destroyed by the end of this scope, before SDL_Quit below.
            engine.unlink();
        }
        SDL_Quit();  // before its server ends
    });
}

TEST_F(X11VideoEngineTest, TheProbeLeavesNoWindowAndNoCurrentContextBehind) {
    // Starting video loads the OpenGL library and runs the probe. Afterwards no context is current
    // and none of the window ids 1 to 15 names a window.
    VemoLnxSDL::start_video();
    ASSERT_TRUE(VemoLnxSDL::gl_library_loaded());
    EXPECT_FALSE(VemoLnxGLProbe::installed().implementations().empty());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    for (Uint32 id = 1; id < 16; ++id) EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << id;
}

// The host program quits SDL and starts it again on the driver it names.
void restart_sdl_on(const char* driver) {
    SDL_Quit();
    // The hint is set after SDL_Quit and before SDL_Init so that the new start uses the named
    // driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // These ASSERTs return only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop on a failure.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), driver);
}

// Engines made in runs of SDL on those drivers in turn, the host program quitting SDL and
// starting it again on each after the first: x11 has OpenGL (llvmpipe), dummy has none.
void expect_offers_follow_runs(std::initializer_list<const char*> drivers) {
    // The first driver is the one the fixture already started, so only the later drivers restart
    // SDL.
    bool first = true;
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(restart_sdl_on(driver));
        }
        first = false;
        const bool gl = std::string(driver) == "x11";
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        ASSERT_EQ(VemoLnxSDL::current_video_driver(), driver);
        // Each engine reflects its own run: one implementation under x11 and none under dummy,
        // with the definitions following. Nothing learnt in an earlier run is offered again.
        EXPECT_EQ(VemoLnxGLProbe::installed().implementations().size(), gl ? 1u : 0u);
        link_by_hand(engine, engine.video_cards.front());
        EXPECT_EQ(def_names(engine), gl ? (std::vector<std::string>{"Vemorix", "OpenGL Software Renderer"})
                                        : std::vector<std::string>{"Vemorix"});
    }
}

TEST_F(X11VideoEngineTest, WhatEnginesOfferFollowsTheRunOfSDLTheHostStartedAgain) {
    expect_offers_follow_runs({"x11", "dummy", "x11"});
}

TEST_F(DummyVideoEngineTest, ARunWithOpenGLAfterOneWithoutOffersIt) {
    expect_offers_follow_runs({"dummy", "x11", "dummy"});
}

// An OpenGL implementation that the probe finds accelerated in one run and gone in the next.
TEST_F(DummyVideoEngineTest, TheAcceleratedFlagFollowsTheRunOfSDLTheHostStartedAgain) {
    // What engines of this process learnt before is no concern here.
    VemoLnxVideoEngine::renderer_map.clear();
    // renderer_map and accel_cache are static and shared by every engine of the process, so both
    // are emptied first.
    VemoLnxVideoEngine::accel_cache.clear();
    VemoFakeGLProbe probe;
    VemoLnxGLProbe::install(&probe);
    // The fake probe reports one accelerated implementation. The card is therefore main and
    // accelerated, and the OpenGL definition is the accelerated one.
    probe.list = {VemoFakeGLProbe::gl(true)};
    {
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        EXPECT_EQ(engine.video_cards.front().flags, vrc_VideoCardMain | vrc_VideoCardAccelerated);
        link_by_hand(engine, engine.video_cards.front());
        EXPECT_EQ(def_names(engine), (std::vector<std::string>{"Vemorix", "OpenGL Accelerated Renderer"}));
    }
    probe.list.clear();
    // With the fake emptied and SDL started again, a new engine shows neither the accelerated flag
    // nor an OpenGL definition. The answers of the earlier run were not kept.
    ASSERT_NO_FATAL_FAILURE(restart_sdl_on("dummy"));
    {
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        EXPECT_EQ(engine.video_cards.front().flags, vrc_VideoCardMain);
        link_by_hand(engine, engine.video_cards.front());
        EXPECT_EQ(def_names(engine), std::vector<std::string>{"Vemorix"});
    }
    // The probe is a local here, so it is uninstalled before it goes out of scope.
    VemoLnxGLProbe::install(nullptr);
}

TEST(VemoLnxGLProbe, SoftwareRasterisersAreKnownByTheirNames) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"", false},
    };
    // is_software_renderer judges by the renderer string alone. Names containing llvmpipe,
    // softpipe, swrast or "Software Rasterizer" count as software; the other names and the empty
    // string do not.
    for (const Case& c : cases) EXPECT_EQ(VemoLnxGLProbe::is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
