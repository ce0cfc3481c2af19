// VemoCanvasAnimDef: an animation definition whose frames show canvases (VemoCanvasAnimFrame).
// Record "Acnv": that of VemoAnimDef, with frames of this kind.
#pragma once

#include "World/Anim/VemoAnimDef.h"

class VemoCanvasAnimDef : public VemoAnimDef {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Acnv");

    VemoCanvasAnimDef();
    ~VemoCanvasAnimDef() override = default;

    VemoULong db_get_type() const override { return chunk_type_id; }
    // Its own size plus every frame's.
    VemoLong get_approximate_size() override { return size_with_frames(sizeof(VemoCanvasAnimDef)); }
    VemoAnimFrame* create_frame(VemoLong i) override;
    // Every frame lets its canvas go.
    void db_release_links() override;

    static VemoDBObject* db_builder();
};
