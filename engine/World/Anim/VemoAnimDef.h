// VemoAnimDef: a stored, shared animation definition: numbered sequences, each an ordered list
// of frames that the definition owns. Animated elements play it (VemoAnim) and hold one database
// lock each, and tells them of every frame that leaves or joins a sequence, so that no player is
// left on a frame that is gone. The derived kinds differ only in the frames they make and their
// chunk type.
// Record "Aabs": version 0, the sequence count, then per sequence its frame count and frames.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDBObject.h"
#include "World/Anim/VemoAnimFrame.h"

class VemoAnim;

class VemoAnimDef : public VemoDBObject {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Aabs");

    // What a definition tells the players that set it (VemoAnim is one).
    class Player {
    protected:
        ~Player() = default;

    private:
        friend class VemoAnimDef;
        // A frame still in its sequence is leaving it.
        virtual void frame_leaving(VemoAnimFrame& frame) = 0;
        // A frame left or joined a sequence.
        virtual void sequences_changed() = 0;
        // The definition is deleted while the player still holds it.
        virtual void definition_gone() = 0;
    };

    VemoAnimDef() = default;
    VemoAnimDef(const VemoAnimDef&) = delete;
    VemoAnimDef& operator=(const VemoAnimDef&) = delete;
    // Writes itself back when stored and modified, deletes its frames, then lets go of the
    // players still playing it, which are left without a definition.
    ~VemoAnimDef() override;

    // purge first; the frames come from this definition's create_frame, so their kind is the
    // definition's. Negative counts and counts beyond the bytes left raise 4, as does a record
    // that ends early; the frames read before the error stay.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    VemoLong get_approximate_size() override;

    // Deletes every frame and every sequence.
    virtual void purge();
    // Appends empty sequences, or deletes the last ones with their frames, until there are n.
    virtual void setnsequences(VemoULong n);
    // A new frame of the definition's kind at the end of sequence i; a negative i raises 45.
    virtual VemoAnimFrame* create_frame(VemoLong i);

    // The frame at position pos of sequence i; none when either is out of range.
    VemoAnimFrame* frame_at(VemoLong i, VemoLong pos) const;
    // The number of frames of every sequence together.
    size_t frame_count() const;

    static VemoDBObject* db_builder();

    std::vector<std::unique_ptr<VemoAnimSequence>> sequences;

protected:
    // Links a frame made by a derived create_frame to sequence i; deletes it when that fails.
    VemoAnimFrame* adopt_frame(std::unique_ptr<VemoAnimFrame> frame, VemoLong i);
    // Own size plus every frame's, for the derived kinds.
    VemoLong size_with_frames(size_t own_size);

private:
    friend class VemoAnim;
    friend class VemoAnimFrame;
    using PlayerList = std::list<Player*>;

    // A frame still in its sequence is about to leave it: players standing on it move on.
    void frame_leaving(VemoAnimFrame& frame);
    // A frame left or joined a sequence: the players find their next frame again.
    void sequences_changed();

    // The players that set this definition, each knowing its place here.
    PlayerList players;
    // Open frames that learn of this definition's deletion while its players are told.
    VemoLifeGuard* life_frames_ = nullptr;
};
