// The raster blitter against its per-pixel model (every member, every blend pair, every depth
// setting, byte for byte with guard bands), and the cases that show its rules plainly.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Pipeline/VemoRastBlitter.h"
#include "RastBlitterModel.h"

namespace {

namespace model = rast_blitter_model;

// Full draws the whole source at (x, y), Rect draws the source rectangle srect at (x, y), and
// Scaled stretches srect over drect.
enum class Shape { Full, Rect, Scaled };

// A destination buffer with rows wider than its pixels and guard rows above and below, a depth
// buffer laid out the same way, and a source image; all filled with a fixed random pattern.
struct Buffers {
    // Any byte written in the two guard rows or the three padding pixels of a row is counted by
    // guard_damage.
    static constexpr int64_t guard_rows = 2;
    static constexpr int64_t pad_pixels = 3;

    Buffers(bool sixteen, int64_t dw, int64_t dh, int64_t sw, int64_t sh, uint32_t seed)
        : sixteen(sixteen), dw(dw), dh(dh), sw(sw), sh(sh) {
        // For example, with dw 16 a 32-bit row is (16 + 3) * 4 = 76 bytes, of which bytes 0 to 63
        // are pixels.
        drow_bytes = (dw + pad_pixels) * (sixteen ? 2 : 4);
        // Two more entries than the destination's padding: for dw 16 a depth row is 42 bytes
        // against a 38-byte 16-bit destination row, so the two strides never agree.
        zrow_bytes = (dw + pad_pixels + 2) * 2;
        // dh pixel rows plus two guard rows on each side.
        dest.resize(std::size_t((dh + 2 * guard_rows) * drow_bytes));
        zbuf.resize(std::size_t((dh + 2 * guard_rows) * zrow_bytes));
        // At least one pixel is allocated even when sw * sh is 0.
        src.resize(std::size_t(std::max<int64_t>(sw * sh, 1)));
        std::mt19937 rng(seed);
        for (auto& b : dest) b = uint8_t(rng());
        // Depths around the blit's 0.5 (entry 16384), and the extremes.
        const uint16_t depths[] = {16383, 16384, 16385, 0, 0xFFFF};
        // Two bytes per entry; memcpy stores each value in native order without an aligned 16-bit
        // write.
        for (std::size_t i = 0; i + 1 < zbuf.size(); i += 2) {
            const uint16_t v = depths[rng() % 5];
            std::memcpy(&zbuf[i], &v, 2);
        }
        // Source alphas of 0 and 255 often, anything else otherwise.
        for (auto& p : src) {
            // Source bytes in memory are red, green, blue, alpha, as the expected colours in the
            // tests below read them.
            uint8_t b[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            // Pick 0 gives alpha 0, 1 gives 255, and 2 or 3 keep the random byte, so each extreme
            // turns up in about a quarter of the pixels.
            const uint32_t pick = rng() % 4;
            if (pick == 0) b[3] = 0;
            if (pick == 1) b[3] = 255;
            std::memcpy(&p, b, 4);
        }
    }

    // Pixel (0, 0) of the destination lies just past the top guard rows; the depth origin is found
    // the same way.
    uint8_t* dest_origin() { return dest.data() + guard_rows * drow_bytes; }
    uint8_t* z_origin() { return zbuf.data() + guard_rows * zrow_bytes; }

    bool sixteen;
    int64_t dw, dh, sw, sh;
    int64_t drow_bytes = 0, zrow_bytes = 0;
    std::vector<uint8_t> dest, zbuf;
    std::vector<VemoULong> src;
};

// Settings{} is what the minus-ten full blit below uses, and it must copy source colours exactly.
struct Settings {
    int blend_src = 1, blend_dst = 0;
    VemoULong alpha = 255;
    bool depth = false;
    float z = 0.5f;
    int zfunc = 2, ztest = 1, zwrite = 1;
};

// x and y are used by Full and Rect, srect by Rect and Scaled, and drect only by Scaled.
struct Geometry {
    const char* name;
    Shape shape;
    VemoLong x = 0, y = 0;
    VemoRect srect{0, 0, 0, 0};
    VemoRect drect{0, 0, 0, 0};
};

// Calls one of twelve blitter entry points chosen by pixel size, shape and depth. Rect and Scaled
// share an overload name and are told apart by whether (x, y) or a destination rectangle follows
// srect.
void run_member(Buffers& b, const Geometry& g, const Settings& s) {
    const VemoULong* src = b.src.data();
    const auto bs = vrx_BlendFunc(s.blend_src), bd = vrx_BlendFunc(s.blend_dst);
    const auto sw = VemoLong(b.sw), sh = VemoLong(b.sh), dw = VemoLong(b.dw), dh = VemoLong(b.dh);
    // The destination stride is passed in bytes, padding included, so the member must step rows by
    // it rather than by dw.
    const auto rb = VemoLong(b.drow_bytes);
    auto* zb = reinterpret_cast<uint16_t*>(b.z_origin());
    // The depth stride is also in bytes and differs from the destination's.
    const auto zr = VemoULong(b.zrow_bytes);
    const auto zf = vrx_ZBufferFunc(s.zfunc);
    const auto zt = vrx_ZBufferTest(s.ztest);
    const auto zw = vrx_ZBufferWrite(s.zwrite);
    if (b.sixteen) {
        auto* d = reinterpret_cast<uint16_t*>(b.dest_origin());
        switch (g.shape) {
            case Shape::Full:
                if (s.depth)
                    VemoRastBlitter::draw_full_16zb(src, sw, sh, d, dw, dh, rb, g.x, g.y, bs, bd, s.alpha,
                                                    s.z, zb, zr, zf, zt, zw);
                else
                    VemoRastBlitter::draw_full_16(src, sw, sh, d, dw, dh, rb, g.x, g.y, bs, bd, s.alpha);
                break;
            case Shape::Rect:
                if (s.depth)
                    VemoRastBlitter::draw_16zb(src, sw, sh, d, dw, dh, rb, &g.srect, g.x, g.y, bs, bd,
                                               s.alpha, s.z, zb, zr, zf, zt, zw);
                else
                    VemoRastBlitter::draw_16(src, sw, sh, d, dw, dh, rb, &g.srect, g.x, g.y, bs, bd, s.alpha);
                break;
            case Shape::Scaled:
                if (s.depth)
                    VemoRastBlitter::draw_16zb(src, sw, sh, d, dw, dh, rb, &g.srect, &g.drect, bs, bd,
                                               s.alpha, s.z, zb, zr, zf, zt, zw);
                else
                    VemoRastBlitter::draw_16(src, sw, sh, d, dw, dh, rb, &g.srect, &g.drect, bs, bd, s.alpha);
                break;
        }
        // The 16-bit buffer is done; the 32-bit dispatch below must not run on it.
        return;
    }
    auto* d = reinterpret_cast<uint32_t*>(b.dest_origin());
    switch (g.shape) {
        case Shape::Full:
            if (s.depth)
                VemoRastBlitter::draw_full_32zb(src, sw, sh, d, dw, dh, rb, g.x, g.y, bs, bd, s.alpha, s.z,
                                                zb, zr, zf, zt, zw);
            else
                VemoRastBlitter::draw_full_32(src, sw, sh, d, dw, dh, rb, g.x, g.y, bs, bd, s.alpha);
            break;
        case Shape::Rect:
            if (s.depth)
                VemoRastBlitter::draw_32zb(src, sw, sh, d, dw, dh, rb, &g.srect, g.x, g.y, bs, bd, s.alpha,
                                           s.z, zb, zr, zf, zt, zw);
            else
                VemoRastBlitter::draw_32(src, sw, sh, d, dw, dh, rb, &g.srect, g.x, g.y, bs, bd, s.alpha);
            break;
        case Shape::Scaled:
            if (s.depth)
                VemoRastBlitter::draw_32zb(src, sw, sh, d, dw, dh, rb, &g.srect, &g.drect, bs, bd, s.alpha,
                                           s.z, zb, zr, zf, zt, zw);
            else
                VemoRastBlitter::draw_32(src, sw, sh, d, dw, dh, rb, &g.srect, &g.drect, bs, bd, s.alpha);
            break;
    }
}

// Gives the model the same raw buffers, origins and settings as run_member, then calls the model
// function for the shape.
void run_model(Buffers& b, const Geometry& g, const Settings& s) {
    model::Blit m;
    // The model reads the source as bytes, in the red, green, blue, alpha order the buffers are
    // filled in.
    m.src = reinterpret_cast<const uint8_t*>(b.src.data());
    m.sw = b.sw;
    m.sh = b.sh;
    m.sixteen = b.sixteen;
    m.dest = b.dest_origin();
    m.dw = b.dw;
    m.dh = b.dh;
    m.drow_bytes = b.drow_bytes;
    m.blend_src = s.blend_src;
    m.blend_dst = s.blend_dst;
    m.alpha = s.alpha;
    m.depth = s.depth;
    m.z = s.z;
    m.zbuffer = b.z_origin();
    m.zrow_bytes = b.zrow_bytes;
    m.zfunc = s.zfunc;
    m.ztest = s.ztest;
    m.zwrite = s.zwrite;
    switch (g.shape) {
        case Shape::Full:
            model::full(m, g.x, g.y);
            break;
        case Shape::Rect:
            model::rect(m, g.srect, g.x, g.y);
            break;
        case Shape::Scaled:
            model::scaled(m, g.srect, g.drect);
            break;
    }
}

// Bytes outside the destination's pixels (guard rows, row padding) and outside the depth
// buffer's entries that differ from the untouched buffers.
int guard_damage(const Buffers& after, const Buffers& before) {
    // Row is counted from the pixel origin, so the guard rows above come out negative and those
    // below at dh or more.
    int damaged = 0;
    const int64_t px = after.sixteen ? 2 : 4;
    for (std::size_t i = 0; i < after.dest.size(); ++i) {
        const int64_t row = int64_t(i) / after.drow_bytes - Buffers::guard_rows;
        const int64_t col = int64_t(i) % after.drow_bytes;
        // For a 32-bit row of dw 16, bytes 64 to 75 of each row are padding and count as outside.
        const bool inside = row >= 0 && row < after.dh && col < after.dw * px;
        if (!inside && after.dest[i] != before.dest[i]) ++damaged;
    }
    for (std::size_t i = 0; i < after.zbuf.size(); ++i) {
        const int64_t row = int64_t(i) / after.zrow_bytes - Buffers::guard_rows;
        const int64_t col = int64_t(i) % after.zrow_bytes;
        // Depth columns past dw * 2 bytes, the padding entries, are outside.
        const bool inside = row >= 0 && row < after.dh && col < after.dw * 2;
        if (!inside && after.zbuf[i] != before.zbuf[i]) ++damaged;
    }
    return damaged;
}

// Builds the label of a failing run from the geometry name, pixel size and every setting.
std::string describe(const Geometry& g, const Settings& s, bool sixteen) {
    return std::string(g.name) + (sixteen ? " 16-bit" : " 32-bit") + (s.depth ? " zb" : "") + " blend " +
           std::to_string(s.blend_src) + "/" + std::to_string(s.blend_dst) + " alpha " +
           std::to_string(s.alpha) + " zfunc " + std::to_string(s.zfunc) + " ztest " +
           std::to_string(s.ztest) + " zwrite " + std::to_string(s.zwrite);
}

// Runs the member and the model on copies of the same buffers; true when they agree on every
// byte and nothing outside the buffers changed.
bool matches_model(const Buffers& initial, const Geometry& g, const Settings& s) {
    // Both runs start from copies, so initial stays untouched for the guard check.
    Buffers kernel = initial;
    Buffers reference = initial;
    run_member(kernel, g, s);
    run_model(reference, g, s);
    const bool same = kernel.dest == reference.dest && kernel.zbuf == reference.zbuf;
    // Guard bytes are compared with the untouched buffers, not with the model's output, because a
    // stray write made by both would still agree.
    const int damage = guard_damage(kernel, initial);
    if (!same || damage != 0) {
        // Reported with ADD_FAILURE so the sweep keeps going after a mismatch.
        ADD_FAILURE() << describe(g, s, initial.sixteen) << (same ? "" : ": differs from the model")
                      << (damage ? ": guard bands damaged" : "");
        return false;
    }
    return true;
}

// The geometries of the blend and depth sweep: a clipped blit of each shape.
const Geometry sweep_geometries[] = {
    {"full at (-3, 2)", Shape::Full, -3, 2},
    {"rect (1,1)-(8,6) at (10, -2)", Shape::Rect, 10, -2, {1, 1, 8, 6}},
    {"scaled 9x7 over (-5,3)-(14,20)", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {-5, 3, 14, 20}},
    {"scaled (2,1)-(8,7) down to (3,-1)-(6,2)", Shape::Scaled, 0, 0, {2, 1, 8, 7}, {3, -1, 6, 2}},
};

}  // namespace

// For each pixel size, each of the four sweep geometries runs all 121 blend pairs without depth,
// then under every function, test and write setting: 37 runs per pair.
TEST(VemoRastBlitterTest, EveryMemberMatchesTheModelOverEveryBlendPairAndDepthSetting) {
    // Besides 255 and 0, alphas of 256 and 300 go beyond a byte, and 128 and 77 lie in between.
    const VemoULong alphas[] = {255, 128, 0, 256, 77, 300};
    int failures = 0;
    for (bool sixteen : {false, true}) {
        // A 16 x 12 destination and a 9 x 7 source, with a different seed for each pixel size.
        const Buffers initial(sixteen, 16, 12, 9, 7, sixteen ? 16 : 32);
        int turn = 0;
        for (const Geometry& g : sweep_geometries) {
            for (int bs = 0; bs <= 10; ++bs) {
                for (int bd = 0; bd <= 10; ++bd) {
                    Settings s;
                    s.blend_src = bs;
                    s.blend_dst = bd;
                    // The alpha rotates through the six values on every run, so each setting meets
                    // several alphas without multiplying the runs.
                    s.alpha = alphas[turn++ % 6];
                    // The sweep stops after the eleventh failed run; the failures already added
                    // keep the test failed.
                    if (!matches_model(initial, g, s) && ++failures > 10) return;
                    s.depth = true;
                    // Nine functions, two test values and two write values: 36 depth settings.
                    for (int zfunc = 0; zfunc <= 8; ++zfunc)
                        for (int ztest = 0; ztest <= 1; ++ztest)
                            for (int zwrite = 0; zwrite <= 1; ++zwrite) {
                                s.zfunc = zfunc;
                                s.ztest = ztest;
                                s.zwrite = zwrite;
                                s.alpha = alphas[turn++ % 6];
                                if (!matches_model(initial, g, s) && ++failures > 10) return;
                            }
                }
            }
        }
    }
}

TEST(VemoRastBlitterTest, EveryGeometryMatchesTheModel) {
    // The limits of VemoLong put rectangle corners and positions at the extremes of the blitter's
    // clipping arithmetic.
    constexpr VemoLong big = std::numeric_limits<VemoLong>::max();
    constexpr VemoLong small = std::numeric_limits<VemoLong>::min();
    const Geometry geometries[] = {
        {"full inside", Shape::Full, 2, 3},
        {"full at the corner", Shape::Full, 0, 0},
        {"full past the right and bottom", Shape::Full, 12, 9},
        {"full left of the buffer", Shape::Full, -9, 0},
        {"full below the buffer", Shape::Full, 0, 12},
        {"full at the far negative corner", Shape::Full, small, small},
        {"full at the far positive corner", Shape::Full, big, big},
        {"rect inside", Shape::Rect, 1, 1, {2, 2, 5, 6}},
        {"rect empty", Shape::Rect, 1, 1, {5, 2, 5, 6}},
        {"rect reversed", Shape::Rect, 1, 1, {6, 6, 2, 2}},
        {"rect past the source", Shape::Rect, 1, 1, {-4, -3, 20, 20}},
        {"rect outside the source", Shape::Rect, 1, 1, {9, 0, 12, 7}},
        {"rect at far negative", Shape::Rect, small, small, {0, 0, 9, 7}},
        {"rect at far positive", Shape::Rect, big - 3, 2, {-5, 0, 9, 7}},
        {"rect with huge source", Shape::Rect, -4, -4, {small, small, big, big}},
        {"scaled of equal size", Shape::Scaled, 0, 0, {1, 1, 6, 5}, {-2, 4, 3, 8}},
        {"scaled up", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {0, 0, 16, 12}},
        {"scaled up twice and more", Shape::Scaled, 0, 0, {0, 0, 3, 2}, {1, 1, 15, 11}},
        {"scaled down", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {2, 2, 5, 4}},
        {"scaled to one pixel", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {4, 4, 5, 5}},
        {"scaled from one pixel", Shape::Scaled, 0, 0, {3, 3, 4, 4}, {-1, -1, 17, 13}},
        {"scaled past the source on the left", Shape::Scaled, 0, 0, {-4, -2, 5, 5}, {0, 0, 16, 12}},
        {"scaled past the source on the right", Shape::Scaled, 0, 0, {4, 3, 30, 30}, {-3, -3, 10, 20}},
        {"scaled outside the source", Shape::Scaled, 0, 0, {9, 0, 12, 7}, {0, 0, 16, 12}},
        {"scaled to an empty rect", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {5, 5, 5, 9}},
        {"scaled to a mirrored rect", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {10, 10, 2, 2}},
        {"scaled outside the buffer", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {16, 0, 30, 12}},
        {"scaled over the whole plane", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {small, small, big, big}},
        {"scaled far left and up", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {small, small, 5, 5}},
        {"scaled far right and down", Shape::Scaled, 0, 0, {0, 0, 9, 7}, {3, 3, big, big}},
        {"scaled from a huge source rect", Shape::Scaled, 0, 0, {small, small, big, big}, {0, 0, 16, 12}},
    };
    // Each geometry is run under eight settings: the defaults, two other blend choices, two depth
    // settings and the three out-of-range depths below.
    Settings plain;
    Settings alpha;
    alpha.blend_src = 6;
    alpha.blend_dst = 7;
    alpha.alpha = 200;
    Settings general;
    general.blend_src = 8;
    general.blend_dst = 3;
    Settings depth_tested;
    depth_tested.depth = true;
    depth_tested.zfunc = 5;
    Settings depth_less;
    depth_less.depth = true;
    depth_less.blend_src = 6;
    depth_less.blend_dst = 7;
    // Depths outside 0..1 and NaN: saturated, negative and NaN ones to the nearest entry 0.
    Settings depth_far = depth_tested;
    depth_far.z = 1.5f;
    depth_far.zfunc = 7;
    Settings depth_near = depth_tested;
    depth_near.z = -0.25f;
    depth_near.zfunc = 3;
    Settings depth_nan = depth_tested;
    depth_nan.z = std::numeric_limits<float>::quiet_NaN();
    depth_nan.zfunc = 4;
    for (bool sixteen : {false, true}) {
        // Both pixel sizes use seed 7, so only the pixel format differs between them.
        const Buffers initial(sixteen, 16, 12, 9, 7, 7);
        for (const Geometry& g : geometries)
            for (const Settings& s :
                 {plain, alpha, general, depth_tested, depth_less, depth_far, depth_near, depth_nan})
                matches_model(initial, g, s);
    }
}

// A 64 x 64 source at (-10, -10) in an 80 x 70 buffer shows source columns and rows 10 to 63, 54
// of each, at destination 0 to 53.
TEST(VemoRastBlitterTest, AFullBlitAtMinusTenDrawsTheLowerRight54x54) {
    for (bool sixteen : {false, true}) {
        Buffers b(sixteen, 80, 70, 64, 64, 3);
        const Buffers before = b;
        run_member(b, {"full at (-10, -10)", Shape::Full, -10, -10}, Settings{});
        int drawn = 0, wrong = 0;
        for (int64_t y = 0; y < b.dh; ++y)
            for (int64_t x = 0; x < b.dw; ++x) {
                const std::size_t px = sixteen ? 2 : 4;
                const std::size_t at =
                    std::size_t((y + Buffers::guard_rows) * b.drow_bytes) + std::size_t(x) * px;
                const bool changed = std::memcmp(&b.dest[at], &before.dest[at], px) != 0;
                if (x < 54 && y < 54) {
                    uint8_t s[4];
                    // Destination (x, y) shows source pixel (x + 10, y + 10).
                    std::memcpy(s, &b.src[std::size_t((y + 10) * 64 + x + 10)], 4);
                    // The 16-bit pixel takes the top five bits of red, green and blue with the top
                    // bit clear; the 32-bit pixel is red, green, blue with alpha byte 0, though
                    // the source alpha was not 0.
                    const uint32_t want = sixteen
                                              ? uint32_t((s[0] >> 3) << 10 | (s[1] >> 3) << 5 | (s[2] >> 3))
                                              : uint32_t(s[0] << 16 | s[1] << 8 | s[2]);
                    uint32_t got = 0;
                    std::memcpy(&got, &b.dest[at], px);
                    ++drawn;
                    if (got != want) ++wrong;
                } else if (changed) {
                    ++wrong;
                }
            }
        EXPECT_EQ(drawn, 54 * 54);
        EXPECT_EQ(wrong, 0) << (sixteen ? "16-bit" : "32-bit");
        EXPECT_EQ(guard_damage(b, before), 0);
    }
}

// Two source columns stretched over destination columns 1 to 4 give each column twice, and columns
// 0 and 5 keep their 1. The row stride is 6 * 4 = 24 bytes.
TEST(VemoRastBlitterTest, ScalingTwoColumnsToFourWritesEachTwice) {
    const uint8_t px[8] = {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF};
    VemoULong src[2];
    std::memcpy(src, px, 8);
    uint32_t dest[6] = {1, 1, 1, 1, 1, 1};
    const VemoRect srect{0, 0, 2, 1};
    const VemoRect drect{1, 0, 5, 1};
    VemoRastBlitter::draw_32(src, 2, 1, dest, 6, 1, 24, &srect, &drect, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                             255);
    EXPECT_EQ(dest[0], 1u);
    // The written alpha byte is 0 although the source alpha is 0xFF.
    EXPECT_EQ(dest[1], 0x102030u);
    EXPECT_EQ(dest[2], 0x102030u);
    EXPECT_EQ(dest[3], 0xA0B0C0u);
    EXPECT_EQ(dest[4], 0xA0B0C0u);
    EXPECT_EQ(dest[5], 1u);
}

// Expected values: 255 copies red exactly, whereas a mix at a' = 255 would give (255 * 255) >> 8 =
// 254 = 0xFE, which is what 510 and 0xFFFFFFFF give.
TEST(VemoRastBlitterTest, GlobalAlphaScalesTheSourceAlpha) {
    // Source red 255, alpha 255 over black.
    const uint8_t px[4] = {255, 0, 0, 255};
    VemoULong src;
    std::memcpy(&src, px, 4);
    const VemoRect one{0, 0, 1, 1};
    const struct {
        VemoULong global;
        uint32_t want;
    } cases[] = {
        {255, 0x00FF0000u},  // opaque: copied exactly
        {128, 0x007E0000u},  // a' = 127: (255 * 127) >> 8 = 126
        {0, 0x00000000u},
        // A surface colour above 1.0: a' stops at 255 instead of spilling into the alpha byte.
        {510, 0x00FE0000u},
        {0xFFFFFFFFu, 0x00FE0000u},
    };
    for (const auto& c : cases) {
        uint32_t dest = 0;
        VemoRastBlitter::draw_32(&src, 1, 1, &dest, 1, 1, 4, &one, 0, 0, vrx_BlendFunc_Src_Alpha,
                                 vrx_BlendFunc_Inv_Src_Alpha, c.global);
        EXPECT_EQ(dest, c.want) << c.global;
    }
    // Through the general path (less-or-equal test) the written alpha is a' itself.
    uint32_t dest = 0;
    uint16_t z = 0xFFFF;
    // The stored 0xFFFF is not below the new entry 16384, so LessEqual passes; One/Zero writes red
    // 0xFF unscaled, alpha 127 and the new depth.
    VemoRastBlitter::draw_32zb(&src, 1, 1, &dest, 1, 1, 4, &one, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                               128, 0.5f, &z, 2, vrx_ZFunc_LessEqual, vrx_ZTest_On, vrx_ZWrite_On);
    EXPECT_EQ(dest, 0x7FFF0000u);
    EXPECT_EQ(z, 16384);
    // Alpha 0 leaves the destination alone.
    const uint8_t clear[4] = {255, 255, 255, 0};
    // Source alpha 0 with global 255 must leave the destination as it was.
    std::memcpy(&src, clear, 4);
    dest = 0x12345678;
    VemoRastBlitter::draw_32(&src, 1, 1, &dest, 1, 1, 4, &one, 0, 0, vrx_BlendFunc_Src_Alpha,
                             vrx_BlendFunc_Inv_Src_Alpha, 255);
    EXPECT_EQ(dest, 0x12345678u);
}

// Each case gives the blend pair, the depth settings, the stored entry, whether the pixel is
// drawn, and the entry left afterwards.
TEST(VemoRastBlitterTest, DepthRulesOfTheBlit) {
    // This colour packs to 31 << 10 | 16 << 5 | 1 = 0x7E01, so any drawn path changes the 0x1234
    // destination.
    const uint8_t px[4] = {0xF8, 0x80, 0x08, 0xFF};
    VemoULong src;
    std::memcpy(&src, px, 4);
    const VemoRect one{0, 0, 1, 1};
    const uint16_t v = 16384;  // the entry of depth 0.5
    const struct {
        vrx_BlendFunc bs, bd;
        vrx_ZBufferFunc zfunc;
        vrx_ZBufferTest ztest;
        vrx_ZBufferWrite zwrite;
        uint16_t stored;
        bool drawn;
        uint16_t stored_after;
    } cases[] = {
        // An equal stored depth fails "less", on the plain, alpha and general paths alike.
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On, v, false, v},
        {vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On, v,
         false, v},
        {vrx_BlendFunc_One, vrx_BlendFunc_One, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On, v, false, v},
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_LessEqual, vrx_ZTest_On, vrx_ZWrite_On, v, true, v},
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On, v + 1, true, v},
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_Off, v + 1, true,
         v + 1},
        // The test off draws every pixel and stores its depth with zwrite 1.
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_Never, vrx_ZTest_Off, vrx_ZWrite_On, 0, true, v},
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZBufferFunc(8), vrx_ZTest_On, vrx_ZWrite_On, 0, false, 0},
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, vrx_ZFunc_Greater, vrx_ZTest_On, vrx_ZWrite_On, 0, true, v},
    };
    for (const auto& c : cases) {
        uint16_t dest = 0x1234;
        uint16_t z = c.stored;
        VemoRastBlitter::draw_16zb(&src, 1, 1, &dest, 1, 1, 2, &one, 0, 0, c.bs, c.bd, 255, 0.5f, &z, 2,
                                   c.zfunc, c.ztest, c.zwrite);
        EXPECT_EQ(dest != 0x1234, c.drawn)
            << c.bs << "/" << c.bd << " zfunc " << c.zfunc << " stored " << c.stored;
        EXPECT_EQ(z, c.stored_after) << c.bs << "/" << c.bd << " zfunc " << c.zfunc;
        // do_ztest is also checked against the reference, with the new depth first and the stored
        // entry second.
        EXPECT_EQ(VemoRastBlitter::do_ztest(v, c.stored, c.zfunc, c.ztest),
                  segment_ref::ztest(v, c.stored, c.zfunc, c.ztest));
    }
}

// On the plain path red 255, green 128 and blue 8 pack to 31, 16 and 1 in five bits each, with the
// alpha bit clear.
TEST(VemoRastBlitterTest, SixteenBitPathsPackAsTheRowsExpect) {
    // Red 255, green 128, blue 8, alpha 255 over the 16-bit white 0x7FFF.
    const uint8_t px[4] = {255, 128, 8, 255};
    VemoULong src;
    std::memcpy(&src, px, 4);
    const VemoRect one{0, 0, 1, 1};
    uint16_t dest = 0x7FFF;
    VemoRastBlitter::draw_16(&src, 1, 1, &dest, 1, 1, 2, &one, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                             255);
    EXPECT_EQ(dest, 31 << 10 | 16 << 5 | 1);
    // The general path writes the alpha bit from 128 (here a' = 255): One/One saturates.
    dest = 0x0000;
    // Global 256 gives a' = 255; One/One over 0 keeps the channels, and alpha 255 sets 0x8000.
    VemoRastBlitter::draw_16(&src, 1, 1, &dest, 1, 1, 2, &one, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_One,
                             256);
    EXPECT_EQ(dest, 0x8000 | 31 << 10 | 16 << 5 | 1);
}

// Each case maps the tail of a one-row source onto a short run that starts millions of pixels left
// of a 64-wide buffer.
TEST(VemoRastBlitterTest, ScaledBlitsFromFarOffStayInsideTheSource) {
    // Rectangles starting some ten million pixels left of the buffer: the float offset rounds
    // the last source column past the image's edge unless the start is kept inside.
    const struct {
        int64_t sw;
        VemoRect srect, drect;
    } cases[] = {
        {2675, {1566, 0, 2675, 1}, {-35352856, 0, 34, 1}},
        {4546, {3443, 0, 4546, 1}, {-71058604, 0, 10, 1}},
        {1495, {575, 0, 1495, 1}, {-58928540, 0, 16, 1}},
        {4911, {1018, 0, 4911, 1}, {-234269684, 0, 50, 1}},
    };
    for (const auto& c : cases) {
        for (bool sixteen : {false, true}) {
            // The destination is 64 by 2, the source c.sw wide and one row high.
            const Buffers initial(sixteen, 64, 2, c.sw, 1, 11);
            const Geometry g{"far off", Shape::Scaled, 0, 0, c.srect, c.drect};
            Settings s;
            // The whole blit must also agree byte for byte with the model, and the guards must be
            // intact.
            matches_model(initial, g, s);
            // The last pixel drawn is the source's last column.
            Buffers b = initial;
            run_member(b, g, s);
            uint8_t last[4];
            std::memcpy(last, &b.src[std::size_t(c.sw - 1)], 4);
            uint32_t got = 0;
            const int64_t px = sixteen ? 2 : 4;
            // The last drawn pixel sits at drect.right - 1 on row 0 and must show the source's
            // last column, packed as in the minus-ten test.
            std::memcpy(&got, b.dest_origin() + (c.drect.right - 1) * px, std::size_t(px));
            const uint32_t want = sixteen
                                      ? uint32_t((last[0] >> 3) << 10 | (last[1] >> 3) << 5 | (last[2] >> 3))
                                      : uint32_t(last[0] << 16 | last[1] << 8 | last[2]);
            EXPECT_EQ(got, want) << c.sw;
        }
    }
}
