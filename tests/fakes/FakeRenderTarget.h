// A render target and its ports for tests of what draws through ports: the port hands a
// recording renderer interface to its listeners when it renders, with the pick request of the
// frame (its renderer's, or the one the test gives a stand-alone target), and fills the canvas
// it captures into with a half-transparent colour.
#pragma once

#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "fakes/RecordingRenderer.h"

class FakeRenderTarget : public VemoRenderTarget {
public:
    // Stand-alone: no renderer, no window.
    FakeRenderTarget() : VemoRenderTarget(vrx_Engine_SoftwareTarget) {}
    // A target of the renderer, rendered by its frames.
    explicit FakeRenderTarget(VemoRenderer* renderer) : VemoRenderTarget(renderer, vrx_Engine_SoftwareTarget, nullptr) {}

    VemoRenderPort* new_port() override;

    // The frame's pick request: the renderer's, else this one.
    VemoPickRequest* pick_mode() const { return renderer != nullptr ? renderer->pick_request : own_pick_mode; }

    VemoPickRequest* own_pick_mode = nullptr;
    int ports_made = 0;
};

class FakeRenderPort : public VemoRenderPort {
public:
    explicit FakeRenderPort(FakeRenderTarget* target) : VemoRenderPort(target), fake_target(target) {}

    void render() override {
        ++renders;
        recorder.pick_mode = fake_target->pick_mode();
        broadcast_message(vrsg_RenderPortDraw, static_cast<VemoRendererInterface*>(&recorder));
    }
    void capture_frame(VemoCanvas& canvas) override {
        ++captures;
        canvas.fill(capture_colour, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    }

    FakeRenderTarget* fake_target;
    RecordingRenderer recorder;
    VemoARGBColor capture_colour{{0x4000, 0x1000, 0x2000}, 0x3000};  // alpha about 0.19
    int renders = 0;
    int captures = 0;
};

inline VemoRenderPort* FakeRenderTarget::new_port() {
    ++ports_made;
    return new FakeRenderPort(this);
}
