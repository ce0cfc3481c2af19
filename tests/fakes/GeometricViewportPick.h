// Serves a pick request through a viewport the way a host-context render target does (the
// request on the viewport, one render in pick mode, then the choice of the nearest hit), with
// the recording renderer finding the hits geometrically in place of OpenGL's selection.
#pragma once

#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "fakes/RecordingRenderer.h"

inline void geometric_pick_viewport(VemoViewPort* viewport, VemoPickRequest* request) {
    RecordingRenderer renderer;
    renderer.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    renderer.view_bounds = viewport->bounds;
    renderer.pick_mode = request;
    viewport->pick_request = request;
    viewport->render_viewport(&renderer);
    viewport->pick_request = nullptr;
    viewport->analyze_picking_result(*request);
}
