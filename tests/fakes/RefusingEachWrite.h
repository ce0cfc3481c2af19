// Runs a scenario against each write it makes being refused: once on a healthy medium to count
// its writes (run(0, &writes)), then once with each of those writes refused alone and once with
// every write refused (run(refused, nullptr), where 0 stands for every write).
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Run>
void run_refusing_each_write(const Run& run) {
    int writes = 0;
    run(0, &writes);
    ASSERT_GT(writes, 0);
    for (int refused = 0; refused <= writes; ++refused) {
        SCOPED_TRACE(refused == 0 ? std::string("every write refused") : "write " + std::to_string(refused) + " refused");
        run(refused, nullptr);
    }
}
