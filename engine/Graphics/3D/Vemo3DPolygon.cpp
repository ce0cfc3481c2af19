/*
 * Holds a polygon's vertices, face normal, flags, aux_data, extra pass set and a database lock on
 * its material, and writes and reads them as records. Versions 0 to 2 use one layout and versions
 * 3 and up another, where version 5 adds extra texture pairs per vertex and a pass set;
 * write_record always writes the layout with pairs. For whole meshes, write_records and
 * read_records choose the byte order once and move plain polygons (at most four corners when
 * written, no extra pairs, no material link) straight between bytes and fields, falling back to
 * write_record, read_values or read_record for the others. Each copy or assignment leaves every
 * holder of a material with a lock of its own.
 */
#include "Graphics/3D/Vemo3DPolygon.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DRecordReader.h"
#include "Graphics/3D/Vemo3DRecordWriter.h"
#include "Stream/Formatted/VemoFSChunk.h"

// Shared by every polygon: read_class reads the layout of this version, so whoever reads an older
// stream sets it first.
VemoULong Vemo3DPolygon::reading_version = Vemo3DPolygon::newest_version;

Vemo3DPolygon::Vemo3DPolygon(const Vemo3DPolygon& other)
    : VemoClassStreamer(other),
      vertices(other.vertices),
      normal(other.normal),
      aux_data(other.aux_data),
      extra_pass_set(other.extra_pass_set),
      flags(other.flags) {
    // set_material takes the copy's own lock on the source's material.
    set_material(other.material);
}

// The lock travels with the pointer, with no lock or unlock, and other is left with no material to
// release.
Vemo3DPolygon::Vemo3DPolygon(Vemo3DPolygon&& other) noexcept
    : VemoClassStreamer(other),
      material(std::exchange(other.material, nullptr)),
      vertices(std::move(other.vertices)),
      normal(other.normal),
      aux_data(other.aux_data),
      extra_pass_set(other.extra_pass_set),
      flags(other.flags) {}

Vemo3DPolygon& Vemo3DPolygon::operator=(const Vemo3DPolygon& other) {
    if (&other == this) return *this;
    // The material comes first, with the new one locked before the old one is released, so
    // assigning a polygon with the same material keeps its count.
    set_material(other.material);
    flags = other.flags;
    vertices = other.vertices;
    aux_data = other.aux_data;
    normal = other.normal;
    extra_pass_set = other.extra_pass_set;
    return *this;
}

Vemo3DPolygon& Vemo3DPolygon::operator=(Vemo3DPolygon&& other) noexcept {
    if (&other == this) return *this;
    // Takes over other's lock and drops this polygon's old one; when both named the same material,
    // one of their two locks remains.
    Vemo3DMaterial* const old = std::exchange(material, std::exchange(other.material, nullptr));
    if (old) old->db_unlock();
    flags = other.flags;
    vertices = std::move(other.vertices);
    aux_data = other.aux_data;
    normal = other.normal;
    extra_pass_set = other.extra_pass_set;
    return *this;
}

void Vemo3DPolygon::release_material() {
    // Expects a material: the pointer is used without a test.
    material->db_unlock();
    material = nullptr;
}

void Vemo3DPolygon::set_material(Vemo3DMaterial* m) {
    if (m) m->db_lock();
    if (material) material->db_unlock();
    material = m;
}

bool Vemo3DPolygon::operator<(const Vemo3DPolygon& other) const {
    // std::less orders any two pointers, so sorting groups polygons by material.
    return std::less<const Vemo3DMaterial*>()(material, other.material);
}

// Counts the pairs of vertices with the same point index: two triangles sharing one edge give 2.
int16_t Vemo3DPolygon::num_point_shared(const Vemo3DPolygon& other) const {
    int count = 0;
    for (const Vemo3DPolygonVertex& a : vertices)
        for (const Vemo3DPolygonVertex& b : other.vertices)
            if (a.point == b.point) ++count;
    return int16_t(count);
}

// Resizing keeps the leading vertices and adds or drops them at the end.
void Vemo3DPolygon::set_quad() { vertices.resize(4); }
void Vemo3DPolygon::set_triangle() { vertices.resize(3); }

Vemo3DPolygonVertex& Vemo3DPolygon::vertex_at(int16_t i) {
    // Raises vrx_Err_OutOfRange for a negative index or one at or past the vertex count.
    if (i < 0 || size_t(i) >= vertices.size()) VEMO_RAISE(vrx_Err_OutOfRange);
    return vertices[size_t(i)];
}

void Vemo3DPolygon::set_point(int16_t i, VemoULong p, bool set_normal) {
    Vemo3DPolygonVertex& v = vertex_at(i);
    v.point = p;
    // The normal index then follows the point index, as in records before version 2.
    if (set_normal) v.normal = p;
}

void Vemo3DPolygon::set_vertex_normal(int16_t i, VemoULong n) { vertex_at(i).normal = n; }
void Vemo3DPolygon::set_vertex_color(int16_t i, VemoULong c) { vertex_at(i).color = c; }

// ---- stored forms ----

int64_t Vemo3DPolygon::smallest_record(VemoULong version) {
    // The bytes of a record with no vertices and an empty link: 28 from version 5 (flags 2, aux 4,
    // count 4, normal 12, link flag 2, pass set 4), 24 for versions 3 and 4, 28 for version 0 and
    // 36 for versions 1 and 2.
    if (version >= 5) return 2 + 4 + 4 + 12 + 2 + 4;
    if (version >= 3) return 2 + 4 + 4 + 12 + 2;
    return 2 + 2 + 2 + 4 + (version >= 1 ? 8 : 0) + 2 + 2 + 12 + 2;
}

int64_t Vemo3DPolygon::smallest_vertex(VemoULong version) {
    // A vertex with no extra pairs takes 24 bytes with its pair count, 20 in versions 3 and 4, 16
    // with a normal index in version 2 and 12 before that.
    if (version >= 5) return 24;
    if (version >= 3) return 20;
    return version == 2 ? 16 : 12;
}

void Vemo3DPolygon::write_class(VemoStreamOperators& s) {
    // Writes one record in the layout with pairs, whatever reading_version holds.
    Vemo3DRecordWriter out(s);
    write_record(out);
    out.flush();
}

void Vemo3DPolygon::read_class(VemoStreamOperators& s) {
    Vemo3DRecordReader in(s);
    read_record(in, reading_version);
    in.finish();
}

void Vemo3DPolygon::write_record(Vemo3DRecordWriter& out) const {
    // Held in a local: stores through byte pointers would make the compiler reload a member.
    const bool rev = out.reversed();
    // A 10-byte head of flags, aux_data and vertex count; then 24 bytes per vertex plus 8 per
    // extra pair, the normal, the link and the pass set. A triangle with no pairs and an empty
    // link takes 10 + 72 + 12 + 2 + 4 = 100 bytes.
    uint8_t* head = out.place(10);
    Vemo3DRecordWriter::put16(head, flags, rev);
    Vemo3DRecordWriter::put32(head + 2, aux_data, rev);
    Vemo3DRecordWriter::put32(head + 6, uint32_t(vertices.size()), rev);
    for (const Vemo3DPolygonVertex& v : vertices) {
        uint8_t* p = out.place(24);
        Vemo3DRecordWriter::put32(p, v.point, rev);
        Vemo3DRecordWriter::put32(p + 4, v.normal, rev);
        Vemo3DRecordWriter::put32(p + 8, v.color, rev);
        Vemo3DRecordWriter::putf(p + 12, v.u, rev);
        Vemo3DRecordWriter::putf(p + 16, v.v, rev);
        // The pair count comes just before the pairs, which follow their vertex directly.
        Vemo3DRecordWriter::put32(p + 20, uint32_t(v.extra_uvs.size()), rev);
        for (const VemoExtraTexturePassUV& e : v.extra_uvs) {
            uint8_t* q = out.place(8);
            Vemo3DRecordWriter::putf(q, e.u, rev);
            Vemo3DRecordWriter::putf(q + 4, e.v, rev);
        }
    }
    uint8_t* n = out.place(12);
    Vemo3DRecordWriter::putf(n, normal.x, rev);
    Vemo3DRecordWriter::putf(n + 4, normal.y, rev);
    Vemo3DRecordWriter::putf(n + 8, normal.z, rev);
    out.link(material);
    out.i32(extra_pass_set);
}

namespace {
// Stores in one byte order fixed at compile time, so a polygon's stores test it not at all. Each
// value is one store of its bytes in the stored order (the machine's order is little-endian), so
// that the compiler need not prove the value's bytes apart from the polygon's fields.
template <bool Reversed>
struct StoringOrder {
    // Reversed streams are little-endian like the machine and are copied as they are; the others
    // are big-endian and are swapped.
    static_assert(std::endian::native == std::endian::little);
    static void u16(uint8_t* p, uint16_t v) {
        const uint16_t stored = Reversed ? v : __builtin_bswap16(v);
        std::memcpy(p, &stored, 2);
    }
    static void u32(uint8_t* p, uint32_t v) {
        const uint32_t stored = Reversed ? v : __builtin_bswap32(v);
        std::memcpy(p, &stored, 4);
    }
    static void f32(uint8_t* p, float v) { u32(p, vrf_float_bits(v)); }
};
}  // namespace

template <bool Reversed>
inline size_t Vemo3DPolygon::store_plain(uint8_t* out, const VemoDataBase* database) const {
    using Store = StoringOrder<Reversed>;
    const size_t corners = vertices.size();
    // Returning 0 sends write_all to write_record, for more than four corners or, below, any extra
    // pairs; bytes stored before that are scratch, since write_all commits only when n is not 0.
    if (corners > 4) return 0;
    Store::u16(out, flags);
    Store::u32(out + 2, aux_data);
    Store::u32(out + 6, uint32_t(corners));
    uint8_t* p = out + 10;
    const Vemo3DPolygonVertex* v = vertices.data();
    for (size_t i = 0; i < corners; ++i, p += 24) {
        if (!v[i].extra_uvs.empty()) return 0;
        // Read before any store: a store through bytes may be taken to change them.
        const VemoULong point = v[i].point, normal_index = v[i].normal, color = v[i].color;
        const float u = v[i].u, texture_v = v[i].v;
        Store::u32(p, point);
        Store::u32(p + 4, normal_index);
        Store::u32(p + 8, color);
        Store::f32(p + 12, u);
        Store::f32(p + 16, texture_v);
        // A pair count of 0, the only case handled here.
        Store::u32(p + 20, 0);
    }
    Store::f32(p, normal.x);
    Store::f32(p + 4, normal.y);
    Store::f32(p + 8, normal.z);
    p += 12;
    // The link as Vemo3DRecordWriter::link stores it.
    const bool linked = material != nullptr && database != nullptr && material->database == database;
    Store::u16(p, linked ? 1 : 0);
    p += 2;
    if (linked) {
        Store::u32(p, material->chunk_type);
        // A material with no chunk stores chunk id 0.
        Store::u32(p + 4, uint32_t(material->chunk ? material->chunk->id : 0));
        p += 8;
    }
    Store::u32(p, uint32_t(extra_pass_set));
    // A triangle with an empty link ends its link at 10 + 72 + 12 + 2 = 96, which with the pass
    // set gives 100 bytes; a linked quad gives 132.
    return size_t(p + 4 - out);
}

template <bool Reversed>
void Vemo3DPolygon::write_all(Vemo3DRecordWriter& out, const std::vector<Vemo3DPolygon>& polygons) {
    // How many polygons ahead the prefetch reaches.
    constexpr size_t prefetch_distance = 6;
    const VemoDataBase* database = out.database();
    const Vemo3DPolygon* const all = polygons.data();
    const size_t count = polygons.size();
    for (size_t i = 0; i < count; ++i) {
        // A mesh's polygons take far more memory than the cache holds: the ones a few steps on
        // are asked for while this one is stored.
        if (i + prefetch_distance < count) __builtin_prefetch(all + i + prefetch_distance);
        // room lends most_plain_bytes of space and commit keeps only the n bytes stored; 0 means
        // none were kept, and the record is written value by value instead.
        const size_t n = all[i].store_plain<Reversed>(out.room(most_plain_bytes), database);
        if (n != 0)
            out.commit(n);
        else
            all[i].write_record(out);
    }
}

void Vemo3DPolygon::write_records(Vemo3DRecordWriter& out, const std::vector<Vemo3DPolygon>& polygons) {
    // The byte order is tested once per mesh rather than once per value.
    if (out.reversed())
        write_all<true>(out, polygons);
    else
        write_all<false>(out, polygons);
}

namespace {
// Loads in one byte order fixed at compile time, so a polygon's loop tests it once.
template <bool Reversed>
struct StoredOrder {
    static uint16_t u16(const uint8_t* p) { return Reversed ? vrf_load_le16(p) : vrf_load_be16(p); }
    static uint32_t u32(const uint8_t* p) { return Reversed ? vrf_load_le32(p) : vrf_load_be32(p); }
    static float f32(const uint8_t* p) { return vrf_bits_float(u32(p)); }
};

// The bytes of a stored polygon in one layout and byte order: the parts behind its vertices.
template <bool Reversed, bool WithPairs>
struct PlainLayout {
    // Version 5 vertices add a 4-byte pair count to the 20 bytes of versions 3 and 4.
    static constexpr size_t vertex_size = WithPairs ? 24 : 20;
    static const uint8_t* tail(const uint8_t* record, uint32_t corners) {
        // For a triangle with pairs the tail starts at 10 + 3 * 24 = 82: normal at 0 to 11, link
        // flag at 12 and 13, pass set from 14.
        return record + 10 + size_t(corners) * vertex_size;
    }
};

// Four bytes as they are stored: whether they are zero does not depend on the byte order.
uint32_t raw32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

// Built only from bytes take_plain has checked: the link is empty, so no material is set and no
// lock is taken.
template <bool Reversed, bool WithPairs>
[[gnu::always_inline]] inline Vemo3DPolygon::Vemo3DPolygon(const StoredPlain<Reversed, WithPairs>& stored)
    : vertices(stored.corners,
               [first = stored.record + 10](size_t k) noexcept {
                   using L = StoredOrder<Reversed>;
                   // Vertex k comes from its bytes; its extra pairs stay empty, since only zero
                   // pair counts get this far.
                   const uint8_t* const p = first + k * PlainLayout<Reversed, WithPairs>::vertex_size;
                   return Vemo3DPolygonVertex{L::u32(p), L::u32(p + 4), L::u32(p + 8), L::f32(p + 12), L::f32(p + 16), {}};
               }),
      normal(StoredOrder<Reversed>::f32(stored.tail), StoredOrder<Reversed>::f32(stored.tail + 4),
             StoredOrder<Reversed>::f32(stored.tail + 8)),
      aux_data(StoredOrder<Reversed>::u32(stored.record + 2)),
      extra_pass_set(WithPairs ? VemoLong(StoredOrder<Reversed>::u32(stored.tail + 14)) : -1),
      flags(StoredOrder<Reversed>::u16(stored.record)) {}

template <bool Reversed, bool WithPairs, uint32_t Corners>
[[gnu::always_inline]] inline bool Vemo3DPolygon::take_plain(const uint8_t* record, uint32_t corners,
                                                             VemoULong point_count,
                                                             std::vector<Vemo3DPolygon>& polygons,
                                                             int64_t& largest) {
    using L = StoredOrder<Reversed>;
    using Layout = PlainLayout<Reversed, WithPairs>;
    // A fixed count unrolls the loops below.
    if (Corners != 0) corners = Corners;
    const uint8_t* const first = record + 10;
    const uint8_t* const tail = Layout::tail(record, corners);
    // The link's flag and every vertex's pair count are zero.
    uint32_t others = uint32_t(tail[12] | tail[13]);
    if (WithPairs)
        for (uint32_t k = 0; k < corners; ++k) others |= raw32(first + k * Layout::vertex_size + 20);
    if (others != 0) return false;
    // Checked on the bytes, which are at hand, before anything is made: the polygon's own memory
    // is only written.
    const VemoLong pass_set = WithPairs ? VemoLong(L::u32(tail + 14)) : -1;
    // Errors are gathered without a branch per vertex; a pass set below -1 or a point index at or
    // past point_count raises vrx_Err_BadFormat before anything is appended.
    bool bad = pass_set < -1;
    for (uint32_t k = 0; k < corners; ++k) bad |= L::u32(first + k * Layout::vertex_size) >= point_count;
    if (bad) VEMO_RAISE(vrx_Err_BadFormat);
    polygons.emplace_back(StoredPlain<Reversed, WithPairs>{record, tail, corners});
    largest = std::max<int64_t>(largest, pass_set);
    return true;
}

template <bool Reversed, bool WithPairs>
VemoULong Vemo3DPolygon::read_run(Vemo3DRecordReader& in, VemoULong count, VemoULong point_count,
                                  std::vector<Vemo3DPolygon>& polygons, int64_t& last_pass_set) {
    using L = StoredOrder<Reversed>;
    using Layout = PlainLayout<Reversed, WithPairs>;
    // What follows the vertices: the normal, the material link and, with pairs, the pass set.
    constexpr size_t tail_size = 12 + 2 + (WithPairs ? 4 : 0);
    size_t held = 0;
    // peek lends the bytes the reader already holds without taking them; only whole records inside
    // them are read here, and skip takes the part used at the end.
    const uint8_t* const start = in.peek(held);
    const uint8_t* const end = start + held;
    const uint8_t* record = start;
    VemoULong done = 0;
    int64_t largest = last_pass_set;
    for (; done < count; ++done) {
        // A record cut off by the end of the held bytes, its head included, stops the run, and the
        // caller reads it normally.
        if (size_t(end - record) < 10) break;
        const uint32_t corners = L::u32(record + 6);
        // In 64 bits a huge corner count cannot wrap, so it just exceeds the held bytes and stops
        // the run. A version 5 triangle takes 10 + 72 + 18 = 100 bytes and a version 3 quad 10 +
        // 80 + 14 = 104; the size assumes an empty link, which take_plain checks before the step
        // is made.
        const uint64_t size = 10 + uint64_t(corners) * Layout::vertex_size + tail_size;
        if (size > size_t(end - record)) break;
        // Triangles and quads, nearly every polygon of a mesh, with their count known.
        const bool taken =
            corners == 3   ? take_plain<Reversed, WithPairs, 3>(record, corners, point_count, polygons, largest)
            : corners == 4 ? take_plain<Reversed, WithPairs, 4>(record, corners, point_count, polygons, largest)
                           : take_plain<Reversed, WithPairs, 0>(record, corners, point_count, polygons, largest);
        // A record that is not plain ends the run, and read_all reads it value by value.
        if (!taken) break;
        record += size;
    }
    last_pass_set = largest;
    in.skip(size_t(record - start));
    return done;
}

template <bool Reversed>
void Vemo3DPolygon::read_values(Vemo3DRecordReader& in, VemoULong version) {
    using L = StoredOrder<Reversed>;
    const bool with_pairs = version >= 5;
    const size_t vertex_size = with_pairs ? 24 : 20;

    const uint8_t* head = in.take(10);
    flags = L::u16(head);
    aux_data = L::u32(head + 2);
    const VemoLong count = VemoLong(L::u32(head + 6));
    // The count is checked against the vertex size before the reserve below.
    in.check_count(count, VemoLong(vertex_size));
    // The old vertices are dropped, so a reused polygon is refilled from nothing.
    vertices.clear();
    vertices.reserve(size_t(count));
    for (VemoLong i = 0; i < count; ++i) {
        const uint8_t* p = in.take(VemoULong(vertex_size));
        Vemo3DPolygonVertex& v = vertices.emplace_back(
            Vemo3DPolygonVertex{L::u32(p), L::u32(p + 4), L::u32(p + 8), L::f32(p + 12), L::f32(p + 16), {}});
        if (!with_pairs) continue;
        const VemoLong pairs = VemoLong(L::u32(p + 20));
        if (pairs == 0) continue;
        // Each pair is two floats, 8 bytes, all taken in one piece.
        in.check_count(pairs, 8);
        v.extra_uvs.resize(size_t(pairs));
        const uint8_t* q = in.take(VemoULong(pairs) * 8);
        for (VemoExtraTexturePassUV& e : v.extra_uvs) {
            e.u = L::f32(q);
            e.v = L::f32(q + 4);
            q += 8;
        }
    }
    const uint8_t* n = in.take(12);
    normal.x = L::f32(n);
    normal.y = L::f32(n + 4);
    normal.z = L::f32(n + 8);
    // A linked object that is not a material casts to null and leaves the polygon with none.
    VemoDBObject* const linked = in.link(Vemo3DMaterial::chunk_type_id);
    // Nothing to lock or release when the polygon had no material and the link is empty.
    if (linked || material) set_material(dynamic_cast<Vemo3DMaterial*>(linked));
    // Versions 3 and 4 store no pass set, so the field keeps its value.
    if (with_pairs) extra_pass_set = VemoLong(L::u32(in.take(4)));
}

template <bool Reversed>
int64_t Vemo3DPolygon::read_all(Vemo3DRecordReader& in, VemoULong version, VemoULong count, VemoULong point_count,
                                std::vector<Vemo3DPolygon>& polygons) {
    // The largest pass set read, -1 when none is above -1; sets of -1, 2 and 0, for example, give
    // 2.
    int64_t last_pass_set = -1;
    // Runs of the common polygons, and each other one value by value.
    for (VemoULong i = 0;; ++i) {
        // Each pass reads a run of plain records and then one record value by value, until count
        // records are read; a count of 0 ends at once, and before version 3 every record goes
        // through read_record.
        if (version >= 5)
            i += read_run<Reversed, true>(in, count - i, point_count, polygons, last_pass_set);
        else if (version >= 3)
            i += read_run<Reversed, false>(in, count - i, point_count, polygons, last_pass_set);
        if (i == count) break;
        // The polygon is appended before it is read, so a raise leaves it, with those before it,
        // in the vector.
        Vemo3DPolygon& polygon = polygons.emplace_back();
        if (version < 3)
            polygon.read_record(in, version);
        else
            polygon.read_values<Reversed>(in, version);
        // These are the checks take_plain makes on plain records.
        for (const Vemo3DPolygonVertex& v : polygon.vertices)
            if (v.point >= point_count) VEMO_RAISE(vrx_Err_BadFormat);
        if (polygon.extra_pass_set < -1) VEMO_RAISE(vrx_Err_BadFormat);
        last_pass_set = std::max<int64_t>(last_pass_set, polygon.extra_pass_set);
    }
    return last_pass_set;
}

int64_t Vemo3DPolygon::read_records(Vemo3DRecordReader& in, VemoULong version, VemoULong count, VemoULong point_count,
                                    std::vector<Vemo3DPolygon>& polygons) {
    // Reserving room for the whole count up front means the appends during the read do not
    // reallocate.
    polygons.reserve(polygons.size() + count);
    return in.reversed() ? read_all<true>(in, version, count, point_count, polygons)
                         : read_all<false>(in, version, count, point_count, polygons);
}

void Vemo3DPolygon::read_record(Vemo3DRecordReader& in, VemoULong version) {
    // Versions 3 and up go to read_values, with the byte order chosen per record.
    if (version >= 3) {
        if (in.reversed())
            read_values<true>(in, version);
        else
            read_values<false>(in, version);
        return;
    }

    vertices.clear();
    // The older layout: two bools for the flags, unused values, 16-bit vertex count.
    flags = 0;
    // The two flags become the two_sided and selected bits, and every other bit is cleared.
    if (in.flag()) flags |= two_sided;
    if (in.flag()) flags |= selected;
    // Skipped values: 2 bytes here, 8 more from version 1 on, and 2 before the count.
    in.take(2);
    aux_data = in.u32();
    if (version >= 1) in.take(8);
    in.take(2);
    const VemoLong count = in.u16();
    // The count is 16 bits here and is checked against the smallest vertex of the version.
    in.check_count(count, smallest_vertex(version));
    vertices.resize(size_t(count));
    for (Vemo3DPolygonVertex& v : vertices) {
        const uint8_t* p = in.take(version == 2 ? 16 : 12);
        v.point = in.load32(p);
        v.u = in.loadf(p + 4);
        v.v = in.loadf(p + 8);
        // Before version 2 every point had its own normal.
        v.normal = version == 2 ? in.load32(p + 12) : v.point;
        // Old records carry no vertex colours.
        v.color = 0;
    }
    const uint8_t* n = in.take(12);
    normal.x = in.loadf(n);
    normal.y = in.loadf(n + 4);
    normal.z = in.loadf(n + 8);
    // The link is read only when its flag is set; otherwise the material is released.
    if (in.flag())
        set_material(dynamic_cast<Vemo3DMaterial*>(in.link(Vemo3DMaterial::chunk_type_id)));
    else
        set_material(nullptr);
}
