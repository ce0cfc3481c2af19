// The ASE importer on independent model files, read as shipped (package assimp-testmodels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <utility>

#include "ErrorIdOf.h"
#include "Stream/Converter/ASEImportSupport.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "Stream/VemoFilePath.h"
#include "Stream/VemoFileStream.h"

namespace {

// Adds the bool from the comparison, so each polygon with exactly three vertices counts one and
// any other polygon counts zero; a file of only triangles gives a count equal to polygons.size().
size_t triangle_count(const Vemo3DShape* s) {
    size_t n = 0;
    for (const Vemo3DPolygon& p : s->polygons) n += p.vertices.size() == 3;
    return n;
}

// The numbers after a keyword's first blank on each line that starts with it.
std::vector<std::vector<float>> keyword_lines(const std::string& text, const std::string& keyword) {
    std::vector<std::vector<float>> out;
    std::istringstream in(text);
    std::string line;
    // Reads the text line by line, so each matching line yields exactly one row of numbers, in
    // file order, and row i belongs to the i-th occurrence of the keyword.
    while (std::getline(in, line)) {
        const size_t at = line.find("*" + keyword + " ");
        const size_t tab = line.find("*" + keyword + "\t");
        // Requiring a blank or tab after the keyword keeps "*MESH_VERTEX" from matching
        // "*MESH_VERTEXNORMAL" or "*MESH_VERTEX_LIST", and "*MESH_TVERT" from matching
        // "*MESH_TVERTLIST". The min is npos only when neither form is found.
        const size_t start = std::min(at, tab);
        if (start == std::string::npos) continue;
        // Skips the star and the keyword, so digits inside the keyword (the 0 of TM_ROW0) never
        // reach the numbers.
        std::string rest = line.substr(start + keyword.size() + 1);
        // Blanks every character other than digits, '-' and '.', so labels drop out: "0:    A:
        // 1 B:    2 C:    3" becomes the numbers 0, 1, 2, 3.
        for (char& c : rest)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.')) c = ' ';
        std::istringstream numbers(rest);
        std::vector<float> values;
        float f;
        while (numbers >> f) values.push_back(f);
        out.push_back(values);
    }
    return out;
}

}  // namespace

// The fixture's default object mode is used, so the three cubes land in the one target shape: 24
// points and 36 triangles are three times the 8 and 12 that each cube gets on its own in mode 1.
TEST_F(ASEImport, ThreeCubesInOneShape) {
    Vemo3DShape* s = target("Target");
    import_into(s, read_model_file("ASE/ThreeCubesGreen.ASE"));
    EXPECT_EQ(s->points.size(), 24u);
    EXPECT_EQ(s->polygons.size(), 36u);
    EXPECT_EQ(triangle_count(s), 36u);
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes.size(), 1u);
    expect_sound_database("ThreeCubesGreen");
}

TEST_F(ASEImport, ThreeCubesOneShapePerObject) {
    struct Case {
        std::string target_name, first_name;
    };
    // A named target keeps its own name for the first object; a target with an empty name takes
    // the first object's name from the file instead.
    for (const Case& c : {Case{"Target", "Target"}, Case{"", "Quader01"}}) {
        SCOPED_TRACE(c.first_name);
        // Resets the fixture so the second case starts from a fresh database and fresh converter
        // settings.
        TearDown();
        SetUp();
        Vemo3DShapeConverter::obj_conv_mode = 1;
        Vemo3DShape* s = target(c.target_name);
        import_into(s, read_model_file("ASE/ThreeCubesGreen.ASE"));
        const std::vector<Vemo3DShape*> shapes = created();
        ASSERT_EQ(shapes.size(), 3u);
        // The target itself receives the first object, and only the other two are new shapes.
        EXPECT_EQ(shapes[0], s);
        const char* names[] = {c.first_name.c_str(), "Quader02", "Quader03"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(shapes[i]->points.size(), 8u);
            EXPECT_EQ(triangle_count(shapes[i]), 12u);
            EXPECT_EQ(name_of(shapes[i]), names[i]);
        }
        expect_sound_database("ThreeCubesGreen mode 1");
    }
}

TEST_F(ASEImport, ThreeCubesMaterials) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    const std::string text = read_model_file("ASE/ThreeCubesGreen.ASE");
    Vemo3DShape* s = target("Target");
    import_into(s, text);
    // The expected colours are read straight from the text, so the test does not depend on the
    // importer's parser. Row i is the i-th material in the file's list, which is why names[i] runs
    // 02, 03, 01.
    const auto ambient = keyword_lines(text, "MATERIAL_AMBIENT");
    const auto diffuse = keyword_lines(text, "MATERIAL_DIFFUSE");
    const auto specular = keyword_lines(text, "MATERIAL_SPECULAR");
    const char* names[] = {"02 - Default", "03 - Default", "01 - Default"};
    ASSERT_EQ(ambient.size(), 3u);
    // Exactly three materials are in the database, so no material was added twice.
    EXPECT_EQ(lock_counts(material_type).size(), 3u);
    const std::vector<Vemo3DShape*> shapes = created();
    ASSERT_EQ(shapes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(exists(material_type, names[i]));
        auto* m = get<Vemo3DMaterial>(material_type, names[i]);
        EXPECT_EQ(m->ambient.red, ambient[i][0]);
        EXPECT_EQ(m->ambient.green, ambient[i][1]);
        EXPECT_EQ(m->ambient.blue, ambient[i][2]);
        EXPECT_EQ(m->diffuse.red, diffuse[i][0]);
        EXPECT_EQ(m->diffuse.green, diffuse[i][1]);
        EXPECT_EQ(m->diffuse.blue, diffuse[i][2]);
        EXPECT_EQ(m->diffuse.alpha, 1.0f);
        EXPECT_EQ(m->specular.red, specular[i][0]);
        EXPECT_EQ(m->specular.green, specular[i][1]);
        EXPECT_EQ(m->specular.blue, specular[i][2]);
        EXPECT_EQ(m->shade_mode, 1);
        EXPECT_EQ(m->light_mode, 2);
        // Cube i refers to material i of the list (MATERIAL_REF 0, 1, 2).
        for (const Vemo3DPolygon& p : shapes[i]->polygons) EXPECT_EQ(p.get_material(), m);
    }
    expect_sound_database("ThreeCubesGreen materials");
}

TEST_F(ASEImport, FormatDetectionFile) {
    const std::string text = read_model_file("ASE/TestFormatDetection");
    {
        VemoMemStream in;
        in.write(text.data(), VemoULong(text.size()));
        in.setposition(0, 0);
        // Detection must recognise ASE from the content alone and leave the stream at position 0,
        // so an import that follows reads from the first byte.
        EXPECT_EQ(Vemo3DShapeConverter::best_format(&in), Vemo3DShapeConverter::format_ase);
        EXPECT_EQ(in.getposition(), 0);
    }
    Vemo3DShape* s = target("Target");
    import_into(s, text);
    EXPECT_TRUE(Vemo3DShapeConverter::converter_used);
    EXPECT_EQ(s->points.size(), 40u);
    EXPECT_EQ(triangle_count(s), 60u);
    EXPECT_EQ(s->polygons.size(), 60u);

    auto* transparent = get<Vemo3DMaterial>(material_type, "Transparent");
    EXPECT_NEAR(transparent->diffuse.alpha, 0.8333f, 1e-6f);
    auto* mapped = get<Vemo3DMaterial>(material_type, "01 - Default");
    EXPECT_EQ(mapped->diffuse.red, 1.0f);
    EXPECT_EQ(mapped->diffuse.green, 1.0f);
    EXPECT_EQ(mapped->diffuse.blue, 1.0f);
    EXPECT_EQ(mapped->diffuse.alpha, 1.0f);
    // The ambient colour becomes the mean of its three values once a diffuse map is read.
    EXPECT_NEAR(mapped->ambient.red, (0.0f + 0.6314f + 0.6078f) / 3.0f, 1e-6f);
    // All three ambient channels get the same mean, so red and blue agree exactly.
    EXPECT_EQ(mapped->ambient.red, mapped->ambient.blue);
    // A shine-strength map leaves its material as the file's colours say.
    auto* shine = get<Vemo3DMaterial>(material_type, "03 - Default");
    const auto diffuse = keyword_lines(text, "MATERIAL_DIFFUSE");
    // diffuse[3] is the fourth MATERIAL_DIFFUSE line of the file, the one this material's block
    // holds.
    EXPECT_EQ(shine->diffuse.red, diffuse[3][0]);
    EXPECT_EQ(shine->diffuse.green, diffuse[3][1]);
    EXPECT_EQ(shine->diffuse.blue, diffuse[3][2]);

    ASSERT_EQ(Vemo3DShapeConverter::created_shapes.size(), 1u);
    ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
    // The texture entry is tied to the mapped material by its chunk id, not by its name.
    EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].material_id, mapped->chunk->id);
    EXPECT_NE(Vemo3DShapeConverter::related_texturefile[0].name.find("Beretta_9000_Refrence_01.jpg"),
              std::string::npos);
    expect_sound_database("TestFormatDetection");

    // One pair for the import, however many shapes it finished.
    release_held();
    Vemo3DShapeConverter::obj_conv_mode = 1;
    s = target("Target");
    import_into(s, text);
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes.size(), 5u);
    EXPECT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
}

TEST_F(ASEImport, RotatingCubeNormalsAndUVs) {
    const std::string text = read_model_file("ASE/RotatingCube.ASE");
    Vemo3DShape* s = target("Target");
    import_into(s, text);
    ASSERT_EQ(s->points.size(), 8u);
    ASSERT_EQ(s->polygons.size(), 12u);

    // The file's own values, read here independently of the importer.
    const std::string mesh = text.substr(0, text.find("*MESH_ANIMATION"));
    const auto rows = keyword_lines(mesh, "TM_ROW0");
    const auto vertices = keyword_lines(mesh, "MESH_VERTEX");
    const auto faces = keyword_lines(mesh, "MESH_FACE");
    const auto tverts = keyword_lines(mesh, "MESH_TVERT");
    const auto tfaces = keyword_lines(mesh, "MESH_TFACE");
    const auto vertex_normals = keyword_lines(mesh, "MESH_VERTEXNORMAL");
    ASSERT_EQ(vertices.size(), 8u);
    ASSERT_EQ(faces.size(), 12u);
    // There are 36 vertex normals because each of the 12 faces lists one normal per corner.
    ASSERT_EQ(vertex_normals.size(), 36u);
    double tm[3][3];
    for (int r = 0; r < 3; ++r) {
        const auto row = keyword_lines(mesh, "TM_ROW" + std::to_string(r));
        ASSERT_EQ(row.size(), 1u);
        for (int c = 0; c < 3; ++c) tm[r][c] = row[0][size_t(c)];
    }
    ASSERT_FALSE(rows.empty());
    // The inverse of the upper 3x3 (the translation does not turn normals), by cofactors.
    const double det = tm[0][0] * (tm[1][1] * tm[2][2] - tm[1][2] * tm[2][1]) -
                       tm[0][1] * (tm[1][0] * tm[2][2] - tm[1][2] * tm[2][0]) +
                       tm[0][2] * (tm[1][0] * tm[2][1] - tm[1][1] * tm[2][0]);
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cyclic indices give each cofactor its sign without a separate sign factor.
            // inv[r][c] is the cofactor of tm[c][r] divided by det; for r = c = 0 this is
            // (tm[1][1]*tm[2][2] - tm[1][2]*tm[2][1]) / det.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (tm[r1][c1] * tm[r2][c2] - tm[r1][c2] * tm[r2][c1]) / det;
        }

    for (size_t f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        const Vemo3DPolygon& p = s->polygons[f];
        ASSERT_EQ(p.vertices.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            const Vemo3DPolygonVertex& v = p.vertices[k];
            // "*MESH_FACE n: A: a B: b C: c ..." gives n, a, b, c.
            const VemoULong file_vertex = VemoULong(faces[f][1 + k]);
            EXPECT_EQ(v.point, file_vertex);
            const auto& fv = vertices[file_vertex];
            // fv[0] is the vertex's index. The importer keeps x and swaps the file's y and z.
            EXPECT_EQ(s->points[v.point].x, fv[1]);
            EXPECT_EQ(s->points[v.point].y, fv[3]);
            EXPECT_EQ(s->points[v.point].z, fv[2]);
            const auto& tv = tverts[size_t(tfaces[f][1 + k])];
            EXPECT_EQ(v.u, tv[1]);
            // The v coordinate is mirrored, so a file value of 0.75 becomes -0.75.
            EXPECT_EQ(v.v, -tv[2]);
            const auto& n = vertex_normals[f * 3 + k];
            // Each normal row starts with its vertex number, which must be the corner's own
            // vertex.
            ASSERT_EQ(VemoULong(n[0]), file_vertex);
            const double x = n[1], y = n[2], z = n[3];
            const Vemo3DVector& got = s->normals[v.normal];
            // The expected normal is the inverse matrix times the file's normal, with its y and z
            // swapped just as the points are.
            EXPECT_NEAR(got.x, inv[0][0] * x + inv[0][1] * y + inv[0][2] * z, 1e-5);
            EXPECT_NEAR(got.y, inv[2][0] * x + inv[2][1] * y + inv[2][2] * z, 1e-5);
            EXPECT_NEAR(got.z, inv[1][0] * x + inv[1][1] * y + inv[1][2] * z, 1e-5);
        }
    }
    expect_sound_database("RotatingCube");
}

TEST_F(ASEImport, MotionCapture) {
    const std::string text = read_model_file("ASE/MotionCaptureROM.ase");
    Vemo3DShape* s = target("Target");
    import_into(s, text);
    EXPECT_EQ(s->points.size(), 1057u);
    EXPECT_EQ(triangle_count(s), 2016u);
    EXPECT_EQ(s->polygons.size(), 2016u);
    expect_sound_database("MotionCaptureROM mode 0");

    release_held();
    Vemo3DShapeConverter::obj_conv_mode = 1;
    s = target("Target");
    import_into(s, text);
    // In mode 1 the import makes 26 shapes. Their points and triangles must add up to the totals
    // from mode 0, so splitting the model neither drops nor duplicates geometry.
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes.size(), 26u);
    size_t points = 0, triangles = 0;
    for (Vemo3DShape* shape : created()) {
        points += shape->points.size();
        triangles += triangle_count(shape);
    }
    EXPECT_EQ(points, 1057u);
    EXPECT_EQ(triangles, 2016u);
    expect_sound_database("MotionCaptureROM mode 1");
}

TEST_F(ASEImport, UVTransformFilesGiveTheSameUVs) {
    const char* files[] = {"UVTransform_Normal.ASE", "UVTransform_ScaleUV1-2_OffsetUV0-0.9_Rotate-72_mirrorU.ase",
                           "UVTransform_ScaleUV2x.ASE", "UVTransform_ScaleUV2x_Rotate45.ASE"};
    std::vector<std::pair<float, float>> first;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Releases the previous file's locks before each import, so the files are read one at a
        // time into the same test.
        release_held();
        Vemo3DShape* s = target("Target");
        import_into(s, read_model_file(std::string("ASE/TestUVTransform/") + file));
        std::vector<std::pair<float, float>> uvs;
        for (const Vemo3DPolygon& p : s->polygons)
            for (const Vemo3DPolygonVertex& v : p.vertices) uvs.emplace_back(v.u, v.v);
        ASSERT_FALSE(uvs.empty());
        // The first file's UVs become the reference, and every later file must match them element
        // for element, in order.
        if (first.empty())
            first = uvs;
        else
            EXPECT_EQ(uvs, first);
    }
}

TEST_F(ASEImport, UVTransformTextureBesideTheModel) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vemo_ase_tex_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        VemoCanvas image;
        // A 4 by 2 image, so a texture width of 4 later shows that this file was the one loaded.
        image.create(4, 2, nullptr);
        VemoFileStream out;
        const VemoFilePath p((folder / "UVTransformTestImg.png").string(), 0, 0);
        out.setpath(&p);
        out.open(vrx_Perm_ReadWrite, true, true, false);
        image.png_export(out);
        out.close();
    }
    std::filesystem::copy_file(std::string(VEMO_ASSIMP_MODELS) + "/ASE/TestUVTransform/UVTransform_Normal.ASE",
                               folder / "UVTransform_Normal.ASE");
    Vemo3DShapeConverter::texture_conv_mode = 1;
    Vemo3DShape* s = target("Target");
    {
        VemoFileStream in;
        const VemoFilePath p((folder / "UVTransform_Normal.ASE").string(), 0, 0);
        in.setpath(&p);
        in.open(vrx_Perm_ReadOnly, false, false, false);
        // Reads through a file stream opened on the copied model, which sits in the same folder as
        // the PNG written above.
        s->read_class(in);
    }
    auto* m = get<Vemo3DMaterial>(material_type, "QuakQuak");
    ASSERT_NE(m->get_texture(), nullptr);
    EXPECT_EQ(m->get_texture()->width, 4);
    // Exactly one texture is recorded for the import.
    EXPECT_EQ(Vemo3DShapeConverter::related_textures.size(), 1u);
    std::filesystem::remove_all(folder);
}
TEST_F(ASEImport, FilesThatAreNoASE) {
    // The UTF-16 files are refused by the ASE importer ("Bad format"); an empty file is no ASE
    // and goes to the DXF importer ("Bad DXF format").
    const std::pair<const char*, int> files[] = {
        {"ASE/ThreeCubesGreen_UTF16LE.ASE", vrx_Err_BadFormat},
        {"ASE/ThreeCubesGreen_UTF16BE.ASE", vrx_Err_BadFormat},
        {"invalid/empty.ase", vrx_Err_BadDXFFormat},
    };
    for (const auto& [file, error] : files) {
        SCOPED_TRACE(file);
        release_held();
        Vemo3DShape* s = target("Target");
        const std::string text = read_model_file(file);
        // Runs the import and compares the id of the error it throws with the one expected for the
        // file.
        EXPECT_EQ(error_id_of([&] { import_into(s, text); }), error);
        // A refused file leaves the target without points, and the database check below still has
        // to pass.
        EXPECT_TRUE(s->points.empty());
        expect_sound_database(file);
    }
}
