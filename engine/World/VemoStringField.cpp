#include "World/VemoStringField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Application/VemoEvent.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoMoveableMem.h"
#include "Engines/VemoInputEngine.h"
#include "Graphics/Canvas/VemoFont.h"
#include "OS/Linux/Core/VemoClipboard.h"
#include "World/VemoPickResult.h"
#include "World/VemoWorld.h"

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Letters, digits, space and the accented lower-case letters à â ä ã ç é è ê ì î ï ò ô ö õ ù û ü,
// at their ISO-8859-1 codes (engine text is ISO-8859-1 here).
bool is_alphanumeric(uint8_t c) {
    if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') return true;
    switch (c) {
        case 0xE0: case 0xE2: case 0xE3: case 0xE4: case 0xE7: case 0xE8: case 0xE9: case 0xEA: case 0xEC:
        case 0xEE: case 0xEF: case 0xF2: case 0xF4: case 0xF5: case 0xF6: case 0xF9: case 0xFB: case 0xFC:
            return true;
        default:
            return false;
    }
}

// Every printable ASCII sign but & : = ^ ` and |.
bool is_text_sign(uint8_t c) {
    return (c >= 0x21 && c <= 0x25) || (c >= 0x27 && c <= 0x2F) || c == 0x3B || c == 0x3C ||
           (c >= 0x3E && c <= 0x40) || (c >= 0x5B && c <= 0x5D) || c == 0x5F || c == 0x7B || c == 0x7D ||
           c == 0x7E;
}

VemoARGBColor to_canvas_colour(const VemoFARGBColor& f) {
    auto channel = [](float v) { return vrf_saturate_cast<uint16_t>(double(v * 65535.0f)); };
    VemoARGBColor c{};
    c.red = channel(f.red);
    c.green = channel(f.green);
    c.blue = channel(f.blue);
    c.alpha = channel(f.alpha);
    return c;
}

// Surface and text coordinates far outside the box (a pick far off the quad) stay in 32 bits.
VemoLong clamp_long(int64_t v) {
    return VemoLong(std::clamp<int64_t>(v, std::numeric_limits<VemoLong>::min(), std::numeric_limits<VemoLong>::max()));
}

// The clipboard is closed however a transfer ends.
struct ClipboardSession {
    ClipboardSession() { VemoClipboard::open(); }
    ~ClipboardSession() { VemoClipboard::close(); }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
};

}  // namespace

VemoStringField::VemoStringField() {
    blend_src = vrx_BlendFunc_Src_Alpha;
    blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    purge_surface();
}

VemoStringField::~VemoStringField() {
    if (select_waiting_field == this) select_waiting_field = nullptr;
}

// ---- text and selection ----

void VemoStringField::set_string(const std::string& s) {
    text = s;
    if (max_length > 0 && length() > max_length) text.resize(size_t(max_length));
    check_selection_bounds();
    purge_surface();
}

void VemoStringField::check_selection_bounds() {
    const VemoLong n = length();
    sel_start = std::clamp(sel_start, VemoLong(0), n);
    sel_end = std::clamp(sel_end, VemoLong(0), n);
    if (sel_end < sel_start) sel_end = sel_start;
}

VemoLong VemoStringField::str2pix(VemoLong position) {
    if (font == nullptr || position <= 0) return 0;
    if (position >= length()) return font->get_text_length(text);
    return font->get_text_length(text.substr(0, size_t(position)));
}

VemoLong VemoStringField::pix2str(VemoLong x) {
    if (font == nullptr) return 0;
    // The first i whose i + 1 first characters reach past x, or the length. Prefix lengths only
    // grow, so a binary search finds it; a pasted text may be long, and measuring every prefix
    // would take time quadratic in it.
    VemoLong low = 0, high = length();
    while (low < high) {
        const VemoLong mid = low + (high - low) / 2;
        if (font->get_text_length(text.substr(0, size_t(mid) + 1)) > x)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void VemoStringField::recalc_size() {
    if (font == nullptr) return;
    const int64_t w = int64_t(extra_width) + int64_t(font->get_text_length(text)) + 2 * int64_t(margin);
    surface_width = int16_t(std::clamp<int64_t>(w, std::numeric_limits<int16_t>::min(), max_width));
}

void VemoStringField::scroll_to_selection(bool at_end) {
    // An auto-sized box takes the width its text will have before it is next drawn.
    if (auto_size) recalc_size();
    const VemoLong x = str2pix(at_end ? sel_end : sel_start) - scroll;
    const VemoLong inner = VemoLong(surface_width) - 2 * VemoLong(margin);
    if (x < 0) {
        scroll += x;
        purge_surface();
    } else if (x > inner) {
        scroll += x - inner;
        purge_surface();
    }
    if (scroll < 0) scroll = 0;
    // A box with room for its whole text shows it from the margin: text that shrank back (a
    // deletion, a selection typed over) must not stay scrolled off the left.
    if (scroll > 0 && font != nullptr && VemoLong(font->get_text_length(text)) <= inner) {
        scroll = 0;
        purge_surface();
    }
}

void VemoStringField::remove_selected() {
    if (text.empty() || sel_start >= sel_end) return;
    if (sel_start >= 0 && sel_end <= length()) text.erase(size_t(sel_start), size_t(sel_end - sel_start));
    sel_end = sel_start;
    check_selection_bounds();
}

void VemoStringField::erase_selection() {
    if (text.empty() || sel_start >= sel_end) return;
    remove_selected();
    restart_caret();
    purge_surface();
    scroll_to_selection(false);
}

void VemoStringField::restart_caret() {
    blink_time = VemoTimeCounter::get_millisecs();
    blink_started = true;
    caret_visible = true;
}

void VemoStringField::enforce_max_length() {
    if (max_length <= 0 || length() <= max_length) return;
    text.resize(size_t(max_length));
    purge_surface();
    check_selection_bounds();
    // The key typed into a full field scrolled to a text one character longer than the one kept.
    scroll_to_selection(false);
}

// ---- clipboard ----

void VemoStringField::clip_copy() {
    if (sel_start >= sel_end || text.empty()) return;
    const VemoLong from = std::clamp(sel_start, VemoLong(0), length());
    const VemoLong to = std::clamp(sel_end, from, length());
    VemoMoveableMem block;
    block.setsize(to - from);
    {
        VemoMoveableMemLock pin(block);
        if (to > from) std::memcpy(pin.data(), text.data() + from, size_t(to - from));
    }
    ClipboardSession session;
    VemoClipboard::clear();
    VemoClipboard::add_clip(vrx_ClipText, block);
}

void VemoStringField::clip_cut() {
    clip_copy();
    erase_selection();
}

void VemoStringField::clip_paste() {
    ClipboardSession session;
    if (!VemoClipboard::clip_exist(vrx_ClipText)) return;
    VemoMoveableMem block;
    if (!VemoClipboard::get_clip(vrx_ClipText, block)) return;
    std::string pasted;
    {
        VemoMoveableMemLock pin(block);
        pasted.assign(reinterpret_cast<const char*>(pin.data()), size_t(block.getsize()));
    }
    erase_selection();
    // Positions are 32-bit: the text never grows past what they can index.
    const size_t room = size_t(std::numeric_limits<VemoLong>::max()) - text.size();
    if (pasted.size() > room) pasted.resize(room);
    // The selection may have been set from outside: the insert position is kept inside the text.
    check_selection_bounds();
    text.insert(size_t(sel_start), pasted);
    sel_start += VemoLong(pasted.size());
    sel_end = sel_start;
    if (max_length > 0 && length() > max_length) {
        text.resize(size_t(max_length));
        purge_surface();
    }
    check_selection_bounds();
    scroll_to_selection(false);
    restart_caret();
    purge_surface();
}

bool VemoStringField::update_message_state(VemoLong command, bool& enabled, bool&) {
    switch (command) {
        case vrsg_SelectAll:
            enabled = !text.empty() && (sel_start != 0 || sel_end != length());
            return true;
        case vrsg_Clear:
        case vrsg_Copy:
        case vrsg_Cut:
            enabled = sel_start < sel_end;
            return true;
        case vrsg_Paste:
            enabled = VemoClipboard::clip_exist(vrx_ClipText);
            return true;
        default:
            return false;
    }
}

// ---- focus and messages ----

void VemoStringField::send(VemoLong message) {
    if (message == 0) return;
    broadcast_message(message, message_data != nullptr ? message_data : static_cast<void*>(this));
}

void VemoStringField::update_focus(bool has) {
    if (has) {
        caret_visible = true;
        blink_started = false;
        if (select_all_on_focus) {
            sel_start = 0;
            sel_end = length();
        }
        purge_surface();
        return;
    }
    if (auto_size) scroll = 0;
    caret_visible = false;
    purge_surface();
    send(done_message);
}

void VemoStringField::listen_to_message(VemoLong message, void* data) {
    // A listener of done_message may delete the field.
    VemoLifeGuard alive(life_frames());
    if (!getvisible_extend()) {
        if (has_focus()) set_focus(false);
        return;
    }
    switch (message) {
        case vrsg_Paste:
            clip_paste();
            break;
        case vrsg_Copy:
            clip_copy();
            break;
        case vrsg_Cut:
            clip_cut();
            break;
        case vrsg_Clear:
            erase_selection();
            break;
        case vrsg_SelectAll:
            sel_start = 0;
            sel_end = length();
            purge_surface();
            break;
        case vrsg_TakesFocus:
            if (data != nullptr) *static_cast<bool*>(data) = has_focus();
            break;
        case vrsg_Event: {
            const auto* e = static_cast<const VemoEvent*>(data);
            if (e != nullptr && e->type == vrx_EventKeyDown && has_focus()) handle_key(*e);
            break;
        }
        default:
            break;
    }
    if (alive.died) return;
    enforce_max_length();
}

bool VemoStringField::process_keyfilter(uint8_t c) {
    // A key without a character (a modifier alone) types nothing, whatever the filter.
    if (c == 0) return false;
    switch (filter) {
        case vrx_StringFilter_Integer:
            return is_digit(c) || (c == '-' && text.empty());
        case vrx_StringFilter_Decimal:
            return is_digit(c) || (c == '.' && text.find('.') == std::string::npos) || (c == '-' && text.empty());
        case vrx_StringFilter_Alphanumeric:
            return is_alphanumeric(c);
        case vrx_StringFilter_Text:
            return is_alphanumeric(c) || is_text_sign(c);
        default:
            return true;
    }
}

void VemoStringField::handle_key(const VemoEvent& e) {
    const bool shift = (e.command_keys & vrc_CmdKeyShift) != 0;
    // Fields may have been set from outside: every removal and insertion works inside the text.
    check_selection_bounds();
    const VemoLong n = length();
    switch (e.special_key) {
        case vrx_SpkNone: {
            if ((e.command_keys & (vrc_CmdKeyCommand | vrc_CmdKeyControl)) != 0) return;
            const auto c = uint8_t(e.character);
            // The filter judges the text the character goes into: without the selection it
            // replaces. A refused key leaves text and selection as they were.
            std::string kept = text;
            const VemoLong kept_start = sel_start, kept_end = sel_end;
            remove_selected();
            if (!process_keyfilter(c)) {
                text = std::move(kept);
                sel_start = kept_start;
                sel_end = kept_end;
                return;
            }
            text.insert(size_t(sel_start), 1, char(c));
            sel_start = sel_end = sel_start + 1;
            check_selection_bounds();
            break;
        }
        case vrx_SpkBackspace:
            if (text.empty()) break;
            if (sel_start < sel_end) {
                remove_selected();
            } else if (sel_start > 0) {
                text.erase(size_t(sel_start - 1), 1);
                sel_end = --sel_start;
            }
            check_selection_bounds();
            break;
        case vrx_SpkDelete:
            if (text.empty()) break;
            if (sel_start < sel_end)
                remove_selected();
            else if (sel_start < n)
                text.erase(size_t(sel_start), 1);
            check_selection_bounds();
            break;
        case vrx_SpkReturn:
        case vrx_SpkEnter:
            set_focus(false);
            return;
        case vrx_SpkLeftArrow:
            if (shift) {
                sel_start = std::max(sel_start - 1, VemoLong(0));
            } else {
                if (sel_start == sel_end) sel_start = std::max(sel_start - 1, VemoLong(0));
                sel_end = sel_start;
            }
            break;
        case vrx_SpkRightArrow:
            if (shift) {
                sel_end = std::min(sel_end + 1, n);
            } else {
                const VemoLong caret = std::min(sel_start == sel_end ? sel_start + 1 : sel_end, n);
                sel_start = sel_end = caret;
            }
            scroll_to_selection(shift);
            restart_caret();
            purge_surface();
            return;
        case vrx_SpkTopArrow:
            sel_start = 0;
            if (!shift) sel_end = 0;
            break;
        case vrx_SpkBottomArrow:
            sel_end = n;
            if (!shift) sel_start = n;
            scroll_to_selection(shift);
            restart_caret();
            purge_surface();
            return;
        default:
            return;
    }
    restart_caret();
    purge_surface();
    scroll_to_selection(false);
}

// ---- clicks and mouse selection ----

void VemoStringField::clicked(VemoPickResult* result, bool down) {
    VemoLong px = 0, py = 0;
    if (!down || !hit_pixel(result, px, py)) return;
    const VemoULong now = VemoTimeCounter::get_millisecs();
    const bool double_click = last_click_time != 0 && now - last_click_time <= double_click_ms;
    const bool refuses = (focus_flags & vrx_Focus_Refuse) != 0;

    // Whoever hears the messages sent below may delete the field.
    VemoLifeGuard alive(life_frames());
    if (button_mode) {
        if (!double_click)
            send(click_message);
        else if (refuses)
            send(refused_message);
        else
            set_focus(true);
    } else if (refuses) {
        send(refused_message);
    } else if (focus_delay != 0.0f && !has_focus()) {
        // The field takes the focus once the delay has passed; meanwhile nobody holds it.
        if (VemoFocus::focus != nullptr) VemoFocus::focus->set_focus(false);
        if (alive.died) return;
        if (select_waiting_field != this) {
            if (select_waiting_field != nullptr) select_waiting_field->waiting_for_focus = false;
            select_waiting_field = this;
            waiting_for_focus = true;
            focus_delay_watch.stop();
            focus_delay_watch.restart();
        }
    } else {
        set_focus(true);
        if (alive.died) return;
        // The old holder's owner may have given the focus elsewhere: then the click selects nothing.
        if (!has_focus()) {
            last_click_time = 0;
            return;
        }
        const bool all_selected = !text.empty() && sel_start == 0 && sel_end == length();
        if (double_click && !all_selected && std::abs(int64_t(px) - last_click_x) <= 1 &&
            std::abs(int64_t(py) - last_click_y) <= 1) {
            sel_start = 0;
            sel_end = length();
            purge_surface();
        } else {
            start_selecting(px, py);
        }
    }
    if (alive.died) return;
    last_click_x = px;
    last_click_y = py;
    last_click_time = now;
}

VemoLong VemoStringField::text_x(VemoLong surface_x) const {
    return clamp_long(int64_t(surface_x) - margin + scroll);
}

void VemoStringField::start_selecting(VemoLong px, VemoLong py) {
    VemoInputEngine* input = its_world != nullptr ? its_world->get_input_engine() : nullptr;
    if (input == nullptr) return;
    selecting = true;
    input->get_mouse_position(select_mouse_h, select_mouse_v);
    select_x = px;
    select_y = py;
    autoscroll_time = 0.0f;
    sel_start = sel_end = pix2str(text_x(px));
    check_selection_bounds();
    purge_surface();
}

void VemoStringField::process_selecting(float elapsed_ms) {
    if (!selecting) return;
    VemoInputEngine* input = its_world != nullptr ? its_world->get_input_engine() : nullptr;
    if (input == nullptr || !input->mouse_down()) {
        selecting = false;
        return;
    }
    int16_t mouse_h = 0, mouse_v = 0;
    input->get_mouse_position(mouse_h, mouse_v);
    const VemoLong dx = int16_t(mouse_h - select_mouse_h);
    const VemoLong x = clamp_long(int64_t(select_x) + dx);
    const VemoLong old_scroll = scroll;
    // The press point (the anchor) holds one end, the mouse the other.
    const VemoLong anchor = pix2str(text_x(select_x));
    if (x < 0 || x > surface_width) {
        // Past an edge the moving end lies on that side of the anchor and steps one character
        // per autoscroll period, so the speed does not depend on how far outside the mouse is;
        // what the mouse left on the other side of the anchor is no longer selected.
        autoscroll_time += elapsed_ms;
        const bool step = autoscroll_time >= autoscroll_ms;
        if (x < 0) {
            VemoLong end = std::min(sel_start, anchor);
            if (step) end = std::max(end - 1, VemoLong(0));
            sel_start = end;
            sel_end = anchor;
            if (step) scroll_to_selection(false);
        } else {
            VemoLong end = std::max(sel_end, anchor);
            if (step) end = std::min(end + 1, length());
            sel_start = anchor;
            sel_end = end;
            if (step) scroll_to_selection(true);
        }
        if (step) autoscroll_time = 0.0f;
    } else {
        const VemoLong p = pix2str(text_x(x));
        sel_start = std::min(anchor, p);
        sel_end = std::max(anchor, p);
    }
    // The anchor moves with the text it was pressed on.
    const VemoLong moved = scroll - old_scroll;
    select_x = clamp_long(int64_t(select_x) - moved);
    select_mouse_h = int16_t(select_mouse_h - moved);
    check_selection_bounds();
    purge_surface();
}

// ---- logic update ----

void VemoStringField::update_logic(float elapsed_ms) {
    VemoLifeGuard alive(life_frames());
    if (waiting_for_focus && double(focus_delay_watch.get_elapsed()) >= double(focus_delay)) {
        if (select_waiting_field == this) select_waiting_field = nullptr;
        waiting_for_focus = false;
        focus_delay_watch.stop();
        set_focus(true);
        if (alive.died) return;
    }
    if (!has_focus()) return;
    if (hide_count > 0) {
        set_focus(false);
        return;
    }
    const VemoULong now = VemoTimeCounter::get_millisecs();
    if (!blink_started) {
        blink_time = now;
        blink_started = true;
    } else if (now - blink_time >= blink_ms) {
        blink_time = now;
        caret_visible = !caret_visible;
        purge_surface();
    }
    process_selecting(elapsed_ms);
}

// ---- picture ----

void VemoStringField::get_canv_wordsize(float& w, float& h) {
    if (fixed_canvas_size(w, h)) return;
    w = float(surface_width);
    h = float(surface_height);
}

void VemoStringField::rebuild_surface() {
    if (font == nullptr) {
        purge_surface();
        return;
    }
    if (auto_size) recalc_size();
    if (surface_width <= 0 || surface_height <= 0) {
        purge_surface();
        return;
    }
    try {
        surface_canvas.create(surface_width, surface_height, nullptr);
    } catch (const VemoError&) {
        // Out of memory: the field is not drawn this frame rather than failing the frame.
        purge_surface();
        return;
    }
    const bool box = !(hide_box_when_idle && !has_focus() && !text.empty());
    if (box)
        surface_canvas.fill(to_canvas_colour(back_color), nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    else
        surface_canvas.fill_alpha(0, nullptr);
    draw_text();
    if (box) {
        // Sunken: shadow on the top and left edges, highlight on the right and bottom.
        const VemoRect all{0, 0, surface_canvas.width, surface_canvas.height};
        surface_canvas.frame_emboss(all, true, highlight_color, shadow_color, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    }
}

void VemoStringField::draw_text() {
    draw_selection();
    if (font == nullptr) return;
    font->draw_string(text, &surface_canvas, VemoLong(margin) - scroll, margin, vrx_BlendFunc_Src_Alpha,
                      vrx_BlendFunc_Inv_Src_Alpha);
}

void VemoStringField::draw_selection() {
    if (!has_focus()) return;
    const VemoLong offset = VemoLong(margin) - scroll;
    if (sel_start == sel_end) {
        if (!caret_visible) return;
        const VemoLong x = str2pix(sel_start) + offset;
        // Lines take 16-bit coordinates: a caret scrolled far out of the box is not drawn at all.
        if (x < 0 || x >= surface_canvas.width) return;
        surface_canvas.draw_line(to_canvas_colour(caret_color), x, 0, x, surface_height, vrx_BlendFunc_One,
                                 vrx_BlendFunc_Zero);
        return;
    }
    const VemoARGBColor colour = to_canvas_colour(selection_color);
    if (sel_start == 0 && sel_end == length()) {
        surface_canvas.fill(colour, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        return;
    }
    VemoRect r{str2pix(sel_start) + offset, 0, str2pix(sel_end) + offset, surface_height};
    surface_canvas.fill(colour, &r, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
}
