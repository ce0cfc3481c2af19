#include "World/VemoLight.h"

uint16_t VemoLight::current_render_count = 0;
VemoULong VemoLight::render_layer_key = 0xFFFFFFFF;
