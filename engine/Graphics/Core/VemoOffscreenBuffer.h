// VemoOffscreenBuffer: a block of 16- or 32-bit pixels in main memory that a video engine makes
// for a window and that can be copied into it (the software renderer draws into one). The
// engine lists every buffer it made, so that it can delete those that remain.
#pragma once

#include <list>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Engines/VemoVideoEngine.h"

class VemoWindow;
struct VemoRGBColor;

class VemoOffscreenBuffer : public VemoBroadcaster {
public:
    // Joins the end of the engine's buffer list.
    VemoOffscreenBuffer(VemoVideoEngine* engine, VemoLong width, VemoLong height, vrx_OffscreenBufferPixelFormat format);
    // Broadcasts vrsg_OffscreenBufferDeleted (null data: its listeners hear this buffer only),
    // then leaves the engine's list.
    ~VemoOffscreenBuffer() override;

    // Makes the pixels addressable; nests.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The first pixel of the top row and the bytes from one row to the next, while locked.
    virtual void get_pixmap(void*& base, VemoLong& rowbytes) = 0;
    // Copies the whole buffer into the window with its top-left pixel at (x, y).
    virtual void draw(VemoWindow* window, VemoLong x, VemoLong y) = 0;
    // Fills a rectangle (null: the whole buffer), clipped to the buffer, with the top bits of
    // the colour's channels.
    virtual void fill(const VemoRGBColor& color, const VemoRect* rect);

    VemoLong width;
    VemoLong height;
    vrx_OffscreenBufferPixelFormat pixel_format;
    std::list<VemoOffscreenBuffer*>::iterator engine_position;
    VemoVideoEngine* engine;  // not owned
};
