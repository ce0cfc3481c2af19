// One world with two layers, for the tests that follow a layer's own rectangle (layer flag
// 0x800) through a port to its pixels: the backdrop clears the whole view to blue, the inset
// draws in its own rectangle, with the pixel projection, an opaque red canvas twice as large as
// that rectangle, so that red shows exactly where the inset's picture went.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoRect.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoWorld.h"

struct OwnRectangleLayers {
    explicit OwnRectangleLayers(const VemoRect& rect) : rect(rect) {
        const VemoLong w = 2 * (rect.right - rect.left), h = 2 * (rect.bottom - rect.top);
        canvas.create(w, h, nullptr);
        canvas.lock(2);
        const uint8_t red[4] = {255, 0, 0, 255};
        for (int64_t i = 0; i < int64_t(w) * h; ++i)
            std::memcpy(reinterpret_cast<uint8_t*>(canvas.pixels) + 4 * i, red, 4);
        canvas.unlock();

        world = std::make_unique<VemoWorld>();
        backdrop = new VemoLayer;
        backdrop->link(world.get());
        backdrop->layer_flags = vrx_Layer_Enabled | vrx_Layer_ClearColorBuffer;
        backdrop->clear_color = VemoFARGBColor{{0.0f, 0.0f, 1.0f}, 1.0f};
        inset = new VemoLayer;
        inset->link(world.get());
        inset->layer_flags = vrx_Layer_Enabled | vrx_Layer_OwnViewportRect;
        inset->viewport_rect = rect;
        inset->projection_type = 1;
        auto* element = new VemoCanvasElement;
        element->link(world.get());  // joins the last layer, the inset
        element->set_canvas(&canvas);
        element->align_h = element->align_v = vrx_CanvasAlign_Centre;
        element->z = 100.0f;
        element->update_logic(0.0f);
    }

    // One frame's layers in their order, as the viewport draws them.
    void render(VemoRendererInterface* ri, const VemoRect& bounds) {
        const VemoMatrix_4x4 camera = VemoMatrix_4x4::identity();
        backdrop->render(ri, bounds, camera);
        inset->render(ri, bounds, camera);
    }

    // Whether (x, y) of the port lies in the inset's rectangle.
    bool inside(VemoLong x, VemoLong y) const {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }

    VemoRect rect;
    VemoCanvas canvas;  // outlives the world and its element
    std::unique_ptr<VemoWorld> world;
    VemoLayer* backdrop = nullptr;  // owned by the world, as the inset and the element
    VemoLayer* inset = nullptr;
};
