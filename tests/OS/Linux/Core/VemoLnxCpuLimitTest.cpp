#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OS/Linux/Core/VemoLnxCpuLimit.h"
#include "fakes/FirstCpus.h"

namespace fs = std::filesystem;

namespace {

// A folder that stands for the file system's root, with the files given (path below the root,
// text) and nothing else.
class FakeRoot {
public:
    explicit FakeRoot(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string templ = (fs::temp_directory_path() / "vemo-cgroup-XXXXXX").string();
        if (!::mkdtemp(templ.data())) ADD_FAILURE() << "no temporary folder";
        root_ = templ;
        for (const auto& [path, text] : files) {
            const fs::path file = root_ / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << text;
        }
    }
    ~FakeRoot() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string path() const { return root_.string(); }

private:
    fs::path root_;
};

}  // namespace

// cpu.max grants quota microseconds of every period: as many CPUs as that keeps busy, rounded up,
// at least one; "max" and anything that is not two plain numbers grant no limit.
TEST(VemoLnxCpuLimit, CpuMaxTextGivesItsCpusOrNone) {
    struct Case {
        const char* text;
        std::optional<unsigned> cpus;
    };
    const Case cases[] = {
        {"200000 100000\n", 2u},
        {"150000 100000\n", 2u},
        {"100000 100000", 1u},
        {"50000 100000\n", 1u},
        {"1000 100000\n", 1u},
        {"0 100000\n", 1u},
        {"6400000 100000\n", 64u},
        {"max 100000\n", std::nullopt},
        {"200000 0\n", std::nullopt},
        {"200000\n", std::nullopt},
        {"-1 100000\n", std::nullopt},
        {"200000 100000 7\n", std::nullopt},
        {"2e5 1e5\n", std::nullopt},
        {"99999999999999999999999 100000\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(VemoLnxCpuLimit::parse_cpu_max(k.text), k.cpus) << '"' << k.text << '"';
    // Version 1 keeps the quota and the period in two files; -1 is no quota.
    EXPECT_EQ(VemoLnxCpuLimit::parse_cfs_quota("300000\n", "100000\n"), 3u);
    EXPECT_EQ(VemoLnxCpuLimit::parse_cfs_quota("25000\n", "100000\n"), 1u);
    EXPECT_EQ(VemoLnxCpuLimit::parse_cfs_quota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(VemoLnxCpuLimit::parse_cfs_quota("300000\n", ""), std::nullopt);
}

// The CPUs a process may run on, bounded by the quota of its own group and of every group above it
// (version 2 or version 1), as a container or a service shows them under /sys/fs/cgroup; files
// that are missing or damaged bound nothing.
TEST(VemoLnxCpuLimit, AffinityIsBoundedByTheQuotaOfEveryGroupAbove) {
    struct Case {
        const char* name;
        unsigned affinity;
        std::vector<std::pair<std::string, std::string>> files;
        unsigned cpus;
    };
    const std::pair<std::string, std::string> v2 = {"proc/self/cgroup", "0::/box/app\n"};
    const std::pair<std::string, std::string> v1 = {"proc/self/cgroup",
                                                    "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n"};
    const Case cases[] = {
        {"no control group files", 64, {}, 64},
        {"two CPUs of many", 2, {v2}, 2},
        {"own group's quota", 64, {v2, {"sys/fs/cgroup/box/app/cpu.max", "200000 100000\n"}}, 2},
        {"no quota", 64, {v2, {"sys/fs/cgroup/box/app/cpu.max", "max 100000\n"}}, 64},
        {"quota above the affinity", 2, {v2, {"sys/fs/cgroup/box/app/cpu.max", "400000 100000\n"}}, 2},
        {"a parent's lower quota",
         64,
         {v2,
          {"sys/fs/cgroup/box/app/cpu.max", "800000 100000\n"},
          {"sys/fs/cgroup/box/cpu.max", "300000 100000\n"}},
         3},
        {"the container's group seen as the root", 64, {v2, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}}, 4},
        {"below one CPU", 64, {v2, {"sys/fs/cgroup/box/app/cpu.max", "20000 100000\n"}}, 1},
        {"damaged files",
         64,
         {v2,
          {"sys/fs/cgroup/box/app/cpu.max", "abc\n"},
          {"sys/fs/cgroup/box/cpu.max", "200000 0\n"},
          {"sys/fs/cgroup/cpu.max", ""}},
         64},
        {"version 1",
         64,
         {v1,
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         3},
        {"version 1 without quota",
         64,
         {v1,
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         64},
        {"version 2 files beside version 1's hierarchy are not read for it",
         64,
         {v1, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         64},
        {"no affinity known", 0, {v2, {"sys/fs/cgroup/box/app/cpu.max", "max 100000\n"}}, 1},
    };
    for (const Case& k : cases) {
        const FakeRoot root(k.files);
        EXPECT_EQ(VemoLnxCpuLimit::bounded_by_quota(k.affinity, root.path()), k.cpus) << k.name;
    }
}

// A thread held to two CPUs of a machine with more counts at most those two, however many the
// machine has.
TEST(VemoLnxCpuLimit, ThreadHeldToTwoCpusCountsAtMostTwo) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "fewer than three CPUs to run on";
    unsigned held = 0, counted = 0;
    std::thread([&] {
        const cpu_set_t two = first_cpus(all, 2);
        if (sched_setaffinity(0, sizeof two, &two) != 0) return;
        held = VemoLnxCpuLimit::affinity();
        counted = VemoLnxCpuLimit::of_process();
    }).join();
    EXPECT_EQ(held, 2u);
    EXPECT_GE(counted, 1u);
    EXPECT_LE(counted, 2u);
    EXPECT_EQ(VemoLnxCpuLimit::affinity(), unsigned(CPU_COUNT(&all)));
}
