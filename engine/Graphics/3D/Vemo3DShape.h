// Vemo3DShape: the engine's polygon mesh: points, normals, vertex colours, polygons indexing
// them, sets of extra texture passes, a bounding sphere, collision spheres with a sphere around
// them, and flags. A database object (chunk "3DSh", stored compressed) and the master that
// renderer back ends attach their slaves to; a change made under a write lock tells the slaves.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoTypes.h"
#include "Engines/VemoEngineImpMaster.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/VemoExtraTexturePassSet.h"
#include "Graphics/3D/VemoSphere.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Stream/Database/VemoDBObject.h"

class Vemo3DMaterial;
class Vemo3DRecordReader;
class VemoStreamOperators;

class Vemo3DShape : public VemoDBObject, public VemoEngineImpMaster {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("3DSh");
    static constexpr VemoULong record_tag = vrf_fourcc("3DSP");
    static constexpr VemoULong record_version = 5;

    enum Flags : uint16_t {
        cacheable = 1,  // a renderer may compile the shape once and redraw it whole
    };

    Vemo3DShape();
    // Saves a modified database shape first (errors swallowed), then frees the lists, then the
    // slaves go with the master part.
    ~Vemo3DShape() override;

    // The builder to register with a database for the chunk type "3DSh".
    static VemoDBObject* db_builder();

    // A tagged record of versions 0 to 5, or a model file through the importers. Any failure
    // leaves the shape purged and unlocked.
    void read_class(VemoStreamOperators& s) override;
    // Writes the record in its newest version.
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // The polygons let go of their materials and the extra passes of their textures; the shape
    // is not marked modified.
    void db_release_links() override;
    // The object and its lists' elements; vertex lists, passes and spare capacity not counted.
    VemoLong get_approximate_size() override;

    // Deletes the slaves and empties every list; flags become 0, the spheres stay.
    virtual void purge();
    // Takes the source's lists, flags and spheres (new locks on materials and canvases); the
    // slaves are gone afterwards. Nothing of the database part is copied. Assigning a shape to
    // itself changes nothing.
    Vemo3DShape& operator=(const Vemo3DShape& other);

    // The index of the first point equal to p in x, y and z, or of p appended.
    virtual VemoULong add_vertex(const Vemo3DPoint& p);
    virtual void center();
    virtual void translate(float dx, float dy, float dz);
    // Radii are multiplied by the largest absolute factor.
    virtual void scale(float sx, float sy, float sz);
    // Whole radians: about Z, then X, then Y (inv_rotate: Y, X, Z).
    virtual void rotate(int16_t ax, int16_t ay, int16_t az);
    virtual void inv_rotate(int16_t ax, int16_t ay, int16_t az);
    // The box centre of the points the polygons use, and the largest quick distance from it.
    virtual void find_sphere(VemoSphere& s, bool selected_only);
    virtual void set_material(Vemo3DMaterial* m);
    virtual void set_two_sided(bool on);
    virtual void select_all();
    virtual void deselect_all();
    // The centre of the box of all points; (0, 0, 0) when there are none.
    virtual void find_center_offset(float& x, float& y, float& z);
    // The centre of the box of the points the (selected) polygons use; x, y, z of c are set,
    // (0, 0, 0) when no point is used, and w is left.
    virtual void find_center_offset(Vemo3DPoint& c, bool selected_only);

    // Preparation for drawing: prepare runs the steps its flags ask for, in the order of the
    // enum's comments.
    enum PrepareFlags : uint16_t {
        prepare_bsphere = 0x01,          // 4th: bsphere around every point
        prepare_normals = 0x02,          // 3rd: plain compute_normals
        prepare_default_uvs = 0x04,      // 6th: (0, 0), (0, 1), (1, 1), (1, 0) on vertices 0 to 3
        prepare_quick_distance = 0x08,   // bsphere distances through quick_magnitude
        prepare_global_bsphere = 0x10,   // 5th: compute_global_bsphere
        prepare_polygon_normals = 0x20,  // 2nd: compute_polygon_normals of all polygons
        prepare_sort = 0x40,             // 1st: polygons grouped by material, stable
    };
    virtual void prepare(uint16_t flags);
    // Unit face normals from the first three vertices; fewer vertices keep their normal, and a
    // face without area gets (0, 0, 0). w stays.
    virtual void compute_polygon_normals(bool selected_only);
    // One normal per point, the mean of the face normals around it (not rescaled).
    virtual void compute_normals(bool selected_only);
    // The same, split where faces meet at more than the angle whose 1 - cos is threshold.
    virtual void compute_normals(float threshold, bool selected_only);
    // Mean of the collision sphere centres and the radius that holds them all.
    virtual void compute_global_bsphere();

    // Texture coordinates (u, v) of the vertices; extra-pass coordinates are never touched.
    virtual void rotate_textures(int16_t angle, float center_u, float center_v, bool selected_only);
    virtual void scale_textures(float center_u, float center_v, float scale_u, float scale_v, bool selected_only);
    virtual void offset_textures(float delta_u, float delta_v, bool selected_only);
    // Projects the polygons facing -z in the turned frame onto the rectangle from offset to
    // offset + size.
    virtual void map_projection(float angle_x, float angle_y, float angle_z, float offset_u, float offset_v,
                                float size_u, float size_v, float tolerance, bool selected_only, bool inverse);
    // Six projections, one per side of a cube; takes no lock of its own.
    virtual void map_cubic(float offset_u, float offset_v, float size_u, float size_v, bool selected_only);

    // Generators: replace the contents with a textured cube or sphere centred on the origin.
    virtual void make_cube(float size, bool inside);
    virtual void make_sphere(float radius, int16_t rings, int16_t sections);
    // The box of all points; zeros when there are none.
    virtual void find_cube(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z);

    // Mesh editing. Each vertex that takes part moves to the lowest-indexed point (normal) that
    // matches its own; unused points (normals) are removed afterwards.
    virtual void merge_points(float tolerance, bool selected_only);
    virtual void merge_normals(bool selected_only);
    virtual void delete_unused_vertices();
    virtual void delete_unused_normals();
    // Selected polygons get their own copies of the points they share with unselected ones.
    virtual void unshare_selected_vertices();
    // Reverses the winding (points, normals, colours; u, v stay in place) and the face normals.
    virtual void flip_polygons(bool selected_only);
    // Joins pairs of triangles that share an edge and face the same way into quads.
    virtual void triangles_to_quads(float tolerance, bool selected_only);
    // Put one side of the box of the points on a coordinate plane.
    virtual void translate_top();
    virtual void translate_bottom();
    virtual void translate_left();
    virtual void translate_right();
    virtual void translate_near();
    virtual void translate_far();

    VemoSphere bsphere;
    VemoSphere global_bsphere;
    std::vector<Vemo3DPoint> points;
    std::vector<Vemo3DVector> normals;
    std::vector<Vemo3DPolygon> polygons;
    std::vector<VemoSphere> coll_spheres;
    std::vector<VemoFARGBColor> colors;
    std::vector<VemoExtraTexturePassSet> extra_pass_sets;
    uint16_t flags = 0;

private:
    void read_record(Vemo3DRecordReader& in);
    void read_with_importer(VemoStreamOperators& s, VemoLong start);
    void sort_by_material();
    void compute_bsphere(bool quick);
    // The plain vertex normals; with faces_first each face normal is made just before it is used.
    void smooth_normals(bool selected_only, bool faces_first);
    void set_default_uvs();
    // Moves the shape so that the box side chosen by axis (0 x, 1 y, 2 z) and side (-1 low,
    // +1 high) lies on that axis's plane.
    void translate_side(int axis, int side);

    // The uses per point that the plain vertex-normal pass counted, handed to the crease pass that
    // runs it first (and asks for them) so that it need not count them again; empty otherwise.
    std::vector<int32_t> plain_counts_;
    bool want_plain_counts_ = false;
};
