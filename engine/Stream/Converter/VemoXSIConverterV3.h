// VemoXSIConverterV3: the importer of dotXSI text files of major version 3 and later: nested
// models with scale-rotation-translation transforms, meshes of shape arrays and polygon lists, a
// library of shader materials, an image library and NURBS curves. Three passes over the text
// read the images, then the materials, then the geometry, so their order in the file is free.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Stream/Converter/VemoXSIConverter.h"
#include "Stream/Converter/VemoXSIConverterV3Transform.h"

class Vemo3DMaterial;

class VemoXSIConverterV3 : public VemoXSIConverter {
public:
    VemoXSIConverterV3(VemoStreamOperators* stream, Vemo3DShape* shape);
    ~VemoXSIConverterV3() override;

    // The dotXSI importer of major version 3 and later when version3 is set, else the one of
    // the earlier versions.
    static std::unique_ptr<Vemo3DShapeConverter> make(bool version3, VemoStreamOperators* stream, Vemo3DShape* shape);

    // The image, material and geometry passes; each ends at the end of the text or at an error
    // inside it, and the next still runs.
    void scan_xsi() override;

protected:
    // Cursor inside the model's block.
    virtual void scan_model();
    virtual void scan_images();
    virtual void scan_materials();
    virtual void scan_geometry();
    // Cursor after the mesh's keyword.
    virtual void scan_mesh();
    // Cursor after the curve list's keyword.
    virtual void scan_curves();
    // Cursor inside the block; the mesh's texture coordinates are kept in uvs (u, v pairs).
    virtual void scan_shape(std::vector<float>& uvs);
    virtual void scan_polygonlist(std::vector<float>& uvs);

    std::map<std::string, std::string> image_files;
    // Library name to the material's chunk id; -1 when the material has none.
    std::map<std::string, VemoLong> material_ids;
    std::deque<VemoXSIConverterV3Transform> transforms;

private:
    // Reads one shader's parameters and connections into the material.
    void fill_material(Vemo3DMaterial& material);
    void transform(float* p) const;
};
