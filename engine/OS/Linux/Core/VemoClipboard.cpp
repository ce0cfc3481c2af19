#include "OS/Linux/Core/VemoClipboard.h"

#include <cstring>
#include <string>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoStringTools.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

std::string VemoClipboard::text_to_clipboard(const uint8_t* bytes, size_t size) {
    return VemoStringTools::latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

std::string VemoClipboard::text_from_clipboard(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        size_t length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        }
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(code <= 0xFF ? char(code) : '?');
        i += length;
    }
    return out;
}

void VemoClipboard::open() {}

void VemoClipboard::close() {}

void VemoClipboard::clear() {
    VemoLnxSDL::set_clipboard_text(std::string());
}

bool VemoClipboard::clip_exist(vrx_ClipType type) {
    if (type != vrx_ClipText) return false;
    return VemoLnxSDL::has_clipboard_text();
}

bool VemoClipboard::get_clip(vrx_ClipType type, VemoMoveableMem& block) {
    if (!VemoLnxSDL::try_start_video()) return false;
    try {
        block.setsize(0);
        if (type != vrx_ClipText) return false;
        std::string utf8;
        if (!VemoLnxSDL::get_clipboard_text(utf8)) return false;
        const std::string text = text_from_clipboard(utf8);
        if (text.empty() || text.size() > size_t(INT32_MAX)) return false;
        block.setsize(VemoLong(text.size()));
        VemoMoveableMemLock lock(block);
        std::memcpy(lock.data(), text.data(), text.size());
        return true;
    } catch (const VemoError&) {
        // A block that cannot grow fails the transfer like any other clipboard error.
        return false;
    }
}

void VemoClipboard::add_clip(vrx_ClipType type, VemoMoveableMem& block) {
    if (type != vrx_ClipText || !VemoLnxSDL::try_start_video()) return;
    const VemoLong size = block.getsize();
    std::string utf8;
    {
        VemoMoveableMemLock lock(block);
        const uint8_t* bytes = lock.data();
        const void* nul = size > 0 ? std::memchr(bytes, 0, size_t(size)) : nullptr;
        const size_t length = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - bytes) : size_t(size);
        utf8 = text_to_clipboard(bytes, length);
    }
    VemoLnxSDL::set_clipboard_text(utf8);
}
