// Stand-in bodies of the drawing operations so that the pipeline links on its own; the real
// ones live in VemoPipelineDraw.cpp, which replaces this file.
#include "Graphics/Pipeline/VemoPipeline.h"

void VemoPipeline::draw(std::vector<VemoRenderVertex>&, vrx_RenderDrawMode) {}
void VemoPipeline::draw_surface(VemoCanvas*, float, float, float, float, float, VemoFARGBColor&) {}
void VemoPipeline::draw_shape(Vemo3DShape*, bool& second_pass, VemoRendererOverrideVertexList*) { second_pass = false; }
bool VemoPipeline::flat_draw_surface(VemoCanvas*, float, float, float, float, float, VemoFARGBColor&) { return false; }
void VemoPipeline::gen_surface(VemoCanvas*, float*, float*, float) {}
