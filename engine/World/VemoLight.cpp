#include "World/VemoLight.h"

#include <cmath>

#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoWorld.h"

uint16_t VemoLight::current_render_count = 0;
VemoULong VemoLight::render_layer_key = 0xFFFFFFFF;

namespace {
VemoFARGBColor argb(float a, float r, float g, float b) {
    VemoFARGBColor c;
    c.alpha = a;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

VemoFARGBColor read_color(VemoStreamOperators& s) {
    const float a = VemoElementContainer::read_field<float>(s);
    const float r = VemoElementContainer::read_field<float>(s);
    const float g = VemoElementContainer::read_field<float>(s);
    const float b = VemoElementContainer::read_field<float>(s);
    return argb(a, r, g, b);
}

void write_color(VemoStreamOperators& s, const VemoFARGBColor& c) { s << c.alpha << c.red << c.green << c.blue; }
}  // namespace

VemoLight::VemoLight() { set_defaults(); }

VemoLight::~VemoLight() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The element base would write its own shorter record into this light's chunk.
    modified = false;
    // Still a light here, so its own update_world_ptr takes it out of the world's light list.
    unlink();
    if (light_world) {
        light_world->lights.erase(world_node);
        light_world = nullptr;
    }
}

VemoDBObject* VemoLight::db_builder() { return new VemoLight; }

void VemoLight::set_defaults() {
    light_mask = 0xFFFFFFFF;
    light_type = vrx_LightType_Directional;
    attenuation_constant = 1.0f;
    attenuation_linear = 0.0f;
    attenuation_quadratic = 0.0f;
    range = 128.0f;
    spot_cutoff = 0.785398f;
    spot_exponent = 0.0f;
    ambient = argb(1.0f, 0.0f, 0.0f, 0.0f);
    diffuse = argb(1.0f, 1.0f, 1.0f, 1.0f);
    specular = argb(1.0f, 1.0f, 1.0f, 1.0f);
    computed_stamp = 0;
    view_dir = Vemo3DVector(0.0f, 0.0f, 0.0f, 0.0f);
    view_pos = Vemo3DPoint(0.0f, 0.0f, 0.0f, 1.0f);
}

void VemoLight::reset() { set_defaults(); }

// ---- record ----

void VemoLight::write_class(VemoStreamOperators& s) {
    VemoElement::write_class(s);
    // The stored type is 16 bits wide; larger values do not survive a record.
    s << static_cast<int16_t>(light_type) << light_mask;
    s << attenuation_constant << attenuation_linear << attenuation_quadratic << range << spot_cutoff
      << spot_exponent;
    write_color(s, ambient);
    write_color(s, diffuse);
    write_color(s, specular);
}

void VemoLight::read_class(VemoStreamOperators& s) {
    // The light's reset keeps the element's part, but a record replaces the sub-elements.
    delete_all_elements();
    VemoElement::read_class(s);  // resets the light's own fields first

    // Everything is read before anything is kept, so a damaged record leaves the defaults.
    const int16_t type = read_field<int16_t>(s);
    const VemoULong mask = read_field<VemoULong>(s);
    const float constant = read_field<float>(s), linear = read_field<float>(s), quadratic = read_field<float>(s);
    const float r = read_field<float>(s), cutoff = read_field<float>(s), exponent = read_field<float>(s);
    const VemoFARGBColor a = read_color(s), d = read_color(s), sp = read_color(s);

    light_type = vrx_LightType(type);
    light_mask = mask;
    attenuation_constant = constant;
    attenuation_linear = linear;
    attenuation_quadratic = quadratic;
    range = r;
    spot_cutoff = cutoff;
    spot_exponent = exponent;
    ambient = a;
    diffuse = d;
    specular = sp;
}

// ---- world ----

void VemoLight::update_world_ptr(VemoWorld* w) {
    if (w != light_world) {
        if (light_world) light_world->lights.erase(world_node);
        light_world = w;
        if (w) world_node = w->lights.insert(w->lights.end(), this);
    }
    VemoElement::update_world_ptr(w);
}

// ---- lighting ----

void VemoLight::render_compute_light(const VemoMatrix_4x4& view) {
    if (computed_stamp != 0 && computed_stamp == current_render_count) return;
    computed_stamp = current_render_count;
    VemoMatrix_4x4 m;
    local_to_world_matrix(m, &view);
    float pos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m.multiply(pos);
    view_pos = Vemo3DPoint(pos[0], pos[1], pos[2], 1.0f);
    if (light_type == vrx_LightType_Point) return;
    // The direction is the matrix's turn and scale of the z axis, without its move: a difference
    // of two points far from the camera keeps nothing of a unit step between them.
    VemoMatrix_4x4 turn = m;
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    float ahead[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    turn.multiply(ahead);
    view_dir = Vemo3DVector(ahead[0], ahead[1], ahead[2], 0.0f);
    // A light scaled to nothing has no direction; it keeps the zero vector.
    view_dir.normalize();
}

void VemoLight::render_light(VemoLong i, VemoRendererInterface* ri) {
    ri->set_light_type(i, light_type);
    VemoFARGBColor a = ambient, d = diffuse, s = specular;
    ri->set_light_ambient(i, a);
    ri->set_light_diffuse(i, d);
    ri->set_light_specular(i, s);
    Vemo3DVector dir = view_dir;
    Vemo3DPoint pos = view_pos;
    switch (light_type) {
        case vrx_LightType_Directional:
            ri->set_light_dir(i, dir);
            break;
        case vrx_LightType_Point:
            ri->set_light_pos(i, pos);
            ri->set_light_attenuation(i, range, attenuation_constant, attenuation_linear, attenuation_quadratic);
            break;
        case vrx_LightType_Spot:
            ri->set_light_pos(i, pos);
            ri->set_light_dir(i, dir);
            // The record keeps radians; the renderer takes the cone's half-angle in degrees.
            ri->set_light_spot_cutoff(i, float(double(spot_cutoff) * 180.0 / M_PI));
            ri->set_light_spot_exponent(i, spot_exponent);
            ri->set_light_attenuation(i, range, attenuation_constant, attenuation_linear, attenuation_quadratic);
            break;
        default:
            break;
    }
}
