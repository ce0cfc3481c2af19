// VemoLnxControlGroup: where the control groups the process runs in (a container's, a service's)
// keep their settings, for the limits the engine sizes its memory and threads by. Version 2 has
// one tree, under /sys/fs/cgroup; version 1 one tree per controller, under
// /sys/fs/cgroup/<controller>. A group's limit holds for every group below it, and a container
// may show its own group as the root, so a limit is looked for in the group and every group above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VemoLnxControlGroup {
public:
    struct Folder {
        std::string path;
        bool version1;  // a folder of version 1's tree of the controller asked for
    };

    // The folders of the groups of the process whose /proc/self/cgroup reads proc_cgroup, under
    // root (a folder that stands for the file system's root, "" for the system's own): for version
    // 2 and for version 1's tree of controller, each group's own folder first and every folder
    // above it after it, the root of its tree last. Damaged lines and paths that climb out of
    // their tree are passed over.
    static std::vector<Folder> folders(std::string_view proc_cgroup, std::string_view controller,
                                       std::string_view root = {});

    // At most max_bytes of a small system file; empty when it cannot be read.
    static std::string read_small_file(const std::string& path, size_t max_bytes);

    // The number a setting's text holds: plain decimal digits, followed by nothing but blanks or a
    // line end; none for anything else or a number beyond 64 bits.
    static std::optional<uint64_t> parse_number(std::string_view text);
};
