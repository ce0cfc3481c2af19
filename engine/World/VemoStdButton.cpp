#include "World/VemoStdButton.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoRect.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Canvas/VemoFont.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoWorld.h"

namespace {

// One picture from its rows of letters: K 0x29 grey, W white, F 0xCE grey, S 0x6B grey,
// D 0x9B grey, B black, all opaque; w, s, b as W, S, B with alpha 253; '.' fully transparent
// (its colour bytes are what the picture always had there).
template <size_t Side>
constexpr std::array<uint8_t, Side * Side * 4> picture(const std::string_view (&rows)[Side]) {
    std::array<uint8_t, Side * Side * 4> bytes{};
    for (size_t y = 0; y < Side; ++y) {
        for (size_t x = 0; x < Side; ++x) {
            uint8_t grey = 0, alpha = 255;
            switch (rows[y][x]) {
                case 'K':
                    grey = 0x29;
                    break;
                case 'W':
                    grey = 0xFF;
                    break;
                case 'F':
                    grey = 0xCE;
                    break;
                case 'S':
                    grey = 0x6B;
                    break;
                case 'D':
                    grey = 0x9B;
                    break;
                case 'B':
                    grey = 0x00;
                    break;
                case 'w':
                    grey = 0xFF, alpha = 253;
                    break;
                case 's':
                    grey = 0x6B, alpha = 253;
                    break;
                case 'b':
                    grey = 0x00, alpha = 253;
                    break;
                default:
                    break;
            }
            uint8_t* p = bytes.data() + (y * Side + x) * 4;
            if (rows[y][x] == '.') {
                p[0] = 0xE7, p[1] = 0x18, p[2] = 0x00, p[3] = 0;
            } else {
                p[0] = p[1] = p[2] = grey;
                p[3] = alpha;
            }
        }
    }
    return bytes;
}

constexpr std::string_view checkbox_up[14] = {
    "KKKKKKKKKKKKKK", "KWWWWWWWWWWWWK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK",
    "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK",
    "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWSSSSSSSSSSSK", "KKKKKKKKKKKKKK",
};
constexpr std::string_view checkbox_down[14] = {
    "KKKKKKKKKKKKKK", "KSSSSSSSSSSSWK", "KSBDDDDDDDDBWK", "KSDBDDDDDDBDWK", "KSDDBDDDDBDDWK",
    "KSDDDBDDBDDDWK", "KSDDDDBBDDDDWK", "KSDDDDBBDDDDWK", "KSDDDBDDBDDDWK", "KSDDBDDDDBDDWK",
    "KSDBDDDDDDBDWK", "KSBDDDDDDDDBWK", "KWWWWWWWWWWWWK", "KKKKKKKKKKKKKK",
};
constexpr std::string_view radio_up[13] = {
    "....bBBBb....", "...bWWWWWb...", "..bWFFFFFWb..", ".bWFFFFFFFWb.", "bWFFFFFFFFFsb",
    "BWFFFFFFFFFSB", "BWFFFFFFFFFSB", "BWFFFFFFFFFSB", "bWFFFFFFFFFsb", ".bsFFFFFFFsb.",
    "..bsFFFFFsb..", "...bsSSSsb...", "....bBBBb....",
};
constexpr std::string_view radio_down[13] = {
    "....bBBBb....", "...bSSSSSb...", "..bSDDDDDSb..", ".bSDDBBBDDSb.", "bSDDBBBBBDDwb",
    "BSDBBBBBBBDWB", "BSDBBBBBBBDWB", "BSDBBBBBBBDWB", "bSDDBBBBBDDwb", ".bwDDBBBDDwb.",
    "..bwDDDDDwb..", "...bwWWWwb...", "....bBBBb....",
};

VemoLong to_long(int64_t v) { return vrf_saturate_cast<VemoLong>(double(v)); }

}  // namespace

const std::array<uint8_t, VemoStdButton::checkbox_side* VemoStdButton::checkbox_side* 4>
    VemoStdButton::vrs_CheckboxUpData = picture(checkbox_up);
const std::array<uint8_t, VemoStdButton::checkbox_side* VemoStdButton::checkbox_side* 4>
    VemoStdButton::vrs_CheckboxDownData = picture(checkbox_down);
const std::array<uint8_t, VemoStdButton::radio_side* VemoStdButton::radio_side* 4>
    VemoStdButton::vrs_RadioUpData = picture(radio_up);
const std::array<uint8_t, VemoStdButton::radio_side* VemoStdButton::radio_side* 4>
    VemoStdButton::vrs_RadioDownData = picture(radio_down);

VemoStdButton::VemoStdButton() { surface_flags |= vrx_Surface_PurgeWhenUnseen; }

VemoStdButton::~VemoStdButton() = default;

void VemoStdButton::purge_if_stale() {
    const VemoLong look = selected ? vrx_StdButton_DrawnSelected : vrx_StdButton_DrawnUnselected;
    if (drawn_state != look) purge_surface();
}

void VemoStdButton::clicked(VemoPickResult* result, bool down) {
    if (its_world == nullptr) return;
    // The owner may delete the button in answer to its message.
    VemoLifeGuard alive(life_frames());
    VemoAbstractButton::clicked(result, down, &its_world->broadcaster, this);
    if (alive.died) return;
    purge_if_stale();
}

void VemoStdButton::update_world_ptr(VemoWorld* w) {
    VemoWorld* const left = its_world;
    VemoSurfaceElement::update_world_ptr(w);
    if (left != nullptr && left != w && end_press(left->broadcaster, this)) purge_if_stale();
}

void VemoStdButton::listen_to_message(VemoLong message, void* data) {
    if (message != vrsg_MouseTrack) {
        VemoSurfaceElement::listen_to_message(message, data);
        return;
    }
    if (its_world == nullptr || data == nullptr) return;
    VemoLifeGuard alive(life_frames());
    track(static_cast<VemoMouseTrackPick*>(data), &its_world->broadcaster, this);
    if (alive.died) return;
    purge_if_stale();
}

void VemoStdButton::select() {
    // The radio broadcast may make the owner delete the button.
    VemoLifeGuard alive(life_frames());
    VemoAbstractButton::select();
    if (alive.died) return;
    purge_surface();
}

void VemoStdButton::deselect() {
    VemoAbstractButton::deselect();
    purge_surface();
}

void VemoStdButton::measure(int64_t& text_length, int64_t& space_length, int64_t& font_height) const {
    text_length = font->get_text_length(text);
    space_length = font->get_text_length(" ");
    VemoLong w = 0, h = 0, step = 0;
    font->get_font_info(w, h, step);
    font_height = h;
}

void VemoStdButton::get_canv_wordsize(float& w, float& h) {
    if (fixed_canvas_size(w, h)) return;
    if (font == nullptr) {
        w = h = 0.0f;
        return;
    }
    int64_t t = 0, g = 0, fh = 0;
    measure(t, g, fh);
    switch (button_kind) {
        case vrx_StdButton_Push:
            w = float(button_width != 0 ? int64_t(button_width) : t + 24);
            h = float(button_height != 0 ? int64_t(button_height) : fh + 7);
            break;
        case vrx_StdButton_CheckBox:
            w = float(t + g + checkbox_side);
            h = float(std::max<int64_t>(fh + 2, checkbox_side));
            break;
        case vrx_StdButton_Radio:
            w = float(t + g + radio_side);
            h = float(std::max<int64_t>(fh + 2, radio_side));
            break;
        default:
            break;
    }
}

void VemoStdButton::rebuild_surface() {
    if (font == nullptr) {
        drawn_state = vrx_StdButton_DrawnNothing;
        purge_surface();
        return;
    }
    drawn_state = selected ? vrx_StdButton_DrawnSelected : vrx_StdButton_DrawnUnselected;
    int64_t t = 0, g = 0, fh = 0;
    measure(t, g, fh);
    float fw = 0.0f, fhgt = 0.0f;
    get_canv_wordsize(fw, fhgt);
    // A negative size (a program's negative button_width) leaves an empty surface rather than
    // an error in the middle of drawing.
    const VemoLong W = std::max<VemoLong>(vrf_saturate_cast<VemoLong>(fw), 0);
    const VemoLong H = std::max<VemoLong>(vrf_saturate_cast<VemoLong>(fhgt), 0);
    const VemoLong text_y = to_long(int64_t(H >> 1) - (fh >> 1));

    switch (button_kind) {
        case vrx_StdButton_Push: {
            blend_src = vrx_BlendFunc_One;
            blend_dest = vrx_BlendFunc_Zero;
            surface_canvas.create(W, H, nullptr);
            VemoARGBColor black{};
            black.alpha = 0xFFFF;
            surface_canvas.frame_rect(black, VemoRect{0, 0, W, H}, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
            surface_canvas.paint_emboss(VemoRect{1, 1, W - 1, H - 1}, selected, highlight_color, shadow_color,
                                        selected ? face_down_color : face_up_color, vrx_BlendFunc_One,
                                        vrx_BlendFunc_Zero);
            font->draw_string(text, &surface_canvas, to_long(int64_t(W >> 1) - (t >> 1)), text_y,
                              vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
            break;
        }
        case vrx_StdButton_CheckBox:
            blend_src = vrx_BlendFunc_Src_Alpha;
            blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
            surface_canvas.create(W, H, nullptr);
            draw_toggle(selected ? vrs_CheckboxDownData.data() : vrs_CheckboxUpData.data(), checkbox_side,
                        (H >> 1) - 7, 16, text_y);
            break;
        case vrx_StdButton_Radio:
            blend_src = vrx_BlendFunc_Src_Alpha;
            blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
            surface_canvas.create(W, H, nullptr);
            draw_toggle(selected ? vrs_RadioDownData.data() : vrs_RadioUpData.data(), radio_side,
                        (H >> 1) - 6, 15, text_y);
            break;
        default:
            break;
    }
}

void VemoStdButton::draw_toggle(const uint8_t* bytes, VemoLong side, VemoLong y, VemoLong text_x,
                                VemoLong text_y) {
    VemoCanvas image;
    image.create(side, side, nullptr);
    {
        VemoDrawLock pin(image, 2);
        std::memcpy(image.pixels, bytes, size_t(side * side * 4));
        pin.release();
    }
    VemoDrawLock lock(surface_canvas, 2);
    surface_canvas.fill_alpha(0, nullptr);
    surface_canvas.draw_full(&image, 0, y, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFF);
    font->draw_string(text, &surface_canvas, text_x, text_y, vrx_BlendFunc_Src_Alpha,
                      vrx_BlendFunc_Inv_Src_Alpha);
    lock.release();
}
