// VemoCanvasFont: a bitmap font cut from a canvas. Glyph cells of equal height are stacked from
// the top of the canvas, a character map turns each character code into a cell, and a glyph is
// either the fixed cell width wide or as wide as its non-transparent pixels. A database object
// (chunk "Font") that refers to its canvas by an object link.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoFont.h"
#include "Stream/Database/VemoDBObject.h"

class VemoCanvas;

// The columns one glyph of a proportional font takes inside its cell.
struct VemoFontGlyphSpan {
    int16_t left = 0;
    int16_t width = 0;
};

class VemoCanvasFont : public VemoDBObject, public VemoFont {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Font");
    static constexpr int map_size = 1024;
    // Cells are never larger than a canvas can be (a side of at most 2^28 pixels); a record
    // naming a larger one is damaged.
    static constexpr VemoLong max_cell_size = VemoLong(1) << 28;

    // The default glyph order (Mac Roman codes), zero-terminated: entry i is glyph i's character.
    static const unsigned short translate_invtable[113];

    VemoCanvasFont();
    // Saves a modified database font first (errors swallowed), then lets the canvas go.
    ~VemoCanvasFont() override;

    static VemoDBObject* db_builder();

    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // Lets go of the font's canvas (a database destroying its locked objects).
    void db_release_links() override { set_font_canvas(nullptr); }
    // The font object only; the glyph canvas is counted by itself.
    VemoLong get_approximate_size() override;

    // Holds one database lock on the canvas (none), releasing the one on the previous canvas.
    virtual void set_font_canvas(VemoCanvas* canvas, VemoLong width, VemoLong height, VemoLong step);
    virtual void set_font_canvas(VemoCanvas* canvas);
    void get_font_info(VemoLong& width, VemoLong& height, VemoLong& step) override;
    // Copies the first min(count, 1024) entries; the rest keep their glyphs.
    virtual void set_translation_tab(const unsigned short* map, short count);
    // count {left, width} pairs; the proportional flag stays as it is.
    virtual void set_proportional_tab(const short* pairs, short count);
    // The table and the space width measured from the canvas's alpha.
    virtual void create_proportional_tab();
    void draw_string(std::string text, VemoDrawInterface* dest, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                     vrx_BlendFunc dst_factor) override;
    VemoLong get_text_length(std::string text) override;
    // The map from a zero-terminated glyph order; characters it lacks draw the glyph of ".".
    // A code above 1023 raises 3, leaving the entries set before it.
    virtual void set_inverse_table(const unsigned short* codes);
    // The map of the default glyph order: its Mac Roman codes, and the ISO-8859-1 codes of its
    // signs and accented letters (engine text) where these differ.
    virtual void set_default_inverse_table();

    VemoCanvas* get_font_canvas() const { return canvas_; }
    const std::vector<VemoFontGlyphSpan>& get_proportional_tab() const { return proportional_tab_; }

    VemoLong glyph_width = 0;
    VemoLong glyph_height = 0;
    std::array<uint16_t, map_size> char_map{};
    bool proportional = false;
    VemoLong space_width = 0;
    VemoLong spacing = 2;
    VemoLong step = 0;

private:
    // The columns glyph g takes when drawn proportionally; a glyph the table lacks takes its
    // whole cell.
    VemoFontGlyphSpan glyph_span(uint16_t g) const;
    bool uses_table() const { return proportional && !proportional_tab_.empty(); }

    VemoCanvas* canvas_ = nullptr;
    std::vector<VemoFontGlyphSpan> proportional_tab_;
};
