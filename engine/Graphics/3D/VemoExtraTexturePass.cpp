/*
 * Keeps each pass's database lock on its canvas balanced. Copies take a new lock through
 * set_texture, and moves hand the existing lock over with the pointer. The destructor or a move
 * assignment gives back the lock on the canvas it drops.
 */
#include "Graphics/3D/VemoExtraTexturePass.h"

#include <utility>

#include "Graphics/Canvas/VemoCanvas.h"

VemoExtraTexturePass::VemoExtraTexturePass(const VemoExtraTexturePass& other)
    : address_mode(other.address_mode), color_op(other.color_op) {
    // Goes through set_texture so the copy holds its own lock while the source keeps its own.
    set_texture(other.texture);
}

VemoExtraTexturePass::VemoExtraTexturePass(VemoExtraTexturePass&& other) noexcept
    : address_mode(other.address_mode), color_op(other.color_op), texture(std::exchange(other.texture, nullptr)) {}

VemoExtraTexturePass& VemoExtraTexturePass::operator=(const VemoExtraTexturePass& other) {
    set_texture(other.texture);
    address_mode = other.address_mode;
    color_op = other.color_op;
    return *this;
}

VemoExtraTexturePass& VemoExtraTexturePass::operator=(VemoExtraTexturePass&& other) noexcept {
    if (this != &other) {
        if (texture) texture->db_unlock();
        texture = std::exchange(other.texture, nullptr);
        address_mode = other.address_mode;
        color_op = other.color_op;
    }
    return *this;
}

VemoExtraTexturePass::~VemoExtraTexturePass() {
    if (texture) texture->db_unlock();
}

void VemoExtraTexturePass::set_texture(VemoCanvas* canvas) {
    if (canvas) canvas->db_lock();
    if (texture) texture->db_unlock();
    texture = canvas;
}
