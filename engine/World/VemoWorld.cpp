#include "World/VemoWorld.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoInputEngine.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoElement.h"
#include "World/VemoHeldPick.h"
#include "World/VemoLayer.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoViewPort.h"

namespace {

// Calls `visit` on each element of the list once in a walk numbered `number`, the element's
// `mark` remembering the last walk that reached it. What an element's call does may delete or
// move any element (through a message whose listener rebuilds the scene): the one called, its
// parent, the one after it, the list's owner or the world; `visit` returns false when the list
// is gone. The walk goes on after the called element while it still stands in this list, else
// from the element that followed it while that one still does; otherwise it starts the list
// over, where the elements already reached in this walk are skipped. A call may also run walks
// of its own (a modal loop's frames): those are numbered after this one, so an element whose
// mark is this walk's number or a later one has been reached since this walk began, whichever
// walk reached it, and is skipped too.
template <class Visit>
void walk_elements(std::list<VemoElement*>& list, uint64_t VemoElement::*mark, uint64_t number, Visit&& visit) {
    auto it = list.begin();
    while (it != list.end()) {
        VemoElement* const e = *it;
        if (e->*mark >= number) {
            ++it;
            continue;
        }
        e->*mark = number;
        const auto after = std::next(it);
        VemoElement* const next = after != list.end() ? *after : nullptr;
        VemoLifeGuard next_alive(vrf_life_frames_of(next));
        VemoLifeGuard alive(e->life_frames());
        if (!visit(e, alive)) return;
        if (!alive.died && e->container_list == &list)
            it = std::next(e->container_node);
        else if (next != nullptr && !next_alive.died && next->container_list == &list)
            it = next->container_node;
        else
            it = list.begin();
    }
}

// Whether a viewport of the world stands in the chain from `from` up.
bool viewport_at_or_above(const VemoSupervisor* from, const VemoWorld* world) {
    for (const VemoSupervisor* s = from; s != nullptr; s = s->its_supervisor) {
        const auto* v = dynamic_cast<const VemoViewPort*>(s);
        if (v != nullptr && v->its_world == world) return true;
    }
    return false;
}

// The viewport of the world nearest below the active viewport among the viewports chained under
// it (subordinates that are viewports, theirs, and so on), the earlier joined on a tie; null when
// there is none.
VemoViewPort* viewport_below(VemoViewPort* active, const VemoWorld* world) {
    std::vector<VemoViewPort*> level{active};
    while (!level.empty()) {
        std::vector<VemoViewPort*> next;
        for (VemoViewPort* v : level) {
            for (VemoSupervisor* s : v->supervisor_list) {
                auto* sub = dynamic_cast<VemoViewPort*>(s);
                if (sub == nullptr) continue;
                if (sub->its_world == world) return sub;
                next.push_back(sub);
            }
        }
        level = std::move(next);
    }
    return nullptr;
}

}  // namespace

VemoWorld::VemoWorld() {
    // Every world hears the frame clock's logic updates until it goes (it leaves them first).
    VemoAnimPeriodical::get_anim_periocial()->update_broadcaster.addlistener(this);
}

VemoWorld::~VemoWorld() {
    // Out of the frame clock's list before anything of it goes: program code told of the end of
    // a layer or an element may run a frame, which would update what is left of this world.
    if (VemoAnimPeriodical* const clock = VemoAnimPeriodical::anim_periodical; clock != nullptr)
        clock->update_broadcaster.removelistener(this);
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    modified = false;
    // Its elements name it no more before anything of it goes: program code told of the end of
    // one of them must not find this world through another and delete it a second time.
    elements_forget_owner();
    // Each layer leaves the list before it is deleted, so the loop ends whatever it does.
    while (!layers.empty()) {
        VemoLayer* layer = layers.front();
        layers.pop_front();
        layer->world_list = nullptr;
        layer->its_world = nullptr;
        delete layer;
    }
    delete_all_elements();
    // Forgotten first, so the deletion message finds nothing left to forget; one whose deletion
    // message is what deletes this world goes on its own.
    VemoInputEngine* engine = input_engine;
    input_engine = nullptr;
    if (engine && !engine->on_its_way_out()) delete engine;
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
            // What an element's pause calls may delete the world.
            VemoLifeGuard alive(life_frames());
            pause_elements(true, elements, alive, ElementWalk{alive, ++pause_walks});
        }
        return;
    }
    if (pause_count == 1) {
        rate_manager.stop();
        rate_manager.elapsed = 0;
        VemoLifeGuard alive(life_frames());
        pause_elements(false, elements, alive, ElementWalk{alive, ++pause_walks});
        if (alive.died) return;
    }
    --pause_count;
}

void VemoWorld::update_logic() {
    if (pause_count != 0) return;
    if (!rate_manager.begin_update()) return;
    // What the elements call may delete the world: nothing of it is touched after that.
    VemoLifeGuard alive(life_frames());
    // The stopwatch stays held through the update, and is released even when an element throws,
    // so the next interval is measured from this update's start.
    struct Release {
        VemoRateManager& rate;
        const VemoLifeGuard& alive;
        ~Release() {
            if (!alive.died) rate.unlock();
        }
    } release{rate_manager, alive};
    update_elements(elements, alive, UpdatePass{alive, ++update_passes, float(rate_manager.elapsed)});
    if (alive.died) return;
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
    // Its deletion message makes the world forget it; one already on its way out is left to that.
    if (input_engine && !input_engine->on_its_way_out()) delete input_engine;
    input_engine = engine;
    // The world hears the deletion of an engine the program deletes itself.
    if (engine) engine->addlistener(this);
}

VemoInputEngine* VemoWorld::get_input_engine() {
    // One announcing its end is no engine to ask any more; the world forgets it when it hears.
    if (input_engine != nullptr && input_engine->on_its_way_out()) return nullptr;
    if (input_engine == nullptr && !VemoWindow::window_list.empty()) {
        input_engine =
            VemoEngineFactory::get_factory()->create_input_engine(vrx_Engine_Platform, VemoWindow::window_list.front());
        if (input_engine) input_engine->addlistener(this);
    }
    return input_engine;
}

void VemoWorld::update_elements(std::list<VemoElement*>& list, const VemoLifeGuard& owner, const UpdatePass& pass) {
    const auto ended = [&] { return owner.died || pass.world.died; };
    walk_elements(list, &VemoElement::update_pass, pass.number, [&](VemoElement* e, const VemoLifeGuard& alive) {
        e->update_logic(pass.elapsed_ms);
        if (ended()) return false;
        if (!alive.died) {
            if (e->element_flags & vrx_Element_DeleteAfterUpdate)
                delete e;  // with its sub-elements, which get no update
            else if (!e->elements.empty())
                update_elements(e->elements, alive, pass);
            if (ended()) return false;
        }
        return true;
    });
}

void VemoWorld::pause_elements(bool p, std::list<VemoElement*>& list, const VemoLifeGuard& owner, const ElementWalk& walk) {
    const auto ended = [&] { return owner.died || walk.world.died; };
    walk_elements(list, &VemoElement::pause_walk, walk.number, [&](VemoElement* e, const VemoLifeGuard& alive) {
        e->pause(p);
        if (ended()) return false;
        if (!alive.died && !e->elements.empty()) {
            pause_elements(p, e->elements, alive, walk);
            if (ended()) return false;
        }
        return true;
    });
}

void VemoWorld::mouse_track() {
    VemoInputEngine* engine = get_input_engine();
    VemoMouseTrackPick pick;  // mode 0, flags 0, no results, no hit
    if (VemoSupervisor::main_supervisor == nullptr || engine == nullptr) return;
    engine->get_mouse_position(pick.mouse_x, pick.mouse_y);
    pick.mouse_button = engine->mouse_down();
    pick.world = this;
    // A viewport of this world in the active chain picks under the mouse and sets the hit
    // flag; what it draws may delete the world.
    VemoLifeGuard alive(life_frames());
    // Held until the end: an element deleted while the chain answers (its owner, the focus holder)
    // or while a listener below hears the pick (a push button's click) leaves the pick, so no one
    // after is told of it.
    VemoHeldPick held(pick);
    VemoSupervisor::main_supervisor->listen_to_message(vrsg_MouseTrackPick, &pick);
    if (alive.died) return;
    // The question climbs the chain only. With viewports of two worlds in one chain, this
    // world's viewport may hang below the active one: when none stands at or above it (as the
    // chain is now), the nearest one below serves the pick.
    if (!pick.hit) {
        auto* const active = dynamic_cast<VemoViewPort*>(VemoSupervisor::main_supervisor);
        if (active == nullptr || viewport_at_or_above(active, this)) return;
        VemoViewPort* const below = viewport_below(active, this);
        if (below == nullptr) return;
        below->listen_to_message(vrsg_MouseTrackPick, &pick);
        if (alive.died || !pick.hit) return;
    }
    broadcaster.broadcast_message(vrsg_MouseTrack, &pick);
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
