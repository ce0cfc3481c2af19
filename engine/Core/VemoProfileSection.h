// VemoProfileSection: one named timing section of the profiler's tree with its statistics.
// A section owns its children and deletes them with itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VemoProfileSection {
public:
    explicit VemoProfileSection(std::string name);
    ~VemoProfileSection();

    VemoProfileSection(const VemoProfileSection&) = delete;
    VemoProfileSection& operator=(const VemoProfileSection&) = delete;

    // Makes a child section at the end of the children, owned by this one.
    VemoProfileSection* add_child(std::string child_name);
    VemoProfileSection* find_root();

    std::string name;
    double min = 0.0;
    double max = 0.0;
    double avg = 0.0;      // recomputed by the dump: total / hits
    double total = 0.0;
    double totalpc = 0.0;  // recomputed by the dump: percentage of the root's total
    double hits = 0.0;
    uint32_t keep_stats = 0;  // while set, the dump leaves avg and totalpc as they are
    std::vector<VemoProfileSection*> children;
    VemoProfileSection* parent = nullptr;
};
