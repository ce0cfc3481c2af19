/*
 * Checks VemoStringTools' conversions between numbers and text. Parsing stops at the first
 * character that does not fit and gives 0 when none does, and integers saturate at the 32-bit
 * limits. long2string and double2string return a reference to one shared string, so each call
 * overwrites what earlier references show. The locale test confirms that the C library really
 * switched to a decimal comma, then checks that the conversions still use a point.
 */
#include "Core/VemoStringTools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

TEST(VemoStringTools, String2Long) {
    struct Case {
        const char* text;
        VemoLong value;
    } cases[] = {
        {" 42abc", 42},      {"-7", -7},         {"+15", 15},        {"\t\n 9", 9},
        {"abc", 0},          {"", 0},            {"-", 0},           {"- 3", 0},
        {"0x1F", 0},         {"12.9", 12},       {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},              {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
    };
    // A sign must be followed directly by digits ("- 3" gives 0). Parsing is decimal only ("0x1F"
    // stops after the 0), and "12.9" stops at the point.
    for (const auto& c : cases) EXPECT_EQ(VemoStringTools::string2long(c.text), c.value) << c.text;
}

TEST(VemoStringTools, String2Double) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5e3", 1500.0}, {"abc", 0.0},  {"", 0.0},        {"  -0.25xyz", -0.25},
        {"+2", 2.0},       {"1,5", 1.0},  {".5", 0.5},      {"1e-3", 0.001},
    };
    // "1,5" gives 1.0 because the comma ends the number.
    for (const auto& c : cases) EXPECT_EQ(VemoStringTools::string2double(c.text), c.value) << c.text;
    // An out-of-range exponent gives infinity, not 0 or a clamped value.
    EXPECT_TRUE(std::isinf(VemoStringTools::string2double("1e400")));
}

TEST(VemoStringTools, Long2StringSharesOneStringPerThread) {
    const std::string& first = VemoStringTools::long2string(-12);
    EXPECT_EQ(first, "-12");
    const std::string& second = VemoStringTools::long2string(INT32_MIN);
    // Same address: the second call overwrote the text the first reference shows.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, "-2147483648");
}

TEST(VemoStringTools, Double2StringUsesPercentGForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},     {1e20, "1e+20"},      {1234567.0, "1.23457e+06"}, {0.0, "0"},
        {-2.5, "-2.5"},   {100000.0, "100000"}, {1e-5, "1e-05"},            {0.0001, "0.0001"},
        {123456.5, "123456"},  // six significant digits, round half to even as printf does
    };
    for (const auto& c : cases) EXPECT_EQ(VemoStringTools::double2string(c.value), c.text) << c.text;
    const std::string& a = VemoStringTools::double2string(1.0);
    const std::string& b = VemoStringTools::double2string(2.0);
    // Both references name one string, which now holds the later value.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a, "2");
}

namespace {

// Switches the process to a German locale for the test's lifetime and back afterwards.
class GermanLocale {
public:
    GermanLocale() {
        const char* old = std::setlocale(LC_ALL, nullptr);
        // The name is copied because the string setlocale returns can be overwritten by the next
        // call; "C" is the fallback when the query gives null.
        saved_ = old ? old : "C";
        // Systems spell locale names differently, so names are tried in order and the first
        // accepted one stays.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "de_AT.UTF-8", "de_CH.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
        }
    }
    // The destructor restores the saved locale even when the test skips or fails.
    ~GermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace

TEST(VemoStringTools, NumberTextIgnoresAGermanLocale) {
    GermanLocale german;
    if (!german.active()) GTEST_SKIP() << "no German locale installed";
    // The switch is real: the C library itself now prints a decimal comma.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    // ASSERT stops the test if the comma is not really in effect, since the checks below would
    // then prove nothing.
    ASSERT_STREQ(probe, "1,5");
    EXPECT_EQ(VemoStringTools::double2string(1.5), "1.5");
    EXPECT_EQ(VemoStringTools::double2string(1234567.0), "1.23457e+06");
    EXPECT_EQ(VemoStringTools::string2double("1.5"), 1.5);
    // The comma still ends the number under the German locale.
    EXPECT_EQ(VemoStringTools::string2double("1,5"), 1.0);
    EXPECT_EQ(VemoStringTools::long2string(-1234567), "-1234567");
    // The point ends the integer and is not read as a thousands separator.
    EXPECT_EQ(VemoStringTools::string2long("1.234"), 1);
}
