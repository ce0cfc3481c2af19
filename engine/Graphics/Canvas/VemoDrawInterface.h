// VemoDrawInterface: an abstract drawing surface (blits from canvases, fills, alpha fills),
// what text and widget drawing see of a canvas.
#pragma once

#include <cstdint>

#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"

class VemoCanvas;
struct VemoARGBColor;

class VemoDrawInterface {
public:
    // Flags: 1 read, 2 write.
    virtual void lock(uint16_t flags) = 0;
    virtual void unlock() = 0;
    virtual void draw_full(VemoCanvas* source, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                           vrx_BlendFunc dst_factor, VemoULong mask) = 0;
    virtual void draw(VemoCanvas* source, VemoRect* source_rect, VemoLong x, VemoLong y, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) = 0;
    virtual void draw(VemoCanvas* source, VemoRect* source_rect, VemoRect* dest_rect, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) = 0;
    virtual void draw(VemoCanvas* source, VemoRect* dest_rect, vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor,
                      VemoULong mask) = 0;
    virtual void fill(const VemoARGBColor& colour, VemoRect* rect, vrx_BlendFunc src_factor,
                      vrx_BlendFunc dst_factor, VemoULong mask) = 0;
    virtual void fill_alpha(uint8_t alpha, VemoRect* rect) = 0;

protected:
    // Never deleted through this interface: the surface is owned as what it really is.
    ~VemoDrawInterface() = default;
};
