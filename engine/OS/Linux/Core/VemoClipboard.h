// VemoClipboard: text exchange with the desktop's clipboard, for cut, copy and paste. Engine
// text is ISO-8859-1; the clipboard holds UTF-8, so text is converted on the way out and back,
// with '?' for characters that do not map. Failures answer false and raise nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VemoMoveableMem;

enum vrx_ClipType : int32_t {
    vrx_ClipText = 1,  // the only type handled
};

class VemoClipboard {
public:
    // Bracket a transfer; nothing to do on this platform.
    static void open();
    static void close();
    // Leaves the clipboard holding empty text.
    static void clear();
    static bool clip_exist(vrx_ClipType type);
    // Empties the block, then fills it with the clipboard's data of the type; false when
    // there is none.
    static bool get_clip(vrx_ClipType type, VemoMoveableMem& block);
    // Puts the block's bytes on the clipboard, up to its first NUL (the clipboard holds C text).
    static void add_clip(vrx_ClipType type, VemoMoveableMem& block);

    // The conversions on the way out and back, apart from any clipboard. Engine text as UTF-8.
    static std::string text_to_clipboard(const uint8_t* bytes, size_t size);
    // The clipboard's bytes as engine text: a character above U+00FF, and each byte that is not
    // part of a well-formed UTF-8 sequence, becomes '?'. Never longer than the bytes given.
    static std::string text_from_clipboard(const std::string& utf8);
};
