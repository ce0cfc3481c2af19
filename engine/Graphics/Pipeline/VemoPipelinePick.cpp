#include "Graphics/Pipeline/VemoPipeline.h"

#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"

void VemoPipeline::start_picking(VemoULong) {
    // The list has no limit: the maximum is only the caller's expectation.
    picking = true;
    hits.clear();
}

std::vector<VemoPickHit>* VemoPipeline::end_picking() {
    picking = false;
    return &hits;
}

void VemoPipeline::set_picking_id(VemoULong id) { pick_hit.id = id; }

VemoPickRequest* VemoPipeline::get_pick_mode() {
    VemoRenderTarget* target = port->get_target();
    if (target == nullptr || target->renderer == nullptr) return nullptr;
    return target->renderer->pick_request;
}

void VemoPipeline::pick_find_zrange(VemoPipePolygon* polygon, float& nearest, float& farthest, bool first) {
    const VemoPipePoint* p = polygon->points;
    const VemoPipePoint* end = p + polygon->count;
    if (first && p != end) {
        nearest = p->z;
        farthest = p->z;
        ++p;
    }
    for (; p != end; ++p) {
        if (p->z < nearest) nearest = p->z;
        if (p->z > farthest) farthest = p->z;
    }
}

void VemoPipeline::record_pick(VemoPipePolygon* polygon) {
    // A polygon without points has no depth to report.
    if (polygon->count <= 0) return;
    if (!hits.empty() && hits.back().id == pick_hit.id) {
        pick_find_zrange(polygon, hits.back().nearest_depth, hits.back().farthest_depth, false);
        return;
    }
    VemoPickHit hit{};
    hit.id = pick_hit.id;
    pick_find_zrange(polygon, hit.nearest_depth, hit.farthest_depth, true);
    hits.push_back(hit);
}
