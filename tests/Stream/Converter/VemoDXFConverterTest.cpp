#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Stream/Converter/VemoDXFConverter.h"
#include "Graphics/3D/Shape3DTestTools.h"
#include "Stream/Converter/ImportFixture.h"

using namespace import_test;

namespace {

struct Counts {
    size_t points = 0, triangles = 0, quads = 0, other = 0;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.points << " points, " << c.triangles << " triangles, " << c.quads << " quads, " << c.other
               << " other";
}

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
    for (const Vemo3DPolygon& p : s.polygons) {
        if (p.vertices.size() < 3) return false;
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point >= s.points.size() || v.normal >= s.normals.size() ||
                (!s.colors.empty() && v.color >= s.colors.size()))
                return false;
    }
    return true;
}

std::string read_model(const std::string& name) {
    std::ifstream in("/usr/share/assimp/models/DXF/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with every LF, CR LF or CR line end replaced by end.
std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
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
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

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

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> polyline(const std::string& layer) {
    return {"0", "POLYLINE", "8", layer, "66", "1", "70", "64"};
}
std::vector<std::string> point_vertex(const std::string& x, const std::string& y, const std::string& z,
                                      const std::string& flags = "192") {
    return {"0", "VERTEX", "8", "layer", "10", x, "20", y, "30", z, "70", flags};
}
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
    return point_vertex("0", "0", "0") + point_vertex("1", "0", "0") + point_vertex("1", "1", "0") +
           point_vertex("0", "1", "0");
}

class DXFImport : public ImportTest {
protected:
    // The target shape of a database, id 1.
    VemoDBLockGuard<Vemo3DShape> target() { return get<Vemo3DShape>(1); }
};

}  // namespace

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
        ASSERT_EQ(text.find('\r'), std::string::npos) << "shipped with LF line ends";
        Vemo3DShape lf;
        ASSERT_EQ(import_into(lf, text), 0);
        EXPECT_EQ(counts_of(lf), c.expected);
        EXPECT_TRUE(indices_in_range(lf));
        for (const char* end : {"\r\n", "\r"}) {
            Vemo3DShape other;
            ASSERT_EQ(import_into(other, with_line_ends(text, end)), 0);
            EXPECT_EQ(written(other), written(lf)) << "line ends " << (end[1] ? "CR LF" : "CR");
        }
    }
}
