#include "World/VemoSlider.h"

#include <algorithm>

#include "Core/VemoLifeGuard.h"
#include "Engines/VemoInputEngine.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "World/VemoPickResult.h"
#include "World/VemoWorld.h"

namespace {

VemoLong clamp_long(int64_t v) { return VemoLong(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

VemoARGBColor to_argb(const VemoFARGBColor& f) {
    VemoARGBColor c{};
    c.red = vrf_saturate_cast<uint16_t>(double(f.red * 65535.0f));
    c.green = vrf_saturate_cast<uint16_t>(double(f.green * 65535.0f));
    c.blue = vrf_saturate_cast<uint16_t>(double(f.blue * 65535.0f));
    c.alpha = vrf_saturate_cast<uint16_t>(double(f.alpha * 65535.0f));
    return c;
}

bool is_empty(const VemoRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Lowered to the maximum, then raised to 0 (which wins over a negative maximum).
float clamp_value(float v, float max_value) {
    if (v > max_value) v = max_value;
    if (v < 0.0f) v = 0.0f;
    return v;
}

}  // namespace

VemoSlider::VemoSlider() {
    blend_src = vrx_BlendFunc_Src_Alpha;
    blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    surface_flags |= vrx_Surface_PurgeWhenUnseen;
}

VemoSlider::~VemoSlider() = default;

VemoLong VemoSlider::travel() const {
    const int16_t length = orientation == vrx_Slider_Vertical ? surface_height : surface_width;
    return clamp_long(int64_t(length) - knob_size);
}

float VemoSlider::dragged_value(VemoLong t) const {
    return clamp_value(start_value + float(drag) * max_value / float(t), max_value);
}

void VemoSlider::compute_knob_rect(const VemoRect& area, VemoRect& knob) {
    knob = VemoRect{0, 0, 0, 0};
    const VemoLong t = travel();
    const bool vertical = orientation == vrx_Slider_Vertical;
    const int64_t length = vertical ? int64_t(area.bottom) - area.top : int64_t(area.right) - area.left;
    if (is_empty(area) || t <= 0 || !(max_value > 0.0f) || length < knob_size) return;
    int64_t d = vrf_saturate_cast<int16_t>(double(value * float(t) / max_value));
    if (d < 0) d = 0;
    if (d >= t) d = t;
    if (vertical)
        knob =
            VemoRect{area.left, clamp_long(area.top + d), area.right, clamp_long(area.top + d + knob_size)};
    else
        knob =
            VemoRect{clamp_long(area.left + d), area.top, clamp_long(area.left + d + knob_size), area.bottom};
}

bool VemoSlider::isinknob(VemoLong x, VemoLong y) {
    VemoRect knob;
    compute_knob_rect(VemoRect{0, 0, surface_width, surface_height}, knob);
    return x >= knob.left && x < knob.right && y >= knob.top && y < knob.bottom;
}

void VemoSlider::move_knob_to(int16_t left, int16_t top, int16_t x, int16_t y) {
    const VemoLong t = travel();
    if (t <= 0) return;
    const bool vertical = orientation == vrx_Slider_Vertical;
    const int64_t offset = int64_t(vertical ? y : x) - knob_size / 2 - (vertical ? top : left);
    value = clamp_value(float(offset) * max_value / float(t), max_value);
}

void VemoSlider::stop_move() {
    if (!moving) return;
    const VemoLong t = travel();
    if (drag != 0 && t > 0) {
        value = dragged_value(t);
        drag = 0;
    }
    moving = false;
    purge_surface();
}

void VemoSlider::clicked(VemoPickResult* result, bool down) {
    if (!down) {
        stop_move();
        return;
    }
    VemoInputEngine* const input = its_world != nullptr ? its_world->get_input_engine() : nullptr;
    VemoLong px = 0, py = 0;
    if (input == nullptr || !hit_pixel(result, px, py)) return;
    const bool vertical = orientation == vrx_Slider_Vertical;

    if (isinknob(px, py)) {
        int16_t h = 0, v = 0;
        input->get_mouse_position(h, v);
        drag_start = vertical ? v : h;
        start_value = value;
        moving = true;
        return;
    }
    VemoRect knob;
    compute_knob_rect(VemoRect{0, 0, surface_width, surface_height}, knob);
    // Without a knob there is no side of it to step toward.
    if (is_empty(knob)) return;
    const VemoLong p = vertical ? py : px;
    const VemoLong low = vertical ? knob.top : knob.left;
    const VemoLong high = vertical ? knob.bottom : knob.right;
    if (p < low)
        value -= 0.1f * max_value;
    else if (p >= high)
        value += 0.1f * max_value;
    value = clamp_value(value, max_value);

    announce_change();
}

bool VemoSlider::announce_change() {
    VemoLifeGuard self(life_frames());
    if (value_message != 0) broadcast_message(value_message, static_cast<VemoSlider*>(this));
    if (self.died) return false;
    purge_surface();
    return true;
}

void VemoSlider::update_logic(float elapsed_ms) {
    VemoInputEngine* const input = moving && its_world != nullptr ? its_world->get_input_engine() : nullptr;
    if (input != nullptr) {
        if (!input->mouse_down()) {
            stop_move();
        } else {
            int16_t h = 0, v = 0;
            input->get_mouse_position(h, v);
            drag = int16_t((orientation == vrx_Slider_Vertical ? v : h) - drag_start);
            const float before = value;
            const VemoLong t = travel();
            if (t > 0) value = dragged_value(t);
            if (value != before) {
                if (!announce_change()) return;
            }
        }
    }
    VemoSurfaceElement::update_logic(elapsed_ms);
}

void VemoSlider::get_canv_wordsize(float& w, float& h) {
    if (fixed_canvas_size(w, h)) return;
    w = float(surface_width);
    h = float(surface_height);
}

void VemoSlider::draw_back(const VemoRect& strip) {
    surface_canvas.paint_emboss(strip, true, highlight_color, shadow_color, back_color, vrx_BlendFunc_One,
                                vrx_BlendFunc_Zero);
}

void VemoSlider::draw_knob(const VemoRect& knob) {
    surface_canvas.paint_emboss(knob, false, highlight_color, shadow_color, knob_color, vrx_BlendFunc_One,
                                vrx_BlendFunc_Zero);
    // The grip: a dark and a light line side by side across the middle of the knob.
    const VemoARGBColor dark = to_argb(shadow_color), light = to_argb(highlight_color);
    const int64_t h = knob_size / 2;
    if (orientation == vrx_Slider_Vertical) {
        const VemoLong x1 = clamp_long(int64_t(knob.left) + 3), x2 = clamp_long(int64_t(knob.right) - 4);
        const VemoLong y = clamp_long(knob.top + h - 1);
        surface_canvas.draw_line(dark, x1, y, x2, y, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        surface_canvas.draw_line(light, x1, clamp_long(knob.top + h), x2, clamp_long(knob.top + h),
                                 vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    } else {
        const VemoLong y1 = clamp_long(int64_t(knob.top) + 3), y2 = clamp_long(int64_t(knob.bottom) - 4);
        const VemoLong x = clamp_long(knob.left + h - 1);
        surface_canvas.draw_line(dark, x, y1, x, y2, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        surface_canvas.draw_line(light, clamp_long(knob.left + h), y1, clamp_long(knob.left + h), y2,
                                 vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    }
}

void VemoSlider::rebuild_surface() {
    if (surface_width <= 0 || surface_height <= 0) {
        surface_canvas.purge();
        return;
    }
    surface_canvas.create(surface_width, surface_height, nullptr);
    VemoDrawLock lock(surface_canvas, 2);
    surface_canvas.fill_alpha(0, nullptr);
    const VemoRect strip = orientation == vrx_Slider_Vertical
                               ? VemoRect{3, 0, VemoLong(surface_width) - 3, surface_height}
                               : VemoRect{0, 3, surface_width, VemoLong(surface_height) - 3};
    if (!is_empty(strip)) draw_back(strip);
    VemoRect knob;
    compute_knob_rect(VemoRect{0, 0, surface_width, surface_height}, knob);
    if (!is_empty(knob)) draw_knob(knob);
    lock.release();
}
