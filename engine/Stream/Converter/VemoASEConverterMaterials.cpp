// The MATERIAL_LIST of the ASE importer: materials found or made under mat_conv_mode, their
// diffuse maps, and the materials of each object's polygons.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Converter/VemoASEConverter.h"

namespace {

// What one MATERIAL or SUBMATERIAL block says.
struct MaterialValues {
    std::string name;
    bool standard = false;
    bool smooth = false;
    bool has_map = false;
    float transparency = 0.0f;
    VemoFARGBColor ambient{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor diffuse{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor specular{{0.0f, 0.0f, 0.0f}, 1.0f};
};

// Room made ahead for the materials a list announces: at most one per so many characters of
// the text left, and no more than so many in all (a list longer than that grows as it is read).
constexpr size_t announced_material_bytes = 16;
constexpr size_t announced_materials_at_most = 65536;

}  // namespace

void VemoASEConverter::scan_material_list() {
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name == "MATERIAL") {
            parent_material = -1;
            double_sided = false;
            scan_material();
        } else if (name == "MATERIAL_COUNT") {
            // The count only sizes the room of the records; the list is read as it stands.
            uint32_t count = 0;
            if (tokens->peek_count(count))
                ase_materials.reserve(std::min({size_t(count), tokens->remaining() / announced_material_bytes,
                                                announced_materials_at_most}));
            skip(has_block);
        } else {
            skip(has_block);
        }
    }
}

void VemoASEConverter::scan_material() {
    const bool top = parent_material < 0;
    if (top) {
        ase_materials.emplace_back();
        submaterial_count = 0;
    }
    const size_t record = top ? ase_materials.size() - 1 : size_t(parent_material);

    MaterialValues values;
    size_t map_index = 0;
    auto read_color = [this](VemoFARGBColor& c) {
        c.red = tokens->get_float();
        c.green = tokens->get_float();
        c.blue = tokens->get_float();
    };
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) break;
        if (name == "MATERIAL_NAME") {
            values.name = tokens->get_string_view();
            if (top)
                last_material_name = values.name;
            else if (double_sided)
                values.name = last_material_name;
        } else if (name == "MATERIAL_CLASS") {
            const std::string_view material_class = tokens->get_string_view();
            if (material_class == "Standard" || !top) values.standard = true;
            // Only a top-level material of the class shares its first side; a sub-material of
            // any class is one entry of its multi-material.
            if (material_class == "Double Sided" && top) double_sided = true;
        } else if (name == "MATERIAL_AMBIENT") {
            read_color(values.ambient);
        } else if (name == "MATERIAL_DIFFUSE") {
            read_color(values.diffuse);
        } else if (name == "MATERIAL_SPECULAR") {
            read_color(values.specular);
        } else if (name == "MATERIAL_TRANSPARENCY") {
            values.transparency = tokens->get_float();
        } else if (name == "MATERIAL_SHADING") {
            values.smooth = tokens->get_keyword() != "Constant";
        } else if (name == "SUBMATERIAL" && top) {
            parent_material = long(record);
            scan_material();
            parent_material = -1;
            ++submaterial_count;
        } else if (name == "MAP_DIFFUSE" && values.standard) {
            scan_map();
            values.has_map = true;
            map_index = maps.size() - 1;
            values.diffuse = VemoFARGBColor{{1.0f, 1.0f, 1.0f}, 1.0f};
            const float mean = (values.ambient.red + values.ambient.green + values.ambient.blue) / 3.0f;
            values.ambient = VemoFARGBColor{{mean, mean, mean}, 1.0f};
        } else {
            skip(has_block);
        }
    }
    if (!values.standard) return;

    VemoASEMatConvert& rec = ase_materials[record];
    VemoDataBase* const db = shape_database();
    if (!db) return;
    VemoDBLockGuard<Vemo3DMaterial> material;
    bool created = true;
    bool fill = true;
    // Built by this look-up as a plain material: it holds what a purge leaves already.
    bool fresh = false;
    const bool later_double_sided = !top && double_sided && submaterial_count >= 1;
    if (later_double_sided) {
        // The later sides of a "Double Sided" material share its first side's material.
        material = VemoDBLockGuard<Vemo3DMaterial>::hold(rec.material);
        created = rec.created;
        fill = false;
    } else {
        // In mode 1 a name found free stays free until the material is made under it.
        bool name_free = false;
        if (mat_conv_mode == 1 && new_material_prefix.empty() &&
            !has_name_counter(Vemo3DMaterial::chunk_type_id, " ", values.name)) {
            // The material of the name, or one made under it when it is free: one look-up.
            bool made = false;
            material = typed<Vemo3DMaterial>(db->get_object(Vemo3DMaterial::chunk_type_id, values.name, made));
            created = made;
            if (made) {
                material->modified = true;
                const Vemo3DMaterial* const built = material.get();
                fresh = typeid(*built) == typeid(Vemo3DMaterial);
            }
        } else if (mat_conv_mode == 1 || mat_conv_mode == 2) {
            if (db->object_exists(Vemo3DMaterial::chunk_type_id, values.name)) {
                material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, values.name);
                created = false;
            } else {
                name_free = new_material_prefix.empty();
            }
        }
        if (!material && (mat_conv_mode == 1 || mat_conv_mode == 3 || mat_conv_mode == 4)) {
            const std::string base = new_material_prefix + values.name;
            const std::string unique =
                mat_conv_mode == 4 ? base : unique_object_name(Vemo3DMaterial::chunk_type_id, base, " ", 2, name_free);
            material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, unique);
            material->modified = true;
        }
    }
    if (material) related_materials.push_back(chunk_id_of(material.get()));
    if (material && fill && created) {
        values.diffuse.alpha = 1.0f - values.transparency;
        // Purging a fresh material would change nothing but count a change to materials.
        if (!fresh) material->purge();
        material->ambient = values.ambient;
        material->diffuse = values.diffuse;
        material->specular = values.specular;
        material->shade_mode = values.smooth ? 1 : 0;
        material->light_mode = 2;
    }
    if (values.has_map && fill && map_index < maps.size()) maps[map_index].material = material.get();

    if (top || double_sided) {
        if (rec.material && rec.material != material.get()) {
            // A record filled twice (two classes in one block): the first material stays locked,
            // since a map may still name it.
            replaced_materials.push_back(rec.material);
            rec.material = material.release();
        } else if (rec.material) {
            material.reset();  // the record holds its own lock on it already
        } else {
            rec.material = material.release();
        }
        rec.created = created;
    } else {
        rec.submaterials.push_back(material.release());
        rec.submaterial_created.push_back(created);
    }
}

void VemoASEConverter::scan_map() {
    VemoASEMatMap map;
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) break;
        if (name == "MAP_NAME")
            map.name = tokens->get_string();
        else if (name == "BITMAP")
            map.bitmap = tokens->get_string();
        else if (name == "UVW_U_OFFSET")
            map.u_offset = tokens->get_float();
        else if (name == "UVW_V_OFFSET")
            map.v_offset = tokens->get_float();
        else if (name == "UVW_U_TILING")
            map.u_tiling = tokens->get_float();
        else if (name == "UVW_V_TILING")
            map.v_tiling = tokens->get_float();
        else
            skip(has_block);
    }
    maps.push_back(std::move(map));
}

void VemoASEConverter::prepare_maps() {
    // A map's material is settled when its material block ends, before any shape is finished:
    // each map is listed once, by the first shape finished after it.
    for (; maps_listed < maps.size(); ++maps_listed) {
        const VemoASEMatMap& map = maps[maps_listed];
        if (map.material) related_texturefile.push_back({map.bitmap, chunk_id_of(map.material)});
    }
}

void VemoASEConverter::close_material_refs() {
    if (pending_material_refs.empty()) return;
    ref_batches.push_back({shape->polygons.size(), std::move(pending_material_refs)});
    pending_material_refs.clear();
}

void VemoASEConverter::apply_material_refs() {
    close_material_refs();
    if (ref_batches.empty()) return;
    std::vector<Vemo3DPolygon>& polygons = shape->polygons;
    const size_t first = std::min(polygons.size(), size_t(std::max(polygon_base, 0)));
    const size_t count = polygons.size() - first;  // the object's polygons, numbered from first
    // The MESH_MTLID ids of each of the object's polygons, in file order.
    std::vector<uint32_t> id_start(count + 1, 0);
    const auto of_object = [&](const VemoASEMatPolyID& id) {
        return id.id >= 0 && id.polygon >= 0 && size_t(id.polygon) >= first && size_t(id.polygon) < polygons.size();
    };
    for (const VemoASEMatPolyID& id : mat_poly_ids)
        if (of_object(id)) ++id_start[size_t(id.polygon) - first + 1];
    for (size_t p = 0; p < count; ++p) id_start[p + 1] += id_start[p];
    std::vector<int32_t> ids(id_start[count]);
    {
        std::vector<uint32_t> at(id_start.begin(), id_start.end() - 1);
        for (const VemoASEMatPolyID& id : mat_poly_ids)
            if (of_object(id)) ids[at[size_t(id.polygon) - first]++] = id.id;
    }
    // The polygons no batch has decided yet, by their lowest id, each group in polygon order: a
    // multi-material decides a polygon when its list reaches one of its ids, so a batch takes
    // whole groups, and each polygon is looked at once.
    std::map<int32_t, std::vector<uint32_t>> by_lowest;
    for (size_t p = 0; p < count; ++p) {
        if (id_start[p] == id_start[p + 1]) continue;
        const int32_t lowest = *std::min_element(ids.begin() + std::ptrdiff_t(id_start[p]), ids.begin() + std::ptrdiff_t(id_start[p + 1]));
        by_lowest[lowest].push_back(uint32_t(p));
    }
    std::vector<bool> decided(count, false);

    // The batches latest first: a polygon ends with the material of the latest batch that gives
    // it one. A batch with a plain material decides every polygon it reaches, and so all that
    // earlier batches reach: the walk ends there.
    std::vector<const VemoASEMatConvert*> latest_first;
    std::vector<std::pair<size_t, size_t>> steps;  // a reach and the first rank reaching so far
    for (auto batch = ref_batches.rbegin(); batch != ref_batches.rend(); ++batch) {
        const size_t end = std::min(batch->end, polygons.size());
        // Each reference gives its material to the object's polygons read before it, over what
        // an earlier one gave: of the references of a batch, only the last to each listed
        // material shows, and none before the last plain material, which covers them all. They
        // are taken latest first; a reference to no listed material changes nothing.
        latest_first.clear();
        {
            std::unordered_set<int32_t> taken;
            for (auto r = batch->refs.rbegin(); r != batch->refs.rend(); ++r) {
                if (*r < 0 || size_t(*r) >= ase_materials.size() || !taken.insert(*r).second) continue;
                const VemoASEMatConvert& rec = ase_materials[size_t(*r)];
                latest_first.push_back(&rec);
                if (rec.material) break;
            }
        }
        if (latest_first.empty() || end <= first) continue;
        const size_t stop = end - first;

        // A multi-material gives a polygon the sub-material of its MESH_MTLID when its list
        // reaches that far: a polygon ends with the latest one that reaches one of its ids, and
        // of that one the sub-material of its last such id. The latest multi-material reaching
        // an id is the first of the steps, in rank order, whose reach is beyond it.
        steps.clear();
        for (size_t rank = 0; rank < latest_first.size(); ++rank) {
            const size_t size = latest_first[rank]->material ? 0 : latest_first[rank]->submaterials.size();
            if (size > (steps.empty() ? 0 : steps.back().first)) steps.emplace_back(size, rank);
        }
        const size_t reach = steps.empty() ? 0 : steps.back().first;
        const auto sub_material = [&](size_t p) -> Vemo3DMaterial* {
            size_t best_rank = SIZE_MAX, best_id = 0;
            for (uint32_t i = id_start[p]; i < id_start[p + 1]; ++i) {
                const size_t id = size_t(ids[i]);
                if (id >= reach) continue;
                const auto step = std::upper_bound(steps.begin(), steps.end(), id,
                                                   [](size_t value, const auto& s) { return value < s.first; });
                if (step->second <= best_rank) {
                    best_rank = step->second;
                    best_id = id;
                }
            }
            return best_rank == SIZE_MAX ? nullptr : latest_first[best_rank]->submaterials[best_id];
        };
        const auto has_sub_material = [&](size_t p) {
            for (uint32_t i = id_start[p]; i < id_start[p + 1]; ++i)
                if (size_t(ids[i]) < reach) return true;
            return false;
        };
        Vemo3DMaterial* const plain = latest_first.back()->material;
        if (plain) {
            for (size_t p = 0; p < stop; ++p)
                if (!decided[p]) polygons[first + p].set_material(has_sub_material(p) ? sub_material(p) : plain);
            break;
        }
        // The groups this batch reaches are decided to its end; their polygons beyond it lie
        // beyond every earlier batch too.
        for (auto group = by_lowest.begin(); group != by_lowest.end() && size_t(group->first) < reach;) {
            for (const uint32_t p : group->second) {
                if (p >= stop || decided[p]) continue;
                polygons[first + p].set_material(sub_material(p));
                decided[p] = true;
            }
            group = by_lowest.erase(group);
        }
    }
    ref_batches.clear();
}

bool VemoASEConverter::unlock_materials(bool mark) {
    if (materials_unlocked) return false;
    materials_unlocked = true;
    bool marked = false;
    auto release = [mark, &marked](Vemo3DMaterial* m, bool created) {
        if (!m) return;
        if (mark && created) {
            m->light_mode = 1;
            m->modified = true;
            marked = true;
        }
        m->db_unlock();
    };
    for (VemoASEMatConvert& rec : ase_materials) {
        release(rec.material, rec.created);
        rec.material = nullptr;
        for (size_t i = 0; i < rec.submaterials.size(); ++i) {
            release(rec.submaterials[i], i < rec.submaterial_created.size() && rec.submaterial_created[i]);
            rec.submaterials[i] = nullptr;
        }
    }
    for (Vemo3DMaterial* m : replaced_materials) m->db_unlock();
    replaced_materials.clear();
    for (VemoASEMatMap& map : maps) map.material = nullptr;
    return marked;
}
