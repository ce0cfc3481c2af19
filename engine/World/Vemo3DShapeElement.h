// Vemo3DShapeElement: an element that places a 3D shape in a world. It culls itself by the
// shape's bounding sphere, lights itself with the lights that reach that sphere, lets the
// renderer draw the shape with its materials in one or two passes, answers picks per polygon
// with the texture coordinates of the point hit, and hands its geometry to collision tests.
// Stored as record "E3ds": the "Elem" part, then the shape link.
#pragma once

#include <vector>

#include "World/VemoElement.h"

class Vemo3DShape;
class VemoDataBase;
class VemoPickRequest;
struct VemoPickHit;

class Vemo3DShapeElement : public VemoElement {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("E3ds");

    Vemo3DShapeElement();
    // Writes itself back when stored and modified, then lets the shape go (never deletes it).
    ~Vemo3DShapeElement() override;

    // The element's reset, and no shape.
    void reset() override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // A record that ends early or holds a damaged link raises 4 and leaves no shape.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    void db_release_links() override {
        set_shape(nullptr);
        VemoElement::db_release_links();
    }

    // Hidden, without a shape, not pickable while picking, or with its bounding sphere wholly
    // outside the view volume.
    bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                       VemoRendererInterface* ri) override;
    // Picking, lights, then the polygons of the pass; marks the element for the second pass when
    // the renderer left second-pass polygons out. A deferred element (flag 0x8) draws both sets
    // in the second pass, the only one it is drawn in.
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj, const VemoLightList& lights,
                         uint16_t pass) override;
    // With flag 0x20, accepts the first polygon hit with a material that is untextured or opaque
    // under (u, v); without it accepts every hit.
    bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) override;
    // Drops the shape when it is the one given; the sub-elements are told as well.
    void unlink_shape_from_structure(Vemo3DShape* s) override;
    bool fill_coll_bounding_spheres(VemoCollCacheBlock* block) override;
    bool fill_coll_triangles(VemoCollCacheBlock* block) override;
    bool find_global_sphere(VemoSphere& sphere) override;

    // Holds one database lock on the shape (or none), releasing the one on the previous shape.
    // A new shape drops the element's collision block, which points into the old one.
    virtual void set_shape(Vemo3DShape* s);
    virtual Vemo3DShape* get_shape() { return shape; }
    // One result in mode 0 (the first hit only, polygon -1); one result per hit polygon in the
    // other modes, with the surface point in mode 2.
    virtual void process_shape_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits,
                                       const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj);
    // The (u, v) and 1/w under the pick point on the sub-result's polygon; a polygon or point
    // index out of range is a failed projection.
    virtual void process_polygon_surface_picking(VemoPickRequest& request, VemoPickSubResult* sub,
                                                 const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj);
    // Hands the shape to the renderer; animated kinds replace its points.
    virtual void render_draw_shape(VemoRendererInterface* ri, Vemo3DShape* s, bool& second_pass);
    // The sphere, in the shape's units, that holds every point as drawn now: culling and the
    // choice of lights go by it. The shape's bounding sphere; animated kinds that move the points
    // widen it.
    virtual VemoSphere drawn_sphere();
    // The points the polygons are drawn with now, the shape's own list (null) unless an animated
    // kind replaces them; picks report the surface drawn.
    virtual const std::vector<Vemo3DPoint>* drawn_points();

    static VemoDBObject* db_builder();
    // The importers' world step: a root element ("Elem", a new id of the database) named after
    // the target shape, with one element per shape the import created, a morph animation where
    // the import made a morph definition for the shape. The root's id goes to the importers'
    // related_worldelements. Registered with them while elements are linked into a program.
    static void build_import_world(VemoDataBase& db, Vemo3DShape* target);

    Vemo3DShape* shape = nullptr;
};
