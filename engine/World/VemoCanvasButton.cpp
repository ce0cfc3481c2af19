#include "World/VemoCanvasButton.h"

#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoWorld.h"

VemoCanvasButton::~VemoCanvasButton() {
    // The canvas element keeps its own lock on the canvas it shows, and lets it go itself.
    replace(canvas_up, nullptr, false);
    replace(canvas_down, nullptr, false);
}

void VemoCanvasButton::db_release_links() {
    replace(canvas_up, nullptr, false);
    replace(canvas_down, nullptr, false);
    VemoCanvasElement::db_release_links();
}

void VemoCanvasButton::replace(VemoCanvas*& slot, VemoCanvas* c, bool shown) {
    // Locked first, so that setting the same canvas again keeps its lock; the old one is let go
    // last, after the element no longer shows it.
    if (c) c->db_lock();
    VemoCanvas* const previous = slot;
    slot = c;
    if (shown) set_canvas(c);
    if (previous) previous->db_unlock();
}

void VemoCanvasButton::set_canvas_up(VemoCanvas* c) { replace(canvas_up, c, !selected); }

void VemoCanvasButton::set_canvas_down(VemoCanvas* c) { replace(canvas_down, c, selected); }

void VemoCanvasButton::clicked(VemoPickResult* result, bool down) {
    if (its_world == nullptr) return;
    // The owner may delete the button in answer to its message.
    VemoLifeGuard alive(life_frames());
    VemoAbstractButton::clicked(result, down, &its_world->broadcaster, this);
    if (alive.died) return;
    show_state();
}

void VemoCanvasButton::select() {
    // The radio broadcast may make the owner delete the button.
    VemoLifeGuard alive(life_frames());
    VemoAbstractButton::select();
    if (alive.died) return;
    show_state();
}

void VemoCanvasButton::deselect() {
    VemoAbstractButton::deselect();
    show_state();
}

void VemoCanvasButton::update_world_ptr(VemoWorld* w) {
    VemoWorld* const left = its_world;
    VemoCanvasElement::update_world_ptr(w);
    if (left != nullptr && left != w && end_press(left->broadcaster, this)) show_state();
}

void VemoCanvasButton::listen_to_message(VemoLong message, void* data) {
    if (message != vrsg_MouseTrack) {
        VemoCanvasElement::listen_to_message(message, data);
        return;
    }
    if (its_world == nullptr || data == nullptr) return;
    VemoLifeGuard alive(life_frames());
    track(static_cast<VemoMouseTrackPick*>(data), &its_world->broadcaster, this);
    if (alive.died) return;
    show_state();
}
