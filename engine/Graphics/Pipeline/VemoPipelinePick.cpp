#include "Graphics/Pipeline/VemoPipeline.h"

#include <algorithm>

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
    // Only what lies in the pick volume is hit: a point of a point list outside it is not (the
    // points of any other polygon lie inside once it is cut).
    const bool point_list = (polygon->flags & vrx_PipePoly_Points) != 0;
    for (const VemoPipePoint *p = polygon->points, *end = p + polygon->count; p != end; ++p) {
        if (point_list && (p->clip_flags & vrx_PipePoint_Outside)) continue;
        if (first) {
            nearest = farthest = p->z;
            first = false;
        }
        if (p->z < nearest) nearest = p->z;
        if (p->z > farthest) farthest = p->z;
    }
}

void VemoPipeline::record_pick(VemoPipePolygon* polygon) {
    // A polygon without points in the pick volume has no depth to report.
    const VemoPipePoint* const begin = polygon->points;
    const bool point_list = (polygon->flags & vrx_PipePoly_Points) != 0;
    if (std::none_of(begin, begin + std::max<VemoLong>(polygon->count, 0), [point_list](const VemoPipePoint& p) {
            return !point_list || (p.clip_flags & vrx_PipePoint_Outside) == 0;
        }))
        return;
    if (!hits.empty() && hits.back().id == pick_hit.id) {
        pick_find_zrange(polygon, hits.back().nearest_depth, hits.back().farthest_depth, false);
        return;
    }
    VemoPickHit hit{};
    hit.id = pick_hit.id;
    pick_find_zrange(polygon, hit.nearest_depth, hit.farthest_depth, true);
    hits.push_back(hit);
}
