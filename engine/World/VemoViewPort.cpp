#include "World/VemoViewPort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoWindow.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoFocus.h"
#include "World/VemoLayer.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoPickRequest.h"
#include "World/VemoTurnMatrices.h"
#include "World/VemoWorld.h"

namespace {

VemoMatrix_4x4 translation(float x, float y, float z) {
    VemoMatrix_4x4 t = VemoMatrix_4x4::identity();
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    t.hint = vrx_Matrix_Translate;
    return t;
}

// The pick a click or the mouse tracking makes at the pixel (x, y) of the viewport: surface
// points, only surface hits win, a half-pixel square around the pixel's centre.
void set_point_pick(VemoPickRequest& r, VemoLong x, VemoLong y) {
    r.mode = vrx_Pick_Surface;
    r.flags = vrx_Pick_SurfaceHitsOnly;
    r.x = float(x) + 0.5f;
    r.y = float(y) + 0.5f;
    r.w = 0.5f;
    r.h = 0.5f;
}

// Whether a depth passes the depth function against the depth held; nothing held passes the
// functions that let a nearer depth through.
bool depth_passes(vrx_ZBufferFunc func, float depth, float held) {
    switch (func) {
        case vrx_ZFunc_Never: return false;
        case vrx_ZFunc_Always: return true;
        case vrx_ZFunc_Less: return depth < held;
        case vrx_ZFunc_LessEqual: return depth <= held;
        case vrx_ZFunc_Equal: return depth == held;
        case vrx_ZFunc_GreaterEqual: return depth >= held;
        case vrx_ZFunc_Greater: return depth > held;
        case vrx_ZFunc_NotEqual: return depth != held;
    }
    return false;
}

// The messages viewports are handling, innermost first.
struct Handling {
    VemoLong message;
    const void* data;
    const VemoWorld* world;
    const Handling* outer;
    // A press this viewport clicked into an element that takes the focus: viewports of other
    // worlds that handle the same press further up the chain leave the focus alone.
    mutable bool focus_taken = false;
    // A viewport further up the chain clicked the same press into an element that takes the focus.
    mutable bool focus_taken_later = false;
    // The holder, an element of another world, that this viewport's press on nothing would take
    // the focus from once the climb is over, unless a viewport further up clicked into it.
    mutable const VemoFocus* drop_after_climb = nullptr;
    // Kept by the first viewport of the climb: the element holders that were given the message
    // on its way, so that one moved into the world of a viewport still to give it hears it once.
    mutable std::vector<const VemoFocus*> holders_told;
};
thread_local const Handling* handling = nullptr;

}  // namespace

VemoViewPort::VemoViewPort(VemoSupervisor* supervisor) : VemoSupervisor(supervisor) {
    if (VemoEventManager::event_manager != nullptr)
        VemoEventManager::event_manager->mouse_broadcaster.addlistener(this);
}

VemoViewPort::~VemoViewPort() {
    // Out of its chain and its world before its ports announce their end: a listener that
    // deletes the supervisor (which deletes its subordinates) or the world (which deletes its
    // elements) must not reach this viewport again. The supervisor stays the main one's
    // successor, as when the base leaves the chain.
    VemoSupervisor* const boss = its_supervisor;
    set_supervisor(nullptr);
    if (main_supervisor == this) main_supervisor = boss;
    // From here on it tells no one what it hears (see listen_to_message): program code told
    // of a message while it dies could reach it again through its elements and delete it twice.
    leaving = true;
    leave_owner_for_destruction();
    // Deaf to its own ports' deletion messages: it would pass them on to the focus holder, and
    // program code told of them could delete this viewport again. Their other listeners hear them.
    for (VemoRenderPort* port : render_ports) port->removelistener(this);
    unlink_window();
}

// ---- messages ----

void VemoViewPort::listen_to_message(VemoLong message, void* data) {
    if (leaving) {
        // On its way out (its window, its ports or its subordinates may still speak to it): it
        // keeps its own records and passes nothing on, to the focus holder nor up the chain.
        if (message == vrsg_WindowDeleted && window != nullptr && data == window) {
            window->removelistener(this);
            window = nullptr;
        } else if (message == vrsg_RenderPortDeleted) {
            render_ports.remove(static_cast<VemoRenderPort*>(data));
        }
        return;
    }
    // A message climbing from a viewport of the same world below, which handles it and gives it
    // to the focus holder, only climbs on: handled again here, one key would type twice and one
    // press would click twice.
    for (const Handling* h = handling; h != nullptr; h = h->outer) {
        if (h->message == message && h->data == data && h->world == its_world) {
            VemoSupervisor::listen_to_message(message, data);
            return;
        }
    }
    const Handling here{message, data, its_world, handling, false, false, nullptr, {}};
    struct Open {
        const Handling* outer;
        ~Open() { handling = outer; }
    } open{handling};
    handling = &here;

    // A click may delete the viewport (a button that closes the window): nothing is touched after.
    VemoLifeGuard self(life_frames());
    // It may delete the event's window too: the event climbs on naming no window then.
    auto* const event = message == vrsg_Event ? static_cast<VemoEvent*>(data) : nullptr;
    VemoLifeGuard window_alive(vrf_life_frames_of(event != nullptr ? event->window : nullptr));
    const auto forget_dead_window = [&] {
        if (window_alive.died) event->window = nullptr;
    };
    switch (message) {
        case vrsg_WindowBoundsChanged:
            setbounds(&requested_bounds);
            break;
        case vrsg_WindowDeleted:
            if (window != nullptr && data == window) unlink_window();
            break;
        case vrsg_WindowRendererChanged:
            if (window != nullptr && data == window) update_render_ports();
            break;
        case vrsg_RenderPortDraw:
            render_viewport(static_cast<VemoRendererInterface*>(data));
            break;
        case vrsg_RenderPortDeleted:
            for (auto it = render_ports.begin(); it != render_ports.end(); ++it) {
                if (*it == data) {
                    render_ports.erase(it);
                    break;
                }
            }
            break;
        case vrsg_MouseClick: {
            // Never climbs the chain: every viewport hears the click from the event manager.
            auto* e = static_cast<VemoEvent*>(data);
            if (e != nullptr && e->type == vrx_EventMouseDown && (activation_flags & vrx_ViewPort_ClickActivates))
                check_mouse_activate(e);
            break;
        }
        case vrsg_Event: {
            auto* e = static_cast<VemoEvent*>(data);
            if (e != nullptr) {
                if (e->type == vrx_EventMouseDown && (activation_flags & vrx_ViewPort_MouseDownHits))
                    handle_mouse_hit(e, vrsg_MouseDownHit);
                else if (e->type == vrx_EventMouseUp && (activation_flags & vrx_ViewPort_MouseUpHits))
                    handle_mouse_hit(e, vrsg_MouseUpHit);
            }
            if (self.died) return;
            forget_dead_window();
            VemoSupervisor::listen_to_message(message, data);
            if (self.died) return;
            if (here.drop_after_climb != nullptr && !here.focus_taken_later && VemoFocus::focus == here.drop_after_climb)
                VemoFocus::focus->set_focus(false);
            break;
        }
        case vrsg_MouseTrackPick: {
            // A world's tracking is picked in that world: a viewport of another one passes the
            // question up the chain.
            auto* t = static_cast<VemoMouseTrackPick*>(data);
            if (t != nullptr && t->world != nullptr && t->world != its_world)
                VemoSupervisor::listen_to_message(message, data);
            else
                mouse_track(t);
            break;
        }
        default:
            VemoSupervisor::listen_to_message(message, data);
            break;
    }
    if (self.died) return;

    // The holder hears keys from the viewports of its own world only: with two viewports, a
    // key forwarded by both would be typed twice. A holder that is no element hears them all.
    VemoFocus* const holder = VemoFocus::focus;
    if (holder == nullptr) return;
    if (auto* element = dynamic_cast<VemoElement*>(holder); element != nullptr) {
        if (element->its_world != its_world) return;
        // An element holder hears the message once in a climb, though it moved (or was moved by
        // program code it called) into the world of a viewport that gives the message out later.
        const Handling* first = &here;
        for (const Handling* h = here.outer; h != nullptr; h = h->outer)
            if (h->message == message && h->data == data) first = h;
        auto& told = first->holders_told;
        if (std::find(told.begin(), told.end(), holder) != told.end()) return;
        told.push_back(holder);
    }
    forget_dead_window();
    holder->listen_to_message(message, data);
}

// ---- bounds, window and ports ----

void VemoViewPort::setbounds(VemoRect* r) {
    if (r == nullptr) return;
    requested_bounds = *r;  // r may be requested_bounds itself
    bounds = requested_bounds;
    if (window != nullptr) {
        if (edge_bindings[vrx_Edge_Left] == 1) bounds.left += window->width;
        if (edge_bindings[vrx_Edge_Top] == 1) bounds.top += window->height;
        if (edge_bindings[vrx_Edge_Right] == 1) bounds.right += window->width;
        if (edge_bindings[vrx_Edge_Bottom] == 1) bounds.bottom += window->height;
    }
    for (VemoRenderPort* port : render_ports) port->set_bounds(bounds);
}

void VemoViewPort::link_window(VemoWindow* w) {
    VemoLifeGuard alive(life_frames());
    unlink_window();
    if (alive.died) return;
    window = w;
    if (w != nullptr) {
        w->addlistener(this);
        make_ports();
    }
    setbounds(&requested_bounds);
}

void VemoViewPort::unlink_window() {
    VemoLifeGuard alive(life_frames());
    delete_ports();
    if (alive.died) return;
    if (window != nullptr) {
        window->removelistener(this);
        window = nullptr;
    }
}

void VemoViewPort::update_render_ports() {
    if (window == nullptr) return;
    VemoLifeGuard alive(life_frames());
    delete_ports();
    if (alive.died || window == nullptr) return;
    make_ports();
}

void VemoViewPort::delete_ports() {
    // Taken out before it is deleted, so its deletion message finds nothing left to remove and
    // the loop ends whatever a port's destructor announces; a listener of that message may
    // delete this viewport too, which ends the loop.
    VemoLifeGuard alive(life_frames());
    while (!alive.died && !render_ports.empty()) {
        VemoRenderPort* const port = render_ports.front();
        render_ports.pop_front();
        delete port;
    }
}

void VemoViewPort::make_ports() {
    for (const VemoWin2Engine& link : window->engine_links) {
        if (link.render_target == nullptr) continue;
        VemoRenderPort* const port = link.render_target->new_port();
        port->addlistener(this);
        port->set_bounds(bounds);
        render_ports.push_back(port);
    }
}

// ---- rendering ----

void VemoViewPort::compute_camera_matrix(VemoMatrix_4x4& out) {
    float px, py, pz, ax, ay, az;
    if (its_superelement == nullptr) {
        float dx, dy, dz;
        get_dynamic_offset(dx, dy, dz);
        px = x + dx;
        py = y + dy;
        pz = z + dz;
        ax = anglex;
        ay = angley;
        az = anglez;
        if (px == 0.0f && py == 0.0f && pz == 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f) {
            out = VemoMatrix_4x4::identity();
            return;
        }
    } else {
        get_absolute_info(px, py, pz, ax, ay, az);
    }
    // The inverse of the pose: back to the origin, then undo the turns about y, x and z.
    out = vrf_then(
        vrf_then(vrf_then(translation(-px, -py, -pz), vrf_turn_matrix_y(-ay)), vrf_turn_matrix_x(-ax)),
        vrf_turn_matrix_z(-az));
    out.hint = vrx_Matrix_3x3Translate;
}

void VemoViewPort::render_viewport(VemoRendererInterface* ri) {
    if (its_world == nullptr || ri == nullptr) return;
    if (pick_request == nullptr && ri->get_pick_mode() != nullptr) return;  // another viewport's pick
    const std::size_t first_new = pick_request != nullptr ? pick_request->results.size() : 0;

    VemoMatrix_4x4 camera;
    compute_camera_matrix(camera);
    for (VemoLayer* layer : its_world->layers)
        if (layer->layer_key & layer_mask) layer->render(ri, bounds, camera);

    if (pick_request != nullptr)
        for (std::size_t i = first_new; i < pick_request->results.size(); ++i)
            pick_request->results[i].viewport = this;
}

void VemoViewPort::capture_frame(VemoCanvas& canvas, bool keep_alpha) {
    canvas.create(bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr);
    for (VemoRenderPort* port : render_ports) port->capture_frame(canvas);
    if (!keep_alpha) canvas.fill_alpha(255, nullptr);
}

// ---- picking ----

void VemoViewPort::pick(VemoPickRequest& r) {
    // A reused request holds only this pick's results.
    r.results.clear();
    r.nearest = VemoPickResult{};
    VemoLifeGuard alive(life_frames());
    {
        // Both pointers name r only while the frame runs, even when an element throws.
        struct Serving {
            VemoViewPort* viewport;
            const VemoLifeGuard& alive;
            ~Serving() {
                VemoAnimPeriodical::picking_mode = nullptr;
                if (!alive.died) viewport->pick_request = nullptr;
            }
        } serving{this, alive};
        pick_request = &r;
        VemoAnimPeriodical::picking_mode = &r;
        VemoAnimPeriodical::get_anim_periocial()->spend_time();
    }
    if (alive.died) return;
    // An element that program code moved into another world during the frame is no candidate
    // here: that world's viewports pick it, and one press clicks it once. (An instance's shown
    // element is linked nowhere once drawn, and stays one.)
    for (VemoPickResult& result : r.results) {
        if (result.element == nullptr || result.element->its_world == nullptr ||
            result.element->its_world == its_world)
            continue;
        result.element = nullptr;
        result.sub_results.clear();
    }
    analyze_picking_result(r);
}

void VemoViewPort::analyze_picking_result(VemoPickRequest& r) {
    r.nearest = VemoPickResult{};
    const bool surface_only = r.mode == vrx_Pick_Surface && (r.flags & vrx_Pick_SurfaceHitsOnly) != 0;
    // The hits are replayed in the order they were drawn, as the picture was made: a hit covers
    // the one on top when the depth buffer lets it through or when it was drawn without the
    // test, so that the pick names what the picture shows at the point.
    VemoPickResult* best_result = nullptr;
    std::size_t best_sub = 0;
    float held_depth = INFINITY;  // what the depth buffer holds at the point: nothing yet
    uint32_t depth_clears = r.results.empty() ? 0 : r.results.front().depth_clears;
    uint32_t picture_clears = r.results.empty() ? 0 : r.results.front().picture_clears;
    for (VemoPickResult& result : r.results) {
        if (result.depth_clears != depth_clears) {
            depth_clears = result.depth_clears;
            held_depth = INFINITY;
        }
        if (result.picture_clears != picture_clears) {
            picture_clears = result.picture_clears;
            best_result = nullptr;  // cleared away
        }
        for (std::size_t i = 0; i < result.sub_results.size(); ++i) {
            VemoPickSubResult& sub = result.sub_results[i];
            if (result.depth_test && !depth_passes(result.depth_func, sub.zmin, held_depth)) continue;
            if (surface_only && !sub.surface_hit) continue;
            if (result.element != nullptr && !result.element->validate_closer_hit(result, sub)) continue;
            best_result = &result;
            best_sub = i;
            if (result.depth_test && result.depth_write) held_depth = sub.zmin;
        }
    }
    if (best_result == nullptr) return;
    r.nearest.kind = best_result->kind;
    r.nearest.viewport = best_result->viewport;
    r.nearest.element = best_result->element;
    r.nearest.shape = best_result->shape;
    r.nearest.canvas = best_result->canvas;
    r.nearest.sub_results.push_back(best_result->sub_results[best_sub]);
}

// ---- mouse ----

bool VemoViewPort::contains(const VemoEvent* e) const {
    // The bounds are in this viewport's window: a press in another window is never inside.
    return e->window == window && e->local_h >= bounds.left && e->local_h < bounds.right &&
           e->local_v >= bounds.top && e->local_v < bounds.bottom;
}

void VemoViewPort::check_mouse_activate(VemoEvent* e) {
    if (e != nullptr && contains(e)) VemoSupervisor::main_supervisor = this;
}

void VemoViewPort::handle_mouse_hit(VemoEvent* e, VemoLong message) {
    if (e == nullptr || !contains(e)) return;
    VemoPickRequest r;
    set_point_pick(r, e->local_h - bounds.left, e->local_v - bounds.top);
    VemoLifeGuard self(life_frames());
    pick(r);
    if (self.died) return;

    // The click, the focus question and the loss of the focus (a field's done message) may
    // delete any element the pick named: each is watched, and the report names none that is gone.
    std::vector<VemoElement*> named;
    VemoLifeFrames watched;
    for (const VemoPickResult& result : r.results) {
        if (result.element == nullptr || std::find(named.begin(), named.end(), result.element) != named.end())
            continue;
        named.push_back(result.element);
        watched.watch(result.element->life_frames());
    }
    const auto died = [&](const VemoElement* e) {
        const auto at = std::find(named.begin(), named.end(), e);
        return at != named.end() && watched.died(std::size_t(at - named.begin()));
    };

    bool takes_focus = false;
    if (r.nearest.kind != 0 && r.nearest.element != nullptr) {
        VemoElement* const element = r.nearest.element;
        element->clicked(&r.nearest, message == vrsg_MouseDownHit);
        if (self.died) return;
        if (!died(element)) {
            element->listen_to_message(vrsg_TakesFocus, &takes_focus);
            if (self.died) return;
        }
    }
    // The press already clicked into a holder by a viewport of another world below in the
    // chain keeps the focus there.
    bool focus_taken_below = false;
    for (const Handling* h = handling; h != nullptr; h = h->outer) {
        if (h->message == vrsg_Event && h->data == e && h->world != its_world && h->focus_taken)
            focus_taken_below = true;
    }
    const Handling* own = nullptr;
    for (const Handling* h = handling; h != nullptr; h = h->outer) {
        if (h->message != vrsg_Event || h->data != e) continue;
        if (own == nullptr && h->world == its_world) {
            own = h;
            if (takes_focus) h->focus_taken = true;
        } else if (takes_focus) {
            h->focus_taken_later = true;
        }
    }
    if (!takes_focus && !focus_taken_below && VemoFocus::focus != nullptr) {
        // A holder of another world may be clicked into by its own viewport further up the
        // chain: it loses the focus once the climb is over, if none did.
        const auto* holder = dynamic_cast<const VemoElement*>(VemoFocus::focus);
        if (own != nullptr && holder != nullptr && holder->its_world != its_world) {
            own->drop_after_climb = VemoFocus::focus;
        } else {
            VemoFocus::focus->set_focus(false);
            if (self.died) return;
        }
    }
    if (died(r.nearest.element)) r.nearest.element = nullptr;
    for (VemoPickResult& result : r.results)
        if (died(result.element)) result.element = nullptr;
    if (VemoSupervisor::main_supervisor != nullptr) VemoSupervisor::main_supervisor->listen_to_message(message, &r);
}

void VemoViewPort::mouse_track(VemoMouseTrackPick* t) {
    if (t == nullptr || window == nullptr) return;
    set_point_pick(*t, t->mouse_x - (window->left + bounds.left), t->mouse_y - (window->top + bounds.top));
    t->hit = true;
    pick(*t);
}
