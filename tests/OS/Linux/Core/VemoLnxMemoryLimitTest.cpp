#include "OS/Linux/Core/VemoLnxMemoryLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A limit file holds a number of bytes, or "max" (version 2) or the largest page-aligned signed
// 64-bit value (version 1) for none; anything else is no limit either.
TEST(VemoLnxMemoryLimit, LimitFileTextGivesItsBytesOrNone) {
    struct Case {
        const char* text;
        std::optional<uint64_t> limit;
    };
    const Case cases[] = {
        {"536870912\n", uint64_t(536870912)},
        {"1073741824", uint64_t(1) << 30},
        {"0\n", uint64_t(0)},
        {"max\n", std::nullopt},
        {"9223372036854771712\n", std::nullopt},
        {"9223372036854775807\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"12 34\n", std::nullopt},
        {"512M\n", std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(VemoLnxMemoryLimit::parse_limit(k.text), k.limit) << '"' << k.text << '"';
}

// The files read for a /proc/self/cgroup: version 2's memory.max and version 1's
// memory.limit_in_bytes of the memory controller, for the group and every group above it.
TEST(VemoLnxMemoryLimit, LimitFilesOfTheGroupAndItsParents) {
    struct Case {
        const char* proc_cgroup;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"0::/user.slice/app.scope\n",
         {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
          "/sys/fs/cgroup/memory.max"}},
        {"0::/\n", {"/sys/fs/cgroup/memory.max"}},
        {"12:pids:/a\n4:memory:/docker/abc\n1:cpu,cpuacct:/a\n0::/\n",
         {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "/sys/fs/cgroup/memory/docker/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory.max"}},
        {"5:cpu,memory:/x/", {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"4:memorysomething:/a\n1:name=systemd:/a\n", {}},
        // Damaged or strange lines are passed over.
        {"garbage\n0:/a\n0::relative\n0::/a/../../etc\n::\n", {}},
        {"", {}},
    };
    for (const Case& k : cases) EXPECT_EQ(VemoLnxMemoryLimit::limit_files(k.proc_cgroup), k.files) << k.proc_cgroup;
}

// The process's limit is never above the machine's memory.
TEST(VemoLnxMemoryLimit, ProcessLimitIsAtMostTheMachinesMemory) {
    const uint64_t machine = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t limit = VemoLnxMemoryLimit::of_process();
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, machine);
}
