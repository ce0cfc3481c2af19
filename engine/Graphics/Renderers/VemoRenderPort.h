// VemoRenderPort: one rectangle of a render target through which the world is drawn; the
// window keeps the ports' rectangles out of its background painting.
#pragma once

#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoRect.h"

class VemoRenderTarget;

class VemoRenderPort : public VemoBroadcaster {
public:
    // Bounds (0, 0, 0, 0), at the end of the target's port list.
    explicit VemoRenderPort(VemoRenderTarget* target);
    // Broadcasts vrsg_RenderPortDeleted, then leaves the target's list.
    ~VemoRenderPort() override;

    VemoRect bounds;  // in window pixels, top-down
    VemoRenderTarget* target;
    std::list<VemoRenderPort*>::iterator target_position;
};
