#include "Graphics/Renderers/VemoGLBVertex.h"

#include <GL/gl.h>

#include <bit>
#include <cmath>

namespace {

// Bits that are equal exactly when the floats are, reading every NaN as one value.
uint32_t canonical_bits(float f) {
    if (f == 0.0f) return 0;
    if (std::isnan(f)) return 0x7FC00000u;
    return std::bit_cast<uint32_t>(f);
}

}  // namespace

VemoGLBVertex::Key VemoGLBVertex::key() const {
    Key k;
    for (size_t i = 0; i < value_count; ++i) k[i] = canonical_bits(values[i]);
    k[value_count] = unit_count;
    return k;
}

size_t VemoGLBVertex::KeyHash::operator()(const Key& key) const {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint32_t word : key) {
        h ^= word;
        h *= 0x100000001B3u;
        h ^= h >> 29;
    }
    return size_t(h);
}

void VemoGLBVertex::send_vertex(uint8_t parts) const {
    if ((parts & send_color) != 0) glColor4f(values[6], values[7], values[8], values[9]);
    if ((parts & send_texture) != 0) {
        if (unit_count < 2) {
            glTexCoord2f(values[10], values[11]);
        } else {
            for (uint16_t unit = 0; unit < unit_count; ++unit)
                glMultiTexCoord2f(GLenum(GL_TEXTURE0 + unit), values[10 + 2 * unit], values[11 + 2 * unit]);
        }
    }
    if ((parts & send_normal) != 0) glNormal3f(values[3], values[4], values[5]);
    glVertex3f(values[0], values[1], values[2]);
}
