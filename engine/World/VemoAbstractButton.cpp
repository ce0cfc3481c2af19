#include "World/VemoAbstractButton.h"

#include <algorithm>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "World/VemoElement.h"
#include "World/VemoMouseTrackPick.h"

VemoAbstractButton::VemoAbstractButton() : radio_broadcaster(this) {}

VemoAbstractButton::~VemoAbstractButton() = default;

void VemoAbstractButton::send(VemoLong message, VemoElement* element) {
    if (message != 0) broadcast_message(message, element);
}

void VemoAbstractButton::select() {
    if (!toggle || selected) return;
    // The group deselects the other members before this one shows as selected; a listener
    // that rebuilds its page may delete this button meanwhile, as during a click.
    if (!radio_broadcaster.listeners.empty()) {
        VemoLifeGuard alive(broadcaster_frames());
        radio_broadcaster.broadcast_message(vrsg_RadioSelected, this);
        if (alive.died) return;
    }
    selected = true;
}

void VemoAbstractButton::deselect() {
    if (toggle) selected = false;
}

void VemoAbstractButton::clicked(VemoPickResult*, bool down, VemoBroadcaster* broadcaster,
                                 VemoElement* element) {
    if (!down) return;
    // The broadcaster marks the frames on its way out, should the owner delete the button.
    VemoLifeGuard alive(broadcaster_frames());
    if (toggle) {
        if (!radio_broadcaster.listeners.empty()) {
            // A radio button: clicking the selected one changes nothing.
            if (selected) return;
            radio_broadcaster.broadcast_message(vrsg_RadioSelected, this);
            if (alive.died) return;
            selected = true;
        } else {
            selected = !selected;
        }
        send(click_message, element);
        return;
    }
    if (selected) return;
    selected = true;
    if (broadcaster != nullptr && element != nullptr) {
        // A press that comes while the button still tracks an earlier one (moved off it, so no
        // longer selected) must not link it twice: every tracking step would reach it twice.
        broadcaster->removelistener(element);
        broadcaster->addlistener(element);
    }
    send(down_message, element);
}

void VemoAbstractButton::track(VemoMouseTrackPick* pick, VemoBroadcaster* broadcaster, VemoElement* element) {
    if (pick == nullptr) return;
    VemoLifeGuard alive(broadcaster_frames());
    selected = pick->nearest.kind != 0 && pick->nearest.element == element;
    if (selected) send(down_message, element);
    if (alive.died) return;
    if (!pick->mouse_button) {
        // The press ends before the click is told: a listener that runs a modal loop (a dialog)
        // or raises finds the button no longer pressed or tracking, and it clicks once.
        const bool click = selected;
        if (broadcaster != nullptr && element != nullptr) broadcaster->removelistener(element);
        selected = false;
        if (click) send(click_message, element);
    }
}

bool VemoAbstractButton::end_press(VemoBroadcaster& broadcaster, VemoElement* element) {
    const auto& links = element->broadcasters;
    if (std::none_of(links.begin(), links.end(),
                     [&](const VemoBroadcasterLink& link) { return link.broadcaster == &broadcaster; }))
        return false;
    broadcaster.removelistener(element);
    if (toggle || !selected) return false;
    selected = false;
    return true;
}
