// VemoElement: the node of the scene graph. An element has a pose relative to its parent,
// belongs to one world, is drawn by one layer when it is at the top of its hierarchy, and owns
// sub-elements that move, hide and pause with it. It computes its transforms and draws itself
// and its sub-elements through the renderer interface in one or two passes. Stored as record
// "Elem": its "Econ" part, pose, hide count, id, flags, description and layer index.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoListener.h"
#include "Core/VemoMatrix_4x4.h"
#include "Graphics/Renderers/VemoRenderer3DTypes.h"
#include "World/VemoElementContainer.h"
#include "World/VemoRenderHTransform.h"
#include "World/VemoRenderPreSortedElement.h"
#include "World/VemoWorldAngle.h"
#include "World/VemoWorldPosition.h"

class VemoWorld;
class VemoLayer;
class VemoLight;
class VemoRendererInterface;
class VemoPickResult;
class VemoPickSubResult;
struct VemoPickHit;
class Vemo3DShape;
class Vemo3DPolygon;
class VemoAnimDef;
struct VemoCollCacheBlock;
class VemoCollisionCache;
class VemoMetaElement;

// Element flags.
constexpr VemoULong vrx_Element_RenderHiddenSubElements = 0x1;
constexpr VemoULong vrx_Element_DeleteAfterUpdate = 0x2;
constexpr VemoULong vrx_Element_SecondPass = 0x8;
constexpr VemoULong vrx_Element_NotPickable = 0x10;
constexpr VemoULong vrx_Element_PickAlphaTest = 0x20;
constexpr VemoULong vrx_Element_NoRotation = 0x40;
constexpr VemoULong vrx_Element_NoTranslation = 0x80;
constexpr VemoULong vrx_Element_ScreenFixed = 0x100;
constexpr VemoULong vrx_Element_CameraFacing = 0x200;
constexpr VemoULong vrx_Element_PixelAlign = 0x400;
constexpr VemoULong vrx_Element_SubElementsAfter = 0x800;
constexpr VemoULong vrx_Element_KeepCollisionBlock = 0x1000;
constexpr VemoULong vrx_Element_NoScale = 0x2000;

// Render marks of one frame.
constexpr uint16_t vrx_RenderMark_Deferred = 0x1;     // drawn in the second pass
constexpr uint16_t vrx_RenderMark_SubDeferred = 0x2;  // something below waits for the second pass

using VemoLightList = std::list<VemoLight*>;
using VemoPreSortList = std::vector<VemoRenderPreSortedElement>;

class VemoElement : public VemoElementContainer,
                    public VemoWorldPosition,
                    public VemoWorldAngle,
                    public VemoListener {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Elem");

    VemoElement();
    // Is forgotten by the meta elements that show it, leaves its collision block (which forgets
    // it), writes itself back when stored and modified, unlinks, then deletes its sub-elements.
    ~VemoElement() override;

    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // Deletes the sub-elements and zeroes pose, angles, flags, counters and id; scale and links stay.
    void reset() override;
    // Makes e a sub-element of this one.
    void container_link_element(VemoElement* e) override;

    // Linking. link asks the container to adopt the element: a world makes it a top-level
    // element on its last layer, an element a sub-element, a plain container an entry.
    virtual void link(VemoElementContainer* c);
    // Out of its owner's list and its world; an element whose owner is on its way out names that
    // owner no more, and leaves the owner's list all the same.
    virtual void unlink();
    // Moves the element within its owner's list: negative counts as 0, the length or more appends.
    virtual void setPositionInContainer(VemoLong pos);
    virtual VemoLong getPositionInContainer();  // -1 without an owner
    // Top-level elements only: a sub-element never joins a layer.
    virtual void link_layer(VemoLayer* layer);
    virtual void unlink_layer();
    virtual void setPositionInLayer(VemoLong pos);
    virtual VemoLong getPositionInLayer();  // -1 without a layer

    virtual void update_logic(float elapsed_ms);

    // Draws the element and its sub-tree in pass 0 or 1; pass 0 defers flag-0x8 elements.
    virtual void render(VemoRendererInterface* ri, VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                        const VemoMatrix_4x4& proj, const VemoLightList& lights, VemoPreSortList* presort,
                        uint16_t pass);
    // The pick result of a kind that answers a pick with one hit for the whole element: kind 1,
    // the element picking answers for, and one sub-result with the hit's depths, no polygon and
    // no surface point.
    VemoPickResult whole_element_result(const VemoPickHit& hit);
    // The same over all the element's hits (at least one): the depth range spans them all.
    VemoPickResult whole_element_result(const std::vector<VemoPickHit>& hits);
    // True when the element is not to be drawn: the base rejects while picking and while hidden.
    virtual bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                               VemoRendererInterface* ri);
    // The base has nothing to draw and says so, so that later frames skip its matrix work.
    virtual void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                 const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj,
                                 const VemoLightList& lights, uint16_t pass);

    // World position, world angles and accumulated scale.
    virtual void get_absolute_info(float& ax_x, float& ax_y, float& ax_z, float& aangle_x, float& aangle_y,
                                   float& aangle_z);
    virtual void get_absolute_info(float& ax_x, float& ax_y, float& ax_z, float& aangle_x, float& aangle_y,
                                   float& aangle_z, float& ascale_x, float& ascale_y, float& ascale_z);
    virtual void local_to_world(Vemo3DPoint& p, const VemoMatrix_4x4* view = nullptr);
    virtual void local_to_world_matrix(VemoMatrix_4x4& out, const VemoMatrix_4x4* view = nullptr);

    // Nesting counters; they stop at the 32-bit limits instead of wrapping.
    virtual void hide(bool on);
    virtual bool getvisible_extend();  // shown, and every parent up the chain shown
    virtual void pause(bool on);

    void listen_to_message(VemoLong message, void* data) override;

    // The element's transform from its parent's; out may be parent.
    virtual void compute_hxform(const VemoRenderHTransform& parent, VemoRenderHTransform& out);
    // The element's transform from the root of its hierarchy; h holds the identity on entry.
    virtual void compute_hxform_hierarchy(VemoRenderHTransform& h);
    // The model-view matrix used for drawing, cached while its inputs are unchanged:
    // L = S(h's scale) · R(h's orientation) · T(h's position), then times the view matrix
    // unless the element is screen-fixed or camera-facing.
    virtual void compute_model_matrix(VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                                      VemoMatrix_4x4& out);
    // L alone: no view matrix, no cache.
    virtual void compute_model_matrix(VemoRenderHTransform& h, VemoMatrix_4x4& out);

    virtual void clicked(VemoPickResult* result, bool down);
    virtual bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub);
    // Animated kinds move their geometry by their current frame's offset; the base has none.
    virtual void get_dynamic_offset(float& dx, float& dy, float& dz);
    virtual void unlink_shape_from_structure(Vemo3DShape* shape);
    virtual void unlink_animdef_from_structure(VemoAnimDef* def);

    virtual void world_link(VemoWorld* w);
    // Refuses a parent inside the element's own sub-tree (it would make a cycle).
    virtual void element_link(VemoElement* parent);
    virtual void update_world_ptr(VemoWorld* w);
    virtual void render_sub_elements(VemoRendererInterface* ri, VemoRenderHTransform& h,
                                     const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj,
                                     const VemoLightList& lights, VemoPreSortList* presort, uint16_t pass);
    // An element of a database is held by its owner (a world, an element or a container) with
    // one database lock for as long as it stands in the owner's list, so that no purge takes
    // away an element that is still drawn; so is one whose chunk was deleted, which would
    // otherwise go with the first lock anything else gives up. Taken out of its owner, such an
    // element is not freed under the call (a move takes it out first); when nothing else keeps
    // it, it goes at the latest when its database destroys its objects.
    virtual void container_link(VemoElementContainer* c);
    virtual void container_unlink(VemoElementContainer* c);

    // Collision (levels in collision_level). Whether this element and the other touch, and
    // whether the ray origin + t dir (t >= 0) hits the element, with t in distance.
    virtual bool collide(VemoElement* other, VemoCollisionCache* cache);
    virtual bool ray_intersect(const Vemo3DPoint& origin, const Vemo3DVector& dir, VemoCollisionCache* cache,
                               float& distance);
    // The collision geometry of the element kind, into a block whose world_matrix is set; the
    // base has none and answers false.
    virtual bool fill_coll_bounding_spheres(VemoCollCacheBlock* block);
    virtual bool fill_coll_triangles(VemoCollCacheBlock* block);
    // The global sphere in the element's own coordinates.
    virtual bool find_global_sphere(VemoSphere& sphere);

    // The tests behind collide and ray_intersect: the first hit in list (walk) order wins.
    bool colltest_ray_sphe(VemoCollCacheBlock* b, const Vemo3DPoint& origin, const Vemo3DVector& dir,
                           float& distance);
    bool colltest_ray_tri(VemoCollCacheBlock* b, const Vemo3DPoint& origin, const Vemo3DVector& dir,
                          Vemo3DPoint* triangle, Vemo3DPolygon*& polygon, float& distance);
    bool colltest_sphe_sphe(VemoCollCacheBlock* a, VemoCollCacheBlock* b);
    bool colltest_tri_sphe(VemoCollCacheBlock* t, VemoCollCacheBlock* s, Vemo3DPoint* triangle,
                           Vemo3DPolygon*& polygon);
    bool colltest_tri_gsphe(VemoCollCacheBlock* t, VemoCollCacheBlock* s, Vemo3DPoint* triangle,
                            Vemo3DPolygon*& polygon);
    bool colltest_tri_tri(VemoCollCacheBlock* a, VemoCollCacheBlock* b, Vemo3DPoint* triangle_a,
                          Vemo3DPolygon*& polygon_a, Vemo3DPoint* triangle_b, Vemo3DPolygon*& polygon_b);
    // Bounding spheres against a single global sphere (the pair no other test covers).
    bool colltest_sphe_gsphe(VemoCollCacheBlock* s, VemoCollCacheBlock* g);
    // The block's fine data for the element's level, once in the block's life.
    void collision_fill_cacheblock(VemoCollCacheBlock* b);

    // Chooses the lights of the layer being drawn that reach the camera-space sphere, in list
    // order, and programs them into the renderer's slots; the slots left over are disabled.
    void prepare_lights(VemoRendererInterface* ri, const VemoSphere& sphere, const VemoLightList& lights,
                        const VemoMatrix_4x4& view);

    // 0 when the sphere may be visible under the projection, 1 when it is outside. Its centre is
    // in camera space, its radius in the element's own units: model_view's largest axis factor
    // scales it (largest_axis_scale).
    static VemoLong clip_sphere(const VemoSphere& sphere, const VemoMatrix_4x4& model_view,
                                const VemoMatrix_4x4& proj);
    // How much the matrix stretches the element's units at most: the largest singular value of
    // its upper 3 x 3 part, rounded up. For a scaled, turned and moved element, mirrored or not,
    // that is the largest absolute scale factor; a camera that stretches one axis after the
    // element's turn stretches some direction more than any of the element's axes.
    static float largest_axis_scale(const VemoMatrix_4x4& m);

    static VemoDBObject* db_builder();

    // The meta elements that show this element, kept by their set_element: an element that goes
    // is forgotten by them, so that none is left holding it.
    void add_instance(VemoMetaElement* m);
    void remove_instance(VemoMetaElement* m);
    const std::vector<VemoMetaElement*>& get_instances() const { return instances; }

    VemoWorld* its_world = nullptr;
    VemoElement* its_superelement = nullptr;
    VemoElementContainer* its_container = nullptr;
    VemoLayer* its_layer = nullptr;
    std::list<VemoElement*>::iterator layer_node{};
    std::list<VemoElement*>::iterator container_node{};
    // The list container_node belongs to; null while the element is in none.
    std::list<VemoElement*>* container_list = nullptr;
    VemoLong hide_count = 0;
    VemoLong pause_count = 0;
    VemoLong its_id = 0;
    VemoULong element_flags = 0;
    int collision_level = 0;  // 0 none, 1 global sphere, 2 bounding spheres, 3 triangles
    // The element's block and the cache that holds it; valid while coll_cache_linked is set.
    // The cache is kept so that another cache asking for the block can take it out first.
    std::list<VemoCollCacheBlock*>::iterator coll_cache_iterator{};
    bool coll_cache_linked = false;
    VemoCollisionCache* coll_cache = nullptr;
    std::string element_desc;
    bool empty_render = false;
    float scale_x = 1.0f, scale_y = 1.0f, scale_z = 1.0f;
    VemoElement* redirect_picking = nullptr;

    // The cached model matrix and what it was built from: h's position, the Euler angles of h's
    // orientation, h's scale and the flags that change it. Camera-facing matrices depend on
    // the view and are never cached.
    bool isModelMatrixCached = false;
    VemoMatrix_4x4 modelMatrixCached;
    float cachedM_x = 0.0f, cachedM_y = 0.0f, cachedM_z = 0.0f;
    float cachedM_ax = 0.0f, cachedM_ay = 0.0f, cachedM_az = 0.0f;
    float cachedM_sx = 0.0f, cachedM_sy = 0.0f, cachedM_sz = 0.0f;
    VemoULong cachedM_flags = 0;

    uint16_t render_mark_element_flags = 0;
    // The world update pass in which the element last got its update (VemoWorld::update_passes).
    // Passes are numbered in the order they begin, so one begun within another has the greater
    // number.
    uint64_t update_pass = 0;
    // The same for the walks that pause and resume a world's elements (VemoWorld::pause_walks).
    uint64_t pause_walk = 0;

    // For an owner deleting its elements: a stored element that a program (or anything besides
    // the owner) still holds through its database lock leaves the owner, which lets go of its
    // own lock, and true is returned; the last holder's release decides its end. Else false,
    // and the owner deletes it.
    bool leave_owner_if_held_elsewhere();

protected:
    // Leaves the owner for good while the element is being destroyed: the owner's lock goes with
    // the element, without an unlock of an object on its way out. The sub-elements name it no
    // more from here on (elements_forget_owner). An element kind whose destructor calls out
    // calls this first.
    void leave_owner_for_destruction();

private:
    std::vector<VemoMetaElement*> instances;
    bool owner_locked = false;  // the owner's database lock is held
    // The model matrix L of the element for a transform; camera-facing takes the view.
    VemoMatrix_4x4 build_model_matrix(const VemoRenderHTransform& h, const float (&angles)[3],
                                      VemoULong flags, const VemoMatrix_4x4* view) const;
    std::list<VemoElement*>* owner_list();
    // Out of container_list (set), letting go of the owner's lock.
    void leave_container_list();
    bool contains_in_subtree(const VemoElement* e) const;
};
