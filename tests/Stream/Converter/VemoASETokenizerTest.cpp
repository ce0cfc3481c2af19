#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Stream/Converter/VemoASETokenizer.h"

namespace {

float reference_float(const std::string& text) {
    float f = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), f, std::chars_format::general);
    return f;
}

// What a run of number characters (and its exponent) reads as: the general parser's value, or 0
// where it finds no number or one beyond the float range.
float reference_run(const std::string& run) {
    float f = 0.0f;
    const auto [stop, error] = std::from_chars(run.data(), run.data() + run.size(), f, std::chars_format::general);
    return error != std::errc() || stop == run.data() || !std::isfinite(f) ? 0.0f : f;
}

int float_rounds_from_env(int fallback) {
    const char* text = std::getenv("VEMO_ASE_FLOAT_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// A random run of number characters: a sign, whole and decimal digits of every length around
// the quick path's limits (nine digits, 2^24), a point or none, now and then an exponent.
std::string random_number(std::mt19937& random) {
    std::string out;
    if (random() % 3 == 0) out += '-';
    const auto digits = [&](int n) {
        for (int i = 0; i < n; ++i) out += char('0' + random() % 10);
    };
    const int shape = int(random() % 8);
    const int whole = shape == 0 ? 0 : int(random() % (shape < 4 ? 4 : 12));
    digits(whole);
    if (random() % 4 != 0) {
        out += '.';
        digits(int(random() % (shape < 6 ? 6 : 12)));
    }
    if (out.empty()) out += '.';  // a run starts with a number character
    if (random() % 10 == 0) {
        out += random() % 2 ? 'e' : 'E';
        if (random() % 2) out += random() % 2 ? '-' : '+';
        digits(1 + int(random() % 2));
    }
    return out;
}

// Whether the next code is the keyword named expected; name and block are set as the search sets
// them.
::testing::AssertionResult next_keyword_is(VemoASETokenizer& tokens, std::string_view& name, bool& block,
                                           std::string_view expected) {
    const VemoASETokenizer::Code code = tokens.get_next_code(name, block);
    if (code != VemoASETokenizer::keyword)
        return ::testing::AssertionFailure() << "code " << int(code) << " where the keyword " << expected << " stands";
    if (name != expected) return ::testing::AssertionFailure() << "the keyword " << name << " in place of " << expected;
    return ::testing::AssertionSuccess();
}

}  // namespace

// Random values between every kind of separator (blanks and tabs before the quick path, line
// ends and words before the general one) read as the general parser reads their runs, sign of
// zero included, and each read leaves the next value to the next read.
TEST(VemoASETokenizer, RandomFloatsBetweenAnySeparatorsEqualTheGeneralParser) {
    const char* const separators[] = {" ", "\t", "\t\t", " \t ", "\n", "\r\n\t", "\tx ", " ab: ", ", ", "\t*MESH_TVERT "};
    const int rounds = float_rounds_from_env(300);
    for (int round = 0; round < rounds; ++round) {
        std::mt19937 random(uint32_t(round) * 2654435761u + 17u);
        std::vector<std::string> numbers;
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text += separators[random() % std::size(separators)];
            numbers.push_back(random_number(random));
            text += numbers.back();
        }
        if (random() % 2) text += "\n";  // or the text ends with the last value
        VemoASETokenizer tokens(text.data(), text.data() + text.size());
        for (const std::string& n : numbers) {
            const float expected = reference_run(n);
            const float got = tokens.get_float();
            ASSERT_EQ(got, expected) << "round " << round << ": " << n;
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << "round " << round << ": " << n;
        }
        EXPECT_THROW(tokens.get_float(), VemoTextCursor::EndOfData) << "round " << round;
    }
}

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
    ASSERT_TRUE(next_keyword_is(tokens, name, block, "A"));
    EXPECT_FALSE(block);
    tokens.skip_unhandled(block);
    ASSERT_TRUE(next_keyword_is(tokens, name, block, "B"));
    EXPECT_TRUE(block);
    tokens.skip_unhandled(block);  // the whole block, the quoted braces included
    ASSERT_TRUE(next_keyword_is(tokens, name, block, "NUMBERED"));
    EXPECT_FALSE(block);
    tokens.skip_unhandled(block);  // its brace comes after its number
    // A keyword against a brace ends one block.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    EXPECT_EQ(name, "NUMBERED");
    ASSERT_TRUE(next_keyword_is(tokens, name, block, "F"));
    // A keyword whose value is a closing brace ends the block too.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    // A string right before a brace leaves the brace to be read.
    EXPECT_EQ(tokens.get_next_code(name, block), VemoASETokenizer::end_of_block);
    EXPECT_THROW(tokens.get_next_code(name, block), VemoTextCursor::EndOfData);
    EXPECT_THROW(tokens.get_next_code(name, block), VemoTextCursor::EndOfData);
}

// A line end ends a keyword as a blank does: a keyword without a value is followed by the next
// line's keyword, indented or not, whatever the line ends are.
TEST(VemoASETokenizer, ALineEndEndsAKeyword) {
    for (const std::string text : {"*A\n*B 1\n", "*A\r\n*B 1\r\n", "*A\r*B 1\r", "*A\n\t*B 1\n", "*A\n\n*B 1\n"}) {
        SCOPED_TRACE(text);
        VemoASETokenizer tokens(text.data(), text.data() + text.size());
        std::string_view name;
        bool block = true;
        ASSERT_TRUE(next_keyword_is(tokens, name, block, "A"));
        EXPECT_FALSE(block);
        tokens.skip_unhandled(block);
        ASSERT_TRUE(next_keyword_is(tokens, name, block, "B"));
    }
}

// A keyword of any length ends at the first blank, tab, line end or brace after it, wherever it
// lies against the end of the text (the search takes sixteen characters at a time while as many
// remain, and one at a time after): other characters, control characters included, belong to it.
TEST(VemoASETokenizer, AKeywordEndsAtItsFirstSeparatorWhateverItsLength) {
    static constexpr char characters[] = "AZ_09az.-\x01\x0b\x0c\x7f\x80\xff";
    const std::string word_chars(characters, sizeof characters - 1);
    for (const char separator : {' ', '\t', '\n', '\r', '}'}) {
        for (size_t length = 1; length <= 40; ++length) {
            for (size_t after = 0; after <= 20; ++after) {
                std::string keyword;
                for (size_t i = 0; i < length; ++i) keyword += word_chars[(i * 7 + length + after) % word_chars.size()];
                const std::string text = "*" + keyword + separator + std::string(after, 'x') + "\n*Z 1\n";
                SCOPED_TRACE(::testing::Message() << "length " << length << ", separator " << int(separator)
                                                  << ", characters after " << after);
                VemoASETokenizer tokens(text.data(), text.data() + text.size());
                std::string_view name;
                bool block = false;
                const VemoASETokenizer::Code code = tokens.get_next_code(name, block);
                if (separator == '}') {
                    EXPECT_EQ(code, VemoASETokenizer::end_of_block);
                } else {
                    ASSERT_EQ(code, VemoASETokenizer::keyword);
                    EXPECT_EQ(name, keyword);
                }
            }
        }
    }
}

// The outermost level's search tells the end of the text by a code, where it finds it inside a
// string, after a keyword's name or with nothing but blanks left, and again when asked once more.
TEST(VemoASETokenizer, TheEndOfTheTextIsACodeAtTheOutermostLevel) {
    for (const std::string text : {"*A 1\n*B", "*A 1\n\"*C {", "*A 1\n  \t\n", "*A 1\n*B "}) {
        SCOPED_TRACE(text);
        VemoASETokenizer tokens(text.data(), text.data() + text.size());
        std::string_view name;
        bool block = true;
        ASSERT_EQ(tokens.get_next_code_or_end(name, block), VemoASETokenizer::keyword);
        EXPECT_EQ(name, "A");
        EXPECT_FALSE(block);
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(tokens.get_next_code_or_end(name, block), VemoASETokenizer::end_of_text);
            EXPECT_EQ(name, "A") << "the outputs change only at a keyword";
            EXPECT_TRUE(tokens.at_end());
        }
        EXPECT_THROW(tokens.get_next_code(name, block), VemoTextCursor::EndOfData);
    }
}

// A string read as a view is the text between its quotes, where it lies; the read goes on after
// the closing quote, and one without it reaches the end.
TEST(VemoASETokenizer, AStringViewLiesInTheText) {
    const std::string text = "*NAME \"M12\"\t*CLASS \"\" *X \"open";
    VemoASETokenizer tokens(text.data(), text.data() + text.size());
    const std::string_view name = tokens.get_string_view();
    EXPECT_EQ(name, "M12");
    EXPECT_EQ(name.data(), text.data() + 7);
    EXPECT_EQ(tokens.position(), text.data() + 11);
    EXPECT_EQ(tokens.get_string_view(), "");
    EXPECT_THROW(tokens.get_string_view(), VemoTextCursor::EndOfData);
    EXPECT_TRUE(tokens.at_end());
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

// A count is peeked at: the plain digits after blanks, at most nine of them, and the cursor stays
// where it was; none where something else stands first or the text ends.
TEST(VemoASETokenizer, ACountIsPeekedAtWithoutMoving) {
    struct Case {
        const char* text;
        bool found;
        uint32_t count;
    };
    for (const Case& c : {Case{" 4000\n", true, 4000}, Case{"\t 0 {", true, 0}, Case{"12abc", true, 12},
                          Case{"1234567890123", true, 123456789}, Case{" -5", false, 0}, Case{" many", false, 0},
                          Case{" \t", false, 0}, Case{"", false, 0}, Case{"\n7", false, 0}}) {
        const std::string text = c.text;
        SCOPED_TRACE("\"" + text + "\"");
        VemoASETokenizer tokens(text.data(), text.data() + text.size());
        uint32_t count = 77;
        EXPECT_EQ(tokens.peek_count(count), c.found);
        EXPECT_EQ(count, c.found ? c.count : 77u);
        EXPECT_EQ(tokens.position(), text.data());
        EXPECT_EQ(tokens.remaining(), text.size());
    }
}
