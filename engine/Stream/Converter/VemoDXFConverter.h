// VemoDXFConverter: the importer of ASCII DXF drawings, the format of every model that is
// neither ASE nor dotXSI. It takes 3DFACE entities (a triangle or quadrilateral each, corners
// shared between faces) and polyface meshes (POLYLINE with point and face VERTEX records);
// everything else in the file is passed over. The text is read into memory and scanned once:
// the scan makes the faces and the polyface points, decides which shape each polyline fills and
// keeps the polyface faces, which are made afterwards, when every point they may name is there.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Graphics/3D/Vemo3DPointIndex.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"

class VemoDXFConverter : public Vemo3DShapeConverter {
public:
    VemoDXFConverter(VemoStreamOperators* stream, Vemo3DShape* shape);
    ~VemoDXFConverter() override;

    // The whole import; 37 when the data ends before its EOF group or a group code is no number.
    void convert() override;
    // Polygon normals, vertex normals (smoothed up to 0.3), sorting, spheres, default texture
    // coordinates; unused points go.
    void finalize_shape() override;

    // One group: its code and the first token of its value line (at most 255 characters).
    struct Group {
        VemoLong code = 0;
        std::string_view value;
    };

    // Reads group after group from text; CR, LF and CR LF end a line. next() is false at the
    // end of the text; a code line that holds no number raises 37.
    class GroupReader {
    public:
        GroupReader(const char* begin, const char* end) : pos_(begin), end_(end) {}
        bool next(Group& g);
        // The group that next() gives again.
        void put_back(const Group& g) {
            pending_ = g;
            has_pending_ = true;
        }

    private:
        std::string_view line();
        const char* pos_;
        const char* end_;
        Group pending_;
        bool has_pending_ = false;
    };

protected:
    void scan_dxf(const char* begin, const char* end);

private:
    struct Polyline {
        VemoLong vertex_base = 0;
        VemoDBLockGuard<Vemo3DShape> shape;  // the shape that holds it; none: the current one
    };
    // A polyface face record as read: its four indices without their signs (0 when missing),
    // and how many polylines came before it.
    struct PolyfaceFace {
        uint32_t index[4];
        uint32_t polylines;
    };
    // The index of the first point of the current shape equal to p, or of p appended; the same
    // answer as the shape's add_vertex without its search through every point.
    VemoULong add_shared_point(const Vemo3DPoint& p);
    void scan_3dface(GroupReader& in);
    void scan_polyline(GroupReader& in, std::vector<Polyline>& table, bool first);
    // A point record becomes a point of the current shape; a face record is kept for after the
    // scan, when every point of its polyline is there.
    void scan_3dvertex(GroupReader& in, std::vector<PolyfaceFace>& faces, size_t polylines);
    // One kept face on the points of its polyline, from vertex_base.
    void add_polyface_face(const PolyfaceFace& face);

    // The first point of each position, per shape.
    std::unordered_map<const Vemo3DShape*, Vemo3DPointIndex> point_indices;
    // The table of the shape the last point went to: faces come shape after shape.
    const Vemo3DShape* last_indexed_shape = nullptr;
    Vemo3DPointIndex* last_index = nullptr;
    VemoLong vertex_base = 0;
};
