#include "Graphics/Renderers/VemoGLRenderer.h"

#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"

VemoGLRenderer::VemoGLRenderer(VemoVideoEngine* video_engine, VemoRendererDef* def, uint16_t zbuffer)
    : VemoRenderer(video_engine, def, zbuffer), retarget(nullptr), zbuffer_flags(0) {
    // Without an engine there is no display either: refused as an unlinked engine.
    init_retarget(video_engine != nullptr ? video_engine->get_current_video_mode() : nullptr, def);
    zbuffer_flags = zbuffer;
}

VemoGLRenderer::~VemoGLRenderer() { delete retarget; }

void VemoGLRenderer::init_retarget(VemoVideoMode* mode, VemoRendererDef* def) {
    // An engine without a mode has no display to draw on: the same as not being linked.
    if (mode == nullptr || mode->card == nullptr) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
    retarget = new VemoLnxGLRtgRenderer(def->renderer_id, mode->card->device, mode->depth);
}

VemoRenderTarget* VemoGLRenderer::new_target() {
    return new VemoGLRenderTarget(this);
}
