// VemoStringTools: numbers to and from text with the C library's "%ld" and "%g" forms, always in
// the C locale (the painting application runs under the user's locale).
#pragma once

#include "Core/VemoTypes.h"

#include <string>
#include <string_view>

class VemoStringTools {
public:
    // Leading white space skipped, reading stops at the first character outside the number;
    // 0 when there is no number; values beyond 32 bits saturate.
    static VemoLong string2long(const std::string& text);
    // strtod of the text in the C locale; 0 when the text does not start with a number.
    static double string2double(const std::string& text);
    // Each returns one string per thread that the next call of the same function overwrites.
    static const std::string& long2string(VemoLong value);
    static const std::string& double2string(double value);
    // The engine's text is Latin-1; the desktop's is UTF-8. Every byte is one character.
    static std::string latin1_to_utf8(std::string_view latin1);
};
