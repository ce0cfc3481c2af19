// VemoTimeCounter: the engine clock in 32-bit milliseconds (with a program-wide pause, an offset
// and a replaceable clock function), and, as an object, a stopwatch on that clock.
#pragma once

#include "Core/VemoTypes.h"

class VemoTimeCounter {
public:
    using Trap = VemoULong (*)();

    // Bit of set_flags_millisecs: get_millisecs answers the raw clock, ignoring pause, offset and trap.
    static constexpr uint16_t raw_clock_flag = 1;

    // The platform's monotonic clock, rounded to the nearest millisecond, wrapping modulo 2^32.
    static VemoULong lowlevel_get_millisecs();
    // The rounding of lowlevel_get_millisecs, for any microsecond count.
    static VemoULong microseconds_to_millisecs(uint64_t microseconds);

    static VemoULong get_millisecs();
    static void pause_millisecs(bool pause);
    static bool is_paused_millisecs();
    static void add_millisecs(VemoLong amount);
    static void set_flags_millisecs(uint16_t flags);
    static uint16_t get_flags_millisecs();
    static void set_millisecs_trap(Trap trap);
    static Trap get_millisecs_trap();

    // Stopwatch. Elapsed time is computed modulo 2^32, so a clock wrap measures correctly.
    VemoULong get_elapsed();  // unless locked: recomputes elapsed (frozen while stopped)
    void stop();
    void restart();
    void lock() { locked = true; }
    void unlock();

    VemoULong last_count = 0;
    VemoULong elapsed = 0;
    VemoULong initial = 0;
    bool stopped = true;
    bool locked = false;

private:
    static inline uint16_t millisecflags = 0;
    static inline VemoULong millisecs_delta = 0;
    static inline Trap millisectrap = nullptr;
    static inline bool millisecs_paused = false;
    static inline VemoULong paused_at_millisecs = 0;
};
