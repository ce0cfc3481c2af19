#include "Stream/Converter/VemoPICConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;  // R, G, B, A

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

struct Packet {
    uint8_t type;
    uint8_t mask;
    uint8_t size = 8;
};

// The 104-byte header and the packet chain of a picture, laid out byte by byte.
Bytes pic_header(int16_t w, int16_t h, const std::vector<Packet>& packets, int16_t fields = 3,
                 uint32_t id = 0x50494354) {
    Bytes b = {0x53, 0x80, 0xF6, 0x34};
    put32(b, 0x40600000);  // version 3.5 as a float
    const char comment[] = "written by the test";
    for (size_t i = 0; i < 80; ++i) b.push_back(i < sizeof comment ? uint8_t(comment[i]) : 0);
    put32(b, id);
    put16(b, uint16_t(w));
    put16(b, uint16_t(h));
    put32(b, 0x3F800000);  // ratio 1.0
    put16(b, uint16_t(fields));
    put16(b, 0);
    for (size_t i = 0; i < packets.size(); ++i) {
        b.push_back(i + 1 < packets.size() ? 1 : 0);
        b.push_back(packets[i].size);
        b.push_back(packets[i].type);
        b.push_back(packets[i].mask);
    }
    return b;
}

// The channel values of one pixel that a packet's mask selects, in red, green, blue, alpha order.
Bytes channels_of(const Pixel& p, uint8_t mask) {
    Bytes v;
    static constexpr uint8_t bits[4] = {0x80, 0x40, 0x20, 0x10};
    for (int c = 0; c < 4; ++c)
        if (mask & bits[c]) v.push_back(p[size_t(c)]);
    return v;
}

// An independent encoder of one packet's data for one line.
Bytes encode_raw(const std::vector<Pixel>& line, uint8_t mask) {
    Bytes b;
    for (const Pixel& p : line) {
        const Bytes v = channels_of(p, mask);
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

Bytes encode_pure(const std::vector<Pixel>& line, uint8_t mask) {
    Bytes b;
    size_t i = 0;
    while (i < line.size()) {
        const Bytes v = channels_of(line[i], mask);
        size_t n = 1;
        while (i + n < line.size() && n < 255 && channels_of(line[i + n], mask) == v) ++n;
        b.push_back(uint8_t(n));
        b.insert(b.end(), v.begin(), v.end());
        i += n;
    }
    return b;
}

// Runs of 2 to 128 use the short repeat, longer runs the 16-bit one, the rest literals.
Bytes encode_mixed(const std::vector<Pixel>& line, uint8_t mask) {
    Bytes b;
    size_t i = 0;
    while (i < line.size()) {
        const Bytes v = channels_of(line[i], mask);
        size_t n = 1;
        while (i + n < line.size() && n < 65535 && channels_of(line[i + n], mask) == v) ++n;
        if (n > 128) {
            b.push_back(0x80);
            put16(b, uint16_t(n));
            b.insert(b.end(), v.begin(), v.end());
            i += n;
        } else if (n >= 2) {
            b.push_back(uint8_t(n + 127));
            b.insert(b.end(), v.begin(), v.end());
            i += n;
        } else {
            size_t lit = 1;
            while (i + lit < line.size() && lit < 128 &&
                   !(i + lit + 1 < line.size() && channels_of(line[i + lit], mask) == channels_of(line[i + lit + 1], mask)))
                ++lit;
            b.push_back(uint8_t(lit - 1));
            for (size_t k = 0; k < lit; ++k) {
                const Bytes lv = channels_of(line[i + k], mask);
                b.insert(b.end(), lv.begin(), lv.end());
            }
            i += lit;
        }
    }
    return b;
}

using Image = std::vector<std::vector<Pixel>>;

Bytes encode_picture(const Image& img, const std::vector<Packet>& packets) {
    Bytes b = pic_header(int16_t(img.empty() ? 0 : img[0].size()), int16_t(img.size()), packets);
    for (const auto& line : img) {
        for (const Packet& p : packets) {
            const Bytes d = p.type == 0 ? encode_raw(line, p.mask)
                            : p.type == 1 ? encode_pure(line, p.mask)
                                          : encode_mixed(line, p.mask);
            b.insert(b.end(), d.begin(), d.end());
        }
    }
    return b;
}

// Reads bytes through the format choice, as a canvas does.
void read_through_choice(const Bytes& bytes, VemoCanvas& canvas) {
    auto s = stream_of(bytes);
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    ASSERT_NE(dynamic_cast<VemoPICConverter*>(reader.get()), nullptr);
    reader->convert();
}

Pixel pixel_at(VemoCanvas& canvas, VemoLong x, VemoLong y) {
    canvas.lock(1);
    Pixel p;
    std::memcpy(p.data(), reinterpret_cast<const uint8_t*>(canvas.pixels) + (size_t(y) * size_t(canvas.width) + size_t(x)) * 4, 4);
    canvas.unlock();
    return p;
}

Image canvas_image(VemoCanvas& canvas) {
    Image img(size_t(canvas.height), std::vector<Pixel>(size_t(canvas.width)));
    canvas.lock(1);
    const auto* px = reinterpret_cast<const uint8_t*>(canvas.pixels);
    for (size_t y = 0; y < img.size(); ++y)
        for (size_t x = 0; x < img[y].size(); ++x) std::memcpy(img[y][x].data(), px + (y * img[y].size() + x) * 4, 4);
    canvas.unlock();
    return img;
}

// A picture with runs of every length the encoders treat differently, and some noise.
Image test_image(size_t w, size_t h) {
    Image img(h, std::vector<Pixel>(w));
    uint32_t seed = 12345;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool noisy = (x / 7 + y) % 3 == 0;
            const uint8_t r = noisy ? uint8_t(seed >> 24) : uint8_t(x / 150);
            img[y][x] = {r, uint8_t(y * 9), uint8_t(noisy ? seed >> 16 : 77), uint8_t(noisy ? seed >> 8 : x / 40)};
        }
    }
    return img;
}

Image with_alpha(Image img, uint8_t a) {
    for (auto& line : img)
        for (Pixel& p : line) p[3] = a;
    return img;
}

}  // namespace

TEST(VemoPICConverter, ChosenByItsMagicStandingBehindIt) {
    auto s = stream_of({0x53, 0x80, 0xF6, 0x34, 0x40, 0x60});
    VemoCanvas canvas;
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    EXPECT_NE(dynamic_cast<VemoPICConverter*>(reader.get()), nullptr);
    EXPECT_EQ(s->getposition(), 4);
    for (const Bytes& other : {Bytes{0x53, 0x80, 0xF6, 0x35}, Bytes{0x34, 0xF6, 0x80, 0x53}, Bytes{0x53, 0x80, 0xF6}}) {
        auto o = stream_of(other);
        EXPECT_EQ(VemoCanvasConverter::create_best_converter(o.get(), &canvas), nullptr);
    }
}

TEST(VemoPICConverter, EveryPacketKindGivesTheExactPixels) {
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        bool alpha_from_file;
    };
    const Case cases[] = {
        {"raw rgb", {{0, 0xE0}}, false},
        {"pure rgb", {{1, 0xE0}}, false},
        {"mixed rgb", {{2, 0xE0}}, false},
        {"raw rgba", {{0, 0xF0}}, true},
        {"pure rgba", {{1, 0xF0}}, true},
        {"mixed rgba", {{2, 0xF0}}, true},
        {"mixed rgb + mixed alpha", {{2, 0xE0}, {2, 0x10}}, true},
        {"raw rgb + pure alpha", {{0, 0xE0}, {1, 0x10}}, true},
        {"one packet per channel", {{2, 0x80}, {1, 0x40}, {0, 0x20}, {2, 0x10}}, true},
        {"channels in another packet order", {{1, 0x10}, {0, 0x20}, {2, 0xC0}}, true},
    };
    // Wide enough for the 16-bit repeat, narrow lines for single pixels.
    for (const auto& [w, h] : {std::pair<size_t, size_t>{700, 6}, {1, 3}, {2, 2}, {129, 4}, {300, 1}}) {
        const Image img = test_image(w, h);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            VemoCanvas canvas;
            read_through_choice(encode_picture(img, c.packets), canvas);
            ASSERT_EQ(canvas.width, VemoLong(w));
            ASSERT_EQ(canvas.height, VemoLong(h));
            EXPECT_EQ(canvas.flags & vrc_CanvasARGB, 0u);
            EXPECT_EQ(canvas_image(canvas), c.alpha_from_file ? img : with_alpha(img, 255));
        }
    }
}

TEST(VemoPICConverter, ChannelsNoPacketProvidesStayZeroAndOpaque) {
    const Image img = test_image(5, 2);
    VemoCanvas canvas;
    read_through_choice(encode_picture(img, {{0, 0x40}}), canvas);
    Image expected = img;
    for (auto& line : expected)
        for (Pixel& p : line) p = {0, p[1], 0, 255};
    EXPECT_EQ(canvas_image(canvas), expected);

    // Alpha without colour: black with the file's alpha.
    read_through_choice(encode_picture(img, {{2, 0x10}}), canvas);
    for (auto& line : expected)
        for (size_t x = 0; x < line.size(); ++x) line[x] = {0, 0, 0, img[&line - &expected[0]][x][3]};
    EXPECT_EQ(canvas_image(canvas), expected);
}

TEST(VemoPICConverter, SixteenBitRepeatFillsThreeHundredPixels) {
    Bytes b = pic_header(310, 1, {{2, 0xE0}});
    for (uint8_t v : {0x80, 0x01, 0x2C, 10, 20, 30}) b.push_back(v);
    b.push_back(9);  // ten literal pixels
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 3; ++c) b.push_back(uint8_t(i * 3 + c));
    VemoCanvas canvas;
    read_through_choice(b, canvas);
    const Image img = canvas_image(canvas);
    for (size_t x = 0; x < 300; ++x) ASSERT_EQ(img[0][x], (Pixel{10, 20, 30, 255})) << x;
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(img[0][300 + i], (Pixel{uint8_t(i * 3), uint8_t(i * 3 + 1), uint8_t(i * 3 + 2), 255}));
}

TEST(VemoPICConverter, PureCountThreeFillsThreePixels) {
    Bytes b = pic_header(5, 1, {{1, 0xE0}});
    for (uint8_t v : {3, 10, 20, 30, 2, 1, 2, 3}) b.push_back(v);
    VemoCanvas canvas;
    read_through_choice(b, canvas);
    EXPECT_EQ(canvas_image(canvas)[0], (std::vector<Pixel>{{10, 20, 30, 255},
                                                           {10, 20, 30, 255},
                                                           {10, 20, 30, 255},
                                                           {1, 2, 3, 255},
                                                           {1, 2, 3, 255}}));
}

TEST(VemoPICConverter, PureCountBeyondTheLineStopsAtItsEnd) {
    // A count of 200 on a 4-pixel line fills the line; the next line starts on the next byte.
    Bytes b = pic_header(4, 2, {{1, 0xE0}});
    for (uint8_t v : {200, 5, 6, 7, 4, 8, 9, 10}) b.push_back(v);
    VemoCanvas canvas;
    read_through_choice(b, canvas);
    const Image img = canvas_image(canvas);
    for (size_t x = 0; x < 4; ++x) {
        EXPECT_EQ(img[0][x], (Pixel{5, 6, 7, 255}));
        EXPECT_EQ(img[1][x], (Pixel{8, 9, 10, 255}));
    }
}

TEST(VemoPICConverter, ShortRepeatAndLiteralBoundaries) {
    // 0x81 repeats twice, 0xFF 128 times, 0x7F is 128 literal pixels.
    Bytes b = pic_header(258, 1, {{2, 0x80}});
    for (uint8_t v : {0x81, 1, 0xFF, 2, 0x7F}) b.push_back(v);
    for (int i = 0; i < 128; ++i) b.push_back(uint8_t(100 + i));
    VemoCanvas canvas;
    read_through_choice(b, canvas);
    const Image img = canvas_image(canvas);
    for (size_t x = 0; x < 258; ++x) {
        const uint8_t want = x < 2 ? 1 : x < 130 ? 2 : uint8_t(100 + x - 130);
        ASSERT_EQ(img[0][x], (Pixel{want, 0, 0, 255})) << x;
    }
}

TEST(VemoPICConverter, NoPictureLeavesTheCanvasEmptyWithoutError) {
    const Image img = test_image(3, 2);
    Bytes wrong_id = encode_picture(img, {{0, 0xE0}});
    wrong_id[88] = 'X';
    Bytes no_fields = pic_header(3, 2, {{0, 0xE0}}, 0);
    const Bytes pixels = encode_raw(img[0], 0xE0);
    no_fields.insert(no_fields.end(), pixels.begin(), pixels.end());
    Bytes zero_width = pic_header(0, 5, {{2, 0xE0}});
    Bytes zero_height = pic_header(7, 0, {{2, 0xE0}});
    for (const Bytes& b : {wrong_id, no_fields, zero_width, zero_height}) {
        VemoCanvas canvas;
        canvas.create(4, 4, nullptr);
        EXPECT_EQ(error_id_of([&] { read_through_choice(b, canvas); }), -1);
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
}

TEST(VemoPICConverter, DataEndingInLineFiveKeepsLinesZeroToFour) {
    const Image img = test_image(40, 9);
    for (const Packet& p : {Packet{0, 0xE0}, Packet{1, 0xE0}, Packet{2, 0xE0}}) {
        SCOPED_TRACE(int(p.type));
        Bytes b = pic_header(40, 9, {p});
        size_t line_five_end = 0;
        for (size_t y = 0; y < 9; ++y) {
            const Bytes d = p.type == 0 ? encode_raw(img[y], p.mask)
                            : p.type == 1 ? encode_pure(img[y], p.mask)
                                          : encode_mixed(img[y], p.mask);
            b.insert(b.end(), d.begin(), d.end());
            if (y == 5) line_five_end = b.size();
        }
        // Every cut inside line 5 (the bytes of lines 0 to 4 complete) keeps those lines only.
        const size_t line_five_start = line_five_end - (p.type == 0 ? 120 : 0);
        for (size_t cut = (p.type == 0 ? line_five_start : line_five_end - 3); cut < line_five_end; ++cut) {
            Bytes t(b.begin(), b.begin() + long(cut));
            VemoCanvas canvas;
            EXPECT_EQ(error_id_of([&] { read_through_choice(t, canvas); }), -1);
            ASSERT_EQ(canvas.width, 40);
            ASSERT_EQ(canvas.height, 9);
            const Image got = canvas_image(canvas);
            for (size_t y = 0; y < 5; ++y) EXPECT_EQ(got[y], with_alpha(img, 255)[y]) << y;
            for (size_t y = 5; y < 9; ++y)
                for (const Pixel& px : got[y]) ASSERT_EQ(px, (Pixel{0, 0, 0, 255})) << y;
        }
    }
}

TEST(VemoPICConverter, EveryTruncationIsSafe) {
    // Cuts in the header, and cuts that leave fewer scan bytes than the most compact coding of
    // the four lines needs, raise "Bad format" with the canvas empty; other cuts in the scan data
    // keep the complete lines before them and never an error.
    const Image img = test_image(150, 4);
    struct Case {
        std::vector<Packet> packets;
        size_t least;  // scan bytes of four lines in their most compact coding
    };
    // 150 pixels: three channels take a mixed 16-bit repeat (6 bytes), one channel a pure run
    // (2 bytes), four channels a pure run (5 bytes).
    const Case cases[] = {{{{2, 0xE0}, {1, 0x10}}, 4 * (4 + 2)}, {{{0, 0xF0}}, 4 * 5}};
    for (const Case& c : cases) {
        const std::vector<Packet>& packets = c.packets;
        const Bytes full = encode_picture(img, packets);
        const size_t header_end = 104 + 4 * packets.size();
        for (size_t cut = 4; cut < full.size(); ++cut) {
            Bytes t(full.begin(), full.begin() + long(cut));
            VemoCanvas canvas;
            const int err = error_id_of([&] { read_through_choice(t, canvas); });
            if (cut < header_end + c.least) {
                ASSERT_EQ(err, int(vrx_Err_BadFormat)) << cut;
                ASSERT_EQ(canvas.width, 0);
                ASSERT_EQ(canvas.height, 0);
            } else {
                ASSERT_EQ(err, -1) << cut;
                ASSERT_EQ(canvas.width, 150);
                const Image got = canvas_image(canvas);
                bool stopped = false;
                for (size_t y = 0; y < 4; ++y) {
                    if (got[y] != img[y]) stopped = true;
                    // Once a line is missing, every later line is untouched.
                    if (stopped) {
                        for (const Pixel& px : got[y]) ASSERT_EQ(px, (Pixel{0, 0, 0, 0})) << cut << " " << y;
                    }
                }
                ASSERT_TRUE(stopped) << cut;
            }
        }
    }
}

TEST(VemoPICConverter, RunsPassingTheLineEndStopTheReading) {
    struct Case {
        const char* name;
        Bytes line0;
    };
    const Case cases[] = {
        {"literal of 5 on a 4-pixel line", {0x04, 1, 2, 3, 4, 5}},
        {"short repeat of 5", {0x84, 9}},
        {"16-bit repeat of 300", {0x80, 0x01, 0x2C, 9}},
        {"16-bit repeat of 65535", {0x80, 0xFF, 0xFF, 9}},
        {"good start, then too much", {0x81, 7, 0x82, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = pic_header(4, 2, {{2, 0x80}});
        b.insert(b.end(), c.line0.begin(), c.line0.end());
        // A good second line that must not be read once the first one broke.
        for (uint8_t v : {0x83, 50}) b.push_back(v);
        VemoCanvas canvas;
        EXPECT_EQ(error_id_of([&] { read_through_choice(b, canvas); }), -1);
        ASSERT_EQ(canvas.width, 4);
        const Image got = canvas_image(canvas);
        for (const auto& line : got)
            for (const Pixel& px : line) EXPECT_EQ(px, (Pixel{0, 0, 0, 255}));
    }
}

TEST(VemoPICConverter, MalformedHeadersRaiseBadFormatAndLeaveTheCanvasEmpty) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes bad_type = pic_header(2, 2, {{3, 0xE0}});
    Bytes bad_type_later = pic_header(2, 2, {{2, 0xE0}, {0x0F, 0x10}});
    Bytes endless = pic_header(2, 2, {{2, 0x80}});
    endless.back() = 0x80;
    endless[104] = 1;  // chained, and nothing follows
    Bytes long_chain = pic_header(2, 2, std::vector<Packet>(VemoPICConverter::max_packets + 1, Packet{2, 0x80}));
    long_chain.resize(long_chain.size() + 1000, 0x81);
    Bytes cut_in_comment = pic_header(2, 2, {{2, 0xE0}});
    cut_in_comment.resize(60);
    Bytes negative_width = pic_header(-2, 2, {{2, 0xE0}});
    Bytes negative_height = pic_header(2, -1, {{2, 0xE0}});
    Bytes huge = pic_header(32767, 32767, {{2, 0xE0}});
    Bytes over_cap = pic_header(16385, 16384, {{2, 0xE0}});
    // 1 GiB of canvas that 20 bytes of scan data could never fill.
    Bytes unfillable = pic_header(16383, 16383, {{2, 0xE0}});
    unfillable.resize(unfillable.size() + 20, 0x80);
    const Case cases[] = {
        {"magic only", {0x53, 0x80, 0xF6, 0x34}},
        {"cut in the comment", cut_in_comment},
        {"bad packet type", bad_type},
        {"bad type in a later packet", bad_type_later},
        {"chain without end", endless},
        {"chain too long", long_chain},
        {"negative width", negative_width},
        {"negative height", negative_height},
        {"32767 x 32767", huge},
        {"just over the pixel cap", over_cap},
        {"16383 x 16383 with 20 bytes of data", unfillable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoCanvas canvas;
        canvas.create(3, 3, nullptr);
        EXPECT_EQ(error_id_of([&] { read_through_choice(c.bytes, canvas); }), int(vrx_Err_BadFormat));
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
    }
}

// The size check counts the most compact coding of every line: exactly that many bytes read,
// one fewer is refused before the canvas is made.
TEST(VemoPICConverter, ASizeTheBytesLeftCannotFillIsRefused) {
    struct Case {
        const char* name;
        int16_t width;
        Packet packet;
        Bytes line;  // the most compact coding of one line
    };
    const Case cases[] = {
        {"mixed 16-bit repeat", 300, {2, 0xE0}, {0x80, 0x01, 0x2C, 9, 8, 7}},
        {"mixed short repeat", 100, {2, 0xE0}, {127 + 100, 9, 8, 7}},
        {"pure runs", 300, {1, 0x80}, {255, 9, 45, 9}},
        {"raw single channel", 2, {0, 0x80}, {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes whole = pic_header(c.width, 3, {c.packet});
        for (int y = 0; y < 3; ++y) whole.insert(whole.end(), c.line.begin(), c.line.end());
        VemoCanvas canvas;
        EXPECT_EQ(error_id_of([&] { read_through_choice(whole, canvas); }), -1);
        EXPECT_EQ(canvas.width, c.width);
        EXPECT_EQ(pixel_at(canvas, c.width - 1, 2)[0], 9);
        const Bytes short_by_one(whole.begin(), whole.end() - 1);
        EXPECT_EQ(error_id_of([&] { read_through_choice(short_by_one, canvas); }), int(vrx_Err_BadFormat));
        EXPECT_EQ(canvas.width, 0);
    }
}

TEST(VemoPICConverter, AcceptsTheLongestChainAndPacketTypeHighBits) {
    // The type is the low four bits; the size byte is not used.
    std::vector<Packet> packets(VemoPICConverter::max_packets, Packet{0x21, 0x80, 16});
    packets.back() = Packet{0xF0, 0x40, 1};
    Bytes b = pic_header(2, 1, packets);
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        for (uint8_t v : {uint8_t(2), uint8_t(i)}) b.push_back(v);
    for (uint8_t v : {33, 44}) b.push_back(v);
    VemoCanvas canvas;
    read_through_choice(b, canvas);
    const uint8_t last_red = uint8_t(packets.size() - 2);
    EXPECT_EQ(canvas_image(canvas)[0], (std::vector<Pixel>{{last_red, 33, 0, 255}, {last_red, 44, 0, 255}}));
}

TEST(VemoPICConverter, ReadsAPictureInsideALargerStreamAndStopsBehindIt) {
    const Image img = test_image(20, 3);
    const Bytes pic = encode_picture(img, {{2, 0xE0}, {0, 0x10}});
    Bytes b = {1, 2, 3, 4, 5, 6, 7};
    b.insert(b.end(), pic.begin(), pic.end());
    const Bytes tail = {0xAA, 0xBB, 0xCC};
    b.insert(b.end(), tail.begin(), tail.end());
    auto s = stream_of(b);
    s->setposition(7, 0);
    VemoCanvas canvas;
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    ASSERT_NE(reader, nullptr);
    reader->convert();
    EXPECT_EQ(canvas_image(canvas), img);
    EXPECT_EQ(s->getposition(), VemoLong(7 + pic.size()));
}

TEST(VemoPICConverter, ACanvasReadsAPICFileAsItsRecord) {
    const Image img = test_image(33, 5);
    auto s = stream_of(encode_picture(img, {{1, 0xF0}}));
    VemoCanvas canvas;
    canvas.read_class(*s);
    EXPECT_EQ(canvas.width, 33);
    EXPECT_EQ(canvas_image(canvas), img);
    EXPECT_EQ(pixel_at(canvas, 32, 4), img[4][32]);
}
