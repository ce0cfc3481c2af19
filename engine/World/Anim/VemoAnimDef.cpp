#include "World/Anim/VemoAnimDef.h"

#include <algorithm>
#include <iterator>

#include "Core/VemoError.h"
#include "Stream/VemoStreamOperators.h"
#include "World/VemoElementContainer.h"

VemoAnimDef::~VemoAnimDef() {
    VemoLifeGuard::mark_died(life_frames_);
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws; close the database explicitly to see write errors.
    }
    purge();
    // Players that still hold this definition (a lock the caller ignored) keep no pointer to it.
    for (Player* player : players) player->definition_gone();
}

VemoDBObject* VemoAnimDef::db_builder() { return new VemoAnimDef; }

void VemoAnimDef::purge() { setnsequences(0); }

void VemoAnimDef::setnsequences(VemoULong n) {
    while (sequences.size() < n) sequences.push_back(std::make_unique<VemoAnimSequence>());
    while (sequences.size() > n) {
        VemoAnimSequence& last = *sequences.back();
        // Each frame leaves the list in its destructor.
        while (!last.empty()) delete last.front();
        sequences.pop_back();
    }
}

void VemoAnimDef::frame_leaving(VemoAnimFrame& frame) {
    for (Player* player : players) player->frame_leaving(frame);
}

void VemoAnimDef::sequences_changed() {
    // A player chooses its next frame with program code, which may delete players or this
    // definition: the players listed when the walk began are told, each while still listed.
    const std::vector<Player*> told(players.begin(), players.end());
    VemoLifeGuard alive(life_frames_);
    for (Player* player : told) {
        if (std::find(players.begin(), players.end(), player) == players.end()) continue;
        player->sequences_changed();
        if (alive.died) return;
    }
}

VemoAnimFrame* VemoAnimDef::adopt_frame(std::unique_ptr<VemoAnimFrame> frame, VemoLong i) {
    frame->link(this, i);
    return frame.release();
}

VemoAnimFrame* VemoAnimDef::create_frame(VemoLong i) {
    return adopt_frame(std::make_unique<VemoAnimFrame>(), i);
}

VemoAnimFrame* VemoAnimDef::frame_at(VemoLong i, VemoLong pos) const {
    if (i < 0 || size_t(i) >= sequences.size() || pos < 0) return nullptr;
    const VemoAnimSequence& sequence = *sequences[size_t(i)];
    if (size_t(pos) >= sequence.size()) return nullptr;
    return *std::next(sequence.begin(), pos);
}

size_t VemoAnimDef::frame_count() const {
    size_t n = 0;
    for (const auto& sequence : sequences) n += sequence->size();
    return n;
}

VemoLong VemoAnimDef::get_approximate_size() { return VemoLong(sizeof(VemoAnimDef)); }

VemoLong VemoAnimDef::size_with_frames(size_t own_size) {
    int64_t size = int64_t(own_size);
    for (const auto& sequence : sequences)
        for (VemoAnimFrame* frame : *sequence) size += frame->get_approximate_size();
    return size > INT32_MAX ? INT32_MAX : VemoLong(size);
}

// ---- record ----

void VemoAnimDef::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    s << VemoLong(0) << VemoLong(sequences.size());
    for (const auto& sequence : sequences) {
        s << VemoLong(sequence->size());
        for (VemoAnimFrame* frame : *sequence) frame->write_class(s);
    }
}

void VemoAnimDef::read_class(VemoStreamOperators& s) {
    purge();
    VemoDBObject::read_class(s);
    VemoElementContainer::read_field<VemoLong>(s);  // version
    const VemoLong count = VemoElementContainer::read_field<VemoLong>(s);
    // Every sequence stores at least its frame count.
    if (count < 0 || VemoULong(count) > s.remaining() / 4) VEMO_RAISE(vrx_Err_BadFormat);
    // Empty sequences at the end are kept as well.
    setnsequences(VemoULong(count));
    for (VemoLong i = 0; i < count; ++i) {
        const VemoLong frames = VemoElementContainer::read_field<VemoLong>(s);
        // Every frame stores at least the plain frame record.
        if (frames < 0 || VemoULong(frames) > s.remaining() / VemoAnimFrame::record_size)
            VEMO_RAISE(vrx_Err_BadFormat);
        for (VemoLong k = 0; k < frames; ++k) {
            VemoAnimFrame* frame = create_frame(i);
            try {
                frame->read_class(s);
            } catch (...) {
                delete frame;  // a frame the record did not finish is not kept
                throw;
            }
        }
    }
}
