// Reads arbitrary bytes as a font record over a memory stream. Whatever reads must write and
// read back to the same record, and must measure, draw and measure its glyphs on a small strip
// without touching memory outside it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasFont.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VemoMemStream in;
    fill_stream(in, data, size);
    VemoCanvas strip;  // outlives the font that holds it
    VemoCanvasFont font;
    const auto defaults = font.char_map;
    try {
        in >> font;
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat) std::abort();
        // A damaged record leaves the font as it was.
        if (font.char_map != defaults || font.glyph_width != 0 || font.step != 0) std::abort();
        return 0;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > size) std::abort();

    const std::vector<uint8_t> first = record_of(font);
    VemoMemStream again;
    if (!first.empty()) again.write(first.data(), VemoULong(first.size()));
    again.setposition(0, 0);
    VemoCanvasFont back;
    again >> back;
    if (record_of(back) != first) std::abort();

    // The record's sizes on a small strip: every glyph cut, measured and drawn stays inside it.
    strip.create(12, 40, nullptr);
    strip.lock(2);
    for (VemoLong i = 0; i < 12 * 40; ++i) strip.pixels[i] = VemoULong(i * 2654435761u) & 0xFFFFFF01u;
    strip.unlock();
    font.set_font_canvas(&strip);
    font.create_proportional_tab();
    VemoCanvas dest;
    dest.create(32, 16, nullptr);
    std::string text;
    for (size_t i = 0; i < size && i < 24; ++i) text.push_back(char(data[size - 1 - i]));
    font.draw_string(text, &dest, -3, -2, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    font.proportional = !font.proportional;
    font.draw_string(text, &dest, 5, 1, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    (void)font.get_text_length(text);
    if (strip.lock_count != 0 || dest.lock_count != 0) std::abort();
    return 0;
}
