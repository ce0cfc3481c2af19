/*
 * Checks Vemo3DMaterial records byte for byte: the 88-byte version 3 layout, the version 2 layout
 * without texture modes, and legacy records of versions 0 and 1 for each kind. It also covers
 * 16-bit sign extension and damaged input. Bytes, written, stream_of and the expect_same helpers
 * come from the shared test tools, while read_into runs read_class and reports where the stream
 * stopped. The last tests cover set_color, purge, and how texture locks follow copies, assignment
 * and destruction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Graphics/Canvas/VemoCanvas.h"

using namespace fbits;

namespace {

// The version 3 record of a default material, 88 bytes: 2 for the version, 10 for five mode
// halves, 64 for four colours of four words, 4 for shininess, 2 for flags, 2 for the empty link
// and 4 for the two texture modes.
Bytes default_material_record() {
    return Bytes()
        .u16(3)
        .halves({2, 0, 0, 1, 0})         // fill, shade, light, blend source, blend destination
        .words({one, zero, zero, zero})  // emission a, r, g, b
        .words({one, p02, p02, p02})     // ambient
        .words({one, p08, p08, p08})     // diffuse
        .words({one, zero, zero, zero})  // specular
        .u32(one)                        // shininess
        .u16(0)                          // flags
        .empty_link()                    // texture
        .halves({1, 1});                 // address mode, colour operation
}

// Reads the bytes into m; returns the stream position afterwards.
VemoLong read_into(Vemo3DMaterial& m, const std::vector<uint8_t>& bytes) {
    auto s = stream_of(bytes);
    m.read_class(*s);
    return s->getposition();
}

// Takes alpha last, the reverse of the record, where alpha comes first in each colour.
VemoFARGBColor argb(float r, float g, float b, float a) { return VemoFARGBColor{{r, g, b}, a}; }

// Writes m in the newest layout, reads it into a fresh material and compares.
void expect_newest_round_trip(const Vemo3DMaterial& m) {
    // Written through a copy, so the check also covers the copy constructor. The 88-byte size
    // holds only for a material without a texture, since a link takes more bytes than the empty
    // one.
    Vemo3DMaterial copy(m);
    const std::vector<uint8_t> bytes = written(copy);
    EXPECT_EQ(bytes.size(), 88u);
    Vemo3DMaterial back;
    read_into(back, bytes);
    expect_same_material(back, m);
}

}  // namespace

TEST(Vemo3DMaterial, DefaultRecordIsExactly88Bytes) {
    Vemo3DMaterial m;
    const Bytes golden = default_material_record();
    ASSERT_EQ(golden.size(), 88u);
    EXPECT_EQ(written(m), golden.b);

    Vemo3DMaterial back;
    // Fields set away from the defaults show that reading overwrites them instead of keeping the
    // old values.
    back.fill_mode = 0;
    back.flags = 7;
    back.emission = argb(1, 1, 1, 0);
    EXPECT_EQ(read_into(back, golden.b), 88);
    expect_same_material(back, m);
    EXPECT_EQ(back.diffuse.red, 0.8f);
    EXPECT_EQ(back.ambient.green, 0.2f);
    EXPECT_EQ(m.db_get_type(), 0x33444D61u);
    EXPECT_EQ(m.compression_level, 0);
}

TEST(Vemo3DMaterial, NonDefaultFieldsWriteTheirBytes) {
    Vemo3DMaterial m;
    m.fill_mode = 1;
    m.shade_mode = 1;
    m.light_mode = 2;
    m.blend_src = 6;
    m.blend_dest = 7;
    m.emission = argb(0.5f, 0, 0, 1);
    m.ambient = argb(0.25f, 0.25f, 0.25f, 1);
    m.diffuse = argb(1, 0.75f, 0, 0.5f);
    m.specular = argb(1, 1, 1, 1);
    m.shininess = 10;
    m.flags = 5;
    m.texture_address_mode = 0;
    m.texture_color_op = 2;
    // Colours come out in a, r, g, b order: diffuse (1, 0.75, 0) with alpha 0.5 is written as
    // half, one, p75, zero.
    const Bytes golden = Bytes()
                             .u16(3)
                             .halves({1, 1, 2, 6, 7})
                             .words({one, half, zero, zero})
                             .words({one, p25, p25, p25})
                             .words({half, one, p75, zero})
                             .words({one, one, one, one})
                             .u32(ten)
                             .u16(5)
                             .empty_link()
                             .halves({0, 2});
    EXPECT_EQ(written(m), golden.b);
    Vemo3DMaterial back;
    read_into(back, golden.b);
    expect_same_material(back, m);
}

// Version 2 has no texture modes: the material keeps the ones it had.
TEST(Vemo3DMaterial, Version2KeepsTextureModes) {
    // 86 bytes: the version 3 record without its final two texture mode halves.
    Bytes v2 = Bytes()
                   .u16(2)
                   .halves({0, 1, 1, 6, 7})
                   .words({one, zero, zero, zero})
                   .words({one, p02, p02, p02})
                   .words({half, one, half, zero})
                   .words({one, zero, zero, zero})
                   .u32(two)
                   .u16(4)
                   .empty_link();
    Vemo3DMaterial m;
    m.texture_address_mode = 0;
    m.texture_color_op = 9;
    EXPECT_EQ(read_into(m, v2.b), VemoLong(v2.size()));
    EXPECT_EQ(m.fill_mode, 0);
    EXPECT_EQ(m.light_mode, 1);
    EXPECT_EQ(m.blend_src, 6);
    EXPECT_EQ(m.blend_dest, 7);
    EXPECT_TRUE(same_color(m.diffuse, argb(1, 0.5f, 0, 0.5f)));
    EXPECT_EQ(m.shininess, 2.0f);
    EXPECT_EQ(m.flags, 4);
    EXPECT_EQ(m.texture_address_mode, 0);
    EXPECT_EQ(m.texture_color_op, 9);
    // Written again, it becomes an 88-byte version 3 record that carries the kept modes.
    expect_newest_round_trip(m);
}

// 16-bit fields are sign-extended; 32-bit values keep only their low 16 bits when written.
TEST(Vemo3DMaterial, ModesAreSixteenBitsSignExtended) {
    Vemo3DMaterial m;
    m.fill_mode = 0x8000;           // 2^15
    m.blend_src = 0x10001;          // 2^16 + 1
    m.texture_address_mode = 0x8000;
    m.texture_color_op = 0x10001;
    const std::vector<uint8_t> bytes = written(m);
    // The high byte comes first: 0x8000 is written as 0x80, 0x00 at bytes 2 and 3 and read back as
    // -32768. 0x10001 keeps only its low 16 bits and reads back as 1.
    EXPECT_EQ(bytes[2], 0x80);
    EXPECT_EQ(bytes[3], 0x00);
    Vemo3DMaterial back;
    read_into(back, bytes);
    EXPECT_EQ(back.fill_mode, -32768);
    EXPECT_EQ(back.blend_src, 1);
    EXPECT_EQ(back.texture_address_mode, -32768);
    EXPECT_EQ(back.texture_color_op, 1);
}

namespace {

// One legacy record and the values it must give; end is how many bytes the read consumes.
struct LegacyCase {
    const char* name;
    Bytes record;
    VemoLong end;  // stream position after the read
    VemoLong fill, shade, light;
    uint16_t flags;
    VemoFARGBColor emission, diffuse, specular, ambient;
};

// The colours of the default record; legacy kinds that carry no colour leave these in place.
const VemoFARGBColor default_emission{{0, 0, 0}, 1}, default_specular{{0, 0, 0}, 1};
const VemoFARGBColor default_ambient{{0.2f, 0.2f, 0.2f}, 1}, default_diffuse{{0.8f, 0.8f, 0.8f}, 1};

// Scales a 16-bit legacy colour to 0..1: 65535 gives 1.0, and 32768 gives about 0.500008.
float c16(uint16_t v) { return float(v) * (1.0f / 65535.0f); }

// Kind, transparency, legacy bool, then four lit colours and the smooth bool.
Bytes lit_record(uint16_t version, int16_t kind, uint32_t transparency, bool legacy, bool smooth) {
    return Bytes()
        .u16(version)
        .u16(uint16_t(kind))
        .u32(transparency)
        .u16(legacy)
        .halves({0, 0, 65535})          // emission
        .halves({65535, 0, 0})          // diffuse
        .halves({0, 65535, 0})          // specular
        .halves({32768, 32768, 32768})  // ambient
        .u16(smooth);
}

}  // namespace

TEST(Vemo3DMaterial, LegacyRecordsOfEveryKind) {
    const float h = c16(32768);
    const VemoFARGBColor blue{{0, 0, 1}, 1}, red{{1, 0, 0}, 1}, green{{0, 1, 0}, 1}, grey{{h, h, h}, 1};
    std::vector<LegacyCase> cases;
    // Kind 0 reads only transparency, the legacy bool and diffuse, 16 bytes in all. Transparency
    // 0.25 becomes diffuse alpha 0.75, and a set legacy bool gives flags 2.
    cases.push_back({"kind 0", Bytes().halves({0, 0}).u32(p25).u16(1).halves({65535, 32768, 0}), 16, 2, 0, 0, 2,
                     default_emission, VemoFARGBColor{{1, h, 0}, 0.75f}, default_specular, default_ambient});
    // Smooth gives shade mode 1, and these kinds give light mode 2.
    cases.push_back({"kind 1 smooth", lit_record(1, 1, zero, false, true), 36, 2, 1, 2, 0, blue, red, green, grey});
    cases.push_back({"negative kind", lit_record(0, -1, p25, true, false), 36, 2, 0, 2, 2, blue,
                     VemoFARGBColor{{1, 0, 0}, 0.75f}, green, grey});
    cases.push_back({"kind 2 lit", lit_record(1, 2, zero, false, true).u16(1).u16(0), 40, 2, 1, 2, 0, blue, red,
                     green, grey});
    // This record gives light mode 0 and a white diffuse, whose alpha 0.5 is 1 minus the
    // transparency.
    cases.push_back({"kind 2 unlit", lit_record(0, 2, half, false, false).u16(0).u16(0), 40, 2, 0, 0, 0, blue,
                     VemoFARGBColor{{1, 1, 1}, 0.5f}, green, grey});
    // Without a database the link names no object, but its bytes are read.
    cases.push_back({"kind 2 link, no database",
                     lit_record(1, 2, zero, false, false).u16(1).u16(1).link(0x43616E76, 3), 50, 2, 0, 2, 0, blue,
                     red, green, grey});
    // Kind 3 stops after the version and kind, 4 bytes in, leaving every colour at its default.
    cases.push_back({"kind 3", Bytes().halves({1, 3}).words({one, one, one}), 4, 2, 0, 0, 0, default_emission,
                     default_diffuse, default_specular, default_ambient});

    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DMaterial m;
        // Every case must replace fill mode 1 with 2 and shininess 5 with 1, while keeping texture
        // address mode 0.
        m.fill_mode = 1;
        m.texture_address_mode = 0;
        m.shininess = 5;
        EXPECT_EQ(read_into(m, c.record.b), c.end);
        EXPECT_EQ(m.fill_mode, c.fill);
        EXPECT_EQ(m.shade_mode, c.shade);
        EXPECT_EQ(m.light_mode, c.light);
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_TRUE(same_color(m.emission, c.emission));
        EXPECT_TRUE(same_color(m.diffuse, c.diffuse));
        EXPECT_TRUE(same_color(m.specular, c.specular));
        EXPECT_TRUE(same_color(m.ambient, c.ambient));
        EXPECT_EQ(m.shininess, 1.0f);
        EXPECT_EQ(m.blend_src, 1);
        EXPECT_EQ(m.blend_dest, 0);
        EXPECT_EQ(m.texture_address_mode, 0) << "the purge keeps the texture modes";
        EXPECT_EQ(m.get_texture(), nullptr);
        expect_newest_round_trip(m);
    }
}

TEST(Vemo3DMaterial, LegacyColourScale) {
    EXPECT_EQ(c16(65535), 1.0f);
    Vemo3DMaterial m;
    // A kind 0 record whose diffuse halves 65535, 32768 and 1 test both ends of the scale; 1 must
    // still give a value above zero.
    read_into(m, Bytes().halves({0, 0}).u32(zero).u16(0).halves({65535, 32768, 1}).b);
    EXPECT_EQ(m.diffuse.red, 1.0f);
    EXPECT_NEAR(m.diffuse.green, 0.50001f, 0.000005f);
    EXPECT_GT(m.diffuse.blue, 0.0f);
}

TEST(Vemo3DMaterial, DamagedRecordsRaiseBadFormat) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    Bytes v4 = default_material_record();
    v4.b[1] = 4;
    cases.push_back({"version 4", v4.b});
    Bytes negative = default_material_record();
    negative.b[0] = 0xFF;
    negative.b[1] = 0xFF;
    cases.push_back({"version -1", negative.b});
    // Every prefix of a full record, from empty to one byte short, must fail.
    const std::vector<uint8_t> full = default_material_record().b;
    for (size_t n = 0; n < full.size(); ++n)
        cases.push_back({"newest cut at " + std::to_string(n), std::vector<uint8_t>(full.begin(), full.begin() + n)});
    const std::vector<uint8_t> legacy = lit_record(1, 2, zero, false, true).u16(1).u16(1).link(0x43616E76, 3).b;
    for (size_t n = 0; n < legacy.size(); ++n)
        cases.push_back({"legacy cut at " + std::to_string(n), std::vector<uint8_t>(legacy.begin(), legacy.begin() + n)});

    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Vemo3DMaterial m;
        auto s = stream_of(bytes);
        EXPECT_EQ(error_id_of([&] { m.read_class(*s); }), vrx_Err_BadFormat);
        // Even on failure the stream never moves past the bytes given, and no texture is left set.
        EXPECT_LE(s->getposition(), VemoLong(bytes.size()));
        EXPECT_EQ(m.get_texture(), nullptr);
    }
}

TEST(Vemo3DMaterial, SetColorScalesEachColourAndKeepsAlphas) {
    Vemo3DMaterial m;
    m.emission.alpha = 0.1f;
    m.ambient.alpha = 0.3f;
    // The colour is scaled per channel by four factors, for emission, ambient, diffuse and
    // specular, so ambient green is 0.5 × 0.2 = 0.1. Alphas stay as they were: 0.1, 0.3 and the
    // default 1.
    m.set_color(VemoFRGBColor{1, 0.5f, 0}, 0, 0.2f, 0.8f, 1);
    EXPECT_TRUE(same_color(m.emission, argb(0, 0, 0, 0.1f)));
    EXPECT_TRUE(same_color(m.ambient, argb(0.2f, 0.5f * 0.2f, 0, 0.3f)));
    EXPECT_TRUE(same_color(m.diffuse, argb(0.8f, 0.5f * 0.8f, 0, 1)));
    EXPECT_TRUE(same_color(m.specular, argb(1, 0.5f, 0, 1)));
    EXPECT_FLOAT_EQ(m.ambient.green, 0.1f);
}

TEST(Vemo3DMaterial, PurgeKeepsTextureModesAndReleasesTexture) {
    VemoCanvas canvas;
    Vemo3DMaterial m;
    m.texture_address_mode = 0;
    m.texture_color_op = 3;
    m.light_mode = 2;
    m.diffuse = argb(0, 0, 0, 0);
    m.set_texture(&canvas);
    EXPECT_EQ(canvas.db_locked_count, 1);
    m.purge();
    EXPECT_EQ(canvas.db_locked_count, 0);
    EXPECT_EQ(m.get_texture(), nullptr);
    EXPECT_EQ(m.texture_address_mode, 0);
    EXPECT_EQ(m.texture_color_op, 3);
    // Everything else returns to a default material's values, built here with the same texture
    // modes.
    expect_same_material(m, [] {
        Vemo3DMaterial d;
        d.texture_address_mode = 0;
        d.texture_color_op = 3;
        return Vemo3DMaterial(d);
    }());
}

TEST(Vemo3DMaterial, TextureLocksFollowHolders) {
    VemoCanvas a, b;
    {
        Vemo3DMaterial m;
        m.set_texture(&a);
        m.set_texture(&a);
        EXPECT_EQ(a.db_locked_count, 1) << "the same canvas again keeps its count";
        {
            Vemo3DMaterial copy(m);
            EXPECT_EQ(a.db_locked_count, 2);
            EXPECT_EQ(copy.get_texture(), &a);
            copy.set_texture(&b);
            EXPECT_EQ(a.db_locked_count, 1);
            EXPECT_EQ(b.db_locked_count, 1);
            // assign moves m from a to b: a's last lock goes, and b gains one.
            m.assign(copy);
            EXPECT_EQ(a.db_locked_count, 0);
            EXPECT_EQ(b.db_locked_count, 2);
            m.assign(m);
            EXPECT_EQ(b.db_locked_count, 2);
        }
        // Destroying the copy released its lock on b.
        EXPECT_EQ(b.db_locked_count, 1);
    }
    EXPECT_EQ(a.db_locked_count, 0);
    EXPECT_EQ(b.db_locked_count, 0);
    // b is already at 0, and this extra unlock must not take it below 0.
    b.db_unlock();
    EXPECT_EQ(b.db_locked_count, 0) << "a release never goes below 0";
}
