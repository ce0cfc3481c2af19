/*
 * Gives the software renderer a render target on the video engine's master window. Its ports
 * render first, then the page flips. A lifetime guard lets the target notice it was deleted during
 * that rendering.
 */
#include "Graphics/Renderers/VemoVRXRenderTarget.h"

#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"

namespace {

// Null when either the renderer or its video engine is missing, so the target is then built
// without a window.
VemoWindow* engine_window(VemoRenderer* renderer) {
    return renderer != nullptr && renderer->video_engine != nullptr ? renderer->video_engine->master_window
                                                                    : nullptr;
}

}  // namespace

VemoVRXRenderTarget::VemoVRXRenderTarget(VemoRenderer* renderer)
    : VemoRenderTarget(renderer, vrx_Engine_SoftwareTarget, engine_window(renderer)) {}

VemoVRXRenderTarget::~VemoVRXRenderTarget() { VemoLifeGuard::mark_died(life_frames_); }

VemoRenderPort* VemoVRXRenderTarget::new_port() { return new VemoVRXRenderPort(this); }

void VemoVRXRenderTarget::render() {
    VemoLifeGuard alive(life_frames_);
    VemoRenderTarget::render();
    // A deleted target can no longer read `renderer`, so it returns before touching any member.
    if (alive.died) return;
    // A frame rendered for a pick request is not shown, so the page stays as it was.
    if (renderer == nullptr || renderer->pick_request != nullptr) return;
    if (renderer->video_engine != nullptr) renderer->video_engine->flip_page();
}
