// VemoRendererInterface: the one drawing interface of the engine. Layers and elements set
// state, load matrices, set lights and materials, bind textures, send vertex lists, surfaces and
// 3D shapes and run picks through it; render ports implement it. Every operation is valid only
// between a port's begin_render and end_render. Nothing is deleted through this interface.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

class VemoCanvas;
class Vemo3DShape;
class VemoPickRequest;

// The operations stay in this order: implementations of both renderers are laid out against it.
class VemoRendererInterface {
public:
    VemoRendererInterface(const VemoRendererInterface&) = delete;
    VemoRendererInterface& operator=(const VemoRendererInterface&) = delete;

    // What the renderer needs from its callers: bit 2 (value 4) inverts the parity of pixel alignment.
    virtual VemoULong get_requirement_flags() = 0;
    virtual void get_view_bounds(VemoRect& bounds) = 0;
    // Colour and depth buffers of the whole port, to the colour and the far depth.
    virtual void clear_all_buffers(VemoFARGBColor& color) = 0;
    // rect is relative to the port's top-left corner and clipped to the port; null: the whole port.
    virtual void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) = 0;
    virtual void clear_zbuffer(VemoRect* rect) = 0;
    virtual void set_zbuffer_write(vrx_ZBufferWrite write) = 0;
    virtual void set_zbuffer_test(vrx_ZBufferTest test) = 0;
    virtual void set_zbuffer_func(vrx_ZBufferFunc func) = 0;
    // false goes back to the port's own clipping to its bounds where it has one.
    virtual void enable_clipping_rect(bool on) = 0;
    virtual void set_clipping_rect(const VemoRect& rect) = 0;
    virtual void set_model_view(VemoMatrix_4x4& matrix) = 0;
    virtual void set_projection(VemoMatrix_4x4& matrix) = 0;
    virtual void enable_lighting() = 0;
    virtual void disable_lighting() = 0;
    virtual VemoLong get_max_lights() = 0;
    // Between these two, light positions and directions are taken in camera space.
    virtual void start_light_edit() = 0;
    virtual void end_light_edit() = 0;
    virtual void enable_light(VemoLong light) = 0;
    virtual void disable_light(VemoLong light) = 0;
    virtual void set_light_type(VemoLong light, vrx_LightType type) = 0;
    virtual void set_light_pos(VemoLong light, Vemo3DPoint& position) = 0;
    virtual void set_light_dir(VemoLong light, Vemo3DVector& direction) = 0;
    virtual void set_light_ambient(VemoLong light, VemoFARGBColor& color) = 0;
    virtual void set_light_diffuse(VemoLong light, VemoFARGBColor& color) = 0;
    virtual void set_light_specular(VemoLong light, VemoFARGBColor& color) = 0;
    virtual void set_light_attenuation(VemoLong light, float range, float constant, float linear,
                                       float quadratic) = 0;
    virtual void set_light_spot_cutoff(VemoLong light, float degrees) = 0;  // cone half-angle
    virtual void set_light_spot_exponent(VemoLong light, float exponent) = 0;
    virtual void set_light_global_ambient(VemoFARGBColor& color) = 0;
    // Front and back faces alike.
    virtual void set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                              VemoFARGBColor& ambient, float shininess) = 0;
    virtual void set_blend(vrx_Blend blend) = 0;
    virtual void set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) = 0;
    // true: 3D shapes use the fill mode of set_fill_mode instead of their materials'.
    virtual void set_override_material_fill_mode(bool on) = 0;
    virtual void set_fill_mode(vrx_FillMode mode) = 0;
    virtual void set_shade_mode(vrx_ShadeMode mode) = 0;
    virtual void enable_faceculling() = 0;  // back faces (clockwise as seen) are not drawn
    virtual void disable_faceculling() = 0;
    // null draws untextured; the renderer keeps its own copy of the canvas up to date.
    virtual void set_texture(VemoCanvas* canvas) = 0;
    // The list stays the caller's and is compared by identity; null removes the extra passes.
    virtual void set_extra_texture_passes(std::vector<VemoExtraTexturePass>* passes) = 0;
    virtual VemoLong get_max_texture_passes() = 0;  // the first texture included
    virtual void set_texture_address_mode(vrx_TextureAddressMode mode) = 0;
    virtual void set_texture_color_operation(vrx_TextureColorOperation operation) = 0;
    virtual void draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) = 0;
    // An upright rectangle from (x, y) to (x + width, y + height) at depth z; the canvas's top
    // row is at y + height.
    virtual void draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                              VemoFARGBColor& color) = 0;
    virtual void start_surface_quad(VemoCanvas* canvas) = 0;
    virtual void end_surface_quad() = 0;
    // p1 takes the canvas's bottom-left corner, p2 bottom-right, p3 top-right, p4 top-left.
    virtual void draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                                   VemoFARGBColor& color) = 0;
    // second_pass false: draws the first-pass polygons and sets it true when the shape has
    // second-pass ones; true: draws only those.
    virtual void draw_shape(Vemo3DShape* shape, bool& second_pass,
                            VemoRendererOverrideVertexList* override_list) = 0;
    virtual void start_picking(VemoULong maximum_hits) = 0;
    // The vector belongs to the port; valid until the next end_picking or the port's deletion.
    virtual std::vector<VemoPickHit>* end_picking() = 0;
    virtual void set_picking_id(VemoULong id) = 0;
    // The pick the current frame serves; null in a normal frame.
    virtual VemoPickRequest* get_pick_mode() = 0;
    virtual void flush_pipeline() = 0;
    virtual void enable_fog(bool on) = 0;
    virtual void set_fog_density(float density) = 0;
    virtual void set_fog_color(const VemoFARGBColor& color) = 0;
    virtual void set_fog_range(float start, float end) = 0;
    virtual void enable_texture_persp(bool on) = 0;
    // What is drawn and cleared from now on maps to this rectangle (given as the port's bounds are) as
    // it would to the whole view; disabling gives the whole view back, also from now on.
    virtual void enable_override_viewport_bounds(const VemoRect& rect) = 0;
    virtual void disable_override_viewport_bounds() = 0;

protected:
    VemoRendererInterface() = default;
    ~VemoRendererInterface() = default;
};

// Requirement bits of get_requirement_flags.
constexpr VemoULong vrx_RendererRequires_InvertedPixelAlignment = 0x4;  // bit 2
