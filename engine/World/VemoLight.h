// VemoLight: the light element. While linked into a world it stands in the world's light list,
// and the elements that draw lit geometry choose from that list the lights of the layer being
// drawn and program them into the renderer's light slots. It shines along its local +z axis.
// Stored as record "Elig": the "Elem" part, then type, mask, attenuation, range, spot
// parameters and the three colours.
#pragma once

#include <cstdint>
#include <list>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoElement.h"

class VemoLight : public VemoElement {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Elig");

    VemoLight();
    // Writes itself back when stored and modified, then leaves its world's light list while it
    // is still a light.
    ~VemoLight() override;

    VemoULong db_get_type() const override { return chunk_type_id; }
    // Every field of its own back to its default; the element's fields and sub-elements stay.
    void reset() override;
    // Empties the sub-elements too, as every element record does; a record that ends early raises
    // 4 and keeps the light's own fields at their defaults.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    // Joins the new world's light list and leaves the old one's, also on a direct change.
    void update_world_ptr(VemoWorld* w) override;

    // The light's camera-space position and direction, computed at most once per layer render.
    void render_compute_light(const VemoMatrix_4x4& view);
    // Programs slot i of the renderer with this light as last computed.
    void render_light(VemoLong i, VemoRendererInterface* ri);

    static VemoDBObject* db_builder();

    // Raised by one (wrapping) by every layer render before its elements are drawn, so that a
    // light computes its camera-space pose at most once per layer.
    static uint16_t current_render_count;
    // The light key of the layer being drawn: a light whose light_mask shares a bit with it lights
    // that layer.
    static VemoULong render_layer_key;

    std::list<VemoLight*>::iterator world_node{};  // valid while light_world is set
    VemoULong light_mask = 0xFFFFFFFF;
    vrx_LightType light_type = vrx_LightType_Directional;
    float attenuation_constant = 1.0f;
    float attenuation_linear = 0.0f;
    float attenuation_quadratic = 0.0f;
    float range = 128.0f;             // reach of point and spot lights in world units
    float spot_cutoff = 0.785398f;    // cone half-angle in radians
    float spot_exponent = 0.0f;
    VemoFARGBColor ambient{{0.0f, 0.0f, 0.0f}, 1.0f};
    VemoFARGBColor diffuse{{1.0f, 1.0f, 1.0f}, 1.0f};
    VemoFARGBColor specular{{1.0f, 1.0f, 1.0f}, 1.0f};
    uint16_t computed_stamp = 0;  // current_render_count of the last computation; 0 never
    Vemo3DVector view_dir{0.0f, 0.0f, 0.0f, 0.0f};
    Vemo3DPoint view_pos{0.0f, 0.0f, 0.0f, 1.0f};

private:
    void set_defaults();

    // The world whose light list holds world_node; the element's its_world can change before this
    // light hears of it.
    VemoWorld* light_world = nullptr;
};
