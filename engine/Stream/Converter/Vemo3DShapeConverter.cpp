#include "Stream/Converter/Vemo3DShapeConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Engines/VemoImpLock.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "Stream/Converter/VemoDXFConverter.h"
#include "Stream/Converter/VemoTextCursor.h"
#include "Stream/Converter/VemoXSIConverterV3.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoFileStream.h"
#include "Stream/VemoFilePath.h"

bool Vemo3DShapeConverter::converter_used = false;
Vemo3DShapeConverter::Factory Vemo3DShapeConverter::factory_override = nullptr;
Vemo3DShapeConverter::WorldBuilder Vemo3DShapeConverter::world_builder = nullptr;

VemoLong Vemo3DShapeConverter::mat_conv_mode = 1;
VemoLong Vemo3DShapeConverter::obj_conv_mode = 0;
uint16_t Vemo3DShapeConverter::conv_flags = 0;
VemoLong Vemo3DShapeConverter::anim_conv_mode = 0;
VemoLong Vemo3DShapeConverter::texture_conv_mode = 0;
VemoLong Vemo3DShapeConverter::world_conv_mode = 0;
VemoLong Vemo3DShapeConverter::curve_conv_mode = 0;
std::string Vemo3DShapeConverter::new_material_prefix;
std::string Vemo3DShapeConverter::new_texture_prefix;

std::vector<VemoLong> Vemo3DShapeConverter::related_materials;
std::vector<Vemo3DShapeConvTFileName> Vemo3DShapeConverter::related_texturefile;
std::vector<VemoLong> Vemo3DShapeConverter::related_textures;
std::vector<std::pair<VemoLong, VemoLong>> Vemo3DShapeConverter::related_morphdefs;
std::vector<VemoLong> Vemo3DShapeConverter::related_worldelements;
std::vector<VemoLong> Vemo3DShapeConverter::created_shapes;
std::vector<VemoLong> Vemo3DShapeConverter::created_curves;
std::vector<std::string> Vemo3DShapeConverter::import_warnings;

namespace {
constexpr uint16_t merge_equal_flag = 4;
constexpr uint16_t merge_canvas_flag = 8;

// Puts a stream back where it was found, also when a read fails.
class PositionKeeper {
public:
    explicit PositionKeeper(VemoStreamOperators& s) : stream_(s), position_(s.getposition()) {}
    ~PositionKeeper() {
        try {
            stream_.setposition(position_, 0);
        } catch (...) {
        }
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    VemoStreamOperators& stream_;
    VemoLong position_;
};

// Restores the database budget that the texture import switches off.
class CacheBudgetKeeper {
public:
    CacheBudgetKeeper() : saved_(VemoDataBase::get_cache_size()) { VemoDataBase::set_cache_size(0); }
    ~CacheBudgetKeeper() {
        try {
            VemoDataBase::set_cache_size(saved_);
        } catch (...) {
        }
    }
    CacheBudgetKeeper(const CacheBudgetKeeper&) = delete;
    CacheBudgetKeeper& operator=(const CacheBudgetKeeper&) = delete;

private:
    VemoULong saved_;
};

// A name read from a model may be tried as a file of its own only when it stays inside the
// folder it is resolved in: relative, without empty, "." or ".." components.
bool confined_relative_name(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t stop = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (stop == std::string::npos) return true;
        start = stop + 1;
    }
}
}  // namespace

Vemo3DShapeConverter::Vemo3DShapeConverter(VemoStreamOperators* s, Vemo3DShape* target) : stream(s), shape(target) {
    related_materials.clear();
    related_texturefile.clear();
    related_textures.clear();
    related_morphdefs.clear();
    related_worldelements.clear();
    created_shapes.clear();
    import_warnings.clear();
    curves_before = created_curves.size();
}

Vemo3DShapeConverter::~Vemo3DShapeConverter() = default;

VemoLong Vemo3DShapeConverter::chunk_id_of(const VemoDBObject* object) {
    return object && object->chunk ? object->chunk->id : 0;
}

std::string Vemo3DShapeConverter::chunk_name_of(const VemoDBObject* object) {
    return object && object->chunk ? object->chunk->name : "";
}

VemoDataBase* Vemo3DShapeConverter::shape_database() const { return shape ? shape->database : nullptr; }

void Vemo3DShapeConverter::convert() {}

// ---- choosing the importer ----

Vemo3DShapeConverter::Format Vemo3DShapeConverter::best_format(VemoStreamOperators* s) {
    if (!s) VEMO_RAISE(vrx_Err_NullPointer);
    PositionKeeper keep(*s);
    char head[42] = {};
    const size_t n = size_t(std::min<VemoULong>(s->remaining(), VemoULong(sizeof head)));
    if (n) s->read(head, VemoULong(n));
    const std::string_view text(head, n);
    static constexpr std::string_view ase_header = "*3DSMAX_ASCIIEXPORT";
    if (text.starts_with(ase_header) || (text.starts_with("\xEF\xBB\xBF") && text.substr(3).starts_with(ase_header)))
        return format_ase;
    // An ASE text saved as UTF-16 goes to the ASE importer too, which refuses it in its own name.
    if (ase_utf16(text)) return format_ase;
    if (n >= 8 && head[0] == 'x' && head[1] == 's' && head[2] == 'i' && head[3] == ' ') {
        VemoLong version = 0;
        if (VemoTextCursor::parse_long(std::string_view(head + 4, 2), version) && version > 2) return format_xsi3;
        return format_xsi2;
    }
    return format_dxf;
}

bool Vemo3DShapeConverter::ase_utf16(std::string_view head) {
    bool big_endian = false;
    if (head.starts_with("\xFF\xFE")) {
        head.remove_prefix(2);
    } else if (head.starts_with("\xFE\xFF")) {
        head.remove_prefix(2);
        big_endian = true;
    } else if (head.size() >= 2 && head[0] == '\0') {
        big_endian = true;
    }
    static constexpr std::string_view ase_header = "*3DSMAX_ASCIIEXPORT";
    const size_t chars = std::min(head.size() / 2, ase_header.size());
    if (chars < 4) return false;
    for (size_t i = 0; i < chars; ++i) {
        const char low = head[2 * i + (big_endian ? 1 : 0)], high = head[2 * i + (big_endian ? 0 : 1)];
        if (low != ase_header[i] || high != '\0') return false;
    }
    return true;
}

std::unique_ptr<Vemo3DShapeConverter> Vemo3DShapeConverter::create_best_converter(VemoStreamOperators* s,
                                                                                 Vemo3DShape* target) {
    if (factory_override) return factory_override(s, target);
    const Format format = best_format(s);
    std::unique_ptr<Vemo3DShapeConverter> importer;
    if (format == format_ase)
        importer = std::make_unique<VemoASEConverter>(s, target);
    else if (format == format_xsi2 || format == format_xsi3)
        importer = VemoXSIConverterV3::make(format == format_xsi3, s, target);
    else
        importer = std::make_unique<VemoDXFConverter>(s, target);
    importer->format = format;
    return importer;
}

const char* Vemo3DShapeConverter::format_name(Format f) {
    switch (f) {
    case format_ase:
        return "ASE";
    case format_xsi2:
        return "dotXSI";
    case format_xsi3:
        return "dotXSI 3";
    case format_dxf:
        return "DXF";
    default:
        return "model";
    }
}

void Vemo3DShapeConverter::add_warning(const std::string& text) const {
    import_warnings.push_back(std::string(format_name(format)) + ": " + text);
}

void Vemo3DShapeConverter::check_yield() {
    // An importer the program installed through factory_override answers for its own result.
    if (polygons_read > 0 || format == format_other) return;
    const bool curves = created_curves.size() > curves_before;
    const bool materials = materials_read > 0 || !related_materials.empty();
    if (!curves && !materials) {
        const std::string text = std::string("no polygon could be read from the ") + format_name(format) + " data";
        VEMO_RAISE_MSG(format == format_dxf ? vrx_Err_BadDXFFormat : vrx_Err_BadFormat, text);
    }
    add_warning(std::string("no polygon could be read; only ") +
                (curves && materials ? "curves and materials" : curves ? "curves" : "materials") + " were imported");
}

// ---- shapes ----

bool Vemo3DShapeConverter::start_new_shape(const std::string& name, bool finish_current) {
    VemoDataBase* db = shape_database();
    if (!db) return false;
    if (finish_current) {
        finalize_shape();
        current_shape_lock.reset();
    }
    const VemoULong type = shape->db_get_type();
    const VemoLong id = db->get_unique_chunkid(type, chunk_id_of(shape));
    VemoDBLockGuard<Vemo3DShape> next = typed<Vemo3DShape>(db->get_object(type, id));
    if (!next) VEMO_RAISE(vrx_Err_CantBuild);
    next->set_chunk_name(name);
    // The import keeps the shape it fills in memory until it moves on.
    current_shape_lock = std::move(next);
    shape = current_shape_lock.get();
    held_object.reset();
    return true;
}

void Vemo3DShapeConverter::finalize_shape() {
    if (conv_flags & (merge_equal_flag | merge_canvas_flag)) merge_materials_of_shape();
    created_shapes.push_back(chunk_id_of(shape));
    if (shape) polygons_read += shape->polygons.size();
}

void Vemo3DShapeConverter::sanitize_shape() {
    if (!shape) return;
    Vemo3DShape& s = *shape;
    const VemoULong points = VemoULong(s.points.size());
    const VemoULong normals = VemoULong(s.normals.size());
    const VemoULong colors = VemoULong(s.colors.size());
    std::erase_if(s.polygons, [&](const Vemo3DPolygon& p) {
        if (p.vertices.size() < 3) return true;
        return std::any_of(p.vertices.begin(), p.vertices.end(),
                           [points](const Vemo3DPolygonVertex& v) { return v.point >= points; });
    });
    // The polygons without normals are selected for the normal computation; the selection the
    // importer left is put back afterwards.
    std::vector<uint16_t> flags;
    flags.reserve(s.polygons.size());
    size_t without_normals = 0;
    for (Vemo3DPolygon& p : s.polygons) {
        bool bad = false;
        for (Vemo3DPolygonVertex& v : p.vertices) {
            bad |= v.normal >= normals;
            if (v.color >= colors) v.color = 0;
        }
        flags.push_back(p.flags);
        if (bad) {
            p.flags |= Vemo3DPolygon::selected;
            ++without_normals;
        } else {
            p.flags &= uint16_t(~Vemo3DPolygon::selected);
        }
    }
    if (without_normals > 0) {
        // The vertex normals are made from the face normals, which no importer has made yet. Only
        // the polygons without normals take part, so a mesh that gave normals keeps them.
        const bool all = without_normals == s.polygons.size();
        s.compute_polygon_normals(!all);
        s.compute_normals(0.3f, !all);
    }
    for (size_t i = 0; i < s.polygons.size(); ++i) s.polygons[i].flags = flags[i];
}

void Vemo3DShapeConverter::drop_colors_outside_object(size_t first_polygon) {
    if (!shape || first_polygon >= shape->polygons.size()) return;
    const VemoULong colors = VemoULong(shape->colors.size());
    for (auto p = shape->polygons.begin() + std::ptrdiff_t(first_polygon); p != shape->polygons.end(); ++p)
        for (Vemo3DPolygonVertex& v : p->vertices)
            if (v.color >= colors && v.color != 0) {
                v.color = 0;
                ++bad_color_indices;
            }
}

std::unique_ptr<char[]> Vemo3DShapeConverter::read_remaining_text(VemoULong& length) {
    length = stream->remaining();
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (!text) VEMO_RAISE(vrx_Err_OutOfMemory);
    if (length) stream->read(text.get(), length);
    text[length] = '\0';
    return text;
}

std::string Vemo3DShapeConverter::unique_object_name(VemoULong type, const std::string& name,
                                                     const std::string& separator, VemoLong first, bool name_free) {
    VemoDataBase* db = shape_database();
    if (!db) VEMO_RAISE(vrx_Err_NullPointer);
    // Objects are made under the names given and none goes during an import, so every name
    // tried before stays taken, and a name with a counter is taken.
    std::tuple<VemoULong, std::string, std::string> key{type, separator, name};
    auto counter = name_counters.find(key);
    if (counter == name_counters.end()) {
        if (name_free || !db->object_exists(type, name)) return name;
        counter = name_counters.emplace(std::move(key), first).first;
    }
    std::string unique;
    do unique = name + separator + std::to_string(counter->second++);
    while (db->object_exists(type, unique));
    return unique;
}

void Vemo3DShapeConverter::set_held_object(VemoDBObject* object) { held_object = VemoDBLockGuard<>(object); }

// ---- post-processing ----

void Vemo3DShapeConverter::post_process() {
    held_object.reset();
    // An importer may change its materials before this (the ASE importer's vertex-colour mode):
    // the last merge is planned afresh, unless the importer says it changed none since its last
    // shape, whose plan then still holds for the list. The plan lets go of its materials where
    // the old one would have.
    const bool merging = (conv_flags & (merge_equal_flag | merge_canvas_flag)) != 0;
    if (merging && merge_plan_still_holds && merge_plan && shape && related_materials.size() >= 2 &&
        merge_plan->holds(shape->database, conv_flags, *shape)) {
        VemoImpLock guard(*shape, VemoEngineImplementation::lock_read | VemoEngineImplementation::lock_write);
        apply_material_merge(shape, *merge_plan);
        guard.release();
        merge_plan.reset();
    } else {
        merge_plan.reset();
        if (merging) merge_identical_materials(shape, conv_flags);
    }
    Vemo3DShapeConverter::import_textures();
    Vemo3DShapeConverter::generate_world();
}

void Vemo3DShapeConverter::merge_identical_materials(Vemo3DShape* target, uint16_t flags) {
    if (!target || !target->database || related_materials.size() < 2) return;
    MaterialMergePlan plan;
    VemoImpLock guard(*target, VemoEngineImplementation::lock_read | VemoEngineImplementation::lock_write);
    plan_material_merge(target->database, flags, plan);
    apply_material_merge(target, plan);
    guard.release();
}

namespace {
// A float as a state keeps it: its bits, -0 as 0, which it equals.
uint32_t bits_of(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits == 0x80000000u ? 0u : bits;
}
}  // namespace

namespace {
bool is_nan_bits(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }
// The home slot of a hash in a table of mask + 1 slots.
size_t home_of(uint32_t hash, size_t mask) {
    return size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

bool Vemo3DShapeConverter::MaterialMergePlan::State::comparable() const {
    for (uint32_t bits : colors)
        if (is_nan_bits(bits)) return false;
    return !is_nan_bits(shininess);
}

bool Vemo3DShapeConverter::MaterialMergePlan::State::same_values(const State& other) const {
    // Without NaN, equal floats are equal bits once -0 is 0.
    return *this == other;
}

uint32_t Vemo3DShapeConverter::MaterialMergePlan::State::value_hash() const {
    // The values two to a word, mixed into four lanes whose multiplies do not wait on one
    // another (one chain of a multiply per value would cost its latency at every material).
    const auto pair = [](uint64_t low, uint64_t high) { return low | high << 32; };
    const auto mode = [this](int i) { return uint64_t(uint32_t(modes[i])); };
    const auto value = [this](int i) { return uint64_t(colors[i]); };
    constexpr uint64_t prime = 0x100000001B3ull;
    uint64_t l0 = (pair(mode(0), mode(1)) ^ 0x243F6A8885A308D3ull) * prime;
    uint64_t l1 = (pair(mode(2), mode(3)) ^ 0x13198A2E03707344ull) * prime;
    uint64_t l2 = (pair(mode(4), mode(5)) ^ 0xA4093822299F31D0ull) * prime;
    uint64_t l3 = (pair(mode(6), mode(7)) ^ 0x082EFA98EC4E6C89ull) * prime;
    l0 = (l0 ^ pair(value(0), value(1))) * prime;
    l1 = (l1 ^ pair(value(2), value(3))) * prime;
    l2 = (l2 ^ pair(value(4), value(5))) * prime;
    l3 = (l3 ^ pair(value(6), value(7))) * prime;
    l0 = (l0 ^ pair(value(8), value(9))) * prime;
    l1 = (l1 ^ pair(value(10), value(11))) * prime;
    l2 = (l2 ^ pair(value(12), value(13))) * prime;
    l3 = (l3 ^ pair(value(14), value(15))) * prime;
    l0 = (l0 ^ shininess) * prime;
    l1 = (l1 ^ uint64_t(reinterpret_cast<uintptr_t>(texture))) * prime;
    const uint64_t h = l0 + std::rotl(l1, 17) + std::rotl(l2, 31) + std::rotl(l3, 47);
    return uint32_t(h ^ (h >> 32) ^ (h >> 29));
}

bool Vemo3DShapeConverter::MaterialMergePlan::listed_leads(const std::vector<VemoLong>& list) const {
    // The importers only append to the list, which an import starts empty: a list that still
    // holds the plan's first entry and its last ones where the plan saw them holds the plan's
    // list in front, without a walk over it at every shape.
    constexpr size_t tail = 8;
    if (list.size() < listed.size()) return false;
    if (!listed.empty() && list.front() != listed.front()) return false;
    for (size_t i = listed.size() - std::min(listed.size(), tail); i < listed.size(); ++i)
        if (list[i] != listed[i]) return false;
    return true;
}

void Vemo3DShapeConverter::MaterialMergePlan::ValueKinds::reserve(size_t entries) {
    size_t size = slots.empty() ? 16 : slots.size();
    while (entries * 2 > size) size *= 2;
    if (size <= slots.size()) return;
    std::vector<Slot> old(size, Slot{0, 0});
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (!s.entry) continue;
        size_t i = home_of(s.hash, mask);
        while (slots[i].entry) i = (i + 1) & mask;
        slots[i] = s;
    }
}

size_t Vemo3DShapeConverter::MaterialMergePlan::ValueKinds::first_with(const std::vector<State>& states,
                                                                       size_t e) {
    if (e >= UINT32_MAX) VEMO_RAISE(vrx_Err_OutOfMemory);
    reserve(count + 1);
    const State& values = states[e];
    const uint32_t hash = values.value_hash();
    const size_t mask = slots.size() - 1;
    for (size_t i = home_of(hash, mask);; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (!s.entry) {
            s = Slot{hash, uint32_t(e + 1)};
            ++count;
            return e;
        }
        if (s.hash == hash && states[s.entry - 1].same_values(values)) return s.entry - 1;
    }
}

Vemo3DShapeConverter::MaterialMergePlan::State::State(const Vemo3DMaterial& m)
    : modes{m.fill_mode, m.shade_mode, m.light_mode, m.blend_src, m.blend_dest, m.texture_address_mode,
            m.texture_color_op, m.flags},
      colors{bits_of(m.emission.red), bits_of(m.emission.green), bits_of(m.emission.blue),
             bits_of(m.emission.alpha), bits_of(m.diffuse.red),  bits_of(m.diffuse.green),
             bits_of(m.diffuse.blue),   bits_of(m.diffuse.alpha), bits_of(m.specular.red),
             bits_of(m.specular.green), bits_of(m.specular.blue), bits_of(m.specular.alpha),
             bits_of(m.ambient.red),    bits_of(m.ambient.green), bits_of(m.ambient.blue),
             bits_of(m.ambient.alpha)},
      shininess(bits_of(m.shininess)),
      texture(m.get_texture()) {}

bool Vemo3DShapeConverter::MaterialMergePlan::holds(VemoDataBase* db, uint16_t with_flags,
                                                    const Vemo3DShape& target) const {
    if (database != db || flags != with_flags || material_changes != Vemo3DMaterial::changes.load() ||
        listed.size() != related_materials.size() || !listed_leads(related_materials))
        return false;
    // A value written straight into a material is seen only by comparing it: the materials
    // target's polygons use and those their polygons are to move to, once each. (Every member of
    // their kinds at every shape would cost as much as planning afresh once a kind is large.)
    std::unordered_set<size_t> compared;  // entries
    const auto unchanged = [&](size_t e) { return !compared.insert(e).second || states[e] == State(*materials[e]); };
    for (const Vemo3DPolygon& p : target.polygons) {
        const size_t* const at = entry.find(p.get_material());
        if (!at) continue;
        if (!unchanged(*at)) return false;
        if (Vemo3DMaterial* const* to = moves.find(p.get_material())) {
            const size_t* const to_at = entry.find(*to);
            if (to_at && !unchanged(*to_at)) return false;
        }
    }
    return true;
}

void Vemo3DShapeConverter::merge_materials_of_shape() {
    if (!shape || !shape->database || related_materials.size() < 2) return;
    // A plan made for one shape holds for the next one while the list and the materials it
    // merges are as they were: an importer may fill a listed material, or list another in a
    // place, after a shape.
    // A plan whose list only grew by materials new to it is extended by them: the changes since
    // it was made were theirs (an importer fills the materials it lists), not the planned ones'.
    if (merge_plan && merge_plan->database == shape->database && merge_plan->flags == conv_flags &&
        related_materials.size() > merge_plan->listed.size() && extend_material_merge(*merge_plan))
        merge_plan->material_changes = Vemo3DMaterial::changes.load();
    if (!merge_plan || !merge_plan->holds(shape->database, conv_flags, *shape)) {
        merge_plan.reset();
        MaterialMergePlan plan;
        plan_material_merge(shape->database, conv_flags, plan);
        merge_plan = std::move(plan);
    }
    VemoImpLock guard(*shape, VemoEngineImplementation::lock_read | VemoEngineImplementation::lock_write);
    apply_material_merge(shape, *merge_plan);
    guard.release();
}

namespace {
// The kind of entry e, new to a plan: with bit 3, that of its texture canvas; with bit 2, that of
// its values (a value that is NaN equals nothing); else a kind alone. New kinds are numbered on
// from the plan's.
template <class Plan>
size_t kind_for(Plan& plan, size_t e, uint16_t flags) {
    const size_t fresh = plan.kind_first.size();
    size_t kind = fresh;
    const auto& values = plan.states[e];
    if ((flags & merge_canvas_flag) && values.texture) {
        kind = plan.kind_of_canvas.try_emplace(values.texture, fresh).first->second;
    } else if ((flags & merge_equal_flag) && values.comparable()) {
        // Values that are no NaN compare equal as an equivalence: one kind at most has them.
        const size_t first = plan.kind_of_values.first_with(plan.states, e);
        if (first != e) kind = plan.kind_of[first];
    }
    if (kind == fresh) {
        plan.kind_first.push_back(SIZE_MAX);
        plan.holder.push_back(SIZE_MAX);
    }
    return kind;
}
}  // namespace

void Vemo3DShapeConverter::plan_material_merge(VemoDataBase* db, uint16_t flags, MaterialMergePlan& plan) {
    plan.database = db;
    plan.flags = flags;
    plan.listed.clear();
    plan.material_changes = Vemo3DMaterial::changes.load();
    // Comparing every listed material with every later one and moving the polygons of each match
    // at once ends with every polygon of a kind of material on one of them: the kinds are found
    // by a table, and where the polygons of a kind end up by one walk down the list. A plan made
    // for an empty list is extended by the whole list.
    extend_material_merge(plan);
}

bool Vemo3DShapeConverter::extend_material_merge(MaterialMergePlan& plan) {
    const auto refuse = [&plan] {
        plan = MaterialMergePlan{};
        return false;
    };
    const size_t from = plan.listed.size();
    if (!plan.listed_leads(related_materials))
        return refuse();
    VemoDataBase* const db = plan.database;
    const size_t places = related_materials.size() - from;
    const size_t entries_before = plan.materials.size();
    // The materials of the new places once each, in list order (a listed id the database lacks
    // gets its empty material then, as a look-up of it always did), each with its values as they
    // are now, its kind and the last place it is listed in. An id the plan knew with a material,
    // or a material it held under another id, may have been changed since it was planned: then
    // the plan is not extended.
    plan.entry_of_id.reserve(plan.entry_of_id.size() + places);
    plan.entry.reserve(entries_before + places);
    // The lists grow by half their room at least, so that a plan extended at every shape copies
    // them a bounded number of times.
    const auto room_for = [need = entries_before + places](auto& list) {
        if (need > list.capacity()) list.reserve(std::max(need, list.capacity() + list.capacity() / 2));
    };
    room_for(plan.states);
    room_for(plan.kind_of);
    room_for(plan.last);
    room_for(plan.materials);
    room_for(plan.next_of_kind);
    if (plan.flags & merge_equal_flag) plan.kind_of_values.reserve(entries_before + places);
    std::vector<size_t> at(places, SIZE_MAX);  // position -> entry
    try {
        for (size_t i = from; i < related_materials.size(); ++i) {
            const VemoLong id = related_materials[i];
            const auto [id_at, new_id] = plan.entry_of_id.try_emplace(id, SIZE_MAX);
            size_t e = *id_at;
            if (new_id) {
                VemoDBLockGuard<Vemo3DMaterial> m =
                    typed<Vemo3DMaterial>(db->get_object(Vemo3DMaterial::chunk_type_id, id));
                if (!m) continue;
                const auto [material_at, new_material] =
                    plan.entry.try_emplace(m.get(), plan.materials.size());
                e = *material_at;
                if (!new_material && e < entries_before) return refuse();
                if (new_material) {
                    // Its kind while its values are at hand.
                    plan.states.emplace_back(*m);
                    plan.kind_of.push_back(SIZE_MAX);
                    plan.next_of_kind.push_back(SIZE_MAX);
                    plan.last.push_back(i);
                    plan.materials.push_back(std::move(m));
                    const size_t kind = kind_for(plan, e, plan.flags);
                    plan.kind_of[e] = kind;
                    plan.next_of_kind[e] = plan.kind_first[kind];
                    plan.kind_first[kind] = e;
                }
                *id_at = e;
            } else if (e != SIZE_MAX && e < entries_before) {
                return refuse();
            }
            at[i - from] = e;
            if (e != SIZE_MAX) plan.last[e] = i;
        }
    } catch (...) {
        refuse();
        throw;
    }

    // The walk down the list, kind by kind: the first listed material of a kind takes the
    // polygons of all the others; each later one listed takes them from the one holding them
    // while that one is listed again further on (it would be compared with it there); once it
    // is not, they stay where they are. A holder listed before the new places is listed last
    // before them, so the walk over them goes on from where it ended.
    // A kind whose holder stays only gains its new members' moves; one whose holder changed has
    // each member's move made again, so that a kind growing by a member at each extension costs
    // in step with its new members.
    std::vector<size_t> moved;  // kinds whose holder changed, once each
    std::vector<size_t> holder_before(plan.kind_first.size(), SIZE_MAX);
    std::vector<bool> is_touched(plan.kind_first.size(), false);
    for (size_t i = from; i < related_materials.size(); ++i) {
        const size_t e = at[i - from];
        if (e == SIZE_MAX) continue;
        const size_t kind = plan.kind_of[e];
        size_t& h = plan.holder[kind];
        if (!is_touched[kind]) {
            is_touched[kind] = true;
            holder_before[kind] = h;
        }
        if (h == SIZE_MAX || (h != e && plan.last[h] > i)) h = e;
    }
    for (size_t kind = 0; kind < is_touched.size(); ++kind)
        if (is_touched[kind] && plan.holder[kind] != holder_before[kind]) moved.push_back(kind);
    plan.moves.reserve(plan.moves.size() + plan.materials.size() - entries_before);
    const auto set_move = [&plan](size_t e, size_t kind) {
        Vemo3DMaterial* to = plan.materials[plan.holder[kind]].get();
        Vemo3DMaterial* m = plan.materials[e].get();
        if (m != to) plan.moves.insert_or_assign(m, to);
        else plan.moves.erase(m);
    };
    for (size_t kind : moved)
        for (size_t e = plan.kind_first[kind]; e != SIZE_MAX; e = plan.next_of_kind[e]) set_move(e, kind);
    for (size_t e = entries_before; e < plan.materials.size(); ++e) {
        const size_t kind = plan.kind_of[e];
        if (plan.holder[kind] == holder_before[kind]) set_move(e, kind);
    }
    plan.listed.insert(plan.listed.end(), related_materials.begin() + std::ptrdiff_t(from), related_materials.end());
    return true;
}

void Vemo3DShapeConverter::apply_material_merge(Vemo3DShape* target, const MaterialMergePlan& plan) {
    // One walk over the polygons.
    if (plan.moves.empty()) return;
    for (Vemo3DPolygon& p : target->polygons)
        if (Vemo3DMaterial* const* to = plan.moves.find(p.get_material())) p.set_material(*to);
}

std::string Vemo3DShapeConverter::texture_prefix(const std::string& name) { return new_texture_prefix + name; }

void Vemo3DShapeConverter::generate_texture_filenames(const std::string& path, std::string& file, std::string& base) {
    const size_t cut = path.find_last_of("\\/:");
    file = cut == std::string::npos ? path : path.substr(cut + 1);
    base = file.size() > 4 && file[file.size() - 4] == '.' ? file.substr(0, file.size() - 4) : file;
}

void Vemo3DShapeConverter::import_textures() {
    VemoDataBase* db = shape_database();
    if (texture_conv_mode == 0 || !db) return;
    CacheBudgetKeeper budget;

    struct Entry {
        VemoDBLockGuard<VemoCanvas> canvas;
        bool read = false;
    };
    std::map<std::string, Entry> table;

    VemoFilePath model_path;
    const bool have_model_path = stream && stream->getpath(&model_path) && !model_path.host_path().empty();

    const auto give_texture = [&](VemoLong material_id, VemoCanvas* canvas) {
        VemoDBLockGuard<Vemo3DMaterial> material =
            typed<Vemo3DMaterial>(db->get_object(Vemo3DMaterial::chunk_type_id, material_id));
        if (!material) return;
        material->modified = true;
        material->set_texture(canvas);
    };

    const std::vector<Vemo3DShapeConvTFileName> entries = related_texturefile;
    for (const Vemo3DShapeConvTFileName& entry : entries) {
        if (entry.name.empty()) continue;
        std::string file, base;
        generate_texture_filenames(entry.name, file, base);
        const std::string names[3] = {texture_prefix(entry.name), texture_prefix(file), texture_prefix(base)};

        // A canvas an earlier import stored under one of the names.
        bool done = false;
        for (const std::string& name : names) {
            if (!db->object_exists(VemoCanvas::chunk_type_id, name)) continue;
            VemoDBLockGuard<VemoCanvas> canvas = typed<VemoCanvas>(db->get_object(VemoCanvas::chunk_type_id, name));
            if (texture_conv_mode == 1) give_texture(entry.material_id, canvas.get());
            Entry& e = table[name];
            if (!e.canvas) e.canvas = VemoDBLockGuard<VemoCanvas>::hold(canvas.get());
            done = texture_conv_mode == 1;
            break;
        }
        if (done) continue;

        // A canvas read in this run.
        for (const std::string& name : names) {
            Entry& e = table[name];
            if (!e.canvas) continue;
            give_texture(entry.material_id, e.canvas.get());
            done = true;
            break;
        }
        if (done) continue;

        // An image file: the stored name on its own, then beside the model.
        VemoFileStream image;
        bool found = false;
        if (confined_relative_name(entry.name)) {
            VemoFilePath p(entry.name, vrc_NullFileCode, vrc_NullFileCode);
            image.setpath(&p);
            found = image.fileexists(true);
        }
        if (!found && have_model_path) {
            for (const std::string& candidate : {file, base + ".png", base + ".gif"}) {
                VemoFilePath p(candidate, &model_path, vrc_NullFileCode, vrc_NullFileCode);
                image.setpath(&p);
                if ((found = image.fileexists(true))) break;
            }
        }
        if (!found) continue;

        const VemoLong id = db->get_unique_chunkid(VemoCanvas::chunk_type_id);
        VemoDBLockGuard<VemoCanvas> canvas = typed<VemoCanvas>(db->get_object(VemoCanvas::chunk_type_id, id));
        try {
            image.open(vrx_Perm_ReadOnly, false, false, true);
            canvas->read_class(image);
            image.close();
        } catch (const VemoError&) {
            // The empty canvas made for the file goes again; the entry ends without a texture.
            canvas.reset();
            db->delete_object(VemoCanvas::chunk_type_id, id);
            continue;
        }
        const std::string name = texture_prefix(base);
        canvas->set_chunk_name(name);
        canvas->modified = true;
        Entry& e = table[name];
        e.canvas = VemoDBLockGuard<VemoCanvas>::hold(canvas.get());
        e.read = true;
        give_texture(entry.material_id, canvas.get());
    }

    for (const auto& [name, e] : table)
        if (e.canvas && e.read) related_textures.push_back(chunk_id_of(e.canvas.get()));
}

void Vemo3DShapeConverter::generate_world() {
    VemoDataBase* db = shape_database();
    if (world_conv_mode == 0 || !db) return;
    if (!world_builder) VEMO_RAISE(vrx_Err_CantBuild);
    world_builder(*db, shape);
}
