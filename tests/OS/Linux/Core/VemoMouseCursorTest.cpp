// Counted hiding of the cursor and the menu bar, and the cursor's shapes: the dummy driver
// has no system cursors, X11 has them.
#include <gtest/gtest.h>

#include <SDL.h>

#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Core/VemoMouseCursor.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/SDLVideoDriverTest.h"

namespace {

bool sdl_cursor_shown() {
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

class MouseCursorTest : public DummyVideoTest {
protected:
    void SetUp() override {
        DummyVideoTest::SetUp();
        if (IsSkipped()) return;
        VemoMouseCursor::force_show();
        VemoMouseCursor::shape = vrx_CursorArrow;
    }
};

TEST_F(MouseCursorTest, OnlyTheFirstHideAndTheLastShowReachSDL) {
    ASSERT_TRUE(sdl_cursor_shown());
    VemoMouseCursor::hide();
    EXPECT_FALSE(sdl_cursor_shown());
    VemoMouseCursor::hide();
    EXPECT_EQ(VemoMouseCursor::hide_count, 2);
    // Something else shows the cursor meanwhile: the inner show must not hide it again, and
    // only the last show reaches SDL.
    SDL_ShowCursor(SDL_ENABLE);
    SDL_ShowCursor(SDL_DISABLE);
    VemoMouseCursor::show();
    EXPECT_FALSE(sdl_cursor_shown());
    EXPECT_EQ(VemoMouseCursor::hide_count, 1);
    VemoMouseCursor::show();
    EXPECT_TRUE(sdl_cursor_shown());
    EXPECT_EQ(VemoMouseCursor::hide_count, 0);
}

TEST_F(MouseCursorTest, AShowWithoutAHideKeepsTheCountAtZero) {
    VemoMouseCursor::show();
    VemoMouseCursor::show();
    EXPECT_EQ(VemoMouseCursor::hide_count, 0);
    EXPECT_TRUE(sdl_cursor_shown());
    VemoMouseCursor::hide();  // hides at once
    EXPECT_FALSE(sdl_cursor_shown());
    EXPECT_EQ(VemoMouseCursor::hide_count, 1);
}

TEST_F(MouseCursorTest, ForceShowShowsWhateverTheCount) {
    VemoMouseCursor::hide();
    VemoMouseCursor::hide();
    VemoMouseCursor::hide();
    VemoMouseCursor::force_show();
    EXPECT_TRUE(sdl_cursor_shown());
    EXPECT_EQ(VemoMouseCursor::hide_count, 0);
    VemoMouseCursor::show();
    EXPECT_TRUE(sdl_cursor_shown());
}

TEST_F(MouseCursorTest, WithoutSystemCursorsTheShapeIsStillRecorded) {
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorWatch);
    VemoMouseCursor::set_shape(vrx_MouseCursorShape(7));
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorWatch);
    VemoMouseCursor::set_shape(vrx_CursorArrow);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorArrow);
}

// The subsystems a host may keep while it starts SDL video again: each keeps SDL's events
// running, so only the video start tells the new run.
constexpr Uint32 kept_subsystems[] = {SDL_INIT_SENSOR, SDL_INIT_JOYSTICK};

// Quits SDL video however many times it was started, and starts it again.
void restart_video_alone() {
    while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_ClearError();
}

TEST_F(MouseCursorTest, ARestartOfVideoAloneIsANewRunWhateverElseTheHostKeeps) {
    for (const Uint32 kept : kept_subsystems) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(SDL_InitSubSystem(kept), 0) << SDL_GetError();
        VemoLnxSDL::start_video();
        const uint32_t run = VemoLnxSDL::current_run();
        ASSERT_NE(run, 0u);
        VemoMouseCursor::hide();
        ASSERT_FALSE(sdl_cursor_shown());
        restart_video_alone();
        ASSERT_TRUE(sdl_cursor_shown());  // SDL forgot the hiding
        EXPECT_NE(VemoLnxSDL::current_run(), run);
        EXPECT_FALSE(sdl_cursor_shown());
        VemoMouseCursor::show();
        EXPECT_TRUE(sdl_cursor_shown());
        SDL_QuitSubSystem(kept);
    }
}

using X11MouseCursorTest = X11VideoTest;

TEST_F(X11MouseCursorTest, ShapesSetSystemCursorsAndOtherValuesChangeNothing) {
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    SDL_Cursor* const watch = SDL_GetCursor();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorWatch);

    VemoMouseCursor::set_shape(vrx_MouseCursorShape(7));
    EXPECT_EQ(SDL_GetCursor(), watch);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorWatch);

    VemoMouseCursor::set_shape(vrx_CursorArrow);
    SDL_Cursor* const arrow = SDL_GetCursor();
    EXPECT_NE(arrow, watch);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorArrow);
    // Each system cursor is made once and set again afterwards.
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    EXPECT_EQ(SDL_GetCursor(), watch);
    VemoMouseCursor::set_shape(vrx_CursorArrow);
    EXPECT_EQ(SDL_GetCursor(), arrow);
}

TEST_F(X11MouseCursorTest, AfterTheHostProgramStartsSDLAgainTheShapesAndOpenGLAreThereAgain) {
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    ASSERT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    ASSERT_TRUE(VemoLnxSDL::gl_library_loaded());
    // The host program quits SDL, which frees every cursor and the OpenGL library, and starts it
    // again.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_ClearError();
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    SDL_Cursor* const watch = SDL_GetCursor();
    EXPECT_NE(watch, SDL_GetDefaultCursor()) << SDL_GetError();
    VemoMouseCursor::set_shape(vrx_CursorArrow);
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor()) << SDL_GetError();
    EXPECT_NE(SDL_GetCursor(), watch);
    EXPECT_TRUE(VemoLnxSDL::gl_library_loaded());
    EXPECT_NE(SDL_GL_GetProcAddress("glGetString"), nullptr) << SDL_GetError();
}

TEST_F(X11MouseCursorTest, ARestartOfVideoAloneWhileTheHostKeepsOtherSubsystemsBringsBackShapesAndOpenGL) {
    for (const Uint32 kept : kept_subsystems) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(SDL_InitSubSystem(kept), 0) << SDL_GetError();
        VemoMouseCursor::set_shape(vrx_CursorWatch);
        ASSERT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
        ASSERT_TRUE(VemoLnxSDL::gl_library_loaded());
        restart_video_alone();
        // The engine's next use sets the wait shape of the new run again.
        VemoLnxSDL::start_video();
        EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor()) << SDL_GetError();
        EXPECT_TRUE(VemoLnxSDL::gl_library_loaded());
        EXPECT_NE(SDL_GL_GetProcAddress("glGetString"), nullptr) << SDL_GetError();
        VemoMouseCursor::set_shape(vrx_CursorArrow);
        SDL_QuitSubSystem(kept);
    }
}

TEST_F(X11MouseCursorTest, AfterTheHostProgramQuitsSDLAndStartsItAgainTheCursorKeepsItsHidingAndShape) {
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    VemoMouseCursor::hide();
    ASSERT_FALSE(sdl_cursor_shown());
    // The host program quits SDL: until it starts it again no cursor can be set.
    SDL_Quit();
    EXPECT_FALSE(VemoLnxSDL::set_system_cursor(VemoLnxSDL::cursor_wait));
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The engine's next use of SDL: the cursor is still counted hidden and has the wait shape.
    VemoLnxSDL::start_video();
    EXPECT_FALSE(sdl_cursor_shown());
    SDL_Cursor* const shown = SDL_GetCursor();
    EXPECT_NE(shown, SDL_GetDefaultCursor());
    VemoMouseCursor::set_shape(vrx_CursorWatch);
    EXPECT_EQ(SDL_GetCursor(), shown) << "the shape set in the new run was not the wait cursor";
    VemoMouseCursor::show();
    EXPECT_TRUE(sdl_cursor_shown());
}

TEST(VemoLnxHideMBar, NeedsAsManyShowsAsHidesAndIgnoresAnUnmatchedShow) {
    VemoLnxHideMBar::count = 0;
    VemoLnxHideMBar::hide();
    VemoLnxHideMBar::hide();
    EXPECT_EQ(VemoLnxHideMBar::count, 2);
    VemoLnxHideMBar::show();
    EXPECT_EQ(VemoLnxHideMBar::count, 1);  // still hidden
    VemoLnxHideMBar::show();
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
    VemoLnxHideMBar::show();
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
    VemoLnxHideMBar::hide();  // hides again at once
    EXPECT_EQ(VemoLnxHideMBar::count, 1);
}

}  // namespace
