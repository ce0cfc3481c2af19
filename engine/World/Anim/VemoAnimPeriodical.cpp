#include "World/Anim/VemoAnimPeriodical.h"

#include <cstdint>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"

VemoAnimPeriodical* VemoAnimPeriodical::anim_periodical = nullptr;
VemoPickRequest* VemoAnimPeriodical::picking_mode = nullptr;
bool VemoAnimPeriodical::quick_refresh = false;
// Defined in this file so that every program that uses the clock also links its removal at exit.
VemoAnimPeriodicalAutoDtor VemoAnimPeriodicalAutoDtor::destroy;

VemoAnimPeriodical::VemoAnimPeriodical() : period(0), accumulated(0) {}

VemoAnimPeriodical::~VemoAnimPeriodical() {
    VemoLifeGuard::mark_died(alive_frames_);
    if (anim_periodical == this) anim_periodical = nullptr;
}

void VemoAnimPeriodical::spend_time() {
    const bool every = quick_refresh || period == 0 || picking_mode != nullptr;
    bool due = true;
    if (!every) {
        if (counter.stopped) {
            due = true;  // the first slice
        } else if (period < 1) {
            due = false;
        } else {
            // The counter measures modulo 2^32 ms: taken unsigned and summed wide, a long stretch
            // (a suspended program) neither overflows nor turns negative.
            // No time is thrown away: short slices add up until they pass the period, and a
            // frame keeps what it leaves over. One frame at most per slice, so a slice of
            // several periods keeps only the part beyond its last whole period.
            const int64_t total = int64_t(accumulated) + int64_t(counter.get_elapsed());
            due = total > period;
            accumulated = VemoLong(due ? total % period : total);
        }
    }
    if (due) {
        VemoLifeGuard alive(alive_frames_);
        if (picking_mode == nullptr) {
            update_broadcaster.broadcast_message(vrsg_UpdateLogic, nullptr);
            if (alive.died) return;
        }
        render_broadcaster.broadcast_message(vrsg_RenderFrame, picking_mode);
        if (alive.died) return;
    }
    if (!every) {
        counter.stop();
        counter.restart();
    }
}

VemoAnimPeriodical* VemoAnimPeriodical::get_anim_periocial() {
    if (anim_periodical == nullptr) anim_periodical = new VemoAnimPeriodical;
    return anim_periodical;
}

namespace {

void move_listeners(VemoBroadcaster& from, VemoBroadcaster& to) {
    for (VemoListener* listener : from.listeners) {
        if (listener == nullptr) continue;  // unlinked during a delivery still open
        bool linked = false;
        for (VemoListener* l : to.listeners) linked = linked || l == listener;
        if (!linked) to.addlistener(listener);
    }
}

}  // namespace

void VemoAnimPeriodical::replace_anim_periocial(VemoAnimPeriodical* p) {
    VemoAnimPeriodical* const old = anim_periodical;
    if (old == p) return;
    if (old != nullptr && p != nullptr) {
        move_listeners(old->update_broadcaster, p->update_broadcaster);
        move_listeners(old->render_broadcaster, p->render_broadcaster);
    }
    anim_periodical = p;
    delete old;
}

VemoAnimPeriodicalAutoDtor::~VemoAnimPeriodicalAutoDtor() {
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
}
