#include "Graphics/Renderers/VemoRenderer.h"

#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "World/Anim/VemoAnimPeriodical.h"

VemoRenderer::VemoRenderer(VemoVideoEngine* video_engine, VemoRendererDef*, uint16_t)
    : video_engine(video_engine), pick_request(nullptr) {
    if (video_engine != nullptr) addlistener(video_engine);
    VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.addlistener(this);
}

VemoRenderer::~VemoRenderer() {
    targets_walk_.owner_died();
    // Off the frame clock before the announcement: a listener that runs a frame must not have
    // the dying renderer draw.
    VemoListener::remove_all();
    try {
        broadcast_deletion(vrsg_RendererDeleted, this);
    } catch (const VemoError&) {
        // The targets go whatever a listener did.
    }
    // Each target is out of the list before it dies, so the loop ends whatever its deletion does.
    while (!targets.empty()) {
        VemoRenderTarget* const target = targets.front();
        targets.pop_front();
        if (target == nullptr) continue;  // deleted during a render that this deletion ended
        target->renderer_listed = false;
        delete target;
    }
}

VemoRenderTarget* VemoRenderer::new_target() {
    return new VemoRenderTarget(this, vrx_EngineID(0),
                                video_engine != nullptr ? video_engine->master_window : nullptr);
}

void VemoRenderer::listen_to_message(VemoLong message, void* data) {
    if (message != vrsg_RenderFrame) return;
    // The request lives only as long as the caller's frame: it must not outlive it here, even
    // when a target throws. The renderer itself may be gone when render returns.
    VemoLifeGuard alive(targets_walk_.frames());
    struct ClearRequest {
        VemoLifeGuard& alive;
        VemoRenderer* renderer;
        ~ClearRequest() {
            if (!alive.died) renderer->pick_request = nullptr;
        }
    } clear{alive, this};
    pick_request = static_cast<VemoPickRequest*>(data);
    render();
}

void VemoRenderer::render() {
    if (targets.empty()) return;
    VemoListWalk::Scope<VemoRenderTarget> walk(targets_walk_, targets);
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        VemoRenderTarget* const target = *it;
        if (target == nullptr) continue;
        target->render();
        if (walk.guard.died) return;
    }
}
