// The OpenGL render port's drawing on the test window's context: surfaces, surface quads,
// textures with their extra passes, and vertex lists, under an orthographic projection whose
// units are the window's pixels (y up), read back and compared with pixels computed here.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoMatrix_4x4.h"
#include "Graphics/3D/VemoExtraTexturePass.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "GL/GLTestTools.h"
#include "fakes/VemoFakeGL.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

// Neighbouring pixels differ by at most 1 in every byte: LINEAR sampling near a texel centre
// stays within 1 of it.
uint8_t smooth(VemoLong x, VemoLong y, int k) {
    // Integer division keeps each channel linear across an 800 x 600 window: x 799 gives 255, and
    // x 400 gives 127. Alpha is always 255.
    switch (k) {
        case 0:
            return uint8_t(x * 255 / 799);
        case 1:
            return uint8_t(y * 255 / 599);
        case 2:
            return uint8_t((x + y) * 255 / 1398);
        default:
            return 255;
    }
}

// Top-down rows of w pixels as OpenGL's rows (the bottom row first).
Bytes bottom_up(const Bytes& top_down, VemoLong w, VemoLong h) {
    // Output row y is input row h - 1 - y; for h 3, output rows 0, 1, 2 come from input rows 2, 1,
    // 0. Rows are w * 4 bytes with no padding.
    Bytes out(top_down.size());
    const size_t row = size_t(w) * 4;
    for (VemoLong y = 0; y < h; ++y)
        std::copy_n(top_down.begin() + ptrdiff_t(size_t(h - 1 - y) * row), row, out.begin() + ptrdiff_t(size_t(y) * row));
    return out;
}

// The first byte farther than tolerance from the expected one, as text; empty when none.
std::string first_difference(const Bytes& got, const Bytes& want, VemoLong w, int tolerance) {
    // Comparing byte by byte lets the message name the pixel and its channel. Positions are
    // counted from the bottom because the bytes compared are in OpenGL's row order.
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
            const size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % size_t(w)) + ", " + std::to_string(pixel / size_t(w)) +
                   ") from the bottom, byte " + std::to_string(i % 4) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
        }
    }
    return "";
}

Vemo3DPoint point(float x, float y, float z = 0.0f) {
    Vemo3DPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// The white colour leaves texels unchanged under modulation.
VemoRenderVertex vertex(float x, float y, float u = 0.0f, float v = 0.0f) {
    VemoRenderVertex r;
    r.position = point(x, y);
    r.color = colour(1, 1, 1);
    r.u = u;
    r.v = v;
    return r;
}

GLint tex_parameter(GLenum target, GLenum name) {
    // Preset to -1, a value none of the queried parameters can take, so a query that wrote nothing
    // shows up.
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

std::vector<float> floats(GLenum name, int n) {
    // The -99 fill marks any entries the query did not write.
    std::vector<float> values(size_t(n), -99.0f);
    glGetFloatv(name, values.data());
    return values;
}

Bytes opaque_black(size_t pixels) {
    Bytes black(pixels * 4, 0);
    // Only the alpha bytes are 255, which is the opaque black that clear_all_buffers(black) leaves
    // when read back.
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    return black;
}

// Null entries in the slave list are skipped, so the count can be smaller than slaves.size().
size_t slave_count(VemoCanvas& c) {
    size_t n = 0;
    for (VemoEngineImpSlave* s : c.slaves)
        if (s != nullptr) ++n;
    return n;
}

VemoGLCanvas* only_slave(VemoCanvas& c) {
    // Returns null unless the list holds exactly one entry, so a second slave fails the caller's
    // check.
    return c.slaves.size() == 1 ? static_cast<VemoGLCanvas*>(c.slaves.front()) : nullptr;
}

class VemoGLRenderPortDrawTest : public VemoGLWindowFixture {
protected:
    // prepare_first_render must run before new_port; it sets texture_units and rectangle_textures,
    // and several tests below depend on both.
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        window = std::make_unique<VemoWindow>(nullptr);
        window->width = width;
        window->height = height;
        target = std::make_unique<ScreenTarget>();
        target->window = window.get();
        target->prepare_first_render();
        ASSERT_EQ(target->texture_units, 4);  // llvmpipe has 8, the target uses 4
        ASSERT_TRUE(target->rectangle_textures);
        port = static_cast<VemoGLRenderPort*>(target->new_port());
        // The bounds cover the whole window, matching the projection set in begin_frame.
        VemoRect bounds{0, 0, width, height};
        port->set_bounds(bounds);
        begin_frame();
    }
    void TearDown() override {
        // A frame the test left open is ended first. Then the target goes, and only after it the
        // window the target points at.
        if (in_frame) port->end_render();
        target.reset();
        window.reset();
        VemoGLWindowFixture::TearDown();
    }

    // A frame whose units are window pixels, y up, cleared to opaque black.
    void begin_frame() {
        // In OpenGL's column-major layout, elements 0 and 5 scale x and y by 2 / width and 2 /
        // height, element 10 negates z, and 12 and 13 shift by -1. So pixel x 0 maps to -1 and x
        // 800 to 1 on an 800-wide window, and z 3 maps outside the volume at -3.
        ASSERT_TRUE(port->begin_render());
        in_frame = true;
        VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
        port->set_model_view(m);
        m.data()[0] = 2.0f / float(width);
        m.data()[5] = 2.0f / float(height);
        m.data()[10] = -1.0f;
        m.data()[12] = -1.0f;
        m.data()[13] = -1.0f;
        port->set_projection(m);
        port->clear_all_buffers(black);
    }
    void end_frame() {
        port->end_render();
        // in_frame tells TearDown whether a frame still needs ending.
        in_frame = false;
    }

    // The window's pixels of a surface drawn at (x, y) with the canvas's size must be the
    // canvas's, its first row at the top.
    void expect_drawn_one_to_one(VemoCanvas& c, int x, int y, int tolerance) {
        // read_pixels gives rows from the bottom, so the canvas memory, top row first, is flipped
        // before the comparison.
        const Bytes got = read_pixels(x, y, c.width, c.height);
        const std::string diff = first_difference(got, bottom_up(memory_of(c), c.width, c.height), c.width, tolerance);
        EXPECT_TRUE(diff.empty()) << diff;
    }

    std::unique_ptr<VemoWindow> window;
    std::unique_ptr<ScreenTarget> target;
    VemoGLRenderPort* port = nullptr;  // owned by the target
    bool in_frame = false;
    VemoFARGBColor white = colour(1, 1, 1, 1);
    VemoFARGBColor black = colour(0, 0, 0, 1);
};

// slave_type is the kind of slave the port is expected to create for the canvas, and filter goes
// to both its min and mag filters.
struct SurfaceCase {
    const char* name;
    VemoLong w, h;
    VemoULong canvas_flags;
    VemoLong filter;
    ByteFn bytes;
    int x, y;
    uint32_t slave_type;
    int tolerance;
};

// 512 x 512 fits a power-of-two texture exactly. 600 x 300 is split into tiles unless the canvas
// allows a rectangle texture, in which case it becomes one rectangle texture.
TEST_F(VemoGLRenderPortDrawTest, SurfaceDrawnOneToOneIsTheCanvasWithItsFirstRowAtTheTop) {
    const SurfaceCase cases[] = {
        {"512 x 512 exact, NEAREST", 512, 512, 0, 0, pattern, 100, 50, vrx_GLCanvas_Exact, 0},
        {"600 x 300 tiles, NEAREST", 600, 300, 0, 0, pattern, 100, 150, vrx_GLCanvas_Tiles, 0},
        {"600 x 300 rectangle, NEAREST", 600, 300, vrc_CanvasAllowRectTexture, 0, pattern, 37, 11,
         vrx_GLCanvas_Rectangle, 0},
        {"512 x 512 exact, LINEAR", 512, 512, 0, 1, smooth, 100, 50, vrx_GLCanvas_Exact, 1},
        {"600 x 300 tiles, LINEAR", 600, 300, 0, 1, smooth, 100, 150, vrx_GLCanvas_Tiles, 1},
        {"600 x 300 rectangle, LINEAR", 600, 300, vrc_CanvasAllowRectTexture, 1, smooth, 100, 150,
         vrx_GLCanvas_Rectangle, 1},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.flags = c.canvas_flags;
        canvas.min_filter = canvas.mag_filter = c.filter;
        fill_canvas(canvas, c.w, c.h, c.bytes);
        port->draw_surface(&canvas, float(c.x), float(c.y), 0.0f, float(c.w), float(c.h), white);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        VemoGLCanvas* slave = only_slave(canvas);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->slave_type, c.slave_type);
        if (c.slave_type == vrx_GLCanvas_Tiles) {
            // 600 = 512 + 88, with the last column in a 128-wide tile, and 300 = 256 + 44, with
            // the last row in a 64-high tile; the fractions are the parts of those tiles the
            // canvas fills.
            EXPECT_EQ(slave->grid.tiles_across, 2);
            EXPECT_EQ(slave->grid.tiles_down, 2);
            EXPECT_EQ(slave->grid.last_column_fraction, 88.0f / 128.0f);
            EXPECT_EQ(slave->grid.last_row_fraction, 44.0f / 64.0f);
        }
        expect_drawn_one_to_one(canvas, c.x, c.y, c.tolerance);
        // Nothing outside the rectangle.
        EXPECT_EQ(pixel_at_top_down(c.x - 1, height - c.y - 1), 0x000000FFu);
        // This pixel is just right of the surface's top row, since top-down row height - y - h is
        // the surface's topmost row.
        EXPECT_EQ(pixel_at_top_down(c.x + int(c.w), height - c.y - int(c.h)), 0x000000FFu);
        // A surface leaves no current texture behind for later plain draws.
        EXPECT_EQ(port->current_texture, nullptr);
        // The surface's texture target stays on for the next surface until the frame ends.
        end_frame();
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
        begin_frame();
    }
}

// A surface's texture target stays enabled until the frame ends, so a plain draw after surfaces
// must turn it off itself. set_texture of another canvas first checks that its texture affects
// neither the surfaces nor the draw after them.
TEST_F(VemoGLRenderPortDrawTest, PlainDrawAfterSurfacesIsUntextured) {
    struct Case {
        const char* name;
        VemoLong w, h;
        VemoULong canvas_flags;
        bool texture_first;  // set_texture of another canvas before the surfaces
    };
    const Case cases[] = {
        {"exact", 64, 64, 0, false},
        {"tiles", 600, 300, 0, false},
        {"rectangle", 600, 300, vrc_CanvasAllowRectTexture, false},
        {"exact after a texture", 64, 64, 0, true},
        {"rectangle after a texture", 600, 300, vrc_CanvasAllowRectTexture, true},
    };
    VemoCanvas other;
    fill_canvas(other, 64, 64, pattern);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.flags = c.canvas_flags;
        canvas.min_filter = canvas.mag_filter = 0;
        fill_canvas(canvas, c.w, c.h, pattern);
        if (c.texture_first) port->set_texture(&other);
        port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, float(c.w), float(c.h), white);
        port->draw_surface(&canvas, 0.0f, 300.0f, 0.0f, float(c.w), float(c.h), white);
        expect_drawn_one_to_one(canvas, 0, 0, 0);
        expect_drawn_one_to_one(canvas, 0, 300, 0);
        // Magenta vertices: a texel modulated by them would not be magenta.
        std::vector<VemoRenderVertex> quad = {vertex(700, 500), vertex(780, 500), vertex(780, 580), vertex(700, 580)};
        for (VemoRenderVertex& v : quad) v.color = colour(1, 0, 1);
        port->draw(quad, vrx_RenderDraw_Polygon);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
        Bytes magenta(size_t(70 * 70) * 4, 0);
        // Red, blue and alpha are 255 and green is 0. The 70 x 70 area read starts 5 pixels inside
        // the 80 x 80 quad, so its edge pixels are not checked.
        for (size_t i = 0; i < magenta.size(); i += 4) magenta[i] = magenta[i + 2] = magenta[i + 3] = 255;
        EXPECT_EQ(read_pixels(705, 505, 70, 70), magenta);
        // Each case starts from a cleared window.
        port->clear_all_buffers(black);
    }
}

// A surface drawn while picking gives the same selection record as an untextured polygon over the
// same rectangle. The surface at x 900 lies past the 800-wide view.
TEST_F(VemoGLRenderPortDrawTest, SurfacesWhilePickingHitLikeTheirQuads) {
    struct Case {
        const char* name;
        VemoLong w, h;
        VemoULong canvas_flags;
        uint32_t slave_type;
    };
    const Case cases[] = {
        {"exact", 64, 64, 0, vrx_GLCanvas_Exact},
        {"tiles", 600, 300, 0, vrx_GLCanvas_Tiles},
        {"rectangle", 600, 300, vrc_CanvasAllowRectTexture, vrx_GLCanvas_Rectangle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.flags = c.canvas_flags;
        fill_canvas(canvas, c.w, c.h, pattern);
        port->start_picking(4);
        port->set_picking_id(1);
        port->draw_surface(&canvas, 100.0f, 100.0f, 0.0f, float(c.w), float(c.h), white);
        port->set_picking_id(2);  // wholly right of the view: no hit
        port->draw_surface(&canvas, 900.0f, 100.0f, 0.0f, float(c.w), float(c.h), white);
        port->set_picking_id(3);
        std::vector<VemoRenderVertex> quad = {vertex(100, 100), vertex(100 + float(c.w), 100),
                                              vertex(100 + float(c.w), 100 + float(c.h)),
                                              vertex(100, 100 + float(c.h))};
        port->draw(quad, vrx_RenderDraw_Polygon);
        const std::vector<VemoPickHit>* hits = port->end_picking();
        ASSERT_EQ(hits->size(), 2u);
        EXPECT_EQ((*hits)[0].id, 1u);
        EXPECT_EQ((*hits)[1].id, 3u);
        // Both lie at z 0, so their depths must match exactly.
        EXPECT_EQ((*hits)[0].nearest_depth, (*hits)[1].nearest_depth);
        EXPECT_EQ((*hits)[0].farthest_depth, (*hits)[1].farthest_depth);
        VemoGLCanvas* slave = only_slave(canvas);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->slave_type, c.slave_type);
        // Picking also leaves no texture target enabled.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
        // The frame still draws the surface afterwards.
        port->draw_surface(&canvas, 100.0f, 100.0f, 0.0f, float(c.w), float(c.h), white);
        expect_drawn_one_to_one(canvas, 100, 100, 0);
        port->clear_all_buffers(black);
    }
}

TEST_F(VemoGLRenderPortDrawTest, SurfaceScaledUpKeepsTheTilesInPlace) {
    // 600 x 300 drawn twice its size: each texel covers 2 x 2 pixels, across the tile seams too.
    VemoCanvas canvas;
    fill_canvas(canvas, 600, 300, pattern);
    const Bytes texels = memory_of(canvas);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 1200.0f, 600.0f, white);
    const Bytes got = read_pixels(0, 0, width, height);
    // Tolerance 0 requires the pixels on either side of the seam at canvas column 512 to show
    // their own texels exactly.
    Bytes want(got.size());
    for (int y = 0; y < height; ++y)  // from the bottom: window row y shows canvas row 299 - y / 2
        for (int x = 0; x < width; ++x)
            std::copy_n(&texels[(size_t(299 - y / 2) * 600 + size_t(x / 2)) * 4], 4, &want[(size_t(y) * width + size_t(x)) * 4]);
    const std::string diff = first_difference(got, want, width, 0);
    EXPECT_TRUE(diff.empty()) << diff;
}

// The tint multiplies the bytes channel by channel in memory order red, green, blue, alpha, so i %
// 4 picks the factor; a green byte of 200 is expected as 50. The tolerance of 1 absorbs OpenGL's
// rounding.
TEST_F(VemoGLRenderPortDrawTest, SurfaceTintModulatesTheTexels) {
    VemoCanvas canvas;
    fill_canvas(canvas, 512, 512, pattern);
    VemoFARGBColor tint = colour(0.5f, 0.25f, 1.0f, 0.75f);
    port->draw_surface(&canvas, 100.0f, 50.0f, 0.0f, 512.0f, 512.0f, tint);
    const float factors[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    Bytes want = bottom_up(memory_of(canvas), 512, 512);
    for (size_t i = 0; i < want.size(); ++i) want[i] = uint8_t(std::lround(float(want[i]) * factors[i % 4]));
    const std::string diff = first_difference(read_pixels(100, 50, 512, 512), want, 512, 1);
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST_F(VemoGLRenderPortDrawTest, SurfaceIsUploadedAgainAfterTheCanvasChanged) {
    VemoCanvas canvas;
    fill_canvas(canvas, 512, 512, pattern);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, white);
    VemoGLCanvas* slave = only_slave(canvas);
    ASSERT_NE(slave, nullptr);
    // Writing under lock and unlock marks the existing slave for a new upload rather than
    // replacing it.
    canvas.lock(VemoCanvas::lock_write);
    canvas.pixels[3 * 512 + 5] = 0xFF00FFFFu;  // bytes FF FF 00 FF: opaque yellow
    canvas.unlock();
    EXPECT_TRUE(slave->re_upload);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, white);
    // The second draw uploaded again into the same slave, and the third draw below, with nothing
    // changed, does not.
    EXPECT_EQ(slave->upload_count, 2);
    EXPECT_FALSE(slave->re_upload);
    EXPECT_EQ(only_slave(canvas), slave);
    // The surface's top is 512 rows above the window's bottom, so canvas row 3 is top-down window
    // row height - 512 + 3.
    EXPECT_EQ(pixel_at_top_down(5, height - 512 + 3), 0xFFFF00FFu);
    expect_drawn_one_to_one(canvas, 0, 0, 0);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, white);
    EXPECT_EQ(slave->upload_count, 2);
}

// The primitives that OpenGL was given while draw ran, counted before any clipping.
GLuint primitives_given(const std::function<void()>& draw) {
    // gl.h gives only the pointer types of the query functions, so they are fetched through SDL.
    // If any is missing, the test fails and the count is 0.
    const auto gen = reinterpret_cast<PFNGLGENQUERIESPROC>(SDL_GL_GetProcAddress("glGenQueries"));
    const auto begin = reinterpret_cast<PFNGLBEGINQUERYPROC>(SDL_GL_GetProcAddress("glBeginQuery"));
    const auto end = reinterpret_cast<PFNGLENDQUERYPROC>(SDL_GL_GetProcAddress("glEndQuery"));
    const auto result = reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(SDL_GL_GetProcAddress("glGetQueryObjectuiv"));
    const auto remove = reinterpret_cast<PFNGLDELETEQUERIESPROC>(SDL_GL_GetProcAddress("glDeleteQueries"));
    if (!gen || !begin || !end || !result || !remove) {
        ADD_FAILURE() << "no queries";
        return 0;
    }
    GLuint query = 0, count = 0;
    gen(1, &query);
    // The query brackets the draw alone, so clears and other calls are not counted.
    begin(GL_PRIMITIVES_GENERATED, query);
    draw();
    end(GL_PRIMITIVES_GENERATED);
    // GL_QUERY_RESULT waits until the count is available.
    result(query, GL_QUERY_RESULT, &count);
    remove(1, &query);
    return count;
}

TEST_F(VemoGLRenderPortDrawTest, SurfaceWhollyOutsideTheViewVolumeIsNotSent) {
    // Window pixels, y up; z from -1 to 1 is in the volume.
    struct Case {
        const char* name;
        VemoLong canvas_w, canvas_h;  // 600 x 300 is tiled
        float x, y, z, w, h;
        bool sent;
    };
    // z 3 maps to -3 under begin_frame's projection, before the near plane, and z -3 to 3. The
    // negative width from x 1000 spans 850 to 1000, wholly right. A surface starting at x 800
    // still counts as sent.
    const Case cases[] = {
        {"left of the view", 64, 64, -300.0f, 100.0f, 0.0f, 200.0f, 100.0f, false},
        {"right of the view", 64, 64, 801.0f, 100.0f, 0.0f, 200.0f, 100.0f, false},
        {"below the view", 64, 64, 100.0f, -150.0f, 0.0f, 100.0f, 100.0f, false},
        {"above the view", 64, 64, 100.0f, 601.0f, 0.0f, 100.0f, 100.0f, false},
        {"before the near plane", 64, 64, 100.0f, 100.0f, 3.0f, 100.0f, 100.0f, false},
        {"beyond the far plane", 64, 64, 100.0f, 100.0f, -3.0f, 100.0f, 100.0f, false},
        {"tiled, left of the view", 600, 300, -700.0f, 100.0f, 0.0f, 600.0f, 300.0f, false},
        {"turned inside out, right of the view", 64, 64, 1000.0f, 100.0f, 0.0f, -150.0f, 100.0f, false},
        {"in the view", 64, 64, 10.0f, 10.0f, 0.0f, 64.0f, 64.0f, true},
        {"on the right edge", 64, 64, 800.0f, 100.0f, 0.0f, 100.0f, 100.0f, true},
        {"one column in the view", 64, 64, 799.0f, 100.0f, 0.0f, 100.0f, 100.0f, true},
        {"across a corner", 64, 64, -50.0f, -50.0f, 0.0f, 100.0f, 100.0f, true},
        {"around the view", 64, 64, -100.0f, -100.0f, 0.0f, 1000.0f, 1000.0f, true},
        {"tiled, across the left edge", 600, 300, -300.0f, 100.0f, 0.0f, 600.0f, 300.0f, true},
    };
    // Each case uses a fresh canvas, so an upload count of 1 shows the texture is made even when
    // no geometry goes out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        fill_canvas(canvas, c.canvas_w, c.canvas_h, pattern);
        const GLuint given =
            primitives_given([&] { port->draw_surface(&canvas, c.x, c.y, c.z, c.w, c.h, white); });
        if (c.sent)
            EXPECT_GT(given, 0u);
        else
            EXPECT_EQ(given, 0u);
        // Sent or not, the canvas has its texture, uploaded.
        VemoGLCanvas* slave = only_slave(canvas);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->upload_count, 1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The one column in the view was drawn.
    EXPECT_NE(pixel_at_top_down(799, height - 150), 0x000000FFu);

    // Matrices loaded by others (a light edit's) are not known: the surface goes to OpenGL.
    VemoCanvas canvas;
    fill_canvas(canvas, 64, 64, pattern);
    port->start_light_edit();
    port->end_light_edit();
    EXPECT_GT(primitives_given([&] { port->draw_surface(&canvas, -300.0f, 100.0f, 0.0f, 200.0f, 100.0f, white); }), 0u);
    // Nor are they in the next frame until they are loaded again.
    end_frame();
    // begin_render is called without begin_frame, so no matrices go through the port and the light
    // edit's leave the port not knowing them.
    ASSERT_TRUE(port->begin_render());
    in_frame = true;
    EXPECT_GT(primitives_given([&] { port->draw_surface(&canvas, -300.0f, 100.0f, 0.0f, 200.0f, 100.0f, white); }), 0u);
}

TEST_F(VemoGLRenderPortDrawTest, SurfaceOfNothingDrawsNothing) {
    VemoCanvas empty;  // 0 x 0
    // A 0 x 0 canvas and a null canvas both return before any slave is made.
    port->draw_surface(&empty, 0.0f, 0.0f, 0.0f, 100.0f, 100.0f, white);
    port->draw_surface(nullptr, 0.0f, 0.0f, 0.0f, 100.0f, 100.0f, white);
    EXPECT_TRUE(empty.slaves.empty());
    // A fill mode outside the three draws no surface.
    VemoCanvas canvas;
    fill_canvas(canvas, 64, 64, pattern);
    port->set_fill_mode(vrx_FillMode(3));
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 100.0f, 100.0f, white);
    EXPECT_EQ(read_pixels(0, 0, 100, 100), opaque_black(100 * 100));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Line fill draws the surface's outline and point fill its corners. With corners at 10.5 and 50.5,
// column 30 at bottom-up row 10 is on the bottom edge, column 10 at row 30 is on the left edge,
// and (30, 30) is inside.
TEST_F(VemoGLRenderPortDrawTest, SurfaceOutlinesByFillMode) {
    VemoCanvas canvas;
    canvas.flags = vrc_CanvasAllowRectTexture;
    for (const VemoULong flags : {VemoULong(0), VemoULong(vrc_CanvasAllowRectTexture)}) {
        SCOPED_TRACE(flags);
        canvas.flags = flags;
        fill_canvas(canvas, 64, 64, [](VemoLong, VemoLong, int) { return uint8_t(255); });
        port->set_fill_mode(vrx_FillMode_Lines);
        // Edges through pixel centres: lit, the inside not (window rows from the top).
        port->draw_surface(&canvas, 10.5f, 10.5f, 0.0f, 40.0f, 40.0f, white);
        EXPECT_EQ(pixel_at_top_down(30, height - 11), 0xFFFFFFFFu);
        EXPECT_EQ(pixel_at_top_down(10, height - 31), 0xFFFFFFFFu);
        EXPECT_EQ(pixel_at_top_down(30, height - 31), 0x000000FFu);
        port->set_fill_mode(vrx_FillMode_Points);
        port->draw_surface(&canvas, 110.5f, 10.5f, 0.0f, 40.0f, 40.0f, white);
        // The point at column 110, row 10 is the corner; column 130 on the same row is mid-edge
        // and stays black.
        EXPECT_EQ(pixel_at_top_down(110, height - 11), 0xFFFFFFFFu);
        EXPECT_EQ(pixel_at_top_down(130, height - 11), 0x000000FFu);
        // Solid fill is restored so the second flag case starts from it.
        port->set_fill_mode(vrx_FillMode_Solid);
    }
}

// set_texture and draw_surface on the same 512 x 512 canvas find one slave, whichever comes first.
TEST_F(VemoGLRenderPortDrawTest, TextureAndSurfaceOfOneCanvasShareOneSlave) {
    VemoCanvas first, second;
    fill_canvas(first, 512, 512, pattern);
    fill_canvas(second, 512, 512, pattern);
    port->set_texture(&first);
    port->draw_surface(&first, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, white);
    EXPECT_EQ(slave_count(first), 1u);
    port->draw_surface(&second, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, white);
    port->set_texture(&second);
    EXPECT_EQ(slave_count(second), 1u);
    EXPECT_EQ(only_slave(second)->slave_type, uint32_t(vrx_GLCanvas_Exact));
}

// Used as a texture, a 600 x 300 canvas that allows rectangles still gets a resampled slave. It is
// uploaded once over 100 frames and found again in each of them.
TEST_F(VemoGLRenderPortDrawTest, RectangleCanvasUsedAsTextureEveryFrameKeepsOneSlave) {
    VemoCanvas canvas;
    canvas.flags = vrc_CanvasAllowRectTexture;
    fill_canvas(canvas, 600, 300, pattern);
    std::vector<VemoRenderVertex> quad = {vertex(0, 0, 0, 1), vertex(100, 0, 1, 1), vertex(100, 100, 1, 0),
                                          vertex(0, 100, 0, 0)};
    for (int frame = 0; frame < 100; ++frame) {
        if (frame > 0) begin_frame();
        port->set_texture(&canvas);
        port->draw(quad, vrx_RenderDraw_Polygon);
        end_frame();
    }
    ASSERT_EQ(slave_count(canvas), 1u);
    VemoGLCanvas* texture = only_slave(canvas);
    EXPECT_EQ(texture->slave_type, uint32_t(vrx_GLCanvas_Resampled));
    EXPECT_EQ(texture->upload_count, 1);
    // The surface takes a rectangle texture of its own; both are found again from then on.
    for (int frame = 0; frame < 3; ++frame) {
        begin_frame();
        port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 600.0f, 300.0f, white);
        port->set_texture(&canvas);
        port->draw(quad, vrx_RenderDraw_Polygon);
        end_frame();
    }
    // The surface's rectangle slave is added beside the resampled one, and neither is duplicated
    // over the three frames.
    EXPECT_EQ(slave_count(canvas), 2u);
    EXPECT_EQ(canvas.find_implementation(target.get(), vrx_GLCanvas_Rectangle, nullptr, false) != nullptr, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLRenderPortDrawTest, TextureDrawsTexelsAndAddressModesRepeatOrClamp) {
    // A 4 x 4 canvas over a 64 x 64 quad with u and v from 0 to 2: 16 x 16 pixels to the texel.
    VemoCanvas canvas;
    fill_canvas(canvas, 4, 4, pattern);
    const Bytes texels = memory_of(canvas);
    struct Case {
        vrx_TextureAddressMode mode;
        GLint wrap;
    };
    for (const Case c : {Case{vrx_TextureAddress_Wrap, GL_REPEAT}, Case{vrx_TextureAddress_Clamp, GL_CLAMP_TO_EDGE},
                         Case{vrx_TextureAddressMode(7), GL_CLAMP_TO_EDGE}}) {
        SCOPED_TRACE(c.mode);
        port->set_texture_address_mode(c.mode);
        port->set_texture(&canvas);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), c.wrap);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), c.wrap);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(port->current_texture, &canvas);
        // v 0 at the top: the canvas's first row up.
        std::vector<VemoRenderVertex> quad = {vertex(0, 0, 0, 2), vertex(128, 0, 2, 2), vertex(128, 128, 2, 0),
                                              vertex(0, 128, 0, 0)};
        port->draw(quad, vrx_RenderDraw_Polygon);
        const Bytes got = read_pixels(0, 0, 128, 128);
        Bytes want(got.size());
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                // u and v run 0 to 2 over 128 pixels across 4 texels, so each texel step is 16
                // pixels. ty counts from the top because v 0 is at window row 127. Repeat wraps at
                // 4; clamp holds at the last texel, 3.
                int tx = x / 16, ty = (127 - y) / 16;
                if (c.wrap == GL_REPEAT) {
                    tx %= 4;
                    ty %= 4;
                } else {
                    tx = std::min(tx, 3);
                    ty = std::min(ty, 3);
                }
                std::copy_n(&texels[(size_t(ty) * 4 + size_t(tx)) * 4], 4, &want[(size_t(y) * 128 + size_t(x)) * 4]);
            }
        const std::string diff = first_difference(got, want, 128, 0);
        EXPECT_TRUE(diff.empty()) << diff;
    }
    // The mode goes to the bound texture on a change only.
    port->set_texture_address_mode(vrx_TextureAddress_Wrap);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // The wrap is changed behind the port's back; setting the unchanged mode sends nothing, so
    // GL_MIRRORED_REPEAT stays.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    port->set_texture_address_mode(vrx_TextureAddress_Wrap);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    // A null texture turns 2D texturing off and clears current_texture.
    port->set_texture(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(port->current_texture, nullptr);
}

TEST_F(VemoGLRenderPortDrawTest, ColourOperationsModulateOrReplace) {
    VemoCanvas canvas;
    fill_canvas(canvas, 4, 4, pattern);
    const Bytes texels = memory_of(canvas);
    port->set_texture(&canvas);
    struct Case {
        vrx_TextureColorOperation op;
        GLint env;
    };
    for (const Case c : {Case{vrx_TextureColor_Replace, GL_REPLACE}, Case{vrx_TextureColor_Modulate, GL_MODULATE},
                         Case{vrx_TextureColorOperation(3), GL_REPLACE}}) {
        SCOPED_TRACE(c.op);
        port->set_texture_color_operation(c.op);
        GLint env = -1;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        EXPECT_EQ(env, c.env);
        // Green vertices: modulating keeps only the texel's green and alpha.
        std::vector<VemoRenderVertex> quad = {vertex(0, 0, 0, 1), vertex(64, 0, 1, 1), vertex(64, 64, 1, 0),
                                              vertex(0, 64, 0, 0)};
        for (VemoRenderVertex& v : quad) v.color = colour(0, 1, 0, 1);
        port->draw(quad, vrx_RenderDraw_Polygon);
        const Bytes got = read_pixels(0, 0, 64, 64);
        Bytes want(got.size());
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int k = 0; k < 4; ++k) {
                    // (63 - y) / 16 picks the texel row from the top. Under modulate, green
                    // vertices zero red and blue and keep green and alpha, each multiplied by 1.
                    const uint8_t t = texels[(size_t((63 - y) / 16) * 4 + size_t(x / 16)) * 4 + size_t(k)];
                    want[(size_t(y) * 64 + size_t(x)) * 4 + size_t(k)] = c.env == GL_MODULATE && (k == 0 || k == 2) ? 0 : t;
                }
        const std::string diff = first_difference(got, want, 64, 0);
        EXPECT_TRUE(diff.empty()) << diff;
    }
    // Sent on a change only; the next frame starts from modulate.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    // Operation 3 maps to replace, the same as the recorded operation, so the port sends nothing
    // and GL_ADD set behind its back stays.
    port->set_texture_color_operation(vrx_TextureColorOperation(3));
    GLint env = -1;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_ADD);
    end_frame();
    begin_frame();
    // begin_render resets the recorded operation to modulate, so replace is a change and is sent.
    EXPECT_EQ(port->texture_color_operation, vrx_TextureColor_Modulate);
    port->set_texture_color_operation(vrx_TextureColor_Replace);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_REPLACE);
}

TEST_F(VemoGLRenderPortDrawTest, TextureFiltersFromTheCanvas) {
    struct Case {
        VemoLong min, mag;
        GLint gl_min, gl_mag;
    };
    // Min filters 0 to 5 map to NEAREST, LINEAR and the four mipmap modes. A mag value takes the
    // texel part of the same entry: 3 (NEAREST_MIPMAP_LINEAR) gives NEAREST and 4 gives LINEAR.
    // Values outside 0 to 5 give LINEAR.
    const Case cases[] = {
        {0, 0, GL_NEAREST, GL_NEAREST},
        {1, 1, GL_LINEAR, GL_LINEAR},
        {2, 0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {3, 1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {4, 4, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},  // no mipmaps in magnification
        {5, 3, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
        {9, -1, GL_LINEAR, GL_LINEAR},  // outside the table: LINEAR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ", " << c.mag);
        VemoCanvas canvas;
        canvas.min_filter = c.min;
        canvas.mag_filter = c.mag;
        fill_canvas(canvas, 16, 16, pattern);
        port->set_texture(&canvas);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.gl_min);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.gl_mag);
        port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 16.0f, 16.0f, white);
        // The surface's slave, bound by hand, carries the same filters and clamps to the edge.
        glBindTexture(GL_TEXTURE_2D, only_slave(canvas)->texture_name);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.gl_min);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.gl_mag);
        EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    }
    // A mipmap filter chosen after an upload without levels samples level 0 alone.
    VemoCanvas canvas;
    canvas.min_filter = 1;
    fill_canvas(canvas, 16, 16, pattern);
    port->set_texture(&canvas);
    canvas.min_filter = 5;
    port->set_texture(&canvas);
    // The mipmap filter 5 requested after an upload that made no levels comes out as GL_LINEAR.
    EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLRenderPortDrawTest, RectangleParametersAreSentOnceAndOnAFilterChange) {
    VemoCanvas canvas;
    canvas.flags = vrc_CanvasAllowRectTexture;
    fill_canvas(canvas, 600, 300, pattern);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 600.0f, 300.0f, white);
    VemoGLCanvas* slave = only_slave(canvas);
    ASSERT_EQ(slave->slave_type, uint32_t(vrx_GLCanvas_Rectangle));
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, slave->texture_name);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    // Changed behind the port's back: the port does not send the same filters again.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 600.0f, 300.0f, white);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    canvas.mag_filter = 1;
    port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 600.0f, 300.0f, white);
    // The mag filter changed, so both filters are sent again and the min filter returns to the
    // canvas's NEAREST.
    EXPECT_EQ(tex_parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLRenderPortDrawTest, EmptyCanvasAsTextureDrawsUntextured) {
    VemoCanvas empty;
    VemoCanvas canvas;
    fill_canvas(canvas, 4, 4, pattern);
    port->set_texture(&canvas);
    // An empty canvas as the texture turns texturing off and clears current_texture, without
    // making a slave.
    port->set_texture(&empty);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(port->current_texture, nullptr);
    EXPECT_TRUE(empty.slaves.empty());
    std::vector<VemoRenderVertex> quad = {vertex(0, 0), vertex(8, 0), vertex(8, 8), vertex(0, 8)};
    for (VemoRenderVertex& v : quad) v.color = colour(0, 0, 1, 1);
    port->draw(quad, vrx_RenderDraw_Polygon);
    // The untextured quad shows the vertices' blue.
    EXPECT_EQ(pixel_at_top_down(4, height - 5), 0x0000FFFFu);
}

// Three passes on 4 units; the second pass has no texture.
struct ExtraPasses {
    ExtraPasses() {
        // Each canvas is 2 x 2.
        for (VemoCanvas* c : {&a, &b, &c}) fill_canvas(*c, 2, 2, pattern);
        passes.resize(3);
        passes[0].set_texture(&a);
        // Address mode 0 and colour operation 0 come out below as clamp and replace on unit 1.
        // Pass 2 keeps its defaults, which come out as repeat and modulate on unit 3.
        passes[0].address_mode = 0;
        passes[0].color_op = 0;
        passes[2].set_texture(&c);
    }
    VemoCanvas a, b, c;
    std::vector<VemoExtraTexturePass> passes;
};

std::vector<bool> units_enabled(VemoLong units) {
    // Unit 0 is made active again, so later queries and port calls start from it.
    std::vector<bool> on;
    for (VemoLong unit = 0; unit < units; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        on.push_back(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE);
    }
    glActiveTexture(GL_TEXTURE0);
    return on;
}

// Pass k goes to unit k + 1. The walk stops at pass 1, which has no texture, so only unit 1 is on
// and pass 2's canvas never gets a slave. Unit 0 stays off because no base texture was set.
TEST_F(VemoGLRenderPortDrawTest, ExtraPassesStopAtThePassWithoutTexture) {
    ExtraPasses e;
    port->set_extra_texture_passes(&e.passes);
    // The port leaves unit 0 active after setting up the other units.
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{false, true, false, false}));
    glActiveTexture(GL_TEXTURE1);
    VemoGLCanvas* slave = only_slave(e.a);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(slave->texture_name));
    EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    GLint env = -1;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_REPLACE);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(e.c.slaves.empty());  // beyond the pass without texture

    // The same list object again sends nothing, even with new contents.
    e.passes[1].set_texture(&e.b);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    port->set_extra_texture_passes(&e.passes);
    // The port compares only the list's address, so the same address is skipped and the unit
    // turned off by hand stays off.
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(e.b.slaves.empty());

    // Another list object is walked again.
    std::vector<VemoExtraTexturePass> all = e.passes;
    port->set_extra_texture_passes(&all);
    // With pass 1 now textured, units 1 to 3 are all on.
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(port->extra_texture_passes, &all);
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);

    // Null turns them off; a surface does too.
    port->set_extra_texture_passes(nullptr);
    EXPECT_EQ(port->extra_texture_passes, nullptr);
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{false, false, false, false}));
    port->set_extra_texture_passes(&all);
    // A surface drops the extra passes, so they must be set again after it.
    port->draw_surface(&e.a, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, white);
    EXPECT_EQ(port->extra_texture_passes, nullptr);
    // The first unit keeps the surface's texture for the next surface, until the frame ends.
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
    end_frame();
    EXPECT_EQ(units_enabled(4), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLRenderPortDrawTest, ExtraPassesNeedTwoUnits) {
    ExtraPasses e;
    // With a single unit there is no room for a pass, so the list is refused before any slave is
    // made.
    target->texture_units = 1;
    port->set_extra_texture_passes(&e.passes);
    EXPECT_EQ(port->extra_texture_passes, nullptr);
    EXPECT_TRUE(e.a.slaves.empty());
    // The count is restored for the rest of the test's state.
    target->texture_units = 4;
}

TEST_F(VemoGLRenderPortDrawTest, ExtraPassLayersOverTheFirstTexture) {
    // The first texture everywhere 200 in every byte; one extra pass that modulates, another
    // list whose pass replaces.
    VemoCanvas base, layer;
    fill_canvas(base, 2, 2, [](VemoLong, VemoLong, int) { return uint8_t(200); });
    fill_canvas(layer, 2, 2, pattern);
    const Bytes texels = memory_of(layer);
    for (const VemoLong op : {VemoLong(1), VemoLong(0)}) {
        SCOPED_TRACE(op);
        std::vector<VemoExtraTexturePass> passes(1);
        passes[0].set_texture(&layer);
        passes[0].color_op = op;
        port->set_texture(&base);
        port->set_extra_texture_passes(&passes);
        std::vector<VemoRenderVertex> quad = {vertex(0, 0, 0, 1), vertex(32, 0, 1, 1), vertex(32, 32, 1, 0),
                                              vertex(0, 32, 0, 0)};
        // The extra pass gets the same coordinates as the base texture.
        for (VemoRenderVertex& v : quad) v.extra_uv = {{v.u, v.v}};
        port->draw(quad, vrx_RenderDraw_Polygon);
        const Bytes got = read_pixels(0, 0, 32, 32);
        Bytes want(got.size());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int k = 0; k < 4; ++k) {
                    const int t = texels[(size_t((31 - y) / 16) * 2 + size_t(x / 16)) * 4 + size_t(k)];
                    // Modulate gives t * 200 / 255 rounded, so t 255 gives 200; replace shows the
                    // layer's texel unchanged.
                    want[(size_t(y) * 32 + size_t(x)) * 4 + size_t(k)] = uint8_t(op == 1 ? std::lround(t * 200 / 255.0) : t);
                }
        const std::string diff = first_difference(got, want, 32, op == 1 ? 1 : 0);
        EXPECT_TRUE(diff.empty()) << diff;
        port->set_extra_texture_passes(nullptr);
    }
}

// With textures on all three extra units, extra_uv entries 0 to 2 go to units 1 to 3, unit 0 gets
// u and v, and the fourth entry is dropped.
TEST_F(VemoGLRenderPortDrawTest, DrawSendsExtraCoordinatesUpToTheLastUnit) {
    VemoCanvas canvas;
    fill_canvas(canvas, 2, 2, pattern);
    ExtraPasses e;
    std::vector<VemoExtraTexturePass> all = e.passes;
    all[1].set_texture(&e.b);
    port->set_texture(&canvas);
    port->set_extra_texture_passes(&all);
    VemoRenderVertex v = vertex(1, 1, 0.5f, 0.25f);
    v.extra_uv = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};  // the fourth has no unit
    v.normal.x = 0.0f;
    v.normal.y = 1.0f;
    v.normal.z = 0.0f;
    std::vector<VemoRenderVertex> one = {v};
    port->draw(one, vrx_RenderDraw_Points);
    const float expected[4][2] = {{0.5f, 0.25f}, {1, 2}, {3, 4}, {5, 6}};
    for (int unit = 0; unit < 4; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        const std::vector<float> st = floats(GL_CURRENT_TEXTURE_COORDS, 4);
        EXPECT_EQ(st[0], expected[unit][0]) << unit;
        EXPECT_EQ(st[1], expected[unit][1]) << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    // Lighting off: no normal went out.
    EXPECT_EQ(floats(GL_CURRENT_NORMAL, 3), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    port->enable_lighting();
    port->draw(one, vrx_RenderDraw_Points);
    EXPECT_EQ(floats(GL_CURRENT_NORMAL, 3), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    port->disable_lighting();
    // Untextured: no coordinates.
    port->set_extra_texture_passes(nullptr);
    port->set_texture(nullptr);
    one[0].u = 9.0f;
    port->draw(one, vrx_RenderDraw_Points);
    // Unit 0 still holds the earlier 0.5, so u 9 was not sent.
    EXPECT_EQ(floats(GL_CURRENT_TEXTURE_COORDS, 4)[0], 0.5f);
}

// Specular is added to the colour per channel and capped at 1. Red 0.75 + 0.5 = 1.25 becomes 1,
// green 0.5 + 0.25 = 0.75, and blue stays 0.25. Alpha keeps the colour's 0.6, and green reads back
// as round(0.75 * 255) = 191.
TEST_F(VemoGLRenderPortDrawTest, ColourPlusSpecularIsCappedAtOne) {
    VemoRenderVertex v = vertex(0, 0);
    v.color = colour(0.75f, 0.5f, 0.25f, 0.6f);
    v.specular.red = 0.5f;
    v.specular.green = 0.25f;
    v.specular.blue = 0.0f;
    std::vector<VemoRenderVertex> quad(4, v);
    quad[1].position = point(16, 0);
    quad[2].position = point(16, 16);
    quad[3].position = point(0, 16);
    port->draw(quad, vrx_RenderDraw_Polygon);
    EXPECT_EQ(floats(GL_CURRENT_COLOR, 4), (std::vector<float>{1.0f, 0.75f, 0.25f, 0.6f}));
    EXPECT_EQ(read_pixels(8, 8, 1, 1), (Bytes{255, uint8_t(std::lround(0.75 * 255)), uint8_t(std::lround(0.25 * 255)),
                                              uint8_t(std::lround(0.6 * 255))}));
}

// Four vertices around the square (10, 10)-(30, 30) at pixel centres.
std::vector<VemoRenderVertex> square() {
    // Corners at pixel centres put outline and point pixels exactly on known columns and rows.
    return {vertex(10.5f, 10.5f), vertex(30.5f, 10.5f), vertex(30.5f, 30.5f), vertex(10.5f, 30.5f)};
}

// Which of the edges' middles, the inside and the corners are lit (window pixels from the bottom).
struct Lit {
    bool edges[4];
    bool inside;
    bool corner;  // the first or the third vertex's pixel
    friend bool operator==(const Lit&, const Lit&) = default;
};

Lit lit_square(const std::vector<uint8_t>& pixels) {
    // pixels: the window's rows 0 to 40 from the bottom, columns 0 to 40
    const auto on = [&](int x, int y) { return pixels[(size_t(y) * 41 + size_t(x)) * 4] == 255; };
    // The edge middles are (20, 10) bottom, (30, 20) right, (20, 30) top and (10, 20) left.
    return Lit{{on(20, 10), on(30, 20), on(20, 30), on(10, 20)}, on(20, 20), on(10, 10) || on(30, 30)};
}

// Under point fill the numeric modes give only the vertices, and under line fill the full outline.
// The numbers are cast to vrx_RenderDrawMode as they stand.
TEST_F(VemoGLRenderPortDrawTest, FillModeReducesThePrimitive) {
    port->disable_faceculling();
    const Lit points{{false, false, false, false}, false, true};
    const Lit loop{{true, true, true, true}, false, true};
    struct Case {
        vrx_FillMode fill;
        int32_t mode;
        Lit want;
    };
    const Case cases[] = {
        {vrx_FillMode_Points, 7, points},  {vrx_FillMode_Points, 3, points}, {vrx_FillMode_Lines, 4, loop},
        {vrx_FillMode_Lines, 5, loop},     {vrx_FillMode_Lines, 6, loop},    {vrx_FillMode_Lines, 7, loop},
        {vrx_FillMode_Lines, 3, loop},     {vrx_FillMode_Solid, 7, {}},      {vrx_FillMode_Solid, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << ", mode " << c.mode);
        port->clear_all_buffers(black);
        port->set_fill_mode(c.fill);
        std::vector<VemoRenderVertex> v = square();
        port->draw(v, vrx_RenderDrawMode(c.mode));
        const Lit lit = lit_square(read_pixels(0, 0, 41, 41));
        // A filled square's edges through pixel centres belong to it or its neighbours by
        // OpenGL's rules; its inside is what tells.
        if (c.fill == vrx_FillMode_Solid)
            EXPECT_TRUE(lit.inside);
        else
            EXPECT_EQ(lit, c.want);
    }
    // A mode outside the interface's draws nothing under any fill mode.
    const Lit none{{false, false, false, false}, false, false};
    for (const vrx_FillMode fill : {vrx_FillMode_Points, vrx_FillMode_Lines, vrx_FillMode_Solid})
        for (const int32_t mode : {8, 100, -1}) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << ", mode " << mode);
            port->clear_all_buffers(black);
            port->set_fill_mode(fill);
            std::vector<VemoRenderVertex> v = square();
            port->draw(v, vrx_RenderDrawMode(mode));
            EXPECT_EQ(lit_square(read_pixels(0, 0, 41, 41)), none);
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Each quad covers the slave's texture size at (40, 30), so each texel falls on one pixel.
TEST_F(VemoGLRenderPortDrawTest, SurfaceQuadsDrawTheCanvasOnTheirCorners) {
    struct Case {
        const char* name;
        VemoLong w, h;
        VemoULong flags;
        uint32_t type;
    };
    // 30 x 20 is neither a power of two nor allowed a rectangle: a resampled 32 x 32 slave,
    // drawn here at its own size.
    const Case cases[] = {{"exact", 512, 512, 0, vrx_GLCanvas_Exact},
                          {"rectangle", 600, 300, vrc_CanvasAllowRectTexture, vrx_GLCanvas_Rectangle},
                          {"resampled", 30, 20, 0, vrx_GLCanvas_Resampled}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.flags = c.flags;
        fill_canvas(canvas, c.w, c.h, pattern);
        port->start_surface_quad(&canvas);
        VemoGLCanvas* slave = only_slave(canvas);
        ASSERT_NE(slave, nullptr);
        ASSERT_EQ(slave->slave_type, c.type);
        const float w = float(slave->texture_width), h = float(slave->texture_height);
        Vemo3DPoint p1 = point(40, 30), p2 = point(40 + w, 30), p3 = point(40 + w, 30 + h), p4 = point(40, 30 + h);
        port->draw_surface_quad(p1, p2, p3, p4, white);
        port->end_surface_quad();
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
        EXPECT_EQ(port->surface_quad_texture, nullptr);
        if (c.type == vrx_GLCanvas_Resampled) {
            // The slave's texture, read back, is what the quad shows.
            Bytes texture(size_t(slave->texture_width) * size_t(slave->texture_height) * 4);
            glBindTexture(GL_TEXTURE_2D, slave->texture_name);
            // Rows are packed tightly so the readback matches bottom_up's row length.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.data());
            const Bytes want = bottom_up(texture, slave->texture_width, slave->texture_height);
            const std::string diff = first_difference(read_pixels(40, 30, slave->texture_width, slave->texture_height),
                                                      want, slave->texture_width, 0);
            EXPECT_TRUE(diff.empty()) << diff;
        } else {
            expect_drawn_one_to_one(canvas, 40, 30, 0);
        }
        // The quads share the surfaces' slave.
        port->draw_surface(&canvas, 0.0f, 0.0f, 0.0f, float(c.w), float(c.h), white);
        // Exact and rectangle canvases share one slave between quads and surfaces; a surface of
        // the resampled canvas makes a second slave.
        EXPECT_EQ(slave_count(canvas), c.type == vrx_GLCanvas_Resampled ? 2u : 1u);
        port->clear_all_buffers(black);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VemoGLRenderPortDrawTest, SurfaceQuadInAnotherContextDrawsNothing) {
    // The seam reports tokens as the current context; OpenGL stays on the test's context.
    VemoFakeGL seam;
    int first = 0, second = 0;
    VemoCanvas canvas;
    fill_canvas(canvas, 4, 4, [](VemoLong, VemoLong, int) { return uint8_t(255); });
    VemoFakeGL::current() = &first;
    // start_surface_quad records the context current at that moment.
    port->start_surface_quad(&canvas);
    EXPECT_EQ(port->surface_quad_context, &first);
    Vemo3DPoint p1 = point(0, 0), p2 = point(8, 0), p3 = point(8, 8), p4 = point(0, 8);
    VemoFakeGL::current() = &second;
    port->draw_surface_quad(p1, p2, p3, p4, white);
    // Drawn while another context is current, the quad draws nothing and the pixel stays black.
    EXPECT_EQ(pixel_at_top_down(4, height - 5), 0x000000FFu);
    VemoFakeGL::current() = &first;
    port->draw_surface_quad(p1, p2, p3, p4, white);
    EXPECT_EQ(pixel_at_top_down(4, height - 5), 0xFFFFFFFFu);
    port->end_surface_quad();
    EXPECT_EQ(port->surface_quad_context, nullptr);
    // The fake is cleared so it no longer reports a context.
    VemoFakeGL::current() = nullptr;
    // Without a slave (an empty canvas) the quads draw nothing.
    VemoCanvas empty;
    port->start_surface_quad(&empty);
    p1 = point(20, 0);
    p2 = point(28, 0);
    p3 = point(28, 8);
    p4 = point(20, 8);
    port->draw_surface_quad(p1, p2, p3, p4, white);
    port->end_surface_quad();
    EXPECT_EQ(pixel_at_top_down(24, height - 5), 0x000000FFu);
}

// Starting again ends the open quads first: the rectangle target goes off before the 2D target of
// the second canvas comes on.
TEST_F(VemoGLRenderPortDrawTest, StartingSurfaceQuadsAgainEndsTheOpenOnes) {
    VemoCanvas rectangle, exact;
    rectangle.flags = vrc_CanvasAllowRectTexture;
    fill_canvas(rectangle, 6, 3, pattern);
    fill_canvas(exact, 4, 4, pattern);
    port->start_surface_quad(&rectangle);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
    port->start_surface_quad(&exact);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    port->end_surface_quad();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

}  // namespace

// Under flat shading every primitive takes its first corner's colour, as polygons do and as the
// software renderer fills them: the first corner of each triangle of a list, of triangle k of a
// strip (corner k), of a fan (its centre) and of each line segment.
TEST_F(VemoGLRenderPortDrawTest, FlatPrimitivesTakeTheirFirstCornersColour) {
    port->disable_faceculling();
    port->set_shade_mode(vrx_ShadeMode_Flat);
    const VemoFARGBColor corner_colours[4] = {colour(1, 0, 0), colour(0, 1, 0), colour(0, 0, 1), colour(1, 1, 0)};
    const auto coloured = [&](std::vector<VemoRenderVertex> v) {
        // Corner colours cycle red, green, blue, yellow by index modulo 4.
        for (size_t k = 0; k < v.size(); ++k) v[k].color = corner_colours[k % 4];
        return v;
    };
    struct Case {
        vrx_RenderDrawMode mode;
        std::vector<VemoRenderVertex> corners;
        int x, y;        // a pixel inside the first primitive
        uint8_t want[3];  // its first corner's colour
    };
    // The fan's pixels (50, 20) and (20, 50) lie in triangles (0, 1, 2) and (0, 2, 3); both take
    // the centre's red.
    const Case cases[] = {
        {vrx_RenderDraw_Triangles, {vertex(10, 10), vertex(60, 10), vertex(10, 60)}, 20, 20, {255, 0, 0}},
        {vrx_RenderDraw_TriangleStrip, {vertex(10, 10), vertex(60, 10), vertex(10, 60), vertex(60, 60)}, 20, 20,
         {255, 0, 0}},
        // The strip's second triangle is (1, 2, 3): its first corner is green.
        {vrx_RenderDraw_TriangleStrip, {vertex(10, 10), vertex(60, 10), vertex(10, 60), vertex(60, 60)}, 50, 50,
         {0, 255, 0}},
        {vrx_RenderDraw_TriangleFan, {vertex(10, 10), vertex(60, 10), vertex(60, 60), vertex(10, 60)}, 50, 20,
         {255, 0, 0}},
        {vrx_RenderDraw_TriangleFan, {vertex(10, 10), vertex(60, 10), vertex(60, 60), vertex(10, 60)}, 20, 50,
         {255, 0, 0}},
        {vrx_RenderDraw_Lines, {vertex(10, 30.5f), vertex(60, 30.5f)}, 30, 30, {255, 0, 0}},
        {vrx_RenderDraw_LineStrip, {vertex(10, 30.5f), vertex(60, 30.5f), vertex(60, 60)}, 30, 30, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at (" << c.x << ", " << c.y << ")");
        port->clear_all_buffers(black);
        std::vector<VemoRenderVertex> v = coloured(c.corners);
        port->draw(v, c.mode);
        const Bytes got = read_pixels(c.x, c.y, 1, 1);
        // Only red, green and blue are compared.
        EXPECT_EQ((Bytes{got[0], got[1], got[2]}), (Bytes{c.want[0], c.want[1], c.want[2]}));
    }
}
