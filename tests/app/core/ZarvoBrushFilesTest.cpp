// The built-in brush files: the generator's output, where the palette looks for them and what
// it does without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/LibpngReference.h"
#include "Stream/TempAppFolder.h"
#include "core/ZarvoPalette.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> fileBytes(const fs::path& p) {
    const std::string s = TempAppFolder::get(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A PNG of w x h pixels, all of one colour, written by libpng.
std::string pngOf(uint32_t w, uint32_t h, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> rows;
    for (uint32_t i = 0; i < w * h; ++i) rows.insert(rows.end(), pixel.begin(), pixel.end());
    const std::vector<uint8_t> png = libpng_encode(w, h, rows, w * 4, RefEncodeOptions{});
    return std::string(png.begin(), png.end());
}

// Copies every committed brush into the folder.
void putBrushes(const fs::path& folder) {
    for (int32_t i = 0; i < ZarvoPalette::brushCount; ++i) {
        const std::string name = ZarvoPalette::brushFileName(i);
        fs::copy_file(fs::path(ZARVO_RESOURCES_SOURCE) / name, folder / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace

#ifdef ZARVO_MAKE_BRUSHES
TEST(ZarvoBrushFiles, GeneratorWritesTheCommittedFilesByteForByte) {
    TempAppFolder temp;
    const fs::path out = temp.root() / "generated";
    fs::create_directories(out);
    const std::string command = std::string("'") + ZARVO_MAKE_BRUSHES + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int32_t i = 0; i < ZarvoPalette::brushCount; ++i) {
        const std::string name = ZarvoPalette::brushFileName(i);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> made = fileBytes(out / name);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made, fileBytes(fs::path(ZARVO_RESOURCES_SOURCE) / name));
    }
}
#endif

// What the brushes are made to be: 8-bit RGBA, white where they paint except the grey stamp,
// 2 to 128 pixels except the two large ones of the last row, a 129 x 40 streak among them.
TEST(ZarvoBrushFiles, CommittedBrushesAreRGBAOfTheirSizes) {
    bool streak = false, notSquare = false, odd = false, even = false;
    for (int32_t i = 0; i < ZarvoPalette::brushCount; ++i) {
        const std::string name = ZarvoPalette::brushFileName(i);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = fileBytes(fs::path(ZARVO_RESOURCES_SOURCE) / name);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 6) << "colour type RGBA";
        const RefImage img = libpng_decode(bytes);
        const bool large = i >= 23;
        if (!large) {
            EXPECT_GE(std::min(img.width, img.height), 2u);
            EXPECT_LE(std::max(img.width, img.height), 128u);
        }
        streak = streak || (img.width == 129 && img.height == 40);
        notSquare = notSquare || img.width != img.height;
        odd = odd || img.width % 2 == 1;
        even = even || img.width % 2 == 0;
        bool anyOpaque = false;
        for (size_t p = 3; p < img.rgba.size(); p += 4) anyOpaque = anyOpaque || img.rgba[p] > 0;
        EXPECT_TRUE(anyOpaque) << "a brush that paints nothing";
        // The tint shows the chosen colour exactly, except through the grey-textured stamp.
        const bool greyStamp = name == "brushd4.png";
        bool allWhite = true;
        for (size_t p = 0; p < img.rgba.size(); p += 4)
            allWhite = allWhite && img.rgba[p] == 255 && img.rgba[p + 1] == 255 && img.rgba[p + 2] == 255;
        EXPECT_EQ(allWhite, !greyStamp);
    }
    EXPECT_TRUE(streak);
    EXPECT_TRUE(notSquare);
    EXPECT_TRUE(odd && even);
}

// A brush beside the program is taken before the one in its resources folder.
TEST(ZarvoBrushFiles, LookupBesideTheProgramThenResources) {
    TempAppFolder temp;
    putBrushes(temp.resources());
    TempAppFolder::put(temp.app() / "brusha1.png", pngOf(3, 3, {1, 2, 3, 4}));
    TempAppFolder::put(temp.work() / "brusha2.png", pngOf(7, 7, {5, 6, 7, 8}));  // the current folder is not searched

    auto beside = ZarvoPalette::readCanvas("brusha1.png");
    EXPECT_EQ(beside->width, 3);
    auto fromResources = ZarvoPalette::readCanvas("brusha2.png");
    EXPECT_EQ(fromResources->width, 5) << "the committed brusha2, not the one in the current folder";

    fs::remove(temp.app() / "brusha1.png");
    auto fallback = ZarvoPalette::readCanvas("brusha1.png");
    EXPECT_EQ(fallback->width, 2) << "the committed brusha1 is 2 x 2";

    ZarvoPalette palette;
    EXPECT_TRUE(palette.loadBrushes().ok());
}

// Without brushc3.png the palette still starts: that brush is the placeholder and one warning
// names the file and both folders.
TEST(ZarvoBrushFiles, MissingBrushGivesPlaceholderAndOneWarning) {
    TempAppFolder temp;
    putBrushes(temp.resources());
    fs::remove(temp.resources() / "brushc3.png");
    TempAppFolder::put(temp.resources() / "brushd1.png", "not an image at all");

    ZarvoPalette palette;
    const ZarvoBrushLoadReport report = palette.loadBrushes();
    EXPECT_EQ(report.missing, (std::vector<std::string>{"brushc3.png", "brushd1.png"}));
    const std::string text = report.message();
    EXPECT_NE(text.find("brushc3.png"), std::string::npos);
    EXPECT_NE(text.find("brushd1.png"), std::string::npos);
    EXPECT_NE(text.find(temp.app().string()), std::string::npos);
    EXPECT_NE(text.find(temp.resources().string()), std::string::npos);

    ZarvoPaletteSnapshot s = palette.snapshot();
    s.brushIndex = 12;
    s.startColor = s.endColor = VemoFARGBColor{{1, 1, 1}, 1};
    palette.publishSnapshot(s);
    VemoCanvas* brush = palette.getCurrentBrush();
    auto placeholder = ZarvoPalette::makePlaceholderBrush();
    ASSERT_EQ(brush->width, 16);
    ASSERT_EQ(brush->height, 16);
    VemoDrawLock a(*brush, 1), b(*placeholder, 1);
    EXPECT_EQ(std::memcmp(brush->pixels, placeholder->pixels, 16 * 16 * 4), 0);
    a.release();
    b.release();

    const ZarvoRGBAImage icon = palette.brushImage(12);
    EXPECT_EQ(icon.width, 16) << "the matrix shows the placeholder too";
    EXPECT_EQ(palette.brushImage(11).width, 31);

    s.brushIndex = 11;  // a brush that was read
    palette.publishSnapshot(s);
    EXPECT_EQ(palette.getCurrentBrush()->width, 31);
}

TEST(ZarvoBrushFiles, NothingMissingGivesNoWarning) {
    ZarvoBrushLoadReport report;
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.message(), "");
}
