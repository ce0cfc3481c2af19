/*
 * Converts between doubles and the palette's locale-free number text. One function rounds to at
 * most two decimals by working on the decimal digits of the printed value. The other reads a
 * leading number and turns unreadable or non-finite text into 0.
 */
#include "qt/ZarvoNumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

std::string zarvoFloatToStringRound(double value) {
    if (!std::isfinite(value)) return "0";
    char buf[400];
    // Six fixed decimals; 400 bytes hold the largest double's roughly 309 integer digits plus
    // sign, point and decimals.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0";
    std::string text(buf, r.ptr);
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.erase(0, 1);
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return "0";
    // Digits of the value in hundredths, rounded on the third decimal (the text is exact, so
    // 0.125 rounds up although its double lies a little below).
    std::string digits = text.substr(0, dot) + text.substr(dot + 1, 2);
    // The carry runs right to left: 9.995 prints as 9.995000, the digits 999 become 000 and a 1
    // goes in front, giving whole 10, an empty fraction and "10".
    if (text.size() > dot + 3 && text[dot + 3] >= '5') {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) digits.insert(digits.begin(), '1');
        }
    }
    std::string whole = digits.substr(0, digits.size() - 2);
    std::string frac = digits.substr(digits.size() - 2);
    while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string out = whole;
    if (!frac.empty()) out += "." + frac;
    // -0.001 rounds to "0", which keeps no minus sign.
    if (negative && out != "0") out.insert(out.begin(), '-');
    return out;
}

double zarvoReadNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    text.remove_prefix(i);
    bool negative = false;
    // from_chars takes no leading '+', so both signs are stripped here and applied afterwards:
    // "-.5" reads -0.5.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only digits and a point start a number: from_chars alone would also take "inf" and "nan".
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return 0.0;
    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Out-of-range text such as 1e999 fails with an error code and reads 0.
    if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}
