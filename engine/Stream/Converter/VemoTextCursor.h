// VemoTextCursor: the read position of an importer over model text held in memory. No read goes
// past the end of the text: a read that finds nothing more raises the private EndOfData, which
// the importers' scanning catches like any other end of their scanning. Numbers are read the
// same way whatever the process locale.
#pragma once

#include <cstdint>
#include <string_view>

#include "Core/VemoTypes.h"

class VemoTextCursor {
public:
    // The end of the text, reached by a read that needed more.
    struct EndOfData {};
    // Blocks nested deeper than this end the scanning like a format error (VemoError 4).
    static constexpr int max_depth = 256;

    VemoTextCursor(const char* begin, const char* end) : begin_(begin), pos_(begin), end_(end) {}

    bool at_end() const { return pos_ >= end_; }
    const char* position() const { return pos_; }
    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    // Moves to p, kept between the text's begin and end.
    void set_position(const char* p) { pos_ = p < begin_ ? begin_ : p > end_ ? end_ : p; }
    // The character at the position, NUL at the end.
    char peek() const { return pos_ < end_ ? *pos_ : '\0'; }
    // The character at the position, which is passed over; EndOfData at the end.
    char next();

    // Passes over blanks, tabs and line ends.
    void skip_space();
    // The next run of characters that are no blank, tab or line end; EndOfData when only space
    // remains.
    std::string_view token();
    // The rest of the current line; the line end (CR, LF or CR LF) is passed over. EndOfData at
    // the end of the text.
    std::string_view line();
    // Passes over the rest of the current line and its line end; EndOfData at the end.
    void skip_line();
    // The text up to the next quote after an opening one (space before it is passed over); a
    // missing opening quote gives the next token. EndOfData when the closing quote is missing.
    std::string_view quoted();
    // The next token read as a number; VemoError 4 when it is none.
    VemoLong read_long();
    float read_float();

    // Block nesting: enter_block raises VemoError 4 beyond max_depth.
    void enter_block();
    void leave_block() {
        if (depth_ > 0) --depth_;
    }
    int depth() const { return depth_; }

    // Whole-token numbers as "%ld" and "%f" read them: space before the number and a sign are
    // accepted, characters after it ignored; an exponent belongs to its number ("1.5e-3" is one
    // value). An integer outside 32 bits, an empty text or one that starts with no number gives
    // false and leaves value as it was; so does a float outside the float range, and "nan" or
    // "inf" in any spelling.
    static bool parse_long(std::string_view text, VemoLong& value);
    static bool parse_float(std::string_view text, float& value);
    // The quick part of parse_float, for a text that starts with its number (no space or plus
    // sign before it): a short decimal such as "-12.3456", with fewer than 2^24 as its digits
    // and at most nine of them, gives the correctly rounded value, the same that the general
    // parser gives; false, leaving value, for any other text.
    static bool parse_short_decimal(std::string_view text, float& value) {
        static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        const char* q = text.data();
        const char* const end = q + text.size();
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        uint32_t mantissa = 0;
        int digits = 0, decimals = 0;
        const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        for (; q < end && is_digit(*q) && digits < 9; ++q, ++digits) mantissa = mantissa * 10 + uint32_t(*q - '0');
        if (q < end && *q == '.') {
            for (++q; q < end && is_digit(*q) && digits < 9; ++q, ++digits, ++decimals)
                mantissa = mantissa * 10 + uint32_t(*q - '0');
        }
        const bool whole = q == end || (*q != 'e' && *q != 'E' && !is_digit(*q));
        if (digits == 0 || !whole || mantissa >= (uint32_t(1) << 24)) return false;
        const float quick = float(mantissa) / powers[decimals];
        value = negative ? -quick : quick;
        return true;
    }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

private:
    const char* begin_;
    const char* pos_;
    const char* end_;
    int depth_ = 0;
};
