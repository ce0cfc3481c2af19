#include "Stream/Converter/VemoXSIConverterV3.h"

#include "Core/VemoError.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"

namespace {

constexpr uint16_t lock_read_write = VemoEngineImplementation::lock_read | VemoEngineImplementation::lock_write;

}  // namespace

VemoXSIConverterV3::VemoXSIConverterV3(VemoStreamOperators* s, Vemo3DShape* target) : VemoXSIConverter(s, target) {}

VemoXSIConverterV3::~VemoXSIConverterV3() = default;

std::unique_ptr<Vemo3DShapeConverter> VemoXSIConverterV3::make(bool version3, VemoStreamOperators* s,
                                                              Vemo3DShape* target) {
    if (version3) return std::make_unique<VemoXSIConverterV3>(s, target);
    return std::make_unique<VemoXSIConverter>(s, target);
}

void VemoXSIConverterV3::scan_xsi() {
    using Pass = void (VemoXSIConverterV3::*)();
    for (Pass pass : {&VemoXSIConverterV3::scan_images, &VemoXSIConverterV3::scan_materials,
                      &VemoXSIConverterV3::scan_geometry}) {
        cursor = VemoTextCursor(text_start, text_end);
        try {
            (this->*pass)();
        } catch (...) {
            // The end of the text or an error inside the pass ends this pass only.
        }
        transforms.clear();
    }
}

void VemoXSIConverterV3::scan_images() {
    std::string_view word;
    do {
        while (get_keyword(word)) {
        }
    } while (word != "XSI_ImageLibrary");
    move_to_block_start();
    VemoLong n = get_integer();
    while (n > 0) {
        if (get_keyword(word) || word != "XSI_Image") continue;
        --n;
        const std::string name(get_name());
        move_to_block_start();
        image_files[name] = std::string(get_string());
        skip_rest_of_block();
    }
}

void VemoXSIConverterV3::scan_materials() {
    VemoDataBase* db = shape_database();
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
        switch (mat_conv_mode) {
        case 1:
            fill = !db->object_exists(type, name);
            material = get_object<Vemo3DMaterial>(type, name);
            break;
        case 2:
            if (db->object_exists(type, name)) material = get_object<Vemo3DMaterial>(type, name);
            break;
        case 3: {
            std::string unique = name;
            for (VemoLong j = 0; db->object_exists(type, unique); ++j) unique = name + "." + std::to_string(j);
            material = get_object<Vemo3DMaterial>(type, unique);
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
        material_ids[name] = material ? chunk_id_of(material.get()) : -1;
        if (!fill) {
            skip_rest_of_block();
            continue;
        }
        std::string_view inner;
        while (!get_keyword(inner)) {
            if (inner == "XSI_Shader") fill_material(*material);
        }
    }
}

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
            const std::string file = image_files[std::string(type)];
            related_texturefile.push_back({file, chunk_id_of(&m)});
            if (VemoDBLockGuard<VemoCanvas> canvas = find_map(file)) m.set_texture(canvas.get());
        }
    }
    const VemoFARGBColor black{{0.0f, 0.0f, 0.0f}, 1.0f};
    if (!diffuse_in_use) m.diffuse = black;
    if (!specular_in_use) m.specular = black;
    if (!incandescence_in_use) m.emission = black;
    skip_rest_of_block();
    m.modified = true;
}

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
    NestingLevel level(cursor);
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
            move_to_block_start();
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
            if (curve_conv_mode == 1 && shape_database()) scan_curves();
        }
    }
}

void VemoXSIConverterV3::transform(float* p) const {
    for (const VemoXSIConverterV3Transform& t : transforms) t.matrix.multiply(p);
}

void VemoXSIConverterV3::scan_mesh() {
    choose_mesh_shape(get_name());
    move_to_block_start();
    std::vector<float> uvs;
    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "SI_Shape") {
            uvs.clear();
            move_to_block_start();
            scan_shape(uvs);
        } else if (word == "SI_PolygonList") {
            move_to_block_start();
            scan_polygonlist(uvs);
        }
    }
}

void VemoXSIConverterV3::scan_shape(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    get_integer();
    get_string();

    VemoLong n = get_integer();
    get_string();
    for (VemoLong i = 0; i < n; ++i) {
        Vemo3DPoint p;
        p.x = get_float();
        p.y = get_float();
        p.z = -get_float();
        p.w = 1.0f;
        transform(p.data());
        p.w = 1.0f;
        shape->points.push_back(p);
    }
    advance_to_keychar();
    if (cursor.peek() == '}') {
        cursor.next();
        lock.release();
        return;
    }

    n = get_integer();
    get_string();
    for (VemoLong i = 0; i < n; ++i) {
        Vemo3DVector v;
        v.x = get_float();
        v.y = get_float();
        v.z = -get_float();
        v.w = 0.0f;
        transform(v.data());
        v.w = 0.0f;
        shape->normals.push_back(v);
    }
    advance_to_keychar();
    if (cursor.peek() == '}') {
        cursor.next();
        lock.release();
        return;
    }

    n = get_integer();
    get_string();
    get_string();
    for (VemoLong i = 0; i < n; ++i) {
        const float u = get_float();
        const float v = get_float();
        uvs.push_back(u);
        uvs.push_back(-v);
    }
    skip_rest_of_block();
    lock.release();
}

void VemoXSIConverterV3::scan_polygonlist(std::vector<float>& uvs) {
    VemoImpLock lock(*shape, lock_read_write);
    const VemoLong count = get_integer();
    const std::string_view attributes = get_string();
    const bool has_normals = attributes.find("NORMAL") != std::string_view::npos;
    const bool has_uvs = attributes.find("TEX_COORD_UV") != std::string_view::npos;
    const std::string material_name(get_string());
    get_integer();

    VemoDBLockGuard<Vemo3DMaterial> material;
    if (VemoDataBase* db = shape_database()) {
        // A name the library did not define maps to id 0, as the format's writers expect.
        const VemoLong id = material_ids.try_emplace(material_name, 0).first->second;
        if (id != -1 && db->object_exists(Vemo3DMaterial::chunk_type_id, id))
            material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, id);
    }

    const size_t first = shape->polygons.size();
    int64_t vertices = 0;
    for (VemoLong i = 0; i < count; ++i) {
        const VemoLong k = read_vertex_count(vertices);
        vertices += k;
        Vemo3DPolygon& polygon = shape->polygons.emplace_back();
        polygon.set_material(material.get());
        polygon.vertices.resize(size_t(k));
    }
    const size_t last = shape->polygons.size();

    for (size_t p = first; p < last; ++p)
        for (Vemo3DPolygonVertex& v : shape->polygons[p].vertices) v.point = based_index(get_integer(), point_base);
    if (has_normals)
        for (size_t p = first; p < last; ++p)
            for (Vemo3DPolygonVertex& v : shape->polygons[p].vertices)
                v.normal = based_index(get_integer(), normal_base);
    if (has_uvs) {
        const size_t pairs = uvs.size() / 2;
        for (size_t p = first; p < last; ++p)
            for (Vemo3DPolygonVertex& v : shape->polygons[p].vertices) {
                const VemoLong t = get_integer();
                if (t < 0 || size_t(t) >= pairs) continue;
                v.u = uvs[2 * size_t(t)];
                v.v = uvs[2 * size_t(t) + 1];
            }
    }
    skip_rest_of_block();
    lock.release();
}

void VemoXSIConverterV3::scan_curves() {
    move_to_block_start();
    std::string_view word;
    while (!get_keyword(word)) {
        if (word != "SI_NurbsCurve") continue;
        const std::string name(get_name());
        VemoDBLockGuard<VemoCurve> curve = get_object<VemoCurve>(VemoCurve::chunk_type_id, name);
        created_curves.push_back(chunk_id_of(curve.get()));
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
            curve->points.emplace_back(x, y, -z, w);
        }
        curve->modified = true;
        skip_rest_of_block();
    }
}
