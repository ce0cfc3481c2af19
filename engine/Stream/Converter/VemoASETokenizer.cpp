#include "Stream/Converter/VemoASETokenizer.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/VemoError.h"

// The scanning loops work on a local pointer between the cursor's position and its end and hand
// the position back to the cursor before they return or signal the end: a keyword search runs
// once per line of a model and must stay cheap.

namespace {

bool is_number_char(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first character from p on, before end, that is a, b or c; end when there is none. Sixteen
// characters at a time while as many remain.
const char* find_first_of(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits))) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b && *p != c) ++p;
    return p;
}

// The first character from p on, before end, that ends a keyword: a blank, a tab, a line end or
// a closing brace; end when there is none. Sixteen characters at a time while as many remain.
const char* find_keyword_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), brace = _mm_set1_epi8('}');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                                       _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))),
                                          _mm_cmpeq_epi8(v, brace));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits))) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '}') ++p;
    return p;
}

// The closing quote from p on, before end; end when there is none.
const char* find_quote(const char* p, const char* end) {
    if (p >= end) return end;
    const void* q = std::memchr(p, '"', size_t(end - p));
    return q ? static_cast<const char*>(q) : end;
}

// Whether the word at p (letters only, up to end) is how printf writes a value that is no
// finite number: "nan", "inf" or "infinity" in any case.
bool names_no_number(const char* p, const char* end) {
    const char* q = p;
    while (q < end && is_letter(*q)) ++q;
    const size_t n = size_t(q - p);
    auto is = [&](const char* word) {
        size_t i = 0;
        for (; word[i]; ++i)
            if (i >= n || (p[i] | 0x20) != word[i]) return false;
        return i == n;
    };
    return is("nan") || is("inf") || is("infinity");
}

// Four characters from p as one word, the first in its lowest byte.
uint32_t load_four(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

}  // namespace

void VemoASETokenizer::step() { text.next(); }

template <bool signal_end>
VemoASETokenizer::Code VemoASETokenizer::next_code(std::string_view& name, bool& has_block) {
    const char* p = text.position();
    const char* const end = text.end();
    for (;;) {
        p = find_first_of(p, end, '*', '"', '}');
        if (p >= end) break;
        const char c = *p;
        if (c == '*') {
            const char* start = ++p;
            // A blank, a tab, a line end or a closing brace ends the keyword: a keyword without
            // a value ends at its line's end however the next line is indented.
            p = find_keyword_end(p, end);
            if (p >= end) break;
            if (*p == '}') {
                // A keyword written against a closing brace: the brace ends this block only.
                text.set_position(p + 1);
                return end_of_block;
            }
            const std::string_view found(start, size_t(p - start));
            ++p;  // the separator
            if (p >= end) break;
            if (*p == '}') {
                text.set_position(p + 1);
                return end_of_block;
            }
            text.set_position(p);
            name = found;
            has_block = *p == '{';
            return keyword;
        }
        if (c == '"') {
            p = find_quote(p + 1, end);
            if (p >= end) break;
            ++p;
        } else {
            // c is '}'
            text.set_position(p + 1);
            return end_of_block;
        }
    }
    text.set_position(end);
    if constexpr (signal_end) throw VemoTextCursor::EndOfData{};
    return end_of_text;
}

template VemoASETokenizer::Code VemoASETokenizer::next_code<true>(std::string_view&, bool&);
template VemoASETokenizer::Code VemoASETokenizer::next_code<false>(std::string_view&, bool&);

void VemoASETokenizer::skip_string() {
    const char* p = text.position();
    const char* const end = text.end();
    if (p < end) ++p;  // the opening quote
    while (p < end && *p != '"') ++p;
    if (p >= end) {
        text.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    text.set_position(p + 1);
}

void VemoASETokenizer::skip_block() {
    // Called on a block's '{', which opens the level to pass, or inside the block.
    const char* p = text.position();
    const char* const end = text.end();
    long depth = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            while (p < end && *p != '"') ++p;
            if (p >= end) break;
            ++p;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth <= 1) {
                text.set_position(p);
                return;
            }
            --depth;
        }
    }
    text.set_position(end);
    throw VemoTextCursor::EndOfData{};
}

void VemoASETokenizer::skip_unhandled(bool has_block) {
    if (has_block) {
        skip_block();
        return;
    }
    // Look along the keyword's line for the brace of a numbered block; the cursor stays put
    // when there is none, so the values are passed over by the next keyword search.
    const char* p = text.position();
    const char* const end = text.end();
    bool in_string = false;
    for (; p < end && *p != '\n' && *p != '\r'; ++p) {
        const char c = *p;
        if (in_string) {
            if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '*' || c == '}') {
            return;
        } else if (c == '{') {
            text.set_position(p);
            skip_block();
            return;
        }
    }
}

void VemoASETokenizer::move_to_char(char c) {
    const char* p = text.position();
    const char* const end = text.end();
    while (p < end && *p != c) ++p;
    text.set_position(p);
    if (p >= end) throw VemoTextCursor::EndOfData{};
}

bool VemoASETokenizer::peek_count(uint32_t& count) const {
    const char* p = text.position();
    const char* const end = text.end();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* const digits = p;
    uint32_t n = 0;
    for (; p < end && is_digit(*p) && p - digits < 9; ++p) n = n * 10 + uint32_t(*p - '0');
    if (p == digits) return false;
    count = n;
    return true;
}

std::string VemoASETokenizer::get_string() { return std::string(get_string_view()); }

std::string_view VemoASETokenizer::get_string_view() {
    const char* const end = text.end();
    const char* const open = find_quote(text.position(), end);
    const char* const close = open < end ? find_quote(open + 1, end) : end;
    if (close >= end) {
        text.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    text.set_position(close + 1);
    return std::string_view(open + 1, size_t(close - open - 1));
}

std::string_view VemoASETokenizer::get_keyword() {
    const char* p = text.position();
    const char* const end = text.end();
    while (p < end && is_space(*p)) ++p;
    if (p >= end) {
        text.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    const char* start = p;
    while (p < end && !is_space(*p)) ++p;
    text.set_position(p);
    return std::string_view(start, size_t(p - start));
}

std::string_view VemoASETokenizer::get_number() {
    const char* p = text.position();
    const char* const end = text.end();
    // Words on the way are passed over, except those that stand for a value: reading past them
    // would move every later number one place on.
    bool word_start = true;
    for (; p < end && !is_number_char(*p); ++p) {
        if (word_start && is_letter(*p) && names_no_number(p, end)) throw Refusal("a value is not a finite number");
        word_start = !is_letter(*p);
    }
    if (p >= end) {
        text.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    const char* start = p;
    while (p < end && is_number_char(*p)) ++p;
    // "-nan", "+inf", and the "1.#QNAN", "-1.#IND" and "1.#INF" of some runtimes.
    if (p < end && (*p == '#' || (p - start == 1 && *start == '-' && names_no_number(p, end))))
        throw Refusal("a value is not a finite number");
    // An exponent belongs to the number it follows: "1.5e-3" is one value.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '-' || *q == '+')) ++q;
        if (q < end && is_digit(*q)) {
            while (q < end && is_digit(*q)) ++q;
            p = q;
        }
    }
    text.set_position(p);
    return std::string_view(start, size_t(p - start));
}

float VemoASETokenizer::get_float() {
    // Most values stand after blanks as short decimals followed by a blank or a line end: read
    // in one pass, they give what the run of number characters gives below (the quick part of
    // the general parser: fewer than 2^24 as their digits, at most nine of them, one division).
    {
        static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
        const char* q = text.position();
        const char* const end = text.end();
        while (q < end && (*q == ' ' || *q == '\t')) ++q;
        // With a sign, nine digits, a point and the character after them all in the text, the
        // digits are read without looking for its end.
        constexpr std::ptrdiff_t longest = 12;
        const bool room = end - q >= longest;
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        // The most common value of all, one digit and four decimals before a blank or a line end,
        // in one step: what the reading below makes of it.
        if (room && q[1] == '.' && is_space(q[6])) {
            const uint32_t x = load_four(q + 2) ^ 0x30303030u;
            const unsigned d = unsigned(q[0]) - '0';
            if (d <= 9 && (((x + 0x76767676u) | x) & 0x80808080u) == 0) {
                const uint32_t pairs = x * 10 + (x >> 8);
                const uint32_t mantissa = d * 10000 + (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
                text.set_position(q + 6);
                const float quick = float(mantissa) / powers[4];
                return negative ? -quick : quick;
            }
        }
        uint32_t mantissa = 0;
        int digits = 0, decimals = 0;
        if (room) {
            for (unsigned d; digits < 9 && (d = unsigned(*q) - '0') <= 9; ++q, ++digits) mantissa = mantissa * 10 + d;
            if (*q == '.') {
                // Four decimals and no more, as most exporters write them, are read in one step.
                if (digits <= 5 && end - q > 5 && !is_digit(q[5])) {
                    const uint32_t x = load_four(q + 1) ^ 0x30303030u;  // digits become 0 to 9
                    // Adding 0x76 sets a byte's top bit from 10 on; a byte that has it keeps it.
                    if ((((x + 0x76767676u) | x) & 0x80808080u) == 0) {
                        const uint32_t pairs = x * 10 + (x >> 8);  // bytes 0 and 2: two digits each
                        mantissa = mantissa * 10000 + (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
                        digits += 4;
                        decimals = 4;
                        q += 4;
                    }
                }
                if (decimals == 0)
                    for (unsigned d; ++q, digits < 9 && (d = unsigned(*q) - '0') <= 9; ++digits, ++decimals)
                        mantissa = mantissa * 10 + d;
                else
                    ++q;
            }
        } else {
            for (; q < end && is_digit(*q) && digits < 9; ++q, ++digits) mantissa = mantissa * 10 + uint32_t(*q - '0');
            if (q < end && *q == '.')
                for (++q; q < end && is_digit(*q) && digits < 9; ++q, ++digits, ++decimals)
                    mantissa = mantissa * 10 + uint32_t(*q - '0');
        }
        if (digits > 0 && (q == end || is_space(*q)) && mantissa < (uint32_t(1) << 24)) {
            text.set_position(q);
            const float quick = float(mantissa) / powers[decimals];
            return negative ? -quick : quick;
        }
    }
    return get_general_float();
}

float VemoASETokenizer::get_general_float() {
    // A run of number characters starts with its number: most are short decimals.
    const std::string_view run = get_number();
    float value = 0.0f;
    if (VemoTextCursor::parse_short_decimal(run, value)) return value;
    return VemoTextCursor::parse_float(run, value) ? value : 0.0f;
}

int32_t VemoASETokenizer::get_integer() {
    const std::string_view run = get_number();
    const char* p = run.data();
    const char* const end = p + run.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    int64_t wide = 0;
    for (; p < end && is_digit(*p) && p - digits < 11; ++p) wide = wide * 10 + (*p - '0');
    if (p > digits && (p == end || !is_digit(*p))) {
        if (negative) wide = -wide;
        if (wide < INT32_MIN || wide > INT32_MAX) throw Refusal("a whole number beyond 32 bits");
        return int32_t(wide);
    }
    VemoLong value = 0;
    if (VemoTextCursor::parse_long(run, value)) return value;
    // A run that starts with a whole number failed only by its size.
    const size_t first = !run.empty() && run[0] == '-' ? 1 : 0;
    if (first < run.size() && is_digit(run[first])) throw Refusal("a whole number beyond 32 bits");
    return 0;
}
