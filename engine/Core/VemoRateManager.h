// VemoRateManager: a stopwatch that decides when a periodic logic update is due: at every call,
// at a fixed period or at a self-regulated period, with a ceiling and a floor on the time measured.
#pragma once

#include "Core/VemoTimeCounter.h"

enum vrx_RateMode : int32_t {
    vrx_Rate_Fixed = 0,
    vrx_Rate_EveryCall = 1,
    vrx_Rate_AutoRegulated = 2,
};

class VemoRateManager : public VemoTimeCounter {
public:
    // True when an update is due: the stopwatch has restarted, elapsed holds the time since the
    // previous update and the stopwatch stays locked until the caller's unlock(). False leaves it unlocked.
    bool begin_update();
    void update_autoregulate();

    // Defaults are those of the world and the viewport: every call, 40 ms, at most 500, at least 1.
    int32_t mode = vrx_Rate_EveryCall;
    VemoULong rate_fixed = 40;
    VemoULong rate_ceil = 500;
    VemoULong rate_floor = 1;
    VemoULong rate_auto_framecount = 0;
    VemoULong rate_auto_ratetotal = 0;
};
