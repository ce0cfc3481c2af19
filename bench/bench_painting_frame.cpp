// One painting frame of a view with the draw tool held at its centre: the frame step (pick,
// one 64 x 64 dab with its shadow, the tile's upload), the 144 tiles drawn, swap and glFinish.
// Ours drives the view's scene, frame and render target on an SDL window (the Qt view is not
// needed for the frame's work); its port sends only the tiles in sight. The reference, in the same program on the same kind of
// context, does the same by hand: one GL_SELECT pick with a half-pixel pick matrix, the dab
// blended on the CPU, glTexSubImage2D of the tile, 144 immediate-mode textured quads with the
// same matrices. Argument: the view's side in pixels. Run under xvfb-run on a large screen.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "core/ZarvoGLRenderTarget.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoViewFrame.h"
#include "core/ZarvoViewScene.h"

#include "ZarvoBenchBrush.h"
#include "ZarvoBenchWindow.h"

namespace {

void BM_PaintingFrame_Vemo(benchmark::State& state) {
    const int side = int(state.range(0));
    ZarvoBenchWindow win(side);
    if (!win.ok) return state.SkipWithError("no OpenGL window (run under xvfb-run)");
    ZarvoPalette palette;
    for (int i = 0; i < ZarvoPalette::brushCount; ++i) palette.setBrush(i, benchBrush());
    ZarvoPaletteSnapshot s = palette.snapshot();
    s.tool = zarvoToolDraw;
    s.drawShadow = true;
    palette.publishSnapshot(s);
    {
        ZarvoViewScene scene;
        ZarvoViewFrame frame(&palette, scene.canvas());
        frame.motion.tileWidth = scene.canvas()->width;
        frame.motion.tileHeight = scene.canvas()->height;
        auto owned = std::make_unique<ZarvoGLRenderTarget>(&win);
        ZarvoGLRenderTarget* target = owned.get();
        scene.setRenderTarget(std::move(owned));
        frame.painting.setPickFunction([&](float x, float y) -> std::optional<ZarvoTilePick> {
            scene.placeCamera(frame.motion.camera);
            VemoPickRequest request;
            ZarvoViewScene::fillPickRequest(request, x, y);
            target->pick_viewport(scene.viewport(), &request);
            return scene.tilePickOf(request);
        });
        scene.setViewSize(side, side);
        frame.motion.viewWidth = frame.motion.viewHeight = float(side);
        frame.motion.mouseDownFirstDraw = true;
        auto oneFrame = [&](const ZarvoMouseEvent* events, size_t n) {
            const bool painted = frame.periodical(1000.0f / 40.0f, events, n);
            scene.placeCamera(frame.motion.camera);
            scene.world()->update_logic();
            target->render_viewport(scene.viewport());
            win.swapBuffers();
            glFinish();
            return painted;
        };
        ZarvoMouseEvent press;
        press.kind = ZarvoMouseEvent::press;
        press.localX = press.localY = float(side) / 2;
        press.tool = zarvoToolDraw;
        if (!oneFrame(&press, 1)) state.SkipWithError("the press painted nothing");
        int64_t painted = 0;
        for (auto _ : state) painted += oneFrame(nullptr, 0);
        if (painted != int64_t(state.iterations())) state.SkipWithError("a frame painted nothing");
    }
}

// The layer's perspective for a square view (60 degrees, near 20, far 3200), column-major.
void perspective(GLdouble m[16]) {
    const double c = std::cos(1.0471977 / 2) / std::sin(1.0471977 / 2), f = 3200, n = 20;
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[0] = c;
    m[5] = c;
    m[10] = (f + n) / (f - n);
    m[11] = 1;
    m[14] = -2 * f * n / (f - n);
}

void BM_PaintingFrame_PlainGL(benchmark::State& state) {
    const int side = int(state.range(0));
    ZarvoBenchWindow win(side);
    if (!win.ok) return state.SkipWithError("no OpenGL window (run under xvfb-run)");
    const ZarvoRGBAImage b = benchBrush();
    std::vector<uint8_t> tile(512 * 512 * 4, 0);
    for (size_t i = 3; i < tile.size(); i += 4) tile[i] = 0xFF;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
    glViewport(0, 0, side, side);
    const float camX = 2560, camY = 2560, camZ = 0;
    GLdouble proj[16];
    perspective(proj);
    auto tiles = [&](bool names) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(-camX, -camY, -camZ);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i) {
                if (names) glLoadName(GLuint(j * 12 + i));
                const float x = float(i * 512) - 256, y = float(j * 512) - 256, z = 310;
                glBegin(GL_QUADS);
                glTexCoord2f(0, 1);
                glVertex3f(x, y, z);
                glTexCoord2f(1, 1);
                glVertex3f(x + 512, y, z);
                glTexCoord2f(1, 0);
                glVertex3f(x + 512, y + 512, z);
                glTexCoord2f(0, 0);
                glVertex3f(x, y + 512, z);
                glEnd();
            }
    };
    GLuint hits[512];
    int64_t found = 0;
    uint32_t colour = 0;
    for (auto _ : state) {
        // The pick: half a pixel around the centre.
        glSelectBuffer(512, hits);
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double px = side / 2.0, py = side / 2.0, pw = 0.5;
        glTranslated((side - 2 * px) / pw, (side - 2 * py) / pw, 0);
        glScaled(side / pw, side / pw, 1);
        glMultMatrixd(proj);
        tiles(true);
        found += glRenderMode(GL_RENDER) > 0;
        // The dab and its shadow (black, 2 pixels down and right), blended over the tile.
        colour = colour * 1664525u + 1013904223u;
        const uint8_t rgb[3] = {uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8)};
        for (int pass = 0; pass < 2; ++pass) {
            const int ox = 256 - benchBrushSide / 2 + (pass == 0 ? 2 : 0), oy = 256 - benchBrushSide / 2 + (pass == 0 ? 2 : 0);
            for (int y = 0; y < benchBrushSide; ++y)
                for (int x = 0; x < benchBrushSide; ++x) {
                    const uint8_t* s = &b.pixels[size_t(y * benchBrushSide + x) * 4];
                    uint8_t* d = &tile[(size_t(oy + y) * 512 + size_t(ox + x)) * 4];
                    const unsigned a = s[3];
                    for (int k = 0; k < 3; ++k) {
                        const unsigned src = pass == 0 ? 0 : rgb[k];
                        d[k] = uint8_t((src * a + d[k] * (255 - a)) / 255);
                    }
                }
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
        // The frame.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(proj);
        glEnable(GL_TEXTURE_2D);
        tiles(false);
        glDisable(GL_TEXTURE_2D);
        win.swapBuffers();
        glFinish();
    }
    if (found != int64_t(state.iterations())) state.SkipWithError("the pick missed");
    glDeleteTextures(1, &texture);
}

}  // namespace

BENCHMARK(BM_PaintingFrame_Vemo)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintingFrame_PlainGL)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
