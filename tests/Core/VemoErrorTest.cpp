/*
 * Checks the text that VemoError gives for each error id, the fields a VemoError keeps when it is
 * rethrown, and the helpers of the core types for four-character codes, byte order and saturating
 * conversion. The tests are independent and share no state.
 */
#include "Core/VemoError.h"
#include "Core/VemoTypes.h"

#include <gtest/gtest.h>

#include <cstring>

// Samples the table from its first id to 54. Each text must match byte for byte, and the id is
// printed when a check fails.
TEST(VemoError, TextsOfIds) {
    struct Case {
        int32_t id;
        const char* text;
    } cases[] = {
        {0, "Null"},          {1, "Out of memory"},         {4, "Bad format"},
        {15, "OS error"},     {33, "Unregistred chunk type required by database"},
        {44, "*Check String Field!*"}, {45, "Invalid parameter"}, {51, "Compression Error"},
        {54, "Can't change video mode"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VemoError::errortype_to_string(vrx_ErrorId(c.id)), c.text) << c.id;
}

// 55 lies just past the highest id checked above, and -1 lies below the lowest. Both must give the
// same fallback text.
TEST(VemoError, IdsOutsideTheTableHaveAFixedText) {
    EXPECT_STREQ(VemoError::errortype_to_string(vrx_ErrorId(55)), "Unknown error");
    EXPECT_STREQ(VemoError::errortype_to_string(vrx_ErrorId(-1)), "Unknown error");
}

// The inner catch rethrows with a bare throw, so the outer handler receives the exception raised
// at the macro. The flag fails the test if the outer catch never runs.
TEST(VemoError, KeepsAllFieldsWhenRaisedAgain) {
    bool caught = false;
    try {
        try {
            VEMO_RAISE_CODE(vrx_Err_OSError, 28);
        } catch (const VemoError&) {
            throw;
        }
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, 28);
        EXPECT_TRUE(e.message.empty());
        // Only the end of the path is compared, so any directory prefix passes.
        EXPECT_TRUE(e.source_file.ends_with("VemoErrorTest.cpp")) << e.source_file;
        EXPECT_GT(e.line, 0);
        caught = true;
    }
    EXPECT_TRUE(caught);
}

// The first character goes to the high byte, so "Canv" and the four separate characters both pack
// in reading order. static_assert requires the helper to be usable at compile time.
TEST(VemoTypes, FourCharacterCodes) {
    static_assert(vrf_fourcc("Canv") == 0x43616E76u);
    static_assert(vrf_fourcc('0', 'V', 'F', '3') == 0x30564633u);
}

// One buffer is reused throughout. The be32 store writes 01 02 03 04, which le32 reads back
// reversed. The le64 store puts the low byte 08 first, and be64 reads it reversed. A be16 store of
// 0xABCD reads as 0xCDAB little-endian.
TEST(VemoTypes, ByteOrderHelpers) {
    uint8_t b[8];
    vrf_store_be32(b, 0x01020304u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(vrf_load_be32(b), 0x01020304u);
    EXPECT_EQ(vrf_load_le32(b), 0x04030201u);
    vrf_store_le64(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(vrf_load_be64(b), 0x0807060504030201ull);
    vrf_store_be16(b, 0xABCD);
    EXPECT_EQ(vrf_load_le16(b), 0xCDAB);
}

TEST(VemoTypes, SaturatingConversion) {
    EXPECT_EQ(vrf_saturate_cast<int16_t>(1e9), INT16_MAX);
    EXPECT_EQ(vrf_saturate_cast<int16_t>(-1e9), INT16_MIN);
    EXPECT_EQ(vrf_saturate_cast<int32_t>(-2.7), -2);
    EXPECT_EQ(vrf_saturate_cast<int32_t>(std::nan("")), 0);
    EXPECT_EQ(vrf_saturate_cast<uint8_t>(300.0), 255);
    EXPECT_EQ(vrf_saturate_cast<int64_t>(1e300), INT64_MAX);
}
