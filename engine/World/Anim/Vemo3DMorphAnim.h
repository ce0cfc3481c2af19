// Vemo3DMorphAnim: a 3D shape element that deforms its shape with a morph animation: while it
// plays by time it draws the shape with the vertex, normal and colour lists of the current frame
// blended toward the next frame's (by kind, as morph_flags asks), each laid over the shape's own
// list where the frame holds only a part of it, handed to the renderer as override lists; the
// shape itself never changes. Record "E3ma": the "E3ds" record, the morph
// flags, then the player's record.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "World/Anim/VemoAnim.h"
#include "World/Vemo3DShapeElement.h"

class Vemo3DMorphAnimDef;

// Bits of morph_flags: the kinds that are blended; the others show the current frame's lists.
constexpr uint16_t vrx_Morph_Vertices = 0x1;
constexpr uint16_t vrx_Morph_Normals = 0x2;
constexpr uint16_t vrx_Morph_Colors = 0x4;

class Vemo3DMorphAnim : public Vemo3DShapeElement, public VemoAnim {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("E3ma");

    Vemo3DMorphAnim() = default;
    // Writes itself back when stored and modified; then the player goes (letting the definition
    // go), then the shape element.
    ~Vemo3DMorphAnim() override;

    // Everything of its own is read before it is kept; a record that ends early raises 4. A
    // definition link to anything but a morph definition reads as none.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    VemoLong get_approximate_size() override { return Vemo3DShapeElement::get_approximate_size(); }
    void db_release_links() override;

    // The element's update, the player's, then the share of the current frame's time played.
    void update_logic(float elapsed_ms) override;
    // The element's pause, then the player's.
    void pause(bool on) override;
    // The current frame's offset, 0 without one.
    void get_dynamic_offset(float& dx, float& dy, float& dz) override;
    // Passes the call on, and drops the definition when it is this element's.
    void unlink_animdef_from_structure(VemoAnimDef* def) override;
    // Draws the shape with the frames' lists; a list that does not fit the shape's (a whole list
    // of another count, a part made for a list of another count) gives way to the shape's own
    // list of that kind. A part is drawn laid over the shape's list. Blended only between two
    // frames, by time, on a frame whose duration lets time pass.
    void render_draw_shape(VemoRendererInterface* ri, Vemo3DShape* s, bool& second_pass) override;
    // The shape's bounding sphere widened to hold the points of the frames drawn from (a blend
    // lies between them), so that an element is culled and lit where it is drawn.
    VemoSphere drawn_sphere() override;
    // The vertex list render_draw_shape draws with, or null for the shape's own.
    const std::vector<Vemo3DPoint>* drawn_points() override;

    virtual void set_anim_def(Vemo3DMorphAnimDef* def);
    using VemoAnim::set_anim_def;

    static VemoDBObject* db_builder();

    // The blended lists of the morph element being drawn, shared by all of them: they only grow,
    // and hold their content until the renderer's draw_shape returns. Drawing is single-threaded.
    static std::vector<Vemo3DPoint>& ivertex_buffer();
    static std::vector<Vemo3DVector>& inormal_buffer();
    static std::vector<VemoFARGBColor>& icolor_buffer();

    uint16_t morph_flags = 0;
    float morph_factor = 0.0f;  // the share of the current frame's time already played

protected:
    bool accepts_anim_def(VemoAnimDef* def) const override;
};
