// Number text of the palette's fields, the same in every locale: "." as the decimal separator
// whatever language Qt adopted from the user.
#pragma once

#include <string>
#include <string_view>

// The value rounded to two decimals (halves away from zero, decided on its six-decimal text),
// shortest form: 12.5 gives "12.5", 3.0 "3", 0.125 "0.13", -0.125 "-0.13". Not a finite number
// gives "0".
std::string zarvoFloatToStringRound(double value);

// The number at the start of the text (after blanks; "12abc" reads 12). Text that starts with
// no finite number reads 0.
double zarvoReadNumber(std::string_view text);
