/*
 * Decides on each call whether a logic update is due, using the inherited stopwatch, and in
 * auto-regulated mode averages the measured periods into rate_fixed.
 */
#include "Core/VemoRateManager.h"

bool VemoRateManager::begin_update() {
    if (!locked) get_elapsed();
    locked = true;
    // A long stall counts as the ceiling, so 2000 ms measured becomes 500.
    if (rate_ceil != 0 && elapsed > rate_ceil) elapsed = rate_ceil;
    if (rate_floor != 0 && !stopped && elapsed < rate_floor) {
        locked = false;
        return false;
    }
    // The first call finds the stopwatch stopped with elapsed 0, so it only starts measuring.
    if (stopped) restart();
    if (mode == vrx_Rate_AutoRegulated) update_autoregulate();
    if (mode == vrx_Rate_Fixed || mode == vrx_Rate_AutoRegulated) {
        if (elapsed < rate_fixed) {
            locked = false;
            return false;
        }
    } else {
        rate_fixed = elapsed;
    }
    // Locked, so stop keeps the time measured above.
    stop();
    restart();
    return true;
}

void VemoRateManager::update_autoregulate() {
    if (elapsed == 0) {
        rate_fixed = 40;
        rate_auto_framecount = 0;
        rate_auto_ratetotal = 0;
    } else if (rate_auto_framecount >= 16) {
        // Sixteen frames are averaged by the shift: a total of 800 gives 50.
        rate_fixed = rate_auto_ratetotal >> 4;
        rate_auto_framecount = 0;
        rate_auto_ratetotal = 0;
    } else if (elapsed >= 500 && rate_auto_framecount > 0) {
        // A frame of 500 ms or more ends the averaging early, using the frames counted so far.
        rate_fixed = rate_auto_ratetotal / rate_auto_framecount;
        rate_auto_framecount = 0;
        rate_auto_ratetotal = 0;
    } else {
        rate_auto_framecount += 1;
        rate_auto_ratetotal += elapsed;
    }
}
