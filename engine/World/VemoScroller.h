// VemoScroller: a two-axis scroll box drawn into its own surface. The knob's size shows the
// visible part of each range and its place the position; a press on the knob drags it, a press
// beside the knob as drawn pages toward the press by the visible amount. Every change is
// broadcast on the scroller with the scroller (a VemoScroller*) as data; a press that changes
// nothing is not. Stored as a plain canvas element ("Ecan").
#pragma once

#include <cstdint>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoRect.h"
#include "World/VemoSurfaceElement.h"

class VemoScroller : public VemoSurfaceElement, public VemoBroadcaster {
public:
    // Purges its surface when unseen; keeps the canvas element's One and Zero (no blending).
    VemoScroller();
    ~VemoScroller() override;

    // Follows the mouse while a drag is under way, then the surface element's update.
    void update_logic(float elapsed_ms) override;
    // A press (within a world that has an input engine) starts a drag on the knob or pages
    // beside it; a release ends a drag.
    void clicked(VemoPickResult* result, bool down) override;
    // The canvas element's size once the surface is painted (or with an explicit size), else
    // surface_width by surface_height.
    void get_canv_wordsize(float& w, float& h) override;
    // The sunken track and the raised knob at the position in effect.
    void rebuild_surface() override;

    // The positions in effect: the stored one plus the drag offset, kept inside the range while
    // a drag is under way. Listeners read these while they hear a drag.
    virtual float get_hpos();
    virtual float get_vpos();
    // The knob for the stored positions inside area.
    virtual void compute_knob_rect(const VemoRect& area, VemoRect& knob);
    virtual void draw_knob(const VemoRect& knob, const VemoRect& area);
    virtual void draw_back(const VemoRect& area);
    // Centres the knob on (x, y) measured from (left, top); no broadcast, no purge.
    virtual void move_knob_to(int16_t left, int16_t top, int16_t x, int16_t y);
    // Commits the drag offsets to the positions and ends the drag; no broadcast.
    virtual void stop_move();
    // Whether the surface pixel (x, y) lies in the knob of the track inside the border.
    virtual bool isinknob(VemoLong x, VemoLong y);

    // The track inside the border, in surface pixels.
    VemoLong inner_width() const { return VemoLong(surface_width) - 2 * VemoLong(border); }
    VemoLong inner_height() const { return VemoLong(surface_height) - 2 * VemoLong(border); }

    VemoLong value_message = 0;  // 0 sends nothing
    int16_t surface_width = 0, surface_height = 0;
    int16_t min_knob_width = 10, min_knob_height = 10;
    float h_total = 100.0f, h_pos = 0.0f, h_visible = 100.0f;
    float v_total = 100.0f, v_pos = 0.0f, v_visible = 100.0f;
    int16_t border = 1;
    // The drag under way, in range units. 32 bits: a range above 32767 units would wrap in 16
    // and make the knob jump.
    VemoLong h_drag = 0, v_drag = 0;
    VemoFARGBColor highlight_color{{1.0f, 1.0f, 1.0f}, 1.0f};
    VemoFARGBColor shadow_color{{0.4f, 0.4f, 0.4f}, 1.0f};
    VemoFARGBColor knob_color{{0.93333334f, 0.93333334f, 0.93333334f}, 1.0f};
    VemoFARGBColor knob_shadow_color{{0.2f, 0.2f, 0.2f}, 1.0f};
    VemoFARGBColor back_color{{0.6666667f, 0.6666667f, 0.6666667f}, 1.0f};
    int16_t drag_start_h = 0, drag_start_v = 0;  // the mouse at the press on the knob
    bool moving = false;

private:
    // The knob's track: the surface inside the border.
    VemoRect track() const {
        return VemoRect{border, border, VemoLong(surface_width) - border, VemoLong(surface_height) - border};
    }
    // Without a usable track the knob covers it and nothing is dragged or placed.
    bool track_usable() const { return inner_width() > 0 && inner_height() > 0; }
    // Tells the listeners of value_message and repaints; false when a listener deleted this.
    bool announce_change();
};
