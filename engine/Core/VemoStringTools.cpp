#include "Core/VemoStringTools.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace {

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The C locale as an object, so conversions never see the process locale that Qt sets.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

}  // namespace

VemoLong VemoStringTools::string2long(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t limit = int64_t(INT32_MAX) + 1;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;  // keep scanning; the result saturates
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return VemoLong(value);
}

double VemoStringTools::string2double(const std::string& text) {
    const locale_t loc = c_locale();
    if (loc == locale_t(nullptr)) {
        // Only without memory for a locale object: from_chars is locale-free but skips no blanks.
        size_t i = 0;
        while (i < text.size() && is_c_space(text[i])) ++i;
        double value = 0;
        std::from_chars(text.data() + i, text.data() + text.size(), value);
        return value;
    }
    return strtod_l(text.c_str(), nullptr, loc);
}

const std::string& VemoStringTools::long2string(VemoLong value) {
    thread_local std::string text;
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    text.assign(buf, res.ptr);
    return text;
}

const std::string& VemoStringTools::double2string(double value) {
    thread_local std::string text;
    // to_chars with a precision is specified as printf's "%.6g" in the C locale.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    text.assign(buf, res.ptr);
    return text;
}

std::string VemoStringTools::latin1_to_utf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8 += c;
        } else {
            utf8 += char(0xC0 | (u >> 6));
            utf8 += char(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}
