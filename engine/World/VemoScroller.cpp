#include "World/VemoScroller.h"

#include <algorithm>

#include "Core/VemoLifeGuard.h"
#include "Engines/VemoInputEngine.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "World/VemoPickResult.h"
#include "World/VemoWorld.h"

namespace {

VemoLong truncate_long(float v) { return vrf_saturate_cast<VemoLong>(double(v)); }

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

VemoRect intersection(const VemoRect& a, const VemoRect& b) {
    return VemoRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

// One axis of the knob over the track [a0, a1): placed by the stored position, as long as the
// visible part (or the minimum), and kept inside the track.
void knob_axis(VemoLong a0, VemoLong a1, float pos, float visible, float total, int16_t min_size,
               VemoLong& k0, VemoLong& k1) {
    const float w = float(int64_t(a1) - int64_t(a0));
    int64_t lo = int64_t(truncate_long(pos * w / total)) + a0;
    int64_t hi = pos + visible < total ? lo + truncate_long(visible * w / total) : int64_t(a1);
    if (hi - lo < min_size) hi = lo + min_size;
    if (hi > a1) {
        lo -= hi - a1;
        hi = a1;
    }
    // Also for a position below 0 (a visible part larger than the range ends a drag there).
    if (lo < a0) lo = a0;
    k0 = clamp_long(lo);
    k1 = clamp_long(hi);
}

// A page press keeps the position inside [0, total - visible], 0 winning when the visible part
// is the larger.
void clamp_paged(float& pos, float total, float visible) {
    if (pos > total - visible) pos = total - visible;
    if (pos < 0.0f) pos = 0.0f;
}

// A drag ends at most at total - visible, which wins over 0.
void clamp_dragged(float& pos, float total, float visible) {
    if (pos < 0.0f) pos = 0.0f;
    if (pos > total - visible) pos = total - visible;
}

}  // namespace

VemoScroller::VemoScroller() { surface_flags |= vrx_Surface_PurgeWhenUnseen; }

VemoScroller::~VemoScroller() = default;

float VemoScroller::get_hpos() {
    if (h_drag == 0) return h_pos;
    float p = h_pos + float(h_drag);
    clamp_dragged(p, h_total, h_visible);
    return p;
}

float VemoScroller::get_vpos() {
    if (v_drag == 0) return v_pos;
    float p = v_pos + float(v_drag);
    clamp_dragged(p, v_total, v_visible);
    return p;
}

void VemoScroller::compute_knob_rect(const VemoRect& area, VemoRect& knob) {
    knob = area;
    if (h_total == 0.0f || v_total == 0.0f || !track_usable()) return;
    knob_axis(area.left, area.right, h_pos, h_visible, h_total, min_knob_width, knob.left, knob.right);
    knob_axis(area.top, area.bottom, v_pos, v_visible, v_total, min_knob_height, knob.top, knob.bottom);
}

bool VemoScroller::isinknob(VemoLong x, VemoLong y) {
    VemoRect knob;
    compute_knob_rect(track(), knob);
    return x >= knob.left && x < knob.right && y >= knob.top && y < knob.bottom;
}

void VemoScroller::move_knob_to(int16_t left, int16_t top, int16_t x, int16_t y) {
    if (h_total == 0.0f || v_total == 0.0f || !track_usable()) return;
    const float iw = float(inner_width()), ih = float(inner_height());
    const auto kw = vrf_saturate_cast<int16_t>(double(h_visible * iw / h_total));
    const auto kh = vrf_saturate_cast<int16_t>(double(v_visible * ih / v_total));
    const auto dx = int16_t(x - (kw >> 1) - left);
    const auto dy = int16_t(y - (kh >> 1) - top);
    h_pos = float(dx) * h_total / iw;
    v_pos = float(dy) * v_total / ih;
    clamp_dragged(h_pos, h_total, h_visible);
    clamp_dragged(v_pos, v_total, v_visible);
}

void VemoScroller::stop_move() {
    if (!moving) return;
    if (h_drag != 0 || v_drag != 0) {
        h_pos += float(h_drag);
        v_pos += float(v_drag);
        clamp_dragged(h_pos, h_total, h_visible);
        clamp_dragged(v_pos, v_total, v_visible);
        h_drag = 0;
        v_drag = 0;
    }
    moving = false;
    purge_surface();
}

void VemoScroller::clicked(VemoPickResult* result, bool down) {
    if (!down) {
        stop_move();
        return;
    }
    VemoInputEngine* const input = its_world != nullptr ? its_world->get_input_engine() : nullptr;
    VemoLong px = 0, py = 0;
    if (input == nullptr || !hit_pixel(result, px, py)) return;

    if (isinknob(px, py)) {
        input->get_mouse_position(drag_start_h, drag_start_v);
        moving = true;
        purge_surface();
        return;
    }
    // Without a track there is no side of the knob to page toward.
    if (!track_usable()) return;
    // Beside the knob as drawn, inside the border: toward the press by the visible part.
    VemoRect knob;
    compute_knob_rect(track(), knob);
    const float h_before = h_pos, v_before = v_pos;
    if (px < knob.left)
        h_pos -= h_visible;
    else if (px >= knob.right)
        h_pos += h_visible;
    clamp_paged(h_pos, h_total, h_visible);
    if (py < knob.top)
        v_pos -= v_visible;
    else if (py >= knob.bottom)
        v_pos += v_visible;
    clamp_paged(v_pos, v_total, v_visible);

    // A press against the end of the range changes nothing and tells nobody.
    if (h_pos != h_before || v_pos != v_before) announce_change();
}

bool VemoScroller::announce_change() {
    VemoLifeGuard self(life_frames());
    if (value_message != 0) broadcast_message(value_message, static_cast<VemoScroller*>(this));
    if (self.died) return false;
    purge_surface();
    return true;
}

void VemoScroller::update_logic(float elapsed_ms) {
    VemoInputEngine* const input = moving && its_world != nullptr ? its_world->get_input_engine() : nullptr;
    if (input != nullptr) {
        if (!input->mouse_down()) {
            stop_move();
        } else if (track_usable()) {
            int16_t h = 0, v = 0;
            input->get_mouse_position(h, v);
            const auto dx = int16_t(h - drag_start_h);
            const auto dy = int16_t(v - drag_start_v);
            const VemoLong hd = truncate_long(float(dx) * h_total / float(inner_width()));
            const VemoLong vd = truncate_long(float(dy) * v_total / float(inner_height()));
            if (hd != h_drag || vd != v_drag) {
                h_drag = hd;
                v_drag = vd;
                if (!announce_change()) return;
            }
        }
    }
    VemoSurfaceElement::update_logic(elapsed_ms);
}

void VemoScroller::get_canv_wordsize(float& w, float& h) {
    if (fixed_canvas_size(w, h)) return;
    w = float(surface_width);
    h = float(surface_height);
}

void VemoScroller::draw_back(const VemoRect& area) {
    surface_canvas.paint_emboss(area, true, highlight_color, shadow_color, back_color, vrx_BlendFunc_One,
                                vrx_BlendFunc_Zero);
}

void VemoScroller::draw_knob(const VemoRect& knob, const VemoRect& area) {
    surface_canvas.paint_emboss(knob, false, highlight_color, shadow_color, knob_color, vrx_BlendFunc_One,
                                vrx_BlendFunc_Zero);
    const VemoARGBColor shade = to_argb(knob_shadow_color);
    // The drop shadow: the row under the knob and the column right of it, meeting at the corner.
    VemoRect row = intersection(VemoRect{clamp_long(int64_t(knob.left) + 1), knob.bottom, knob.right,
                                         clamp_long(int64_t(knob.bottom) + 1)},
                                area);
    VemoRect column =
        intersection(VemoRect{knob.right, clamp_long(int64_t(knob.top) + 1),
                              clamp_long(int64_t(knob.right) + 1), clamp_long(int64_t(knob.bottom) + 1)},
                     area);
    if (!is_empty(row)) surface_canvas.fill(shade, &row, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    if (!is_empty(column))
        surface_canvas.fill(shade, &column, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
}

void VemoScroller::rebuild_surface() {
    if (surface_width <= 0 || surface_height <= 0) {
        surface_canvas.purge();
        return;
    }
    surface_canvas.create(surface_width, surface_height, nullptr);

    // The picture shows the drag under way; the stored positions come back however it ends.
    struct StoredPositions {
        float& h;
        float& v;
        float h_stored, v_stored;
        ~StoredPositions() {
            h = h_stored;
            v = v_stored;
        }
    } stored{h_pos, v_pos, h_pos, v_pos};
    const float h_effective = get_hpos(), v_effective = get_vpos();
    h_pos = h_effective;
    v_pos = v_effective;

    VemoDrawLock lock(surface_canvas, 2);
    draw_back(VemoRect{0, 0, surface_width, surface_height});
    const VemoRect area = track();
    VemoRect knob;
    compute_knob_rect(area, knob);
    if (!is_empty(knob)) draw_knob(knob, area);
    lock.release();
}
