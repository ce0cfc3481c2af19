// VemoDXFConverter: the importer of ASCII DXF drawings, the format of every model that is
// neither ASE nor dotXSI. It takes 3DFACE entities (a triangle or quadrilateral each, corners
// shared between faces) and polyface meshes (POLYLINE with point and face VERTEX records), and
// the blocks that INSERT entities place (a copy of the block's faces at each INSERT, moved,
// scaled and turned as it says; a block definition is no geometry of its own); everything else
// in the file is passed over. The text is read into memory and scanned: a first look finds the
// block definitions, then the scan makes the faces and the polyface points, decides which shape
// each polyline fills and keeps the polyface faces, which are made afterwards, when every point
// they may name is there.
#pragma once

#include <cstdint>
#include <string>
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
        const char* at = nullptr;  // where its code line starts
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
    // Where the entities of a block stand in the text, and its base point.
    struct Block {
        const char* begin = nullptr;
        const char* end = nullptr;
        double base[3] = {};
    };
    // How the entities being scanned are placed in the drawing: p' = m p + the last column.
    struct Placement {
        double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        bool identity = true;  // the points are taken as they stand
        bool mirrored = false;  // the faces turn their other side out
        Vemo3DPoint place(float x, float y, float z) const;
    };
    // What one scan of the text keeps beside the shapes.
    struct ScanState {
        std::unordered_map<std::string_view, Block> blocks;
        std::vector<Polyline> table;
        std::vector<PolyfaceFace> faces;
        size_t placed = 0;  // entities made through INSERT so far
        size_t most_placed = 0;
    };
    // Every BLOCK ... ENDBLK of the text; the first definition of a name holds.
    static void find_blocks(const char* begin, const char* end, ScanState& state);
    // The entities from in up to EOF (true) or the end of in's text (false); a block's
    // definition is passed over, an INSERT places a copy of its block's entities.
    bool scan_entities(GroupReader& in, ScanState& state, const Placement& placement, int depth);
    void scan_insert(GroupReader& in, ScanState& state, const Placement& placement, int depth);
    // The index of the first point of the current shape equal to p, or of p appended; the same
    // answer as the shape's add_vertex without its search through every point.
    VemoULong add_shared_point(const Vemo3DPoint& p);
    void scan_3dface(GroupReader& in, const Placement& placement);
    void scan_polyline(GroupReader& in, std::vector<Polyline>& table, bool first);
    // A point record becomes a point of the current shape; a face record is kept for after the
    // scan, when every point of its polyline is there.
    void scan_3dvertex(GroupReader& in, std::vector<PolyfaceFace>& faces, size_t polylines,
                       const Placement& placement);
    // One kept face on the points of its polyline, from vertex_base.
    void add_polyface_face(const PolyfaceFace& face);

    // The first point of each position, per shape.
    std::unordered_map<const Vemo3DShape*, Vemo3DPointIndex> point_indices;
    // The table of the shape the last point went to: faces come shape after shape.
    const Vemo3DShape* last_indexed_shape = nullptr;
    Vemo3DPointIndex* last_index = nullptr;
    VemoLong vertex_base = 0;
};
