// Placeholder textured dispatch: textured polygons are not drawn until the textured
// rasterizers exist. The textured dispatch replaces this file as a whole.
#include "Graphics/Renderers/VemoVRXRenderPort.h"

void VemoVRXRenderPort::render_polygon_texture32(VemoPipePolygon*) {}

void VemoVRXRenderPort::render_polygon_texture16(VemoPipePolygon*) {}
