/*
 * Builds shape frames for the definition and links them in. On release, every shape frame lets its
 * shape go, so the locks those frames hold are given back.
 */
#include "World/Anim/Vemo3DShapeAnimDef.h"

#include <memory>

#include "World/Anim/Vemo3DShapeAnimFrame.h"

Vemo3DShapeAnimDef::Vemo3DShapeAnimDef() = default;

VemoDBObject* Vemo3DShapeAnimDef::db_builder() { return new Vemo3DShapeAnimDef; }

VemoAnimFrame* Vemo3DShapeAnimDef::create_frame(VemoLong i) {
    return adopt_frame(std::make_unique<Vemo3DShapeAnimFrame>(), i);
}

void Vemo3DShapeAnimDef::db_release_links() {
    for (const auto& sequence : sequences)
        for (VemoAnimFrame* frame : *sequence)
            if (auto* f = dynamic_cast<Vemo3DShapeAnimFrame*>(frame)) f->set_shape(nullptr);
}
