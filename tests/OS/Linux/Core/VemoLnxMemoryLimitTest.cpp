#include "OS/Linux/Core/VemoLnxMemoryLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A limit file holds a number of bytes, or "max" (version 2) or the largest signed 64-bit value
// rounded down to the kernel's page size (version 1) for none, whatever that page size; anything
// else is no limit either. A real limit, however large, is itself.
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
        {"9223372036854771712\n", std::nullopt},  // no limit with 4 KiB pages
        {"9223372036854767616\n", std::nullopt},  // 8 KiB
        {"9223372036854759424\n", std::nullopt},  // 16 KiB
        {"9223372036854710272\n", std::nullopt},  // 64 KiB
        {"9223372036854513664\n", std::nullopt},  // 256 KiB
        {"18446744073709551615\n", std::nullopt},
        {"4611686018427387904\n", uint64_t(1) << 62},
        {"1099511627776\n", uint64_t(1) << 40},
        {"9223372036854513663\n", uint64_t(9223372036854513663u)},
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
