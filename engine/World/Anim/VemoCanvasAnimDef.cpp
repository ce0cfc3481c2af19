#include "World/Anim/VemoCanvasAnimDef.h"

#include <memory>

#include "World/Anim/VemoCanvasAnimFrame.h"

VemoCanvasAnimDef::VemoCanvasAnimDef() = default;

VemoDBObject* VemoCanvasAnimDef::db_builder() { return new VemoCanvasAnimDef; }

VemoAnimFrame* VemoCanvasAnimDef::create_frame(VemoLong i) {
    return adopt_frame(std::make_unique<VemoCanvasAnimFrame>(), i);
}

void VemoCanvasAnimDef::db_release_links() {
    for (const auto& sequence : sequences)
        for (VemoAnimFrame* frame : *sequence)
            if (auto* f = dynamic_cast<VemoCanvasAnimFrame*>(frame)) f->set_canvas(nullptr);
}
