#include "World/VemoWorld.h"

#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoElement.h"
#include "World/VemoLayer.h"

VemoWorld::VemoWorld() {
    // Every world hears the frame clock's logic updates; the listener base unlinks it when the
    // world goes.
    VemoAnimPeriodical::get_anim_periocial()->update_broadcaster.addlistener(this);
}

VemoWorld::~VemoWorld() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    modified = false;
    // Each layer leaves the list before it is deleted, so the loop ends whatever it does.
    while (!layers.empty()) {
        VemoLayer* layer = layers.front();
        layers.pop_front();
        layer->world_list = nullptr;
        layer->its_world = nullptr;
        delete layer;
    }
    delete_all_elements();
    lights.clear();
}

void VemoWorld::container_link_element(VemoElement* e) {
    if (e) e->world_link(this);
}

VemoLong VemoWorld::get_layer_index(const VemoLayer* layer) const {
    VemoLong i = 0;
    for (const VemoLayer* l : layers) {
        if (l == layer) return i;
        ++i;
    }
    return -1;
}

VemoLayer* VemoWorld::get_layer_at(VemoLong index) const {
    if (index < 0) return nullptr;
    for (VemoLayer* l : layers)
        if (index-- == 0) return l;
    return nullptr;
}
