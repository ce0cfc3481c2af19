// VemoProfiler: the program-wide tree of timing sections and its statistics dump, a text file
// with one line per section, indented by depth, each ending with a carriage return.
#pragma once

#include <string>
#include <vector>

#include "Core/VemoProfileSection.h"

class VemoProfiler {
public:
    // The root sections, owned; deleted with their children at exit.
    static std::vector<VemoProfileSection*>& base();
    static VemoProfileSection* add_root(std::string name);
    // Deletes every section.
    static void clear();

    // Writes the statistics to the named file (creator CWIE, type TEXT), replacing it.
    static void dump_stats(std::string name);
    // The text of the dump, recomputing avg and totalpc as the dump does.
    static std::string stats_text();

    static VemoProfileSection* current_section;
    static bool paused;
};
