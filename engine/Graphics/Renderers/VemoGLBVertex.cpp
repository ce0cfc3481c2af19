/*
 * Compares merged vertices by the values they draw and sends a vertex to OpenGL, as far as a run's
 * parts ask.
 */
#include "Graphics/Renderers/VemoGLBVertex.h"

#include <GL/gl.h>

#include <cstring>

// Compares all four pairs bytewise whatever the unit count, relying on unused pairs staying 0.
bool VemoGLBVertex::same_texture(const VemoGLBVertex& other) const {
    return unit_count == other.unit_count &&
           std::memcmp(values + 10, other.values + 10, sizeof(float) * 2 * max_units) == 0;
}

// Bytewise over the four colour floats, so 0 and -0 differ here, unlike key().
bool VemoGLBVertex::same_color(const VemoGLBVertex& other) const {
    return std::memcmp(values + 6, other.values + 6, sizeof(float) * 4) == 0;
}

void VemoGLBVertex::send_vertex(uint8_t parts) const {
    if ((parts & send_color) != 0) glColor4f(values[6], values[7], values[8], values[9]);
    if ((parts & send_texture) != 0) send_texture_pairs();
    if ((parts & send_normal) != 0) glNormal3f(values[3], values[4], values[5]);
    // Position goes last: glVertex3f emits the vertex with the colour, coordinates and normal set
    // before it.
    glVertex3f(values[0], values[1], values[2]);
}

void VemoGLBVertex::send_texture_pairs() const {
    if (unit_count < 2) {
        glTexCoord2f(values[10], values[11]);
    } else {
        for (uint16_t unit = 0; unit < unit_count; ++unit)
            glMultiTexCoord2f(GLenum(GL_TEXTURE0 + unit), values[10 + 2 * unit], values[11 + 2 * unit]);
    }
}
