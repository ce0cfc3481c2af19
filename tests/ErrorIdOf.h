// The id of the VemoError a call raises, for tables of failure cases.
#pragma once

#include "Core/VemoError.h"

// The id of the VemoError that f raises, or -1 when it raises none.
template <class F>
int error_id_of(F&& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return int(e.error_id);
    }
    return -1;
}
