#include "Graphics/Renderers/VemoRenderer.h"

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "World/Anim/VemoAnimPeriodical.h"

VemoRenderer::VemoRenderer(VemoVideoEngine* video_engine, VemoRendererDef*, uint16_t)
    : video_engine(video_engine), pick_request(nullptr) {
    addlistener(video_engine);
    VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.addlistener(this);
}

VemoRenderer::~VemoRenderer() {
    try {
        broadcast_message(vrsg_RendererDeleted, this);
    } catch (const VemoError&) {
        // The targets go whatever a listener did.
    }
    // Each target leaves the list as it dies.
    while (!targets.empty()) delete targets.front();
}

VemoRenderTarget* VemoRenderer::new_target() {
    return new VemoRenderTarget(this, vrx_EngineID(0), video_engine->master_window);
}
