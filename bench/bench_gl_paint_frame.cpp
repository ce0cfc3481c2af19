// The painting view's frame through the engine: one pick at the centre of the view (mode 2,
// flags 1, a 0.5 x 0.5 rectangle) and one render of the 144 canvas elements that share one
// 512 x 512 LINEAR canvas, through the host-context target, then glFinish. The camera is turned
// 0.3 rad and stands at z -2200 (argument 0: every tile in view) or at z 0 (argument 1: a few).
// The reference is a plain immediate-mode OpenGL program on the same context with the same
// matrices: it binds the texture once, draws the same 144 quads with glBegin(GL_POLYGON) and
// picks with one GL_SELECT pass over them under the same pick matrix, then glFinish.
//
// Run under xvfb-run: the context is the OpenGL tests' one (SDL's x11 driver, compatibility
// profile, double buffer, RGBA8, depth 24, 800 x 600). Figures are the process's CPU time
// (llvmpipe rasterises on threads of its own, as many as LP_NUM_THREADS says, by default one
// per core); the wall-clock time is reported beside it.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoPureGLRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/TiledPlaneScene.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSide = TiledPlaneScene::side;
constexpr int kGrid = TiledPlaneScene::grid;
constexpr float kTurn = 0.3f;
constexpr float kCameraX = 2900.5f, kCameraY = 2700.5f;

float camera_z(int64_t arg) { return arg == 0 ? -2200.0f : 0.0f; }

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
        window = SDL_CreateWindow("benchmark", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        ready = context != nullptr && SDL_GL_MakeCurrent(window, context) == 0;
    }
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ready = false;
};

Context& context() {
    static Context c;
    return c;
}

// The painting view's scene over the whole window, its canvas filled with a pattern and drawn
// LINEAR.
struct Scene : TiledPlaneScene {
    Scene() : TiledPlaneScene(kWidth, kHeight) {
        canvas.lock(VemoCanvas::lock_write);
        auto* p = reinterpret_cast<uint8_t*>(canvas.pixels);
        for (size_t i = 0; i < size_t(kSide) * size_t(kSide) * 4; ++i) p[i] = uint8_t(i * 31 + (i >> 11));
        canvas.unlock();
        canvas.min_filter = canvas.mag_filter = 1;
    }
    void place_camera(float z) { TiledPlaneScene::place_camera(kCameraX, kCameraY, z, kTurn); }
};

VemoPickRequest centre_request() {
    VemoPickRequest r;
    r.mode = vrx_Pick_Surface;
    r.flags = vrx_Pick_SurfaceHitsOnly;
    r.x = kWidth / 2.0f;
    r.y = kHeight / 2.0f;
    r.w = r.h = 0.5f;
    return r;
}

void BM_PaintFrame_Vemo(benchmark::State& state) {
    if (!context().ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    Scene scene;
    scene.place_camera(camera_z(state.range(0)));
    auto target = std::make_unique<VemoPureGLRenderTarget>();
    // Warm up: the texture goes up once.
    target->render_viewport(scene.viewport);
    glFinish();
    VemoPickRequest r = centre_request();
    for (auto _ : state) {
        target->pick_viewport(scene.viewport, &r);
        target->render_viewport(scene.viewport);
        glFinish();
    }
    if (r.nearest.kind != 1) state.SkipWithError("the pick hit nothing");
    target.reset();
}

// Row-vector matrices as OpenGL loads them: a times b applies a first.
VemoMatrix_4x4 product(const VemoMatrix_4x4& a, const VemoMatrix_4x4& b) {
    VemoMatrix_4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    return out;
}

void BM_PaintFrame_ImmediateGL(benchmark::State& state) {
    if (!context().ready) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
    Scene scene;
    scene.place_camera(camera_z(state.range(0)));
    // The same matrices: the camera, the layer's projection and the pick rectangle's stretch.
    VemoMatrix_4x4 camera, projection;
    scene.viewport->compute_camera_matrix(camera);
    scene.layer->prepare_projection_matrix(0, projection, float(kWidth), float(kHeight), float(kHeight) / kWidth);
    const VemoPickRequest request = centre_request();
    VemoMatrix_4x4 stretch = VemoMatrix_4x4::identity();
    stretch.m[0][0] = kWidth / request.w;
    stretch.m[1][1] = kHeight / request.h;
    stretch.m[3][0] = (kWidth - 2.0f * request.x) / request.w;
    stretch.m[3][1] = (kHeight - 2.0f * (kHeight - request.y)) / request.h;
    const VemoMatrix_4x4 pick_projection = product(projection, stretch);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    scene.canvas.lowLevelLockMemory();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, scene.canvas.pixels);
    scene.canvas.lowLevelUnLockMemory();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kWidth, kHeight);
    std::vector<GLuint> selection(16 * kGrid * kGrid);

    const auto quads = [](bool textured, bool named) {
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const float x = float(i * kSide - kSide / 2), y = float(j * kSide - kSide / 2), z = 310.0f;
                if (named) glLoadName(GLuint(j * kGrid + i));
                glBegin(GL_POLYGON);
                if (textured) glTexCoord2f(0.0f, 0.9999f);
                glVertex3f(x, y, z);
                if (textured) glTexCoord2f(0.9999f, 0.9999f);
                glVertex3f(x + kSide, y, z);
                if (textured) glTexCoord2f(0.9999f, 0.0f);
                glVertex3f(x + kSide, y + kSide, z);
                if (textured) glTexCoord2f(0.0f, 0.0f);
                glVertex3f(x, y + kSide, z);
                glEnd();
            }
    };

    GLuint nearest = 0;
    for (auto _ : state) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera.data());
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(pick_projection.data());
        glSelectBuffer(GLsizei(selection.size()), selection.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        quads(false, true);
        const GLint hits = glRenderMode(GL_RENDER);
        GLuint best = 0xFFFFFFFFu;
        for (GLint h = 0, at = 0; h < hits; ++h, at += 3 + GLint(selection[size_t(at)]))
            if (selection[size_t(at) + 1] < best) {
                best = selection[size_t(at) + 1];
                nearest = selection[size_t(at) + 3];
            }
        benchmark::DoNotOptimize(nearest);

        glLoadMatrixf(projection.data());
        glMatrixMode(GL_MODELVIEW);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        quads(true, false);
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    if (nearest != 5 * kGrid + 6) state.SkipWithError("the pick found another tile");
    glDeleteTextures(1, &texture);
}

}  // namespace

BENCHMARK(BM_PaintFrame_Vemo)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFrame_ImmediateGL)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
