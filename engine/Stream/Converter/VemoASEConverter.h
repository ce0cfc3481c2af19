// VemoASEConverter: the importer of ASCII scene exports (text that starts with
// "*3DSMAX_ASCIIEXPORT"): meshes with normals, texture coordinates and vertex colours become 3D
// shapes, the material list becomes 3D materials with their diffuse maps, and mesh animations
// become morph animation definitions. It never reports a damaged file: the end of the text, and
// any error met while scanning, end the import with what was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/Vemo3DVector.h"
#include "Core/VemoMatrix_4x4.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Converter/VemoASEMapUVW.h"
#include "Stream/Converter/VemoASEMatConvert.h"
#include "Stream/Converter/VemoASEMatMap.h"
#include "Stream/Converter/VemoASEMatPolyID.h"
#include "Stream/Converter/VemoASENormal.h"
#include "Stream/Converter/VemoASETempDuplicatedVertex.h"
#include "Stream/Converter/VemoASETokenizer.h"

class Vemo3DMaterial;

class VemoASEConverter : public Vemo3DShapeConverter {
public:
    VemoASEConverter(VemoStreamOperators* stream, Vemo3DShape* shape);
    // Releases the materials still held, without touching them.
    ~VemoASEConverter() override;

    // Reads the whole text; only a text that cannot be held in memory or a stream error is
    // raised, before anything is made.
    void convert() override;
    // Folds the copies made for normals back, prepares the shape and records its maps.
    void finalize_shape() override;
    // Gives the created materials vertex-colour lighting when every shape had colours, releases
    // the materials, then the shared finishing work.
    void post_process() override;

protected:
    // Scene level.
    void scan_ase();
    void scan_group();
    void scan_geomobject();
    void scan_transform();
    // A keyword nobody reads.
    void skip(bool has_block) { tokens->skip_unhandled(has_block); }

    // Mesh level: into the current shape, or into current_frame while an animation is read.
    void scan_mesh();
    void scan_vertex_list();
    void scan_face_list();
    void scan_mapvertex();
    void scan_facevertex();
    void scan_colorvertex();
    void scan_colorface_list();
    void scan_normal_list();
    // Puts the normals of one MESH_NORMALS block (normal_lines) in, for an object of n points:
    // the first of each vertex at its point, every one on a copy of the point that the faces
    // using it take.
    void place_normals(size_t n);
    void reject_bad_faces();
    // Marks the corners of the object's faces whose point lies past the shape's points (the
    // object's own, as no later object's are read yet), for the sanitiser to drop their faces.
    // Done before each of the object's normal blocks adds copies of its points behind them, on
    // the faces read since the last block: the points only grow, so a face found sound stays so.
    void mark_foreign_points();
    // At the end of an object: marks as above and counts the faces marked, by either call, or
    // holding a negative corner (bad_index_polygons); a colour index outside the colours becomes
    // 0, the index of a corner without a colour (counted in bad_color_indices); a corner that no
    // normal line named takes its point's first normal (no_normal when the file gave none).
    void check_object_indices();
    void merge_duplicated_vertices();

    // Materials.
    void scan_material_list();
    void scan_material();
    void scan_map();
    void prepare_maps();
    // Gives the object's polygons read so far the materials of the MATERIAL_REF lines met since
    // polygons were last read (pending_material_refs), as applying each in turn would; run
    // before an object's faces, at its end and when its shape is finished, so that many
    // references cost in step with the text.
    void apply_material_refs();
    // Before an object's faces: the references met since polygons were last read are kept, as a
    // batch, for the polygons read so far, and applied with the object's later ones.
    void close_material_refs();
    // Releases every material lock; with mark, the materials this import made get light mode 1.
    // Whether any material was so changed.
    bool unlock_materials(bool mark);

    // Mesh animation.
    // A MESH_ANIMATION block (has_block: its brace follows the keyword directly).
    void scan_animation(bool has_block);
    // Takes the morph definition that anim_conv_mode asks for as the held object; false when
    // the mode takes none.
    bool take_morph_definition();
    // Before the shape's unused points go: the frames read for the shape get a vertex for each
    // point their object keeps, their own or, where they have none, the point itself, and the
    // part of the shape's points these stand for; their normals and colours likewise become the
    // part of the shape's lists that their object's span, in the shape's final numbering.
    void fit_frames_to_shape();
    // While the frames' normals still follow the numbering the file's normals were read in: for
    // each normal of the shape, the index it had before the sanitiser renumbered the normals
    // (no_normal for one made from faces). before is the polygon list as it was then; the
    // polygons since are those of it that were kept, in the same order.
    void note_normal_sources(const std::vector<Vemo3DPolygon>& before);
    std::vector<VemoULong> normal_sources;

    std::unique_ptr<VemoASETokenizer> tokens;
    int32_t point_base = 0;
    int32_t polygon_base = 0;
    int32_t color_base = 0;
    bool has_texture_faces = false;
    std::vector<VemoASEMatConvert> ase_materials;
    std::vector<VemoASEMatPolyID> mat_poly_ids;
    // The material indices of the MATERIAL_REF lines not applied yet, in file order.
    std::vector<int32_t> pending_material_refs;
    // The batches of references of the current object not applied yet: each for the object's
    // polygons before end.
    struct MaterialRefBatch {
        size_t end;
        std::vector<int32_t> refs;
    };
    std::vector<MaterialRefBatch> ref_batches;
    std::vector<VemoASEMatMap> maps;
    // The maps that prepare_maps has listed in related_texturefile.
    size_t maps_listed = 0;
    std::vector<VemoASEMapUVW> map_uvws;
    std::vector<VemoASETempDuplicatedVertex> dup_vertices;
    VemoMatrix_4x4 node_tm = VemoMatrix_4x4::identity();
    VemoMatrix_4x4 inv_node_tm = VemoMatrix_4x4::identity();
    // Whether inv_node_tm changes the length of a normal beyond rounding: the file's normals are
    // then brought to unit length.
    bool node_tm_scales = false;
    // Index into ase_materials of the material whose SUBMATERIAL is read; -1 otherwise.
    long parent_material = -1;
    bool double_sided = false;
    bool first_object = true;
    int32_t submaterial_count = 0;
    int32_t group_depth = 0;
    std::string last_material_name;
    bool all_vertex_colors = true;
    // Faces left out for naming another object's points.
    size_t bad_index_polygons = 0;
    int32_t time_value = 0;
    // The points of the current object before its normals made copies of them; -1 until its
    // first MESH_NORMALS block.
    int32_t object_point_count = -1;
    // The polygons of the current object that mark_foreign_points has looked at.
    size_t marked_polygons = 0;
    // The sequence of the held definition that receives the frames.
    VemoLong anim_sequence = 0;
    // The frames read for the current shape, each with the shape's index of its vertex 0 (the
    // point base of its object) and the end of its object's points (with the copies its normals
    // made) and colours, known when the object ends. The held definition keeps them.
    struct ShapeFrame {
        Vemo3DMorphAnimFrame* frame;
        size_t first_point;
        size_t first_color;  // the shape's index of the frame's colour 0
        size_t end_point = SIZE_MAX;
        size_t end_color = SIZE_MAX;
    };
    std::vector<ShapeFrame> shape_frames;
    // One MESH_VERTEXNORMAL line as read: the object's vertex, the face it belongs to and the
    // turned normal.
    struct NormalLine {
        int32_t vertex, face;
        float x, y, z;
    };
    std::vector<NormalLine> normal_lines;
    // While animations are read: the point (and normal) copy that the file's normal lines made for
    // each corner of the shape, by corner_key of its polygon and original point.
    std::unordered_map<uint64_t, VemoULong> copy_at_corner;
    static uint64_t corner_key(int64_t polygon, uint64_t point) {
        return (uint64_t(uint32_t(polygon)) << 32) | uint32_t(point);
    }
    // The points of the shape whose own place in the normals holds the first normal the file
    // gave them.
    std::vector<bool> point_has_normal;
    // The distinct normals of one vertex while normal_lines is placed.
    std::vector<VemoASENormal> vertex_normals;
    // Materials that a record let go of while a map may still name them; released with the rest.
    std::vector<Vemo3DMaterial*> replaced_materials;
    bool materials_unlocked = false;
};
