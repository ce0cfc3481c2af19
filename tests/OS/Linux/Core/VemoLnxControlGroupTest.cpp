#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OS/Linux/Core/VemoLnxControlGroup.h"

// The folders of a controller's groups: version 2's tree and version 1's tree of that controller
// alone (a line that lists it among others counts, one with a longer name that begins the same
// does not), under the root given, each group before the groups above it.
TEST(VemoLnxControlGroup, FoldersOfTheControllersGroupsUnderTheRoot) {
    using Folder = VemoLnxControlGroup::Folder;
    struct Case {
        const char* proc_cgroup;
        const char* controller;
        const char* root;
        std::vector<std::pair<std::string, bool>> folders;
    };
    const Case cases[] = {
        {"0::/a/b\n",
         "cpu",
         "",
         {{"/sys/fs/cgroup/a/b", false}, {"/sys/fs/cgroup/a", false}, {"/sys/fs/cgroup", false}}},
        {"0::/a\n",
         "cpu",
         "/tmp/fake",
         {{"/tmp/fake/sys/fs/cgroup/a", false}, {"/tmp/fake/sys/fs/cgroup", false}}},
        {"3:cpu,cpuacct:/docker/x\n",
         "cpu",
         "",
         {{"/sys/fs/cgroup/cpu/docker/x", true},
          {"/sys/fs/cgroup/cpu/docker", true},
          {"/sys/fs/cgroup/cpu", true}}},
        {"3:cpuacct:/docker/x\n2:cpuset:/docker/x\n", "cpu", "", {}},
        {"3:cpu,cpuacct:/x\n4:memory:/y\n",
         "memory",
         "",
         {{"/sys/fs/cgroup/memory/y", true}, {"/sys/fs/cgroup/memory", true}}},
        {"0::/../x\n0::x\n:\n", "cpu", "", {}},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<std::string, bool>> got;
        for (const Folder& f : VemoLnxControlGroup::folders(k.proc_cgroup, k.controller, k.root))
            got.emplace_back(f.path, f.version1);
        EXPECT_EQ(got, k.folders) << k.proc_cgroup << " " << k.controller;
    }
}

// A setting's number is plain decimal digits with at most blanks or a line end after them.
TEST(VemoLnxControlGroup, SettingNumbersArePlainDigits) {
    struct Case {
        const char* text;
        std::optional<uint64_t> number;
    };
    const Case cases[] = {
        {"100000\n", uint64_t(100000)},
        {"0", uint64_t(0)},
        {"18446744073709551615\n", UINT64_MAX},
        {"18446744073709551616\n", std::nullopt},
        {"-1\n", std::nullopt},
        {" 5\n", std::nullopt},
        {"5 6\n", std::nullopt},
        {"max\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"0x10\n", std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(VemoLnxControlGroup::parse_number(k.text), k.number) << '"' << k.text << '"';
}
