// VemoExtraTexturePass: one texture layer beyond a material's own: a canvas, its address mode
// and its colour operation. While it holds a canvas it holds one database lock on it.
#pragma once

#include "Core/VemoTypes.h"

class VemoCanvas;

class VemoExtraTexturePass {
public:
    VemoExtraTexturePass() = default;
    VemoExtraTexturePass(const VemoExtraTexturePass& other);
    // The lock moves with the pointer; the source is left without a texture.
    VemoExtraTexturePass(VemoExtraTexturePass&& other) noexcept;
    VemoExtraTexturePass& operator=(const VemoExtraTexturePass& other);
    VemoExtraTexturePass& operator=(VemoExtraTexturePass&& other) noexcept;
    ~VemoExtraTexturePass();

    // Locks the new canvas before releasing the old, so setting the same one keeps its count.
    void set_texture(VemoCanvas* canvas);
    VemoCanvas* get_texture() const { return texture; }

    VemoLong address_mode = 1;  // 1 repeat, other values clamp
    VemoLong color_op = 1;      // 1 modulate, other values replace

private:
    VemoCanvas* texture = nullptr;
};
