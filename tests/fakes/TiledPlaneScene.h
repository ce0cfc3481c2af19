// The painting view's plane as the engine's tests and benchmarks build it: one world with one
// perspective layer (no clears, no depth), the viewport as camera over a view of the given size,
// and 12 x 12 centred tiles of one 512 x 512 canvas at z 310. The canvas is made but not filled.
#pragma once

#include <memory>

#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

struct TiledPlaneScene {
    static constexpr int side = 512;
    static constexpr int grid = 12;

    TiledPlaneScene(VemoLong view_width, VemoLong view_height) {
        canvas.create(side, side, nullptr);
        world = std::make_unique<VemoWorld>();
        viewport = new VemoViewPort;
        viewport->link(world.get());
        layer = new VemoLayer;
        layer->link(world.get());
        layer->layer_flags = vrx_Layer_Enabled;
        layer->projection_type = 3;
        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                auto* e = tiles[i][j] = new VemoCanvasElement;
                e->link(world.get());
                e->align_h = e->align_v = vrx_CanvasAlign_Centre;
                e->set_canvas(&canvas);
                e->x = float(i * side);
                e->y = float(j * side);
                e->z = 310.0f;
                e->update_logic(0.0f);
            }
        VemoRect view{0, 0, view_width, view_height};
        viewport->setbounds(&view);
    }

    void place_camera(float x, float y, float z, float turn) {
        viewport->x = x;
        viewport->y = y;
        viewport->z = z;
        viewport->anglez = turn;
    }

    VemoCanvas canvas;  // outlives the elements that hold it
    std::unique_ptr<VemoWorld> world;
    VemoViewPort* viewport = nullptr;  // owned by the world, as the layer and the tiles
    VemoLayer* layer = nullptr;
    VemoCanvasElement* tiles[grid][grid] = {};  // [i][j]: i along x, j along y
};
