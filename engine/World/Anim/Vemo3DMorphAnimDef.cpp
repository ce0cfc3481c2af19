#include "World/Anim/Vemo3DMorphAnimDef.h"

#include <memory>

#include "World/Anim/Vemo3DMorphAnimFrame.h"

Vemo3DMorphAnimDef::Vemo3DMorphAnimDef() {
    // Morph targets are long lists of floats: the chunk is stored compressed.
    compression_level = 6;
}

VemoDBObject* Vemo3DMorphAnimDef::db_builder() { return new Vemo3DMorphAnimDef; }

VemoAnimFrame* Vemo3DMorphAnimDef::create_frame(VemoLong i) {
    return adopt_frame(std::make_unique<Vemo3DMorphAnimFrame>(), i);
}
