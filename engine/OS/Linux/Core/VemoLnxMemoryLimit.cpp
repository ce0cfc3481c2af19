#include "OS/Linux/Core/VemoLnxMemoryLimit.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "OS/Linux/Core/VemoLnxControlGroup.h"

std::vector<std::string> VemoLnxMemoryLimit::limit_files(std::string_view proc_cgroup) {
    std::vector<std::string> files;
    for (const VemoLnxControlGroup::Folder& folder : VemoLnxControlGroup::folders(proc_cgroup, "memory"))
        files.push_back(folder.path + (folder.version1 ? "/memory.limit_in_bytes" : "/memory.max"));
    return files;
}

std::optional<uint64_t> VemoLnxMemoryLimit::parse_limit(std::string_view text) {
    const std::optional<uint64_t> value = VemoLnxControlGroup::parse_number(text);
    if (!value) return std::nullopt;
    // Version 1 says "no limit" with the largest signed 64-bit value rounded down to the kernel's
    // page size, which is 4 KiB on most machines but up to 256 KiB on some: every such form, and
    // anything above, is none.
    constexpr uint64_t largest_page = 256 * 1024;
    if (*value >= (uint64_t(std::numeric_limits<int64_t>::max()) & ~(largest_page - 1))) return std::nullopt;
    return value;
}

uint64_t VemoLnxMemoryLimit::of_process() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    uint64_t limit = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    for (const std::string& file :
         limit_files(VemoLnxControlGroup::read_small_file("/proc/self/cgroup", 64 * 1024)))
        if (const std::optional<uint64_t> group = parse_limit(VemoLnxControlGroup::read_small_file(file, 64)))
            limit = limit == 0 ? *group : std::min(limit, *group);
    return limit;
}
