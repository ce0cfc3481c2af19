// The first CPUs of a set, for tests that hold a thread to fewer CPUs than it may run on, as
// taskset or a container's cpuset holds a process.
#pragma once

#include <sched.h>

// The first n CPUs of all (fewer when all has fewer).
inline cpu_set_t first_cpus(const cpu_set_t& all, int n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &some);
        ++taken;
    }
    return some;
}
