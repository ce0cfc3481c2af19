/*
 * Draws a 3D shape whose vertex, normal and color lists are replaced by the animation's current
 * frame and blended toward the next frame. update_logic turns the time left in the frame into
 * morph_factor, and drawing, drawn_sphere and drawn_points read it back. Blended or overlaid lists
 * go into three static scratch vectors that every instance shares. A returned pointer to one of
 * them is therefore valid only until the next draw fills the same vector. The record is the shape
 * element's, then morph_flags, then the animation's, and it is read in that same order.
 */
#include "World/Anim/Vemo3DMorphAnim.h"

#include <algorithm>
#include <cmath>

#include "Core/VemoError.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoMorphBlend.h"

namespace {
using Part = Vemo3DMorphAnimFrame::Part;

// The list to draw one kind with: the current frame's unblended, or blended toward the next
// frame's into the scratch list; none (the shape's own list) when a frame's list does not fit the
// shape's. A frame's list that is a part of the shape's is laid over the shape's list in the
// scratch list.
template <class T, class Blend, class Mix>
std::vector<T>* list_to_draw(std::vector<T>& current, const Part& cp, const std::vector<T>& next, const Part& np,
                             const std::vector<T>& shape_list, bool blend, float factor, std::vector<T>& scratch,
                             Blend blend_lists, Mix mix) {
    const size_t count = shape_list.size();
    // A current list that does not fit stops all overriding for this kind, even when the next
    // frame's list would fit.
    if (!cp.fits(current.size(), count)) return nullptr;
    if (!blend) {
        // A whole list is drawn straight from the frame, with no copy.
        if (cp.whole()) return &current;
        vrf_morph_lay(shape_list, current, size_t(cp.first), scratch);
        return &scratch;
    }
    if (!np.fits(next.size(), count)) return nullptr;
    // Two whole lists blend directly. Otherwise the parts are laid over the shape's list, and a
    // whole list counts as starting at index 0.
    if (cp.whole() && np.whole())
        blend_lists(current, next, factor, scratch);
    else
        vrf_morph_parts(shape_list, current, cp.whole() ? 0 : size_t(cp.first), next, np.whole() ? 0 : size_t(np.first),
                        factor, scratch, mix);
    return &scratch;
}

std::vector<Vemo3DPoint>* points_to_draw(Vemo3DMorphAnimFrame& c, const Vemo3DMorphAnimFrame& n,
                                         const std::vector<Vemo3DPoint>& points, bool blend, float factor) {
    return list_to_draw(c.vertices, c.vertex_part, n.vertices, n.vertex_part, points, blend, factor,
                        Vemo3DMorphAnim::ivertex_buffer(), vrf_morph_points, vrf_morph_point);
}
}  // namespace

Vemo3DMorphAnim::~Vemo3DMorphAnim() {
    // db_update can raise VemoError.
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The shape element would write its own shorter record into this element's chunk.
    modified = false;
}

VemoDBObject* Vemo3DMorphAnim::db_builder() { return new Vemo3DMorphAnim; }

std::vector<Vemo3DPoint>& Vemo3DMorphAnim::ivertex_buffer() {
    // One vector is shared by every instance and overwritten by each call that blends or overlays
    // points.
    static std::vector<Vemo3DPoint> buffer;
    return buffer;
}
std::vector<Vemo3DVector>& Vemo3DMorphAnim::inormal_buffer() {
    static std::vector<Vemo3DVector> buffer;
    return buffer;
}
std::vector<VemoFARGBColor>& Vemo3DMorphAnim::icolor_buffer() {
    static std::vector<VemoFARGBColor> buffer;
    return buffer;
}

bool Vemo3DMorphAnim::accepts_anim_def(VemoAnimDef* def) const {
    // Only morph animation definitions are accepted.
    return dynamic_cast<Vemo3DMorphAnimDef*>(def) != nullptr;
}

void Vemo3DMorphAnim::set_anim_def(Vemo3DMorphAnimDef* def) { VemoAnim::set_anim_def(def); }

void Vemo3DMorphAnim::db_release_links() {
    // The animation's link is dropped before the shape element releases its own links.
    VemoAnim::set_anim_def(nullptr);
    Vemo3DShapeElement::db_release_links();
}

// ---- record ----

void Vemo3DMorphAnim::write_class(VemoStreamOperators& s) {
    Vemo3DShapeElement::write_class(s);
    s << morph_flags;
    VemoAnim::write_class(s);
}

void Vemo3DMorphAnim::read_class(VemoStreamOperators& s) {
    Vemo3DShapeElement::read_class(s);
    // The flags are held in a local and stored only after VemoAnim's record has been read, so a
    // raise there leaves morph_flags unchanged.
    const uint16_t flags = read_field<uint16_t>(s);
    VemoAnim::read_class(s);
    morph_flags = flags;
    // The blend share starts at 0 after loading, until update_logic sets it.
    morph_factor = 0.0f;
}

// ---- logic ----

void Vemo3DMorphAnim::update_logic(float elapsed_ms) {
    Vemo3DShapeElement::update_logic(elapsed_ms);
    // The player's steps are virtual, and may delete this element.
    VemoLifeGuard alive(life_frames());
    VemoAnim::update_logic(elapsed_ms);
    if (alive.died || !current_frame) return;
    // A frame that holds has no share played.
    morph_factor = frame_plays(*current_frame) ? 1.0f - frame_time_left / current_frame->frame_ms : 0.0f;
}

void Vemo3DMorphAnim::pause(bool on) {
    Vemo3DShapeElement::pause(on);
    // Both bases keep their own pause state, so both are told.
    VemoAnim::pause(on);
}

void Vemo3DMorphAnim::get_dynamic_offset(float& dx, float& dy, float& dz) { current_frame_offset(dx, dy, dz); }

void Vemo3DMorphAnim::unlink_animdef_from_structure(VemoAnimDef* def) {
    Vemo3DShapeElement::unlink_animdef_from_structure(def);
    // The link is cleared only when the definition being removed is the one this element plays.
    if (def && def == animdef) VemoAnim::set_anim_def(nullptr);
}

// ---- drawing ----

void Vemo3DMorphAnim::render_draw_shape(VemoRendererInterface* ri, Vemo3DShape* s, bool& second_pass) {
    if (!s) return;
    auto* c = dynamic_cast<Vemo3DMorphAnimFrame*>(current_frame);
    auto* n = dynamic_cast<Vemo3DMorphAnimFrame*>(next_frame);
    // Without two morph frames, the shape is drawn with its own lists.
    if (!c || !n) {
        ri->draw_shape(s, second_pass, nullptr);
        return;
    }
    // The read lock holds the shape's lists steady while the scratch lists are built from them and
    // drawn.
    VemoImpLock lock(*s, Vemo3DShape::lock_read);
    // Blending needs two different frames, time-based playing and a current frame that plays; each
    // kind then blends only if its flag is set.
    const bool blend = c != n && time_based && frame_plays(*c);
    VemoRendererOverrideVertexList lists;
    lists.points = points_to_draw(*c, *n, s->points, blend && (morph_flags & vrx_Morph_Vertices), morph_factor);
    lists.normals = list_to_draw(c->normals, c->normal_part, n->normals, n->normal_part, s->normals,
                                 blend && (morph_flags & vrx_Morph_Normals), morph_factor, inormal_buffer(),
                                 vrf_morph_normals, vrf_morph_normal);
    lists.colors = list_to_draw(c->colors, c->color_part, n->colors, n->color_part, s->colors,
                                blend && (morph_flags & vrx_Morph_Colors), morph_factor, icolor_buffer(),
                                vrf_morph_colors, vrf_morph_color);
    // A null entry in the lists means that kind is drawn from the shape's own list.
    ri->draw_shape(s, second_pass, &lists);
}

VemoSphere Vemo3DMorphAnim::drawn_sphere() {
    VemoSphere sphere = Vemo3DShapeElement::drawn_sphere();
    if (!shape) return sphere;
    auto* c = dynamic_cast<Vemo3DMorphAnimFrame*>(current_frame);
    auto* n = dynamic_cast<Vemo3DMorphAnimFrame*>(next_frame);
    if (!c || !n) return sphere;
    const size_t count = shape->points.size();
    // The next frame's points can only be reached while vertices blend, so only then are they
    // counted.
    const bool blend = c != n && time_based && frame_plays(*c) && (morph_flags & vrx_Morph_Vertices);
    // The radius grows in double, then is rounded up, so that every point stays inside. The
    // shape's own points, which a part leaves where they are, lie in the shape's sphere.
    double r2 = double(sphere.radius) * sphere.radius;
    const auto hold = [&](const std::vector<Vemo3DPoint>& points) {
        for (const Vemo3DPoint& p : points) {
            const double dx = double(p.x) - sphere.center.x, dy = double(p.y) - sphere.center.y,
                         dz = double(p.z) - sphere.center.z;
            r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
        }
    };
    // A current vertex list that does not fit is not drawn, which leaves the shape's sphere as it
    // is.
    if (c->vertex_part.fits(c->vertices.size(), count)) {
        hold(c->vertices);
        if (blend && n->vertex_part.fits(n->vertices.size(), count)) hold(n->vertices);
    }
    // The factor 1 + 1e-6 turns a radius of 10 into 10.00001.
    sphere.radius = float(std::sqrt(r2) * (1.0 + 1e-6));
    return sphere;
}

const std::vector<Vemo3DPoint>* Vemo3DMorphAnim::drawn_points() {
    if (!shape) return nullptr;
    auto* c = dynamic_cast<Vemo3DMorphAnimFrame*>(current_frame);
    auto* n = dynamic_cast<Vemo3DMorphAnimFrame*>(next_frame);
    // The result is the frame's own list or the shared vertex scratch, and it is null when the
    // lists do not fit.
    if (!c || !n) return nullptr;
    const bool blend = c != n && time_based && frame_plays(*c);
    return points_to_draw(*c, *n, shape->points, blend && (morph_flags & vrx_Morph_Vertices), morph_factor);
}
