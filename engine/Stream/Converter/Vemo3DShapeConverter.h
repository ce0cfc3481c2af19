// Vemo3DShapeConverter: base of the 3D model importers. A shape record without its tag is read
// as a model file: the shape reader asks create_best_converter for the importer of the data,
// runs its convert(), then its post_process(), and deletes it. The class-wide settings steer
// every import; the class-wide lists pass the ids of what one import made between its stages
// and to the program. It owns neither the stream nor the shape.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/VemoTypes.h"
#include "Core/VemoError.h"
#include "Stream/Converter/Vemo3DShapeConvTFileName.h"
#include "Stream/Converter/VemoFlatTable.h"
#include "Stream/Database/VemoDBLockGuard.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Database/VemoDataBase.h"

class VemoStreamOperators;
class Vemo3DShape;
class Vemo3DMaterial;
class VemoCanvas;
class Vemo3DMorphAnimFrame;

class Vemo3DShapeConverter {
public:
    using Factory = std::unique_ptr<Vemo3DShapeConverter> (*)(VemoStreamOperators* stream, Vemo3DShape* shape);
    // Builds the element tree that shows the created shapes in the target's database and records
    // its root in related_worldelements.
    using WorldBuilder = void (*)(VemoDataBase& database, Vemo3DShape* target);

    // The model formats told apart by their first bytes; format_other for an importer made by
    // factory_override.
    enum Format { format_ase, format_xsi2, format_xsi3, format_dxf, format_other };

    // Stores both and empties every class-wide list but created_curves.
    Vemo3DShapeConverter(VemoStreamOperators* stream, Vemo3DShape* shape);
    // Releases the held object, if any; the finishing work is post_process's.
    virtual ~Vemo3DShapeConverter();

    Vemo3DShapeConverter(const Vemo3DShapeConverter&) = delete;
    Vemo3DShapeConverter& operator=(const Vemo3DShapeConverter&) = delete;

    // Reads the whole model from the stream into the shape. The base reads nothing.
    virtual void convert();
    // Finishes the current shape: merges materials as conv_flags ask and records the shape in
    // created_shapes. Importers do their own work first (sanitize_shape before anything), then
    // call this.
    virtual void finalize_shape();
    // Moves the import on to a new, empty shape of the current shape's database, named name,
    // finishing the current one first when asked. False, changing nothing, outside a database.
    virtual bool start_new_shape(const std::string& name, bool finish_current);
    // Builds a root element with one element per created shape (world_conv_mode not 0) through
    // world_builder; without one it raises 6.
    virtual void generate_world();
    // Gives the materials of related_texturefile their canvases (texture_conv_mode not 0).
    virtual void import_textures();
    // new_texture_prefix followed by name: the chunk name of a texture canvas.
    virtual std::string texture_prefix(const std::string& name);
    // The file name after the last "\", "/" or ":" of path, and that name without a
    // three-letter extension.
    virtual void generate_texture_filenames(const std::string& path, std::string& file, std::string& base);
    // After convert: an import that read no polygon, no curve and no material raises the format's
    // error (37 for DXF, else 4) naming the format; one that read materials or curves but no
    // polygon adds a warning. Importers made by factory_override are not checked.
    void check_yield();
    // Finishing work after a successful convert, kept out of the destructor so that its errors
    // reach the caller: releases the held object, merges materials, imports textures, builds
    // the world.
    virtual void post_process();

    // Flags bit 2 (4): merge materials of related_materials whose every value is equal; bit 3
    // (8): merge those that use the same texture canvas. The first in list order wins.
    static void merge_identical_materials(Vemo3DShape* shape, uint16_t flags);

    // The importer for the data at the stream's position; a format without its importer raises
    // 4. The stream is left where it was.
    static std::unique_ptr<Vemo3DShapeConverter> create_best_converter(VemoStreamOperators* stream,
                                                                      Vemo3DShape* shape);
    // The format that create_best_converter chooses, without making an importer. The stream is
    // left where it was.
    static Format best_format(VemoStreamOperators* stream);
    // Whether the first bytes of a model are the ASE header in UTF-16 (either byte order, with
    // or without a byte order mark).
    static bool ase_utf16(std::string_view head);

    // Class-wide conversion settings: the program sets them before it reads a shape.
    static VemoLong mat_conv_mode;      // 0 none, 1 reuse or create, 2 reuse only, 3 always new, 4 overwrite
    static VemoLong obj_conv_mode;      // 0 one shape, 1 a shape per object, 2 per object group
    static uint16_t conv_flags;         // 1 merge normals, 2 (ASE), 4 merge equal materials, 8 by canvas
    static VemoLong anim_conv_mode;     // 0 no animation; 1 replace, 2 unique name, 3 add a sequence
    static VemoLong texture_conv_mode;  // 0 no textures
    static VemoLong world_conv_mode;    // 0 no world elements
    static VemoLong curve_conv_mode;    // 1 import curves
    static std::string new_material_prefix;
    static std::string new_texture_prefix;
    // Set by the shape reader: false at the start of every read, true once the data went to an
    // importer.
    static bool converter_used;
    // When set, create_best_converter asks it instead of recognising the data itself.
    static Factory factory_override;
    // Elements belong to the scene graph, which the importers do not link: it registers this
    // when a program links it.
    static WorldBuilder world_builder;

    // Class-wide lists of chunk ids; the constructor empties all but created_curves.
    static std::vector<VemoLong> related_materials;
    static std::vector<Vemo3DShapeConvTFileName> related_texturefile;
    static std::vector<VemoLong> related_textures;
    static std::vector<std::pair<VemoLong, VemoLong>> related_morphdefs;  // definition, shape
    static std::vector<VemoLong> related_worldelements;
    static std::vector<VemoLong> created_shapes;
    static std::vector<VemoLong> created_curves;

    // What the last import skipped or could not read, one sentence each, for the program to show;
    // emptied by the constructor.
    static std::vector<std::string> import_warnings;

    // The format this importer was chosen for.
    Format format = format_other;
    // The format's name as messages give it.
    static const char* format_name(Format format);

    // The chunk id of an object, 0 when it has no chunk.
    static VemoLong chunk_id_of(const VemoDBObject* object);
    // The chunk name of an object, empty when it has no chunk.
    static std::string chunk_name_of(const VemoDBObject* object);
    // Adopts the lock of an object the database gave; 4 when it is no T.
    template <class T>
    static VemoDBLockGuard<T> typed(VemoDBObject* object);

protected:
    // Makes the current shape safe for everything after the import: polygons with fewer than 3
    // vertices or a point index outside the points go; the polygons with a normal index outside
    // the normals (a mesh that gave none: importers mark its corners with no_normal) get their
    // face normals and, from those alone, their vertex normals, while the normals the file gave
    // the other polygons stay; colour indices outside the colours become 0. Every importer's
    // finalize_shape runs it first.
    void sanitize_shape();
    // The normal index of a corner the file gave no normal.
    static constexpr VemoULong no_normal = UINT32_MAX;
    // At the end of one object or mesh read into a shape that holds several: a colour index of
    // its polygons (from first_polygon on) past the colours read so far would name a colour of
    // the object read after it, so it becomes 0, the index of a corner without a colour, and is
    // counted in bad_color_indices. The sanitiser at the end of the shape could no longer tell.
    void drop_colors_outside_object(size_t first_polygon);
    // The bytes from the stream's position to its end, followed by a NUL; length is the count
    // without it. 1 when the buffer cannot be had.
    std::unique_ptr<char[]> read_remaining_text(VemoULong& length);
    // Takes over the lock the caller holds on object as the held object, releasing the one held
    // before.
    void set_held_object(VemoDBObject* object);
    VemoDBObject* get_held_object() const { return held_object.get(); }
    void release_held_object() { held_object.reset(); }

    // Objects of the current shape's database by type and id or name, with a guarded lock.
    // 4 when the type's builder makes something else than T.
    template <class T>
    VemoDBLockGuard<T> get_object(VemoULong type, VemoLong id);
    template <class T>
    VemoDBLockGuard<T> get_object(VemoULong type, const std::string& name);
    VemoDataBase* shape_database() const;

    // Adds "<format>: text" to import_warnings.
    void add_warning(const std::string& text) const;
    // The first of name, name + separator + first, name + separator + (first + 1), ... that no
    // object of type in the current shape's database has; the caller makes the object under it
    // at once. Where the search for a name ended is kept for the import, so that the next
    // object of that name starts there instead of trying again every name given before it.
    // name_free: the caller has just found that no object of type has name itself.
    std::string unique_object_name(VemoULong type, const std::string& name, const std::string& separator,
                                   VemoLong first, bool name_free = false);
    // Whether unique_object_name numbers the name with that separator already.
    bool has_name_counter(VemoULong type, const std::string& separator, const std::string& name) const {
        return !name_counters.empty() && name_counters.count({type, separator, name}) != 0;
    }

    VemoStreamOperators* stream;
    Vemo3DShape* shape;
    // Polygons in the shapes finalize_shape finished, and materials an importer made or filled
    // that related_materials does not list.
    size_t polygons_read = 0;
    size_t bad_color_indices = 0;
    size_t materials_read = 0;
    // created_curves' length when the import began.
    size_t curves_before = 0;
    VemoDBLockGuard<> held_object;
    // The lock that keeps a shape started by start_new_shape in memory while it is filled.
    VemoDBLockGuard<Vemo3DShape> current_shape_lock;
    // Set by an importer that changed no material since its last finalize_shape when post_process
    // runs: the merge planned for that shape is applied again instead of being planned afresh.
    bool merge_plan_still_holds = false;
    Vemo3DMorphAnimFrame* current_frame = nullptr;

private:
    // Where merging equal materials moves the polygons of each listed material, for one list and
    // flags and the materials as they were; it keeps its materials locked.
    struct MaterialMergePlan {
        // Every value of a material the merge compares, the floats bit for bit but -0 as 0,
        // which it equals (a NaN matches itself).
        struct State {
            explicit State(const Vemo3DMaterial& m);
            bool operator==(const State&) const = default;
            // Whether the values can equal others' (no float is NaN); whether they equal those
            // of other, as merging compares them (-0 equals 0), when both can; and a hash that
            // values equal so share.
            bool comparable() const;
            bool same_values(const State& other) const;
            uint32_t value_hash() const;
            VemoLong modes[8];
            uint32_t colors[16];
            uint32_t shininess;
            const VemoCanvas* texture;
        };
        // The kind of each set of values that can equal another (no NaN among them): a slot holds
        // the hash of the values and the entry that first had them, plus one (0 in a free slot),
        // and is probed linearly. Values are compared through the entries' states, so that a
        // probe reads no material. Holds at most half its slots.
        struct ValueKinds {
            struct Slot {
                uint32_t hash;
                uint32_t entry;  // plus one
            };
            // The entry first found with the values of states[e] (e itself when none was).
            size_t first_with(const std::vector<State>& states, size_t e);
            void reserve(size_t entries);

        private:
            std::vector<Slot> slots;  // a power of two in size, or empty
            size_t count = 0;
        };
        // Whether the plan holds for the polygons of target: the same database, flags and ids in
        // related_materials, no material changed through its functions since, and the values of
        // the materials target's polygons use, and of those planned to merge with them, as they
        // were.
        bool holds(VemoDataBase* db, uint16_t with_flags, const Vemo3DShape& target) const;
        // Whether list begins with the list the plan was made for (see the definition).
        bool listed_leads(const std::vector<VemoLong>& list) const;

        VemoDataBase* database = nullptr;
        uint16_t flags = 0;
        std::vector<VemoLong> listed;  // the related_materials it was made for
        uint64_t material_changes = 0;  // Vemo3DMaterial::changes when it was made
        std::vector<VemoDBLockGuard<Vemo3DMaterial>> materials;
        // Of each of materials: its values when the plan was made, and its kind (those of one
        // kind are merged); the materials (entries) of each kind, and the entry of each material.
        std::vector<State> states;
        std::vector<size_t> kind_of;
        // The entries of a kind as a chain: its first, and after each entry the next of its kind
        // (SIZE_MAX ends a chain).
        std::vector<size_t> kind_first;
        std::vector<size_t> next_of_kind;
        VemoFlatTable<const Vemo3DMaterial*, size_t> entry;
        VemoFlatTable<const Vemo3DMaterial*, Vemo3DMaterial*> moves;
        // What extending the plan by materials appended to the list needs: the entry of each
        // listed id (SIZE_MAX for an id that named no material), the last place in the list of
        // each entry, the entry holding each kind's polygons, and the kind of each canvas and of
        // each set of values (by the first entry of the kind).
        VemoFlatTable<VemoLong, size_t> entry_of_id;
        std::vector<size_t> last;
        std::vector<size_t> holder;
        std::unordered_map<const VemoCanvas*, size_t> kind_of_canvas;
        ValueKinds kind_of_values;
    };
    static void plan_material_merge(VemoDataBase* db, uint16_t flags, MaterialMergePlan& plan);
    // Extends the plan by the ids appended to related_materials since it was made, when each
    // names a material the plan does not hold (so that no planned material can have been
    // changed through them); false otherwise, the plan then emptied (it holds for no list), as
    // it is when a look-up of a material fails.
    static bool extend_material_merge(MaterialMergePlan& plan);
    static void apply_material_merge(Vemo3DShape* target, const MaterialMergePlan& plan);
    // The merge of finalize_shape, whose plan is kept while the list and the flags stay.
    void merge_materials_of_shape();
    std::optional<MaterialMergePlan> merge_plan;

    // Per type, separator and name: the number unique_object_name tries next.
    std::map<std::tuple<VemoULong, std::string, std::string>, VemoLong> name_counters;
};

template <class T>
VemoDBLockGuard<T> Vemo3DShapeConverter::typed(VemoDBObject* object) {
    VemoDBLockGuard<VemoDBObject> held(object);
    // An object of the type itself, the usual case, needs no search of its class hierarchy.
    T* t = object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : dynamic_cast<T*>(object);
    if (object && !t) VEMO_RAISE(vrx_Err_BadFormat);
    held.release();
    return VemoDBLockGuard<T>(t);
}

template <class T>
VemoDBLockGuard<T> Vemo3DShapeConverter::get_object(VemoULong type, VemoLong id) {
    VemoDataBase* db = shape_database();
    if (!db) VEMO_RAISE(vrx_Err_NullPointer);
    return typed<T>(db->get_object(type, id));
}

template <class T>
VemoDBLockGuard<T> Vemo3DShapeConverter::get_object(VemoULong type, const std::string& name) {
    VemoDataBase* db = shape_database();
    if (!db) VEMO_RAISE(vrx_Err_NullPointer);
    return typed<T>(db->get_object(type, name));
}
