#include "World/VemoWorld.h"

#include "Application/VemoWindow.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoInputEngine.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoElement.h"
#include "World/VemoLayer.h"
#include "World/VemoMouseTrackPick.h"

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
    // Forgotten first, so the deletion message finds nothing left to forget.
    VemoInputEngine* engine = input_engine;
    input_engine = nullptr;
    delete engine;
    lights.clear();
}

void VemoWorld::container_link_element(VemoElement* e) {
    if (e) e->world_link(this);
}

void VemoWorld::pause(bool p) {
    if (p) {
        if (++pause_count == 1) {
            rate_manager.stop();
            rate_manager.elapsed = 0;
            pause_elements(true, elements.begin(), elements.end());
        }
        return;
    }
    if (pause_count == 1) {
        rate_manager.stop();
        rate_manager.elapsed = 0;
        pause_elements(false, elements.begin(), elements.end());
    }
    --pause_count;
}

void VemoWorld::update_logic() {
    if (pause_count != 0) return;
    if (!rate_manager.begin_update()) return;
    // The stopwatch stays held through the update, and is released even when an element throws,
    // so the next interval is measured from this update's start.
    struct Release {
        VemoRateManager& rate;
        ~Release() { rate.unlock(); }
    } release{rate_manager};
    update_elements(elements.begin(), elements.end(), float(rate_manager.elapsed));
    if (!broadcaster.listeners.empty()) mouse_track();
}

void VemoWorld::listen_to_message(VemoLong message, void* data) {
    switch (message) {
        case vrsg_UpdateLogic:
            update_logic();
            break;
        case vrsg_EngineDeleted:
            // The engine is already on its way out; only the own one is forgotten.
            if (data != nullptr && data == static_cast<VemoEngine*>(input_engine)) input_engine = nullptr;
            break;
        default:
            break;
    }
}

void VemoWorld::set_input_engine(VemoInputEngine* engine) {
    if (engine == input_engine) return;
    delete input_engine;  // its deletion message makes the world forget it
    input_engine = engine;
    // The world hears the deletion of an engine the program deletes itself.
    if (engine) engine->addlistener(this);
}

VemoInputEngine* VemoWorld::get_input_engine() {
    if (input_engine == nullptr && !VemoWindow::window_list.empty()) {
        input_engine =
            VemoEngineFactory::get_factory()->create_input_engine(vrx_Engine_Platform, VemoWindow::window_list.front());
        if (input_engine) input_engine->addlistener(this);
    }
    return input_engine;
}

void VemoWorld::update_elements(ElementPos first, ElementPos last, float elapsed_ms) {
    // An update may delete any element (through a message whose listener rebuilds the scene):
    // the updated one, its parent or the one after it. The walk goes on from the updated
    // element's place while it lives, else from the one after it; when both are gone the rest
    // of the list waits for the next update.
    while (first != last) {
        const ElementPos here = first;
        VemoElement* const e = *here;
        ++first;
        VemoElement* const next = first != last ? *first : nullptr;
        VemoLifeGuard* no_frames = nullptr;
        VemoLifeGuard alive(e->life_frames());
        VemoLifeGuard next_alive(next != nullptr ? next->life_frames() : no_frames);
        e->update_logic(elapsed_ms);
        if (!alive.died) {
            if (e->element_flags & vrx_Element_DeleteAfterUpdate) {
                delete e;  // with its sub-elements, which get no update
            } else {
                if (!e->elements.empty()) update_elements(e->elements.begin(), e->elements.end(), elapsed_ms);
                if (!alive.died) {
                    first = std::next(here);
                    continue;
                }
            }
        }
        if (next != nullptr && next_alive.died) return;
    }
}

void VemoWorld::pause_elements(bool p, ElementPos first, ElementPos last) {
    for (; first != last; ++first) {
        VemoElement* e = *first;
        e->pause(p);
        if (!e->elements.empty()) pause_elements(p, e->elements.begin(), e->elements.end());
    }
}

void VemoWorld::mouse_track() {
    VemoInputEngine* engine = get_input_engine();
    VemoMouseTrackPick pick;  // mode 0, flags 0, no results, no hit
    if (VemoSupervisor::main_supervisor == nullptr || engine == nullptr) return;
    engine->get_mouse_position(pick.mouse_x, pick.mouse_y);
    pick.mouse_button = engine->mouse_down();
    // The active viewport picks under the mouse and sets the hit flag.
    VemoSupervisor::main_supervisor->listen_to_message(vrsg_MouseTrackPick, &pick);
    if (pick.hit) broadcaster.broadcast_message(vrsg_MouseTrack, &pick);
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
