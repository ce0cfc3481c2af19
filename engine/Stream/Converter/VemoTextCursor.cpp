#include "Stream/Converter/VemoTextCursor.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Core/VemoError.h"

char VemoTextCursor::next() {
    if (pos_ >= end_) throw EndOfData{};
    return *pos_++;
}

void VemoTextCursor::skip_space() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
}

std::string_view VemoTextCursor::token() {
    skip_space();
    if (pos_ >= end_) throw EndOfData{};
    const char* start = pos_;
    while (pos_ < end_ && !is_space(*pos_)) ++pos_;
    return std::string_view(start, size_t(pos_ - start));
}

std::string_view VemoTextCursor::line() {
    if (pos_ >= end_) throw EndOfData{};
    const char* start = pos_;
    while (pos_ < end_ && *pos_ != '\r' && *pos_ != '\n') ++pos_;
    const std::string_view text(start, size_t(pos_ - start));
    if (pos_ < end_) {
        const char c = *pos_++;
        if (c == '\r' && pos_ < end_ && *pos_ == '\n') ++pos_;
    }
    return text;
}

void VemoTextCursor::skip_line() { line(); }

std::string_view VemoTextCursor::quoted() {
    skip_space();
    if (pos_ >= end_) throw EndOfData{};
    if (*pos_ != '"') return token();
    const char* start = ++pos_;
    while (pos_ < end_ && *pos_ != '"') ++pos_;
    if (pos_ >= end_) throw EndOfData{};
    const std::string_view text(start, size_t(pos_ - start));
    ++pos_;
    return text;
}

VemoLong VemoTextCursor::read_long() {
    VemoLong value = 0;
    if (!parse_long(token(), value)) VEMO_RAISE(vrx_Err_BadFormat);
    return value;
}

float VemoTextCursor::read_float() {
    float value = 0;
    if (!parse_float(token(), value)) VEMO_RAISE(vrx_Err_BadFormat);
    return value;
}

void VemoTextCursor::enter_block() {
    if (depth_ >= max_depth) VEMO_RAISE(vrx_Err_BadFormat);
    ++depth_;
}

namespace {
// Where the number of a "%ld" or "%f" conversion starts: after space and a plus sign (from_chars
// takes a minus itself).
const char* number_start(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && VemoTextCursor::is_space(*p)) ++p;
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
    return p;
}
}  // namespace

bool VemoTextCursor::parse_long(std::string_view text, VemoLong& value) {
    // By hand rather than through from_chars: group codes and indices fill model files, and this
    // is the loop that reads them.
    const char* p = number_start(text);
    const char* end = text.data() + text.size();
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    if (p >= end || *p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    bool too_big = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > int64_t(1) << 31) {
            too_big = true;
            magnitude = int64_t(1) << 31;  // the rest of the digits are passed over
        }
    }
    const int64_t wide = negative ? -magnitude : magnitude;
    if (too_big || wide < std::numeric_limits<VemoLong>::min() || wide > std::numeric_limits<VemoLong>::max())
        return false;
    value = VemoLong(wide);
    return true;
}

bool VemoTextCursor::parse_float(std::string_view text, float& value) {
    const char* p = number_start(text);
    const char* end = text.data() + text.size();
    // Most numbers of a model are short decimals such as "-12.3456": with fewer than 2^24 as
    // their digits and at most ten after the point, one float division of two exact values is
    // the correctly rounded result, the same that the general parser gives.
    if (parse_short_decimal(std::string_view(p, size_t(end - p)), value)) return true;
    float f = 0;
    const auto [stop, error] = std::from_chars(p, end, f, std::chars_format::general);
    // "nan" and "inf" are no values a model can use: they read like any other text that holds
    // no number.
    if (error != std::errc() || stop == p || !std::isfinite(f)) return false;
    value = f;
    return true;
}
