#include "Core/VemoTimeCounter.h"

#include <ctime>

VemoULong VemoTimeCounter::microseconds_to_millisecs(uint64_t microseconds) {
    // Integer form of (us + 500.0) / 1000.0 truncated: the same value, but the wrap to 32 bits
    // is a defined modulo instead of an out-of-range double conversion.
    return VemoULong((microseconds + 500u) / 1000u);
}

VemoULong VemoTimeCounter::lowlevel_get_millisecs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t us = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    return microseconds_to_millisecs(us);
}

VemoULong VemoTimeCounter::get_millisecs() {
    if (millisecflags & raw_clock_flag) return lowlevel_get_millisecs();
    if (millisectrap) return millisectrap();
    if (millisecs_paused) return paused_at_millisecs;
    return lowlevel_get_millisecs() - millisecs_delta;
}

void VemoTimeCounter::pause_millisecs(bool pause) {
    if (pause == millisecs_paused) return;
    if (pause) {
        paused_at_millisecs = get_millisecs();
        millisecs_paused = true;
    } else {
        millisecs_paused = false;
        millisecs_delta += get_millisecs() - paused_at_millisecs;
    }
}

bool VemoTimeCounter::is_paused_millisecs() { return millisecs_paused; }

void VemoTimeCounter::add_millisecs(VemoLong amount) {
    // While paused the clock stands at paused_at_millisecs, and resuming measures the pause from
    // there: the jump moves that standing time, so it is kept when the clock runs again.
    if (millisecs_paused)
        paused_at_millisecs += VemoULong(amount);
    else
        millisecs_delta -= VemoULong(amount);
}

void VemoTimeCounter::set_flags_millisecs(uint16_t flags) { millisecflags = flags; }

uint16_t VemoTimeCounter::get_flags_millisecs() { return millisecflags; }

void VemoTimeCounter::set_millisecs_trap(Trap trap) { millisectrap = trap; }

VemoTimeCounter::Trap VemoTimeCounter::get_millisecs_trap() { return millisectrap; }

VemoULong VemoTimeCounter::get_elapsed() {
    if (!locked && !stopped) elapsed = get_millisecs() - last_count + initial;
    return elapsed;
}

void VemoTimeCounter::stop() {
    if (stopped) return;
    get_elapsed();
    stopped = true;
}

void VemoTimeCounter::restart() {
    initial = 0;
    last_count = get_millisecs();
    stopped = false;
}

void VemoTimeCounter::unlock() {
    if (!stopped) elapsed = get_millisecs() - last_count + initial;
    locked = false;
}
