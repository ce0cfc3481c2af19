/*
 * Checks every span member and every line member of the segment rasterizer against the segment_ref
 * reference, over randomised inputs and every blend and depth setting. For each span, two
 * identical rows with guard bands are filled; the engine draws into one and the reference into the
 * other. A span passes only when the rows end up equal and no guard changed. Lines are handled the
 * same way on two surfaces framed by guard pixels. The flat depth spans are also rerun at each
 * vector level the processor supports, and a scoped guard restores the previous level after each
 * run.
 */
#include "Graphics/Pipeline/VemoSegmentRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Pipeline/SegmentReference.h"
#include "Graphics/Pipeline/VemoSpanVectorLevel.h"

namespace {

using segment_ref::Shading;

// The seven kinds of span member, each in a 32-bit and a 16-bit twin.
enum class Kind { ZBuffer, Interpolation, InterpolationZb, Blend, BlendZb, BlendInterpolation, BlendInterpolationZb };

// Describes one engine member. bits, shading, depth and blend are copied into the reference span
// so the reference takes the matching path, while kind picks the argument list that call_member
// uses.
struct Member {
    const char* name;
    Kind kind;
    int bits;
    Shading shading;
    bool depth;
    bool blend;
};

// Fourteen entries, one per kind and width. The reference suite is instantiated over all of them;
// the vector level test uses only the first two, the flat depth members.
const Member kMembers[] = {
    {"fill_color_zbuffer32", Kind::ZBuffer, 32, Shading::Flat, true, false},
    {"fill_color_zbuffer16", Kind::ZBuffer, 16, Shading::Flat, true, false},
    {"fill_color_interpolation32", Kind::Interpolation, 32, Shading::Gouraud, false, false},
    {"fill_color_interpolation16", Kind::Interpolation, 16, Shading::Gouraud, false, false},
    {"fill_color_interpolation_zb32", Kind::InterpolationZb, 32, Shading::Gouraud, true, false},
    {"fill_color_interpolation_zb16", Kind::InterpolationZb, 16, Shading::Gouraud, true, false},
    {"fill_color_blend32", Kind::Blend, 32, Shading::Flat, false, true},
    {"fill_color_blend16", Kind::Blend, 16, Shading::Flat, false, true},
    {"fill_color_blend_zbuffer32", Kind::BlendZb, 32, Shading::Flat, true, true},
    {"fill_color_blend_zbuffer16", Kind::BlendZb, 16, Shading::Flat, true, true},
    {"fill_color_blend_interpolation32", Kind::BlendInterpolation, 32, Shading::Gouraud, false, true},
    {"fill_color_blend_interpolation16", Kind::BlendInterpolation, 16, Shading::Gouraud, false, true},
    {"fill_color_blend_interpolation_zb32", Kind::BlendInterpolationZb, 32, Shading::Gouraud, true, true},
    {"fill_color_blend_interpolation_zb16", Kind::BlendInterpolationZb, 16, Shading::Gouraud, true, true},
};

// Makes gtest print a parameter by its name instead of its raw bytes in test output.
void PrintTo(const Member& m, std::ostream* os) { *os << m.name; }

// Copies only the member's fixed attributes. Colour, channels, depth, count and settings are
// filled in afterward by the test loops and randomize.
segment_ref::Span make_span(const Member& m) {
    segment_ref::Span s;
    s.bits = m.bits;
    s.shading = m.shading;
    s.depth = m.depth;
    s.blend = m.blend;
    return s;
}

// Calls the engine member that s describes, with its own argument list.
void call_member(const Member& m, const segment_ref::Span& s) {
    using R = VemoSegmentRasterizer;
    // Both views of dest are made, but only the one matching m.bits is used, because dest points
    // into a row of that width.
    auto* d32 = static_cast<uint32_t*>(s.dest);
    auto* d16 = static_cast<uint16_t*>(s.dest);
    // The reference holds its settings as ints; they are cast to the engine's enum types
    // unchanged, so every value the loops produce, zfunc 8 included, reaches the engine as is.
    const auto zf = vrx_ZBufferFunc(s.zfunc);
    const auto zt = vrx_ZBufferTest(s.ztest_on);
    const auto zw = vrx_ZBufferWrite(s.zwrite);
    const auto bs = vrx_BlendFunc(s.blend_src);
    const auto bd = vrx_BlendFunc(s.blend_dst);
    const bool w = m.bits == 32;
    switch (m.kind) {
        case Kind::ZBuffer:
            w ? R::fill_color_zbuffer32(d32, s.color, s.zbuffer, s.z, s.dz, s.count, zf, zt, zw)
              : R::fill_color_zbuffer16(d16, s.color, s.zbuffer, s.z, s.dz, s.count, zf, zt, zw);
            break;
        case Kind::Interpolation:
            w ? R::fill_color_interpolation32(d32, s.r, s.g, s.b, s.dr, s.dg, s.db, s.count)
              : R::fill_color_interpolation16(d16, s.r, s.g, s.b, s.dr, s.dg, s.db, s.count);
            break;
        case Kind::InterpolationZb:
            w ? R::fill_color_interpolation_zb32(d32, s.r, s.g, s.b, s.dr, s.dg, s.db, s.zbuffer, s.z, s.dz, zf, zt,
                                                 zw, s.count)
              : R::fill_color_interpolation_zb16(d16, s.r, s.g, s.b, s.dr, s.dg, s.db, s.zbuffer, s.z, s.dz, zf, zt,
                                                 zw, s.count);
            break;
        case Kind::Blend:
            w ? R::fill_color_blend32(d32, s.color, s.count, bs, bd) : R::fill_color_blend16(d16, s.color, s.count, bs, bd);
            break;
        case Kind::BlendZb:
            w ? R::fill_color_blend_zbuffer32(d32, s.color, s.zbuffer, s.z, s.dz, s.count, zf, zt, zw, bs, bd)
              : R::fill_color_blend_zbuffer16(d16, s.color, s.zbuffer, s.z, s.dz, s.count, zf, zt, zw, bs, bd);
            break;
        case Kind::BlendInterpolation:
            w ? R::fill_color_blend_interpolation32(d32, s.a, s.r, s.g, s.b, s.da, s.dr, s.dg, s.db, s.count, bs, bd)
              : R::fill_color_blend_interpolation16(d16, s.a, s.r, s.g, s.b, s.da, s.dr, s.dg, s.db, s.count, bs, bd);
            break;
        case Kind::BlendInterpolationZb:
            w ? R::fill_color_blend_interpolation_zb32(d32, s.a, s.r, s.g, s.b, s.da, s.dr, s.dg, s.db, s.zbuffer, s.z,
                                                       s.dz, zf, zt, zw, s.count, bs, bd)
              : R::fill_color_blend_interpolation_zb16(d16, s.a, s.r, s.g, s.b, s.da, s.dr, s.dg, s.db, s.zbuffer, s.z,
                                                       s.dz, zf, zt, zw, s.count, bs, bd);
            break;
    }
}

// Width in pixels of each guard band, on both sides of a span and on every side of a surface.
constexpr int32_t kGuard = 16;
// Guard pattern; 16-bit rows store its low half. A guard that differs after drawing means a member
// wrote outside its span.
constexpr uint32_t kGuardWord = 0xA5C3E1F7u;
constexpr uint16_t kGuardDepth = 0x5AA5;

// A colour row and a depth row of one span, with guard bands on both sides, drawn twice: by
// the engine and by the reference, from the same contents.
struct SpanRows {
    // Index 0 is drawn by the engine and index 1 by the reference. Rows of both widths are kept,
    // but only the width in bits is pointed to and compared.
    std::vector<uint32_t> d32[2];
    std::vector<uint16_t> d16[2];
    std::vector<uint16_t> z[2];
    int32_t count = 0;
    int bits = 32;
    int32_t start = kGuard;  // the span's first pixel; the guard band lies just before it

    // lead pixels more before the span move its start within the row's cache lines.
    void fill(std::mt19937& rng, int row_bits, int32_t n, const segment_ref::Span& s, int32_t lead = 0) {
        // Every row is resized to guard + lead + n + guard and fully reset to guard values, so
        // pixels a longer earlier span left behind become guard again.
        bits = row_bits;
        count = n;
        start = kGuard + lead;
        const size_t total = size_t(start + n + kGuard);
        d32[0].assign(total, kGuardWord);
        d16[0].assign(total, uint16_t(kGuardWord));
        z[0].assign(total, kGuardDepth);
        // Long spans take their stored depths in runs of one kind, so that whole stretches pass
        // or fail together as they do over a drawn scene; short ones change kind every pixel.
        uint32_t pick = 0;
        int32_t left = 0;
        for (int32_t i = 0; i < n; ++i) {
            d32[0][size_t(start + i)] = rng();
            d16[0][size_t(start + i)] = uint16_t(rng());
            // Stored depths near the span's own, so that passes, fails and ties all occur.
            const uint16_t d = uint16_t((s.z + uint32_t(s.dz) * uint32_t(i)) >> 16);
            if (left == 0) {
                // Kinds: 0 equal (a tie), 1 one entry farther, 2 one entry nearer, 3 the value
                // 0xFFFF, and 4 and 5 both a random entry.
                pick = rng() % 6;
                // Runs are 1-64 pixels long on spans over 40 pixels, and a single pixel otherwise.
                left = n > 40 ? 1 + int32_t(rng() % 64) : 1;
            }
            --left;
            z[0][size_t(start + i)] = pick == 0   ? d
                                       : pick == 1 ? uint16_t(d + 1)
                                       : pick == 2 ? uint16_t(d - 1)
                                       : pick == 3 ? uint16_t(0xFFFF)
                                                   : uint16_t(rng());
        }
        // Both copies start identical, so any difference after drawing comes from the two members.
        d32[1] = d32[0];
        d16[1] = d16[0];
        z[1] = z[0];
    }
    // Points at the span's first pixel, past the guard band and the lead, in the row of the
    // current width.
    void* dest(int which) {
        return bits == 32 ? static_cast<void*>(d32[which].data() + start) : static_cast<void*>(d16[which].data() + start);
    }
    uint16_t* zbuffer(int which) { return z[which].data() + start; }
    bool guards_intact(int which) const {
        for (int32_t i = 0; i < kGuard; ++i) {
            // lo walks the guard band before the span and hi the band after it; both are kGuard
            // long because fill put kGuard pixels on each side.
            const size_t lo = size_t(start - kGuard + i), hi = size_t(start + count + i);
            if (bits == 32 && (d32[which][lo] != kGuardWord || d32[which][hi] != kGuardWord)) return false;
            if (bits == 16 && (d16[which][lo] != uint16_t(kGuardWord) || d16[which][hi] != uint16_t(kGuardWord)))
                return false;
            if (z[which][lo] != kGuardDepth || z[which][hi] != kGuardDepth) return false;
        }
        return true;
    }
    // Compares whole rows, guards included. Depth rows are compared even for members without
    // depth, which therefore must leave them as filled.
    bool same() const { return (bits == 32 ? d32[0] == d32[1] : d16[0] == d16[1]) && z[0] == z[1]; }
};

// Half the colours keep a fully random alpha. The other half take one of five alphas covering both
// ends of the range and the neighbours 127 and 128 around its middle.
uint32_t random_color(std::mt19937& rng) {
    static const uint32_t alphas[] = {0u, 255u, 128u, 127u, 1u};
    uint32_t c = rng();
    if (rng() % 2) c = (c & 0x00FFFFFFu) | (alphas[rng() % 5] << 24);
    return c;
}

// A 16.16 channel running from one byte value toward another over n pixels, or now and then
// an arbitrary 32-bit value whose integer part leaves 0-255.
void random_channel(std::mt19937& rng, int32_t n, int32_t& v, int32_t& dv) {
    // One channel in sixteen is arbitrary.
    if (rng() % 16 == 0) {
        v = int32_t(rng());
        // Shifting right by 0-15 gives steps from tiny to full range, so some channels leave 0-255
        // within a pixel and others only after many.
        dv = int32_t(rng()) >> (rng() % 16);
        return;
    }
    const int32_t from = int32_t(rng() % 256), to = int32_t(rng() % 256);
    // The random fraction below the integer part exercises how each path truncates it.
    v = (from << 16) | int32_t(rng() & 0xFFFF);
    // The step reaches to after n pixels: from 10 to 200 over 19 pixels, (190 * 65536) / 19 =
    // 655360, ten per pixel. A span of 0 or 1 pixel has nothing to reach and takes a random step
    // in -32768..32767.
    dv = n > 1 ? ((to - from) * 65536) / n : int32_t(rng() % 65536) - 32768;
}

void randomize(std::mt19937& rng, segment_ref::Span& s, int32_t count) {
    s.color = random_color(rng);
    random_channel(rng, count, s.a, s.da);
    random_channel(rng, count, s.r, s.dr);
    random_channel(rng, count, s.g, s.dg);
    random_channel(rng, count, s.b, s.db);
    // The start depth stays in 0-0x7FFFFFFF, the range the depth conversion produces. dz lies in
    // -0x30000..0x2FFFF, so the 16-bit entry moves at most three per pixel and ties with stored
    // depths stay common.
    s.z = rng() & 0x7FFFFFFFu;
    s.dz = int32_t(rng() % 0x60000u) - 0x30000;
    s.count = count;
}

// Every count from 0 to 40 covers empty spans and short tails. 640 and the odd length 653 add long
// spans.
std::vector<int32_t> table_counts() {
    std::vector<int32_t> counts;
    for (int32_t c = 0; c <= 40; ++c) counts.push_back(c);
    counts.push_back(640);
    counts.push_back(653);
    return counts;
}

std::string describe(const Member& m, const segment_ref::Span& s) {
    return std::string(m.name) + " count " + std::to_string(s.count) + " blend " + std::to_string(s.blend_src) + "/" +
           std::to_string(s.blend_dst) + " zfunc " + std::to_string(s.zfunc) + " ztest " + std::to_string(s.ztest_on) +
           " zwrite " + std::to_string(s.zwrite);
}

// Draws the span with the engine into the first row pair and with the reference into the second;
// true when both give the same pixels and depths and neither wrote past its row.
bool engine_draws_like_reference(const Member& m, const segment_ref::Span& s, SpanRows& rows) {
    // Copies, so that engine and reference each get their own row pointers while sharing every
    // other field.
    segment_ref::Span engine = s, ref = s;
    engine.dest = rows.dest(0);
    engine.zbuffer = rows.zbuffer(0);
    ref.dest = rows.dest(1);
    ref.zbuffer = rows.zbuffer(1);
    call_member(m, engine);
    segment_ref::span(ref);
    // The guard checks are needed on their own: same() alone would pass if both sides wrote past
    // the span in the same way.
    return rows.same() && rows.guards_intact(0) && rows.guards_intact(1);
}

class SpanMatchesReference : public ::testing::TestWithParam<Member> {};

// Every member against the reference over every blend pair, depth setting and count.
TEST_P(SpanMatchesReference, OverEveryBlendPairDepthSettingAndCount) {
    const Member& m = GetParam();
    // The seed depends on kind and bits, so each instantiation draws its own fixed sequence that
    // repeats from run to run.
    std::mt19937 rng(0x5E6u + uint32_t(m.kind) * 31u + uint32_t(m.bits));
    const std::vector<int32_t> counts = table_counts();
    // Blend members loop over 11 x 11 source and destination values; depth members loop over 9
    // functions and both values of test and write. Loops that do not apply run once.
    const int pairs = m.blend ? 11 : 1;
    const int zfuncs = m.depth ? 9 : 1;
    const int flags = m.depth ? 2 : 1;
    SpanRows rows;
    // Only the first five failures are described; the total is checked at the end.
    int failures = 0;
    for (int bs = 0; bs < pairs; ++bs) {
        for (int bd = 0; bd < pairs; ++bd) {
            for (int zf = 0; zf < zfuncs; ++zf) {
                for (int zt = 0; zt < flags; ++zt) {
                    for (int zw = 0; zw < flags; ++zw) {
                        for (int32_t count : counts) {
                            // A fresh span each pass keeps fields from the previous pass from
                            // carrying over.
                            segment_ref::Span s = make_span(m);
                            if (m.blend) {
                                s.blend_src = bs;
                                s.blend_dst = bd;
                            }
                            if (m.depth) {
                                s.zfunc = zf;
                                s.ztest_on = zt;
                                s.zwrite = zw;
                            }
                            randomize(rng, s, count);
                            // fill derives the stored depths from s.z and s.dz, so randomize must
                            // come first.
                            rows.fill(rng, m.bits, count, s);
                            const bool ok = engine_draws_like_reference(m, s, rows);
                            if (!ok && ++failures <= 5) ADD_FAILURE() << describe(m, s);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(AllSpans, SpanMatchesReference, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<Member>& info) { return std::string(info.param.name); });

// Sets the span kernels' vector level for one test and puts the old limit back after it.
class VectorLevelScope {
public:
    // The value vrf_limit_span_vector_level returns is stored in previous_ and handed back to it
    // by the destructor.
    explicit VectorLevelScope(VemoSpanVectorLevel level) : previous_(vrf_limit_span_vector_level(level)) {}
    ~VectorLevelScope() { vrf_limit_span_vector_level(previous_); }
    // Copying is deleted so the old limit is restored exactly once.
    VectorLevelScope(const VectorLevelScope&) = delete;
    VectorLevelScope& operator=(const VectorLevelScope&) = delete;

private:
    VemoSpanVectorLevel previous_;
};

std::string level_name(VemoSpanVectorLevel level) {
    switch (level) {
        case VemoSpanVectorLevel::Scalar: return "Scalar";
        case VemoSpanVectorLevel::Avx2: return "Avx2";
        case VemoSpanVectorLevel::Avx512: return "Avx512";
    }
    return "Unknown";
}

class FlatDepthSpanAtLevel : public ::testing::TestWithParam<VemoSpanVectorLevel> {};

// The flat colour spans against the depth buffer, drawn with the vector kernels of one level
// (the plain loops, AVX2 or AVX-512), against the reference: every depth setting, lengths
// around the vector blocks, starts at every place within a cache line and depths that step or
// stay level, so that the first, middle and last blocks all meet passes, failures and ties.
TEST_P(FlatDepthSpanAtLevel, MatchesReference) {
    const VemoSpanVectorLevel level = GetParam();
    // Levels are compared as ints in enum order. A level above what the processor supports is
    // skipped rather than run.
    if (int(level) > int(vrf_span_vector_level_supported())) GTEST_SKIP() << "the processor lacks this level";
    const VectorLevelScope scope(level);
    // Confirms the limit took effect; otherwise the test could pass while checking a different
    // level.
    ASSERT_EQ(vrf_span_vector_level(), level);
    std::vector<int32_t> counts;
    // Every length from 1 to 100, plus lengths just below, at and above 128 and two long ones, so
    // tails of every size and longer runs are crossed.
    for (int32_t c = 1; c <= 100; ++c) counts.push_back(c);
    for (int32_t c : {127, 128, 129, 640, 653}) counts.push_back(c);
    std::mt19937 rng(0xF1A7u + uint32_t(level));
    SpanRows rows;
    int failures = 0;
    for (const Member& m : {kMembers[0], kMembers[1]}) {
        for (int zf = 0; zf < 9; ++zf) {
            for (int zt = 0; zt < 2; ++zt) {
                for (int zw = 0; zw < 2; ++zw) {
                    for (int32_t count : counts) {
                        segment_ref::Span s = make_span(m);
                        s.zfunc = zf;
                        s.ztest_on = zt;
                        s.zwrite = zw;
                        randomize(rng, s, count);
                        // Half the spans get dz 0, a level depth, so the whole span has one entry
                        // and stored runs of ties or failures cover long stretches.
                        if (rng() % 2) s.dz = 0;
                        // A lead of 0-31 pixels varies where the first pixel falls within a cache
                        // line.
                        rows.fill(rng, m.bits, count, s, int32_t(rng() % 32));
                        const bool ok = engine_draws_like_reference(m, s, rows);
                        if (!ok && ++failures <= 5) ADD_FAILURE() << describe(m, s) << " dz " << s.dz;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, FlatDepthSpanAtLevel,
                         ::testing::Values(VemoSpanVectorLevel::Scalar, VemoSpanVectorLevel::Avx2,
                                           VemoSpanVectorLevel::Avx512),
                         [](const ::testing::TestParamInfo<VemoSpanVectorLevel>& info) {
                             return level_name(info.param);
                         });

// ---- lines ----------------------------------------------------------------------------------

struct LineMember {
    // Only width and depth select the member; lines have no gouraud or flat distinction here.
    const char* name;
    int bits;
    bool depth;
};

const LineMember kLines[] = {
    {"draw_line_32", 32, false},
    {"draw_line_16", 16, false},
    {"draw_line_zb32", 32, true},
    {"draw_line_zb16", 16, true},
};

void PrintTo(const LineMember& m, std::ostream* os) { *os << m.name; }

// Dispatches on l.depth and l.bits to one of the four line members, casting the settings to engine
// enums just as call_member does.
void call_line(const segment_ref::Line& l) {
    using R = VemoSegmentRasterizer;
    const auto bs = vrx_BlendFunc(l.blend_src), bd = vrx_BlendFunc(l.blend_dst);
    if (!l.depth) {
        l.bits == 32 ? R::draw_line_32(static_cast<uint32_t*>(l.base), l.row_bytes, l.x1, l.y1, l.x2, l.y2, l.color, bs, bd)
                     : R::draw_line_16(static_cast<uint16_t*>(l.base), l.row_bytes, l.x1, l.y1, l.x2, l.y2, l.color, bs, bd);
        return;
    }
    const auto zf = vrx_ZBufferFunc(l.zfunc);
    const auto zt = vrx_ZBufferTest(l.ztest_on);
    const auto zw = vrx_ZBufferWrite(l.zwrite);
    l.bits == 32 ? R::draw_line_zb32(static_cast<uint32_t*>(l.base), l.row_bytes, l.x1, l.y1, l.z1, l.x2, l.y2, l.z2,
                                     l.color, bs, bd, l.zbase, l.zrow_bytes, zf, zt, zw)
                 : R::draw_line_zb16(static_cast<uint16_t*>(l.base), l.row_bytes, l.x1, l.y1, l.z1, l.x2, l.y2, l.z2,
                                     l.color, bs, bd, l.zbase, l.zrow_bytes, zf, zt, zw);
}

// A colour buffer and a depth buffer of width x height pixels inside a guard frame of kGuard
// pixels on every side; the row bytes include the frame.
struct Surface {
    int bits = 32;
    int32_t width = 0, height = 0;
    int32_t stride = 0;  // pixels per row, frame included
    std::vector<uint32_t> d32;
    std::vector<uint16_t> d16;
    std::vector<uint16_t> z;

    // Every pixel, frame and interior alike, starts as guard values; randomize then overwrites
    // only the interior.
    Surface(int row_bits, int32_t w, int32_t h) : bits(row_bits), width(w), height(h), stride(w + 2 * kGuard) {
        const size_t total = size_t(stride) * size_t(h + 2 * kGuard);
        d32.assign(total, kGuardWord);
        d16.assign(total, uint16_t(kGuardWord));
        z.assign(total, kGuardDepth);
    }
    // Maps interior coordinates to a buffer index. x and y down to -kGuard reach the frame, which
    // frame_intact uses.
    size_t index(int32_t x, int32_t y) const { return size_t(y + kGuard) * size_t(stride) + size_t(x + kGuard); }
    void randomize(std::mt19937& rng) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                d32[index(x, y)] = rng();
                d16[index(x, y)] = uint16_t(rng());
                // A quarter of the stored depths are 0xFFFF and the rest lie in 0-0x7FFF, the
                // range of entries for depths 0 to 1.
                z[index(x, y)] = uint16_t(rng() % 4 == 0 ? 0xFFFF : rng() & 0x7FFF);
            }
    }
    // Returns the address of pixel (0,0), so members indexing by row_bytes from it never see the
    // frame offset.
    void* base() { return bits == 32 ? static_cast<void*>(&d32[index(0, 0)]) : static_cast<void*>(&d16[index(0, 0)]); }
    uint16_t* zbase() { return &z[index(0, 0)]; }
    // Row bytes include both side frames: a 48-pixel surface has a stride of 80 pixels, which is
    // 320 bytes at 32 bits and 160 at 16.
    int32_t row_bytes() const { return stride * bits / 8; }
    uint32_t zrow_bytes() const { return uint32_t(stride) * 2u; }
    uint32_t pixel(int32_t x, int32_t y) const { return bits == 32 ? d32[index(x, y)] : d16[index(x, y)]; }
    // Visits every frame pixel and fails on the first changed colour or depth entry.
    bool frame_intact() const {
        for (int32_t y = -kGuard; y < height + kGuard; ++y)
            for (int32_t x = -kGuard; x < width + kGuard; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) continue;
                const size_t i = index(x, y);
                if ((bits == 32 ? d32[i] != kGuardWord : d16[i] != uint16_t(kGuardWord)) || z[i] != kGuardDepth)
                    return false;
            }
        return true;
    }
    // Compares the buffers of both widths and the depth buffer, frames included.
    bool operator==(const Surface& o) const { return d32 == o.d32 && d16 == o.d16 && z == o.z; }
};

segment_ref::Line line_on(Surface& s, bool depth) {
    segment_ref::Line l;
    l.bits = s.bits;
    l.depth = depth;
    l.base = s.base();
    l.row_bytes = s.row_bytes();
    // Lines without depth get a null depth base and 0 row bytes.
    l.zbase = depth ? s.zbase() : nullptr;
    l.zrow_bytes = depth ? s.zrow_bytes() : 0;
    return l;
}

class LineMatchesReference : public ::testing::TestWithParam<LineMember> {};

// A random line of n steps inside a surface of w x h pixels, in any of the eight directions,
// with random depths and colour.
segment_ref::Line random_line(std::mt19937& rng, int32_t n, int32_t w, int32_t h) {
    segment_ref::Line l;
    // n is the longer axis. A shallow line takes dx = n and dy up to min(n, h - 1); a steep one
    // takes dy = n, only when n fits the height, and dx up to min(n, w - 1).
    const int32_t longest_y = std::min(n, h - 1);
    const bool steep = n <= h - 1 && rng() % 2;
    const int32_t other = int32_t(rng() % uint32_t((steep ? std::min(n, w - 1) : longest_y) + 1));
    const int32_t dx = steep ? other : n, dy = steep ? n : other;
    // Starts are chosen so both ends stay inside: x1 is below w - dx, so x1 + dx is at most w - 1,
    // and the same holds for y.
    l.x1 = int32_t(rng() % uint32_t(w - dx));
    l.y1 = int32_t(rng() % uint32_t(h - dy));
    l.x2 = l.x1 + dx;
    l.y2 = l.y1 + dy;
    // Swapping each axis's ends independently gives all eight directions.
    if (rng() % 2) std::swap(l.x1, l.x2);
    if (rng() % 2) std::swap(l.y1, l.y2);
    // Now and then a depth outside 0-1 (or NaN) as rounding and bad input can give.
    static const float odd[] = {-0.25f, 1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
    // One depth in eight is odd; the rest lie in 0-1 in steps of 0.001.
    l.z1 = rng() % 8 == 0 ? odd[rng() % 4] : float(rng() % 1001) / 1000.0f;
    l.z2 = rng() % 8 == 0 ? odd[rng() % 4] : float(rng() % 1001) / 1000.0f;
    l.color = random_color(rng);
    return l;
}

// Draws l on surface 0 by the engine and on surface 1 by the reference.
void draw_both(Surface (&s)[2], bool depth, segment_ref::Line l) {
    // Only the target fields are replaced between the two draws, so coordinates, depths, colour
    // and settings match exactly.
    for (int which = 0; which < 2; ++which) {
        const segment_ref::Line on = line_on(s[which], depth);
        l.bits = on.bits;
        l.depth = on.depth;
        l.base = on.base;
        l.row_bytes = on.row_bytes;
        l.zbase = on.zbase;
        l.zrow_bytes = on.zrow_bytes;
        which == 0 ? call_line(l) : segment_ref::line(l);
    }
}

// Lines of 0 to 40 steps in every direction and lines of 640 steps, over every blend pair and
// depth setting, drawn on the same surfaces by the engine and by the reference.
TEST_P(LineMatchesReference, OverEveryBlendPairDepthSettingAndLength) {
    const LineMember& m = GetParam();
    // The seed differs per width and depth flag, so each instantiation draws its own repeatable
    // lines.
    std::mt19937 rng(0x11E5u + uint32_t(m.bits) + (m.depth ? 7u : 0u));
    const int zfuncs = m.depth ? 9 : 1;
    const int flags = m.depth ? 2 : 1;
    // The small surfaces are re-randomised for every setting. The wide pair is randomised once,
    // collects one 640-step line per setting, and is compared only at the end.
    Surface small[2] = {Surface(m.bits, 48, 44), Surface(m.bits, 48, 44)};
    Surface wide[2] = {Surface(m.bits, 644, 12), Surface(m.bits, 644, 12)};
    wide[0].randomize(rng);
    wide[1] = wide[0];
    int failures = 0;
    for (int bs = 0; bs < 11; ++bs)
        for (int bd = 0; bd < 11; ++bd)
            for (int zf = 0; zf < zfuncs; ++zf)
                for (int zt = 0; zt < flags; ++zt)
                    for (int zw = 0; zw < flags; ++zw) {
                        small[0].randomize(rng);
                        small[1] = small[0];
                        // Applies the loop's settings to each line. Depth fields are set even for
                        // members without depth, whose depth loops run just once.
                        auto settle = [&](segment_ref::Line& l) {
                            l.blend_src = bs;
                            l.blend_dst = bd;
                            l.zfunc = zf;
                            l.ztest_on = zt;
                            l.zwrite = zw;
                        };
                        // All 41 lines of one setting land on the same surfaces, so later lines
                        // blend over and depth-test against what earlier lines drew.
                        for (int32_t n = 0; n <= 40; ++n) {
                            segment_ref::Line l = random_line(rng, n, 48, 44);
                            settle(l);
                            draw_both(small, m.depth, l);
                        }
                        segment_ref::Line l = random_line(rng, 640, 644, 12);
                        settle(l);
                        draw_both(wide, m.depth, l);
                        // Both frames are checked because equal surfaces alone would not show a
                        // write that engine and reference made alike.
                        const bool ok = small[0] == small[1] && small[0].frame_intact() && small[1].frame_intact();
                        if (!ok && ++failures <= 5)
                            ADD_FAILURE() << m.name << " blend " << bs << "/" << bd << " zfunc " << zf << " ztest " << zt
                                          << " zwrite " << zw;
                    }
    // The wide pair has taken 640-step lines from every setting in turn, so a single mismatch
    // anywhere shows here.
    EXPECT_TRUE(wide[0] == wide[1]);
    EXPECT_TRUE(wide[0].frame_intact());
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(AllLines, LineMatchesReference, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineMember>& info) { return std::string(info.param.name); });

}  // namespace
