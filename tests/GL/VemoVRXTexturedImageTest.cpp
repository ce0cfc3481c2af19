// Textured worlds drawn entirely by the software renderer (its renderer definition on the X
// display, and a 16-bit mode of the fake engine) next to the OpenGL renderer of this engine on
// Mesa's llvmpipe, both read back with capture_frame: a perspective floor, an unlit textured
// cube with a flat tint, a gouraud-coloured textured quad facing the camera, an alpha-blended
// textured quad, depth on; and the painting view's plane of 12 x 12 canvas elements sharing one
// 512 x 512 canvas under a turned, zoomed camera. Textures are powers of two up to 256 with
// nearest filters, so both renderers sample the same texels; their colours change by at most a
// step or two from texel to texel, so that where the two renderers' sampling points fall on
// neighbouring texels the colours still agree within the tolerance.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoSingleWindow.h"
#include "Application/VemoWindow.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoRendererDef.h"
#include "GL/GLTestTools.h"
#include "GL/VRXImageCompare.h"
#include "GL/VRXReferenceFixture.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"
#include "Graphics/Renderers/VemoVRXRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoLayer.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/TiledPlaneScene.h"
#include "fakes/VemoFakePixelVideoEngine.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

constexpr int view_w = 320, view_h = 240;
constexpr uint8_t magenta[3] = {255, 0, 255};  // the clear colour; no texture holds it

// Canvas bytes from a function of the texel.
void paint(VemoCanvas& c, int w, int h, void (*texel)(int x, int y, uint8_t* rgba)) {
    c.create(w, h, nullptr);
    c.lock(VemoCanvas::lock_write);
    auto* p = reinterpret_cast<uint8_t*>(c.pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) texel(x, y, p + (size_t(y) * size_t(w) + size_t(x)) * 4);
    c.unlock();
}

// Triangle waves: the colour climbs and falls by one step a texel, also across the wrap.
int wave(int t, int period) {
    t &= period - 1;
    return t < period / 2 ? t : period - 1 - t;
}
void floor_texel(int x, int y, uint8_t* p) {
    p[0] = uint8_t(40 + wave(x, 256));
    p[1] = uint8_t(60 + wave(y, 256));
    p[2] = 100;
    p[3] = 255;
}
// Modulated textures stay dim: (t * k) >> 8 falls short of OpenGL's t * k / 255 by up to t / 128
// and a truncation, so bright texels under a colour would differ by 3.
void cube_texel(int x, int y, uint8_t* p) {
    p[0] = uint8_t(60 + wave(x, 64));
    p[1] = uint8_t(110 - wave(y, 64));
    p[2] = uint8_t(30 + wave(x + y, 64));
    p[3] = 255;
}
void quad_texel(int x, int y, uint8_t* p) {
    p[0] = uint8_t(40 + wave(x, 128));
    p[1] = uint8_t(100 - wave(y, 128) / 2);
    p[2] = uint8_t(70 + wave(x, 128) / 2);
    p[3] = 255;
}
void glass_texel(int x, int y, uint8_t* p) {
    p[0] = uint8_t(200 + wave(y, 32));
    p[1] = uint8_t(30 + wave(x, 32));
    p[2] = 40;
    p[3] = 128;  // half see-through
}

// A quad over four new points with the given texture coordinates and vertex colours, two-sided.
void add_quad(Vemo3DShape& s, Vemo3DMaterial* m, const Vemo3DPoint (&corners)[4], const float (&uv)[4][2],
              const VemoFARGBColor* colours = nullptr) {
    Vemo3DPolygon p;
    p.set_material(m);
    p.flags = 2;  // two-sided: no culling in either renderer
    for (int k = 0; k < 4; ++k) {
        Vemo3DPolygonVertex v;
        v.point = v.normal = v.color = VemoULong(s.points.size());
        s.points.push_back(corners[k]);
        s.normals.push_back(Vemo3DVector(0.0f, 0.0f, -1.0f));
        s.colors.push_back(colours != nullptr ? colours[k] : colour(1, 1, 1));
        v.u = uv[k][0];
        v.v = uv[k][1];
        p.vertices.push_back(v);
    }
    p.normal = Vemo3DVector(0.0f, 0.0f, -1.0f);
    s.polygons.push_back(std::move(p));
}

constexpr float whole[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// The textured world: camera at the origin looking along +z, y up.
struct TexturedWorld {
    TexturedWorld() {
        paint(floor_tex, 256, 256, floor_texel);
        paint(cube_tex, 64, 64, cube_texel);
        paint(quad_tex, 128, 128, quad_texel);
        paint(glass_tex, 32, 32, glass_texel);

        // The floor: white, so the texels go through unmodulated.
        floor_m.light_mode = 0;
        floor_m.diffuse = colour(1, 1, 1);
        floor_m.set_texture(&floor_tex);
        // Seen at a grazing angle, a texel of the far end is about a pixel high.
        const Vemo3DPoint floor_corners[4] = {{-500, 0, -300}, {500, 0, -300}, {500, 0, 300}, {-500, 0, 300}};
        const float floor_uv[4][2] = {{-0.5f, 0}, {1.5f, 0}, {1.5f, 0.35f}, {-0.5f, 0.35f}};
        add_quad(floor, &floor_m, floor_corners, floor_uv);

        // The cube: unlit, one flat tint.
        cube_m.light_mode = 0;
        cube_m.shade_mode = 0;
        cube_m.diffuse = colour(0.9f, 0.7f, 0.5f);
        cube_m.set_texture(&cube_tex);
        const float h = 55;
        const Vemo3DPoint faces[6][4] = {{{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}},
                                         {{h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}},
                                         {{-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}},
                                         {{h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}},
                                         {{-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}},
                                         {{-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}}};
        for (const auto& f : faces) add_quad(cube, &cube_m, f, whole);

        // The gouraud quad: vertex colours, facing the camera, so its w is the same at every point.
        quad_m.light_mode = 1;
        quad_m.shade_mode = 1;
        quad_m.set_texture(&quad_tex);
        const Vemo3DPoint quad_corners[4] = {{-70, -60, 0}, {70, -60, 0}, {70, 60, 0}, {-70, 60, 0}};
        const VemoFARGBColor quad_colours[4] = {colour(1, 1, 1), colour(1, 0.3f, 0.3f), colour(0.3f, 1, 0.5f),
                                                colour(0.4f, 0.5f, 1)};
        add_quad(quad, &quad_m, quad_corners, whole, quad_colours);

        // The glass: blended over what lies behind it.
        glass_m.light_mode = 0;
        glass_m.diffuse = colour(1, 1, 1);
        glass_m.blend_src = vrx_BlendFunc_Src_Alpha;
        glass_m.blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
        glass_m.set_texture(&glass_tex);
        const Vemo3DPoint glass_corners[4] = {{-60, -50, 0}, {60, -50, 0}, {60, 50, 0}, {-60, 50, 0}};
        const float glass_uv[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        add_quad(glass, &glass_m, glass_corners, glass_uv);

        world = make_reference_world(viewport, layer);
        place(floor, 0, -120, 560, 0, 0);
        place(cube, -110, -20, 520, 0.5f, 0.7f);
        place(quad, 100, 40, 600, 0, 0);
        place(glass, -40, -30, 420, 0, 0);  // drawn last, over the cube's corner
        VemoRect view{0, 0, view_w, view_h};
        viewport->setbounds(&view);
    }

    void place(Vemo3DShape& shape, float x, float y, float z, float ax, float ay) {
        auto* e = new Vemo3DShapeElement;
        e->link(world.get());
        e->set_shape(&shape);
        e->x = x;
        e->y = y;
        e->z = z;
        e->anglex = ax;
        e->angley = ay;
        e->update_logic(0.0f);
    }

    // The canvases that may take 16-bit texels: their one alpha bit would make the glass opaque,
    // so it keeps 32-bit texels (drawn into 16-bit rows by the other family of fillers).
    std::vector<VemoCanvas*> opaque_canvases() { return {&floor_tex, &cube_tex, &quad_tex}; }

    VemoCanvas floor_tex, cube_tex, quad_tex, glass_tex;  // outlive the materials and elements
    Vemo3DMaterial floor_m, cube_m, quad_m, glass_m;
    Vemo3DShape floor, cube, quad, glass;
    std::unique_ptr<VemoWorld> world;
    VemoViewPort* viewport = nullptr;  // owned by the world
    VemoLayer* layer = nullptr;
};

// The painting view's plane: each texel's red and green its column and row (modulo 256).
struct PaintingPlane : TiledPlaneScene {
    PaintingPlane() : TiledPlaneScene(view_w, view_h) {
        paint(canvas, side, side, [](int x, int y, uint8_t* p) {
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(0x40 | (x >> 8) << 4 | (y >> 8) << 5);
            p[3] = 255;
        });
        layer->layer_flags |= vrx_Layer_ClearColorBuffer;
        layer->clear_color = colour(1, 0, 1);
    }
    std::vector<VemoCanvas*> opaque_canvases() { return {&canvas}; }
};

// Draws the port's frames through the viewport, as an attached viewport does.
struct Drawer : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_RenderPortDraw && viewport != nullptr)
            viewport->render_viewport(static_cast<VemoRendererInterface*>(data));
    }
    VemoViewPort* viewport = nullptr;
};

class VemoVRXTexturedImageTest : public VRXReferenceFixture {
protected:
    VemoVRXTexturedImageTest() : VRXReferenceFixture(view_w, view_h) {}

    VRXImage render_gl(VemoViewPort* viewport) {
        return VRXReferenceFixture::render_gl([viewport](VemoRendererInterface& r) { viewport->render_viewport(&r); });
    }

    // Through the software renderer definition of the platform engine, on a hidden window of
    // the X display (a mode deeper than 16 bits: 32-bit buffers).
    VRXImage render_software(VemoViewPort* viewport) {
        auto* window = new VemoSingleWindow(nullptr, false, false);
        struct Owner {
            VemoSingleWindow* w;
            ~Owner() {
                delete w;
                VemoSupervisor::main_supervisor = nullptr;
            }
        } owner{window};
        window->set_size(int16_t(view_w), int16_t(view_h));
        window->place(0, 0);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->link(&engine->video_cards.front());
        VemoRendererDef* software = nullptr;
        for (VemoRendererDef& def : engine->renderer_defs)
            if (def.type == vrc_RendererSoftware) software = &def;
        EXPECT_NE(software, nullptr);
        if (software == nullptr) return {};
        engine->select_renderer(software, 2);
        auto* target = dynamic_cast<VemoVRXRenderTarget*>(window->engine_links.front().render_target);
        EXPECT_NE(target, nullptr);
        if (target == nullptr) return {};
        return render_on(target, viewport, false);
    }

    // The same on a fake engine whose mode is 16 bits deep: 16-bit buffers.
    VRXImage render_software16(VemoViewPort* viewport) {
        VemoFakePixelVideoEngine engine(16);
        VemoWindow window(nullptr);
        window.left = window.top = 0;
        window.width = int16_t(view_w);
        window.height = int16_t(view_h);
        VemoVRXRenderer renderer(&engine, nullptr, 2);
        auto* target = static_cast<VemoVRXRenderTarget*>(renderer.new_target());
        target->window = &window;
        const VRXImage image = render_on(target, viewport, true);
        VemoSupervisor::main_supervisor = nullptr;
        return image;
    }

    VRXImage render_on(VemoVRXRenderTarget* target, VemoViewPort* viewport, bool sixteen) {
        auto* port = static_cast<VemoVRXRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, view_w, view_h};
        port->set_bounds(bounds);
        Drawer drawer;
        drawer.viewport = viewport;
        port->addlistener(&drawer);
        port->render();
        EXPECT_NE(port->offscreen, nullptr);
        if (port->offscreen == nullptr) return {};
        EXPECT_EQ(port->pixel_format, sixteen ? vrx_Offscreen16 : vrx_Offscreen32);
        VemoCanvas frame;
        port->capture_frame(frame);
        return VRXImage::of_canvas(frame);
    }

    // Both renderers' frames agree as the renderers can: coverage within the one-pixel band,
    // 97% of the textured pixels within 2 per channel; and a 16-bit software frame against the
    // OpenGL frame reduced to 5 bits, within 1 on as many pixels, its canvases in 16-bit texels.
    template <class Scene>
    void expect_same_frames(Scene& scene, const char* what) {
        SCOPED_TRACE(what);
        const VRXImage gl = render_gl(scene.viewport);
        const VRXImage soft = render_software(scene.viewport);
        const VRXComparison c = compare_with_reference(soft, gl, magenta, 2);
        EXPECT_GT(c.covered, view_w * view_h / 4) << c.describe();
        EXPECT_EQ(c.coverage_outside, 0) << c.describe();
        EXPECT_GE(c.within_share(), 0.97) << c.describe();
        EXPECT_GT(c.compared, c.covered * 3 / 4) << c.describe();

        // A 16-bit screen gives canvases of the 16-bit kind 16-bit texels.
        for (VemoCanvas* canvas : scene.opaque_canvases()) canvas->set_internal_pixel_format(0xEFFFFFFFu);
        const VRXImage soft16 = render_software16(scene.viewport);
        const VRXComparison c16 =
            compare_with_reference(soft16, gl, magenta, 1, VRXChannels::FiveFromSoftware16);
        EXPECT_EQ(c16.coverage_outside, 0) << c16.describe();
        EXPECT_GE(c16.within_share(), 0.97) << c16.describe();
        EXPECT_GT(c16.compared, c16.covered * 3 / 4) << c16.describe();
        for (VemoCanvas* canvas : scene.opaque_canvases()) canvas->set_internal_pixel_format(0xFFFFFFFFu);
    }
};

TEST_F(VemoVRXTexturedImageTest, TexturedWorldMatchesTheOpenGLRenderer) {
    TexturedWorld world;
    expect_same_frames(world, "floor, tinted cube, gouraud quad and glass");
}

TEST_F(VemoVRXTexturedImageTest, PaintingViewPlaneMatchesTheOpenGLRenderer) {
    struct Camera {
        float z, turn;
    };
    // The plane lies at z 310; from z 0 a texel is about a pixel, from z 250 it is magnified.
    for (const Camera c : {Camera{0.0f, 0.3f}, Camera{250.0f, 0.3f}, Camera{120.0f, -0.6f}}) {
        PaintingPlane plane;
        plane.place_camera(2900.5f, 2700.5f, c.z, c.turn);
        expect_same_frames(plane, ("camera z " + std::to_string(c.z)).c_str());
    }
}

}  // namespace
