/*
 * Tests the byte encodings of VemoStreamOperators over memory streams. Compile-time checks allow
 * << and >> only on the listed types. A table of golden cases pins the bytes each type gives in
 * big-endian order and with reverse_bytes set, and reads each back. Other tests cover the older
 * and current text forms, failing reads that leave the variable unchanged, objects that write
 * themselves and the base class's empty defaults.
 */
#include "Stream/VemoStreamOperators.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"

using Bytes = std::vector<uint8_t>;

// Only fixed-width types have an encoding; a pointer must never turn into a bool.
template <class T>
constexpr bool can_write = requires(VemoStreamOperators& s, T v) { s << v; };
template <class T>
constexpr bool can_read = requires(VemoStreamOperators& s, T v) { s >> v; };
// These checks fail the build if an overload for long, unsigned long or size_t is added.
static_assert(!can_write<long> && !can_read<long&>);
static_assert(!can_write<unsigned long> && !can_read<size_t&>);
static_assert(!can_write<int*> && !can_write<const void*>);
static_assert(!can_read<char*>);
static_assert(can_write<int32_t> && can_read<int32_t&> && can_write<bool> && can_write<const char*>);

namespace {

// One encoding case: the write, the expected bytes in both orders and a check that reads the value
// back.
struct GoldenCase {
    const char* name;
    std::function<void(VemoStreamOperators&)> write;
    Bytes big_endian;
    Bytes reversed;
    // Reads the value back and tells whether it equals what was written.
    std::function<bool(VemoStreamOperators&)> reads_back;
};

// Floating values are compared by their bits with memcmp, so the sign and every bit of -0.5 must
// come back exactly.
template <class T>
GoldenCase value_case(const char* name, T v, Bytes be, Bytes le) {
    return {name, [v](VemoStreamOperators& s) { s << v; }, std::move(be), std::move(le),
            [v](VemoStreamOperators& s) {
                T r{};
                s >> r;
                if constexpr (std::is_floating_point_v<T>)
                    return std::memcmp(&r, &v, sizeof(T)) == 0;
                else
                    return r == v;
            }};
}

// The read starts from "old" so that an untouched variable is caught. back may differ from what
// was written: "ab\0c" reads back as "ab".
GoldenCase text_case(const char* name, std::string v, Bytes be, Bytes le, std::string back) {
    return {name, [v](VemoStreamOperators& s) { s << v; }, std::move(be), std::move(le),
            [back](VemoStreamOperators& s) {
                std::string r = "old";
                s >> r;
                return r == back;
            }};
}

// Appends the characters to the header bytes, building expected encodings for long texts.
Bytes with_chars(Bytes head, const std::string& chars) {
    head.insert(head.end(), chars.begin(), chars.end());
    return head;
}

std::vector<GoldenCase> golden_cases() {
    const std::string long_text(300, 'x');
    const std::string nul_text("ab\0c", 4);
    return {
        value_case<char>("char", 'a', {0x61}, {0x61}),
        value_case<int8_t>("int8", int8_t(-128), {0x80}, {0x80}),
        value_case<uint8_t>("uint8", uint8_t(0xFE), {0xFE}, {0xFE}),
        value_case<int16_t>("int16", int16_t(-2), {0xFF, 0xFE}, {0xFE, 0xFF}),
        value_case<uint16_t>("uint16", uint16_t(0x1234), {0x12, 0x34}, {0x34, 0x12}),
        value_case<int32_t>("int32 1", int32_t(1), {0, 0, 0, 1}, {1, 0, 0, 0}),
        value_case<int32_t>("int32 -2", int32_t(-2), {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}),
        value_case<uint32_t>("uint32", 0xDEADBEEFu, {0xDE, 0xAD, 0xBE, 0xEF}, {0xEF, 0xBE, 0xAD, 0xDE}),
        value_case<float>("float 1", 1.0f, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}),
        value_case<float>("float -0.5", -0.5f, {0xBF, 0x00, 0, 0}, {0, 0, 0x00, 0xBF}),
        value_case<double>("double 1", 1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
        value_case<bool>("true", true, {0, 1}, {1, 0}),
        value_case<bool>("false", false, {0, 0}, {0, 0}),
        text_case("text abc", "abc", {0xFF, 0xFF, 0, 0, 0, 3, 0x61, 0x62, 0x63},
                  {0xFF, 0xFF, 3, 0, 0, 0, 0x61, 0x62, 0x63}, "abc"),
        text_case("text empty", "", {0xFF, 0xFF, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0}, ""),
        text_case("text with NUL", nul_text, {0xFF, 0xFF, 0, 0, 0, 4, 0x61, 0x62, 0, 0x63},
                  {0xFF, 0xFF, 4, 0, 0, 0, 0x61, 0x62, 0, 0x63}, "ab"),
        text_case("text 300", long_text, with_chars({0xFF, 0xFF, 0, 0, 0x01, 0x2C}, long_text),
                  with_chars({0xFF, 0xFF, 0x2C, 0x01, 0, 0}, long_text), long_text),
        {"C string abc", [](VemoStreamOperators& s) { s << "abc"; }, {3, 0x61, 0x62, 0x63},
         {3, 0x61, 0x62, 0x63},
         [](VemoStreamOperators& s) {
             // An array starting as "old" must be replaced by "abc" from the older one-byte-length
             // form.
             char r[256] = "old";
             s >> r;
             return std::string(r) == "abc";
         }},
        {"C string 300", [long_text](VemoStreamOperators& s) { s << long_text.c_str(); },
         with_chars({0x2C}, long_text.substr(0, 44)), with_chars({0x2C}, long_text.substr(0, 44)),
         [long_text](VemoStreamOperators& s) {
             std::string r;
             s.read_cstring(r);
             return r == long_text.substr(0, 44);
         }},
        {"C string from std::string", [](VemoStreamOperators& s) { s.write_cstring("hi"); }, {2, 0x68, 0x69},
         {2, 0x68, 0x69},
         [](VemoStreamOperators& s) {
             // The std::array form reads the same one-byte-length C string as a plain array.
             std::array<char, 256> r{};
             s >> r;
             return std::string(r.data()) == "hi";
         }},
    };
}

}  // namespace

// For each case and both orders, the bytes are written and compared, then read back from 0. The
// final position must equal the encoding's length, for example 9 for the text "abc".
TEST(VemoStreamOperators, GoldenBytesForEveryTypeAndByteOrder) {
    for (const GoldenCase& c : golden_cases()) {
        for (bool reverse : {false, true}) {
            VemoMemStream s;
            s.reverse_bytes = reverse;
            c.write(s);
            const Bytes& expected = reverse ? c.reversed : c.big_endian;
            EXPECT_EQ(stream_bytes(s), expected) << c.name << (reverse ? " reversed" : "");
            s.setposition(0, 0);
            EXPECT_TRUE(c.reads_back(s)) << c.name << (reverse ? " reversed" : "");
            EXPECT_EQ(VemoULong(s.getposition()), expected.size()) << c.name;
        }
    }
}

// reverse_bytes turns int16 1 into 01 00, but the raw block from write stays 1, 2, 3.
TEST(VemoStreamOperators, ValuesChainAndRawBlocksAreNeverReversed) {
    VemoMemStream s;
    s.reverse_bytes = true;
    const uint8_t raw[3] = {1, 2, 3};
    s << int16_t(1) << uint8_t(9);
    s.write(raw, 3);
    EXPECT_EQ(stream_bytes(s), (Bytes{1, 0, 9, 1, 2, 3}));
}

// A bool takes two bytes, and any non-zero pair reads as true: 0,2 and 1,0 in forward order, and
// 0,1 reversed. b starts at the opposite value so that an unchanged b fails.
TEST(VemoStreamOperators, AnyNonZeroBoolIsTrue) {
    struct Case {
        Bytes bytes;
        bool reverse;
        bool expected;
    } cases[] = {{{0, 2}, false, true}, {{1, 0}, false, true}, {{0, 0}, false, false}, {{0, 1}, true, true}};
    for (const auto& c : cases) {
        auto s = stream_of(c.bytes);
        s->reverse_bytes = c.reverse;
        bool b = !c.expected;
        *s >> b;
        EXPECT_EQ(b, c.expected);
    }
}

// The older form is one length byte and then that many characters. A NUL cuts the string but the
// full length is still consumed: 3,a,0,c gives "a" at position 4. The current form is 0xFF 0xFF, a
// four-byte length, then the characters: 6 + 3 = 9 bytes, leaving the trailing 0x7A.
TEST(VemoStreamOperators, TextReaderForms) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
        VemoLong consumed;
    } cases[] = {
        {"older form", {3, 0x61, 0x62, 0x63, 0x7A}, "abc", 4},
        {"older form with NUL", {3, 0x61, 0, 0x63}, "a", 4},
        {"older form of length 0", {0, 0x61}, "", 1},
        {"older form of length 1", {1, 0x61, 0x62}, "a", 2},
        {"current form, NUL inside", {0xFF, 0xFF, 0, 0, 0, 3, 0x61, 0, 0x62, 0x7A}, "a", 9},
    };
    for (const auto& c : cases) {
        auto s = stream_of(c.bytes);
        std::string text = "old";
        *s >> text;
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(s->getposition(), c.consumed) << c.name;
    }
}

// 0xFF followed by a byte other than 0xFF is not the current form's mark but an older length of
// 255, so 256 bytes are consumed.
TEST(VemoStreamOperators, OlderFormOf255CharactersStartsWithFF) {
    Bytes bytes{0xFF};
    bytes.insert(bytes.end(), 255, 0x41);
    auto s = stream_of(bytes);
    std::string text;
    *s >> text;
    EXPECT_EQ(text, std::string(255, 'A'));
    EXPECT_EQ(s->getposition(), 256);
}

// Each case raises BadFormat with "kept" unchanged. FF FF FF FE is length -2. 7F FF FF FF is
// 0x7FFFFFFF, and so is FF FF FF 7F read in reversed order.
TEST(VemoStreamOperators, HostileOrTruncatedStringsRaiseBadFormatAndKeepTheVariable) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool reverse;
    } cases[] = {
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x61}, false},
        {"huge length", {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x61}, false},
        {"huge length reversed", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x61}, true},
        {"length one beyond the data", {0xFF, 0xFF, 0, 0, 0, 3, 0x61, 0x62}, false},
        {"length cut off", {0xFF, 0xFF, 0, 0}, false},
        {"mark cut off", {0xFF}, false},
        {"older form cut off", {5, 0x61, 0x62}, false},
        {"older form without its first character", {5}, false},
    };
    for (const auto& c : cases) {
        auto s = stream_of(c.bytes);
        s->reverse_bytes = c.reverse;
        std::string text = "kept";
        try {
            *s >> text;
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_BadFormat) << c.name;
        }
        EXPECT_EQ(text, "kept") << c.name;
    }
}

TEST(VemoStreamOperators, TruncatedCStringRaisesBadFormat) {
    // A length byte of 10 with only two characters after it.
    auto s = stream_of({10, 0x61, 0x62});
    char text[256] = "kept";
    EXPECT_THROW(*s >> text, VemoError);
    EXPECT_STREQ(text, "kept");
}

// On an empty stream, all four reads leave their variables unchanged without throwing, unlike the
// truncated strings above.
TEST(VemoStreamOperators, NothingLeftLeavesStringsAndValuesAsTheyWere) {
    VemoMemStream s;
    std::string text = "kept";
    char ctext[256] = "kept";
    int32_t v = 7;
    double d = 2.5;
    s >> text >> ctext >> v >> d;
    EXPECT_EQ(text, "kept");
    EXPECT_STREQ(ctext, "kept");
    EXPECT_EQ(v, 7);
    EXPECT_EQ(d, 2.5);
}

// Two bytes are too few for an int32. v keeps its value while the position still moves to the end
// at 2.
TEST(VemoStreamOperators, ShortReadKeepsTheVariableAndMovesToTheEnd) {
    auto s = stream_of({0x12, 0x34});
    int32_t v = 0x01020304;
    *s >> v;
    EXPECT_EQ(v, 0x01020304);
    EXPECT_EQ(s->getposition(), 2);
}

namespace {
// Writes a as four bytes and then b in the current text form: 2 + 4 + 1 = 7 bytes for "x".
class Pair {
public:
    int32_t a = 0;
    std::string b;
    void write_class(VemoStreamOperators& s) { s << a << b; }
    void read_class(VemoStreamOperators& s) { s >> a >> b; }
};
}  // namespace

// An object and a pointer to it encode alike with nothing in front: 2 × 11 bytes. Byte 3 is a's
// low byte, 5 in big-endian order. Writing through a null pointer raises VemoError.
TEST(VemoStreamOperators, ObjectsWriteAndReadThemselvesWithNothingInFront) {
    Pair p;
    p.a = 5;
    p.b = "x";
    VemoMemStream s;
    s << p << &p;
    EXPECT_EQ(stream_bytes(s).size(), 2 * (4 + 7u));
    EXPECT_EQ(stream_bytes(s)[3], 5);
    s.setposition(0, 0);
    Pair q, r;
    s >> q >> &r;
    EXPECT_EQ(q.a, 5);
    EXPECT_EQ(r.b, "x");
    Pair* none = nullptr;
    EXPECT_THROW(s << none, VemoError);
}

// Pointers to strings write and read like the strings themselves; reading into a null pointer
// raises VemoError.
TEST(VemoStreamOperators, PointerFormsOfTextStrings) {
    VemoMemStream s;
    const std::string in = "pq";
    s << &in;
    s.setposition(0, 0);
    std::string out;
    s >> &out;
    EXPECT_EQ(out, "pq");
    std::string* none = nullptr;
    EXPECT_THROW(s >> none, VemoError);
}

// A bare VemoStreamOperators has no current object, forward byte order, position and size 0, no
// database, and getpath returns false.
TEST(VemoStreamOperators, BaseClassOperationsDoNothing) {
    VemoStreamOperators s;
    EXPECT_EQ(s.current_object, nullptr);
    EXPECT_FALSE(s.reverse_bytes);
    EXPECT_EQ(s.getposition(), 0);
    EXPECT_EQ(s.getsize(), 0u);
    EXPECT_EQ(s.get_database(), nullptr);
    EXPECT_FALSE(s.getpath(nullptr));
}
