// VemoAnim: the player of an animation definition, mixed into animated elements. It keeps the
// current sequence and frame and advances by logic updates (ticks) or by elapsed milliseconds,
// forwards or backwards, looping, stopping at the end or bouncing (ping-pong); it pauses nested.
// The definition tells its players of every frame that leaves it: a player standing on that frame
// goes on from the frame play would reach next (the one beside it when play ends there), timed
// from its start, or shows none when the sequence is left empty.
// Record (inside the records of the elements that store it): the definition link, the sequence,
// the frame's position, the pause count and the time, loop, backward and ping-pong flags.
#pragma once

#include "Core/VemoLifeGuard.h"
#include "Core/VemoTypes.h"
#include "Stream/Database/VemoClassStreamer.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Anim/VemoAnimFrame.h"

class VemoAnim : public virtual VemoClassStreamer, private VemoAnimDef::Player {
public:
    VemoAnim() = default;
    VemoAnim(const VemoAnim&) = delete;
    VemoAnim& operator=(const VemoAnim&) = delete;
    // Lets the definition go.
    ~VemoAnim() override;

    // Everything is read before anything changes: a record that ends early raises 4. A link to a
    // definition this player does not take reads as none; negative numbers count as 0.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;

    // A different definition: no frame, sequence 0, one lock moved; play starts at the next update.
    virtual void set_anim_def(VemoAnimDef* def);
    // s limited to the sequences there are (a negative one counts as 0). Without restart the new
    // frame stands where the old one stood, or last when the sequence is shorter.
    virtual void setcurrentsequence(VemoLong s, bool restart);
    // The frame must be one of this definition's: otherwise 25, and nothing changes.
    virtual void setcurrentframe(VemoAnimFrame* frame);
    // The frame at position pos (from 0, the last one beyond the end, negative as 0) of sequence s.
    virtual void setcurrentframe(VemoLong s, VemoLong pos);
    virtual VemoLong getcurrentframe_pos();
    // One step; true when the animation is at its end (nothing to step to).
    virtual bool advance_frame(bool restart);
    virtual void setplay_timebased(bool b);
    virtual void update_logic(float elapsed_ms);
    virtual void pause(bool on);
    // The first frame of the current sequence, timed from its start.
    virtual void find_current_frame();
    // The frame the next step reaches, without stepping; none without a definition or frame.
    virtual VemoAnimFrame* find_next_frame();

    // The current frame's offset, 0 without a frame: the animated elements' dynamic offset.
    void current_frame_offset(float& dx, float& dy, float& dz) const;

    // Whether a frame's duration lets time pass: a duration of 0, below 0 or not finite holds.
    static bool frame_plays(const VemoAnimFrame& frame);

    VemoAnimDef* animdef = nullptr;
    VemoAnimFrame* current_frame = nullptr;
    VemoAnimFrame* next_frame = nullptr;
    VemoLong current_sequence = 0;
    VemoLong tick_count = 0;
    VemoLong anim_pause_count = 0;
    bool time_based = true;
    bool loop = true;
    bool backward = false;
    bool frame_started = false;
    bool ping_pong = false;
    float frame_time_left = 0.0f;
    float duration_scale = 1.0f;

protected:
    // Whether the player takes a definition read from a record; every kind by default.
    virtual bool accepts_anim_def(VemoAnimDef* def) const;

private:
    // Told by the definition: a frame still in its sequence is leaving it.
    void frame_leaving(VemoAnimFrame& frame) override;
    // Told by the definition: a frame left or joined a sequence.
    void sequences_changed() override;
    // Told by a definition deleted while this player still held it.
    void definition_gone() override;

    // The current sequence; none when the definition has no such sequence.
    VemoAnimSequence* current_list() const;
    // The frame one step from `frame` reaches and the direction afterwards; `moved` false when
    // play ends there (one frame, or an end without loop or ping-pong).
    VemoAnimFrame* step_from(VemoAnimFrame* frame, bool& back, bool& moved) const;
    // The number of steps after which play comes back to the same frame and direction; 0 when
    // it does not come back (no loop, no ping-pong).
    size_t cycle_steps() const;
    void play_time(double t);

    // next_frame from the virtual find_next_frame, which may delete this player: false then,
    // and nothing of it was touched.
    bool choose_next_frame();

    // This player's place in its definition's list of players.
    VemoAnimDef::PlayerList::iterator player_node{};
    // Open frames that learn of this player's deletion across its own virtual steps.
    VemoLifeGuard* anim_life_frames_ = nullptr;
};
