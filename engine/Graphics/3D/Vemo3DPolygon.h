// Vemo3DPolygon: one face of a 3D shape: a material, a face normal, flags, the index of a set
// of extra texture passes and its vertices, which index the shape's lists. Stored only inside
// its shape's record, in the layout of the record's version. Holds a database lock on its
// material.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Vemo3DVector.h"
#include "Core/VemoTypes.h"
#include "Graphics/3D/Vemo3DPolygonVertex.h"
#include "Graphics/3D/Vemo3DVertexList.h"
#include "Stream/Database/VemoClassStreamer.h"

class Vemo3DMaterial;
class VemoDataBase;
class Vemo3DRecordReader;
class Vemo3DRecordWriter;
class VemoStreamOperators;

class Vemo3DPolygon final : public VemoClassStreamer {
public:
    enum Flags : uint16_t {
        selected = 1,
        two_sided = 2,  // drawn without back-face culling
        hidden = 4,     // not drawn
    };
    static constexpr VemoULong newest_version = 5;

    // Written out so that a polygon made in place (a shape's list growing by one) sets its
    // fields alone instead of zero-filling all of its inline vertex room first.
    Vemo3DPolygon() noexcept {}
    Vemo3DPolygon(const Vemo3DPolygon& other);
    // The material lock moves with the pointer; the source is left without a material.
    Vemo3DPolygon(Vemo3DPolygon&& other) noexcept;
    // Assigning a polygon to itself changes nothing.
    Vemo3DPolygon& operator=(const Vemo3DPolygon& other);
    Vemo3DPolygon& operator=(Vemo3DPolygon&& other) noexcept;
    // Inline, so that freeing a shape's polygons is one loop without a call per polygon.
    ~Vemo3DPolygon() override {
        if (material) release_material();
    }

    // Reads the layout of reading_version; writes the newest layout.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    // The same through a shape's record reader and writer.
    void read_record(Vemo3DRecordReader& in, VemoULong version);
    // Appends count polygons read in the layout of version, each checked as it is read: 4 when
    // one of its vertices names a point at or past point_count or its pass set index is below
    // -1. Returns the largest pass set index read, -1 when none names one.
    static int64_t read_records(Vemo3DRecordReader& in, VemoULong version, VemoULong count, VemoULong point_count,
                                std::vector<Vemo3DPolygon>& polygons);
    void write_record(Vemo3DRecordWriter& out) const;
    // What write_record gives for each polygon in turn, with the common ones (at most four
    // vertices, none with extra pairs) stored straight into the writer's buffer.
    static void write_records(Vemo3DRecordWriter& out, const std::vector<Vemo3DPolygon>& polygons);
    // The fewest bytes a stored polygon, and one of its vertices, take in a record version.
    static int64_t smallest_record(VemoULong version);
    static int64_t smallest_vertex(VemoULong version);

    // Locks the new material before releasing the old, so setting the same one keeps its count.
    void set_material(Vemo3DMaterial* m);
    Vemo3DMaterial* get_material() const { return material; }

    // Orders polygons by material identity.
    bool operator<(const Vemo3DPolygon& other) const;
    // Pairs (vertex of this, vertex of other) whose point indices are equal.
    int16_t num_point_shared(const Vemo3DPolygon& other) const;
    // Exactly four (three) vertices: zeroed ones are appended, or the last ones removed.
    void set_quad();
    void set_triangle();
    // Vertex i's point (and normal, with set_normal) index; 3 when i is not a vertex.
    void set_point(int16_t i, VemoULong p, bool set_normal);
    void set_vertex_normal(int16_t i, VemoULong n);
    void set_vertex_color(int16_t i, VemoULong c);

    // The version of the shape record being read; the shape reader sets it.
    static VemoULong reading_version;

private:
    // The bytes of a stored polygon that are all in the reader's window, with no extra pairs and
    // no material link, in the layout of versions 3 and 4 or of version 5 (WithPairs).
    template <bool Reversed, bool WithPairs>
    struct StoredPlain {
        const uint8_t* record;
        const uint8_t* tail;  // the normal, the link and the pass set behind the vertices
        uint32_t corners;
    };

public:
    // Made from such bytes with every field set once; only the record reader names the type.
    template <bool Reversed, bool WithPairs>
    explicit Vemo3DPolygon(const StoredPlain<Reversed, WithPairs>& stored);

private:
    // First, with the vertex count and the vertices' pair addresses behind it, so that freeing
    // a polygon reads the front of it alone.
    Vemo3DMaterial* material = nullptr;

public:
    Vemo3DVertexList vertices;
    Vemo3DVector normal;
    VemoULong aux_data = 0;  // kept, copied and stored, never interpreted
    VemoLong extra_pass_set = -1;  // index into the shape's extra_pass_sets, -1 none
    uint16_t flags = 0;

private:
    Vemo3DPolygonVertex& vertex_at(int16_t i);
    void release_material();
    // Any polygon of the layouts of versions 3 and later, value by value, in one byte order.
    template <bool Reversed>
    void read_values(Vemo3DRecordReader& in, VemoULong version);
    // One polygon of a run, given its bytes are all there (Corners 0: any count); false, with
    // nothing appended, when it has extra pairs or a material link.
    template <bool Reversed, bool WithPairs, uint32_t Corners>
    static bool take_plain(const uint8_t* record, uint32_t corners, VemoULong point_count,
                           std::vector<Vemo3DPolygon>& polygons, int64_t& largest);
    // Appends, straight from the window, the longest run (at most count) of polygons whose
    // bytes are all there, with no extra pairs and no material link, each checked as
    // read_records says; returns how many. last_pass_set grows to the largest index read.
    template <bool Reversed, bool WithPairs>
    static VemoULong read_run(Vemo3DRecordReader& in, VemoULong count, VemoULong point_count,
                              std::vector<Vemo3DPolygon>& polygons, int64_t& last_pass_set);
    // The most bytes store_plain stores: four vertices and a link with its type and id.
    static constexpr size_t most_plain_bytes = 10 + 4 * 24 + 12 + 2 + 8 + 4;
    // Stores the polygon as write_record does when it is a common one and returns how many
    // bytes that took; 0 (the bytes at out meaning nothing) for any other.
    template <bool Reversed>
    size_t store_plain(uint8_t* out, const VemoDataBase* database) const;
    template <bool Reversed>
    static void write_all(Vemo3DRecordWriter& out, const std::vector<Vemo3DPolygon>& polygons);
    template <bool Reversed>
    static int64_t read_all(Vemo3DRecordReader& in, VemoULong version, VemoULong count, VemoULong point_count,
                            std::vector<Vemo3DPolygon>& polygons);
};
// A shape holds hundreds of thousands: every byte here is read and written per polygon.
static_assert(sizeof(Vemo3DPolygon) <= 160);
