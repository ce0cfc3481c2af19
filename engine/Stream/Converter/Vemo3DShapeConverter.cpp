#include "Stream/Converter/Vemo3DShapeConverter.h"

bool Vemo3DShapeConverter::converter_used = false;
Vemo3DShapeConverter::Factory Vemo3DShapeConverter::factory_override = nullptr;

Vemo3DShapeConverter::Vemo3DShapeConverter(VemoStreamOperators* s, Vemo3DShape* target)
    : stream(s), shape(target) {}

Vemo3DShapeConverter::~Vemo3DShapeConverter() = default;

void Vemo3DShapeConverter::convert() {}

void Vemo3DShapeConverter::post_process() {}

std::unique_ptr<Vemo3DShapeConverter> Vemo3DShapeConverter::create_best_converter(VemoStreamOperators* s,
                                                                                 Vemo3DShape* target) {
    if (factory_override) return factory_override(s, target);
    // No model format is known yet: every untagged record is refused by the shape reader.
    return nullptr;
}
