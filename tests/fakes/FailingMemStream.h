// A memory stream whose writes fail like a full disk: all of them, or those reaching a position.
#pragma once

#include <cstdint>

#include "Core/VemoError.h"
#include "Stream/VemoMemStream.h"

class FailingMemStream : public VemoMemStream {
public:
    void do_write(const void* buffer, VemoULong count) override {
        if (fail_writes || (fail_from >= 0 && int64_t(position) + count > fail_from))
            VEMO_RAISE_CODE(vrx_Err_OSError, 28);
        VemoMemStream::do_write(buffer, count);
    }
    bool fail_writes = false;
    int64_t fail_from = -1;
};
