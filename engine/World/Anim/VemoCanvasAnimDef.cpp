#include "World/Anim/VemoCanvasAnimDef.h"

#include <memory>

#include "World/Anim/VemoCanvasAnimFrame.h"

VemoCanvasAnimDef::VemoCanvasAnimDef() = default;

VemoDBObject* VemoCanvasAnimDef::db_builder() { return new VemoCanvasAnimDef; }

VemoAnimFrame* VemoCanvasAnimDef::create_frame(VemoLong i) {
    return adopt_frame(std::make_unique<VemoCanvasAnimFrame>(), i);
}
