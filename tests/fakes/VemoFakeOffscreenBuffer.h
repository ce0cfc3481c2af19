// An offscreen buffer without pixels, for the bookkeeping between buffers and their engine.
#pragma once

#include "Graphics/Core/VemoOffscreenBuffer.h"

struct VemoFakeOffscreenBuffer : VemoOffscreenBuffer {
    explicit VemoFakeOffscreenBuffer(VemoVideoEngine* engine, VemoLong width = 8, VemoLong height = 4)
        : VemoOffscreenBuffer(engine, width, height, vrx_Offscreen32) {}
    void lock() override {}
    void unlock() override {}
    void get_pixmap(void*& base, VemoLong& rowbytes) override {
        base = nullptr;
        rowbytes = 0;
    }
    void draw(VemoWindow*, VemoLong, VemoLong) override {}
};
