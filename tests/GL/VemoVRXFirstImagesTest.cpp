// First images of the software renderer against the engine's OpenGL renderer on Mesa llvmpipe:
// the same small scenes (flat and gouraud triangles at w = 1, lines, points, a canvas drawn
// 1:1, overlapping depth-tested triangles, blended triangles) are drawn through the renderer
// interface of a software port and of an OpenGL port, and both frames are read back with
// capture_frame. The software frame comes from the "Vemorix" renderer definition selected on
// the platform's video engine (a 32-bit buffer on the 24-bit display), and from a software
// renderer on a 16-bit mode of a fake engine. Coverage may differ in a band of one pixel along
// edges; elsewhere flat colours differ by at most 1, blended and gouraud ones by at most 3 per
// channel; the 16-bit frame matches the OpenGL frame reduced to five bits within 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoMatrix_4x4.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Renderers/VRXPortRigs.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "GL/GLTestTools.h"
#include "fakes/VemoFakePixelVideoEngine.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

constexpr VemoLong W = 160;
constexpr VemoLong H = 120;

// An image read back as red-first bytes, rows from the top.
struct Image {
    VemoLong w = 0, h = 0;
    Bytes bytes;
    const uint8_t* at(VemoLong x, VemoLong y) const { return bytes.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
};

Image capture(VemoRenderPort* port) {
    VemoCanvas canvas;
    port->capture_frame(canvas);
    Image out;
    out.w = canvas.width;
    out.h = canvas.height;
    out.bytes = memory_of(canvas);
    return out;
}

// Colour channels as compared: 8 bits, or the five bits a 16-bit pixel keeps.
int channel(const Image& img, VemoLong x, VemoLong y, int k, bool five_bits, bool is_software16) {
    const int c = img.at(x, y)[k];
    if (!five_bits) return c;
    // The 16-bit frame was widened as field x 255 / 31; the OpenGL one keeps its top five bits.
    return is_software16 ? (c * 31 + 127) / 255 : c >> 3;
}

bool close(const Image& a, VemoLong ax, VemoLong ay, const Image& b, VemoLong bx, VemoLong by, int tolerance,
           bool five_bits, bool a16) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(channel(a, ax, ay, k, five_bits, a16) - channel(b, bx, by, k, five_bits, false)) > tolerance)
            return false;
    return true;
}

struct Comparison {
    VemoLong exact = 0;      // pixels within the tolerance at the same place
    VemoLong edge = 0;       // pixels that differ in the band along edges
    VemoLong painted = 0;    // pixels of the OpenGL frame that are not the clear colour
    std::string failure;     // the first pixel that matches nothing near it
};

// Whether a pixel lies within one pixel of an edge of the image: a neighbour differs from it by
// more than the smooth gradients of the scenes ever do.
bool on_edge(const Image& img, VemoLong x, VemoLong y, bool five_bits, bool is16) {
    const int jump = five_bits ? 3 : 24;
    for (VemoLong dy = -1; dy <= 1; ++dy)
        for (VemoLong dx = -1; dx <= 1; ++dx) {
            const VemoLong nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= img.w || ny >= img.h) continue;
            for (int k = 0; k < 3; ++k)
                if (std::abs(channel(img, x, y, k, five_bits, is16) - channel(img, nx, ny, k, five_bits, is16)) > jump)
                    return true;
        }
    return false;
}

// Every software pixel is within the tolerance of the OpenGL pixel at its place, unless it lies
// in the band of one pixel along an edge of either image, where coverage may differ.
Comparison compare(const Image& soft, const Image& gl, int tolerance, bool five_bits) {
    Comparison c;
    if (soft.w != gl.w || soft.h != gl.h) {
        c.failure = "sizes differ";
        return c;
    }
    const bool soft16 = five_bits;
    for (VemoLong y = 0; y < soft.h; ++y)
        for (VemoLong x = 0; x < soft.w; ++x) {
            const uint8_t* g = gl.at(x, y);
            if (g[0] || g[1] || g[2]) ++c.painted;
            if (close(soft, x, y, gl, x, y, tolerance, five_bits, soft16)) {
                ++c.exact;
            } else if (on_edge(soft, x, y, five_bits, soft16) || on_edge(gl, x, y, five_bits, false)) {
                ++c.edge;
            } else if (c.failure.empty()) {
                const uint8_t* s = soft.at(x, y);
                c.failure = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): software " +
                            std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) +
                            ", OpenGL " + std::to_string(g[0]) + " " + std::to_string(g[1]) + " " +
                            std::to_string(g[2]);
            }
        }
    return c;
}

VemoRenderVertex vertex(float x, float y, float z, float r, float g, float b, float a = 1.0f) {
    VemoRenderVertex v;
    v.position = Vemo3DPoint(x, y, z);
    v.color = colour(r, g, b, a);
    return v;
}

// Neighbouring pixels differ by at most 2 in any channel, so that a texel taken one place over
// stays within the tolerance.
uint8_t smooth(VemoLong x, VemoLong y, int k) {
    switch (k) {
        case 0:
            return uint8_t(40 + x * 2);
        case 1:
            return uint8_t(200 - y * 2);
        case 2:
            return uint8_t(60 + x + y);
        default:
            return 255;
    }
}

using Scene = std::function<void(VemoRendererInterface&)>;

// The common state of every scene: identity matrices, no lighting, no culling, depth off.
void start(VemoRendererInterface& r) {
    VemoMatrix_4x4 identity = VemoMatrix_4x4::identity();
    r.set_projection(identity);
    r.set_model_view(identity);
    r.disable_lighting();
    r.disable_faceculling();
    r.set_fill_mode(vrx_FillMode_Solid);
    r.set_blend(vrx_Blend_Off);
    r.set_zbuffer_test(vrx_ZTest_Off);
    r.set_zbuffer_write(vrx_ZWrite_Off);
    r.set_zbuffer_func(vrx_ZFunc_Less);
    VemoFARGBColor black = colour(0, 0, 0, 1);
    r.clear_all_buffers(black);
}

void draw(VemoRendererInterface& r, std::vector<VemoRenderVertex> v, vrx_RenderDrawMode mode) { r.draw(v, mode); }

struct SceneCase {
    const char* name;
    int tolerance;
    Scene scene;
};

std::vector<SceneCase> scenes(VemoCanvas* canvas) {
    return {
        {"flat triangles", 1,
         [](VemoRendererInterface& r) {
             start(r);
             r.set_shade_mode(vrx_ShadeMode_Flat);
             draw(r,
                  {vertex(-0.9f, -0.8f, 0, 0.8f, 0.2f, 0.1f), vertex(0.3f, -0.7f, 0, 0.8f, 0.2f, 0.1f),
                   vertex(-0.5f, 0.85f, 0, 0.8f, 0.2f, 0.1f), vertex(0.1f, 0.9f, 0, 0.1f, 0.6f, 0.9f),
                   vertex(0.95f, 0.2f, 0, 0.1f, 0.6f, 0.9f), vertex(0.4f, -0.9f, 0, 0.1f, 0.6f, 0.9f)},
                  vrx_RenderDraw_Triangles);
         }},
        {"gouraud triangles", 3,
         [](VemoRendererInterface& r) {
             start(r);
             r.set_shade_mode(vrx_ShadeMode_Gouraud);
             draw(r,
                  {vertex(-0.95f, -0.9f, 0, 1, 0, 0), vertex(0.9f, -0.6f, 0, 0, 1, 0), vertex(-0.2f, 0.95f, 0, 0, 0, 1),
                   vertex(0.3f, 0.9f, 0, 1, 1, 0), vertex(0.95f, 0.1f, 0, 0.9f, 0.8f, 0.3f),
                   vertex(0.95f, 0.95f, 0, 0.8f, 1, 0.2f)},
                  vrx_RenderDraw_Triangles);
         }},
        {"lines", 1,
         [](VemoRendererInterface& r) {
             start(r);
             r.set_shade_mode(vrx_ShadeMode_Flat);
             draw(r,
                  {vertex(-0.9f, -0.5f, 0, 1, 1, 0), vertex(0.8f, -0.5f, 0, 1, 1, 0), vertex(-0.6f, -0.9f, 0, 0, 1, 1),
                   vertex(-0.6f, 0.9f, 0, 0, 1, 1), vertex(-0.8f, 0.8f, 0, 1, 0.5f, 0),
                   vertex(0.7f, -0.1f, 0, 1, 0.5f, 0)},
                  vrx_RenderDraw_Lines);
         }},
        {"points", 1,
         [](VemoRendererInterface& r) {
             start(r);
             std::vector<VemoRenderVertex> v;
             for (int i = 0; i < 12; ++i)
                 v.push_back(vertex(-0.9f + 0.15f * float(i), 0.8f - 0.13f * float(i), 0, 1, 0.5f, 0.25f));
             draw(r, v, vrx_RenderDraw_Points);
         }},
        {"canvas drawn 1:1", 3,
         [canvas](VemoRendererInterface& r) {
             start(r);
             // Columns 20 to 83 and rows 10 to 57 in both renderers' pixel grids.
             const float x0 = 20.2f / 80.0f - 1.0f, x1 = 84.2f / 80.0f - 1.0f;
             const float y0 = 1.0f - 58.2f / 60.0f, y1 = 1.0f - 10.2f / 60.0f;
             VemoFARGBColor white = colour(1, 1, 1, 1);
             r.draw_surface(canvas, x0, y0, 0.0f, x1 - x0, y1 - y0, white);
         }},
        {"overlapping depth-tested triangles", 1,
         [](VemoRendererInterface& r) {
             start(r);
             r.set_zbuffer_test(vrx_ZTest_On);
             r.set_zbuffer_write(vrx_ZWrite_On);
             r.set_zbuffer_func(vrx_ZFunc_Less);
             VemoFARGBColor black = colour(0, 0, 0, 1);
             r.clear_all_buffers(black);
             r.set_shade_mode(vrx_ShadeMode_Flat);
             // The near one first; the far one drawn after it shows only where the near one is not.
             draw(r,
                  {vertex(-0.8f, -0.8f, -0.5f, 0.9f, 0.9f, 0.2f), vertex(0.6f, -0.6f, -0.5f, 0.9f, 0.9f, 0.2f),
                   vertex(-0.4f, 0.7f, -0.5f, 0.9f, 0.9f, 0.2f), vertex(-0.9f, 0.2f, 0.4f, 0.2f, 0.3f, 0.9f),
                   vertex(0.9f, 0.9f, 0.4f, 0.2f, 0.3f, 0.9f), vertex(0.7f, -0.9f, 0.4f, 0.2f, 0.3f, 0.9f)},
                  vrx_RenderDraw_Triangles);
         }},
        {"blended triangles", 3,
         [](VemoRendererInterface& r) {
             start(r);
             r.set_shade_mode(vrx_ShadeMode_Flat);
             draw(r,
                  {vertex(-0.9f, -0.9f, 0, 0.2f, 0.4f, 1.0f), vertex(0.9f, -0.9f, 0, 0.2f, 0.4f, 1.0f),
                   vertex(0.0f, 0.9f, 0, 0.2f, 0.4f, 1.0f)},
                  vrx_RenderDraw_Triangles);
             r.set_blend(vrx_Blend_On);
             r.set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
             draw(r,
                  {vertex(-0.6f, 0.8f, 0, 1.0f, 0.8f, 0.1f, 0.5f), vertex(0.8f, 0.6f, 0, 1.0f, 0.8f, 0.1f, 0.5f),
                   vertex(0.2f, -0.8f, 0, 1.0f, 0.8f, 0.1f, 0.5f)},
                  vrx_RenderDraw_Triangles);
         }},
    };
}

class VRXFirstImagesTest : public VemoGLWindowFixture {
protected:
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        gl_window = std::make_unique<VemoWindow>(nullptr);
        gl_window->width = int16_t(width);
        gl_window->height = int16_t(height);
        gl_target = std::make_unique<ScreenTarget>();
        gl_target->window = gl_window.get();
        gl_target->prepare_first_render();
        gl_port = static_cast<VemoGLRenderPort*>(gl_target->new_port());
        VemoRect bounds{0, 0, W, H};
        gl_port->set_bounds(bounds);
        fill_canvas(canvas, 64, 48, smooth);
    }
    void TearDown() override {
        gl_target.reset();
        gl_window.reset();
        VemoGLWindowFixture::TearDown();
    }

    Image render_gl(const Scene& scene) {
        make_current();
        EXPECT_TRUE(gl_port->begin_render());
        scene(*gl_port);
        gl_port->end_render();
        return capture(gl_port);
    }

    static Image render_software(VRXRig& rig, const Scene& scene) {
        VemoVRXRenderPort* port = rig.new_port(VemoRect{0, 0, W, H});
        Image out;
        if (port->begin_render()) {
            scene(*port->pipeline);
            port->end_render();
            out = capture(port);
        }
        delete port;
        return out;
    }

    void check(VRXRig& rig, bool five_bits) {
        for (const SceneCase& c : scenes(&canvas)) {
            SCOPED_TRACE(c.name);
            const Image soft = render_software(rig, c.scene);
            const Image gl = render_gl(c.scene);
            ASSERT_EQ(soft.w, W);
            ASSERT_EQ(soft.h, H);
            const Comparison result = compare(soft, gl, five_bits ? 1 : c.tolerance, five_bits);
            EXPECT_EQ(result.failure, "");
            // Nearly every pixel agrees in place; the rest lie along the edges.
            EXPECT_GT(result.painted, 10);
            EXPECT_LT(result.edge, W * H / 20) << result.edge << " pixels differ along edges";
        }
        EXPECT_TRUE(rig.guards_intact());
    }

    std::unique_ptr<VemoWindow> gl_window;
    std::unique_ptr<ScreenTarget> gl_target;
    VemoGLRenderPort* gl_port = nullptr;  // owned by the target
    VemoCanvas canvas;
};

TEST_F(VRXFirstImagesTest, TheSoftwareDefinitionDrawsWhatOpenGLDraws) {
    DummySDLRig rig(2);  // the platform engine with the "Vemorix" definition selected
    ASSERT_NE(rig.target, nullptr);
    ASSERT_GT(rig.mode_depth(), 16);
    rig.set_window(0, 0, 400, 300);
    check(rig, false);
}

TEST_F(VRXFirstImagesTest, ASixteenBitBufferDrawsWhatOpenGLDrawsInFiveBits) {
    FakeRig rig(16, 2);
    check(rig, true);
}

}  // namespace
