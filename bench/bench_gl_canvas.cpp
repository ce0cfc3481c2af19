// The painting view's tile going up again after a dab: a 512 x 512 canvas gets a 32 x 32 write
// (write lock, unlock), its OpenGL texture slave uploads it again as the render port does before
// drawing, and glFinish waits for OpenGL. The reference sends the same bytes with a bare
// glTexSubImage2D into a texture of the same format on the same context, plus glFinish. Run
// under xvfb-run: the context is the OpenGL tests' one (SDL's x11 driver, compatibility profile,
// double buffer, RGBA8, depth 24). Arguments of the Vemo figure: 0 a red-first canvas, 1 an
// alpha-first one, 2 a red-first one with the minifying filter 5 (mipmaps built here).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

constexpr VemoLong kSide = 512;
constexpr VemoLong kDab = 32;

struct Context {
    Context() {
        if (!VemoLnxSDL::choose_video_driver("x11") || !VemoLnxSDL::try_start_video()) return;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("benchmark", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) return;
        target = std::make_unique<VemoGLRenderTarget>();
        target->prepare_first_render();
    }
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<VemoGLRenderTarget> target;
};

Context& context() {
    static Context c;
    return c;
}

void fill_pattern(VemoCanvas& canvas) {
    canvas.create(kSide, kSide, nullptr);
    canvas.lock(VemoCanvas::lock_write);
    auto* p = reinterpret_cast<uint8_t*>(canvas.pixels);
    for (size_t i = 0; i < size_t(kSide) * size_t(kSide) * 4; ++i) p[i] = uint8_t(i * 31 + (i >> 11));
    canvas.unlock();
}

// One dab: a 32 x 32 square written under a write lock, somewhere else each time.
void dab(VemoCanvas& canvas, uint32_t n) {
    canvas.lock(VemoCanvas::lock_write);
    const VemoLong x0 = VemoLong((n * 97) % uint32_t(kSide - kDab)), y0 = VemoLong((n * 61) % uint32_t(kSide - kDab));
    for (VemoLong y = y0; y < y0 + kDab; ++y)
        for (VemoLong x = x0; x < x0 + kDab; ++x) canvas.pixels[y * kSide + x] = n * 0x01010101u + VemoULong(x);
    canvas.unlock();
}

// Whether level 0 of the texture holds the canvas's bytes, read in the canvas's own form.
bool texture_holds(GLuint name, VemoCanvas& canvas, GLenum format, GLenum type) {
    std::vector<uint8_t> back(size_t(kSide) * size_t(kSide) * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, back.data());
    canvas.lowLevelLockMemory();
    const bool same = std::memcmp(back.data(), canvas.pixels, back.size()) == 0;
    canvas.lowLevelUnLockMemory();
    return same;
}

void BM_TileReupload_Vemo(benchmark::State& state) {
    Context& c = context();
    if (!c.target) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    VemoCanvas canvas;
    canvas.flags = state.range(0) == 1 ? VemoULong(vrc_CanvasARGB) : 0;
    canvas.min_filter = state.range(0) == 2 ? 5 : 1;
    canvas.mag_filter = 1;
    fill_pattern(canvas);
    auto* slave = new VemoGLCanvas(c.target.get(), &canvas, VemoGLCanvas::flag_allow_tiles);
    uint32_t n = 0;
    dab(canvas, ++n);
    slave->update_if_modified();
    if (slave->slave_type != vrx_GLCanvas_Exact ||
        !texture_holds(slave->texture_name, canvas, slave->source_format, slave->source_type))
        state.SkipWithError("wrong texture");
    const int32_t uploads = slave->upload_count;
    for (auto _ : state) {
        dab(canvas, ++n);
        slave->update_if_modified();
        glFinish();
    }
    if (slave->upload_count - uploads != int32_t(state.iterations())) state.SkipWithError("not one upload per dab");
    delete slave;
}

void BM_TileReupload_TexSubImage(benchmark::State& state) {
    Context& c = context();
    if (!c.target) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    VemoCanvas canvas;
    fill_pattern(canvas);
    canvas.lowLevelLockMemory();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, canvas.pixels);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, canvas.pixels);
        glFinish();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    canvas.lowLevelUnLockMemory();
    glDeleteTextures(1, &name);
}

}  // namespace

BENCHMARK(BM_TileReupload_Vemo)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_TileReupload_TexSubImage);
