// Vemo3DMaterial: how the polygons that refer to it are drawn: fill, shading, where colour comes
// from, blending, lighting colours, flags and an optional texture canvas. A database object
// (chunk "3DMa"); polygons hold a database lock on it, and it holds one on its texture.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Core/VemoFRGBColor.h"
#include "Stream/Database/VemoDBObject.h"

class Vemo3DRecordReader;
class VemoCanvas;
class VemoStreamOperators;

class Vemo3DMaterial : public VemoDBObject {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("3DMa");
    static constexpr int16_t record_version = 3;

    enum Flags : uint16_t {
        second_pass = 1,     // drawn in the translucent second pass of a shape element
        legacy_record = 2,   // set by records of versions 0 and 1
        no_collision = 4,    // left out of collision tests
    };

    Vemo3DMaterial();
    // A new, unlinked material with the source's drawing fields (and a lock of its own on the
    // texture); nothing of the database part is copied.
    Vemo3DMaterial(const Vemo3DMaterial& other);
    // Saves a modified database material first (errors swallowed), then releases the texture.
    ~Vemo3DMaterial() override;

    // The builder to register with a database for the chunk type "3DMa".
    static VemoDBObject* db_builder();

    // Reads a record of versions 0 to 3; other versions raise 4 with the material purged.
    void read_class(VemoStreamOperators& s) override;
    // Writes the record in its newest version.
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // Lets go of the texture.
    void db_release_links() override { set_texture(nullptr); }
    // The object alone: textures are database objects of their own.
    VemoLong get_approximate_size() override;

    // Every field back to its default except the two texture modes; releases the texture.
    virtual void purge();
    // Locks the new canvas before releasing the old, so setting the same one keeps its count.
    virtual void set_texture(VemoCanvas* canvas);
    VemoCanvas* get_texture() const { return texture; }

    // Emission, ambient, diffuse and specular become c times fe, fa, fd and fs; alphas stay.
    void set_color(const VemoFRGBColor& c, float fe, float fa, float fd, float fs);
    // Copies every drawing field, moving the texture lock; nothing of the database part.
    void assign(const Vemo3DMaterial& other);

    // Counts the changes of any material made through purge, set_texture, set_color, assign and
    // read_class: what was worked out from materials' values holds while it stays.
    static std::atomic<uint64_t> changes;

    VemoLong fill_mode = 2;    // 0 points, 1 lines, 2 filled polygons
    VemoLong shade_mode = 0;   // 0 flat, 1 smooth
    VemoLong light_mode = 0;   // colour from 0 diffuse, 1 the shape's vertex colours, 2 lighting
    VemoLong blend_src = 1;    // vrx_BlendFunc; One with Zero is no blending
    VemoLong blend_dest = 0;
    uint16_t flags = 0;
    VemoFARGBColor emission{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor diffuse{{0.8f, 0.8f, 0.8f}, 1.0f};
    VemoFARGBColor specular{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor ambient{{0.2f, 0.2f, 0.2f}, 1.0f};
    float shininess = 1.0f;
    VemoLong texture_address_mode = 1;  // 1 repeat, other values clamp
    VemoLong texture_color_op = 1;      // 1 modulate, other values replace

private:
    void reset_fields();
    void read_legacy(Vemo3DRecordReader& in);

    VemoCanvas* texture = nullptr;
};
