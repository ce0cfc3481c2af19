// The peak resident memory that one piece of work adds to a benchmark program, for the counter
// peak_rss_bytes of the benchmarks that compare how much memory two sides need.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace peak_memory {

// A field of /proc/self/status in bytes, -1 when there is none.
inline int64_t status_bytes(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::stoll(line.substr(n + 1)) * 1024;
    return -1;
}

// Peak resident bytes that one call of work adds to what the process held before it, freed
// memory given back first; -1 where the kernel does not let the peak be reset.
template <typename Work>
int64_t peak_rss_of(Work&& work) {
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return -1;
    }
    const int64_t before = status_bytes("VmRSS:");
    work();
    const int64_t peak = status_bytes("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

}  // namespace peak_memory
