// Zarvo's program icon: the committed files are the generator's output, one per hicolor size,
// RGBA with (nearly) transparent corners, the rounded square, and an opaque middle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/LibpngReference.h"
#include "Stream/TempAppFolder.h"

namespace fs = std::filesystem;

namespace {

const int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

fs::path iconPath(const fs::path& root, int n) {
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    return root / "hicolor" / size / "apps" / "zarvo.png";
}

std::vector<uint8_t> fileBytes(const fs::path& p) {
    const std::string s = TempAppFolder::get(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

const fs::path committed = fs::path(ZARVO_RESOURCES_SOURCE) / "icons";

}  // namespace

#ifdef ZARVO_MAKE_ICONS
TEST(ZarvoIconFiles, GeneratorWritesTheCommittedFilesByteForByte) {
    TempAppFolder temp;
    const fs::path out = temp.root() / "generated";
    const std::string command = std::string("'") + ZARVO_MAKE_ICONS + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int n : iconSizes) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> made = fileBytes(iconPath(out, n));
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made, fileBytes(iconPath(committed, n)));
    }
}
#endif

TEST(ZarvoIconFiles, EachSizeIsAnRGBARoundedSquare) {
    for (int n : iconSizes) {
        SCOPED_TRACE(n);
        const RefImage img = libpng_decode(fileBytes(iconPath(committed, n)));
        ASSERT_EQ(img.width, uint32_t(n));
        ASSERT_EQ(img.height, uint32_t(n));
        ASSERT_EQ(img.rgba.size(), size_t(n) * size_t(n) * 4);
        auto alpha = [&](int x, int y) { return img.rgba[(size_t(y) * size_t(n) + size_t(x)) * 4 + 3]; };
        // The rounding leaves at most an edge sample of a corner pixel covered at the small sizes.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{n - 1, 0}, std::pair{0, n - 1}, std::pair{n - 1, n - 1}})
            EXPECT_LE(alpha(x, y), n < 32 ? 16 : 0) << x << ", " << y;
        EXPECT_EQ(alpha(n / 2, n / 2), 255);
        EXPECT_EQ(alpha(n / 2, 0), 255);  // the square reaches the edges between its corners
    }
}
