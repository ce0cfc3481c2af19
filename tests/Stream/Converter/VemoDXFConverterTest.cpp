/*
 * Tests the DXF import by building drawings as lists of group code and value lines, joining them
 * into text with chosen line ends, importing them through the fixture's import_into and inspecting
 * the shape that comes back. Small builders (face, polyline, point_vertex, face_vertex, block,
 * insert, section) each return one record's lines, and the vector operator+ chains them in file
 * order before dxf turns them into text. Results are judged by counts_of, indices_in_range,
 * written output compared between two imports, and placed_polygons for corner positions. The
 * edge_cases list feeds both the EdgeCases test and the byte-by-byte cut and damage sweep, which
 * uses only its successful entries. Object mode tests set Vemo3DShapeConverter::obj_conv_mode and
 * afterwards read created_shapes and each shape's db_locked_count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Stream/Converter/VemoDXFConverter.h"
#include "Graphics/3D/Shape3DTestTools.h"
#include "Stream/Converter/ImportFixture.h"

using namespace import_test;

namespace {

// A tally of a shape's points and of its polygons by corner count; the defaulted equality lets
// EXPECT_EQ compare whole tallies at once.
struct Counts {
    size_t points = 0, triangles = 0, quads = 0, other = 0;
    bool operator==(const Counts&) const = default;
};

// Prints a tally in words, so a failed EXPECT_EQ on Counts shows readable numbers.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.points << " points, " << c.triangles << " triangles, " << c.quads << " quads, " << c.other
               << " other";
}

// Points are counted from the point list; each polygon goes to triangles, quads or other by its
// vertex count. For example, four points and one polygon of four vertices give {4, 0, 1, 0}.
Counts counts_of(const Vemo3DShape& s) {
    Counts c;
    c.points = s.points.size();
    for (const Vemo3DPolygon& p : s.polygons) {
        if (p.vertices.size() == 3) ++c.triangles;
        else if (p.vertices.size() == 4) ++c.quads;
        else ++c.other;
    }
    return c;
}

// Every index of every polygon points into the shape's lists.
bool indices_in_range(const Vemo3DShape& s) {
    // A polygon with fewer than three vertices also fails the check, so a degenerate face left in
    // the shape is caught here as well.
    for (const Vemo3DPolygon& p : s.polygons) {
        // Colour indices are checked only when the shape has colours; a shape without a colour
        // list puts no bound on v.color.
        if (p.vertices.size() < 3) return false;
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point >= s.points.size() || v.normal >= s.normals.size() ||
                (!s.colors.empty() && v.color >= s.colors.size()))
                return false;
    }
    return true;
}

// Reads the whole file in binary mode, so its line ends stay as shipped. A missing file yields an
// empty string, which the callers turn into a failed assertion naming the package.
std::string read_model(const std::string& name) {
    std::ifstream in("/usr/share/assimp/models/DXF/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with every LF, CR LF or CR line end replaced by end.
std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    // Reserving twice the size covers the worst case, where every single-byte end becomes the
    // two-byte CR LF.
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR followed by an LF is taken as one line end: i skips the LF so it is not replaced a
        // second time. For example, "a\r\nb" with end "\r" gives "a\rb".
        if (text[i] == '\r') {
            out += end;
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += end;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A DXF text of group code and value lines, given as one string per line, with CR LF ends.
std::string dxf(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    // Each string becomes one line, so a record's group code and its value take two consecutive
    // elements.
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

// A 3DFACE on layer "layer" whose corner k gets the group codes 1k, 2k and 3k. Corner 0 goes under
// 10, 20, 30 and corner 2 under 12, 22, 32. Each corner must hold three strings.
std::vector<std::string> face(const std::vector<std::vector<std::string>>& corners) {
    std::vector<std::string> out = {"0", "3DFACE", "8", "layer"};
    for (size_t k = 0; k < corners.size(); ++k) {
        const char* axis[3] = {"1", "2", "3"};
        for (int a = 0; a < 3; ++a) {
            out.push_back(std::string(axis[a]) + std::to_string(k));
            out.push_back(corners[k][size_t(a)]);
        }
    }
    return out;
}

using L = std::vector<std::string>;

// Little-endian UTF-16 with its byte order mark.
std::string utf16(const std::string& text) {
    // The text with every byte followed by a zero byte, after the FF FE mark; the edge case
    // expects the import to refuse it.
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

// Takes the left list by value and appends the right, so a chain of + keeps records in the order
// written.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> polyline(const std::string& layer) {
    // Flags 64 under group 70 make this a polyface mesh polyline, which the point and face
    // vertices that follow depend on.
    return {"0", "POLYLINE", "8", layer, "66", "1", "70", "64"};
}
std::vector<std::string> point_vertex(const std::string& x, const std::string& y, const std::string& z,
                                      const std::string& flags = "192") {
    // Flags default to 192; ObjectModeGivesEachPolylineItsShape passes 32 to make a vertex that is
    // no polyface point.
    return {"0", "VERTEX", "8", "layer", "10", x, "20", y, "30", z, "70", flags};
}
// The corner indices go under group codes 71, 72 and so on, in order, with the coordinates zero.
// They are 1-based point numbers: the edge cases refuse index 0 and an index past the last point.
std::vector<std::string> face_vertex(const std::vector<std::string>& indices, const std::string& flags = "128") {
    std::vector<std::string> out = {"0", "VERTEX", "8", "layer", "10", "0", "20", "0", "30", "0", "70", flags};
    for (size_t k = 0; k < indices.size(); ++k) {
        out.push_back(std::to_string(71 + k));
        out.push_back(indices[k]);
    }
    return out;
}
const std::vector<std::string> eof = {"0", "EOF"};

// A unit square of four polyface points (1 to 4).
std::vector<std::string> square_points() {
    // Points 1 to 4 are the corners (0,0), (1,0), (1,1) and (0,1), in that order.
    return point_vertex("0", "0", "0") + point_vertex("1", "0", "0") + point_vertex("1", "1", "0") +
           point_vertex("0", "1", "0");
}

// Fixture for the import tests; the shape it hands out is the database object with id 1, taken
// through a lock guard.
class DXFImport : public ImportTest {
protected:
    // The target shape of a database, id 1.
    VemoDBLockGuard<Vemo3DShape> target() { return get<Vemo3DShape>(1); }
};

}  // namespace

// Each package model must import as shipped with LF ends, then again with CR LF and with CR ends,
// and the two later imports must write exactly what the first does.
TEST_F(DXFImport, PackageModelsAsShippedAndWithOtherLineEnds) {
    const struct {
        const char* file;
        Counts expected;
    } cases[] = {
        {"lineTest.dxf", {5, 1, 1, 0}},
        {"PinkEggFromLW.dxf", {266, 48, 240, 0}},
        {"wuson.dxf", {3205, 3732, 0, 0}},
        {"issue_2229.dxf", {768, 1060, 230, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = read_model(c.file);
        ASSERT_FALSE(text.empty()) << "the package assimp-testmodels is not installed";
        // The original must hold no CR; otherwise the converted copies would not all differ from
        // it in their line ends.
        ASSERT_EQ(text.find('\r'), std::string::npos) << "shipped with LF line ends";
        Vemo3DShape lf;
        ASSERT_EQ(import_into(lf, text), 0);
        EXPECT_EQ(counts_of(lf), c.expected);
        EXPECT_TRUE(indices_in_range(lf));
        for (const char* end : {"\r\n", "\r"}) {
            Vemo3DShape other;
            ASSERT_EQ(import_into(other, with_line_ends(text, end)), 0);
            // end[1] is nonzero only for the two-byte "\r\n", which picks the label.
            EXPECT_EQ(written(other), written(lf)) << "line ends " << (end[1] ? "CR LF" : "CR");
        }
    }
}

namespace {

// Checks a fixture's shapes beyond their counts.
using ShapeCheck = void (*)(const Vemo3DShape& target);

// One import fixture. error is 0 for success; expected and check are used only then, and check may
// be null.
struct EdgeCase {
    const char* name;
    std::string text;
    int error;
    Counts expected;  // of the target shape
    ShapeCheck check = nullptr;
};

// Builds the list afresh at each call. EdgeCases runs every entry; CutAndDamagedFixtures runs only
// the entries whose error is 0.
std::vector<EdgeCase> edge_cases() {
    // A unit square of four distinct corners, which imports as {4, 0, 1, 0}.
    const std::vector<std::string> quad = face({{"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}, {"0", "1", "0"}});
    return {
        {"empty text", "", vrx_Err_BadDXFFormat, {}},
        {"no EOF", dxf(quad), vrx_Err_BadDXFFormat, {}},
        {"code line without a number", dxf(L{"0", "3DFACE", "x8", "layer"} + eof), vrx_Err_BadDXFFormat, {}},
        {"UTF-16 with its mark", utf16(dxf(quad + eof)), vrx_Err_BadDXFFormat, {}},
        {"EOF as the last bytes", dxf(quad) + "0\r\nEOF", 0, {4, 0, 1, 0}},
        {"LF line ends", dxf(quad + eof, "\n"), 0, {4, 0, 1, 0}},
        {"CR line ends", dxf(quad + eof, "\r"), 0, {4, 0, 1, 0}},
        {"keyword prefix and case",
         dxf(L{"0", "3DFACEX", "10", "7", "11", "8", "12", "9", "0", "3dface", "10", "7", "11", "8", "12", "9", "0",
               "eof"} +
             quad + eof),
         0, {4, 0, 1, 0}},
        {"VERTEX as a layer name is no record",
         dxf(polyline("mesh") + square_points() + L{"8", "VERTEX", "10", "5", "70", "192"} +
             face_vertex({"1", "2", "5"}) + eof),
         vrx_Err_BadDXFFormat, {0, 0, 0, 0}},
        {"fourth corner repeats the third",
         dxf(face({{"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}, {"1", "1", "0"}}) + eof), 0, {3, 1, 0, 0}},
        {"corner repeats the one before",
         dxf(face({{"0", "0", "0"}, {"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}}) + eof), 0, {3, 1, 0, 0}},
        {"fourth corner repeats the first",
         dxf(face({{"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}, {"0", "0", "0"}}) + eof), 0, {3, 0, 1, 0}},
        {"two corners make nothing", dxf(face({{"0", "0", "0"}, {"1", "0", "0"}}) + eof), vrx_Err_BadDXFFormat, {0, 0, 0, 0}},
        {"faces share an edge's points",
         dxf(quad + face({{"1", "0", "0"}, {"2", "0", "0"}, {"2", "1", "0"}, {"1", "1", "0"}}) + eof), 0,
         {6, 0, 2, 0}},
        {"groups in any order, colour and flags ignored",
         dxf(L{"0", "3DFACE", "62", "5", "70", "3", "13", "0", "33", "0", "23", "1", "8", "layer", "10", "0", "20",
              "0", "30", "0", "11", "1", "21", "0", "31", "0", "12", "1", "22", "1", "32", "0"} +
             eof),
         0, {4, 0, 1, 0},
         [](const Vemo3DShape& s) {
             // y is negated, and the corners keep their order: (0,0), (1,0), (1,-1), (0,-1).
             const Vemo3DPolygon& p = s.polygons.at(0);
             // Corner 2 is (1, 1) in the file and reads back with y -1, because y is negated on
             // import.
             EXPECT_EQ(s.points.at(p.vertices.at(2).point).y, -1.0f);
             EXPECT_EQ(s.points.at(p.vertices.at(3).point).x, 0.0f);
         }},
        {"missing coordinates read as 0",
         dxf(L{"0", "3DFACE", "10", "5", "11", "1", "12", "1", "22", "1e-3", "13", "4", "23", "2"} + eof), 0,
         {4, 0, 1, 0},
         [](const Vemo3DShape& s) {
             // The y values in the file are 0.001 for corner 2 and 2 for corner 3, and every
             // missing y counts as 0. After negation the smallest is -2, so starting the search at
             // 0 is enough.
             float y_min = 0;
             for (const Vemo3DPoint& p : s.points) y_min = std::min(y_min, p.y);
             EXPECT_EQ(y_min, -2.0f);
         }},
        // A coordinate that is no finite number would put its corner where the file never did.
        {"nan coordinate", dxf(L{"0", "3DFACE", "10", "nan", "11", "1", "12", "1", "22", "1"} + eof),
         vrx_Err_BadDXFFormat, {}},
        {"inf coordinate", dxf(L{"0", "3DFACE", "10", "0", "20", "-inf", "11", "1", "12", "1", "22", "1"} + eof),
         vrx_Err_BadDXFFormat, {}},
        {"coordinate beyond the float range",
         dxf(L{"0", "3DFACE", "11", "1", "12", "1", "22", "1", "13", "1e99"} + eof), vrx_Err_BadDXFFormat, {}},
        {"word for a coordinate", dxf(L{"0", "3DFACE", "11", "one", "12", "1", "22", "1"} + eof),
         vrx_Err_BadDXFFormat, {}},
        {"nan polyface point",
         dxf(polyline("mesh") + point_vertex("nan", "0", "0") + point_vertex("1", "0", "0") +
             point_vertex("1", "1", "0") + face_vertex({"1", "2", "3"}) + eof),
         vrx_Err_BadDXFFormat, {}},
        {"an exponent belongs to its number",
         dxf(face({{"1.5e-3", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}}) + eof), 0, {3, 1, 0, 0},
         [](const Vemo3DShape& s) {
             // Passes only if some point has x exactly 1.5e-3f and y 0, that is, the exponent was
             // read as part of its number.
             bool found = false;
             for (const Vemo3DPoint& p : s.points) found |= p.x == 1.5e-3f && p.y == 0.0f;
             EXPECT_TRUE(found);
         }},
        {"polyface quad, signs dropped", dxf(polyline("mesh") + square_points() + face_vertex({"-1", "2", "-3", "4"}) + eof),
         0, {4, 0, 1, 0}},
        {"polyface triangle", dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "3"}) + eof), 0,
         {3, 1, 0, 0}},
        {"fourth index repeats one", dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "3", "2"}) + eof),
         0, {3, 1, 0, 0}},
        {"fourth index 0", dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "3", "0"}) + eof), 0,
         {3, 1, 0, 0}},
        {"two equal indices", dxf(polyline("mesh") + square_points() + face_vertex({"1", "1", "2"}) + eof), vrx_Err_BadDXFFormat,
         {0, 0, 0, 0}},
        {"index 0", dxf(polyline("mesh") + square_points() + face_vertex({"0", "1", "2"}) + eof), vrx_Err_BadDXFFormat, {0, 0, 0, 0}},
        {"index beyond the points", dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "5"}) + eof), vrx_Err_BadDXFFormat,
         {0, 0, 0, 0}},
        // An index beyond 32 bits would drop its face unseen.
        {"index beyond 32 bits",
         dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "4294967299"}) + eof), vrx_Err_BadDXFFormat,
         {}},
        {"not a face record", dxf(polyline("mesh") + square_points() + face_vertex({"1", "2", "3"}, "0") + eof), vrx_Err_BadDXFFormat,
         {0, 0, 0, 0}},
        {"equal points make no face",
         dxf(polyline("mesh") + point_vertex("0", "0", "0") + point_vertex("0", "0", "0") + point_vertex("1", "0", "0") +
             face_vertex({"1", "2", "3"}) + eof),
         vrx_Err_BadDXFFormat, {0, 0, 0, 0}},
        {"a block placed twice, once scaled and turned",
         dxf(L{"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "8", "0", "2", "B", "10", "0", "20", "0", "30", "0"} +
             face({{"0", "0", "0"}, {"1", "0", "0"}, {"0", "1", "0"}}) +
             L{"0", "ENDBLK", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "INSERT", "2", "B", "10", "5", "20",
               "0", "30", "0", "0", "INSERT", "2", "B", "10", "0", "20", "5", "30", "0", "41", "2", "50", "90", "0",
               "ENDSEC"} +
             eof),
         0, {6, 2, 0, 0}},
        {"two meshes do not share points",
         dxf(polyline("a") + point_vertex("0", "0", "0") + point_vertex("1", "0", "0") + point_vertex("1", "1", "0") +
             face_vertex({"1", "2", "3"}) + polyline("b") + point_vertex("0", "0", "0") + point_vertex("1", "0", "0") +
             point_vertex("1", "1", "0") + face_vertex({"1", "2", "3"}) + eof),
         0, {6, 2, 0, 0}},
    };
}

}  // namespace

// Each case imports into the database shape with id 1. The guard's own lock must be the only one
// left, the converter must have been used, a failure must leave the shape empty, and a success
// must report exactly shape 1 as created.
TEST_F(DXFImport, EdgeCases) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        VemoDBLockGuard<Vemo3DShape> shape = target();
        ASSERT_TRUE(shape);
        EXPECT_EQ(import_into(*shape, c.text), c.error);
        // The guard holds one lock itself, so a count of 1 means every lock the import took was
        // given back.
        EXPECT_EQ(shape->db_locked_count, 1) << "every lock the import took is back";
        EXPECT_TRUE(Vemo3DShapeConverter::converter_used);
        if (c.error) {
            EXPECT_TRUE(shape_is_empty(*shape));
            continue;
        }
        EXPECT_EQ(counts_of(*shape), c.expected);
        EXPECT_TRUE(indices_in_range(*shape));
        EXPECT_EQ(Vemo3DShapeConverter::created_shapes, std::vector<VemoLong>{1});
        if (c.check) c.check(*shape);
    }
}

// The polyline on layer "Egg shell" names the target's chunk "Egg", the layer name up to its first
// blank.
TEST_F(DXFImport, FirstPolylineNamesTheShape) {
    VemoDBLockGuard<Vemo3DShape> shape = target();
    ASSERT_EQ(import_into(*shape, dxf(polyline("Egg shell") + square_points() + face_vertex({"1", "2", "3"}) + eof)), 0);
    ASSERT_TRUE(shape->chunk);
    EXPECT_EQ(shape->chunk->name, "Egg");
}

// In object mode each polyline after the first starts a shape of its own. The face before any
// polyline and the first polyline's triangle make 3 + 3 points and two triangles in the target.
TEST_F(DXFImport, ObjectModeGivesEachPolylineItsShape) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    const std::string text = dxf(
        face({{"5", "5", "5"}, {"6", "5", "5"}, {"6", "6", "5"}}) + polyline("first") + square_points() +
        face_vertex({"1", "2", "3"}) + polyline("second") + square_points() + face_vertex({"1", "2", "3", "4"}) +
        polyline("empty") + point_vertex("0", "0", "0", "32") +
        face({{"0", "0", "9"}, {"1", "0", "9"}, {"1", "1", "9"}}) +
        eof);
    VemoDBLockGuard<Vemo3DShape> shape = target();
    ASSERT_EQ(import_into(*shape, text), 0);
    EXPECT_EQ(shape->db_locked_count, 1);
    // The face before the first polyline and that polyline's triangle share the target.
    EXPECT_EQ(counts_of(*shape), (Counts{6, 2, 0, 0}));
    EXPECT_EQ(shape->chunk->name, "first");
    // The shapes the import started, with ids 2 and 3 in the order of their polylines.
    VemoDBLockGuard<Vemo3DShape> second = get<Vemo3DShape>(2);
    VemoDBLockGuard<Vemo3DShape> empty = get<Vemo3DShape>(3);
    EXPECT_EQ(counts_of(*second), (Counts{4, 0, 1, 0}));
    EXPECT_EQ(second->chunk->name, "second");
    EXPECT_EQ(second->db_locked_count, 1) << "only this test's lock";
    // A polyline that is no polyface mesh still starts a shape; the face after it goes there.
    EXPECT_EQ(counts_of(*empty), (Counts{3, 1, 0, 0}));
    EXPECT_EQ(empty->chunk->name, "empty");
    EXPECT_EQ(empty->db_locked_count, 1);
    // The created list must read second, then empty, then the target, in the order the converter
    // reports them.
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes, (std::vector<VemoLong>{2, 3, 1}));
    EXPECT_TRUE(indices_in_range(*second));
    EXPECT_TRUE(indices_in_range(*empty));
}

// Outside a database, object mode keeps every polyline in the one shape it was given.
TEST_F(DXFImport, ObjectModeOutsideADatabaseKeepsEveryPolylineInTheTarget) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    Vemo3DShape shape;
    ASSERT_EQ(import_into(shape, dxf(polyline("a") + square_points() + face_vertex({"1", "2", "3"}) + polyline("b") +
                                     point_vertex("5", "5", "5") + point_vertex("6", "5", "5") +
                                     point_vertex("6", "6", "5") + face_vertex({"1", "2", "3"}) + eof)),
              0);
    // The second face stands on the second polyline's own points (5 to 7).
    EXPECT_EQ(counts_of(shape), (Counts{6, 2, 0, 0}));
    EXPECT_TRUE(indices_in_range(shape));
}

// A drawing without EOF must fail, leave the target empty, and leave shape 2, started for polyline
// "b", with only this test's lock.
TEST_F(DXFImport, MissingEOFGivesEveryLockBack) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    VemoDBLockGuard<Vemo3DShape> shape = target();
    ASSERT_EQ(import_into(*shape, dxf(polyline("a") + square_points() + polyline("b") + square_points() +
                                      face_vertex({"1", "2", "3"}))),
              vrx_Err_BadDXFFormat);
    EXPECT_EQ(shape->db_locked_count, 1);
    EXPECT_TRUE(shape_is_empty(*shape));
    VemoDBLockGuard<Vemo3DShape> started = get<Vemo3DShape>(2);
    EXPECT_EQ(started->db_locked_count, 1) << "only this test's lock";
}

// Every fixture cut short at each byte, or with one byte changed, fails with 37 or gives shapes
// whose indices all stand inside their lists.
TEST_F(DXFImport, CutAndDamagedFixtures) {
    // Only the fixtures that import cleanly are cut and damaged. Each is cut at every length from
    // 0 up to one byte short, and each byte is replaced in turn.
    for (const EdgeCase& c : edge_cases()) {
        if (c.error) continue;
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut < c.text.size(); ++cut) {
            Vemo3DShape shape;
            const int error = import_into(shape, c.text.substr(0, cut));
            // Even when it fails, the import must leave a shape whose indices stay inside its
            // lists.
            EXPECT_TRUE(error == 0 || error == vrx_Err_BadDXFFormat) << "cut at " << cut << ": " << error;
            EXPECT_TRUE(indices_in_range(shape)) << "cut at " << cut;
        }
        for (size_t at = 0; at < c.text.size(); ++at)
            for (char replacement : {'\0', '0', '-', '\n', 'x'}) {
                std::string damaged = c.text;
                damaged[at] = replacement;
                Vemo3DShape shape;
                const int error = import_into(shape, damaged);
                EXPECT_TRUE(error == 0 || error == vrx_Err_BadDXFFormat) << "byte " << at << ": " << error;
                EXPECT_TRUE(indices_in_range(shape)) << "byte " << at;
            }
    }
}

// A memory stream with a window of its own holds its newest bytes there, not in its block: the
// drawing read is the one the stream holds now, through the window, never the block's older
// bytes nor bytes past the block's end.
TEST_F(DXFImport, MemoryStreamWithAWindowGivesItsCurrentDrawing) {
    // Of one length: the old drawing is a quadrilateral, the current one a triangle.
    const std::string old_text = dxf(face({{"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"}, {"0", "1", "0"}}) + eof);
    // The fourth corner repeats the third, so the current drawing is a triangle reaching x 2. The
    // older quadrilateral of the same length reaches only x 1, so x_max tells which drawing was
    // read.
    const std::string text = dxf(face({{"0", "0", "0"}, {"2", "0", "0"}, {"2", "2", "0"}, {"2", "2", "0"}}) + eof);
    ASSERT_EQ(old_text.size(), text.size());
    // A drawing shorter than text, so the block's end lies before the end of the current drawing.
    const std::string shorter = dxf(face({{"0", "0", "0"}, {"1", "0", "0"}}) + eof);
    struct Case {
        const char* name;
        std::string in_block;  // written and flushed before the window's bytes
        VemoLong window;
    };
    const Case cases[] = {
        {"an older drawing under a large window", old_text, 4096},
        {"an older drawing under a small window", old_text, 64},
        {"a shorter block under a large window", shorter, 4096},
        {"a shorter block under a small window", shorter, 64},
        {"an empty block", "", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The older bytes are written first, the window size is set, the stream is rewound and the
        // current drawing is written over them, then rewound again for the read.
        VemoMemStream m;
        if (!c.in_block.empty()) m.write(c.in_block.data(), VemoULong(c.in_block.size()));
        m.set_buffer_size(c.window);
        m.setposition(0, 0);
        m.write(text.data(), VemoULong(text.size()));
        m.setposition(0, 0);
        Vemo3DShape shape;
        // error_of turns a failure inside read_class into its number, so a failed read is reported
        // rather than ending the loop.
        const int error = error_of([&] { shape.read_class(m); });
        EXPECT_EQ(error, 0);
        if (error) continue;
        EXPECT_EQ(counts_of(shape), (Counts{3, 1, 0, 0}));
        EXPECT_TRUE(indices_in_range(shape));
        float x_max = 0;
        for (const Vemo3DPoint& p : shape.points) x_max = std::max(x_max, p.x);
        EXPECT_EQ(x_max, 2.0f);
        // After the read the stream must stand right behind the drawing it read.
        EXPECT_EQ(m.getposition(), VemoLong(text.size())) << "the stream stands behind the drawing";
    }
}

namespace {

// A BLOCK record with its name under groups 2 and 3 and its base point under 10, 20 and 30, then
// its entities, then ENDBLK.
std::vector<std::string> block(const std::string& name, const std::vector<std::string>& entities,
                               const std::vector<std::string>& base = {"0", "0", "0"}) {
    return L{"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", base[0], "20", base[1], "30", base[2], "3", name} +
           entities + L{"0", "ENDBLK", "8", "0"};
}
// An INSERT: point under 10 to 30, scale per axis under 41 to 43, and turn under 50 in degrees, so
// 90 is a quarter turn.
std::vector<std::string> insert(const std::string& name, const std::vector<std::string>& at,
                                const std::vector<std::string>& scale = {"1", "1", "1"},
                                const std::string& turn = "0") {
    return {"0",  "INSERT", "8",  "0",      "2",  name,     "10", at[0], "20", at[1], "30",
            at[2], "41",    scale[0], "42", scale[1], "43", scale[2], "50", turn};
}
// Wraps records between SECTION, its name under group 2, and ENDSEC.
std::vector<std::string> section(const std::string& name, const std::vector<std::string>& body) {
    return L{"0", "SECTION", "2", name} + body + L{"0", "ENDSEC"};
}

// The points of each polygon of a shape, in the drawing's axes (y as the file gives it), corner
// after corner, each rounded to a thousandth.
std::vector<std::vector<std::array<float, 3>>> placed_polygons(const Vemo3DShape& s) {
    // Corners are rounded to a thousandth, and y is negated back to the file's sign.
    std::vector<std::vector<std::array<float, 3>>> out;
    for (const Vemo3DPolygon& p : s.polygons) {
        auto& corners = out.emplace_back();
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            const Vemo3DPoint& q = s.points.at(v.point);
            // Adding 0.0f turns -0 into +0, so a corner at negative zero compares equal to an
            // expected 0.
            const auto r = [](float f) { return std::round(f * 1000) / 1000 + 0.0f; };
            corners.push_back({r(q.x), r(-q.y), r(q.z)});
        }
    }
    // Polygons are sorted, so their order in the shape does not matter, while corner order within
    // a polygon still counts.
    std::sort(out.begin(), out.end());
    return out;
}

using Corners = std::vector<std::vector<std::array<float, 3>>>;

}  // namespace

// A block is no geometry where it is defined: a copy of its faces (3DFACE and polyface meshes,
// blocks it places itself included) stands at each INSERT, moved to its point, scaled and turned
// about z as it says, from the block's base point; a mirroring scale turns the corners round, so
// that the outer side of each face is the mirror image of the block's.
TEST_F(DXFImport, BlocksComeInWhereInsertPlacesThem) {
    const std::vector<std::string> unit_face = face({{"0", "0", "0"}, {"1", "0", "0"}, {"0", "1", "0"}});
    const std::vector<std::string> mesh = polyline("mesh") + point_vertex("0", "0", "0") + point_vertex("1", "0", "0") +
                                          point_vertex("0", "1", "0") + face_vertex({"1", "2", "3"});
    // Worked case, quarter turn: base (1,0). The corners (0,0), (1,0), (0,1) become (-1,0), (0,0),
    // (-1,1) relative to the base, then (-2,0), (0,0), (-2,3) after scaling by (2,3). A 90 degree
    // turn maps (x,y) to (-y,x), giving (0,-2), (0,0), (-3,-2).
    const struct {
        const char* name;
        std::string text;
        Corners expected;
    } cases[] = {
        {"a block never placed",
         dxf(section("BLOCKS", block("B", unit_face)) +
             section("ENTITIES", face({{"0", "0", "9"}, {"1", "0", "9"}, {"0", "1", "9"}})) + eof),
         {{{0, 0, 9}, {1, 0, 9}, {0, 1, 9}}}},
        {"placed twice, moved",
         dxf(section("BLOCKS", block("B", unit_face)) +
             section("ENTITIES", insert("B", {"10", "0", "0"}) + insert("B", {"0", "20", "5"})) + eof),
         {{{0, 20, 5}, {1, 20, 5}, {0, 21, 5}}, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}}},
        {"scaled and turned a quarter from its base point",
         dxf(section("BLOCKS", block("B", unit_face, {"1", "0", "0"})) +
             section("ENTITIES", insert("B", {"0", "0", "0"}, {"2", "3", "4"}, "90")) + eof),
         {{{0, -2, 0}, {0, 0, 0}, {-3, -2, 0}}}},
        {"a polyface mesh turned half round",
         dxf(section("BLOCKS", block("M", mesh)) + section("ENTITIES", insert("M", {"5", "5", "0"}, {"1", "1", "1"}, "180")) +
             eof),
         {{{5, 5, 0}, {4, 5, 0}, {5, 4, 0}}}},
        {"a block placed in a block",
         dxf(section("BLOCKS", block("Inner", unit_face) + block("Outer", insert("Inner", {"1", "0", "0"}, {"2", "2", "2"}))) +
             section("ENTITIES", insert("Outer", {"0", "0", "7"}, {"1", "1", "1"}, "90")) + eof),
         {{{0, 1, 7}, {0, 3, 7}, {-2, 1, 7}}}},
        {"a mirroring scale turns the corners round",
         dxf(section("BLOCKS", block("B", unit_face)) + section("ENTITIES", insert("B", {"0", "0", "0"}, {"-1", "1", "1"})) + eof),
         {{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}}}},
        {"a mirrored polyface mesh",
         dxf(section("BLOCKS", block("M", mesh)) + section("ENTITIES", insert("M", {"0", "0", "0"}, {"1", "1", "-1"})) + eof),
         {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}}},
        {"a block the drawing does not define", dxf(section("ENTITIES", unit_face + insert("None", {"9", "9", "9"})) + eof),
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
        {"a definition after its INSERT",
         dxf(section("ENTITIES", insert("B", {"0", "0", "1"})) + section("BLOCKS", block("B", unit_face)) + eof),
         {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}},
    };
    // Every case must import, place its corners as expected and keep its indices in range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape shape;
        ASSERT_EQ(import_into(shape, c.text), 0);
        EXPECT_EQ(placed_polygons(shape), c.expected);
        EXPECT_TRUE(indices_in_range(shape));
    }
}

// Blocks that place themselves, or one another without end, are refused; so is a drawing whose
// blocks would place far more faces than a drawing can hold, in a bounded time.
TEST_F(DXFImport, BlocksPlacedWithoutEndAreRefused) {
    const std::vector<std::string> unit_face = face({{"0", "0", "0"}, {"1", "0", "0"}, {"0", "1", "0"}});
    // L0 holds one face, and each level places the level below ten times at x 0 to 9. L12
    // therefore stands for ten to the twelfth faces.
    std::vector<std::string> tenfold = block("L0", unit_face);
    for (int level = 1; level <= 12; ++level) {
        std::vector<std::string> places;
        for (int k = 0; k < 10; ++k) places = places + insert("L" + std::to_string(level - 1), {std::to_string(k), "0", "0"});
        tenfold = tenfold + block("L" + std::to_string(level), places);
    }
    // The last case scales x 3e38 by 10, which lies beyond the largest float.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a block in itself", dxf(section("BLOCKS", block("B", unit_face + insert("B", {"1", "0", "0"}))) +
                                  section("ENTITIES", insert("B", {"0", "0", "0"})) + eof)},
        {"two blocks in each other",
         dxf(section("BLOCKS", block("A", insert("B", {"0", "0", "0"})) + block("B", unit_face + insert("A", {"0", "0", "1"}))) +
             section("ENTITIES", insert("A", {"0", "0", "0"})) + eof)},
        {"ten to the twelfth faces", dxf(section("BLOCKS", tenfold) + section("ENTITIES", insert("L12", {"0", "0", "0"})) + eof)},
        {"a placed point beyond every number",
         dxf(section("BLOCKS", block("B", face({{"0", "0", "0"}, {"3e38", "0", "0"}, {"0", "1", "0"}}))) +
             section("ENTITIES", insert("B", {"0", "0", "0"}, {"10", "1", "1"})) + eof)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape shape;
        // Every case must be refused with the bad format error rather than imported.
        EXPECT_EQ(import_into(shape, c.text), vrx_Err_BadDXFFormat);
    }
}

// The package model holds its whole mesh in one block placed once where it was drawn: it comes
// in as the same mesh written without the block, byte for byte.
TEST_F(DXFImport, PackageModelInOneBlockEqualsItsMeshWithoutTheBlock) {
    const std::string text = read_model("wuson.dxf");
    ASSERT_FALSE(text.empty()) << "the package assimp-testmodels is not installed";
    // Finds the block, the first POLYLINE in it, its ENDBLK, the INSERT and the ENDSEC closing the
    // INSERT's section. Each search keeps the leading line end, so the pieces join line for line.
    const size_t block_start = text.find("\n0\nBLOCK\n"), body = text.find("\n0\nPOLYLINE\n", block_start);
    const size_t block_end = text.find("\n0\nENDBLK\n", body), insert_at = text.find("\n0\nINSERT\n");
    const size_t insert_end = text.find("\n0\nENDSEC\n", insert_at);
    ASSERT_NE(block_start, std::string::npos);
    ASSERT_NE(block_end, std::string::npos);
    ASSERT_NE(insert_end, std::string::npos);
    // The mesh moved from its block to the entities, and the block and its INSERT gone.
    const std::string plain = text.substr(0, block_start) + text.substr(block_end + 9, insert_at - block_end - 9) +
                              text.substr(body, block_end - body) + text.substr(insert_end);
    Vemo3DShape in_block, without;
    ASSERT_EQ(import_into(in_block, text), 0);
    ASSERT_EQ(import_into(without, plain), 0);
    EXPECT_EQ(counts_of(in_block), (Counts{3205, 3732, 0, 0}));
    // The block placed once at its drawn point must write byte for byte what the same mesh gives
    // without the block.
    EXPECT_EQ(written(in_block), written(without));
}
