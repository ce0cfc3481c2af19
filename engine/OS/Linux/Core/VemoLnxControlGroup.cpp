#include "OS/Linux/Core/VemoLnxControlGroup.h"

#include <charconv>
#include <cstdio>

namespace {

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

// Whether the comma-separated controller list names controller.
bool names_controller(std::string_view controllers, std::string_view controller) {
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == controller) return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::vector<VemoLnxControlGroup::Folder> VemoLnxControlGroup::folders(std::string_view proc_cgroup,
                                                                      std::string_view controller,
                                                                      std::string_view root) {
    // Lines of "id:controllers:path"; version 2's has id 0 and no controllers.
    std::vector<Folder> out;
    while (!proc_cgroup.empty()) {
        const size_t end = proc_cgroup.find('\n');
        std::string_view line = proc_cgroup.substr(0, end);
        proc_cgroup.remove_prefix(end == std::string_view::npos ? proc_cgroup.size() : end + 1);
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first),
                               controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/' || path.find("/..") != std::string_view::npos) continue;
        const bool version1 = !(id == "0" && controllers.empty());
        if (version1 && !names_controller(controllers, controller)) continue;
        std::string tree = std::string(root) + "/sys/fs/cgroup";
        if (version1) tree.append("/").append(controller);
        for (std::string_view group : group_and_parents(path))
            out.push_back({tree + std::string(group), version1});
    }
    return out;
}

std::string VemoLnxControlGroup::read_small_file(const std::string& path, size_t max_bytes) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        text.resize(max_bytes);
        text.resize(std::fread(text.data(), 1, max_bytes, f));
        std::fclose(f);
    }
    return text;
}

std::optional<uint64_t> VemoLnxControlGroup::parse_number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
