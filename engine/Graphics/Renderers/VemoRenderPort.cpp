#include "Graphics/Renderers/VemoRenderPort.h"

#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderTarget.h"

VemoRenderPort::VemoRenderPort(VemoRenderTarget* target) : bounds{0, 0, 0, 0}, target(target) {
    target->ports.push_back(this);
    target_position = std::prev(target->ports.end());
}

VemoRenderPort::~VemoRenderPort() {
    try {
        broadcast_message(vrsg_RenderPortDeleted, this);
    } catch (const VemoError&) {
    }
    target->ports.erase(target_position);
}
