#include "Graphics/Renderers/VemoRenderPort.h"

#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderTarget.h"

VemoRenderPort::VemoRenderPort(VemoRenderTarget* target)
    : bounds{0, 0, 0, 0}, target(target), target_listed(true) {
    // Built before the first port, so that it is destroyed after the last one at exit.
    VemoRenderTarget::render_only_these_ports();
    target->ports.push_back(this);
    target_position = std::prev(target->ports.end());
}

VemoRenderPort::~VemoRenderPort() {
    // Out of the target's list before the announcement: a listener that deletes the target (or
    // its window) must not find the port there and delete it again.
    if (target_listed) target->ports_walk_.drop(target->ports, target_position);
    target_listed = false;
    // A deleted port that stayed in the filter would be compared with, and could be confused
    // with a new port at the same address.
    VemoRenderTarget::render_only_these_ports().remove(this);
    announce_deletion();
}

void VemoRenderPort::announce_deletion() noexcept {
    if (deletion_announced_) return;
    deletion_announced_ = true;
    try {
        broadcast_deletion(vrsg_RenderPortDeleted, this);
    } catch (const VemoError&) {
        // The port goes whatever a listener did.
    }
}

void VemoRenderPort::set_bounds(VemoRect& new_bounds) { bounds = new_bounds; }

void VemoRenderPort::render() {}

void VemoRenderPort::capture_frame(VemoCanvas&) {}
