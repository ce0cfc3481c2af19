// VemoListWalk: lets loops walk an owner's list of pointers while the code they call removes
// entries, appends entries or destroys the owner (listeners of a broadcast, slaves of a master).
// While a walk is open, removed entries are set to null, so the walking positions stay valid;
// the outermost walk erases them. The owner calls owner_died() from its destructor, which ends
// every open walk without touching the owner again.
#pragma once

#include <cstdint>
#include <list>

#include "Core/VemoLifeGuard.h"

class VemoListWalk {
public:
    // One open walk over `list`; `guard.died` tells that the owner was destroyed meanwhile.
    template <class T>
    class Scope {
    public:
        Scope(VemoListWalk& walk, std::list<T*>& list) : guard(walk.frames_), walk_(walk), list_(list) {
            ++walk_.depth_;
        }
        ~Scope() {
            if (guard.died) return;
            if (--walk_.depth_ == 0 && walk_.has_null_entries_) {
                list_.remove(nullptr);
                walk_.has_null_entries_ = false;
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        VemoLifeGuard guard;

    private:
        VemoListWalk& walk_;
        std::list<T*>& list_;
    };

    bool walking() const { return depth_ > 0; }

    // Takes one entry out of the list: erased at once, or nulled while a walk is open.
    template <class T>
    void drop(std::list<T*>& list, typename std::list<T*>::iterator position) {
        if (depth_ > 0) {
            *position = nullptr;
            has_null_entries_ = true;
        } else {
            list.erase(position);
        }
    }

    // A guard on the owner's life outside a walk (the owner may die in what it calls).
    VemoLifeGuard*& frames() { return frames_; }

    void owner_died() { VemoLifeGuard::mark_died(frames_); }

private:
    VemoLifeGuard* frames_ = nullptr;
    int32_t depth_ = 0;
    bool has_null_entries_ = false;
};
