#include "Graphics/Renderers/VemoRenderTarget.h"

#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderer.h"

VemoRenderTarget::VemoRenderTarget(vrx_EngineID id) : VemoEngine(id, nullptr), window(nullptr), renderer(nullptr) {}

VemoRenderTarget::VemoRenderTarget(VemoRenderer* renderer, vrx_EngineID id, VemoWindow* window)
    : VemoEngine(id, window), window(nullptr), renderer(renderer) {
    renderer->targets.push_back(this);
    renderer_position = std::prev(renderer->targets.end());
}

VemoRenderTarget::~VemoRenderTarget() {
    try {
        broadcast_message(vrsg_RenderTargetDeleted, this);
    } catch (const VemoError&) {
        // The ports go whatever a listener did.
    }
    // Each port leaves the list as it dies.
    while (!ports.empty()) delete ports.front();
    if (renderer != nullptr) renderer->targets.erase(renderer_position);
}

void VemoRenderTarget::erase_context() {}

void VemoRenderTarget::update_context() {}
