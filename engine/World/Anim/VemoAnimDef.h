// VemoAnimDef: a stored, shared animation definition: numbered sequences, each an ordered list
// of frames that the definition owns. Animated elements play it (VemoAnim) and hold one database
// lock each. The derived kinds differ only in the frames they make and their chunk type.
// Record "Aabs": version 0, the sequence count, then per sequence its frame count and frames.
#pragma once

#include <memory>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Database/VemoDBObject.h"
#include "World/Anim/VemoAnimFrame.h"

class VemoAnimDef : public VemoDBObject {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Aabs");

    VemoAnimDef() = default;
    // Writes itself back when stored and modified, then deletes its frames.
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
};
