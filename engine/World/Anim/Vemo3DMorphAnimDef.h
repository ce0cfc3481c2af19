// Vemo3DMorphAnimDef: an animation definition whose frames are morph targets
// (Vemo3DMorphAnimFrame). Record "A3dm": that of VemoAnimDef, with frames of this kind; the
// chunk is stored compressed at level 6.
#pragma once

#include "World/Anim/VemoAnimDef.h"

class Vemo3DMorphAnimDef : public VemoAnimDef {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("A3dm");

    Vemo3DMorphAnimDef();
    ~Vemo3DMorphAnimDef() override = default;

    VemoULong db_get_type() const override { return chunk_type_id; }
    // Its own size plus every frame's.
    VemoLong get_approximate_size() override { return size_with_frames(sizeof(Vemo3DMorphAnimDef)); }
    VemoAnimFrame* create_frame(VemoLong i) override;

    static VemoDBObject* db_builder();
};
