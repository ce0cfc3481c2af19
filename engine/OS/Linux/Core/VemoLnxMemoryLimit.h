// VemoLnxMemoryLimit: how much memory the process may use: the machine's, or less where a control
// group it runs in (a container's, a service's) sets a limit. Memory the engine keeps for reuse is
// sized from it, so that what a container may use is not taken by pages kept in reserve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VemoLnxMemoryLimit {
public:
    // The smaller of the machine's memory and every limit of the control groups the process is
    // in; 0 when neither can be read.
    static uint64_t of_process();

    // The files that may hold a memory limit for the process whose /proc/self/cgroup reads
    // proc_cgroup: memory.max (version 2) and memory.limit_in_bytes (version 1) of its own group
    // and of every group above it, for a group's limit holds for all below it, and a container
    // may show its own group as the root.
    static std::vector<std::string> limit_files(std::string_view proc_cgroup);

    // The limit in the text of such a file: none for "max", for the version 1 value that means no
    // limit (with any page size), or for anything that is not a plain number.
    static std::optional<uint64_t> parse_limit(std::string_view text);
};
