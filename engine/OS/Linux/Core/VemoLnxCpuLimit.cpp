#include "OS/Linux/Core/VemoLnxCpuLimit.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "OS/Linux/Core/VemoLnxControlGroup.h"

namespace {

// The CPUs quota microseconds of every period grant: rounded up, for a thread that may use part of
// a CPU still wants one; at least 1 and at most what an unsigned holds.
std::optional<unsigned> cpus_of_quota(std::optional<uint64_t> quota, std::optional<uint64_t> period) {
    if (!quota || !period || *period == 0) return std::nullopt;
    const uint64_t cpus = *quota / *period + (*quota % *period != 0);
    return unsigned(std::clamp<uint64_t>(cpus, 1, std::numeric_limits<unsigned>::max()));
}

}  // namespace

std::optional<unsigned> VemoLnxCpuLimit::parse_cpu_max(std::string_view text) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return cpus_of_quota(VemoLnxControlGroup::parse_number(text.substr(0, space)),
                         VemoLnxControlGroup::parse_number(text.substr(space + 1)));
}

std::optional<unsigned> VemoLnxCpuLimit::parse_cfs_quota(std::string_view quota, std::string_view period) {
    return cpus_of_quota(VemoLnxControlGroup::parse_number(quota), VemoLnxControlGroup::parse_number(period));
}

unsigned VemoLnxCpuLimit::affinity() {
    // A set large enough for the machine: grown while the kernel finds it too small.
    for (size_t cpus = 1024; cpus <= 1024 * 1024; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool too_small = got != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!too_small) return unsigned(count);
    }
    return 0;
}

unsigned VemoLnxCpuLimit::bounded_by_quota(unsigned affinity, const std::string& root) {
    unsigned cpus = std::max(affinity, 1u);
    const std::string proc_cgroup =
        VemoLnxControlGroup::read_small_file(root + "/proc/self/cgroup", 64 * 1024);
    for (const VemoLnxControlGroup::Folder& folder : VemoLnxControlGroup::folders(proc_cgroup, "cpu", root)) {
        const auto read = [&](const char* name) {
            return VemoLnxControlGroup::read_small_file(folder.path + name, 64);
        };
        const std::optional<unsigned> quota =
            folder.version1 ? parse_cfs_quota(read("/cpu.cfs_quota_us"), read("/cpu.cfs_period_us"))
                            : parse_cpu_max(read("/cpu.max"));
        if (quota) cpus = std::min(cpus, *quota);
    }
    return cpus;
}

unsigned VemoLnxCpuLimit::of_process() {
    const unsigned cpus = affinity();
    return bounded_by_quota(cpus ? cpus : std::thread::hardware_concurrency(), "");
}
