// Vemo3DShapeAnimDef: an animation definition whose frames show 3D shapes (Vemo3DShapeAnimFrame).
// Record "A3ds": that of VemoAnimDef, with frames of this kind.
#pragma once

#include "World/Anim/VemoAnimDef.h"

class Vemo3DShapeAnimDef : public VemoAnimDef {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("A3ds");

    Vemo3DShapeAnimDef();
    ~Vemo3DShapeAnimDef() override = default;

    VemoULong db_get_type() const override { return chunk_type_id; }
    // Its own size plus every frame's.
    VemoLong get_approximate_size() override { return size_with_frames(sizeof(Vemo3DShapeAnimDef)); }
    VemoAnimFrame* create_frame(VemoLong i) override;
    // Every frame lets its shape go.
    void db_release_links() override;

    static VemoDBObject* db_builder();
};
