#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "Graphics/Pipeline/TextSpanReference.h"
#include "Graphics/Pipeline/TextSpanTestTools.h"
#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

using namespace text_span_test;

namespace {

// ---- Random cases against the reference model --------------------------------------------------

struct Random {
    std::mt19937 gen;
    explicit Random(uint32_t seed) : gen(seed) {}
    uint32_t bits() { return gen(); }
    int32_t range(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
    bool chance(int percent) { return range(0, 99) < percent; }
};

int32_t saturate(double v) { return vrf_saturate_cast<int32_t>(v); }

// Homogeneous coordinates of every kind the fillers must survive.
void random_coordinates(Random& rnd, Args& p) {
    const double unit = 8388608.0;  // 2^23
    switch (rnd.range(0, 5)) {
        case 0: {  // a perspective span, q from 1/20 to 3 (q >= 2 saturates W)
            const double q0 = rnd.real(0.05, 3.0), q1 = rnd.real(0.05, 3.0);
            p.U0 = saturate(rnd.real(-300, 300) * q0 * unit);
            p.V0 = saturate(rnd.real(-300, 300) * q0 * unit);
            p.U1 = saturate(rnd.real(-300, 300) * q1 * unit);
            p.V1 = saturate(rnd.real(-300, 300) * q1 * unit);
            p.W0 = saturate(q0 * 1073741824.0);
            p.W1 = saturate(q1 * 1073741824.0);
            break;
        }
        case 1:  // anything: wrap-around everywhere
            p.U0 = int32_t(rnd.bits()), p.V0 = int32_t(rnd.bits()), p.W0 = int32_t(rnd.bits());
            p.U1 = int32_t(rnd.bits()), p.V1 = int32_t(rnd.bits()), p.W1 = int32_t(rnd.bits());
            break;
        case 2:  // W below 512 somewhere along the span: divisors of 0 and -1
            p.U0 = int32_t(rnd.bits()), p.V0 = int32_t(rnd.bits()), p.U1 = int32_t(rnd.bits());
            p.V1 = int32_t(rnd.bits());
            p.W0 = rnd.range(-1024, 1024);
            p.W1 = rnd.chance(50) ? rnd.range(-1024, 1024) : int32_t(rnd.bits());
            break;
        case 3: {  // a per-pixel step of 2^28 or more: 8 * dU wraps
            const int32_t n = std::max(p.count, 1);
            const uint32_t dU = (1u << 28) + (rnd.bits() & 0x3FFFFFFFu);
            const uint32_t dV = (1u << 28) + (rnd.bits() & 0x0FFFFFFFu);
            p.U0 = int32_t(rnd.bits()), p.V0 = int32_t(rnd.bits());
            p.U1 = int32_t(uint32_t(p.U0) + uint32_t(n) * (rnd.chance(50) ? dU : 0u - dU));
            p.V1 = int32_t(uint32_t(p.V0) + uint32_t(n) * dV);
            p.W0 = rnd.range(1 << 20, INT32_MAX);
            p.W1 = rnd.range(1 << 20, INT32_MAX);
            break;
        }
        case 4: {  // saturated ends
            const int32_t extremes[] = {INT32_MAX, INT32_MIN, 0, -1, 1, 511, 512, -512};
            auto pick = [&] { return rnd.chance(70) ? extremes[rnd.range(0, 7)] : int32_t(rnd.bits()); };
            p.U0 = pick(), p.V0 = pick(), p.W0 = pick(), p.U1 = pick(), p.V1 = pick(), p.W1 = pick();
            break;
        }
        default: {  // q = 1, many texels
            p.W0 = p.W1 = 1 << 30;
            p.U0 = rnd.range(-(1 << 30), 1 << 30), p.V0 = rnd.range(-(1 << 30), 1 << 30);
            p.U1 = rnd.range(-(1 << 30), 1 << 30), p.V1 = rnd.range(-(1 << 30), 1 << 30);
            break;
        }
    }
}

void random_colours(Random& rnd, Args& p) {
    if (rnd.chance(75)) {  // within range along the span, as the triangles hand them in
        auto channel = [&](int32_t& c, int32_t& dc) {
            const int32_t start = rnd.range(0, 255 << 16), end = rnd.range(0, 255 << 16);
            c = start;
            dc = (end - start) / std::max(p.count, 1);
        };
        channel(p.a, p.da), channel(p.r, p.dr), channel(p.g, p.dg), channel(p.b, p.db);
        channel(p.sr, p.dsr), channel(p.sg, p.dsg), channel(p.sb, p.dsb);
        if (rnd.chance(30)) p.sr = p.sg = p.sb = p.dsr = p.dsg = p.dsb = 0;
    } else {  // anything, negative channels included
        for (int32_t* c : {&p.a, &p.r, &p.g, &p.b, &p.da, &p.dr, &p.dg, &p.db, &p.sr, &p.sg, &p.sb, &p.dsr,
                           &p.dsg, &p.dsb})
            *c = int32_t(rnd.bits());
    }
    // Flat colours: 0 to 257 as the dispatch clamps them, sometimes any 16-bit value.
    for (uint16_t* c : {&p.fa, &p.fr, &p.fg, &p.fb, &p.fsr, &p.fsg, &p.fsb})
        *c = rnd.chance(90) ? uint16_t(rnd.range(0, 257)) : uint16_t(rnd.bits());
    if (rnd.chance(25)) p.fa = 255;
    if (rnd.chance(30)) p.fsr = p.fsg = p.fsb = 0;
}

struct Case {
    Args args;
    Texture texture;
    Rows rows;
};

// Fills the texture, rows (guards included) and depth with random values; some stored depths
// equal the span's own.
Case random_case(Random& rnd, const Filler& f, int32_t count, int32_t src, int32_t dst, int32_t zfunc,
                 int32_t ztest, int32_t zwrite) {
    Args p;
    set_kind(p, f);
    p.count = count;
    p.blend_src = src, p.blend_dst = dst;
    p.zfunc = zfunc, p.ztest = ztest, p.zwrite = zwrite;
    random_coordinates(rnd, p);
    random_colours(rnd, p);
    p.z = rnd.bits();
    p.dz = rnd.chance(50) ? rnd.range(-(1 << 20), 1 << 20) : int32_t(rnd.bits());
    Texture texture(f.t16, rnd.range(0, 6), rnd.range(0, 6));
    // Random texels, some fully transparent and some fully opaque, as real textures have.
    for (uint32_t y = 0; y <= texture.hmask; ++y) {
        for (uint32_t x = 0; x <= texture.wmask; ++x) {
            uint32_t t = rnd.bits();
            const uint32_t alpha = f.t16 ? 0x8000u : 0xFF000000u;
            const int kind = rnd.range(0, 3);
            if (kind == 0) t &= ~alpha;
            if (kind == 1) t |= alpha;
            texture.set(x, y, t);
        }
    }
    Rows rows{size_t(count)};
    for (auto& d : rows.dest16) d = uint16_t(rnd.bits());
    for (auto& d : rows.dest32) d = rnd.bits();
    uint32_t z = p.z;
    for (size_t i = 0; i < rows.depth.size(); ++i) {
        rows.depth[i] = uint16_t(rnd.bits());
        if (i >= Rows::guard && rnd.chance(20)) rows.depth[i] = uint16_t(z >> 16);
        if (i >= Rows::guard) z += uint32_t(p.dz);
    }
    return {p, std::move(texture), std::move(rows)};
}

// Runs the filler and the reference on copies of one case; both rows and depth rows, guard
// bands included, must come out the same.
::testing::AssertionResult matches_reference(const Filler& f, Case c) {
    Rows expected = c.rows;
    Rows actual = c.rows;
    Args p = c.args;
    c.texture.apply(p);
    expected.apply(p);
    text_span_ref::fill(p);
    actual.apply(p);
    f.call(p);
    if (expected == actual) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << f.name << " count " << p.count << " factors " << p.blend_src << "/" << p.blend_dst << " zfunc "
        << p.zfunc << " ztest " << p.ztest << " zwrite " << p.zwrite << " U " << p.U0 << ".." << p.U1 << " V "
        << p.V0 << ".." << p.V1 << " W " << p.W0 << ".." << p.W1;
    for (size_t i = 0; i < expected.depth.size(); ++i) {
        const bool row_differs = f.dest_bits == 16 ? expected.dest16[i] != actual.dest16[i]
                                                   : expected.dest32[i] != actual.dest32[i];
        if (row_differs || expected.depth[i] != actual.depth[i]) {
            out << "; first difference at " << int(i) - int(Rows::guard) << ": pixel "
                << (f.dest_bits == 16 ? expected.dest16[i] : expected.dest32[i]) << " expected, "
                << (f.dest_bits == 16 ? actual.dest16[i] : actual.dest32[i]) << " written; depth "
                << expected.depth[i] << " expected, " << actual.depth[i] << " written";
            break;
        }
    }
    return ::testing::AssertionFailure() << out.str();
}

int32_t random_count(Random& rnd) { return rnd.chance(1) ? 640 : rnd.range(0, 40); }

}  // namespace

// Every filler under every pair of factors; the depth fillers under depth functions 0-8 with the
// test and the store on and off.
TEST(VemoTextSegmentRasterizer, EveryFillerMatchesTheReferenceOverEveryFactorPairAndDepthSetting) {
    int failures = 0;
    for (size_t fi = 0; fi < fillers().size(); ++fi) {
        const Filler& f = fillers()[fi];
        Random rnd(0x5EED0000u + uint32_t(fi));
        for (int32_t src = 0; src <= 10; ++src) {
            for (int32_t dst = 0; dst <= 10; ++dst) {
                if (!f.zb) {
                    for (int rep = 0; rep < 4 && failures < 10; ++rep) {
                        const auto c = random_case(rnd, f, random_count(rnd), src, dst, 2, 1, 1);
                        const auto r = matches_reference(f, c);
                        EXPECT_TRUE(r);
                        failures += !r;
                    }
                    continue;
                }
                // The fast pairs under every depth setting (it decides their path); every other
                // pair under a sample of them (it only decides the depth rule).
                const bool fast_pair = (src == 1 && dst == 0) || (src == 6 && dst == 7);
                for (int setting = 0; setting < 36 && failures < 10; ++setting) {
                    if (!fast_pair && !rnd.chance(25)) continue;
                    const int32_t zfunc = setting / 4, ztest = (setting >> 1) & 1, zwrite = setting & 1;
                    const auto c = random_case(rnd, f, random_count(rnd), src, dst, zfunc, ztest, zwrite);
                    const auto r = matches_reference(f, c);
                    EXPECT_TRUE(r);
                    failures += !r;
                }
            }
        }
    }
}

// Each count from 0 to 40 and 640 on every filler, on the plain, alpha and a general path.
TEST(VemoTextSegmentRasterizer, EveryCountMatchesTheReference) {
    const int32_t pairs[][2] = {{1, 0}, {6, 7}, {2, 9}, {1, 1}};
    int failures = 0;
    for (size_t fi = 0; fi < fillers().size(); ++fi) {
        const Filler& f = fillers()[fi];
        Random rnd(0xC0DE0000u + uint32_t(fi));
        std::vector<int32_t> counts;
        for (int32_t n = 0; n <= 40; ++n) counts.push_back(n);
        counts.push_back(640);
        for (int32_t count : counts) {
            for (const auto& pair : pairs) {
                for (int rep = 0; rep < 3 && failures < 10; ++rep) {
                    const int32_t zwrite = rnd.range(0, 1);
                    const int32_t zfunc = rnd.chance(70) ? 2 : rnd.range(0, 8);
                    const auto c =
                        random_case(rnd, f, count, pair[0], pair[1], zfunc, rnd.chance(85), zwrite);
                    const auto r = matches_reference(f, c);
                    EXPECT_TRUE(r);
                    failures += !r;
                }
            }
        }
    }
}
