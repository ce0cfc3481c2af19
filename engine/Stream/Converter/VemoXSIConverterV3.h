// VemoXSIConverterV3: the importer of dotXSI text files of major version 3 and later: nested
// models with scale-rotation-translation transforms, meshes of shape arrays (positions, normals,
// colours, texture coordinates) with polygon lists, triangle lists and triangle strips, a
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
    virtual void scan_trianglelist(std::vector<float>& uvs);
    // Cursor after the strip list's opening brace: its SI_TriStrip blocks become triangles.
    virtual void scan_tristriplist(std::vector<float>& uvs);

    std::map<std::string, std::string> image_files;
    // Library name to the material's chunk id; -1 when the material has none.
    std::map<std::string, VemoLong> material_ids;
    std::deque<VemoXSIConverterV3Transform> transforms;

private:
    // The index lists of the corners of a polygon, triangle or strip list, in the file's order:
    // positions, then normals, colours and texture coordinates as the list's elements name them.
    struct Corners {
        bool normals = false;
        bool colors = false;
        bool uvs = false;
        std::vector<VemoLong> point, normal, color, uv;
    };

    // Reads a list's element string and, when one follows (version 3.5 on), its material name;
    // answers the material the library gave that name, none for a name it lacks.
    VemoDBLockGuard<Vemo3DMaterial> read_list_header(Corners& corners);
    // Reads n indices for each element of the list.
    void read_corners(Corners& corners, size_t n);
    // Appends a polygon of the given corners, unless they all name one point (counted).
    void add_polygon(const Corners& corners, const size_t* at, size_t n, Vemo3DMaterial* material,
                     const std::vector<float>& uvs);
    // At the end of a mesh: its polygons with a point index outside the points go (counted); a
    // normal index outside the normals is marked for the sanitiser; a colour index outside the
    // colours becomes 0, the index of a corner without a colour (counted).
    void check_mesh_indices(size_t first_polygon);
    // n read as a count of numbers still to come: negative is none; more than the bytes left is
    // a format error.
    size_t read_index_count(int64_t per_item);

    // Reads one shader's parameters and connections into the material.
    void fill_material(Vemo3DMaterial& material);
    // Makes the product of the open models' transforms, innermost first, for the points of the
    // shape block at hand, and the product of their transposed inverses for its normals: each
    // point and normal then goes through one matrix, however many transforms its model holds.
    void place_shape();
    // A point of the current mesh through the open models' transforms (place_shape's product).
    void transform(float* p) const;
    // A normal of the current mesh through the transposed inverses of the same transforms, to
    // unit length.
    void transform_normal(Vemo3DVector& v) const;
    VemoMatrix_4x4 shape_placement = VemoMatrix_4x4::identity();
    float shape_normal_turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Set by the mesh's shape block: a transform flattens it (its corners take normals made from
    // their faces, not the file's), or mirrors it (its polygons turn round at its end).
    bool mesh_flat = false;
};
