#include "Stream/Converter/VemoCanvasConverter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoPNGConverter.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoFileStream.h"

namespace {

namespace fs = std::filesystem;

// What reading a canvas from a stream gave: the error id (-1 for none), the size and the pixels.
struct ReadOutcome {
    int error = -1;
    VemoLong width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const ReadOutcome&) const = default;
};

ReadOutcome read_canvas(VemoStreamOperators& s) {
    ReadOutcome out;
    VemoCanvas canvas;
    try {
        canvas.read_class(s);
    } catch (const VemoError& e) {
        out.error = int(e.error_id);
    }
    out.width = canvas.width;
    out.height = canvas.height;
    if (canvas.width > 0 && canvas.height > 0) {
        out.pixels.resize(size_t(canvas.width) * size_t(canvas.height) * 4);
        canvas.lock(1);
        std::memcpy(out.pixels.data(), canvas.pixels, out.pixels.size());
        canvas.unlock();
    }
    return out;
}

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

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

// A file cut anywhere reads through a file stream exactly as through a memory stream: the same
// "Bad format" (or the same pixels where a reader keeps what it read); the file stream's own
// end-of-file error never comes out of a reader.
TEST(VemoCanvasConverter, ACutFileReadsTheSameThroughAFileStream) {
    const fs::path data = VEMO_TEST_DATA_DIR;
    const fs::path seeds = data / ".." / ".." / "fuzz" / "corpus" / "fuzz_image_read";
    const fs::path files[] = {data / "gif" / "h_extensions.gif", data / "gif" / "h_small_blocks.gif",
                              data / "png" / "p_pal2.png", seeds / "pic_mixed_rgba_300x2.pic",
                              seeds / "legacy_image_indexed8_key.vrx"};
    std::string dir_template = (fs::temp_directory_path() / "vemo-cut-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
    const fs::path dir = dir_template;
    const fs::path cut_file = dir / "cut.img";
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::vector<uint8_t> full = file_bytes(f);
        ASSERT_GT(full.size(), 40u);
        int bad_format = 0;
        for (size_t n = 4; n <= full.size(); ++n) {
            SCOPED_TRACE(n);
            const std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
            std::ofstream(cut_file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
            auto memory = stream_of(cut);
            const ReadOutcome want = read_canvas(*memory);
            if (want.error == vrx_Err_BadFormat) ++bad_format;
            for (const VemoLong buffer : {VemoFileStream::default_buffer_size, VemoLong(0)}) {
                VemoFileStream s;
                if (buffer == 0) s.set_buffer_size(0);
                const VemoFilePath path(cut_file.string(), vrf_fourcc("Zrvo"), vrf_fourcc("TEXT"));
                s.setpath(&path);
                s.open(vrx_Perm_ReadOnly, false, false, false);
                const ReadOutcome got = read_canvas(s);
                ASSERT_EQ(got.error, want.error) << "buffer " << buffer;
                ASSERT_TRUE(got == want) << "buffer " << buffer;
            }
        }
        // Some cuts read as a part of the picture (the Softimage reader keeps whole lines), but
        // every file has cuts that break it.
        EXPECT_GT(bad_format, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
