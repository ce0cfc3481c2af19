// VemoPipeline: the software renderer's implementation of the renderer interface. It keeps the
// drawing state, turns vertex lists, surfaces and shapes into polygons that it transforms,
// lights, culls, clips and divides, and queues them in normalized device coordinates in pools
// shared by every pipeline of the program; the owning port rasterizes the queue at the end of
// the frame. While picking it records hits instead of queueing.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoTypes.h"
#include "Graphics/Pipeline/VemoPipe2RendererInterface.h"
#include "Graphics/Pipeline/VemoPipeLight.h"
#include "Graphics/Pipeline/VemoPipePoint.h"
#include "Graphics/Pipeline/VemoPipePolygon.h"
#include "Graphics/Renderers/VemoRendererInterface.h"

struct VemoVRXCanvasText;

// The six planes of the view volume, in the order in which polygons are clipped.
enum vrx_ClippingPlane : int32_t {
    vrx_ClipPlane_Left = 0,    // inside when x >= -w
    vrx_ClipPlane_Right = 1,   // x <= w
    vrx_ClipPlane_Top = 2,     // y <= w
    vrx_ClipPlane_Bottom = 3,  // y >= -w
    vrx_ClipPlane_Near = 4,    // z >= -w
    vrx_ClipPlane_Far = 5,     // z <= w
};

// Fill of the polygon being built (gen_fill).
constexpr VemoLong vrx_PipeFill_Points = 0;
constexpr VemoLong vrx_PipeFill_Lines = 1;
constexpr VemoLong vrx_PipeFill_Filled = 2;

class VemoPipeline : public VemoRendererInterface {
public:
    // The first pipeline of the program makes the shared pools.
    explicit VemoPipeline(VemoPipe2RendererInterface* owner);
    // The last pipeline frees the shared pools.
    virtual ~VemoPipeline();

    // The renderer interface, in its order.
    VemoULong get_requirement_flags() override;
    void get_view_bounds(VemoRect& bounds) override;
    void clear_all_buffers(VemoFARGBColor& color) override;
    void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) override;
    void clear_zbuffer(VemoRect* rect) override;
    void set_zbuffer_write(vrx_ZBufferWrite write) override;
    void set_zbuffer_test(vrx_ZBufferTest test) override;
    void set_zbuffer_func(vrx_ZBufferFunc func) override;
    void enable_clipping_rect(bool on) override;
    void set_clipping_rect(const VemoRect& rect) override;
    // Keeps the inverse for the lighting; a singular matrix keeps the former inverse.
    void set_model_view(VemoMatrix_4x4& matrix) override;
    void set_projection(VemoMatrix_4x4& matrix) override;
    void enable_lighting() override;
    void disable_lighting() override;
    VemoLong get_max_lights() override;
    void start_light_edit() override;
    void end_light_edit() override;
    // The light operations ignore an index outside 0 to 7.
    void enable_light(VemoLong light) override;
    void disable_light(VemoLong light) override;
    void set_light_type(VemoLong light, vrx_LightType type) override;
    void set_light_pos(VemoLong light, Vemo3DPoint& position) override;
    void set_light_dir(VemoLong light, Vemo3DVector& direction) override;
    void set_light_ambient(VemoLong light, VemoFARGBColor& color) override;
    void set_light_diffuse(VemoLong light, VemoFARGBColor& color) override;
    void set_light_specular(VemoLong light, VemoFARGBColor& color) override;
    void set_light_attenuation(VemoLong light, float range, float constant, float linear, float quadratic) override;
    void set_light_spot_cutoff(VemoLong light, float degrees) override;
    void set_light_spot_exponent(VemoLong light, float exponent) override;
    void set_light_global_ambient(VemoFARGBColor& color) override;
    void set_material(VemoFARGBColor& emission, VemoFARGBColor& diffuse, VemoFARGBColor& specular,
                      VemoFARGBColor& ambient, float shininess) override;
    void set_blend(vrx_Blend blend) override;
    // A factor outside 0 to 10 leaves both stored factors unchanged.
    void set_blend_func(vrx_BlendFunc source, vrx_BlendFunc destination) override;
    void set_override_material_fill_mode(bool on) override;
    void set_fill_mode(vrx_FillMode mode) override;
    void set_shade_mode(vrx_ShadeMode mode) override;
    void enable_faceculling() override;
    void disable_faceculling() override;
    // Finds or makes the canvas's software texture under the port's target.
    void set_texture(VemoCanvas* canvas) override;
    void set_extra_texture_passes(std::vector<VemoExtraTexturePass>* passes) override;
    VemoLong get_max_texture_passes() override;
    void set_texture_address_mode(vrx_TextureAddressMode mode) override;
    void set_texture_color_operation(vrx_TextureColorOperation operation) override;
    // Drawing operations (VemoPipelineDraw.cpp).
    void draw(std::vector<VemoRenderVertex>& vertices, vrx_RenderDrawMode mode) override;
    void draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                      VemoFARGBColor& color) override;
    // Surface quads are not drawn by the software renderer.
    void start_surface_quad(VemoCanvas* canvas) override;
    void end_surface_quad() override;
    void draw_surface_quad(Vemo3DPoint& p1, Vemo3DPoint& p2, Vemo3DPoint& p3, Vemo3DPoint& p4,
                           VemoFARGBColor& color) override;
    // Drawing operation (VemoPipelineDraw.cpp).
    void draw_shape(Vemo3DShape* shape, bool& second_pass, VemoRendererOverrideVertexList* override_list) override;
    // Picking (VemoPipelinePick.cpp).
    void start_picking(VemoULong maximum_hits) override;
    std::vector<VemoPickHit>* end_picking() override;
    void set_picking_id(VemoULong id) override;
    VemoPickRequest* get_pick_mode() override;
    // The port's flush, which ends the frame's queue, rasterizes it and begins again.
    void flush_pipeline() override;
    void enable_fog(bool on) override;
    void set_fog_density(float density) override;
    void set_fog_color(const VemoFARGBColor& color) override;
    void set_fog_range(float start, float end) override;
    void enable_texture_persp(bool on) override;
    // From now on polygons and clears land in the part of the view that the rectangle (given as
    // the port's bounds are) covers, as they would in the whole view; nothing changes while the
    // rectangle misses the view.
    void enable_override_viewport_bounds(const VemoRect& rect) override;
    void disable_override_viewport_bounds() override;

    // Starts a frame: picking and blending off, no texture, both pools rewound.
    virtual void begin(uint16_t flags);
    virtual void end();
    // Empties the queue (both pools rewound) and leaves the state alone: the port rasterized it.
    void restart_queue();

    // Building one polygon (every drawing operation goes this way):
    // start_gen_polygon saves the point pool's position, sets gen_fill and gen_count, takes
    // count points (more than 512 raise 42) and sets gen_points and gen_cursor to the first;
    // the caller fills the points through gen_cursor (x, y, z object coordinates, w 1, normal,
    // colour, u, v) and calls end_gen_polygon, which transforms, lights, culls, clips, divides
    // and queues it (or records a pick hit and drops it).
    VemoPipePoint* start_gen_polygon(VemoLong count, VemoLong fill);
    void end_gen_polygon();
    // One pass of clipping against a plane, in place; true when nothing is left. The cut
    // polygon's points come from the point pool in a frame (more than 512 raise 42) and from
    // pick_clip_points while picking.
    bool clip_polygon(VemoPipePolygon* polygon, vrx_ClippingPlane plane);
    // Queues (or records while picking) each edge of the outline in outline_points, in clip
    // coordinates, cut by the view volume on its own as a segment of two points: flags as the
    // outline's, the colour of colour unless the flags ask for Gouraud shading.
    void gen_cut_outline(const VemoPipePoint& colour, uint16_t flags);
    // Gives the polygon the clipped points of the table (null entries are new points in place).
    void move_clipped_points(VemoLong count, VemoPipePolygon* polygon, VemoPipePoint** table);
    // Lights one point in eye coordinates: its normal turns to eye space, colour and specular
    // are replaced.
    void compute_light(VemoPipePoint* point);
    // A new polygon record of the points with the texture and flags, the depth bits and
    // function asked of the port and the blend factors (One, Zero while blending is off).
    VemoPipePolygon* new_polygon(VemoPipePoint* points, VemoLong count, void* polygon_texture, uint16_t flags);
    // Takes a polygon out again: its record (when not null) goes back to the pool and the point
    // pool returns to the position saved when the polygon was begun.
    void drop_polygon(VemoPipePolygon* polygon);
    // While picking: adds the polygon's depth range to the hit of the current picking id.
    void record_pick(VemoPipePolygon* polygon);
    // Widens nearest and farthest by the z of every point in the pick volume (a point list's
    // points outside it do not count); first: the first such point sets both.
    void pick_find_zrange(VemoPipePolygon* polygon, float& nearest, float& farthest, bool first);
    // The blit path of draw_surface: true when it queued the surface (VemoPipelineDraw.cpp).
    bool flat_draw_surface(VemoCanvas* canvas, float x, float y, float z, float width, float height,
                           VemoFARGBColor& color);
    // Queues a surface from two corners of four floats each (VemoPipelineDraw.cpp).
    void gen_surface(VemoCanvas* canvas, float* a, float* d, float alpha);

    // Whether a value is a blend factor (0 to 10).
    static bool valid_blend_func(vrx_BlendFunc f) { return f >= vrx_BlendFunc_Zero && f <= vrx_BlendFunc_Src_Alpha_Saturate; }
    // The light of an index, null outside 0 to 7.
    VemoPipeLight* light_at(VemoLong light) { return light >= 0 && light < max_lights ? &lights[light] : nullptr; }

    static constexpr VemoLong max_lights = 8;

    VemoPickHit pick_hit{};
    std::vector<VemoPickHit> hits;
    VemoMatrix_4x4 model_view;
    VemoMatrix_4x4 projection;
    VemoMatrix_4x4 inv_model_view;
    uint16_t begin_flags = 0;
    VemoPipe2RendererInterface* port;
    VemoPipeLight lights[max_lights];
    VemoFARGBColor mat_emission{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor mat_diffuse{{0.8f, 0.8f, 0.8f}, 1.0f};
    VemoFARGBColor mat_specular{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor mat_ambient{{0.2f, 0.2f, 0.2f}, 1.0f};
    float mat_shininess = 0.0f;
    bool lighting = false;
    bool blend = false;
    bool faceculling = false;
    bool override_material_fill = false;
    // The world's layers set it before their elements draw.
    VemoFARGBColor global_ambient{{0.0f, 0.0f, 0.0f}, 1.0f};
    vrx_BlendFunc blend_src = vrx_BlendFunc_One;
    vrx_BlendFunc blend_dst = vrx_BlendFunc_Zero;
    VemoVRXCanvasText* texture = nullptr;
    vrx_TextureColorOperation color_operation = vrx_TextureColor_Modulate;
    vrx_ShadeMode shade_mode = vrx_ShadeMode_Flat;
    vrx_FillMode fill_mode = vrx_FillMode_Solid;
    VemoLong gen_count = 0;                // points of the polygon being built
    VemoPipePoint* gen_points = nullptr;   // its first point
    VemoPipePoint* gen_cursor = nullptr;   // the next of its points to fill
    VemoLong gen_fill = vrx_PipeFill_Filled;
    bool picking = false;
    // The points of a polygon cut while picking, one list for each other cut.
    std::vector<VemoPipePoint> pick_clip_points[2];
    // The points of an outline the view volume cuts, while its edges are cut one by one.
    std::vector<VemoPipePoint> outline_points;
    bool override_viewport = false;
    VemoRect override_rect{0, 0, 0, 0};

    // Shared by every pipeline of the program; made by the first, freed by the last.
    static inline VemoLong buffer_user = 0;
    static inline VemoPipePointBuffer* point_buffer = nullptr;
    static inline VemoPipePolygonBuffer* poly_buffer = nullptr;
    static inline VemoPipePoint** clip_tab_buffer = nullptr;  // the output list of a clipping pass
    static inline VemoLong clip_tab_buffer_size = 0;

private:
    // Whether a polygon's device-space outline faces the eye: it runs counter-clockwise (y
    // upwards). The whole outline must also cover an area its rounding cannot make (see
    // VemoMathTools::outline_covers_no_area); of an outline cut, the turn alone counts.
    static bool faces_eye(const VemoPipePoint* points, VemoLong count, bool whole);
    // Whether a polygon covers no area on the screen (see VemoMathTools::outline_covers_no_area),
    // from its device coordinates, or from its clip coordinates divided here.
    bool covers_no_area(const VemoPipePoint* points, VemoLong count, bool divide);
    // Takes the override against the port's current view (at every change and every frame).
    void update_view_fit();
    // Moves device coordinates of the whole view into the override's area.
    void fit_to_area(VemoPipePoint* points, VemoLong count) const;
    // The clear rectangle in the override's area (rect null: all of it); false when it is empty.
    bool clear_in_area(VemoRect* rect, VemoRect& out) const;

    // The override against the view: on when it covers part of it; area in buffer pixels (0, 0
    // the view's top left); device x becomes x * scale_x + offset_x, and y likewise.
    struct ViewFit {
        bool on = false;
        VemoRect area{0, 0, 0, 0};
        float scale_x = 1.0f, offset_x = 0.0f, scale_y = 1.0f, offset_y = 0.0f;
    } fit_;
};
