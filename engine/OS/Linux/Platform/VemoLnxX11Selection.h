// VemoLnxX11Selection: the text of the X server's CLIPBOARD selection, read on a connection of
// its own, however its owner sends it: at once, or in pieces (the INCR transfer owners use for
// long texts, which SDL's clipboard reads as no text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VemoLnxX11Selection {
public:
    // The selection's text in UTF-8 (a Latin-1 STRING converted); false when DISPLAY names no
    // server that answers, nobody owns the selection, its owner has no text for it, or the owner
    // stops sending for `timeout_ms` in the middle of it. A text longer than `limit` bytes is
    // not read (false). `own_window`, a window of the program's other connection (SDL's): a
    // selection a window of that connection owns is not asked for here, where that connection
    // could not answer (0: none).
    static bool read_clipboard(std::string& utf8, uint32_t own_window = 0, int timeout_ms = 2000,
                               size_t limit = size_t(1) << 31);
    // Whether somebody other than that connection owns the selection and offers it as text.
    static bool clipboard_has_text(uint32_t own_window = 0, int timeout_ms = 1000);
};
