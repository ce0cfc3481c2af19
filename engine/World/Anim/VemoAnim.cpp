/*
 * Plays a definition's frame sequences. update_logic either counts ticks or spends scaled time
 * through play_time. advance_frame moves by one step_from, which follows loop, ping_pong and
 * backward, and choose_next_frame keeps next_frame one step ahead. set_anim_def lists the player
 * in the definition and locks it; frame_leaving, sequences_changed and definition_gone adjust the
 * player when these change under it.
 */
#include "World/Anim/VemoAnim.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "Core/VemoError.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/VemoElementContainer.h"

// Marked dead first, so any guard still held by a call into this player sees the death; only then
// is the definition let go.
VemoAnim::~VemoAnim() {
    VemoLifeGuard::mark_died(anim_life_frames_);
    set_anim_def(nullptr);
}

bool VemoAnim::choose_next_frame() {
    // find_next_frame is virtual and may delete this player. In that case next_frame is not
    // written, and false tells the caller to stop touching members.
    VemoLifeGuard alive(anim_life_frames_);
    VemoAnimFrame* const next = find_next_frame();
    if (alive.died) return false;
    next_frame = next;
    return true;
}

// Zero, negative, infinite and NaN durations all fail this test, so such a frame holds under
// time-based play.
bool VemoAnim::frame_plays(const VemoAnimFrame& frame) {
    return frame.frame_ms > 0.0f && std::isfinite(frame.frame_ms);
}

bool VemoAnim::accepts_anim_def(VemoAnimDef*) const { return true; }

VemoAnimSequence* VemoAnim::current_list() const {
    if (!animdef || current_sequence < 0 || size_t(current_sequence) >= animdef->sequences.size())
        return nullptr;
    return animdef->sequences[size_t(current_sequence)].get();
}

// ---- record ----

void VemoAnim::write_class(VemoStreamOperators& s) {
    VemoDBObjectStreamLink link;
    link.link_object(animdef);
    s << link;
    s << current_sequence << getcurrentframe_pos() << anim_pause_count;
    s << time_based << loop << backward << ping_pong;
}

void VemoAnim::read_class(VemoStreamOperators& s) {
    VemoDBObjectStreamLink link;
    VemoAnimFrame::read_link_field(s, link);
    // Every field is read before any is kept, so a read that raises leaves the player as it was.
    const VemoLong sequence = VemoElementContainer::read_field<VemoLong>(s);
    const VemoLong position = VemoElementContainer::read_field<VemoLong>(s);
    const VemoLong pauses = VemoElementContainer::read_field<VemoLong>(s);
    const bool by_time = VemoElementContainer::read_field<bool>(s);
    const bool loops = VemoElementContainer::read_field<bool>(s);
    const bool back = VemoElementContainer::read_field<bool>(s);
    const bool bounce = VemoElementContainer::read_field<bool>(s);

    // Only an object built for its own chunk type counts as a definition of that type.
    auto* def = dynamic_cast<VemoAnimDef*>(link.linked_object);
    // accepts_anim_def lets a subclass refuse definitions of the wrong kind; a refused definition
    // is kept as none.
    if (def && (def->chunk_type != def->db_get_type() || !accepts_anim_def(def))) def = nullptr;
    set_anim_def(def);
    anim_pause_count = pauses;
    time_based = by_time;
    loop = loops;
    backward = back;
    ping_pong = bounce;
    // Runs after set_anim_def, which reset the frame; negative stored values count as 0.
    setcurrentframe(sequence < 0 ? 0 : sequence, position < 0 ? 0 : position);
}

// ---- choosing the frame ----

void VemoAnim::set_anim_def(VemoAnimDef* def) {
    if (def == animdef) return;
    // Listed first: nothing has changed should the list fail to grow.
    VemoAnimDef::PlayerList::iterator node{};
    if (def) node = def->players.insert(def->players.end(), static_cast<VemoAnimDef::Player*>(this));
    current_frame = nullptr;
    next_frame = nullptr;
    current_sequence = 0;
    frame_started = false;
    // Locked first: letting the previous definition go may delete it.
    if (def) def->db_lock();
    VemoAnimDef* const previous = animdef;
    animdef = def;
    if (previous) previous->players.erase(player_node);
    player_node = node;
    if (previous) previous->db_unlock();
}

void VemoAnim::frame_leaving(VemoAnimFrame& frame) {
    // Only the current frame needs moving off; any other frame leaving is ignored.
    if (&frame != current_frame) return;
    bool back = backward, moved = false;
    // For frames A B C with C current and neither loop nor ping_pong set, nothing moves, so the
    // fallback makes B current. A lone frame gives none.
    VemoAnimFrame* on = step_from(&frame, back, moved);
    if (moved) {
        backward = back;
    } else {
        // Play ends on this frame: the one before it, else the one after it, else none.
        const VemoAnimSequence& sequence = *animdef->sequences[size_t(frame.sequence_index)];
        const auto node = frame.sequence_node;
        if (node != sequence.begin())
            on = *std::prev(node);
        else
            on = std::next(node) != sequence.end() ? *std::next(node) : nullptr;
    }
    current_frame = on;
    frame_started = false;
}

void VemoAnim::sequences_changed() { choose_next_frame(); }

// Unlike set_anim_def, this neither erases player_node from the list nor unlocks the definition;
// it only forgets them.
void VemoAnim::definition_gone() {
    animdef = nullptr;
    player_node = {};
    current_frame = nullptr;
    next_frame = nullptr;
    current_sequence = 0;
    frame_started = false;
}

// Clamps s into range, so 7 with three sequences becomes 2. It does nothing when that index is
// already current, whatever restart asks.
void VemoAnim::setcurrentsequence(VemoLong s, bool restart) {
    if (!animdef || animdef->sequences.empty()) return;
    const VemoLong last = VemoLong(animdef->sequences.size() - 1);
    if (s < 0) s = 0;
    if (s > last) s = last;
    if (s == current_sequence) return;
    VemoAnimSequence& sequence = *animdef->sequences[size_t(s)];
    VemoAnimFrame* frame = nullptr;
    if (!sequence.empty()) {
        if (restart || !current_frame) {
            frame = sequence.front();
        } else {
            // Taken while current_sequence still names the old sequence, so position 4 in a new
            // sequence of three frames gives its last frame.
            const VemoLong pos = getcurrentframe_pos();
            frame = size_t(pos) < sequence.size() ? *std::next(sequence.begin(), pos) : sequence.back();
        }
    }
    current_frame = frame;
    current_sequence = s;
    frame_started = false;
    choose_next_frame();
}

void VemoAnim::setcurrentframe(VemoAnimFrame* frame) {
    if (frame && animdef) {
        // A frame of another definition raises. Otherwise its sequence is made current first, and
        // then the frame itself.
        if (frame->animdef != animdef) VEMO_RAISE(vrx_Err_CantSetUnlinkedFrame);
        setcurrentsequence(frame->sequence_index, true);
        current_frame = frame;
        frame_started = false;
    } else {
        current_frame = nullptr;
    }
    choose_next_frame();
}

void VemoAnim::setcurrentframe(VemoLong s, VemoLong pos) {
    if (!animdef) return;
    setcurrentsequence(s, true);
    if (animdef->sequences.empty()) return;
    VemoAnimSequence* sequence = current_list();
    if (!sequence || sequence->empty()) {
        current_frame = nullptr;
    } else {
        if (pos < 0) pos = 0;
        current_frame =
            size_t(pos) < sequence->size() ? *std::next(sequence->begin(), pos) : sequence->back();
    }
    frame_started = false;
    choose_next_frame();
}

VemoLong VemoAnim::getcurrentframe_pos() {
    VemoAnimSequence* sequence = current_list();
    if (!sequence || !current_frame || current_frame->animdef != animdef ||
        current_frame->sequence_index != current_sequence)
        return 0;
    return VemoLong(std::distance(sequence->begin(), current_frame->sequence_node));
}

void VemoAnim::current_frame_offset(float& dx, float& dy, float& dz) const {
    if (current_frame) {
        dx = current_frame->offset_x;
        dy = current_frame->offset_y;
        dz = current_frame->offset_z;
    } else {
        dx = dy = dz = 0.0f;
    }
}

void VemoAnim::find_current_frame() {
    if (!animdef) return;
    VemoAnimSequence* sequence = current_list();
    if (sequence && !sequence->empty()) {
        frame_started = false;
        current_frame = sequence->front();
        choose_next_frame();
    } else {
        current_frame = nullptr;
        next_frame = nullptr;
    }
}

// ---- stepping ----

VemoAnimFrame* VemoAnim::step_from(VemoAnimFrame* frame, bool& back, bool& moved) const {
    // Looks one step ahead without changing the player, mirroring forward and backward. moved
    // tells whether it left the frame, and back carries the direction out. For example, A B C
    // ping-ponging forward from C gives B with back set.
    moved = false;
    if (!frame || !animdef || frame->animdef != animdef) return frame;
    const VemoAnimSequence& sequence = *animdef->sequences[size_t(frame->sequence_index)];
    // A lone frame has nowhere to go, even when looping; otherwise ping_pong would step before its
    // start.
    if (sequence.size() == 1) return frame;
    const auto node = frame->sequence_node;
    if (!back) {
        if (std::next(node) != sequence.end()) {
            moved = true;
            return *std::next(node);
        }
        if (ping_pong) {
            back = true;
            moved = true;
            return *std::prev(node);
        }
        if (!loop) return frame;
        moved = true;
        return sequence.front();
    }
    if (node != sequence.begin()) {
        moved = true;
        return *std::prev(node);
    }
    if (ping_pong) {
        back = false;
        moved = true;
        return *std::next(node);
    }
    if (!loop) return frame;
    moved = true;
    return sequence.back();
}

VemoAnimFrame* VemoAnim::find_next_frame() {
    if (!animdef || !current_frame) return nullptr;
    bool back = backward, moved = false;
    return step_from(current_frame, back, moved);
}

// Returns true when play has ended: no definition, no frames, no move, or the player died while
// choosing the next frame.
bool VemoAnim::advance_frame(bool restart) {
    if (!animdef) return true;
    if (restart) frame_started = false;
    if (!current_frame) {
        VemoAnimSequence* sequence = current_list();
        if (!sequence || sequence->empty()) {
            next_frame = nullptr;
            return true;
        }
        // A player with no frame takes the first and steps from it, so it lands on the second.
        current_frame = sequence->front();
    }
    bool back = backward, moved = false;
    current_frame = step_from(current_frame, back, moved);
    backward = back;
    if (!choose_next_frame()) return true;
    return !moved;
}

// Gives the steps after which play is back on the same frame going the same way, for example 6 for
// four frames ping-ponging. It is 0 when play stops at an end.
size_t VemoAnim::cycle_steps() const {
    const VemoAnimSequence* sequence = current_list();
    const size_t n = sequence ? sequence->size() : 0;
    if (n < 2) return 0;
    if (ping_pong) return 2 * n - 2;  // 1 2 ... n ... 2, then 1 again
    return loop ? n : 0;
}

void VemoAnim::setplay_timebased(bool b) {
    time_based = b;
    frame_started = false;
}

void VemoAnim::pause(bool on) {
    if (on) {
        if (anim_pause_count < std::numeric_limits<VemoLong>::max()) ++anim_pause_count;
        return;
    }
    // The last resume times the current frame again from its start.
    if (anim_pause_count == 1) frame_started = false;
    if (anim_pause_count > std::numeric_limits<VemoLong>::min()) --anim_pause_count;
}

// ---- playing ----

void VemoAnim::update_logic(float elapsed_ms) {
    if (anim_pause_count != 0 || !animdef) return;
    // Time that is negative or not a number plays nothing; in double, no finite elapsed time
    // over a finite scale overflows.
    double t = 0.0;
    // Elapsed time is divided by the scale's size, so 40 ms at scale -2 plays 20 ms; a scale of 0
    // plays none.
    if (duration_scale != 0.0f && elapsed_ms > 0.0f && std::isfinite(elapsed_ms))
        t = double(elapsed_ms) / std::fabs(double(duration_scale));
    if (!std::isfinite(t)) t = 0.0;

    if (!current_frame) {
        VemoAnimSequence* sequence = current_list();
        if (!sequence || sequence->empty()) return;
        current_frame = sequence->front();
        if (!choose_next_frame()) return;
        frame_started = false;
    }

    if (!time_based) {
        if (!frame_started) {
            // With frame_ticks 3, the starting update and three more pass on a newly started
            // frame. A frame reached by stepping is already started, so it moves after three.
            tick_count = 0;
            frame_started = true;
            return;
        }
        if (tick_count < std::numeric_limits<VemoLong>::max()) ++tick_count;
        if (tick_count >= current_frame->frame_ticks) {
            tick_count = 0;
            advance_frame(false);  // the last thing done here: it may delete this player
        }
        return;
    }

    if (!frame_started) {
        frame_started = true;
        // Starts the frame's timer; the time passed with this update is not spent on it.
        frame_time_left = frame_plays(*current_frame) ? current_frame->frame_ms : 0.0f;
        return;
    }
    if (!frame_plays(*current_frame)) return;  // the frame holds
    play_time(t);
}

// Within the current frame, t only shrinks frame_time_left. Otherwise each new frame's duration
// comes off the rest: 30 ms left, 50 ms frames and t 100 end in the second frame after, with 30 ms
// left.
void VemoAnim::play_time(double t) {
    const double left = frame_time_left;
    if (t < left) {
        frame_time_left = float(left - t);
        return;
    }
    t -= left;
    // A huge elapsed time, or frames of next to no duration, must not step frame by frame: once
    // play has come round to the same frame and direction, the rest of the time is taken modulo
    // the duration of that cycle. Should rounding bring a second cycle, its remainder is dropped.
    const size_t period = cycle_steps();
    size_t steps = 0;
    double played = 0.0;
    bool reduced = false;
    // Each step is virtual, and may delete this player.
    VemoLifeGuard alive(anim_life_frames_);
    for (;;) {
        const bool ended = advance_frame(false);
        if (alive.died) return;
        if (ended || !frame_plays(*current_frame)) {
            frame_time_left = 0.0f;  // at the end, or on a frame that holds
            return;
        }
        const double ms = current_frame->frame_ms;
        if (t < ms) {
            frame_time_left = float(ms - t);
            return;
        }
        t -= ms;
        if (period == 0) continue;  // play ends within the sequence
        played += ms;
        if (++steps < period) continue;
        // Ping-pong over three 10 ms frames has period 4 and a 40 ms cycle, so 1005 ms still to
        // play after four steps becomes 5.
        t = reduced ? 0.0 : std::fmod(t, played);
        reduced = true;
        steps = 0;
        played = 0.0;
    }
}
