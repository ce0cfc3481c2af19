#include "World/VemoEngineRecords.h"

#include <algorithm>

#include "Engines/VemoSound.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasFont.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/VemoAnimDef.h"
#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoElement.h"
#include "World/VemoElementContainer.h"
#include "World/VemoLight.h"
#include "World/VemoMetaElement.h"
#include "World/VemoPrimitiveElement.h"

const std::vector<VemoEngineRecords::Kind>& VemoEngineRecords::kinds() {
    static const std::vector<Kind> all = {
        {VemoElementContainer::chunk_type_id, &VemoElementContainer::db_builder, 10},
        {VemoElement::chunk_type_id, &VemoElement::db_builder, 10},
        {VemoCanvasElement::chunk_type_id, &VemoCanvasElement::db_builder, 10},
        {Vemo3DShapeElement::chunk_type_id, &Vemo3DShapeElement::db_builder, 10},
        {VemoLight::chunk_type_id, &VemoLight::db_builder, 10},
        {VemoMetaElement::chunk_type_id, &VemoMetaElement::db_builder, 10},
        {VemoPrimitiveElement::chunk_type_id, &VemoPrimitiveElement::db_builder, 10},
        {Vemo3DMorphAnim::chunk_type_id, &Vemo3DMorphAnim::db_builder, 10},
        {VemoAnimDef::chunk_type_id, &VemoAnimDef::db_builder, 20},
        {VemoCanvasAnimDef::chunk_type_id, &VemoCanvasAnimDef::db_builder, 20},
        {Vemo3DShapeAnimDef::chunk_type_id, &Vemo3DShapeAnimDef::db_builder, 20},
        {Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 20},
        {Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 30},
        {VemoCurve::chunk_type_id, &VemoCurve::db_builder, 30},
        {VemoCanvasFont::chunk_type_id, &VemoCanvasFont::db_builder, 40},
        {Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 40},
        {VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50},
        {VemoSound::chunk_type_id, &VemoSound::db_builder, 50},
    };
    return all;
}

void VemoEngineRecords::register_all() {
    for (const Kind& kind : kinds()) {
        const auto* list = VemoDataBase::get_registred_object_list();
        if (!list) return;
        const bool taken = std::any_of(list->begin(), list->end(),
                                       [&](const VemoDBCtorRegistration& r) { return r.type == kind.type && r.builder; });
        if (!taken) VemoDataBase::register_object(kind.type, kind.builder, kind.order);
    }
}
