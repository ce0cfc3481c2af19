#include "Stream/Converter/VemoCanvasConverter.h"

#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoPNGConverter.h"
#include "Stream/StreamBytes.h"

TEST(VemoCanvasConverter, ChoosesByTheFirstFourBytesExactly) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool png;
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true},
        {{0x89, 'p', 'n', 'g', 0x0D, 0x0A, 0x1A, 0x0A}, false},
        {{0x09, 'P', 'N', 'G', 0, 0, 0, 0}, false},
        // Near misses and strangers.
        {{'G', 'I', 'F', '7'}, false},
        {{0x42, 0x4D, 0, 0, 0, 0}, false},
        {{'A', 'B', 'C', 'D'}, false},
    };
    for (const Case& c : cases) {
        auto s = stream_of(c.bytes);
        VemoCanvas canvas;
        auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
        EXPECT_EQ(reader != nullptr, c.png);
        if (c.png) {
            EXPECT_NE(dynamic_cast<VemoPNGConverter*>(reader.get()), nullptr);
        }
        // The four bytes are consumed either way; a PNG reader continues on the 0x0D.
        EXPECT_EQ(s->getposition(), 4);
    }
}

TEST(VemoCanvasConverter, FewerThanFourBytesGiveNoReaderAndReadNothing) {
    for (size_t n : {0u, 1u, 3u}) {
        std::vector<uint8_t> bytes = {0x89, 'P', 'N'};
        bytes.resize(n);
        auto s = stream_of(bytes);
        VemoCanvas canvas;
        EXPECT_EQ(VemoCanvasConverter::create_best_converter(s.get(), &canvas), nullptr);
        EXPECT_EQ(s->getposition(), 0);
    }
    // Three bytes left after the start position.
    auto s = stream_of({1, 2, 0x89, 'P', 'N'});
    s->setposition(2, 0);
    VemoCanvas canvas;
    EXPECT_EQ(VemoCanvasConverter::create_best_converter(s.get(), &canvas), nullptr);
    EXPECT_EQ(s->getposition(), 2);
}

TEST(VemoCanvasConverter, BaseConvertLeavesTheCanvasAlone) {
    auto s = stream_of({1, 2, 3});
    VemoCanvas canvas;
    canvas.create(2, 1, nullptr);
    VemoCanvasConverter base(s.get(), &canvas);
    base.convert();
    EXPECT_EQ(canvas.width, 2);
    EXPECT_EQ(s->getposition(), 0);
}
