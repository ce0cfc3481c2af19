#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/VemoError.h"
#include "app/core/ZarvoMovieProbe.h"
#include "core/ZarvoMovieCompress.h"
#include "fakes/TempFolder.h"

namespace fs = std::filesystem;
namespace probe = zarvo_movie_probe;

namespace {

// Set while a folder is to fail its sync, as a disk that cannot record it does.
std::atomic<bool> folders_fail_sync{false};

}  // namespace

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (folders_fail_sync && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

namespace {

// A frame that changes everywhere from one frame to the next, with flat runs the codec can
// shorten: A, R, G, B with A opaque.
std::vector<uint8_t> movieFrame(int w, int h, int k) {
    std::vector<uint8_t> f(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = 0xFF;
            p[1] = uint8_t(x / 4 + k * 7);
            p[2] = uint8_t(y * 3 + k * 13);
            p[3] = uint8_t((x ^ y) + k);
        }
    return f;
}

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ZarvoMovieCompressTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_folder("zarvo-movie");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Writes `frames` frames of w x h at fps and finishes; answers the frames handed in.
    std::vector<uint8_t> writeMovie(const fs::path& path, int w, int h, float fps, int frames) {
        ZarvoMovieCompress movie(path.string(), w, h, fps);
        std::vector<uint8_t> all;
        for (int k = 0; k < frames; ++k) {
            const std::vector<uint8_t> f = movieFrame(w, h, k);
            movie.addFrame(f.data(), w * 4);
            all.insert(all.end(), f.begin(), f.end());
        }
        EXPECT_TRUE(fs::exists(movie.growingPath()));
        EXPECT_EQ(fs::path(movie.growingPath()).parent_path(), path.parent_path());
        EXPECT_FALSE(fs::exists(path));
        movie.finish();
        EXPECT_EQ(movie.growingPath(), "");
        EXPECT_EQ(movie.framesWritten(), frames);
        return all;
    }

    fs::path dir;
};

}  // namespace

TEST(ZarvoMovieCompressCounts, FramesAndSampleDurations) {
    EXPECT_EQ(ZarvoMovieCompress::frameCount(20.0f, 10.0f), 200);
    EXPECT_EQ(ZarvoMovieCompress::frameCount(40.0f, 2.5f), 100);
    EXPECT_EQ(ZarvoMovieCompress::frameCount(20.0f, 0.01f), 0);  // 0.2 frames
    EXPECT_EQ(ZarvoMovieCompress::frameCount(40.0f, 0.07f), 2);  // 2.8 truncated
    EXPECT_EQ(ZarvoMovieCompress::frameCount(20.0f, 0.0f), 0);
    EXPECT_EQ(ZarvoMovieCompress::frameCount(20.0f, -3.0f), 0);
    EXPECT_EQ(ZarvoMovieCompress::frameCount(20.0f, std::nanf("")), 0);
    EXPECT_EQ(ZarvoMovieCompress::frameCount(40.0f, 1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ZarvoMovieCompress::frameCount(40.0f, std::numeric_limits<float>::infinity()),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ZarvoMovieCompress::sampleDuration(20.0f), 50);
    EXPECT_EQ(ZarvoMovieCompress::sampleDuration(40.0f), 25);
    EXPECT_EQ(ZarvoMovieCompress::sampleDuration(30.0f), 33);
}

TEST_F(ZarvoMovieCompressTest, FortyFramesASecondForTwoAndAHalfSeconds) {
    const fs::path path = dir / "turning.mov";
    const std::vector<uint8_t> handed = writeMovie(path, 96, 64, 40.0f, 100);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"turning.mov"});

    auto info = probe::streamInfo(path.string());
    EXPECT_EQ(info["codec_name"], "qtrle");
    EXPECT_EQ(info["codec_tag_string"], "rle ");
    EXPECT_EQ(info["pix_fmt"], "argb");
    EXPECT_EQ(info["time_base"], "1/1000");
    EXPECT_EQ(info["width"], "96");
    EXPECT_EQ(info["height"], "64");
    EXPECT_EQ(info["format.duration"], "2.500000");

    const auto packets = probe::packets(path.string());
    ASSERT_EQ(packets.size(), 100u);
    int sinceKey = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].duration, 25) << i;
        sinceKey = packets[i].key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, ZarvoMovieCompress::keyFrameRate) << i;
    }
    EXPECT_TRUE(packets[0].key);
    EXPECT_FALSE(packets[1].key);  // the frames between key frames are differences

    std::string errors;
    const std::string decoded = probe::decodedFrames(path.string(), &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(decoded.size(), handed.size());
    EXPECT_TRUE(decoded == std::string(handed.begin(), handed.end()));
}

TEST_F(ZarvoMovieCompressTest, TwentyFramesASecondForTenSecondsLastsTenSeconds) {
    const fs::path path = dir / "ten.mov";
    writeMovie(path, 32, 32, 20.0f, 200);
    const auto packets = probe::packets(path.string());
    ASSERT_EQ(packets.size(), 200u);
    for (const auto& p : packets) EXPECT_EQ(p.duration, 50);
    EXPECT_EQ(probe::streamInfo(path.string())["format.duration"], "10.000000");
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
}

TEST_F(ZarvoMovieCompressTest, AMovieWithoutFramesWritesNoFile) {
    const fs::path path = dir / "nothing.mov";
    {
        ZarvoMovieCompress movie(path.string(), 16, 16, 20.0f);
        movie.finish();
        EXPECT_TRUE(movie.finished());
    }
    EXPECT_TRUE(fs::is_empty(dir));
    // Abandoned with frames: the growing file goes and nothing takes the name.
    {
        ZarvoMovieCompress movie(path.string(), 16, 16, 20.0f);
        const auto f = movieFrame(16, 16, 0);
        movie.addFrame(f.data(), 64);
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ZarvoMovieCompressTest, AFailureLeavesNoPartFileAndKeepsTheMovieAlreadyThere) {
    const fs::path path = dir / "kept.mov";
    writeMovie(path, 24, 16, 20.0f, 3);
    const std::string before = fileBytes(path);
    ASSERT_FALSE(before.empty());
    for (const char* step : {"open", "encode", "write", "trailer", "rename"}) {
        SCOPED_TRACE(step);
        bool raised = false;
        try {
            ZarvoMovieCompress movie(path.string(), 24, 16, 40.0f, [step](std::string_view s) { return s == step; });
            for (int k = 0; k < 12; ++k) {
                const auto f = movieFrame(24, 16, k + 50);
                movie.addFrame(f.data(), 24 * 4);
            }
            movie.finish();
        } catch (const VemoError&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"kept.mov"});
    }
}

// The finished movie's new name reaches the disk with its folder: a folder that fails to record it
// is reported as any other step's failure, the movie then in place under its name.
TEST_F(ZarvoMovieCompressTest, AFolderThatFailsToRecordTheNewNameIsReported) {
    const fs::path path = dir / "synced.mov";
    ZarvoMovieCompress movie(path.string(), 24, 16, 20.0f);
    for (int k = 0; k < 3; ++k) {
        const auto f = movieFrame(24, 16, k);
        movie.addFrame(f.data(), 24 * 4);
    }
    folders_fail_sync = true;
    int code = 0;
    try {
        movie.finish();
    } catch (const VemoError& e) {
        code = e.result_code;
    }
    folders_fail_sync = false;
    EXPECT_EQ(code, -EIO);  // FFmpeg's form of the errno value
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"synced.mov"});
}

TEST_F(ZarvoMovieCompressTest, AFolderThatCannotBeWrittenRaisesCantOpen) {
    try {
        ZarvoMovieCompress movie((dir / "missing" / "a.mov").string(), 16, 16, 20.0f);
        FAIL() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_CantOpen);
    }
    EXPECT_THROW(ZarvoMovieCompress((dir / "b.mov").string(), 0, 16, 20.0f), VemoError);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ZarvoMovieCompressTest, ANonAsciiNameIsUsedAsItIs) {
    const fs::path path = dir / "Fr\xc3\xbchling \xe6\x98\xa0\xe7\x94\xbb 'n\xc2\xb0" "1'.mov";
    writeMovie(path, 16, 16, 40.0f, 7);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(probe::packets(path.string()).size(), 7u);
}

namespace {

// Three frames of 16 x 16 at 20 per second into `path`, finished.
void shortMovie(const fs::path& path) {
    ZarvoMovieCompress movie(path.string(), 16, 16, 20.0f);
    for (int k = 0; k < 3; ++k) {
        const auto f = movieFrame(16, 16, k);
        movie.addFrame(f.data(), 64);
    }
    movie.finish();
}

}  // namespace

// Whatever has the name a browser gives a partial download of the chosen file ("clip.mov.part")
// stays as it is: a file, a link (and the file it leads to) and a folder.
TEST_F(ZarvoMovieCompressTest, OnlyTheChosenFileChangesWhateverIsBesideIt) {
    const struct {
        const char* name;
        void (*make)(const fs::path& beside, const fs::path& target);
    } cases[] = {{"a file", [](const fs::path& b, const fs::path&) { std::ofstream(b, std::ios::binary) << "half a download"; }},
                 {"a link", [](const fs::path& b, const fs::path& t) { fs::create_symlink(t, b); }},
                 {"a folder", [](const fs::path& b, const fs::path&) { fs::create_directory(b); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        const fs::path path = folder / "clip.mov", beside = folder / "clip.mov.part", target = folder / "other";
        { std::ofstream(target, std::ios::binary) << "another file"; }
        c.make(beside, target);
        const std::vector<std::string> before = namesIn(folder);
        const fs::file_type besideType = fs::symlink_status(beside).type();
        const std::string besideBytes = besideType == fs::file_type::regular ? fileBytes(beside) : "";
        try {
            shortMovie(path);
        } catch (const VemoError& e) {
            ADD_FAILURE() << e.message;
        }
        EXPECT_EQ(probe::packets(path.string()).size(), 3u);
        EXPECT_TRUE(fileBytes(target) == "another file") << "the file the link leads to was written";
        EXPECT_EQ(fs::symlink_status(beside).type(), besideType);
        if (!besideBytes.empty()) {
            EXPECT_EQ(fileBytes(beside), besideBytes);
        }
        std::vector<std::string> after = before;
        after.push_back("clip.mov");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(namesIn(folder), after);
    }
}

// Two movies to one new name at once each grow in a file of their own: the one finished last
// takes the name whole.
TEST_F(ZarvoMovieCompressTest, TwoMoviesToOneNameAtOnceEachGrowApart) {
    const fs::path path = dir / "both.mov";
    ZarvoMovieCompress first(path.string(), 16, 16, 20.0f);
    ZarvoMovieCompress second(path.string(), 16, 16, 40.0f);
    for (int k = 0; k < 6; ++k) {
        const auto f = movieFrame(16, 16, k);
        first.addFrame(f.data(), 64);
        if (k < 4) second.addFrame(f.data(), 64);
    }
    first.finish();
    EXPECT_EQ(probe::packets(path.string()).size(), 6u);
    second.finish();
    const auto packets = probe::packets(path.string());
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].duration, 25);
    int status = -1;
    EXPECT_EQ(probe::decodeErrors(path.string(), &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"both.mov"});
}

// Any name the folder takes can be exported to, the longest one too.
TEST_F(ZarvoMovieCompressTest, ANameOfTheLargestLengthIsWritten) {
    const fs::path path = dir / (std::string(251, 'm') + ".mov");
    ASSERT_EQ(path.filename().string().size(), 255u);
    try {
        shortMovie(path);
    } catch (const VemoError& e) {
        ADD_FAILURE() << e.message;
    }
    EXPECT_EQ(probe::packets(path.string()).size(), 3u);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{path.filename().string()});
}

// A name longer than the folder takes (90 CJK characters are 270 bytes) is refused as the movie
// starts, before a frame is recorded, and leaves nothing in the folder.
TEST_F(ZarvoMovieCompressTest, ANameTheFolderCannotHoldIsRefusedBeforeAnyFrame) {
    std::string cjk;
    for (int i = 0; i < 90; ++i) cjk += "\xe6\x98\xa0";
    for (const std::string& name : {cjk + ".mov", std::string(256, 'm')}) {
        SCOPED_TRACE(name.size());
        try {
            ZarvoMovieCompress movie((dir / name).string(), 16, 16, 20.0f);
            ADD_FAILURE() << "the movie started under a name its folder cannot hold";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_CantOpen);
            EXPECT_EQ(e.result_code, ENAMETOOLONG);
        }
        EXPECT_TRUE(fs::is_empty(dir));
    }
}
