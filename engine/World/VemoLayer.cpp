#include "World/VemoLayer.h"

#include <iterator>

#include "World/VemoElement.h"
#include "World/VemoWorld.h"

VemoLayer::VemoLayer() = default;

VemoLayer::~VemoLayer() {
    while (!elements.empty()) {
        VemoElement* e = elements.front();
        if (e->its_layer == this)
            e->unlink_layer();
        else
            elements.pop_front();  // never linked through link_layer: only the entry goes
    }
    unlink();
}

void VemoLayer::link(VemoWorld* w) {
    unlink();
    its_world = w;
    if (w) {
        world_node = w->layers.insert(w->layers.end(), this);
        world_list = &w->layers;
    }
}

void VemoLayer::unlink() {
    if (world_list) world_list->erase(world_node);
    world_list = nullptr;
    its_world = nullptr;
}

void VemoLayer::setDrawPosition(VemoLong pos) {
    if (!world_list) return;
    std::list<VemoLayer*>& list = *world_list;
    if (pos < VemoLong(list.size())) {
        list.erase(world_node);
        auto it = list.begin();
        std::advance(it, pos < 0 ? 0 : pos);
        world_node = list.insert(it, this);
    } else {
        auto old = world_node;
        world_node = list.insert(list.end(), this);
        list.erase(old);
    }
}

VemoLong VemoLayer::getDrawPosition() {
    if (!world_list) return -1;
    return VemoLong(std::distance(world_list->begin(), world_node));
}

void VemoLayer::prepare_projection_matrix(uint16_t, VemoMatrix_4x4& out, float, float, float) {
    out = VemoMatrix_4x4::identity();
}

void VemoLayer::render(VemoRendererInterface*, VemoRect, const VemoMatrix_4x4&) {}

bool VemoLayer::world_to_viewport_coords(VemoViewPort*, Vemo3DPoint, float&, float&) { return false; }

void VemoLayer::set_pick_y_up(bool on) { pick_y_up = on; }

bool VemoLayer::get_pick_y_up() { return pick_y_up; }

void VemoLayer::render_presorted_element(VemoRendererInterface*, std::vector<VemoRenderPreSortedElement>&,
                                         const VemoMatrix_4x4&, uint16_t, bool) {}
