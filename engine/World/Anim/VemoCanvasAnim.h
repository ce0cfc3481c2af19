// VemoCanvasAnim: a canvas element that plays a canvas animation: it shows the canvas of the
// current frame and moves by the frame's offset. Stored as a canvas element ("Ecan"); neither
// the definition nor the player's state is stored.
#pragma once

#include "World/Anim/VemoAnim.h"
#include "World/VemoCanvasElement.h"

class VemoCanvasAnimDef;

class VemoCanvasAnim : public VemoCanvasElement, public VemoAnim {
public:
    VemoCanvasAnim() = default;
    // The player goes first (letting the definition go), then the element.
    ~VemoCanvasAnim() override = default;

    // The canvas element's record.
    void read_class(VemoStreamOperators& s) override { VemoCanvasElement::read_class(s); }
    void write_class(VemoStreamOperators& s) override { VemoCanvasElement::write_class(s); }
    void db_release_links() override;

    // The player, then the canvas element's update (aligned to the canvas of the previous frame,
    // so a frame of another size aligns one update late), then the current frame's canvas.
    void update_logic(float elapsed_ms) override;
    // The element's pause, then the player's.
    void pause(bool on) override;
    // The current frame's offset, 0 without one.
    void get_dynamic_offset(float& dx, float& dy, float& dz) override;
    // Passes the call on, and drops the definition when it is this element's.
    void unlink_animdef_from_structure(VemoAnimDef* def) override;

    virtual void set_anim_def(VemoCanvasAnimDef* def);
    using VemoAnim::set_anim_def;
};
