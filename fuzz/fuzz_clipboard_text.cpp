// Converts arbitrary bytes, as the desktop's clipboard may hand them back, into engine text.
// The result is never longer than the bytes, ASCII passes unchanged, and engine text taken out
// to the clipboard and back is what it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OS/Linux/Core/VemoClipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string clipboard(reinterpret_cast<const char*>(data), size);
    const std::string text = VemoClipboard::text_from_clipboard(clipboard);
    if (text.size() > clipboard.size()) std::abort();
    bool ascii = true;
    for (const uint8_t c : clipboard) ascii = ascii && c < 0x80;
    if (ascii && text != clipboard) std::abort();
    // Every byte of engine text, '?' or not, makes the round trip.
    const std::string out = VemoClipboard::text_to_clipboard(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (VemoClipboard::text_from_clipboard(out) != text) std::abort();
    const std::string raw = VemoClipboard::text_to_clipboard(data, size);
    if (VemoClipboard::text_from_clipboard(raw) != clipboard) std::abort();
    return 0;
}
