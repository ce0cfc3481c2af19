// The processor time the calling thread spends in a piece of work, for the tests that compare
// two costs measured in the same run (the work on n against the work on 4 n): thread time leaves
// out what other programs on the machine take, and the least of a few runs what the first run
// pays for warming caches and growing the heap.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <utility>

namespace cpu_cost {

inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The least thread time of runs runs of work; prepare runs before each, untimed.
inline double least_seconds(const std::function<void()>& work, int runs = 3,
                            const std::function<void()>& prepare = [] {}) {
    double least = 0;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const double start = thread_seconds();
        work();
        const double spent = thread_seconds() - start;
        least = i == 0 ? spent : std::min(least, spent);
    }
    return least;
}

// The least of each of two costs, measured in turn rounds times (a, b, a, b...), so that a busy
// spell of the machine weighs on both alike.
inline std::pair<double, double> least_in_turn(const std::function<double()>& a, const std::function<double()>& b,
                                               int rounds = 3) {
    double least_a = 0, least_b = 0;
    for (int i = 0; i < rounds; ++i) {
        const double spent_a = a(), spent_b = b();
        least_a = i == 0 ? spent_a : std::min(least_a, spent_a);
        least_b = i == 0 ? spent_b : std::min(least_b, spent_b);
    }
    return {least_a, least_b};
}

}  // namespace cpu_cost
