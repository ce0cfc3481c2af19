// The host-context OpenGL render target drawing and picking the painting view's scene (12 x 12
// tiles of one canvas under a perspective camera) on the test window, on a GLX context that SDL
// did not make and from another thread; and its textures going with it.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "GL/GLTestTools.h"
#include "GL/HostTargetFixture.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "fakes/TiledPlaneScene.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {

// The pattern's texel (col, row), row 0 at the top: each texel's colour names it.
std::array<uint8_t, 4> pattern_texel(int col, int row) {
    return {uint8_t(col & 0xFF), uint8_t(row & 0xFF), uint8_t(0x40 | (col >> 8) | ((row >> 8) << 1)), 0xFF};
}

constexpr std::array<uint8_t, 4> painted = {0xFF, 0x00, 0xFF, 0xFF};  // no pattern texel has blue 0xFF

// The painting view's scene with a test pattern on its canvas: each texel's colour names it.
struct TileScene : TiledPlaneScene {
    explicit TileScene(VemoLong filter = 0) : TiledPlaneScene(VemoGLWindowFixture::width, VemoGLWindowFixture::height) {
        canvas.lock(2);
        auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
        for (int row = 0; row < side; ++row)
            for (int col = 0; col < side; ++col)
                std::memcpy(bytes + (size_t(row) * side + size_t(col)) * 4, pattern_texel(col, row).data(), 4);
        canvas.unlock();
        canvas.min_filter = canvas.mag_filter = filter;
    }

    // Sets a square of texels around (col, row) to the painted colour.
    void paint(int col, int row, int radius = 0) {
        canvas.lock(2);
        auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
        for (int r = row - radius; r <= row + radius; ++r)
            for (int c = col - radius; c <= col + radius; ++c)
                if (r >= 0 && r < side && c >= 0 && c < side)
                    std::memcpy(bytes + (size_t(r) * side + size_t(c)) * 4, painted.data(), 4);
        canvas.unlock();
    }

    void restore(int col, int row) {
        canvas.lock(2);
        std::memcpy(reinterpret_cast<uint8_t*>(canvas.pixels) + (size_t(row) * side + size_t(col)) * 4,
                    pattern_texel(col, row).data(), 4);
        canvas.unlock();
    }

    // The slave the target made for the canvas, if any.
    VemoGLCanvas* slave_of(VemoGLRenderTarget* target) {
        for (VemoEngineImpSlave* s : canvas.slaves)
            if (auto* gl = dynamic_cast<VemoGLCanvas*>(s); gl != nullptr && gl->target == target) return gl;
        return nullptr;
    }
};

// Where the centre of a window pixel meets the tiles' plane, by the viewport's camera and the
// layer's projection, inverted in double precision.
class Unprojector {
public:
    explicit Unprojector(TileScene& scene) {
        VemoMatrix_4x4 camera, projection;
        scene.viewport->compute_camera_matrix(camera);
        const float w = float(VemoGLWindowFixture::width), h = float(VemoGLWindowFixture::height);
        scene.layer->prepare_projection_matrix(0, projection, w, h, h / w);
        double m[4][4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k) m[r][c] += double(camera.m[r][k]) * double(projection.m[k][c]);
        invert(m);
    }

    // World x and y on the plane z = 310 under the window point (x, y), top-down.
    std::array<double, 2> on_plane(double x, double y) const {
        const double nx = x / (VemoGLWindowFixture::width / 2.0) - 1.0;
        const double ny = 1.0 - y / (VemoGLWindowFixture::height / 2.0);
        const std::array<double, 3> a = point(nx, ny, -1.0), b = point(nx, ny, 1.0);
        const double t = (310.0 - a[2]) / (b[2] - a[2]);
        return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    }

private:
    std::array<double, 3> point(double nx, double ny, double nz) const {
        const double v[4] = {nx, ny, nz, 1.0};
        double out[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out[c] += v[k] * inverse_[k][c];
        return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    }

    void invert(double m[4][4]) {
        double a[4][8] = {};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) a[r][c] = m[r][c];
            a[r][4 + r] = 1.0;
        }
        for (int c = 0; c < 4; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
            const double d = a[c][c];
            for (int k = 0; k < 8; ++k) a[c][k] /= d;
            for (int r = 0; r < 4; ++r)
                if (r != c) {
                    const double f = a[r][c];
                    for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
                }
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) inverse_[r][c] = a[r][4 + c];
    }

    double inverse_[4][4] = {};
};

// A point of the tiles' plane as a tile and a place on it: fx across from its left edge, fy up
// from its bottom edge, both 0 to 1.
struct TilePoint {
    int i, j;
    double fx, fy;
};

TilePoint tile_point(const std::array<double, 2>& p) {
    const double side = TileScene::side;
    const int i = int(std::floor((p[0] + side / 2) / side));
    const int j = int(std::floor((p[1] + side / 2) / side));
    return {i, j, (p[0] - (i * side - side / 2)) / side, (p[1] - (j * side - side / 2)) / side};
}

struct Texel {
    int i, j, col, row;  // the tile and the canvas texel
    bool operator==(const Texel&) const = default;
};

// The texel a NEAREST surface shows at a point: the surface's texture coordinates run from 0 to
// 0.9999 across the tile, the canvas's top row at the tile's top. None when the point lies
// within a tenth of a texel of a texel's edge, or on no tile.
std::optional<Texel> sampled_texel(const TilePoint& p) {
    if (p.i < 0 || p.i >= TileScene::grid || p.j < 0 || p.j >= TileScene::grid) return std::nullopt;
    const double s = 0.9999 * p.fx * TileScene::side, t = 0.9999 * (1.0 - p.fy) * TileScene::side;
    for (double c : {s, t})
        if (c - std::floor(c) < 0.1 || std::ceil(c) - c < 0.1) return std::nullopt;
    return Texel{p.i, p.j, int(std::floor(s)), int(std::floor(t))};
}

// The back buffer, top row first.
struct Frame {
    std::array<uint8_t, 4> at(int x, int y) const {
        const size_t i = (size_t(VemoGLWindowFixture::height - 1 - y) * VemoGLWindowFixture::width + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    std::vector<uint8_t> pixels;
};

// Compares every pixel whose texel is certain against the pattern (painted where painted()
// says); returns the pixels compared.
int expect_frame_shows_pattern(const Frame& frame, const Unprojector& u,
                               const std::function<bool(const Texel&)>& is_painted = {}) {
    int compared = 0, wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < VemoGLWindowFixture::height; ++y)
        for (int x = 0; x < VemoGLWindowFixture::width; ++x) {
            const std::optional<Texel> t = sampled_texel(tile_point(u.on_plane(x + 0.5, y + 0.5)));
            if (!t) continue;
            ++compared;
            const std::array<uint8_t, 4> want = is_painted && is_painted(*t) ? painted : pattern_texel(t->col, t->row);
            const std::array<uint8_t, 4> got = frame.at(x, y);
            if (got != want && wrong++ < 5)
                first << " (" << x << ", " << y << ") tile " << t->i << "," << t->j << " texel " << t->col << ","
                      << t->row << " got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ","
                      << int(got[3]);
        }
    EXPECT_EQ(wrong, 0) << "of " << compared << ":" << first.str();
    return compared;
}

struct Camera {
    float z, turn;
};
const Camera cameras[] = {{-2200.0f, 0.0f}, {-2200.0f, 0.3f}, {0.0f, 0.0f}, {0.0f, 0.3f}, {288.0f, 0.0f}, {288.0f, 0.3f}};

// The camera's x and y: the view's centre falls on the middle of texel (84, 115) of tile (6, 5).
constexpr float camera_x = 2900.5f, camera_y = 2700.5f;

class VemoPureGLRenderTargetSceneTest : public HostTargetFixture {
protected:
    // Clears the back buffer and renders the scene, the context held by an outer bracket so that
    // the frame can be read before it is released.
    Frame render(TileScene& scene) {
        VemoGLRenderTarget::ContextScope hold(target.get());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        target->render_viewport(scene.viewport);
        return Frame{read_pixels(0, 0, width, height)};
    }
};

TEST_F(VemoPureGLRenderTargetSceneTest, SceneDrawsTheTexelsTheCameraLooksAt) {
    make_sdl_target();
    TileScene scene;
    for (const Camera& c : cameras) {
        SCOPED_TRACE(testing::Message() << "camera z " << c.z << " turn " << c.turn);
        scene.place_camera(camera_x, camera_y, c.z, c.turn);
        const Frame frame = render(scene);
        const int compared = expect_frame_shows_pattern(frame, Unprojector(scene));
        EXPECT_GT(compared, width * height / 2);
    }
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);  // released at the last exit
    VemoGLCanvas* slave = scene.slave_of(target.get());
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->upload_count, 1);  // 144 tiles, six frames, one texture
}

TEST_F(VemoPureGLRenderTargetSceneTest, CentrePickFindsTheTileAndTexelUnderTheCentre) {
    make_sdl_target();
    TileScene scene;
    for (const Camera& c : cameras) {
        SCOPED_TRACE(testing::Message() << "camera z " << c.z << " turn " << c.turn);
        scene.place_camera(camera_x, camera_y, c.z, c.turn);
        VemoPickRequest r = centre_request();
        target->pick_viewport(scene.viewport, &r);
        const TilePoint want = tile_point(Unprojector(scene).on_plane(width / 2.0, height / 2.0));
        ASSERT_EQ(r.nearest.kind, 1);
        EXPECT_EQ(r.nearest.element, scene.tiles[want.i][want.j]) << want.i << "," << want.j;
        EXPECT_EQ(r.nearest.canvas, &scene.canvas);
        EXPECT_EQ(r.nearest.viewport, scene.viewport);
        ASSERT_EQ(r.nearest.sub_results.size(), 1u);
        const VemoPickSubResult& s = r.nearest.sub_results[0];
        EXPECT_TRUE(s.surface_hit);
        EXPECT_NEAR(s.u, want.fx, 1.0 / 512);
        EXPECT_NEAR(s.v, 1.0 - want.fy, 1.0 / 512);
        // The tiles lie at z 310 between the near and far planes.
        EXPECT_GT(s.zmin, -1.0f);
        EXPECT_LT(s.zmin, 1.0f);
        EXPECT_LE(s.zmin, s.zmax);
        // Only the tile under the centre was hit.
        EXPECT_EQ(r.results.size(), 1u);
        EXPECT_EQ(target->get_pick_mode(), nullptr);
        EXPECT_EQ(scene.viewport->pick_request, nullptr);
    }
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
}

// The view's layer draws without the depth test: on an edge the tiles share, the tile drawn
// later is on top.
TEST_F(VemoPureGLRenderTargetSceneTest, PickOnASharedEdgeReturnsTheLaterTile) {
    make_sdl_target();
    TileScene scene;
    // Tile (i, j) spans x from i x 512 - 256; tiles are drawn row by row (j), i inside.
    struct Case {
        float x, y;
        int i, j;  // the later tile
        size_t hit;
    };
    for (const Case& c : {Case{2816.0f, 2700.5f, 6, 5, 2}, Case{2900.5f, 2816.0f, 6, 6, 2},
                          Case{2816.0f, 2816.0f, 6, 6, 4}}) {
        for (float z : {-2200.0f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " at z " << z);
            scene.place_camera(c.x, c.y, z, 0.0f);
            VemoPickRequest r = centre_request();
            target->pick_viewport(scene.viewport, &r);
            EXPECT_EQ(r.results.size(), c.hit);
            ASSERT_EQ(r.nearest.kind, 1);
            EXPECT_EQ(r.nearest.element, scene.tiles[c.i][c.j]);
        }
    }
}

TEST_F(VemoPureGLRenderTargetSceneTest, PaintingThePickedTexelShowsAtThePickedPointAfterOneUpload) {
    make_sdl_target();
    TileScene scene;
    for (const Camera& c : {Camera{0.0f, 0.0f}, Camera{0.0f, 0.3f}, Camera{288.0f, 0.3f}}) {
        SCOPED_TRACE(testing::Message() << "camera z " << c.z << " turn " << c.turn);
        scene.place_camera(camera_x, camera_y, c.z, c.turn);
        render(scene);  // the texture is up to date
        VemoPickRequest r = centre_request();
        target->pick_viewport(scene.viewport, &r);
        ASSERT_EQ(r.nearest.kind, 1);
        const VemoPickSubResult& s = r.nearest.sub_results.at(0);
        const int col = int(s.u * 512), row = int(s.v * 512);
        // The window pixel whose top-left corner is the picked point samples that texel.
        const Unprojector u(scene);
        const std::optional<Texel> under = sampled_texel(tile_point(u.on_plane(width / 2 + 0.5, height / 2 + 0.5)));
        ASSERT_TRUE(under.has_value());
        ASSERT_EQ(under->col, col);
        ASSERT_EQ(under->row, row);

        VemoGLCanvas* slave = scene.slave_of(target.get());
        ASSERT_NE(slave, nullptr);
        const int uploads = slave->upload_count;
        scene.paint(col, row);
        const Frame frame = render(scene);
        EXPECT_EQ(slave->upload_count, uploads + 1);
        EXPECT_EQ(frame.at(width / 2, height / 2), painted);
        expect_frame_shows_pattern(frame, u, [&](const Texel& t) { return t.col == col && t.row == row; });
        scene.restore(col, row);
    }
}

TEST_F(VemoPureGLRenderTargetSceneTest, PaintingShowsOnEveryTileInView) {
    make_sdl_target();
    TileScene scene;
    scene.place_camera(camera_x, camera_y, -2200.0f, 0.3f);
    render(scene);
    VemoPickRequest r = centre_request();
    target->pick_viewport(scene.viewport, &r);
    ASSERT_EQ(r.nearest.kind, 1);
    const VemoPickSubResult& s = r.nearest.sub_results.at(0);
    const int col = int(s.u * 512), row = int(s.v * 512);
    VemoGLCanvas* slave = scene.slave_of(target.get());
    ASSERT_NE(slave, nullptr);
    const int uploads = slave->upload_count;
    // A dab of 9 x 9 texels: nearly two pixels across at this distance.
    scene.paint(col, row, 4);
    const Frame frame = render(scene);
    EXPECT_EQ(slave->upload_count, uploads + 1);
    const Unprojector u(scene);
    expect_frame_shows_pattern(frame, u, [&](const Texel& t) {
        return std::abs(t.col - col) <= 4 && std::abs(t.row - row) <= 4;
    });
    // Every tile whose dab lies well inside the window shows it there.
    int tiles_seen = 0;
    for (int j = 0; j < TileScene::grid; ++j)
        for (int i = 0; i < TileScene::grid; ++i) {
            // The window pixel whose centre lies nearest to the dab's centre on tile (i, j): the
            // plane point of a pixel moves smoothly, so walk downhill in halving steps.
            const double wx = i * 512.0 - 256.0 + col + 0.5, wy = j * 512.0 - 256.0 + (512.0 - row - 0.5);
            int x = width / 2, y = height / 2;
            double best = 1e30;
            for (int step = 256; step >= 1; step /= 2) {
                for (bool moved = true; moved;) {
                    moved = false;
                    for (const std::array<int, 2>& d : {std::array<int, 2>{step, 0}, {-step, 0}, {0, step}, {0, -step}}) {
                        const int nx = x + d[0], ny = y + d[1];
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        const std::array<double, 2> p = u.on_plane(nx + 0.5, ny + 0.5);
                        const double dist = std::hypot(p[0] - wx, p[1] - wy);
                        if (dist < best) {
                            best = dist;
                            x = nx, y = ny;
                            moved = true;
                        }
                    }
                }
            }
            // A pixel is about 4.8 units here: the dab's centre lies in the window only when a
            // pixel centre is that close; the dab reaches 4.5 units from its centre.
            if (best > 3.5) continue;
            ++tiles_seen;
            EXPECT_EQ(frame.at(x, y), painted) << "tile " << i << "," << j;
        }
    EXPECT_GE(tiles_seen, 30);
}

// ---- other contexts, other threads, and the textures' end ----

std::vector<GLuint> texture_names(const VemoGLCanvas& slave) {
    std::vector<GLuint> names = slave.tile_names;
    if (slave.texture_name != 0) names.push_back(slave.texture_name);
    return names;
}

TEST_F(VemoPureGLRenderTargetSceneTest, SceneOverAGLXContextThatSDLDidNotMake) {
    Display* const display = x_display();
    ASSERT_NE(display, nullptr);
    GLXContext glx = make_glx_context(display, x_window());
    ASSERT_NE(glx, nullptr);
    target = std::make_unique<HostContextTarget>([&] { ASSERT_TRUE(glXMakeCurrent(display, x_window(), glx)); },
                                                 [&] { glXMakeCurrent(display, None, nullptr); });
    {
        TileScene scene;
        for (const Camera& c : cameras) {
            SCOPED_TRACE(testing::Message() << "camera z " << c.z << " turn " << c.turn);
            scene.place_camera(camera_x, camera_y, c.z, c.turn);
            VemoGLRenderTarget::ContextScope hold(target.get());
            EXPECT_EQ(VemoLnxGL::installed().current_context(), static_cast<void*>(glx));
            const Frame frame = render(scene);
            expect_frame_shows_pattern(frame, Unprojector(scene));
        }
        VemoPickRequest r = centre_request();
        target->pick_viewport(scene.viewport, &r);
        EXPECT_EQ(r.nearest.element, scene.tiles[6][5]);
    }
    target.reset();
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    glXDestroyContext(display, glx);
}

TEST_F(VemoPureGLRenderTargetSceneTest, RenderedOnAnotherThreadAndDeletedOnThisOne) {
    make_sdl_target();
    TileScene scene;
    scene.place_camera(camera_x, camera_y, 0.0f, 0.3f);
    VemoPickRequest r = centre_request();
    void* worker_context_after = &r;
    std::thread worker([&] {
        target->render_viewport(scene.viewport);
        target->pick_viewport(scene.viewport, &r);
        target->render_viewport(scene.viewport);
        worker_context_after = VemoLnxGL::window_system_current_context();
    });
    worker.join();
    EXPECT_EQ(worker_context_after, nullptr);
    EXPECT_EQ(r.nearest.element, scene.tiles[6][5]);

    VemoGLCanvas* slave = scene.slave_of(target.get());
    ASSERT_NE(slave, nullptr);
    const std::vector<GLuint> names = texture_names(*slave);
    ASSERT_FALSE(names.empty());
    {
        VemoGLRenderTarget::ContextScope hold(target.get());
        for (GLuint name : names) EXPECT_TRUE(glIsTexture(name)) << name;
    }
    // This thread holds no context: the target's own bracket supplies it.
    ASSERT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    target.reset();
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    EXPECT_TRUE(scene.canvas.slaves.empty());
    make_current();
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << name;
}

TEST_F(VemoPureGLRenderTargetSceneTest, PlainTargetDeletedWithTheContextCurrentDeletesItsTextures) {
    TileScene scene;
    scene.place_camera(camera_x, camera_y, 0.0f, 0.0f);
    make_current();
    std::vector<GLuint> names;
    {
        VemoPureGLRenderTarget plain;
        plain.render_viewport(scene.viewport);
        VemoGLCanvas* slave = scene.slave_of(&plain);
        ASSERT_NE(slave, nullptr);
        names = texture_names(*slave);
        ASSERT_FALSE(names.empty());
        for (GLuint name : names) EXPECT_TRUE(glIsTexture(name)) << name;
    }
    EXPECT_TRUE(scene.canvas.slaves.empty());
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << name;
}

TEST_F(VemoPureGLRenderTargetSceneTest, ReleaseLeavesTheTargetUsable) {
    make_sdl_target();
    TileScene scene;
    scene.place_camera(camera_x, camera_y, 0.0f, 0.0f);
    target->render_viewport(scene.viewport);
    ASSERT_NE(scene.slave_of(target.get()), nullptr);
    const int made_current = target->outermost_enters;
    target->release_gl_objects();
    EXPECT_EQ(target->outermost_enters, made_current + 1);  // the context made current once
    EXPECT_EQ(scene.slave_of(target.get()), nullptr);
    EXPECT_TRUE(target->implementation_list.empty());
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    // The next frame uploads the canvas again.
    const Frame frame = render(scene);
    ASSERT_NE(scene.slave_of(target.get()), nullptr);
    expect_frame_shows_pattern(frame, Unprojector(scene));
}

}  // namespace
