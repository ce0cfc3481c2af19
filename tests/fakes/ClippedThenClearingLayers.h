// One world with two layers, for the tests that a clear of the whole view does not depend on
// the clipping an earlier layer left set: the first layer clips itself to a corner and clears
// red, the second clears the whole view to blue, so that blue shows wherever its clear went.
#pragma once

#include <memory>

#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoRect.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoLayer.h"
#include "World/VemoWorld.h"

struct ClippedThenClearingLayers {
    // clear_depth_too: the second layer clears the depth buffer as well (one clear of both).
    ClippedThenClearingLayers(const VemoRect& corner, bool clear_depth_too) {
        world = std::make_unique<VemoWorld>();
        clipped = new VemoLayer;
        clipped->link(world.get());
        clipped->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer;
        clipped->clear_color = VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 1.0f};
        clipped->clip_enabled = true;
        clipped->clip_rect = corner;
        clearing = new VemoLayer;
        clearing->link(world.get());
        clearing->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer;
        if (clear_depth_too) clearing->layer_flags |= vrx_Layer_ClearZBuffer;
        clearing->clear_color = VemoFARGBColor{{0.0f, 0.0f, 1.0f}, 1.0f};
    }

    // One frame's layers in their order, as the viewport draws them.
    void render(VemoRendererInterface* ri, const VemoRect& bounds) {
        const VemoMatrix_4x4 camera = VemoMatrix_4x4::identity();
        clipped->render(ri, bounds, camera);
        clearing->render(ri, bounds, camera);
    }

    std::unique_ptr<VemoWorld> world;
    VemoLayer* clipped = nullptr;  // owned by the world, as the other
    VemoLayer* clearing = nullptr;
};
