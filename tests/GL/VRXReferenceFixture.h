// The OpenGL side of the comparisons with the software renderer: a port of the view's size on
// the test window, whose frames are drawn by a function of the renderer and read back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Application/VemoWindow.h"
#include "GL/GLTestTools.h"
#include "GL/VRXImageCompare.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "World/VemoLayer.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/VemoGLWindowFixture.h"

// The random numbers of the randomised comparisons: splitmix64, the same numbers from a seed on
// every platform.
class VRXRandom {
public:
    explicit VRXRandom(uint64_t seed) : state_(seed) { state_ = next(); }
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 40) * 0x1p-24f; }
    int below(int n) { return int(next() % uint64_t(n)); }
    bool chance(float p) { return uniform(0.0f, 1.0f) < p; }

private:
    uint64_t state_;
};

// The world both renderers draw in a comparison, with its viewport and a layer that clears to
// magenta (the colour the comparison takes for "not covered") and tests and writes depth; the
// viewport and the layer are the world's.
inline std::unique_ptr<VemoWorld> make_reference_world(VemoViewPort*& viewport, VemoLayer*& layer) {
    auto world = std::make_unique<VemoWorld>();
    viewport = new VemoViewPort;
    viewport->link(world.get());
    layer = new VemoLayer;
    layer->link(world.get());
    layer->layer_flags =
        vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer | vrx_Layer_ClearZBuffer | vrx_Layer_ZTest | vrx_Layer_ZWrite;
    layer->projection_type = 3;
    layer->clear_color = colour(1, 0, 1);
    return world;
}

class VRXReferenceFixture : public VemoGLWindowFixture {
protected:
    VRXReferenceFixture(VemoLong view_width, VemoLong view_height) : view_width(view_width), view_height(view_height) {}

    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        gl_window = std::make_unique<VemoWindow>(nullptr);
        gl_window->width = width;
        gl_window->height = height;
        gl_target = std::make_unique<ScreenTarget>();
        gl_target->window = gl_window.get();
        gl_target->prepare_first_render();
        gl_port = static_cast<VemoGLRenderPort*>(gl_target->new_port());
        VemoRect bounds{0, 0, view_width, view_height};
        gl_port->set_bounds(bounds);
    }
    void TearDown() override {
        gl_target.reset();
        gl_window.reset();
        VemoGLWindowFixture::TearDown();
    }

    // One frame of the OpenGL port, drawn by `draw`, as captured.
    VRXImage render_gl(const std::function<void(VemoRendererInterface&)>& draw) {
        make_current();
        EXPECT_TRUE(gl_port->begin_render());
        draw(*gl_port);
        gl_port->end_render();
        VemoCanvas frame;
        gl_port->capture_frame(frame);
        return VRXImage::of_canvas(frame);
    }

    VemoLong view_width, view_height;
    std::unique_ptr<VemoWindow> gl_window;
    std::unique_ptr<ScreenTarget> gl_target;
    VemoGLRenderPort* gl_port = nullptr;  // owned by the target
};
