#include "OS/Linux/Core/VemoLnxMemoryLimit.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace {

// At most max_bytes of a small system file; empty when it cannot be read.
std::string read_small_file(const std::string& path, size_t max_bytes) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        text.resize(max_bytes);
        text.resize(std::fread(text.data(), 1, max_bytes, f));
        std::fclose(f);
    }
    return text;
}

// The group's path and every path above it, its own first, the root ("") last.
std::vector<std::string_view> group_and_parents(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    for (;;) {
        out.push_back(path);
        if (path.empty()) return out;
        const size_t slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    }
}

// Whether the comma-separated controller list names the memory controller.
bool names_memory(std::string_view controllers) {
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::vector<std::string> VemoLnxMemoryLimit::limit_files(std::string_view proc_cgroup) {
    // Lines of "id:controllers:path"; version 2's has id 0 and no controllers.
    std::vector<std::string> files;
    while (!proc_cgroup.empty()) {
        const size_t end = proc_cgroup.find('\n');
        std::string_view line = proc_cgroup.substr(0, end);
        proc_cgroup.remove_prefix(end == std::string_view::npos ? proc_cgroup.size() : end + 1);
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/' || path.find("/..") != std::string_view::npos) continue;
        const char* root = nullptr;
        const char* name = nullptr;
        if (id == "0" && controllers.empty()) {
            root = "/sys/fs/cgroup";
            name = "/memory.max";
        } else if (names_memory(controllers)) {
            root = "/sys/fs/cgroup/memory";
            name = "/memory.limit_in_bytes";
        } else {
            continue;
        }
        for (std::string_view group : group_and_parents(path))
            files.push_back(std::string(root) + std::string(group) + name);
    }
    return files;
}

std::optional<uint64_t> VemoLnxMemoryLimit::parse_limit(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Version 1 says "no limit" with the largest signed 64-bit value rounded down to the kernel's
    // page size, which is 4 KiB on most machines but up to 256 KiB on some: every such form, and
    // anything above, is none.
    constexpr uint64_t largest_page = 256 * 1024;
    if (value >= (uint64_t(std::numeric_limits<int64_t>::max()) & ~(largest_page - 1))) return std::nullopt;
    return value;
}

uint64_t VemoLnxMemoryLimit::of_process() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    uint64_t limit = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    for (const std::string& file : limit_files(read_small_file("/proc/self/cgroup", 64 * 1024)))
        if (const std::optional<uint64_t> group = parse_limit(read_small_file(file, 64)))
            limit = limit == 0 ? *group : std::min(limit, *group);
    return limit;
}
