/*
 * Checks the text that VemoProfiler::dump_stats writes for trees built with add_root and
 * add_child. The fixture gives each test a fresh temporary folder and clears the profiler's static
 * roots before and after, so no tree leaks between tests; dump writes stats.txt there and reads it
 * back. Expected lines end in a lone carriage return and indent one space per depth. They show avg
 * as total over hits and totalpc as a share of the root's total, both computed at dump time unless
 * keep_stats is set.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "Core/VemoProfiler.h"

namespace fs = std::filesystem;

namespace {

class VemoProfilerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vemo-prof-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place and creates that directory;
        // a null result means no directory, so the assert stops the test before folder_ is used.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        folder_ = templ;
        VemoProfiler::clear();
    }
    void TearDown() override {
        VemoProfiler::clear();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder_, ec);
    }
    std::string dump() {
        const fs::path file = folder_ / "stats.txt";
        VemoProfiler::dump_stats(file.string());
        // Binary mode lets the '\r' separators reach the string untranslated.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path folder_;
};

// Sets the four measured fields and returns the same pointer, so creating and filling a section
// fits in one expression.
VemoProfileSection* fill(VemoProfileSection* s, double min, double max, double total, double hits) {
    s->min = min;
    s->max = max;
    s->total = total;
    s->hits = hits;
    return s;
}

}  // namespace

TEST_F(VemoProfilerTest, DumpOfASmallTreeIsExact) {
    VemoProfileSection* frame = fill(VemoProfiler::add_root("frame"), 1, 4, 10, 4);
    VemoProfileSection* draw = fill(frame->add_child("draw"), 2, 3, 5, 2);
    // min is above max here, and the dump prints both as stored without reordering them; avg is
    // 2.5 / 3 = 0.833, and totalpc is 2.5 / 10 = 25, relative to the root frame and not to the
    // parent draw.
    fill(draw->add_child("blit"), 100.0004999999, 0.5, 2.5, 3);
    // With zero hits, avg is 1 / 0 and prints as inf.
    fill(frame->add_child("sound"), 0, 0, 1, 0);
    VemoProfileSection* fixed = fill(VemoProfiler::add_root("loader"), 0.25, 0.75, 3, 6);
    // With keep_stats set, the preset avg 7 and totalpc 42.9 survive the dump, and totalpc is
    // printed truncated to 42.
    fixed->keep_stats = 1;
    fixed->avg = 7;
    fixed->totalpc = 42.9;

    EXPECT_EQ(dump(),
              "frame: min=1.000 max=4.000 avg=2.500 total=10.000 totalpc=100, hits=4\r"
              " draw: min=2.000 max=3.000 avg=2.500 total=5.000 totalpc=50, hits=2\r"
              // Values are printed in single precision: 100.0004999999 becomes 100.00050354.
              "  blit: min=100.001 max=0.500 avg=0.833 total=2.500 totalpc=25, hits=3\r"
              " sound: min=0.000 max=0.000 avg=inf total=1.000 totalpc=10, hits=0\r"
              "loader: min=0.250 max=0.750 avg=7.000 total=3.000 totalpc=42, hits=6\r");
    // The dump also stores the computed avg and totalpc back into the section.
    EXPECT_DOUBLE_EQ(draw->avg, 2.5);
    EXPECT_DOUBLE_EQ(draw->totalpc, 50.0);
}

TEST_F(VemoProfilerTest, EmptyTreeGivesAnEmptyFileAndReplacesAnOldOne) {
    {
        std::ofstream old(folder_ / "stats.txt");
        old << "previous contents";
    }
    // The old file is replaced, not appended to.
    EXPECT_EQ(dump(), "");
}

TEST_F(VemoProfilerTest, RootWithZeroTotalLeavesChildPercentageAlone) {
    // The root's total is 0, so the root still prints totalpc=100 and avg 0 / 1 = 0, while the
    // child keeps its preset 12 instead of dividing by zero.
    VemoProfileSection* root = fill(VemoProfiler::add_root("idle"), 0, 0, 0, 1);
    VemoProfileSection* child = fill(root->add_child("wait"), 0, 0, 1, 1);
    child->totalpc = 12;
    EXPECT_EQ(dump(),
              "idle: min=0.000 max=0.000 avg=0.000 total=0.000 totalpc=100, hits=1\r"
              " wait: min=0.000 max=0.000 avg=1.000 total=1.000 totalpc=12, hits=1\r");
}

TEST_F(VemoProfilerTest, LongNamesAndDeepTreesAreWrittenWhole) {
    const std::string long_name(3000, 'x');
    VemoProfileSection* s = fill(VemoProfiler::add_root(long_name), 1, 1, 1, 1);
    const int depth = 600;
    for (int i = 0; i < depth; ++i) s = fill(s->add_child("d"), 1, 1, 1, 1);
    // find_root walks up through all 600 parents to the first entry of base().
    EXPECT_EQ(s->find_root(), VemoProfiler::base().front());

    const std::string text = dump();
    const std::string tail = "d: min=1.000 max=1.000 avg=1.000 total=1.000 totalpc=100, hits=1\r";
    EXPECT_EQ(text.substr(0, long_name.size() + 2), long_name + ": ");
    // The deepest line is indented by 600 spaces, one per level below the root.
    EXPECT_EQ(text.substr(text.size() - tail.size() - depth), std::string(depth, ' ') + tail);
    // One '\r' per section: the root plus 600 descendants.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), depth + 1);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(VemoProfilerTest, NameEndsAtItsFirstNul) {
    // The length argument keeps the embedded NUL, but only "draw" is printed.
    fill(VemoProfiler::add_root(std::string("draw\0junk", 9)), 1, 1, 2, 2);
    EXPECT_EQ(dump(), "draw: min=1.000 max=1.000 avg=1.000 total=2.000 totalpc=100, hits=2\r");
}
