#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

#include "Core/VemoError.h"
#include "Stream/Converter/VemoTextCursor.h"

namespace {

struct LongCase {
    const char* text;
    bool ok;
    VemoLong value;
};

struct FloatCase {
    const char* text;
    bool ok;
    float value;
};

}  // namespace

TEST(VemoTextCursor, IntegersAsLongConversionReadsThem) {
    const LongCase cases[] = {
        {"42", true, 42},          {"  -7", true, -7},           {"+3", true, 3},
        {"03", true, 3},           {"12abc", true, 12},          {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},                  {"2147483648", false, 99},
        {"-2147483649", false, 99}, {"99999999999999999999", false, 99},
        {"", false, 99},           {"abc", false, 99},           {"+", false, 99},
        {"+-1", false, 99},        {"\t\r\n5", true, 5},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.text);
        VemoLong value = 99;
        EXPECT_EQ(VemoTextCursor::parse_long(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(VemoTextCursor, FloatsKeepTheirExponentWhateverTheLocale) {
    const FloatCase cases[] = {
        {"1.5", true, 1.5f},        {"1.5e-3", true, 1.5e-3f}, {"-2E2", true, -200.0f}, {"+0.25", true, 0.25f},
        {"1.5e", true, 1.5f},       {"3,5", true, 3.0f},       {".5", true, 0.5f},      {"1e99", false, 7.0f},
        {"x1", false, 7.0f},        {"", false, 7.0f},
    };
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) break;
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 7.0f;
        EXPECT_EQ(VemoTextCursor::parse_float(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(VemoTextCursor, ReadsStopAtTheEndOfTheText) {
    const std::string text = "*MESH {\r\n  \"a name\" 12 1.5e-3\n\rlast";
    // Only part of the text counts: nothing behind end is read.
    VemoTextCursor c(text.data(), text.data() + text.size() - 2);
    EXPECT_EQ(c.token(), "*MESH");
    EXPECT_EQ(c.token(), "{");
    EXPECT_EQ(c.quoted(), "a name");
    EXPECT_EQ(c.read_long(), 12);
    EXPECT_EQ(c.read_float(), 1.5e-3f);
    c.skip_line();
    EXPECT_EQ(c.line(), "") << "a CR after an LF is a line of its own";
    EXPECT_EQ(c.token(), "la");
    EXPECT_TRUE(c.at_end());
    EXPECT_EQ(c.peek(), '\0');
    EXPECT_THROW(c.token(), VemoTextCursor::EndOfData);
    EXPECT_THROW(c.line(), VemoTextCursor::EndOfData);
    EXPECT_THROW(c.next(), VemoTextCursor::EndOfData);

    VemoTextCursor unclosed(text.data() + 9, text.data() + 15);
    EXPECT_THROW(unclosed.quoted(), VemoTextCursor::EndOfData);
    VemoTextCursor word(text.data(), text.data() + 5);
    try {
        word.read_long();
        ADD_FAILURE() << "no number";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_BadFormat);
    }
}

TEST(VemoTextCursor, LineEnds) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        const std::string text = std::string("one") + end + "two" + end + end + "three";
        VemoTextCursor c(text.data(), text.data() + text.size());
        EXPECT_EQ(c.line(), "one");
        EXPECT_EQ(c.line(), "two");
        EXPECT_EQ(c.line(), "");
        EXPECT_EQ(c.line(), "three");
        EXPECT_TRUE(c.at_end());
    }
}

TEST(VemoTextCursor, NestingEndsAtItsLimit) {
    VemoTextCursor c(nullptr, nullptr);
    for (int i = 0; i < VemoTextCursor::max_depth; ++i) c.enter_block();
    EXPECT_EQ(c.depth(), 256);
    try {
        c.enter_block();
        ADD_FAILURE() << "one block too deep";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_BadFormat);
    }
    c.leave_block();
    EXPECT_EQ(c.depth(), 255);
    VemoTextCursor fresh(nullptr, nullptr);
    fresh.leave_block();
    EXPECT_EQ(fresh.depth(), 0);
}
