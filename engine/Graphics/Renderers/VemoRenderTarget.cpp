#include "Graphics/Renderers/VemoRenderTarget.h"

#include <algorithm>
#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderer.h"

std::list<VemoRenderPort*>& VemoRenderTarget::render_only_these_ports() {
    // Built on first use; every port touches it as it is built, so it outlives every port.
    static std::list<VemoRenderPort*> ports;
    return ports;
}

VemoRenderTarget::VemoRenderTarget(vrx_EngineID id)
    : VemoEngine(id, nullptr), window(nullptr), renderer(nullptr), renderer_listed(false) {}

VemoRenderTarget::VemoRenderTarget(VemoRenderer* renderer, vrx_EngineID id, VemoWindow* window)
    : VemoEngine(id, window), window(nullptr), renderer(renderer), renderer_listed(renderer != nullptr) {
    if (renderer == nullptr) return;  // as a stand-alone target
    renderer->targets.push_back(this);
    renderer_position = std::prev(renderer->targets.end());
}

VemoRenderTarget::~VemoRenderTarget() {
    ports_walk_.owner_died();
    // Out of the renderer's list and the window's engines before the announcement: a listener
    // that deletes the renderer or the window must not find the target there.
    if (renderer_listed) renderer->targets_walk_.drop(renderer->targets, renderer_position);
    renderer_listed = false;
    leave_window();
    try {
        broadcast_deletion(vrsg_RenderTargetDeleted, this);
    } catch (const VemoError&) {
        // The ports go whatever a listener did.
    }
    // Each port is announced while it is still listed, then taken out before it dies, so the
    // loop ends whatever its deletion does.
    while (!ports.empty()) {
        VemoRenderPort* const port = ports.front();
        if (port == nullptr) {  // deleted during a render that this deletion ended
            ports.pop_front();
            continue;
        }
        port->announce_deletion();
        // A listener of the announcement may have deleted the port: it then left the list.
        if (ports.empty() || ports.front() != port) continue;
        ports.pop_front();
        port->target_listed = false;
        delete port;
    }
}

VemoRenderPort* VemoRenderTarget::new_port() { return new VemoRenderPort(this); }

void VemoRenderTarget::render() {
    if (ports.empty()) return;
    const std::list<VemoRenderPort*>& only = render_only_these_ports();
    VemoListWalk::Scope<VemoRenderPort> walk(ports_walk_, ports);
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        VemoRenderPort* const port = *it;
        if (port == nullptr) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), port) == only.end()) continue;
        port->render();
        if (walk.guard.died) return;
    }
}

void VemoRenderTarget::erase_context() {}

void VemoRenderTarget::update_context() {}
