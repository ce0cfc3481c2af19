// The full-screen easy display on the test command's Xvfb: OpenGL there is llvmpipe, which is
// not accelerated, so the choice falls on the first definition, the software renderer.
#include <SDL.h>

#include "Application/VemoEasyDisplay.h"
#include "Application/VemoFullscreenWindow.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/SDLVideoDriverTest.h"

namespace {

TEST_F(X11VideoTest, FullScreenEasyDisplaySelectsTheSoftwareRenderer) {
    // Skips the test when SDL cannot start video on an X display, and reports SDL's reason.
    if (!VemoLnxSDL::try_start_video()) GTEST_SKIP() << "no X display: " << SDL_GetError();
    {
        VemoEasyDisplay easy(nullptr, true, nullptr, vrc_EasyDisplayDefinitionZBuffer);
        VemoVideoEngine* engine = easy.video_engine;
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(engine->flags & vrc_VideoEngineLinked, 0);
        EXPECT_FALSE(static_cast<VemoFullscreenWindow*>(easy.window)->sleeping);
        ASSERT_FALSE(engine->renderer_defs.empty());
        // Every definition must be unaccelerated, which is why the choice falls on the first
        // definition, Vemorix, the software renderer.
        for (const VemoRendererDef& def : engine->renderer_defs)
            EXPECT_EQ(def.attributes & vrc_RendererAccelerated, 0u) << def.name;
        EXPECT_EQ(engine->renderer_defs.front().name, "Vemorix");
        EXPECT_NE(dynamic_cast<VemoVRXRenderer*>(engine->current_renderer), nullptr);
        ASSERT_EQ(easy.window->engine_links.size(), 1u);
        EXPECT_NE(easy.window->engine_links.front().render_target, nullptr);
    }
    EXPECT_TRUE(VemoWindow::window_list.empty());
    // Both maps are static; clearing them keeps this X server's results away from later tests.
    VemoLnxVideoEngine::renderer_map.clear();
    VemoLnxVideoEngine::accel_cache.clear();
}

}  // namespace
