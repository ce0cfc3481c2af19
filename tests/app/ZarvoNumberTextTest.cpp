/*
 * Checks the free functions that turn numbers into text and text into numbers: formatting keeps at
 * most two decimals, halves round away from zero, and non-finite values print as "0"; reading
 * takes the longest leading number and yields 0 where none is found or the value is not finite;
 * neither depends on the Qt or C locale.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

#include "qt/ZarvoNumberText.h"

TEST(ZarvoNumberText, RoundsToTwoDecimalsHalvesAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"}, {3.0, "3"},      {0.125, "0.13"}, {-0.125, "-0.13"}, {0.0, "0"},
        {-0.001, "0"},  {99.995, "100"}, {1.0 / 3, "0.33"}, {150.0, "150"},  {1e9, "1000000000"},
        {-2.25, "-2.25"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(zarvoFloatToStringRound(c.value), c.text) << c.value;
}

TEST(ZarvoNumberText, ReadsTheLeadingNumberAndNothingElseAsZero) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"150", 150}, {" 2.25", 2.25}, {"-10", -10}, {"+7", 7},   {"12abc", 12}, {".5", 0.5},
        {"1e2", 100}, {"", 0},         {"abc", 0},   {"-", 0},    {"inf", 0},    {"nan", 0},
        {"1e999", 0}, {"2,5", 2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(zarvoReadNumber(c.text), c.value) << c.text;
}

TEST(ZarvoNumberText, IgnoresTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* had = std::setlocale(LC_ALL, nullptr);
    const std::string saved = had ? had : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // where the system has it
    EXPECT_EQ(zarvoFloatToStringRound(12.5), "12.5");
    EXPECT_DOUBLE_EQ(zarvoReadNumber("1.5"), 1.5);
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(before);
}
