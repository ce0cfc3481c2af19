// VemoAskUserFilters: the file types an open dialog offers; an empty list offers every file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VemoAskUserFilter {
    uint32_t type = 0;        // four-character file type
    std::string description;  // what the host dialog may show for it
};

struct VemoAskUserFilters {
    std::vector<VemoAskUserFilter> entries;

    void add(uint32_t type, std::string description = std::string()) {
        entries.push_back(VemoAskUserFilter{type, std::move(description)});
    }
};
