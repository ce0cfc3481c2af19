/*
 * Keeps a process-wide list of live periodicals. The list is created by the first constructor and
 * freed by the destructor that empties it. Each object keeps its own iterator, so removal needs no
 * search. devote_time() calls spend_time() on each unskipped entry in order. A pass stops once any
 * destruction is seen, either through the flag or through the counter.
 */
#include "Core/VemoPeriodical.h"

#include <new>

#include "Core/VemoError.h"

std::list<VemoPeriodical*>* VemoPeriodical::periodical_list = nullptr;
bool VemoPeriodical::periodical_aborted = false;
uint64_t VemoPeriodical::destruction_generation = 0;

VemoPeriodical::VemoPeriodical() : periodical_skip(false) {
    if (!periodical_list) {
        periodical_list = new (std::nothrow) std::list<VemoPeriodical*>;
        if (!periodical_list) VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
    }
    try {
        periodical_pos = periodical_list->insert(periodical_list->end(), this);
    } catch (const std::bad_alloc&) {
        // The list is freed here only when it is empty, which means this constructor made it;
        // otherwise other periodicals still hold entries in it.
        if (periodical_list->empty()) {
            delete periodical_list;
            periodical_list = nullptr;
        }
        VEMO_RAISE_CODE(vrx_Err_OutOfMemory, 0);
    }
}

VemoPeriodical::~VemoPeriodical() {
    if (periodical_list) {
        periodical_list->erase(periodical_pos);
        if (periodical_list->empty()) {
            delete periodical_list;
            periodical_list = nullptr;
        }
    }
    // This is set even when no list exists, so a running pass still notices the destruction.
    periodical_aborted = true;
    ++destruction_generation;
}

void VemoPeriodical::spend_time() {}

void VemoPeriodical::devote_time() {
    if (!periodical_list) return;
    // The flag is cleared at the start, so only destructions during this pass can end it.
    periodical_aborted = false;
    auto it = periodical_list->begin();
    // The list may be freed during a spend_time(); it is only touched again when no periodical
    // was destroyed, and then it still exists because this entry's owner is alive.
    while (it != periodical_list->end()) {
        VemoPeriodical* const p = *it;
        const uint64_t generation = destruction_generation;
        if (!p->periodical_skip) p->spend_time();
        // The pass returns rather than stepping on, because it may point at an erased node.
        if (periodical_aborted || generation != destruction_generation) return;
        ++it;
    }
}
