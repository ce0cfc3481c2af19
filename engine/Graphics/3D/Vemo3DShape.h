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
    // Radii are multiplied by the largest of the three factors as given.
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
};
