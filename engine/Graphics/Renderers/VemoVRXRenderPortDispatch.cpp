// Placeholder dispatch: the queue is left unrasterized until the polygon rasterizers exist.
// The dispatch replaces this file as a whole.
#include "Graphics/Renderers/VemoVRXRenderPort.h"

void VemoVRXRenderPort::send_polygons() {}

void VemoVRXRenderPort::render_polygon_points(VemoPipePolygon*) {}

void VemoVRXRenderPort::render_polygon_lines(VemoPipePolygon*) {}

void VemoVRXRenderPort::render_polygon_surface(VemoPipePolygon*) {}

void VemoVRXRenderPort::render_polygon_shaded(VemoPipePolygon*) {}

VemoULong VemoVRXRenderPort::point_to_directcolor(VemoPipePoint*) { return 0; }
