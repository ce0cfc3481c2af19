#include "Graphics/Core/VemoOffscreenBuffer.h"

#include <iterator>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"

VemoOffscreenBuffer::VemoOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height,
                                         vrx_OffscreenBufferPixelFormat format)
    : width(width), height(height), pixel_format(format), engine(engine) {
    engine->offscreen_buffers.push_back(this);
    engine_position = std::prev(engine->offscreen_buffers.end());
}

VemoOffscreenBuffer::~VemoOffscreenBuffer() {
    try {
        broadcast_message(vrsg_OffscreenBufferDeleted, nullptr);
    } catch (const VemoError&) {
        // The buffer leaves its engine's list whatever a listener did.
    }
    engine->offscreen_buffers.erase(engine_position);
}
