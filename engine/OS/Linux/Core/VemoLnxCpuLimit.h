// VemoLnxCpuLimit: how many CPUs the process may keep busy at once: those it may run on (its
// affinity, which taskset or a container's cpuset narrows), fewer where a control group it runs in
// grants less CPU time (a container's or a service's CPU quota). Threads the engine starts to share
// work are counted from it, so that a process held to two CPUs of a large machine does not start
// one thread per CPU of the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class VemoLnxCpuLimit {
public:
    // The CPUs the calling thread may run on (the machine's where the system does not say), bounded
    // by every CPU quota of the control groups the process is in; at least 1.
    static unsigned of_process();

    // As of_process for a thread that may run on affinity CPUs, in a process whose /proc/self/cgroup
    // and control group folders lie under root (a folder that stands for the file system's root);
    // quota files that cannot be read or make no sense are passed over.
    static unsigned bounded_by_quota(unsigned affinity, const std::string& root);

    // The CPUs the calling thread may run on; 0 when the system does not say.
    static unsigned affinity();

    // The CPUs a version 2 cpu.max ("quota period" in microseconds, or "max period") grants,
    // rounded up, at least 1; none for "max" or text that is not two plain numbers, the period
    // above 0.
    static std::optional<unsigned> parse_cpu_max(std::string_view text);

    // The same for version 1's cpu.cfs_quota_us and cpu.cfs_period_us; none for a quota of -1.
    static std::optional<unsigned> parse_cfs_quota(std::string_view quota, std::string_view period);
};
