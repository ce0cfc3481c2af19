/*
 * Tests fitting an RGBA image inside a square bound. zarvoFitSize scales the longer side down to
 * the bound and keeps the aspect ratio, zarvoFitImage resamples pixels by alpha-weighted
 * averaging, images already inside the bound come back unchanged, and a pixel buffer of the wrong
 * length is refused.
 */
#include "core/ZarvoRGBAImage.h"

#include <gtest/gtest.h>

#include "ErrorIdOf.h"

TEST(ZarvoRGBAImage, FitSizes) {
    struct Case {
        ZarvoSize in;
        ZarvoSize out;
    };
    // Worked: 513 x 512 scales by 512/513, giving a height of about 510.99 that lands on 511.
    // 100000 x 3 gives a height of about 0.015 but keeps at least 1. 0 x 0 stays 0 x 0.
    const Case cases[] = {
        {{2000, 1000}, {512, 256}}, {{1000, 2000}, {256, 512}}, {{512, 512}, {512, 512}},
        {{513, 512}, {512, 511}},   {{100, 30}, {100, 30}},     {{100000, 3}, {512, 1}},
        {{3, 100000}, {1, 512}},    {{1024, 1024}, {512, 512}}, {{0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.width) + " x " + std::to_string(c.in.height));
        EXPECT_EQ(zarvoFitSize(c.in, 512), c.out);
    }
}

// Each target pixel averages the pixels it covers; transparent ones add no colour.
TEST(ZarvoRGBAImage, ScalingAveragesWithAlphaWeights) {
    ZarvoRGBAImage img{4, 2, {}};
    // Left 2 x 2 block: red opaque and transparent green; right block: grey 100 and 200.
    const uint8_t px[8][4] = {{255, 0, 0, 255}, {0, 255, 0, 0},     {100, 100, 100, 255}, {200, 200, 200, 255},
                              {255, 0, 0, 255}, {0, 255, 0, 0},     {100, 100, 100, 255}, {200, 200, 200, 255}};
    for (const auto& p : px) img.pixels.insert(img.pixels.end(), p, p + 4);
    const ZarvoRGBAImage out = zarvoFitImage(img, 2);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 1);
    // The left pixel is red alone because the green pixels have alpha 0, and its alpha is the
    // plain mean (255+255+0+0)/4 = 127.5, which lands on 128. The right pixel averages 100 and 200
    // to 150 at full alpha.
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{255, 0, 0, 128, 150, 150, 150, 255}));
}

TEST(ZarvoRGBAImage, FittingImagesComeBackUnchanged) {
    const ZarvoRGBAImage img{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(zarvoFitImage(img, 512).pixels, img.pixels);
    // A 2 x 2 image needs 16 bytes; a one-byte buffer raises vrx_Err_InvalidParameter.
    EXPECT_EQ(error_id_of([] { zarvoFitImage(ZarvoRGBAImage{2, 2, {0}}, 512); }), vrx_Err_InvalidParameter);
}
