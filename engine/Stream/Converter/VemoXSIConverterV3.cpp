/*
 * Imports dotXSI version 3 text in three passes over the whole text, each starting again at its
 * first byte: the image library maps image names to files, the material library makes or reuses
 * materials and records each one's chunk id by name, and the models give meshes and curves. The
 * passes rely on that order, since shaders look up image files and polygon lists look up material
 * ids that earlier passes recorded. Models nest: each one's transforms join a shared list while
 * its block is read and leave it at its end. Each mesh shape composes that list into one point
 * matrix and one normal turn before its points are read. Polygon, triangle and strip lists then
 * add polygons whose indices are offset by the bases of the inherited shape choice, and each
 * finished mesh is turned round when mirrored and checked against its own points and normals.
 */
#include "Stream/Converter/VemoXSIConverterV3.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "Core/VemoError.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"

namespace {

// Both lock flags together: a shape is held this way while its arrays or polygon lists are
// appended to.
constexpr uint16_t lock_read_write = VemoEngineImplementation::lock_read | VemoEngineImplementation::lock_write;

}  // namespace

VemoXSIConverterV3::VemoXSIConverterV3(VemoStreamOperators* s, Vemo3DShape* target) : VemoXSIConverter(s, target) {}

VemoXSIConverterV3::~VemoXSIConverterV3() = default;

// A true version3 gives this importer; otherwise the base importer, which reads frames instead of
// models.
std::unique_ptr<Vemo3DShapeConverter> VemoXSIConverterV3::make(bool version3, VemoStreamOperators* s,
                                                              Vemo3DShape* target) {
    if (version3) return std::make_unique<VemoXSIConverterV3>(s, target);
    return std::make_unique<VemoXSIConverter>(s, target);
}

void VemoXSIConverterV3::scan_xsi() {
    using Pass = void (VemoXSIConverterV3::*)();
    // Image library first, then materials, then models: fill_material reads image_files and
    // read_list_header reads material_ids, so a pass finds only what the passes before it
    // recorded.
    const std::pair<Pass, const char*> passes[] = {{&VemoXSIConverterV3::scan_images, "the image library"},
                                                    {&VemoXSIConverterV3::scan_materials, "the material library"},
                                                    {&VemoXSIConverterV3::scan_geometry, "the models"}};
    for (const auto& [pass, what] : passes) {
        // A fresh cursor at the text's first byte for each pass, so libraries and models may stand
        // in any order in the file.
        cursor = VemoTextCursor(text_start, text_end);
        try {
            (this->*pass)();
        } catch (const VemoError& e) {
            // An error inside the pass ends this pass only; the program is told where.
            warn_scan_error(e, what);
        } catch (...) {
            // The end of the text ends this pass only.
        }
        transforms.clear();
    }
}

void VemoXSIConverterV3::scan_images() {
    std::string_view word;
    // Passes over every keyword and each "}" until the library's keyword; with no library, the end
    // of the text ends the pass with nothing recorded.
    do {
        while (get_keyword(word)) {
        }
    } while (word != "XSI_ImageLibrary");
    move_to_block_start();
    // The library's own count bounds the loop: a "}" or another keyword does not lower it, only
    // each XSI_Image does.
    VemoLong n = get_integer();
    while (n > 0) {
        if (get_keyword(word) || word != "XSI_Image") continue;
        --n;
        const std::string name(get_name());
        move_to_block_start();
        // The first quoted string in an image's block is its file; a name met twice keeps the
        // later file.
        image_files[name] = std::string(get_string());
        skip_rest_of_block();
    }
}

void VemoXSIConverterV3::scan_materials() {
    VemoDataBase* db = shape_database();
    // Without a database, material_ids stays empty, so every polygon list later gets no material.
    if (!db) return;
    std::string_view word;
    do {
        while (get_keyword(word)) {
        }
    } while (word != "SI_MaterialLibrary");
    move_to_block_start();
    VemoLong n = get_integer();
    while (n > 0) {
        if (get_keyword(word) || word != "XSI_Material") continue;
        --n;
        const std::string name(get_name());
        move_to_block_start();
        constexpr VemoULong type = Vemo3DMaterial::chunk_type_id;
        VemoDBLockGuard<Vemo3DMaterial> material;
        bool fill = false;
        // mat_conv_mode 1 fills a material only when no object of that name existed before, 2
        // takes an existing one and never fills it, 3 fills one under the name unique_object_name
        // gives, 4 fills the one of that name; any other mode takes none.
        switch (mat_conv_mode) {
        case 1:
            fill = !db->object_exists(type, name);
            material = get_object<Vemo3DMaterial>(type, name);
            break;
        case 2:
            if (db->object_exists(type, name)) material = get_object<Vemo3DMaterial>(type, name);
            break;
        case 3: {
            material = get_object<Vemo3DMaterial>(type, unique_object_name(type, name, ".", 0));
            fill = true;
            break;
        }
        case 4:
            material = get_object<Vemo3DMaterial>(type, name);
            fill = true;
            break;
        default:
            break;
        }
        // Every library entry is recorded, one without an object as -1, so that a list naming it
        // gets none; a name met twice keeps the later id.
        material_ids[name] = material ? chunk_id_of(material.get()) : -1;
        if (material) ++materials_read;
        // A material not filled keeps its contents; its shader blocks are passed over with the
        // rest of the entry.
        if (!fill) {
            skip_rest_of_block();
            continue;
        }
        std::string_view inner;
        // Reads up to the entry's closing "}"; each XSI_Shader fills the same material, so a later
        // shader overwrites what an earlier one set.
        while (!get_keyword(inner)) {
            if (inner == "XSI_Shader") fill_material(*material);
        }
    }
}

// Reads a shader's header (a name, a string, an integer, then the counts of parameters and
// connections), then that many entries, each a name, a type and a value whose form the type sets.
void VemoXSIConverterV3::fill_material(Vemo3DMaterial& m) {
    get_name();
    m.light_mode = 2;
    get_string();
    get_integer();
    const int64_t parameters = get_integer();
    const int64_t connections = get_integer();
    const int64_t entries = parameters + connections;
    bool diffuse_in_use = true, specular_in_use = true, incandescence_in_use = true;
    float f = 0.0f;
    VemoLong i = 0;
    // Colour and "shiny" entries take f and the in-use flags take i, the latest value of that form
    // read; a negative sum of the counts reads no entries.
    for (int64_t e = 0; e < entries; ++e) {
        const std::string_view name = get_string();
        const std::string_view type = get_string();
        if (type == "FLOAT")
            f = get_float();
        else if (type == "INTEGER" || type == "BOOLEAN")
            i = get_integer();
        else
            get_string();

        if (name == "color.red") {
            // Only color.red switches light_mode; the other color channels go to the same diffuse
            // fields as the diffuse ones.
            m.light_mode = 0;
            m.diffuse.red = f;
        } else if (name == "diffuse.red") {
            m.diffuse.red = f;
        } else if (name == "diffuse.green" || name == "color.green") {
            m.diffuse.green = f;
        } else if (name == "diffuse.blue" || name == "color.blue") {
            m.diffuse.blue = f;
        } else if (name == "diffuse.alpha" || name == "color.alpha") {
            m.diffuse.alpha = f;
        } else if (name == "ambience.red") {
            m.ambient.red = f;
        } else if (name == "ambience.green") {
            m.ambient.green = f;
        } else if (name == "ambience.blue") {
            m.ambient.blue = f;
        } else if (name == "ambience.alpha") {
            m.ambient.alpha = f;
        } else if (name == "specular.red") {
            m.specular.red = f;
        } else if (name == "specular.green") {
            m.specular.green = f;
        } else if (name == "specular.blue") {
            m.specular.blue = f;
        } else if (name == "specular.alpha") {
            m.specular.alpha = f;
        } else if (name == "incandescence.red") {
            m.emission.red = f;
        } else if (name == "incandescence.green") {
            m.emission.green = f;
        } else if (name == "incandescence.blue") {
            m.emission.blue = f;
        } else if (name == "incandescence.alpha") {
            m.emission.alpha = f;
        } else if (name == "shiny") {
            m.shininess = f;
        } else if (name == "diffuse_inuse") {
            diffuse_in_use = i != 0;
        } else if (name == "specular_inuse") {
            specular_in_use = i != 0;
        } else if (name == "incand_inuse") {
            incandescence_in_use = i != 0;
        } else if (name == "tex") {
            // For "tex" the second string names a library image; a name not recorded there gives
            // an empty file, for which find_map finds no canvas, yet the pair is still recorded.
            const std::string file = image_files[std::string(type)];
            related_texturefile.push_back({file, chunk_id_of(&m)});
            if (VemoDBLockGuard<VemoCanvas> canvas = find_map(file)) m.set_texture(canvas.get());
        }
    }
    // The in-use flags act after all entries, so a cleared flag turns its colour black whatever
    // order it stood in.
    const VemoFARGBColor black{{0.0f, 0.0f, 0.0f}, 1.0f};
    if (!diffuse_in_use) m.diffuse = black;
    if (!specular_in_use) m.specular = black;
    if (!incandescence_in_use) m.emission = black;
    skip_rest_of_block();
    m.modified = true;
}

// The loop has no exit of its own: the end of the text, caught in scan_xsi, ends the pass; nested
// models are read by scan_model inside their parent's block.
void VemoXSIConverterV3::scan_geometry() {
    std::string_view word;
    for (;;) {
        do {
            while (get_keyword(word)) {
            }
        } while (word != "SI_Model");
        move_to_block_start();
        scan_model();
    }
}

void VemoXSIConverterV3::scan_model() {
    // Each model, nested or not, takes one nesting level, so the cursor's limit bounds how deep
    // models go.
    NestingLevel level(cursor);
    // Transforms this model pushes are dropped when it ends, on return or on an error passing
    // through, so they place only its own meshes and those of models nested in it.
    const size_t open = transforms.size();
    struct DropTransforms {
        std::deque<VemoXSIConverterV3Transform>& list;
        size_t keep;
        ~DropTransforms() {
            if (list.size() > keep) list.resize(keep);
        }
    } drop{transforms, open};

    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "SI_Model") {
            move_to_block_start();
            scan_model();
        } else if (word == "SI_Transform") {
            // The pose a model was bound in is no part of its place: only its own transform
            // moves its meshes.
            const bool base_pose = get_name().starts_with("BASEPOSE");
            move_to_block_start();
            if (base_pose) {
                skip_rest_of_block();
                continue;
            }
            // prepare runs before the transform is pushed; whatever the block holds after the nine
            // numbers is passed over.
            VemoXSIConverterV3Transform t;
            t.sx = get_float();
            t.sy = get_float();
            t.sz = get_float();
            t.rx = get_float();
            t.ry = get_float();
            t.rz = get_float();
            t.tx = get_float();
            t.ty = get_float();
            t.tz = get_float();
            t.prepare();
            transforms.push_back(t);
            skip_rest_of_block();
        } else if (word == "SI_Mesh") {
            scan_mesh();
        } else if (word == "XSI_CurveList") {
            // Curves are read only in curve_conv_mode 1 with a database; otherwise the next
            // keyword search passes over the list's block.
            if (curve_conv_mode == 1 && shape_database()) scan_curves();
        }
    }
}

void VemoXSIConverterV3::place_shape() {
    // A model's transform places it in its parent's frame: a point goes through the innermost
    // model's transform first, then through each enclosing one; a normal likewise through their
    // transposed inverses.
    shape_placement = VemoMatrix_4x4::identity();
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // From the innermost transform outward: with an outer A and an inner B, shape_placement
    // applies B then A, and turn becomes A's normal matrix times B's, so B's acts on a normal
    // first; turn stays in doubles until the end.
    for (auto t = transforms.rbegin(); t != transforms.rend(); ++t) {
        shape_placement = vrf_then(shape_placement, t->matrix);
        const auto& n = t->normal_matrix.m;
        double next[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) next[i][j] = n[i][0] * turn[0][j] + n[i][1] * turn[1][j] + n[i][2] * turn[2][j];
        std::memcpy(turn, next, sizeof turn);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) shape_normal_turn[i][j] = float(turn[i][j]);
}

// Multiplies four floats in place by the current shape's placement, so place_shape must have run
// first.
void VemoXSIConverterV3::transform(float* p) const { shape_placement.multiply(p); }

// Uses only the 3x3 turn, so no translation moves a normal; the result is normalized, since a
// scaling transform changes its length.
void VemoXSIConverterV3::transform_normal(Vemo3DVector& v) const {
    const auto& n = shape_normal_turn;
    const float x = v.x, y = v.y, z = v.z;
    v.x = n[0][0] * x + n[0][1] * y + n[0][2] * z;
    v.y = n[1][0] * x + n[1][1] * y + n[1][2] * z;
    v.z = n[2][0] * x + n[2][1] * y + n[2][2] * z;
    v.normalize();
}

void VemoXSIConverterV3::scan_mesh() {
    // This mesh's polygons start at first_polygon, for reverse_windings and check_mesh_indices
    // below.
    choose_mesh_shape(get_name());
    const size_t first_polygon = shape->polygons.size();
    // Reset so that a mesh without SI_Shape inherits no reversal or flat state from the mesh
    // before it.
    mesh_flat = false;
    mesh_orientation = 1;
    move_to_block_start();
    std::vector<float> uvs;
    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "SI_Shape") {
            // Each SI_Shape replaces the texture coordinates, so a polygon list uses those of the
            // latest shape before it.
            uvs.clear();
            move_to_block_start();
            scan_shape(uvs);
        } else if (word == "SI_PolygonList") {
            move_to_block_start();
            scan_polygonlist(uvs);
        } else if (word == "SI_TriangleList") {
            move_to_block_start();
            scan_trianglelist(uvs);
        } else if (word == "SI_TriStripList") {
            move_to_block_start();
            scan_tristriplist(uvs);
        }
    }
    // A negative product (an odd number of mirroring transforms) reverses; zero, a flattened axis,
    // leaves the windings.
    if (mesh_orientation < 0) reverse_windings(first_polygon);
    check_mesh_indices(first_polygon);
}

void VemoXSIConverterV3::scan_shape(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    get_integer();
    get_string();

    // Each array: its count, its kind, for texture coordinates the name of their projection, and
    // the values. The kind says how many numbers make one entry, whatever the arrays' order.
    bool first_uvs = true;
    // Two mirroring transforms give +1 and no reversal; one flattening transform gives 0 and sets
    // mesh_flat, so add_polygon gives the corners no normal.
    mesh_orientation = 1;
    mesh_flat = false;
    for (const VemoXSIConverterV3Transform& t : transforms) {
        mesh_orientation *= orientation_of(t.matrix);
        mesh_flat |= t.flat;
    }
    place_shape();
    for (;;) {
        advance_to_keychar();
        // A "}" in place of an array's count ends the shape.
        if (cursor.peek() == '}') {
            cursor.next();
            break;
        }
        const VemoLong n = get_integer();
        const std::string_view kind = get_string();
        if (kind == "POSITION") {
            for (VemoLong i = 0; i < n; ++i) {
                Vemo3DPoint p;
                p.x = get_float();
                p.y = get_float();
                // The file's z enters negated, for points, normals and curve points alike, before
                // any placement.
                p.z = -get_float();
                p.w = 1.0f;
                transform(p.data());
                // The stored point has w 1, whatever the multiplication left there.
                p.w = 1.0f;
                shape->points.push_back(p);
            }
        } else if (kind == "NORMAL") {
            for (VemoLong i = 0; i < n; ++i) {
                Vemo3DVector v;
                v.x = get_float();
                v.y = get_float();
                v.z = -get_float();
                v.w = 0.0f;
                transform_normal(v);
                shape->normals.push_back(v);
            }
        } else if (kind == "COLOR") {
            for (VemoLong i = 0; i < n; ++i) {
                VemoFARGBColor c;
                c.red = get_float();
                c.green = get_float();
                c.blue = get_float();
                c.alpha = get_float();
                shape->colors.push_back(c);
            }
        } else if (kind.substr(0, 12) == "TEX_COORD_UV") {
            if (string_follows()) get_string();
            // The first set of texture coordinates is the one polygons take.
            for (VemoLong i = 0; i < n; ++i) {
                const float u = get_float();
                const float v = get_float();
                // Later sets are still read, so that the cursor reaches the next array.
                if (!first_uvs) continue;
                uvs.push_back(u);
                uvs.push_back(-v);
            }
            first_uvs = false;
        } else {
            // An array of a kind not known here: its entries' width is unknown.
            skip_rest_of_block();
            // Arrays after an unknown one are lost: the rest of the shape, its "}" included, was
            // passed over.
            break;
        }
    }
    lock.release();
}

// An index takes at least one byte, so a count whose entries times per_item exceed the bytes left
// is a format error: 1000 triangles need 3000 indices, too many with 2000 bytes left. A count of
// zero or below reads none.
size_t VemoXSIConverterV3::read_index_count(int64_t per_item) {
    const VemoLong n = get_integer();
    if (n <= 0) return 0;
    if (int64_t(n) * per_item > int64_t(text_end - cursor.position())) VEMO_RAISE(vrx_Err_BadFormat);
    return size_t(n);
}

VemoDBLockGuard<Vemo3DMaterial> VemoXSIConverterV3::read_list_header(Corners& c) {
    const std::string_view elements = get_string();
    // The elements string names by substring which index lists follow the points, so
    // "TEX_COORD_UV1" also counts as texture coordinates.
    c.normals = elements.find("NORMAL") != std::string_view::npos;
    c.colors = elements.find("COLOR") != std::string_view::npos;
    c.uvs = elements.find("TEX_COORD_UV") != std::string_view::npos;
    // Lists of version 3.0 name no material.
    if (!string_follows()) return {};
    const std::string name(get_string());
    VemoDataBase* db = shape_database();
    if (!db) return {};
    // Only a material the library defined: any other name gives none.
    const auto found = material_ids.find(name);
    // The id must be recorded, not -1, and still name an object of the database.
    if (found == material_ids.end() || found->second == -1 ||
        !db->object_exists(Vemo3DMaterial::chunk_type_id, found->second))
        return {};
    return get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, found->second);
}

// Reads n point indices, then n each for normals, colours and texture coordinates in that order,
// each only when the header named it.
void VemoXSIConverterV3::read_corners(Corners& c, size_t n) {
    const auto read = [this, n](std::vector<VemoLong>& list) {
        list.clear();
        for (size_t i = 0; i < n; ++i) list.push_back(get_index());
    };
    read(c.point);
    if (c.normals) read(c.normal);
    if (c.colors) read(c.color);
    if (c.uvs) read(c.uv);
}

void VemoXSIConverterV3::add_polygon(const Corners& c, const size_t* at, size_t n, Vemo3DMaterial* material,
                                     const std::vector<float>& uvs) {
    // Three or more corners all on one point make no polygon and are counted; fewer corners, or
    // only two alike, pass.
    if (n >= 3 && std::all_of(at + 1, at + n, [&](size_t k) { return c.point[k] == c.point[at[0]]; })) {
        ++one_point_polygons;
        return;
    }
    Vemo3DPolygon& polygon = shape->polygons.emplace_back();
    polygon.set_material(material);
    polygon.vertices.resize(n);
    const size_t pairs = uvs.size() / 2;
    for (size_t j = 0; j < n; ++j) {
        Vemo3DPolygonVertex& v = polygon.vertices[j];
        const size_t k = at[j];
        // Point 3 with point_base 100 becomes 103; a negative index becomes one the sanitiser
        // drops.
        v.point = based_index(c.point[k], point_base);
        // A list without normals, or a mesh under a flattening transform, gives the corner no
        // normal.
        v.normal = c.normals && !mesh_flat ? based_index(c.normal[k], normal_base) : no_normal;
        if (c.colors) v.color = based_index(c.color[k], color_base);
        if (c.uvs) {
            const VemoLong t = c.uv[k];
            // An index outside the first set's pairs leaves the corner's coordinates as they were:
            // with 4 pairs, index 4 is passed over.
            if (t < 0 || size_t(t) >= pairs) continue;
            v.u = uvs[2 * size_t(t)];
            v.v = uvs[2 * size_t(t) + 1];
        }
    }
}

void VemoXSIConverterV3::scan_polygonlist(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    const VemoLong count = get_integer();
    Corners corners;
    VemoDBLockGuard<Vemo3DMaterial> material = read_list_header(corners);
    // An integer passed over: the corner total comes from the vertex counts read below.
    get_integer();

    // Every index is read before a polygon is made, so that a list cut short adds none.
    std::vector<size_t> sizes;
    int64_t vertices = 0;
    for (VemoLong i = 0; i < count; ++i) {
        // Given the corners counted so far, read_vertex_count keeps the total within what the rest
        // of the text could hold.
        const VemoLong k = read_vertex_count(vertices);
        vertices += k;
        sizes.push_back(size_t(k));
    }
    read_corners(corners, size_t(vertices));
    std::vector<size_t> at;
    size_t next = 0;
    // Corners run consecutively: sizes 3 and 4 give positions 0 to 2, then 3 to 6; a size of 0
    // makes no polygon.
    for (const size_t k : sizes) {
        at.resize(k);
        for (size_t j = 0; j < k; ++j) at[j] = next + j;
        next += k;
        if (k > 0) add_polygon(corners, at.data(), k, material.get(), uvs);
    }
    skip_rest_of_block();
    lock.release();
}

void VemoXSIConverterV3::scan_trianglelist(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    const size_t count = read_index_count(3);
    Corners corners;
    VemoDBLockGuard<Vemo3DMaterial> material = read_list_header(corners);
    read_corners(corners, 3 * count);
    for (size_t i = 0; i < count; ++i) {
        // Triangle i takes corners 3i, 3i+1 and 3i+2 of each list.
        const size_t at[3] = {3 * i, 3 * i + 1, 3 * i + 2};
        add_polygon(corners, at, 3, material.get(), uvs);
    }
    skip_rest_of_block();
    lock.release();
}

void VemoXSIConverterV3::scan_tristriplist(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    get_integer();  // the strip count: the list itself holds them
    Corners corners;
    VemoDBLockGuard<Vemo3DMaterial> material = read_list_header(corners);
    std::string_view word;
    // Each SI_TriStrip has its own count and index lists; the list's "}" ends the loop.
    while (!get_keyword(word)) {
        if (word != "SI_TriStrip") continue;
        move_to_block_start();
        const size_t n = read_index_count(1);
        read_corners(corners, n);
        // Triangle k of a strip is made of its corners k, k + 1 and k + 2, every second one
        // turned so that all face the same way; one that repeats a point only joins two runs.
        for (size_t k = 0; k + 2 < n; ++k) {
            // Corners 0 to 4 give (0,1,2), (2,1,3) and (2,3,4).
            const size_t at[3] = {k % 2 ? k + 1 : k, k % 2 ? k : k + 1, k + 2};
            const VemoLong a = corners.point[at[0]], b = corners.point[at[1]], c = corners.point[at[2]];
            // Triangles repeating a point are left out here and not counted, unlike those
            // add_polygon drops.
            if (a == b || b == c || a == c) continue;
            add_polygon(corners, at, 3, material.get(), uvs);
        }
        skip_rest_of_block();
    }
    lock.release();
}

void VemoXSIConverterV3::check_mesh_indices(size_t first_polygon) {
    // Polygons with a point outside the mesh go first, so the normal check sees only those kept.
    drop_polygons_outside_mesh(first_polygon);
    if (first_polygon >= shape->polygons.size()) return;
    const VemoULong normals = VemoULong(shape->normals.size());
    // The shape's normals at the end of this mesh are all it has so far: a corner index at or past
    // them becomes the largest VemoULong.
    for (auto p = shape->polygons.begin() + std::ptrdiff_t(first_polygon); p != shape->polygons.end(); ++p)
        for (Vemo3DPolygonVertex& v : p->vertices)
            if (v.normal >= normals) v.normal = std::numeric_limits<VemoULong>::max();
    drop_colors_outside_object(first_polygon);
}

// Entered after XSI_CurveList: each SI_NurbsCurve of the list goes into the database's curve of
// its name.
void VemoXSIConverterV3::scan_curves() {
    move_to_block_start();
    std::string_view word;
    while (!get_keyword(word)) {
        if (word != "SI_NurbsCurve") continue;
        const std::string name(get_name());
        VemoDBLockGuard<VemoCurve> curve = get_object<VemoCurve>(VemoCurve::chunk_type_id, name);
        created_curves.push_back(chunk_id_of(curve.get()));
        // Three integers before the knot count are passed over; the knots are read and dropped,
        // and only the control points are kept.
        get_integer();
        get_integer();
        get_integer();
        const VemoLong knots = get_integer();
        for (VemoLong i = 0; i < knots; ++i) get_float();
        const VemoLong n = get_integer();
        for (VemoLong i = 0; i < n; ++i) {
            const float x = get_float();
            const float y = get_float();
            const float z = get_float();
            const float w = get_float();
            // Control points keep their fourth value and enter with z negated, as mesh points do.
            curve->points.emplace_back(x, y, -z, w);
        }
        curve->modified = true;
        skip_rest_of_block();
    }
}
