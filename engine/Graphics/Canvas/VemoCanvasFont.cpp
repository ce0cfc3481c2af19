#include "Graphics/Canvas/VemoCanvasFont.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "Stream/VemoStreamOperators.h"

const unsigned short VemoCanvasFont::translate_invtable[113] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z',  //
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u',
    'v', 'w', 'x', 'y', 'z',  //
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',  //
    '(', ')', '.', ';', ',', '!', '?', ':', '{', '}', '+', '-', '=', '[', ']', '#', 0x40, 0x20,  //
    0xA9, '$', 0x22, '/', '>', '<', 0x27, '&', '%', '*',  //
    0xA1, 0x88, 0x8F, 0x8E, 0x99, 0x90, 0x89, 0x94, 0x9E, 0x95, 0x9A, 0x8A, 0x9F, 0xD8, 0x91, 0x8B, 0x9B, 0x8D,
    0x9D, '_', '~', 0xA4,  //
    0};

namespace {

VemoLong clamp32(int64_t v) {
    return VemoLong(std::clamp<int64_t>(v, std::numeric_limits<VemoLong>::min(), std::numeric_limits<VemoLong>::max()));
}


// A record field that must be there in full: a record cut short is damaged.
template <class T>
void read_field(VemoStreamOperators& s, T& value) {
    const VemoULong before = s.remaining();
    s >> value;
    if (s.remaining() + (std::is_same_v<T, bool> ? 2 : sizeof(T)) != before) VEMO_RAISE(vrx_Err_BadFormat);
}

void check_cell_size(VemoLong v) {
    if (v < 0 || v > VemoCanvasFont::max_cell_size) VEMO_RAISE(vrx_Err_BadFormat);
}

}  // namespace

VemoCanvasFont::VemoCanvasFont() {
    for (int i = 0; i < map_size; ++i) char_map[size_t(i)] = uint16_t(i);
    set_default_inverse_table();
}

VemoCanvasFont::~VemoCanvasFont() {
    try {
        db_update();
    } catch (VemoError&) {
    }
    set_font_canvas(nullptr);
}

VemoDBObject* VemoCanvasFont::db_builder() { return new VemoCanvasFont; }

VemoLong VemoCanvasFont::get_approximate_size() { return VemoLong(sizeof(VemoCanvasFont)); }

void VemoCanvasFont::set_font_canvas(VemoCanvas* canvas) {
    if (canvas) canvas->db_lock();  // first, so that setting the same canvas again keeps its lock
    if (canvas_) canvas_->db_unlock();
    canvas_ = canvas;
}

void VemoCanvasFont::set_font_canvas(VemoCanvas* canvas, VemoLong width, VemoLong height, VemoLong new_step) {
    set_font_canvas(canvas);
    glyph_width = width;
    space_width = width;
    glyph_height = height;
    step = new_step == -1 ? height : new_step;
}

void VemoCanvasFont::get_font_info(VemoLong& width, VemoLong& height, VemoLong& out_step) {
    width = glyph_width;
    height = glyph_height;
    out_step = step;
}

void VemoCanvasFont::set_translation_tab(const unsigned short* map, short count) {
    if (!map) return;
    const int n = std::min<int>(count, map_size);
    for (int i = 0; i < n; ++i) char_map[size_t(i)] = map[i];
}

void VemoCanvasFont::set_proportional_tab(const short* pairs, short count) {
    proportional_tab_.clear();
    if (!pairs || count <= 0) return;
    proportional_tab_.resize(size_t(count));
    for (size_t i = 0; i < size_t(count); ++i) proportional_tab_[i] = {pairs[2 * i], pairs[2 * i + 1]};
}

void VemoCanvasFont::create_proportional_tab() {
    // Cells below the canvas (and every cell of a canvas that has none) show nothing and take
    // no room.
    proportional_tab_.assign(map_size, VemoFontGlyphSpan{});
    if (!canvas_) return;

    VemoDrawLock pin(*canvas_, 1);
    const int64_t canvas_w = std::max<VemoLong>(canvas_->width, 0);
    const int64_t canvas_h = std::max<VemoLong>(canvas_->height, 0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(canvas_->pixels);
    const size_t alpha = (canvas_->flags & vrc_CanvasARGB) ? 0 : 3;
    // Spans are 16-bit: columns beyond that are never part of a glyph.
    const int64_t scan_w = std::clamp<int64_t>(std::min<int64_t>(canvas_w, glyph_width), 0, 32767);
    const int64_t rows = std::max<VemoLong>(glyph_height, 0);
    int64_t space = 0;

    for (int64_t g = 0; g < map_size; ++g) {
        // With step 0 every glyph is the one cell at the top.
        if (step == 0 && g > 0) {
            proportional_tab_[size_t(g)] = proportional_tab_[0];
            continue;
        }
        const int64_t y0 = g * int64_t(step);
        if (y0 < 0 || y0 + rows > canvas_h) {
            if (step > 0) break;  // the cells further down lie lower still
            continue;
        }
        int64_t left = scan_w, right = -1;
        for (int64_t y = y0; bytes && y < y0 + rows; ++y) {
            const uint8_t* row = bytes + size_t(y * canvas_w) * 4;
            for (int64_t x = 0; x < scan_w; ++x) {
                if (row[size_t(x) * 4 + alpha] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        if (right >= 0) {
            proportional_tab_[size_t(g)] = {int16_t(left), int16_t(right + 1 - left)};
            space = std::max(space, right + 1);
        } else {
            proportional_tab_[size_t(g)] = {0, int16_t(scan_w)};
        }
    }
    pin.release();
    space_width = VemoLong(space);
}

VemoFontGlyphSpan VemoCanvasFont::glyph_span(uint16_t g) const {
    if (g < proportional_tab_.size()) return proportional_tab_[g];
    return {0, int16_t(std::clamp<VemoLong>(glyph_width, 0, 32767))};
}

void VemoCanvasFont::draw_string(std::string text, VemoDrawInterface* dest, VemoLong x, VemoLong y,
                                 vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) {
    if (!canvas_ || !dest) return;
    VemoDrawLock source_lock(*canvas_, 1);
    VemoDrawLock dest_lock(*dest, 2);
    const bool table = uses_table();
    int64_t pen = x;
    for (const char ch : text) {
        // Nothing further can reach a canvas once the pen has left the 32-bit range.
        if (pen < std::numeric_limits<VemoLong>::min() || pen > std::numeric_limits<VemoLong>::max()) break;
        const auto c = static_cast<unsigned char>(ch);
        const uint16_t g = char_map[c];
        const int64_t top = int64_t(g) * step;
        if (table && c == 0x20) {
            pen += space_width;
            continue;
        }
        int64_t left = 0, width = glyph_width;
        if (table) {
            const VemoFontGlyphSpan span = glyph_span(g);
            left = span.left;
            width = span.width;
        }
        VemoRect cell{clamp32(left), clamp32(top), clamp32(left + width), clamp32(top + glyph_height)};
        dest->draw(canvas_, &cell, VemoLong(pen), y, src_factor, dst_factor, 0xFFFFFFFF);
        pen += table ? width + spacing : width;
    }
    source_lock.release();
    dest_lock.release();
}

VemoLong VemoCanvasFont::get_text_length(std::string text) {
    int64_t length = 0;
    if (!uses_table()) {
        length = int64_t(text.size()) * glyph_width;
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0x20) {
                length += space_width;
            } else {
                length += glyph_span(char_map[c]).width;
                if (i + 1 < text.size()) length += spacing;
            }
        }
    }
    return clamp32(length);
}

void VemoCanvasFont::set_inverse_table(const unsigned short* codes) {
    if (!codes) return;
    size_t count = 0;
    uint16_t dot = 0;
    bool dot_found = false;
    // Glyph indices are 16-bit: a list runs to its zero or to 65536 entries, whichever is first.
    for (; count <= 0xFFFF && codes[count] != 0; ++count) {
        if (!dot_found && codes[count] == 0x2E) {
            dot = uint16_t(count);
            dot_found = true;
        }
    }
    char_map.fill(dot);
    for (size_t i = 0; i < count; ++i) {
        if (codes[i] >= map_size) VEMO_RAISE(vrx_Err_OutOfRange);
        char_map[codes[i]] = uint16_t(i);
    }
}

void VemoCanvasFont::set_default_inverse_table() {
    set_inverse_table(translate_invtable);
    uint16_t dquote = 0, apostrophe = 0;
    for (uint16_t i = 0; translate_invtable[i] != 0; ++i) {
        if (translate_invtable[i] == 0x22) dquote = i;
        if (translate_invtable[i] == 0x27) apostrophe = i;
    }
    // The curly quotes of Mac Roman draw the straight ones.
    char_map[0xD2] = dquote;
    char_map[0xD3] = dquote;
    char_map[0xD5] = apostrophe;
    // Engine text is ISO-8859-1 (keys, the clipboard, string fields): the signs and accented
    // letters of the order are reached at those codes too. None of these codes is in the order
    // itself, so every Mac Roman code keeps its glyph.
    static constexpr struct {
        uint16_t mac_roman, latin1;
    } latin1_codes[] = {
        {0xA1, 0xB0}, {0x88, 0xE0}, {0x8F, 0xE8}, {0x8E, 0xE9}, {0x99, 0xF4}, {0x90, 0xEA}, {0x89, 0xE2},
        {0x94, 0xEE}, {0x9E, 0xFB}, {0x95, 0xEF}, {0x9A, 0xF6}, {0x8A, 0xE4}, {0x9F, 0xFC}, {0xD8, 0xFF},
        {0x91, 0xEB}, {0x8B, 0xE3}, {0x9B, 0xF5}, {0x8D, 0xE7}, {0x9D, 0xF9}, {0xA4, 0xA7},
    };
    for (const auto& c : latin1_codes) char_map[c.latin1] = char_map[c.mac_roman];
    // Three Mac Roman codes of the order are other letters in ISO-8859-1 (Ø, the inverted
    // exclamation mark and the currency sign), which the order lacks: they draw the missing-glyph
    // sign, the full stop, not the degree sign, the section sign and ÿ.
    const uint16_t missing = char_map[0x00];
    for (const uint16_t code : {0xA1, 0xA4, 0xD8}) char_map[code] = missing;
}

void VemoCanvasFont::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(canvas_);
    const VemoLong version = 0;
    const VemoLong count = map_size;
    s << version << link << glyph_width << glyph_height << count;
    for (const uint16_t entry : char_map) s << entry;
    s << proportional << space_width << spacing << step;
}

void VemoCanvasFont::read_class(VemoStreamOperators& s) {
    VemoDBObject::read_class(s);
    // Everything is read before anything is kept, so a damaged record leaves the font as it was.
    VemoLong version = 0;
    read_field(s, version);
    VemoDBObjectStreamLink link;
    link.read_whole(s);

    VemoLong width = 0, height = 0, count = 0;
    read_field(s, width);
    read_field(s, height);
    read_field(s, count);
    check_cell_size(width);
    check_cell_size(height);
    // A count is never above 1024 as written; entries beyond it are skipped, never kept.
    if (count < 0 || int64_t(count) * 2 > int64_t(s.remaining()) ||
        int64_t(count) * 2 > std::numeric_limits<VemoLong>::max())
        VEMO_RAISE(vrx_Err_BadFormat);
    std::array<uint16_t, map_size> map = char_map;
    const VemoLong kept = std::min<VemoLong>(count, map_size);
    for (VemoLong i = 0; i < kept; ++i) read_field(s, map[size_t(i)]);
    if (count > kept) s.setposition(VemoLong((int64_t(count) - kept) * 2), 2);

    bool prop = false;
    VemoLong space = 0, gap = 0, new_step = 0;
    read_field(s, prop);
    read_field(s, space);
    read_field(s, gap);
    read_field(s, new_step);
    check_cell_size(new_step);

    set_font_canvas(link.get_linked<VemoCanvas>(VemoCanvas::chunk_type_id));
    glyph_width = width;
    glyph_height = height;
    char_map = map;
    proportional = prop;
    space_width = space;
    spacing = gap;
    step = new_step;
    if (proportional) create_proportional_tab();
}
