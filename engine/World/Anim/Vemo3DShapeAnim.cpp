/*
 * Ties the frame player to the shape element. Each update plays the animation and then shows the
 * current frame's shape. Unlinking a shape or a definition clears the references that this element
 * and its definition's frames hold to it.
 */
#include "World/Anim/Vemo3DShapeAnim.h"

#include "World/Anim/Vemo3DShapeAnimDef.h"
#include "World/Anim/Vemo3DShapeAnimFrame.h"

void Vemo3DShapeAnim::db_release_links() {
    VemoAnim::set_anim_def(nullptr);
    Vemo3DShapeElement::db_release_links();
}

void Vemo3DShapeAnim::set_anim_def(Vemo3DShapeAnimDef* def) { VemoAnim::set_anim_def(def); }

void Vemo3DShapeAnim::update_logic(float elapsed_ms) {
    Vemo3DShapeElement::update_logic(elapsed_ms);
    VemoAnim::update_logic(elapsed_ms);
    // No definition, or a current frame that is not a shape frame, gives no shape.
    auto* frame = animdef ? dynamic_cast<Vemo3DShapeAnimFrame*>(current_frame) : nullptr;
    set_shape(frame ? frame->shape : nullptr);
}

void Vemo3DShapeAnim::pause(bool on) {
    Vemo3DShapeElement::pause(on);
    VemoAnim::pause(on);
}

void Vemo3DShapeAnim::get_dynamic_offset(float& dx, float& dy, float& dz) { current_frame_offset(dx, dy, dz); }

void Vemo3DShapeAnim::unlink_shape_from_structure(Vemo3DShape* s) {
    Vemo3DShapeElement::unlink_shape_from_structure(s);
    // A null shape matches no frame, so only the element's own handling applies.
    if (!animdef || !s) return;
    for (const auto& sequence : animdef->sequences)
        for (VemoAnimFrame* f : *sequence)
            if (auto* frame = dynamic_cast<Vemo3DShapeAnimFrame*>(f); frame && frame->shape == s)
                frame->set_shape(nullptr);
}

void Vemo3DShapeAnim::unlink_animdef_from_structure(VemoAnimDef* def) {
    Vemo3DShapeElement::unlink_animdef_from_structure(def);
    if (def && def == animdef) VemoAnim::set_anim_def(nullptr);
}
