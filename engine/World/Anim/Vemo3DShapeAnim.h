// Vemo3DShapeAnim: a 3D shape element that plays a shape animation: its shape is that of the
// current frame, which it draws and picks as any shape element does, moved by the frame's
// offset. Stored as a 3D shape element ("E3ds"); neither the definition nor the player's state
// is stored.
#pragma once

#include "World/Anim/VemoAnim.h"
#include "World/Vemo3DShapeElement.h"

class Vemo3DShapeAnimDef;

class Vemo3DShapeAnim : public Vemo3DShapeElement, public VemoAnim {
public:
    Vemo3DShapeAnim() = default;
    // The player goes first (letting the definition go), then the element.
    ~Vemo3DShapeAnim() override = default;

    // The shape element's record.
    void read_class(VemoStreamOperators& s) override { Vemo3DShapeElement::read_class(s); }
    void write_class(VemoStreamOperators& s) override { Vemo3DShapeElement::write_class(s); }
    void db_release_links() override;

    // The element's update, the player's, then the current frame's shape (none without one).
    void update_logic(float elapsed_ms) override;
    // The element's pause, then the player's.
    void pause(bool on) override;
    // The current frame's offset, 0 without one.
    void get_dynamic_offset(float& dx, float& dy, float& dz) override;
    // The shape element's behaviour, then every frame of the definition showing the shape
    // lets it go.
    void unlink_shape_from_structure(Vemo3DShape* shape) override;
    // Passes the call on, and drops the definition when it is this element's.
    void unlink_animdef_from_structure(VemoAnimDef* def) override;

    virtual void set_anim_def(Vemo3DShapeAnimDef* def);
    using VemoAnim::set_anim_def;
};
