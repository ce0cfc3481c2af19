// Vemo3DShapeConverter: base of the 3D model importers. A shape record without its tag is read
// as a model file: the shape reader asks create_best_converter for the importer of the data,
// runs its convert(), then its post_process(), and deletes it. It owns neither the stream nor
// the shape.
#pragma once

#include <memory>

class VemoStreamOperators;
class Vemo3DShape;

class Vemo3DShapeConverter {
public:
    using Factory = std::unique_ptr<Vemo3DShapeConverter> (*)(VemoStreamOperators* stream, Vemo3DShape* shape);

    Vemo3DShapeConverter(VemoStreamOperators* stream, Vemo3DShape* shape);
    virtual ~Vemo3DShapeConverter();

    Vemo3DShapeConverter(const Vemo3DShapeConverter&) = delete;
    Vemo3DShapeConverter& operator=(const Vemo3DShapeConverter&) = delete;

    // Reads the whole model from the stream into the shape. The base reads nothing.
    virtual void convert();
    // Finishing work after a successful convert (merging materials, importing textures, ...),
    // kept out of the destructor so that its errors reach the caller. The base does nothing.
    virtual void post_process();

    // The importer for the data at the stream's position, or none when no importer knows it.
    // The stream is left where it was.
    static std::unique_ptr<Vemo3DShapeConverter> create_best_converter(VemoStreamOperators* stream,
                                                                      Vemo3DShape* shape);

    // Set by the shape reader: false at the start of every read, true once the data went to an
    // importer.
    static bool converter_used;
    // When set, create_best_converter asks it instead of recognising the data itself.
    static Factory factory_override;

protected:
    VemoStreamOperators* stream;
    Vemo3DShape* shape;
};
