// VemoPeriodical: an object that receives a time slice. Every periodical is registered, in
// order of construction, for exactly its lifetime; devote_time() makes one pass over them.
#pragma once

#include <cstdint>
#include <list>

class VemoPeriodical {
public:
    VemoPeriodical();
    virtual ~VemoPeriodical();

    VemoPeriodical(const VemoPeriodical&) = delete;
    VemoPeriodical& operator=(const VemoPeriodical&) = delete;

    // One time slice; the base does nothing.
    virtual void spend_time();

    // One pass over every registered periodical whose skip flag is clear, in registration order.
    // A pass ends after the spend_time() during which any periodical was destroyed.
    static void devote_time();

    // The registered periodicals in registration order; null while none exists.
    static std::list<VemoPeriodical*>* periodical_list;
    // Set whenever a periodical is destroyed.
    static bool periodical_aborted;
    // Counts destructions; a pass compares it around each spend_time() so that even a nested
    // pass (which clears periodical_aborted) cannot make an outer pass step onto a freed entry.
    static uint64_t destruction_generation;

    // While set, devote_time() passes this object over.
    bool periodical_skip;

private:
    std::list<VemoPeriodical*>::iterator periodical_pos;
};
