// VemoSlider: a one-axis slider drawn into its own surface, a fixed-size knob that sets a value
// between 0 and max_value. A press on the knob drags it, a press beside it steps a tenth of the
// range toward the press. Every change is broadcast on the slider with the slider (a
// VemoSlider*) as data. Stored as a plain canvas element ("Ecan").
#pragma once

#include <cstdint>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoRect.h"
#include "World/VemoSurfaceElement.h"

// Values of orientation.
constexpr VemoLong vrx_Slider_Horizontal = 0;
constexpr VemoLong vrx_Slider_Vertical = 1;

class VemoSlider : public VemoSurfaceElement, public VemoBroadcaster {
public:
    // Purges its surface when unseen and blends by source alpha, so that the transparent
    // margins beside the track do not show.
    VemoSlider();
    ~VemoSlider() override;

    // Follows the mouse while a drag is under way, then the surface element's update.
    void update_logic(float elapsed_ms) override;
    // A press (within a world that has an input engine) starts a drag on the knob or steps
    // beside it; a release ends a drag.
    void clicked(VemoPickResult* result, bool down) override;
    // The canvas element's size once the surface is painted (or with an explicit size), else
    // surface_width by surface_height.
    void get_canv_wordsize(float& w, float& h) override;
    // A transparent surface with the sunken track across its middle and the raised knob.
    void rebuild_surface() override;

    virtual void draw_knob(const VemoRect& knob);
    virtual void draw_back(const VemoRect& strip);
    // Whether the surface pixel (x, y) lies in the knob.
    virtual bool isinknob(VemoLong x, VemoLong y);
    // Centres the knob on x (horizontal) or y (vertical) measured from left or top; no
    // broadcast, no purge.
    virtual void move_knob_to(int16_t left, int16_t top, int16_t x, int16_t y);
    // Commits the drag and ends it; no broadcast.
    virtual void stop_move();
    // The knob inside area for the current value; empty when there is no room to move it.
    virtual void compute_knob_rect(const VemoRect& area, VemoRect& knob);

    // The pixels the knob can move along its axis.
    VemoLong travel() const;

    VemoLong orientation = vrx_Slider_Horizontal;
    VemoLong value_message = 0;  // 0 sends nothing
    int16_t surface_width = 0, surface_height = 0;
    float max_value = 100.0f, value = 0.0f;
    float start_value = 0.0f;  // the value at the press on the knob
    int16_t drag = 0;          // pixels moved along the axis since that press
    VemoFARGBColor highlight_color{{1.0f, 1.0f, 1.0f}, 1.0f};
    VemoFARGBColor shadow_color{{0.4f, 0.4f, 0.4f}, 1.0f};
    VemoFARGBColor knob_color{{0.8f, 0.8f, 0.8f}, 1.0f};
    VemoFARGBColor back_color{{0.6666667f, 0.6666667f, 0.6666667f}, 1.0f};
    int16_t drag_start = 0;  // the mouse along the axis at the press on the knob
    bool moving = false;
    VemoLong knob_size = 8;

private:
    // The value for the drag so far, kept within [0, max_value]; t is above 0.
    float dragged_value(VemoLong t) const;
    // Tells the listeners of value_message and repaints; false when a listener deleted this.
    bool announce_change();
};
