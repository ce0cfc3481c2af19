#include "Stream/Converter/VemoGIFConverter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plain GIF LZW with the decoder's early change; without clear_when_full the table is left full
// and codes keep coming, as some encoders do.
Bytes lzw_encode(const std::vector<uint8_t>& indices, unsigned min_code_size, bool clear_when_full = true) {
    const unsigned clear = 1u << min_code_size;
    Bytes out;
    uint32_t acc = 0;
    unsigned nbits = 0;
    auto put = [&](unsigned code, unsigned size) {
        acc |= code << nbits;
        nbits += size;
        while (nbits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            nbits -= 8;
        }
    };
    std::map<std::pair<int, uint8_t>, unsigned> table;
    unsigned next_code = 0, size = 0;
    auto reset = [&] {
        table.clear();
        next_code = clear + 2;
        size = min_code_size + 1;
    };
    reset();
    put(clear, size);
    int current = -1;
    for (uint8_t ix : indices) {
        if (current < 0) {
            current = ix;
            continue;
        }
        auto found = table.find({current, ix});
        if (found != table.end()) {
            current = int(found->second);
            continue;
        }
        put(unsigned(current), size);
        if (next_code < 4096) {
            table[{current, ix}] = next_code++;
            if (next_code - 1 == (1u << size) && size < 12) ++size;
        } else if (clear_when_full) {
            put(clear, size);
            reset();
        }
        current = ix;
    }
    if (current >= 0) {
        put(unsigned(current), size);
        if (next_code == (1u << size) && size < 12) ++size;
    }
    put(clear + 1, size);
    if (nbits) out.push_back(uint8_t(acc));
    return out;
}

Bytes sub_blocks(const Bytes& data, size_t block = 255) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += block) {
        const size_t n = std::min(block, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    return out;
}

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

struct GifSpec {
    unsigned screen_w = 0, screen_h = 0;
    unsigned x = 0, y = 0, w = 0, h = 0;
    std::vector<std::array<uint8_t, 3>> global, local;  // sizes must be powers of two from 2
    uint8_t background = 0;
    bool interlace = false;
    Bytes before_image;
    uint8_t min_code_size = 2;
    Bytes lzw;  // the code stream, packed into sub-blocks
    bool raw_data = false;  // lzw already holds the sub-blocks
};

unsigned size_field(size_t n) {
    unsigned f = 0;
    while ((2u << f) < n) ++f;
    return f;
}

Bytes gif_of(const GifSpec& s) {
    Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
    put16(g, s.screen_w ? s.screen_w : s.w);
    put16(g, s.screen_h ? s.screen_h : s.h);
    g.push_back(s.global.empty() ? 0 : uint8_t(0xF0 | size_field(s.global.size())));
    g.push_back(s.background);
    g.push_back(0);
    for (const auto& c : s.global) g.insert(g.end(), c.begin(), c.end());
    g.insert(g.end(), s.before_image.begin(), s.before_image.end());
    g.push_back(',');
    put16(g, s.x);
    put16(g, s.y);
    put16(g, s.w);
    put16(g, s.h);
    g.push_back(uint8_t((s.interlace ? 0x40 : 0) | (s.local.empty() ? 0 : 0x80 | size_field(s.local.size()))));
    for (const auto& c : s.local) g.insert(g.end(), c.begin(), c.end());
    g.push_back(s.min_code_size);
    const Bytes blocks = s.raw_data ? s.lzw : sub_blocks(s.lzw);
    g.insert(g.end(), blocks.begin(), blocks.end());
    g.push_back(';');
    return g;
}

Bytes graphic_control(uint8_t transparent_index, bool on = true) {
    return {0x21, 0xF9, 0x04, uint8_t(on ? 1 : 0), 0, 0, transparent_index, 0};
}

std::vector<std::array<uint8_t, 3>> colours(unsigned n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::array<uint8_t, 3>> c(n);
    for (auto& e : c) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return c;
}

// Packs codes of the given sizes least significant bit first.
Bytes pack_codes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    Bytes out;
    uint32_t acc = 0;
    unsigned nbits = 0;
    for (auto [code, size] : codes) {
        acc |= code << nbits;
        nbits += size;
        while (nbits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            nbits -= 8;
        }
    }
    if (nbits) out.push_back(uint8_t(acc));
    return out;
}

// Reads bytes through the format choice into the canvas, as the canvas does with a stream that
// holds no canvas record; returns the canvas's pixels.
Bytes decode(const Bytes& file, VemoCanvas& canvas, bool reverse = false) {
    auto s = stream_of(file);
    s->reverse_bytes = reverse;
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    if (!reader) ADD_FAILURE() << "no reader chosen";
    if (!reader) return {};
    EXPECT_NE(dynamic_cast<VemoGIFConverter*>(reader.get()), nullptr);
    reader->convert();
    EXPECT_EQ(s->reverse_bytes, reverse);
    Bytes px(size_t(canvas.width) * size_t(canvas.height) * 4);
    if (!px.empty()) {
        canvas.lock(1);
        std::memcpy(px.data(), canvas.pixels, px.size());
        canvas.unlock();
    }
    return px;
}

std::array<uint8_t, 4> pixel(const Bytes& px, VemoLong width, VemoLong x, VemoLong y) {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

std::array<uint8_t, 4> opaque(const std::array<uint8_t, 3>& c) { return {c[0], c[1], c[2], 255}; }

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const std::string data_dir = std::string(VEMO_TEST_DATA_DIR) + "/gif/";

struct CorpusFile {
    std::string name;
    VemoLong width, height;
};

std::vector<CorpusFile> corpus() {
    std::vector<CorpusFile> files;
    std::ifstream manifest(data_dir + "manifest.txt");
    CorpusFile f;
    while (manifest >> f.name >> f.width >> f.height) files.push_back(f);
    return files;
}

// Decodes one file of the corpus and compares it with the independent decoder's pixels.
void expect_corpus_file_decodes(const CorpusFile& f) {
    SCOPED_TRACE(f.name);
    const Bytes packed = read_file(data_dir + f.name + ".rgba.z");
    Bytes expected(size_t(f.width) * size_t(f.height) * 4);
    uLongf n = uLongf(expected.size());
    ASSERT_EQ(uncompress(expected.data(), &n, packed.data(), uLong(packed.size())), Z_OK);
    ASSERT_EQ(n, expected.size());
    VemoCanvas canvas;
    const Bytes got = decode(read_file(data_dir + f.name + ".gif"), canvas);
    ASSERT_EQ(canvas.width, f.width);
    ASSERT_EQ(canvas.height, f.height);
    EXPECT_TRUE(got == expected);
}

}  // namespace

TEST(VemoGIFConverter, BothVersionsAreChosenByTheirMagic) {
    for (const char* version : {"87a", "89a"}) {
        Bytes b = {'G', 'I', 'F', '8', uint8_t(version[1]), uint8_t(version[2])};
        auto s = stream_of(b);
        VemoCanvas canvas;
        auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
        EXPECT_NE(dynamic_cast<VemoGIFConverter*>(reader.get()), nullptr) << version;
        EXPECT_EQ(s->getposition(), 4);
    }
}

TEST(VemoGIFConverter, CorpusMatchesAnIndependentDecoder) {
    const auto files = corpus();
    ASSERT_GE(files.size(), 15u);
    for (const CorpusFile& f : files) expect_corpus_file_decodes(f);
}

// Once codes 0 to 4095 are all defined, GIF89a lets an encoder go on with 12-bit codes and no
// clear code: noise at 256 colours whose table stays full to the end, and the same noise with the
// clear code coming 300 codes after the table filled.
TEST(VemoGIFConverter, AFullCodeTableDecodesOnUntilAClearCode) {
    for (const char* name : {"h_noise256_full_table", "h_noise256_late_clear"}) expect_corpus_file_decodes({name, 100, 60});

    // The same from this file's own encoder, checked against the indices it was given.
    std::mt19937 rng(29);
    std::vector<uint8_t> idx(100 * 60);
    for (auto& v : idx) v = uint8_t(rng());
    GifSpec s;
    s.w = 100, s.h = 60, s.global = colours(256, 31), s.min_code_size = 8;
    s.lzw = lzw_encode(idx, 8, false);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    ASSERT_EQ(canvas.width, 100);
    for (size_t i = 0; i < idx.size(); ++i)
        ASSERT_EQ(pixel(px, 100, VemoLong(i % 100), VemoLong(i / 100)), opaque(s.global[idx[i]])) << i;
}

// The size is refused before the canvas is made when the data left could not give that many
// pixels: the k-th code after a clear stands for at most k pixels, a 12-bit code for at most 4096.
// The densest stream there is (one colour, every string one longer than the last) still reads.
TEST(VemoGIFConverter, ASmallFileCannotClaimAHugeCanvas) {
    const auto pal = colours(4, 33);
    GifSpec dense;
    dense.w = 1000, dense.h = 1000, dense.global = pal;
    dense.lzw = lzw_encode(std::vector<uint8_t>(1000 * 1000, 1), 2);
    ASSERT_LT(dense.lzw.size(), 2000u);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(dense), canvas);
    ASSERT_EQ(canvas.width, 1000);
    EXPECT_EQ(pixel(px, 1000, 0, 0), opaque(pal[1]));
    EXPECT_EQ(pixel(px, 1000, 999, 999), opaque(pal[1]));

    // A valid stream of about 100 bytes, which ends long before the canvas is full, for a million
    // pixels: it was read as a few pixels on the background.
    std::mt19937 rng(37);
    std::vector<uint8_t> few(300);
    for (auto& v : few) v = uint8_t(rng() % 4);
    GifSpec sparse = dense;
    sparse.lzw = lzw_encode(few, 2);
    ASSERT_LT(sparse.lzw.size(), 120u);
    EXPECT_EQ(error_id_of([&] { decode(gif_of(sparse), canvas); }), vrx_Err_BadFormat);
    EXPECT_EQ(canvas.width, 0);
}

TEST(VemoGIFConverter, TransparentIndexGetsAlphaZeroAndEverythingElseIsOpaque) {
    const auto pal = colours(8, 3);
    std::vector<uint8_t> idx;
    for (unsigned i = 0; i < 48; ++i) idx.push_back(uint8_t((i * 5) % 8));
    GifSpec s;
    s.w = 8, s.h = 6, s.global = pal, s.min_code_size = 3, s.lzw = lzw_encode(idx, 3);
    s.before_image = graphic_control(5, false);  // replaced by the later block
    const Bytes later = graphic_control(3);
    s.before_image.insert(s.before_image.end(), later.begin(), later.end());
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    for (unsigned i = 0; i < idx.size(); ++i) {
        const auto p = pixel(px, 8, i % 8, i / 8);
        const auto& c = pal[idx[i]];
        EXPECT_EQ(p, (std::array<uint8_t, 4>{c[0], c[1], c[2], uint8_t(idx[i] == 3 ? 0 : 255)})) << i;
    }
}

TEST(VemoGIFConverter, InterlacedRowsComeInTheFourPassOrder) {
    // One distinct colour per row in stored order: stored row k lands on rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const auto pal = colours(16, 7);
    std::vector<uint8_t> idx(10);
    for (uint8_t k = 0; k < 10; ++k) idx[k] = k;
    GifSpec s;
    s.w = 1, s.h = 10, s.local = pal, s.interlace = true, s.min_code_size = 4, s.lzw = lzw_encode(idx, 4);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(pixel(px, 1, 0, order[k]), opaque(pal[k])) << k;
}

TEST(VemoGIFConverter, TheSmallestCodeStreamGivesTwoPixels) {
    // Minimum code size 2: clear (4), 0, 1, end (5), three bits each.
    const auto pal = colours(4, 9);
    GifSpec s;
    s.w = 2, s.h = 1, s.global = pal, s.lzw = {0x44, 0x0A};
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    EXPECT_EQ(pixel(px, 2, 0, 0), opaque(pal[0]));
    EXPECT_EQ(pixel(px, 2, 1, 0), opaque(pal[1]));
}

TEST(VemoGIFConverter, ImageOffsetsAreIgnoredAndTheCanvasHasTheImageSize) {
    const auto pal = colours(4, 11);
    GifSpec s;
    s.screen_w = 20, s.screen_h = 20, s.x = 5, s.y = 7, s.w = 3, s.h = 2, s.global = pal;
    s.lzw = lzw_encode({0, 1, 2, 3, 2, 1}, 2);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    EXPECT_EQ(canvas.width, 3);
    EXPECT_EQ(canvas.height, 2);
    EXPECT_EQ(pixel(px, 3, 0, 1), opaque(pal[3]));
}

TEST(VemoGIFConverter, DataEndingEarlyLeavesTheBackgroundOfTheLocalTable) {
    // The sub-blocks end before the end code: the pixels decoded so far stay and the rest keep
    // the background, taken from the local table that replaced the global one.
    const auto global = colours(4, 13);
    const auto local = colours(4, 14);
    GifSpec s;
    // Five codes fill 15 bits; the one padding bit left is too short for another code.
    s.w = 6, s.h = 1, s.global = global, s.local = local, s.background = 2;
    s.lzw = pack_codes({{4, 3}, {0, 3}, {1, 3}, {1, 3}, {0, 3}});
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    const int want[6] = {0, 1, 1, 0, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(px, 6, i, 0), opaque(local[want[i]])) << i;

    // A transparent background index makes the background transparent too.
    s.before_image = graphic_control(2);
    const Bytes px2 = decode(gif_of(s), canvas);
    EXPECT_EQ(pixel(px2, 6, 5, 0), (std::array<uint8_t, 4>{local[2][0], local[2][1], local[2][2], 0}));
}

TEST(VemoGIFConverter, PixelsBeyondTheLastAreDroppedAndClearCodesRestartTheTable) {
    const auto pal = colours(4, 15);
    GifSpec s;
    s.w = 2, s.h = 1, s.global = pal;
    // clear, 3, 2, clear, 1, 6 (= "1 1", defined by the code itself), 0, end
    s.lzw = pack_codes({{4, 3}, {3, 3}, {2, 3}, {4, 3}, {1, 3}, {6, 3}, {0, 3}, {5, 3}});
    VemoCanvas canvas;
    Bytes px = decode(gif_of(s), canvas);
    EXPECT_EQ(pixel(px, 2, 0, 0), opaque(pal[3]));
    EXPECT_EQ(pixel(px, 2, 1, 0), opaque(pal[2]));
    s.w = 5;
    px = decode(gif_of(s), canvas);
    const int want[5] = {3, 2, 1, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel(px, 5, i, 0), opaque(pal[want[i]])) << i;
}

TEST(VemoGIFConverter, IndicesBeyondTheTableAreOpaqueBlack) {
    const auto pal = colours(2, 17);
    GifSpec s;
    s.w = 3, s.h = 1, s.global = pal, s.min_code_size = 3, s.lzw = lzw_encode({1, 7, 0}, 3);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    EXPECT_EQ(pixel(px, 3, 0, 0), opaque(pal[1]));
    EXPECT_EQ(pixel(px, 3, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// A local table smaller than the global one: the frame's colours come from the local table
// alone, so an index past it (in the pixels or as the background) is opaque black, never the
// global colour left at that place.
TEST(VemoGIFConverter, IndicesBeyondASmallerLocalTableAreOpaqueBlackNotGlobalColours) {
    const std::array<uint8_t, 4> black = {0, 0, 0, 255};
    const auto local = colours(2, 31);
    struct Case {
        std::vector<std::array<uint8_t, 3>> global;
        uint8_t background;
        uint8_t min_code_size;
        std::vector<uint8_t> indices;
    };
    const Case cases[] = {
        {colours(4, 30), 3, 2, {0, 1, 3}},
        {colours(4, 30), 2, 2, {1, 2, 0}},
        {colours(256, 32), 200, 8, {1, 200, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.global.size() << " global entries, background " << int(c.background));
        GifSpec s;
        // Five pixels, three coded: the last two keep the background.
        s.w = 5, s.h = 1, s.global = c.global, s.local = local, s.background = c.background;
        s.min_code_size = c.min_code_size, s.lzw = lzw_encode(c.indices, c.min_code_size);
        VemoCanvas canvas;
        const Bytes px = decode(gif_of(s), canvas);
        ASSERT_EQ(canvas.width, 5);
        for (int i = 0; i < 3; ++i) {
            const uint8_t ix = c.indices[size_t(i)];
            EXPECT_EQ(pixel(px, 5, i, 0), ix < 2 ? opaque(local[ix]) : black) << "pixel " << i;
        }
        for (int i = 3; i < 5; ++i) EXPECT_EQ(pixel(px, 5, i, 0), black) << "background pixel " << i;

        // A transparent index past the table is transparent black.
        s.before_image = graphic_control(c.background);
        const Bytes px2 = decode(gif_of(s), canvas);
        EXPECT_EQ(pixel(px2, 5, 4, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    }
}

TEST(VemoGIFConverter, AFileWithoutColourTablesReadsAsOpaqueBlack) {
    // Neither a global nor a local table: a legal file, whose indices all name unset entries;
    // transparency still applies.
    GifSpec s;
    s.w = 3, s.h = 1, s.lzw = lzw_encode({0, 1, 2}, 2);
    s.before_image = graphic_control(2);
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    ASSERT_EQ(canvas.width, 3);
    ASSERT_EQ(canvas.height, 1);
    EXPECT_EQ(pixel(px, 3, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 3, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 3, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(VemoGIFConverter, AnEmptyGraphicControlBlockEndsAtItsTerminator) {
    // Its zero size is the extension's terminator; the image separator follows at once.
    const auto pal = colours(4, 25);
    GifSpec s;
    s.w = 2, s.h = 1, s.global = pal, s.lzw = lzw_encode({3, 1}, 2);
    s.before_image = graphic_control(3);
    s.before_image.insert(s.before_image.end(), {0x21, 0xF9, 0x00});
    VemoCanvas canvas;
    const Bytes px = decode(gif_of(s), canvas);
    ASSERT_EQ(canvas.width, 2);
    EXPECT_EQ(pixel(px, 2, 0, 0), (std::array<uint8_t, 4>{pal[3][0], pal[3][1], pal[3][2], 0}));
    EXPECT_EQ(pixel(px, 2, 1, 0), opaque(pal[1]));
}

TEST(VemoGIFConverter, AnEmptyImageGivesAnEmptyCanvas) {
    GifSpec s;
    s.w = 0, s.h = 5, s.global = colours(4, 1), s.lzw = pack_codes({{4, 3}, {5, 3}});
    VemoCanvas canvas;
    decode(gif_of(s), canvas);
    EXPECT_EQ(canvas.width, 0);
    EXPECT_EQ(canvas.height, 5);
    EXPECT_EQ(canvas.pixels, nullptr);
}

TEST(VemoGIFConverter, TheStreamsByteOrderFlagIsLeftAsItWas) {
    // GIF's little-endian sizes read the same whatever the flag says.
    const auto pal = colours(4, 19);
    GifSpec s;
    s.w = 300, s.h = 2, s.global = pal, s.lzw = lzw_encode(std::vector<uint8_t>(600, 2), 2);
    for (bool reverse : {false, true}) {
        VemoCanvas canvas;
        const Bytes px = decode(gif_of(s), canvas, reverse);
        EXPECT_EQ(canvas.width, 300);
        EXPECT_EQ(pixel(px, 300, 299, 1), opaque(pal[2]));
    }
}

TEST(VemoGIFConverter, MalformedFilesRaiseBadFormatAndLeaveTheCanvasEmpty) {
    const auto pal = colours(4, 21);
    struct Case {
        const char* what;
        GifSpec spec;
    };
    std::vector<Case> cases;
    auto base = [&] {
        GifSpec s;
        s.w = 4, s.h = 2, s.global = pal, s.lzw = lzw_encode({0, 1, 2, 3, 3, 2, 1, 0}, 2);
        return s;
    };
    {
        GifSpec s = base();
        s.lzw = pack_codes({{4, 3}, {7, 3}, {5, 3}});
        cases.push_back({"first code not yet defined", s});
    }
    {
        GifSpec s = base();
        s.lzw = pack_codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}});
        cases.push_back({"code beyond the next free one", s});
    }
    for (uint8_t m : {0, 9, 12, 255}) {
        GifSpec s = base();
        s.min_code_size = m;
        cases.push_back({"minimum code size out of range", s});
    }
    for (unsigned side : {65535u, 20000u, 16384u}) {
        GifSpec s = base();
        s.w = side, s.h = side;
        cases.push_back({"huge dimensions", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VemoCanvas canvas;
        canvas.create(5, 5, nullptr);
        EXPECT_EQ(error_id_of([&] { decode(gif_of(c.spec), canvas); }), vrx_Err_BadFormat);
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }

    // Neither an image nor anything else after the header.
    const Bytes no_image = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    VemoCanvas canvas;
    EXPECT_EQ(error_id_of([&] { decode(no_image, canvas); }), vrx_Err_BadFormat);
}

TEST(VemoGIFConverter, TruncatedAnywhereRaisesBadFormat) {
    // Only the data's terminator and the trailer may be missing: the end code came before them.
    std::vector<Bytes> files;
    for (const char* name : {"h_extensions", "p_pal16_interlaced", "h_local_offset", "h_small_blocks"})
        files.push_back(read_file(data_dir + name + ".gif"));
    for (const Bytes& full : files) {
        ASSERT_GT(full.size(), 20u);
        VemoCanvas reference;
        const Bytes want = decode(full, reference);
        for (size_t n = 4; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            const Bytes cut(full.begin(), full.begin() + long(n));
            VemoCanvas canvas;
            if (n < full.size() - 2) {
                EXPECT_EQ(error_id_of([&] { decode(cut, canvas); }), vrx_Err_BadFormat);
                EXPECT_EQ(canvas.width, 0);
            } else {
                EXPECT_TRUE(decode(cut, canvas) == want);
            }
        }
    }
}
