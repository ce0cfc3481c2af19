// VemoLayer: a group of a world's top-level elements drawn together with one projection and
// one render state, in the order of its element list. It does not own its elements. It sets up
// projection, clears, depth state, clipping, fill mode, fog and ambient light, draws its elements
// in up to two passes (optionally sorted by depth), narrows the projection to the pick rectangle
// while the renderer picks, and maps world points to viewport coordinates.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoRenderPreSortedElement.h"

class VemoElement;
class VemoWorld;
class VemoViewPort;
class VemoRendererInterface;

// layer_flags.
constexpr VemoULong vrx_Layer_ClearZBuffer = 0x1;
constexpr VemoULong vrx_Layer_ClearColorBuffer = 0x2;
constexpr VemoULong vrx_Layer_Enabled = 0x4;
constexpr VemoULong vrx_Layer_ZWrite = 0x8;
constexpr VemoULong vrx_Layer_ZTest = 0x10;
constexpr VemoULong vrx_Layer_PresortReversed = 0x20;
constexpr VemoULong vrx_Layer_Presort = 0x40;
constexpr VemoULong vrx_Layer_NotPickable = 0x80;
constexpr VemoULong vrx_Layer_CameraIdentity = 0x100;
constexpr VemoULong vrx_Layer_OwnCamera = 0x200;
constexpr VemoULong vrx_Layer_PresortByElementZ = 0x400;
constexpr VemoULong vrx_Layer_OwnViewportRect = 0x800;

// pass2_flags: 0x8 to 0x40 mean for the second pass what they mean in layer_flags for the first.
constexpr VemoULong vrx_Layer_Pass2Enabled = 0x4;

// Requirement bit of a renderer (get_requirement_flags): depth from 0 to 1 instead of -1 to 1.
constexpr uint16_t vrx_RendererRequires_ZeroToOneDepth = 0x1;

class VemoLayer {
public:
    VemoLayer();
    // Every element still on the layer leaves it; then the layer leaves its world.
    virtual ~VemoLayer();
    VemoLayer(const VemoLayer&) = delete;
    VemoLayer& operator=(const VemoLayer&) = delete;

    // Appends the layer to the world's layer list (after leaving any other world).
    virtual void link(VemoWorld* w);
    virtual void unlink();
    // Moves the layer in its world's list: negative counts as 0, the length or more appends.
    virtual void setDrawPosition(VemoLong pos);
    virtual VemoLong getDrawPosition();  // -1 without a world

    // The projection of projection_type for a view of w x h pixels (aspect = h / w). Requirement
    // bit 1 asks for depth from 0 to 1. Type 1 maps a world unit to a pixel, type 2 a unit to a
    // pixel at the near plane, type 3 has the vertical field of view fov; any other: identity.
    virtual void prepare_projection_matrix(uint16_t req, VemoMatrix_4x4& out, float w, float h, float aspect);
    // Draws the layer into bounds with camera matrix V; while the renderer picks, the projection
    // is narrowed to the pick rectangle and nothing is cleared. A layer without flag 0x4, a view
    // with no area and a pick rectangle with no area (or not finite) draw nothing.
    virtual void render(VemoRendererInterface* ri, VemoRect bounds, const VemoMatrix_4x4& V);
    // The point's place in the viewport's view, from its centre with y upwards, seen through the
    // camera the layer draws with; false (x and y unchanged) when the point lies outside the view
    // volume.
    virtual bool world_to_viewport_coords(VemoViewPort* vp, Vemo3DPoint p, float& x, float& y);
    virtual void set_pick_y_up(bool on);
    virtual bool get_pick_y_up();
    // Draws the presorted entries of one pass by depth, nearest first, or farthest first when
    // reversed.
    virtual void render_presorted_element(VemoRendererInterface* ri,
                                          std::vector<VemoRenderPreSortedElement>& list,
                                          const VemoMatrix_4x4& C, uint16_t pass, bool reverse);

    VemoULong layer_flags = vrx_Layer_Enabled;
    VemoULong pass2_flags = 0x34;
    VemoWorld* its_world = nullptr;
    std::list<VemoElement*> elements;  // drawn in this order; not owned
    std::list<VemoLayer*>::iterator world_node{};
    // The list world_node belongs to; null while the layer is in none.
    std::list<VemoLayer*>* world_list = nullptr;
    VemoULong layer_key = 0xFFFFFFFF;  // drawn by viewports whose layer_mask shares a bit
    VemoULong light_key = 0xFFFFFFFF;  // lit by lights whose light_mask shares a bit
    bool override_fill_mode = false;
    vrx_FillMode fill_mode = vrx_FillMode_Solid;
    int projection_type = 3;
    VemoMatrix_4x4 projection_matrix = VemoMatrix_4x4::identity();  // built at each render
    float fov = 1.0471977f;                                         // radians, vertical
    VemoMatrix_4x4 camera_matrix = VemoMatrix_4x4::identity();      // used with flag 0x200
    float far_z = 3200.0f;
    float near_z = 20.0f;
    bool clip_enabled = false;
    VemoRect clip_rect{0, 0, 16, 16};
    bool zclear_rect_enabled = false;
    VemoRect zclear_rect{0, 0, 0, 0};
    vrx_ZBufferFunc zbuffer_func = vrx_ZFunc_Less;
    bool colorclear_rect_enabled = false;
    VemoRect colorclear_rect{0, 0, 0, 0};
    VemoFARGBColor clear_color{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor ambient{{0.2f, 0.2f, 0.2f}, 1.0f};
    VemoRect viewport_rect{0, 0, 32, 32};  // used with flag 0x800
    bool fog_enabled = false;
    float fog_density = 0.3f;
    VemoFARGBColor fog_color{{1.0f, 1.0f, 1.0f}, 1.0f};
    float fog_start = 100.0f;
    float fog_end = 1000.0f;
    bool texture_persp = true;
    bool pick_y_up = false;  // pick y coordinates grow upwards
    std::string layer_desc;  // the program's own text

private:
    // The camera the layer draws with when the viewport's is V: its own with flag 0x200, the
    // identity with flag 0x100, else V.
    VemoMatrix_4x4 camera_for(const VemoMatrix_4x4& V) const;
};
