#include "World/Anim/VemoCanvasAnim.h"

#include "World/Anim/VemoCanvasAnimDef.h"
#include "World/Anim/VemoCanvasAnimFrame.h"

void VemoCanvasAnim::db_release_links() {
    VemoAnim::set_anim_def(nullptr);
    VemoCanvasElement::db_release_links();
}

void VemoCanvasAnim::set_anim_def(VemoCanvasAnimDef* def) { VemoAnim::set_anim_def(def); }

void VemoCanvasAnim::update_logic(float elapsed_ms) {
    // The player's steps are virtual, and may delete this element.
    VemoLifeGuard alive(life_frames());
    VemoAnim::update_logic(elapsed_ms);
    if (alive.died) return;
    VemoCanvasElement::update_logic(elapsed_ms);
    auto* frame = dynamic_cast<VemoCanvasAnimFrame*>(current_frame);
    set_canvas(frame ? frame->canvas : nullptr);
}

void VemoCanvasAnim::pause(bool on) {
    VemoCanvasElement::pause(on);
    VemoAnim::pause(on);
}

void VemoCanvasAnim::get_dynamic_offset(float& dx, float& dy, float& dz) { current_frame_offset(dx, dy, dz); }

void VemoCanvasAnim::unlink_animdef_from_structure(VemoAnimDef* def) {
    VemoCanvasElement::unlink_animdef_from_structure(def);
    if (def && def == animdef) VemoAnim::set_anim_def(nullptr);
}
