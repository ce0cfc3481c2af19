// The tally of a hunter whose census comes from a format's own lists: how often each entry was
// written into a file that was imported and checked. The tally is printed with the test's output,
// and every entry must have been reached.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace import_test {

// The number of rounds a hunter runs: the variable's value when set, fallback otherwise.
inline int rounds_from_env(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

struct Census {
    std::map<std::string, int> reached;
    void reach(const std::string& entry, int times = 1) { reached[entry] += times; }
    void report(const char* hunter, const std::vector<std::string>& entries) {
        std::string line;
        for (const std::string& e : entries) {
            EXPECT_GT(reached[e], 0) << hunter << " never reached " << e;
            line += " " + e + ":" + std::to_string(reached[e]);
        }
        std::printf("%s census:%s\n", hunter, line.c_str());
    }
};

}  // namespace import_test
