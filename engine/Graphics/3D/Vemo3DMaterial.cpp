/*
 * Keeps a material's drawing fields and the database lock it holds on its texture canvas, and
 * writes and reads them as a record. purge, set_texture, set_color and assign each bump the shared
 * changes count. read_class starts from purged defaults, reads versions 2 and 3 field by field and
 * hands versions 0 and 1 to read_legacy, which maps the old kinds onto modes and colours.
 * write_class always writes version 3, with the colours in the order emission, ambient, diffuse,
 * specular that the reader expects. The destructor saves through db_update before it drops the
 * texture lock.
 */
#include "Graphics/3D/Vemo3DMaterial.h"

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DRecordReader.h"
#include "Graphics/3D/Vemo3DRecordWriter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/VemoStreamOperators.h"

namespace {

// Four floats, alpha first and then red, green and blue, in the order read_color takes them back.
void write_color(Vemo3DRecordWriter& out, const VemoFARGBColor& c) {
    out.f32(c.alpha);
    out.f32(c.red);
    out.f32(c.green);
    out.f32(c.blue);
}

void read_color(Vemo3DRecordReader& in, VemoFARGBColor& c) {
    c.alpha = in.f32();
    c.red = in.f32();
    c.green = in.f32();
    c.blue = in.f32();
}

// Legacy records hold colour components as 16-bit values.
float legacy_component(uint16_t v) { return float(v) * (1.0f / 65535.0f); }

// Three 16-bit components, red, green and blue, each scaled so that 65535 gives 1.0 and 32768
// about 0.5; alpha is left alone.
void read_legacy_rgb(Vemo3DRecordReader& in, VemoFRGBColor& c) {
    c.red = legacy_component(in.u16());
    c.green = legacy_component(in.u16());
    c.blue = legacy_component(in.u16());
}

}  // namespace

Vemo3DMaterial::Vemo3DMaterial() = default;

// The base parts are made afresh rather than copied, so the copy belongs to no database; assign
// then takes the copy's own lock on the source's texture.
Vemo3DMaterial::Vemo3DMaterial(const Vemo3DMaterial& other) : VemoClassStreamer(), VemoDBObject() { assign(other); }

Vemo3DMaterial::~Vemo3DMaterial() {
    try {
        // db_update runs while the texture lock is still held.
        db_update();
    } catch (...) {
        // A destructor cannot report; the database keeps its previous record.
    }
    if (texture) texture->db_unlock();
}

VemoDBObject* Vemo3DMaterial::db_builder() { return new Vemo3DMaterial; }

VemoLong Vemo3DMaterial::get_approximate_size() { return VemoLong(sizeof(Vemo3DMaterial)); }

std::atomic<uint64_t> Vemo3DMaterial::changes{0};

void Vemo3DMaterial::reset_fields() {
    // Counted once for the whole reset; the two texture modes are left as they are.
    changes.fetch_add(1, std::memory_order_relaxed);
    fill_mode = 2;
    shade_mode = 0;
    light_mode = 0;
    blend_src = 1;
    blend_dest = 0;
    flags = 0;
    emission = VemoFARGBColor{{0.0f, 0.0f, 0.0f}, 1.0f};
    diffuse = VemoFARGBColor{{0.8f, 0.8f, 0.8f}, 1.0f};
    specular = VemoFARGBColor{{0.0f, 0.0f, 0.0f}, 1.0f};
    ambient = VemoFARGBColor{{0.2f, 0.2f, 0.2f}, 1.0f};
    shininess = 1.0f;
}

void Vemo3DMaterial::purge() {
    // One change counted for both: the count is a fence-like locked add, paid per material made.
    reset_fields();
    if (texture) texture->db_unlock();
    texture = nullptr;
}

void Vemo3DMaterial::set_texture(VemoCanvas* canvas) {
    changes.fetch_add(1, std::memory_order_relaxed);
    if (canvas) canvas->db_lock();
    if (texture) texture->db_unlock();
    texture = canvas;
}

void Vemo3DMaterial::set_color(const VemoFRGBColor& c, float fe, float fa, float fd, float fs) {
    changes.fetch_add(1, std::memory_order_relaxed);
    // Worked: c = (1, 0.5, 0) with fd = 0.8 gives diffuse (0.8, 0.4, 0), and each colour keeps the
    // alpha it had.
    auto scaled = [&c](VemoFARGBColor& target, float f) {
        target.red = c.red * f;
        target.green = c.green * f;
        target.blue = c.blue * f;
    };
    scaled(emission, fe);
    scaled(ambient, fa);
    scaled(diffuse, fd);
    scaled(specular, fs);
}

void Vemo3DMaterial::assign(const Vemo3DMaterial& other) {
    // Returning early means that assigning a material to itself counts no change through
    // set_texture.
    if (&other == this) return;
    fill_mode = other.fill_mode;
    shade_mode = other.shade_mode;
    light_mode = other.light_mode;
    blend_src = other.blend_src;
    blend_dest = other.blend_dest;
    emission = other.emission;
    diffuse = other.diffuse;
    specular = other.specular;
    ambient = other.ambient;
    flags = other.flags;
    shininess = other.shininess;
    // Through set_texture, so this material takes its own lock on the texture and the change is
    // counted.
    set_texture(other.texture);
    texture_address_mode = other.texture_address_mode;
    texture_color_op = other.texture_color_op;
}

// ---- the record ----

void Vemo3DMaterial::write_class(VemoStreamOperators& s) {
    // The database part goes first, where read_class reads it back.
    VemoDBObject::write_class(s);
    Vemo3DRecordWriter out(s);
    out.i16(record_version);
    // Modes are stored as their low 16 bits.
    out.i16(int16_t(fill_mode));
    out.i16(int16_t(shade_mode));
    out.i16(int16_t(light_mode));
    out.i16(int16_t(blend_src));
    out.i16(int16_t(blend_dest));
    // Colours in the order emission, ambient, diffuse, specular, which is neither the order of the
    // fields nor that of legacy records; read_class follows it.
    write_color(out, emission);
    write_color(out, ambient);
    write_color(out, diffuse);
    write_color(out, specular);
    out.f32(shininess);
    out.u16(flags);
    // The texture goes out as a database link, not as the canvas itself.
    out.link(texture);
    out.i16(int16_t(texture_address_mode));
    out.i16(int16_t(texture_color_op));
    out.flush();
}

void Vemo3DMaterial::read_class(VemoStreamOperators& s) {
    VemoDBObject::read_class(s);
    // purge also bumps changes, so every read counts at least one change, and it leaves the
    // texture modes alone, so a version 2 record keeps them.
    purge();
    Vemo3DRecordReader in(s);
    const int16_t version = in.i16();
    // Versions 0 to 3 are read; a record of version 4, for example, raises vrx_Err_BadFormat.
    if (version < 0 || version > record_version) VEMO_RAISE(vrx_Err_BadFormat);
    if (version < 2) {
        read_legacy(in);
    } else {
        fill_mode = in.i16();
        shade_mode = in.i16();
        light_mode = in.i16();
        blend_src = in.i16();
        blend_dest = in.i16();
        read_color(in, emission);
        read_color(in, ambient);
        read_color(in, diffuse);
        read_color(in, specular);
        shininess = in.f32();
        flags = in.u16();
        // A linked object that is not a canvas casts to null, which leaves the material with no
        // texture.
        set_texture(dynamic_cast<VemoCanvas*>(in.link(VemoCanvas::chunk_type_id)));
        // Version 2 has no texture modes: the material keeps the ones it had.
        if (version >= 3) {
            texture_address_mode = in.i16();
            texture_color_op = in.i16();
        }
    }
    in.finish();
}

void Vemo3DMaterial::read_legacy(Vemo3DRecordReader& in) {
    // Kind 0 holds a diffuse colour only, kinds 1 and 2 hold four colours and a shading flag, and
    // kind 2 adds a lighting flag and an optional texture link.
    const int16_t kind = in.i16();
    // Kinds above 2 stop here: the purged defaults stay and nothing more of the record is read
    // here.
    if (kind > 2) return;
    const float transparency = in.f32();
    if (in.flag()) flags |= legacy_record;
    if (kind == 0) {
        // Only the diffuse colour is stored; the other colours keep their defaults.
        read_legacy_rgb(in, diffuse);
        shade_mode = 0;
        light_mode = 0;
    } else {
        // These kinds are lit, unless kind 2's lighting flag below turns lighting off.
        light_mode = 2;
        // The legacy order is emission, diffuse, specular, ambient, unlike the newer records.
        read_legacy_rgb(in, emission);
        read_legacy_rgb(in, diffuse);
        read_legacy_rgb(in, specular);
        read_legacy_rgb(in, ambient);
        shade_mode = in.flag() ? 1 : 0;
        if (kind == 2) {
            if (!in.flag()) {
                light_mode = 0;
                // An unlit kind 2 material draws white, since legacy_component(65535) is 1.0.
                diffuse.red = diffuse.green = diffuse.blue = legacy_component(65535);
            }
            // Only a stored 1 brings a link; any other value reads none and leaves the material
            // with no texture.
            if (in.i16() == 1) set_texture(dynamic_cast<VemoCanvas*>(in.link(VemoCanvas::chunk_type_id)));
        }
    }
    // Opacity comes from transparency: 0.25 gives an alpha of 0.75, while the other three alphas
    // keep their default of 1.
    diffuse.alpha = 1.0f - transparency;
}
