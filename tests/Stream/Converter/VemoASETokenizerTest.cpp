#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "ErrorIdOf.h"
#include "Stream/Converter/VemoASETokenizer.h"

namespace {

float reference_float(const std::string& text) {
    float f = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), f, std::chars_format::general);
    return f;
}

}  // namespace

// The quick path for short decimals must give exactly what the general parser gives.
TEST(VemoASETokenizer, FloatsEqualTheGeneralParser) {
    std::string text;
    std::vector<std::string> numbers;
    for (int i = -200000; i <= 200000; i += 7) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%.4f", double(i) * 0.0137);
        numbers.push_back(buffer);
        snprintf(buffer, sizeof buffer, "%.6f", double(i) * 0.000731);
        numbers.push_back(buffer);
    }
    for (const char* odd : {"16777215", "16777217", "0.1", "-0.0000", "123456789.5", "3.4e38", "1e39", "-.5", "5.",
                            "1.5e-3", "2.0E+1", "0.00000000001", "1234567890123"})
        numbers.push_back(odd);
    for (const std::string& n : numbers) text += n + "\t";
    VemoASETokenizer tokens(text.data(), text.data() + text.size());
    for (const std::string& n : numbers) {
        const float expected = n == "1e39" ? 0.0f : reference_float(n);
        const float got = tokens.get_float();
        EXPECT_EQ(got, expected) << n;
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << n;
    }
}

TEST(VemoASETokenizer, Integers) {
    struct Case {
        const char* text;
        int32_t value;
        int error;  // -1 none
    };
    const Case cases[] = {
        {"x: 12", 12, -1},          {"-7", -7, -1},        {"2147483647", 2147483647, -1},
        {"-2147483648", INT32_MIN, -1}, {"2147483648", 0, 4}, {"99999999999999999999", 0, 4},
        {"12.75", 12, -1},          {"-.5", 0, -1},        {"--3", 0, -1},
        {"1e3", 1, -1},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        VemoASETokenizer tokens(text.data(), text.data() + text.size());
        int32_t value = -99;
        EXPECT_EQ(error_id_of([&] { value = tokens.get_integer(); }), c.error) << c.text;
        if (c.error < 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(VemoASETokenizer, KeywordsBlocksAndTheEnd) {
    const std::string text =
        "*A 1\n*B {\n*C \"x}*{\"\n}\n*NUMBERED 2 {\n*D 1\n}\n*E}*F \t*G }\n\"q\"}";
    VemoASETokenizer tokens(text.data(), text.data() + text.size());
    std::string_view name;
    bool block = false;
    ASSERT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::keyword);
    EXPECT_EQ(name, "A");
    EXPECT_FALSE(block);
    tokens.skip_unhandled(block);
    ASSERT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::keyword);
    EXPECT_EQ(name, "B");
    EXPECT_TRUE(block);
    tokens.skip_unhandled(block);  // the whole block, the quoted braces included
    ASSERT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::keyword);
    EXPECT_EQ(name, "NUMBERED");
    EXPECT_FALSE(block);
    tokens.skip_unhandled(block);  // its brace comes after its number
    // A keyword against a brace ends one block.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    EXPECT_EQ(name, "NUMBERED");
    ASSERT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::keyword);
    EXPECT_EQ(name, "F");
    // A keyword whose value is a closing brace ends the block too.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    // A string right before a brace leaves the brace to be read.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    EXPECT_THROW(tokens.get_next_code(name, block), VemoTextCursor::EndOfData);
    EXPECT_THROW(tokens.get_next_code(name, block), VemoTextCursor::EndOfData);
}

TEST(VemoASETokenizer, StringsWordsAndUnfinishedText) {
    const std::string text = "*NAME \"a b\" *SHADING  Blinn\n\"open";
    VemoASETokenizer tokens(text.data(), text.data() + text.size());
    EXPECT_EQ(tokens.get_string(), "a b");
    EXPECT_EQ(tokens.get_keyword(), "*SHADING");
    EXPECT_EQ(tokens.get_keyword(), "Blinn");
    EXPECT_THROW(tokens.get_string(), VemoTextCursor::EndOfData);
    EXPECT_TRUE(tokens.at_end());
    EXPECT_THROW(tokens.get_float(), VemoTextCursor::EndOfData);
    EXPECT_THROW(tokens.skip_block(), VemoTextCursor::EndOfData);
}
