// The context seam over SDL on the Xvfb display: contexts it makes, the errors of a missing
// configuration, and the current context as the window system reports it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

using VemoLnxGLTest = VemoGLWindowFixture;

TEST_F(VemoLnxGLTest, MadeContextIsCurrentOnTheWindowWithItsAttributes) {
    VemoLnxGL& gl = VemoLnxGL::installed();
    VemoLnxGLAttributes a;  // 8-8-8-8, depth 24, double buffered
    VemoLnxGL::Context context = gl.create_context(window(), a);
    ASSERT_NE(context, nullptr);
    gl.make_current(window(), context);
    EXPECT_EQ(gl.current_context(), context);
    GLint depth = 0, alpha = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    EXPECT_GE(depth, 24);
    EXPECT_EQ(alpha, 8);
    // Compatibility profile: the fixed-function calls work.
    glMatrixMode(GL_PROJECTION);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gl.release_current();
    EXPECT_EQ(gl.current_context(), nullptr);
    gl.delete_context(context);
    make_current();
    EXPECT_EQ(gl.current_context(), static_cast<void*>(this->context()));
}

TEST_F(VemoLnxGLTest, NoConfigurationWithA64BitDepthBufferRaises48WithSDLsMessage) {
    VemoLnxGLAttributes a;
    a.depth = 64;
    try {
        VemoLnxGL::installed().create_context(window(), a);
        FAIL() << "a context with a 64-bit depth buffer";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_GLNoPixelFormat);
        EXPECT_FALSE(e.message.empty());
    }
    // The failed request does not stay behind for the next OpenGL window.
    SDL_Window* next = SDL_CreateWindow("next", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    EXPECT_NE(next, nullptr) << SDL_GetError();
    if (next != nullptr) SDL_DestroyWindow(next);
}

TEST_F(VemoLnxGLTest, NoWindowRaises49) {
    EXPECT_EQ(error_id_of([] { VemoLnxGL::installed().create_context(nullptr, VemoLnxGLAttributes{}); }),
              vrx_Err_GLNoContext);
}

TEST_F(VemoLnxGLTest, CurrentContextIsNullWithoutOne) {
    release_current();
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    EXPECT_EQ(VemoLnxGL::window_system_current_context(), nullptr);
}

}  // namespace
